// The caller's side of a line in the whole-process tests: a terminal screen of the caller's own
// fed with what arrives, keys typed, and on a telnet line the protocol spoken as a client
// speaks it (RFC 854). Header-only, as the tests that use it are one binary.
#pragma once

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/caller_side.h"
#include "tests/support/pty_process.h"
#include "tests/support/screen_wait.h"
#include "tests/support/vterm_screen.h"

namespace tests {

inline constexpr char kIac = '\xFF';
inline constexpr char kSb = '\xFA';
inline constexpr char kSe = '\xF0';
inline constexpr char kWill = '\xFB';
inline constexpr char kWont = '\xFC';
inline constexpr char kDo = '\xFD';
inline constexpr char kDont = '\xFE';
inline constexpr char kEcho = 1;
inline constexpr char kSuppressGoAhead = 3;
inline constexpr char kWindowSize = 31;

inline std::string Command(char verb, char option) {
  return std::string{kIac, verb, option};
}

// The caller's end of a line: types keys and shows what arrives on a terminal screen of the
// caller's own. On a telnet line it speaks the protocol as a client does: it accepts the door's
// offers, keeps every command it got, and shows only the data. The sysop's screen, when the
// door shows it on a pseudo-terminal, is drained meanwhile into a screen of its own, so that
// the door never waits for its terminal.
class CallerLine {
 public:
  using Clock = std::chrono::steady_clock;

  CallerLine(int fd, VtermScreen::Encoding encoding, bool telnet)
      : fd_(fd), telnet_(telnet), screen_(80, 25, encoding) {}

  void WatchLocalScreen(PtyProcess* process, VtermScreen* screen) {
    local_process_ = process;
    local_screen_ = screen;
  }

  VtermScreen& screen() { return screen_; }
  // The telnet commands the door sent, each whole (IAC, verb, option), in order.
  const std::vector<std::string>& commands() const { return commands_; }

  bool Type(std::string_view keys) { return WriteAll(keys); }
  bool SendRaw(std::string_view bytes) { return WriteAll(bytes); }

  // Pumps both screens until the condition holds; false after timeout_ms or when the line
  // closed first.
  bool Until(const std::function<bool()>& condition, int timeout_ms = kDefaultWaitMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      if (condition()) return true;
      const auto left_ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      const int left = left_ms > 0 ? int(left_ms) : 0;
      if (left == 0 || closed_) return false;
      Pump(left);
    }
  }

  bool WaitForText(std::string_view text, int timeout_ms = kDefaultWaitMs) {
    return Until([&] { return screen_.Contains(text); }, timeout_ms);
  }

  // Pumps until the door has read every byte sent on a socket line (none left in its queue).
  // Nothing arrives to say so, so the queue is looked at every millisecond.
  bool UntilAllIsRead(int timeout_ms = kDefaultWaitMs) {
    for (int waited = 0; waited < timeout_ms; ++waited) {
      int unread = 0;
      if (ioctl(fd_, TIOCOUTQ, &unread) == 0 && unread == 0) return true;
      if (closed_) return false;
      Pump(1);
    }
    return false;
  }

  // Bytes of the line gathered elsewhere (by PtyProcess when the line is its terminal).
  void Receive(std::string_view wire) {
    std::string data;
    for (char byte : wire) TakeWireByte(byte, data);
    // The emulator follows xterm, which does not home the cursor on a clear-screen code: the
    // pages come out right only because the door sends the home after it on every line.
    screen_.Feed(data);
    WriteAll(screen_.TakeReplies());
  }

 private:
  void Pump(int timeout_ms) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {-1, POLLIN, 0}};
    if (local_process_ != nullptr) fds[1].fd = local_process_->master_fd();
    if (poll(fds, 2, timeout_ms) <= 0) return;
    if (fds[1].revents & POLLIN) {
      local_screen_->Feed(local_process_->Read(0));
      local_process_->Write(local_screen_->TakeReplies());
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[4096];
      const ssize_t count = read(fd_, buffer, sizeof buffer);
      if (count < 0 && (errno == EINTR || errno == EAGAIN)) return;
      if (count <= 0) {
        closed_ = true;
        return;
      }
      Receive(std::string_view(buffer, size_t(count)));
    }
  }

  bool WriteAll(std::string_view bytes) { return tests::WriteAll(fd_, bytes); }

  // A client's side of RFC 854: data passes, commands are kept, offers to echo and to
  // suppress go-ahead are accepted and everything else is refused.
  void TakeWireByte(char byte, std::string& data) {
    if (!telnet_) {
      data.push_back(byte);
      return;
    }
    command_.push_back(byte);
    if (command_.size() == 1) {
      if (byte == kIac) return;  // a command begins
      data.push_back(byte);
      command_.clear();
      return;
    }
    const char verb = command_[1];
    if (verb == kIac) {  // a doubled 0FFh is one data byte
      data.push_back(kIac);
      command_.clear();
    } else if (verb == kSb) {
      const size_t n = command_.size();
      if (n >= 4 && command_[n - 2] == kIac && command_[n - 1] == kSe) Settle();
    } else if (verb == kWill || verb == kWont || verb == kDo || verb == kDont) {
      if (command_.size() == 3) Settle();
    } else {
      Settle();
    }
  }

  void Settle() {
    commands_.push_back(command_);
    const char verb = command_[1];
    if (command_.size() == 3 && verb == kWill) {
      const bool wanted = command_[2] == kEcho || command_[2] == kSuppressGoAhead;
      WriteAll(Command(wanted ? kDo : kDont, command_[2]));
    } else if (command_.size() == 3 && verb == kDo) {
      WriteAll(Command(kWont, command_[2]));
    }
    command_.clear();
  }

  int fd_;
  bool telnet_;
  VtermScreen screen_;
  PtyProcess* local_process_ = nullptr;
  VtermScreen* local_screen_ = nullptr;
  bool closed_ = false;
  std::string command_;
  std::vector<std::string> commands_;
};

}  // namespace tests
