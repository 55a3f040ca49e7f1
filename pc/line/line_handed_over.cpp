// The connection a drop file hands over by its handle (DOOR32.SYS), as BBS packages really
// write it: an inherited socket, but also a handle of -1 or of a descriptor the door never got,
// when the BBS runs its doors over standard input and output or waits for them on a port.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "pc/line/line.h"

namespace pc {

namespace {

bool OpenBothWays(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags != -1 && (flags & O_ACCMODE) == O_RDWR;
}

bool IsStreamSocket(int fd) {
  int type = 0;
  socklen_t size = sizeof type;
  return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_STREAM;
}

// A telnet connection is a socket; a serial one may also be a terminal device.
bool CarriesHandedOverLine(int handle, bool telnet) {
  if (handle < 0 || !OpenBothWays(handle)) return false;
  return IsStreamSocket(handle) || (!telnet && isatty(handle));
}

bool SameFile(int fd, const struct stat& other) {
  struct stat info;
  return fstat(fd, &info) == 0 && info.st_dev == other.st_dev && info.st_ino == other.st_ino;
}

// Standard input or output is the terminal the sysop named for the local screen: no caller
// can be there.
bool StandardStreamsAreTheSysops() {
  const ConsoleSetting& console = machine_settings().console;
  struct stat terminal;
  if (console.kind != ConsoleKind::kDevice || stat(console.device.c_str(), &terminal) != 0) {
    return false;
  }
  return SameFile(STDIN_FILENO, terminal) || SameFile(STDOUT_FILENO, terminal);
}

}  // namespace

std::string TakeHandedOverLine(int port, int handle, bool telnet) {
  const LineSetting& named = machine_settings().lines[port];
  const std::string handed = "Handle " + std::to_string(handle) + " From DOOR32.SYS";
  if (CarriesHandedOverLine(handle, telnet)) {
    if (named.given()) return "Line: As " + named.named_by + " Names It, Not " + handed;
    LineSetting line;
    line.kind = LineKind::kDescriptor;
    line.descriptor = handle;
    line.telnet = telnet;
    OfferLineSetting(port, line);
    return "Line: " + handed;
  }
  const std::string why =
      handed + (telnet ? " Is No Open Socket" : " Is No Open Socket Or Terminal");
  if (named.given()) return "Line: As " + named.named_by + " Names It; " + why;
  if (StandardStreamsAreTheSysops()) {
    LineSetting none;
    none.kind = LineKind::kNone;
    OfferLineSetting(port, none);
    return "Line: None; " + why + " And Standard Input And Output Are The Sysop's Terminal";
  }
  // The BBS runs its doors over standard input and output and speaks telnet itself.
  OfferLineSetting(port, LineSetting{});
  return "Line: Standard Input And Output; " + why;
}

}  // namespace pc
