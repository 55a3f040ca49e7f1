// The door as BBS packages start native doors: socat runs it as the session leader on a
// pseudo-terminal of its own that is its controlling terminal (EXEC:...,pty,setsid,ctty), and
// the caller's connection is socat's other side. When the caller hangs up, socat closes the
// pseudo-terminal (the kernel's SIGHUP to the session leader) and sends the door SIGTERM, within
// a millisecond of each other: the visit must still make its normal end every time.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/door_fixture.h"
#include "tests/support/pty_process.h"
#include "tests/support/screen_wait.h"
#include "tests/support/vterm_screen.h"

namespace tests {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

constexpr int kVisits = 20;

int MillisecondsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? int(left.count()) : 0;
}

bool SocatInstalled() {
  return std::system("command -v socat >/dev/null 2>&1") == 0;
}

// One caller's visit through socat. The caller's side is a socket pair; socat's log (its
// stderr) tells the door's process id.
class SocatVisit {
 public:
  SocatVisit(std::string program, std::string node)
      : program_(std::move(program)), node_(std::move(node)) {}
  ~SocatVisit() {
    if (caller_fd_ >= 0) close(caller_fd_);
    if (log_fd_ >= 0) close(log_fd_);
    if (socat_pid_ > 0 && !socat_done_) {
      kill(socat_pid_, SIGKILL);
      waitpid(socat_pid_, nullptr, 0);
    }
    if (door_pid_ > 0 && !door_status_) {
      kill(door_pid_, SIGKILL);
      waitpid(door_pid_, nullptr, 0);
    }
  }
  SocatVisit(const SocatVisit&) = delete;
  SocatVisit& operator=(const SocatVisit&) = delete;

