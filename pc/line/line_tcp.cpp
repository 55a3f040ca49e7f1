// A line the door makes itself: a TCP connection out to a BBS that listens for its door (a
// door host that hands the caller over a port of its own). The address is the sysop's
// setting, looked up as a name or an address and never given to a shell.
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "pc/core/program.h"
#include "pc/line/line_descriptor.h"

namespace pc {

namespace {

class TcpTransport final : public DescriptorTransport {
 public:
  explicit TcpTransport(int fd) : DescriptorTransport(fd, fd), fd_(fd) {}
  // Ours, unlike an inherited socket: closing it is the hang-up the BBS waits for.
  ~TcpTransport() override { close(fd_); }

 private:
  int fd_;
};

using Clock = std::chrono::steady_clock;

// Waits for a non-blocking connect to finish; 0 once connected, else the reason's errno.
int FinishConnect(int fd, Clock::time_point deadline) {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return ETIMEDOUT;
    pollfd ready{fd, POLLOUT, 0};
    const int got = poll(&ready, 1, int(left));
    if (got < 0 && errno == EINTR) {
      if (TerminationRequested()) return EINTR;
      continue;
    }
    if (got < 0) return errno;
    if (got == 0) return ETIMEDOUT;
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
    return error;
  }
}

// A connected socket to the address, or -1 with errno's reason in error.
int ConnectTo(const addrinfo& address, Clock::time_point deadline, int& error) {
  const int fd = socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  error = connect(fd, address.ai_addr, address.ai_addrlen) == 0 ? 0
          : errno == EINPROGRESS                                ? FinishConnect(fd, deadline)
                                                                : errno;
  if (error != 0) {
    close(fd);
    return -1;
  }
  // A page leaves in several pieces; none should wait for the BBS's delayed acknowledgement.
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

}  // namespace

std::unique_ptr<LineTransport> OpenTcpTransport(const std::string& host, int port,
                                                std::string& why) {
  const std::string where = "tcp:" + host + ":" + std::to_string(port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // No AI_ADDRCONFIG: a door whose host has only loopback (a private network namespace) must
  // still reach a BBS on 127.0.0.1.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int failure = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
      failure != 0) {
    why = "cannot find " + host + " for " + where + ": " + gai_strerror(failure);
    return nullptr;
  }
  // One bound for every address the name has: the BBS is waiting for its door.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kTcpConnectMs);
  int fd = -1;
  int error = 0;
  for (const addrinfo* address = found; address != nullptr && fd < 0; address = address->ai_next) {
    fd = ConnectTo(*address, deadline, error);
  }
  freeaddrinfo(found);
  if (fd < 0) {
    why = "cannot connect to " + where + ": " +
          (error == ETIMEDOUT
               ? "no answer within " + std::to_string(kTcpConnectMs / 1000) + " seconds"
               : std::string(std::strerror(error)));
    return nullptr;
  }
  return std::make_unique<TcpTransport>(fd);
}

}  // namespace pc
