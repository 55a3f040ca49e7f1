// A program started on a pseudo-terminal of its own, as a sysop or a BBS would start it, with
// the test on the other side of the terminal.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tests {

struct ProcessOptions {
  std::string program;                 // path of the program
  std::vector<std::string> arguments;  // after the program's own name
  // Set in the program's environment over what it inherits. TERM is xterm-256color unless set
  // here; inherited QUILL_* settings, LINES and COLUMNS are dropped so that each test states its
  // own.
  std::vector<std::pair<std::string, std::string>> environment;
  std::string working_directory;  // empty: the test's own
  // Descriptors of the test to give the program as its standard input, output and error
  // instead of the pseudo-terminal (a socket, a pipe); -1 keeps the terminal. The terminal is
  // the program's controlling terminal either way.
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
  // Further descriptors handed over: (the test's descriptor, its number in the program).
  std::vector<std::pair<int, int>> inherited;
  // A test run as root runs the program as the user nobody (kUnprivilegedId), for whom file
  // permissions hold as they do for a BBS's own user.
  bool unprivileged = false;
};

struct ExitStatus {
  bool exited = false;  // ended by exit with code
  int code = 0;
  int signal = 0;  // when killed by a signal
  std::string Describe() const;
};

class PtyProcess {
 public:
  // Opens the pseudo-terminal at once, so that its name can go into the options.
  explicit PtyProcess(int columns = 80, int rows = 25);
  // A program still running is killed.
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  bool Start(const ProcessOptions& options);
  const std::string& error() const { return error_; }

  pid_t pid() const { return pid_; }
  int master_fd() const { return master_; }
  // The terminal's device path (/dev/pts/N), for QUILL_CONSOLE.
  const std::string& pty_name() const { return pty_name_; }

  // Types on the terminal: the bytes the program reads as keys.
  bool Write(std::string_view bytes);
  // What the program wrote to the terminal: waits up to timeout_ms for something to come, then
  // returns all that has come. Empty when nothing came.
  std::string Read(int timeout_ms);
  // Everything the program has written so far, whether or not Read has returned it.
  const std::string& output() const { return output_; }

  bool Signal(int signal_number);
  // Waits for the program to end, gathering what it writes meanwhile. Nothing when it is still
  // running after timeout_ms.
  std::optional<ExitStatus> WaitForExit(int timeout_ms);
  bool running() const { return pid_ > 0 && !status_; }

  // The terminal's settings as the program left them (what `stty -g` shows).
  termios Termios() const;
  void Resize(int columns, int rows);

 private:
  void Gather(int timeout_ms);
  bool Reap(bool wait);

  int master_ = -1;
  int slave_ = -1;  // kept open so the master never reads as hung up between programs
  std::string pty_name_;
  pid_t pid_ = -1;
  std::optional<ExitStatus> status_;
  std::string output_;
  size_t read_position_ = 0;
  std::string error_;
};

// The settings that `stty -g` would show, compared field by field.
bool SameTermios(const termios& a, const termios& b);
std::string DescribeTermios(const termios& t);

// A program of this build (console_probe, quillery, ...).
std::string BinaryPath(const std::string& name);

}  // namespace tests
