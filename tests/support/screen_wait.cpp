/*
 * Carries bytes between a running program and the emulated screen until a condition holds, the
 * time runs out or the line closes. A pump turn tests the condition, waits for output within what
 * is left of one fixed deadline, feeds it to the screen and sends the screen's replies back. The
 * text waits are pumps whose condition is a search of the screen.
 */
#include "tests/support/screen_wait.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "tests/support/caller_side.h"

namespace tests {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, since poll takes a negative timeout as no limit; a rest of 0.4 ms counts as 0.
int MillisecondsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? int(left.count()) : 0;
}

// Waits up to timeout_ms for bytes on fd; empty when none came or the other end closed.
std::string ReadSome(int fd, int timeout_ms, bool& closed) {
  pollfd ready{fd, POLLIN, 0};
  if (poll(&ready, 1, timeout_ms) <= 0) return {};
  char buffer[4096];
  ssize_t count = read(fd, buffer, sizeof buffer);
  // An interrupted or empty read leaves closed unset, so the caller tries again in the time left.
  if (count < 0 && (errno == EINTR || errno == EAGAIN)) return {};
  if (count <= 0) {
    closed = true;
    return {};
  }
  return std::string(buffer, size_t(count));
}

}  // namespace

bool PumpUntil(PtyProcess& process, VtermScreen& screen, const std::function<bool()>& condition,
               int timeout_ms) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Tested before the time, so the last bytes fed still count and a timeout of 0 can succeed.
    if (condition()) return true;
    int left = MillisecondsLeft(deadline);
    if (left == 0) return false;
    screen.Feed(process.Read(left));
    process.Write(screen.TakeReplies());
  }
}

bool WaitForText(PtyProcess& process, VtermScreen& screen, std::string_view utf8, int timeout_ms) {
  return PumpUntil(
      process, screen, [&] { return screen.Contains(utf8); }, timeout_ms);
}

std::optional<ExitStatus> WaitForExit(PtyProcess& process, VtermScreen& screen, int timeout_ms) {
  std::optional<ExitStatus> status = process.WaitForExit(timeout_ms);
  // Also after a timeout: what was gathered during the wait still has to reach the screen.
  screen.Feed(process.Read(0));
  return status;
}

bool PumpUntil(int fd, VtermScreen& screen, const std::function<bool()>& condition,
               int timeout_ms) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  bool closed = false;
  for (;;) {
    if (condition()) return true;
    int left = MillisecondsLeft(deadline);
    // Without the test of closed, a hung-up descriptor would make poll return at once and the loop
    // spin until the deadline.
    if (left == 0 || closed) return false;
    screen.Feed(ReadSome(fd, left, closed));
    WriteAll(fd, screen.TakeReplies());
  }
}

bool WaitForText(int fd, VtermScreen& screen, std::string_view utf8, int timeout_ms) {
  return PumpUntil(
      fd, screen, [&] { return screen.Contains(utf8); }, timeout_ms);
}

std::string ReadUntilClosed(int fd, int timeout_ms) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  std::string bytes;
  bool closed = false;
  while (!closed) {
    int left = MillisecondsLeft(deadline);
    if (left == 0) break;
    bytes += ReadSome(fd, left, closed);
  }
  return bytes;
}

}  // namespace tests
