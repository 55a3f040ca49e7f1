/*
 * Runs a program on a pseudo-terminal of its own and watches it from the master side. The
 * constructor opens both ends, Start prepares arguments and environment and forks, and RunChild
 * turns the child into the program. Output collects in output_ through Gather, while
 * read_position_ marks how much Read has handed out. Reap records the end in status_, which
 * WaitForExit polls for while it keeps gathering output.
 */
#include "tests/support/pty_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>

#include "tests/support/captured_run.h"

namespace tests {

namespace {

using Clock = std::chrono::steady_clock;

// Rounds down to whole milliseconds, so less than one left counts as 0, which WaitForExit takes as
// time up.
int MillisecondsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? int(left.count()) : 0;
}

std::string NameOf(const std::string& entry) {
  return entry.substr(0, entry.find('='));
}

// Inherited entries that the options set again are left out, so no name from our environment
// appears twice. QUILL_*, LINES, COLUMNS and TERM are dropped even when the options don't set
// them, so the result doesn't depend on the terminal the tests run in.
std::vector<std::string> ProgramEnvironment(const ProcessOptions& options) {
  std::vector<std::string> result;
  auto replaced = [&](const std::string& name) {
    if (name.rfind("QUILL_", 0) == 0 || name == "LINES" || name == "COLUMNS" || name == "TERM") {
      return true;
    }
    for (const auto& [key, value] : options.environment) {
      if (key == name) return true;
    }
    return false;
  };
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text(*entry);
    if (!replaced(NameOf(text))) result.push_back(text);
  }
  bool term_given = false;
  for (const auto& [key, value] : options.environment) {
    result.push_back(key + '=');
    result.back() += value;
    term_given = term_given || key == "TERM";
  }
  if (!term_given) result.push_back("TERM=xterm-256color");
  return result;
}

// The pointers lead into the strings themselves, so the vector must outlive them unchanged until
// the exec. The closing null is how execve finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// In the child between fork and exec: async-signal-safe calls only.
[[noreturn]] void RunChild(int slave, const std::vector<std::pair<int, int>>& descriptors,
                           const char* directory, bool unprivileged, const char* program,
                           char** argv, char** envp) {
  // Groups go first and the user last: after setuid the process no longer has the right to change
  // its groups.
  if (unprivileged && geteuid() == 0 &&
      (setgroups(0, nullptr) != 0 || setgid(kUnprivilegedId) != 0 ||
       setuid(kUnprivilegedId) != 0)) {
    _exit(125);
  }
  // Only a session leader without a controlling terminal can take one, so setsid must come before
  // the ioctl. With it, Ctrl-C and hangups on this terminal reach the program.
  setsid();
  ioctl(slave, TIOCSCTTY, 0);
  // Moved out of the way first, so that no source is overwritten by another's target.
  constexpr int kHigh = 900;
  int moved[64];
  size_t count = descriptors.size() < 64 ? descriptors.size() : 64;
  // With the pairs 5 to 0 and 0 to 7, a direct dup2 would replace descriptor 0 before it was
  // copied to 7. The copies from 900 up prevent that, and dup2 leaves its targets without
  // close-on-exec, so they survive the exec.
  for (size_t i = 0; i < count; ++i) moved[i] = fcntl(descriptors[i].first, F_DUPFD, kHigh);
  for (size_t i = 0; i < count; ++i) dup2(moved[i], descriptors[i].second);
  // The range runs past kHigh so that the temporary copies are closed as well as whatever the test
  // process had open.
  for (int fd = 3; fd < kHigh + 64 + 1024; ++fd) {
    bool keep = false;
    for (size_t i = 0; i < count; ++i) keep = keep || descriptors[i].second == fd;
    if (!keep) close(fd);
  }
  // Exec resets caught signals but keeps ignored and blocked ones, so without this the program
  // would inherit the test runner's choices.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int s = 1; s < NSIG; ++s) sigaction(s, &action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // The directory is entered as the user set above, who must have access to it, and a relative
  // program path is then resolved from there. Exit codes follow the shell: 126 here, 127 when the
  // exec fails.
  if (directory != nullptr && chdir(directory) != 0) _exit(126);
  execve(program, argv, envp);
  _exit(127);
}

}  // namespace

std::string ExitStatus::Describe() const {
  std::ostringstream text;
  if (exited) {
    text << "exited with code " << code;
  } else {
    text << "killed by signal " << signal << " (" << strsignal(signal) << ")";
  }
  return text.str();
}

PtyProcess::PtyProcess(int columns, int rows) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    error_ = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
    return;
  }
  char name[128];
  if (ptsname_r(master_, name, sizeof name) != 0) {
    error_ = "no name for the pseudo-terminal";
    return;
  }
  pty_name_ = name;
  // The parent keeps the slave open too, so the master does not read as hung up before the child
  // starts or after it ends, and Termios can still ask for the settings.
  slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  Resize(columns, rows);
}

