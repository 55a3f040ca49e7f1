// Waiting for what a program shows: its output is pumped into a terminal screen until a
// condition holds, with a timeout, so that no test sleeps and hopes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/pty_process.h"
#include "tests/support/vterm_screen.h"

namespace tests {

inline constexpr int kDefaultWaitMs = 10000;

// Feeds the process's terminal output into the screen (and the screen's replies back to the
// process) until condition() holds; false when it still does not after timeout_ms.
bool PumpUntil(PtyProcess& process, VtermScreen& screen, const std::function<bool()>& condition,
               int timeout_ms = kDefaultWaitMs);
bool WaitForText(PtyProcess& process, VtermScreen& screen, std::string_view utf8,
                 int timeout_ms = kDefaultWaitMs);
// Pumps output into the screen until the process ends.
std::optional<ExitStatus> WaitForExit(PtyProcess& process, VtermScreen& screen,
                                      int timeout_ms = kDefaultWaitMs);

// The same for another descriptor the program writes to (a socket or pipe standing for a
// caller's line); replies are written back to it.
bool PumpUntil(int fd, VtermScreen& screen, const std::function<bool()>& condition,
               int timeout_ms = kDefaultWaitMs);
bool WaitForText(int fd, VtermScreen& screen, std::string_view utf8,
                 int timeout_ms = kDefaultWaitMs);

// Reads a descriptor until its other end closes; what came before the timeout otherwise.
std::string ReadUntilClosed(int fd, int timeout_ms = kDefaultWaitMs);

}  // namespace tests