  bool Start() {
    int line[2];
    int log[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line) != 0) return false;
    if (pipe2(log, O_CLOEXEC) != 0) return false;
    const std::string exec = "EXEC:" + program_ + " " + node_ + ",pty,setsid,ctty";
    socat_pid_ = fork();
    if (socat_pid_ < 0) return false;
    if (socat_pid_ == 0) {
      if (line[1] == 3) {
        fcntl(3, F_SETFD, 0);
      } else {
        dup2(line[1], 3);
      }
      dup2(log[1], STDERR_FILENO);
      for (const char* name : {"QUILL_COM1", "QUILL_CONSOLE", "QUILL_VIDEO", "QUILL_DATA"}) {
        unsetenv(name);
      }
      setenv("TERM", "xterm-256color", 1);
      // In a sanitized build, LeakSanitizer's check at the door's exit stops the door with
      // ptrace; with socat's hang-up signals arriving around it, that stop sometimes never
      // completes and the door is left spinning in the kernel until the test gives up. The
      // door's leaks are checked by the other visit tests, which end it without socat.
      const char* asan_options = std::getenv("ASAN_OPTIONS");
      setenv("ASAN_OPTIONS",
             (std::string(asan_options ? asan_options : "") + ":detect_leaks=0").c_str(), 1);
      // socat never learns that the door ended, so that it never reaps the door: the door's
      // status goes to this test, its new parent once socat has gone, as a zombie or alive.
      sigset_t child_ends;
      sigemptyset(&child_ends);
      sigaddset(&child_ends, SIGCHLD);
      sigprocmask(SIG_BLOCK, &child_ends, nullptr);
      // -d -d: socat tells the door's process id when it starts it.
      execlp("socat", "socat", "-d", "-d", "-t", "0.1", "FD:3", exec.c_str(), nullptr);
      _exit(127);
    }
    close(line[1]);
    close(log[1]);
    caller_fd_ = line[0];
    log_fd_ = log[0];
    return true;
  }

  // The caller's part, one step at a time as the screen allows: into Genesis, one page forward,
  // then the line goes.
  void Step() {
    switch (step_) {
      case 0:
        TypeWhen(screen_.Contains("Are you blind (Y/N)?"), "n\r");
        break;
      case 1:
        TypeWhen(screen_.Contains("Press the SPACE bar to continue"), " ");
        break;
      case 2:
        TypeWhen(screen_.Contains("Please Select A Book Set?"), "o\r");
        break;
      case 3:
        TypeWhen(screen_.Contains("(1-39 or R)?"), "1\r");
        break;
      case 4:
        TypeWhen(screen_.Contains("Line 000") && screen_.Contains("[R]  Return?"), "f\r");
        break;
      case 5:
        // The page from Line 018 ends with Line 036: the door has read the F.
        if (screen_.Contains("Line 036") && screen_.Contains("[R]  Return?")) {
          close(caller_fd_);
          caller_fd_ = -1;
          ++step_;
        }
        break;
      default:
        break;
    }
  }

  bool hung_up() const { return step_ > 5; }
  // For a failure's message: the door's process, and what the system says of it.
  std::string DoorState() const {
    std::string state = "door " + std::to_string(door_pid_) + ": ";
    const std::string stat = ReadWholeFile("/proc/" + std::to_string(door_pid_) + "/stat");
    return state + (stat.empty() ? "gone" : stat);
  }
  int step() const { return step_; }
  const VtermScreen& screen() const { return screen_; }
  const std::string& socat_log() const { return log_; }

  void AddFds(std::vector<pollfd>& fds) {
    if (caller_fd_ >= 0) fds.push_back({caller_fd_, POLLIN, 0});
    if (log_fd_ >= 0) fds.push_back({log_fd_, POLLIN, 0});
  }

  // Takes in whatever is waiting on the caller's line and socat's log.
  void Drain() {
    char buffer[8192];
    for (;;) {
      pollfd ready{caller_fd_, POLLIN, 0};
      if (caller_fd_ < 0 || poll(&ready, 1, 0) <= 0) break;
      const ssize_t count = read(caller_fd_, buffer, sizeof buffer);
      if (count <= 0) break;
      screen_.Feed(std::string_view(buffer, size_t(count)));
    }
    for (;;) {
      pollfd ready{log_fd_, POLLIN, 0};
      if (log_fd_ < 0 || poll(&ready, 1, 0) <= 0) break;
      const ssize_t count = read(log_fd_, buffer, sizeof buffer);
      if (count <= 0) {
        close(log_fd_);
        log_fd_ = -1;
        break;
      }
      log_.append(buffer, size_t(count));
    }
    if (door_pid_ <= 0) door_pid_ = PidAfter("forked off child process ");
  }

  // Once socat has ended: how the door ended, as this test, its new parent, sees it. Nothing
  // while it is still running.
  std::optional<ExitStatus> Finish() {
    if (!socat_done_) {
      if (waitpid(socat_pid_, nullptr, WNOHANG) != socat_pid_) return std::nullopt;
      socat_done_ = true;
    }
    Drain();
    if (door_status_) return door_status_;
    if (door_pid_ <= 0) return std::nullopt;
    int status = 0;
    const pid_t reaped = waitpid(door_pid_, &status, WNOHANG);
    if (reaped == door_pid_) {
      door_status_ = ExitStatus{WIFEXITED(status), WIFEXITED(status) ? WEXITSTATUS(status) : 0,
                                WIFSIGNALED(status) ? WTERMSIG(status) : 0};
    }
    return door_status_;
  }

 private:
  void TypeWhen(bool shown, std::string_view keys) {
    if (!shown) return;
    for (size_t done = 0; done < keys.size();) {
      const ssize_t written = write(caller_fd_, keys.data() + done, keys.size() - done);
      if (written <= 0) return;
      done += size_t(written);
    }
    ++step_;
  }

  // The number after the words, once its line has come whole.
  pid_t PidAfter(const std::string& words) const {
    const size_t at = log_.find(words);
    if (at == std::string::npos || log_.find('\n', at) == std::string::npos) return -1;
    return pid_t(std::atoi(log_.c_str() + at + words.size()));
  }

  std::string program_;
  std::string node_;
  pid_t socat_pid_ = -1;
  bool socat_done_ = false;
  pid_t door_pid_ = -1;
  std::optional<ExitStatus> door_status_;
  int caller_fd_ = -1;
  int log_fd_ = -1;
  std::string log_;
  VtermScreen screen_{80, 25, VtermScreen::Encoding::kCp437};
  int step_ = 0;
};

