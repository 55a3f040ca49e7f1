// A program run to its end with what it writes to standard output and standard error caught,
// each apart, as a sysop's shell or a BBS's log would catch them.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tests {

struct Captured {
  bool exited = false;  // ended by exit, within the time
  int code = -1;
  std::string out;
  std::string err;
};

// Runs command (found on PATH when it has no slash) with its standard input closed. The
// inherited QUILL_* settings are dropped, so that each run states its own; the environment list
// is set over what is left. A program still running after timeout_ms is killed. With
// unprivileged, a test run as root runs the program as the user nobody, for whom file
// permissions hold as they do for a BBS's own user.
Captured RunCaught(const std::vector<std::string>& command,
                   const std::vector<std::pair<std::string, std::string>>& environment = {},
                   const std::string& working_directory = "", int timeout_ms = 60000,
                   bool unprivileged = false);

// The user a test run as root gives an unprivileged program (nobody).
inline constexpr unsigned kUnprivilegedId = 65534;

}  // namespace tests