PtyProcess::~PtyProcess() {
  // Waiting after the kill collects the child, so no zombie is left behind.
  if (running()) {
    kill(pid_, SIGKILL);
    Reap(true);
  }
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

bool PtyProcess::Start(const ProcessOptions& options) {
  if (slave_ < 0) {
    if (error_.empty()) error_ = "no pseudo-terminal";
    return false;
  }
  // Everything that allocates is done before the fork, since the child may make async-signal-safe
  // calls only.
  std::vector<std::string> argument_strings{options.program};
  argument_strings.insert(argument_strings.end(), options.arguments.begin(),
                          options.arguments.end());
  std::vector<std::string> environment_strings = ProgramEnvironment(options);
  std::vector<char*> argv = Pointers(argument_strings);
  std::vector<char*> envp = Pointers(environment_strings);
  // Standard streams fall back to the slave one by one, so a test can redirect one and leave the
  // others on the terminal.
  std::vector<std::pair<int, int>> descriptors = {
      {options.stdin_fd >= 0 ? options.stdin_fd : slave_, 0},
      {options.stdout_fd >= 0 ? options.stdout_fd : slave_, 1},
      {options.stderr_fd >= 0 ? options.stderr_fd : slave_, 2},
  };
  descriptors.insert(descriptors.end(), options.inherited.begin(), options.inherited.end());
  const char* directory =
      options.working_directory.empty() ? nullptr : options.working_directory.c_str();

  pid_t child = fork();
  if (child < 0) {
    error_ = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  if (child == 0)
    RunChild(slave_, descriptors, directory, options.unprivileged, options.program.c_str(),
             argv.data(), envp.data());
  pid_ = child;
  // Clears an earlier run's result; otherwise Reap would take the new child as already ended.
  status_.reset();
  return true;
}

bool PtyProcess::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = write(master_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(size_t(written));
  }
  return true;
}

// The timeout covers the wait for the first bytes only. The master is a blocking descriptor, so a
// poll with no wait goes before each further read.
void PtyProcess::Gather(int timeout_ms) {
  pollfd ready{master_, POLLIN, 0};
  if (poll(&ready, 1, timeout_ms) <= 0 || !(ready.revents & POLLIN)) return;
  char buffer[4096];
  for (;;) {
    ssize_t count = read(master_, buffer, sizeof buffer);
    if (count <= 0) return;
    output_.append(buffer, size_t(count));
    pollfd more{master_, POLLIN, 0};
    if (poll(&more, 1, 0) <= 0 || !(more.revents & POLLIN)) return;
  }
}

std::string PtyProcess::Read(int timeout_ms) {
  // Waits only when nothing unread is at hand; output that WaitForExit gathered is returned
  // without delay.
  if (read_position_ == output_.size()) Gather(timeout_ms);
  Gather(0);
  std::string fresh = output_.substr(read_position_);
  read_position_ = output_.size();
  return fresh;
}

bool PtyProcess::Signal(int signal_number) {
  return running() && kill(pid_, signal_number) == 0;
}

// True means there is nothing left to wait for, which includes a process never started. The result
// is stored once, because a second waitpid for a collected child would fail. An end by SIGKILL
// gives exited false, code 0 and signal 9.
bool PtyProcess::Reap(bool wait) {
  if (pid_ <= 0 || status_) return true;
  int status = 0;
  pid_t result = waitpid(pid_, &status, wait ? 0 : WNOHANG);
  if (result != pid_) return false;
  ExitStatus exit_status;
  exit_status.exited = WIFEXITED(status);
  exit_status.code = exit_status.exited ? WEXITSTATUS(status) : 0;
  exit_status.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  status_ = exit_status;
  return true;
}

// Gathering between the checks keeps a program with much output from blocking on a full terminal
// and never ending. On a timeout the result is empty and the process runs on.
std::optional<ExitStatus> PtyProcess::WaitForExit(int timeout_ms) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!Reap(false)) {
    int left = MillisecondsLeft(deadline);
    if (left == 0) return std::nullopt;
    // Output wakes this at once; an end without output is seen within a few milliseconds.
    Gather(left < 5 ? left : 5);
  }
  // Picks up what was written between the last gathering and the end.
  Gather(0);
  return status_;
}

termios PtyProcess::Termios() const {
  termios settings{};
  tcgetattr(slave_ >= 0 ? slave_ : master_, &settings);
  return settings;
}

void PtyProcess::Resize(int columns, int rows) {
  winsize size{};
  size.ws_col = uint16_t(columns);
  size.ws_row = uint16_t(rows);
  // When the size changes, the kernel sends SIGWINCH to the terminal's foreground process group,
  // which is how a running program learns of it.
  ioctl(master_, TIOCSWINSZ, &size);
}

// Compares field by field, as a memcmp of the whole structure would take in padding too.
bool SameTermios(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

std::string DescribeTermios(const termios& t) {
  std::ostringstream text;
  text << std::hex << "iflag=" << t.c_iflag << " oflag=" << t.c_oflag << " cflag=" << t.c_cflag
       << " lflag=" << t.c_lflag << " cc=";
  // Without the cast a cc_t would print as a character. Hex is still in force, so the values 3 and
  // 127 come out as "3:7f:".
  for (cc_t c : t.c_cc) text << unsigned(c) << ':';
  return text.str();
}

std::string BinaryPath(const std::string& name) {
  return std::string(QUILL_BINARY_DIR) + "/" + name;
}

}  // namespace tests
