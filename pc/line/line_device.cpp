// A serial device: a real port with modem lines, or a pseudo-terminal (a virtual null-modem
// cable) whose carrier is the other side still being open.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "pc/line/line_descriptor.h"

namespace pc {

namespace {

void MakeRawLine(int fd, bool rtscts) {
  termios mode{};
  if (tcgetattr(fd, &mode) != 0) return;
  cfmakeraw(&mode);
  mode.c_iflag &= ~tcflag_t(IXOFF | IXON);
  // CLOCAL: opening and reading never wait for carrier; we look at DCD ourselves.
  mode.c_cflag |= CLOCAL | CREAD;
  if (rtscts) {
    mode.c_cflag |= CRTSCTS;
  } else {
    mode.c_cflag &= ~tcflag_t(CRTSCTS);
  }
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &mode);
}

class DeviceTransport final : public DescriptorTransport {
 public:
  explicit DeviceTransport(int fd) : DescriptorTransport(fd, fd), fd_(fd) {
    int bits = 0;
    modem_lines_ = ioctl(fd_, TIOCMGET, &bits) == 0;
  }
  ~DeviceTransport() override {
    RestoreDescriptorState(fd_);
    close(fd_);
  }

  bool ModemCarrier() override {
    int bits = 0;
    if (!modem_lines_ || ioctl(fd_, TIOCMGET, &bits) != 0) return true;
    return (bits & TIOCM_CAR) != 0;
  }

  bool CarrierOnlyWhenAsked() const override { return modem_lines_; }

  void SetParameters(uint8_t parameter) override {
    static constexpr speed_t kRates[8] = {B19200, B38400, B300, B600, B1200, B2400, B4800, B9600};
    static constexpr tcflag_t kWordLengths[4] = {CS5, CS6, CS7, CS8};
    termios mode{};
    if (tcgetattr(fd_, &mode) != 0) return;
    cfsetispeed(&mode, kRates[parameter >> 5]);
    cfsetospeed(&mode, kRates[parameter >> 5]);
    mode.c_cflag &= ~tcflag_t(CSIZE | CSTOPB | PARENB | PARODD);
    mode.c_cflag |= kWordLengths[parameter & 0x03];
    if (parameter & 0x04) mode.c_cflag |= CSTOPB;
    switch ((parameter >> 3) & 0x03) {
      case 1:  // odd
        mode.c_cflag |= PARENB | PARODD;
        break;
      case 3:  // even
        mode.c_cflag |= PARENB;
        break;
      default:  // none
        break;
    }
    tcsetattr(fd_, TCSANOW, &mode);
  }

 private:
  int fd_;
  bool modem_lines_ = false;
};

}  // namespace

std::unique_ptr<LineTransport> OpenDeviceTransport(const std::string& path, bool rtscts) {
  // Neither waiting for carrier nor becoming our controlling terminal.
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  SaveDescriptorState(fd);
  MakeRawLine(fd, rtscts);
  return std::make_unique<DeviceTransport>(fd);
}

}  // namespace pc
