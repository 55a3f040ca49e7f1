// The line over the process's standard input and output, as BBS packages run native doors:
// often a pseudo-terminal, which must then pass every byte unchanged in both directions.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "pc/core/program.h"
#include "pc/line/line_descriptor.h"

namespace pc {

namespace {

StandardStreamsHandover standard_streams_handover = nullptr;

void MakeRaw(int fd) {
  termios mode{};
  if (tcgetattr(fd, &mode) != 0) return;
  cfmakeraw(&mode);
  mode.c_iflag &= ~tcflag_t(IXOFF);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &mode);
}

bool OpenFor(int fd, int unwanted_mode) {
  int flags = fcntl(fd, F_GETFL);
  return flags != -1 && (flags & O_ACCMODE) != unwanted_mode;
}

class StdioTransport final : public DescriptorTransport {
 public:
  StdioTransport() : DescriptorTransport(STDIN_FILENO, STDOUT_FILENO) {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
      if (isatty(fd)) MakeRaw(fd);
    }
  }
  ~StdioTransport() override { RestoreDescriptorState(STDIN_FILENO); }
};

}  // namespace

void SetStandardStreamsHandover(StandardStreamsHandover handover) {
  standard_streams_handover = handover;
}

std::unique_ptr<LineTransport> OpenStdioTransport() {
  if (!OpenFor(STDIN_FILENO, O_WRONLY) || !OpenFor(STDOUT_FILENO, O_RDONLY)) return nullptr;
  // The local screen gives the terminal back first, so that what we note is the terminal as
  // the BBS handed it over.
  if (standard_streams_handover != nullptr) standard_streams_handover();
  SetStandardOutputCarriesLine(true);
  std::fflush(stdout);
  // Both noted before either is changed: they are often one open terminal.
  SaveDescriptorState(STDIN_FILENO);
  SaveDescriptorState(STDOUT_FILENO);
  return std::make_unique<StdioTransport>();
}

}  // namespace pc