// The position kept in the one record of a node's GEN.usr; INT32_MIN when there is none.
int32_t SavedGenesisPosition(const std::string& node) {
  const std::string file = ReadWholeFile(node + "/GEN.usr");
  if (file.size() != 45) return INT32_MIN;
  uint32_t position = 0;
  for (int i = 0; i < 4; ++i) position |= uint32_t(uint8_t(file[41 + i])) << (8 * i);
  return int32_t(position);
}

// While it lives, doors whose socat has ended become this process's children, so that their
// exit codes can be read.
class Subreaper {
 public:
  Subreaper() { prctl(PR_SET_CHILD_SUBREAPER, 1); }
  ~Subreaper() { prctl(PR_SET_CHILD_SUBREAPER, 0); }
};

TEST(BbsPtyTest, HangUpAtTheReaderEndsTheVisitNormallyEveryTime) {
  if (!SocatInstalled()) GTEST_SKIP() << "socat is not installed (apt-get install socat)";
  DoorFixture fixture;
  const std::string program = fixture.InstallProgram("quillery");
  fixture.InstallDisplayFiles();
  ASSERT_TRUE(fixture.MakeBook("GEN", NumberedLines(100)));
  DoorSys door_sys;
  door_sys.port = "COM1:";

  Subreaper subreaper;
  // The visits run side by side, so that twenty cost about as much time as one.
  std::vector<std::unique_ptr<SocatVisit>> visits;
  std::vector<std::string> nodes;
  for (int i = 0; i < kVisits; ++i) {
    nodes.push_back(fixture.MakeNode("node" + std::to_string(i), door_sys));
    visits.push_back(std::make_unique<SocatVisit>(program, nodes.back()));
    ASSERT_TRUE(visits.back()->Start()) << "cannot start socat";
  }

  std::vector<std::optional<ExitStatus>> ends(kVisits);
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kDefaultWaitMs * 2);
  for (;;) {
    bool all_ended = true;
    std::vector<pollfd> fds;
    for (int i = 0; i < kVisits; ++i) {
      SocatVisit& visit = *visits[i];
      visit.Drain();
      visit.Step();
      if (visit.hung_up() && !ends[i]) ends[i] = visit.Finish();
      all_ended = all_ended && ends[i].has_value();
      visit.AddFds(fds);
    }
    if (all_ended || MillisecondsLeft(deadline) == 0) break;
    // Bytes wake this at once; the ends of processes, which send none, within a few ms.
    poll(fds.data(), fds.size(), 5);
  }

  for (int i = 0; i < kVisits; ++i) {
    SCOPED_TRACE("visit " + std::to_string(i));
    const SocatVisit& visit = *visits[i];
    ASSERT_TRUE(visit.hung_up()) << "the caller got only to step " << visit.step() << "\n"
                                 << visit.screen().Text() << visit.socat_log();
    ASSERT_TRUE(ends[i].has_value()) << "the door did not end; " << visit.DoorState() << "\n"
                                     << visit.socat_log();
    EXPECT_TRUE(ends[i]->exited && ends[i]->code == 0) << ends[i]->Describe();
    EXPECT_EQ(SavedGenesisPosition(nodes[i]), 18);
    const std::string log = ReadWholeFile(nodes[i] + "/QLY.log");
    EXPECT_THAT(log, HasSubstr(" Books of The Old Testament: Genesis\r\n"));
    EXPECT_THAT(log, EndsWith(" End Of Operations: 0 Minutes Used\r\n"));
  }
}

}  // namespace
}  // namespace tests
