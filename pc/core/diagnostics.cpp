/*
 * Sends each reported problem to one of three places: the program's log, standard error, or a list
 * kept for later. SetDiagnosticLog makes the choice by comparing standard error with the caller's
 * line and asking whether it is a terminal; until then both flags are false and lines are kept. It
 * then passes the kept lines through Deliver again, and PrintHeldDiagnostics prints and empties
 * what remains. The state is plain globals without a lock.
 */
#include "pc/core/diagnostics.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "pc/core/arguments.h"
#include "pc/core/settings.h"

namespace pc {

namespace {

std::vector<std::string> held;
DiagnosticLog log_sink = nullptr;
bool to_log = false;
bool to_stderr_now = false;

std::string ProgramName() {
  const std::string path = ParamStr(0);
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return name.empty() ? "quillery" : name;
}

void PrintLine(std::string_view line) {
  const std::string text = ProgramName() + ": " + std::string(line) + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void Deliver(std::string_view line) {
  if (to_log) {
    log_sink(line);
  } else if (to_stderr_now) {
    PrintLine(line);
  } else {
    held.emplace_back(line);
  }
}

// Device and inode together identify a file, so separately opened descriptors on one file match
// too; a descriptor that fstat refuses matches nothing.
bool SameFile(int fd, const struct stat& other) {
  struct stat info;
  return fstat(fd, &info) == 0 && info.st_dev == other.st_dev && info.st_ino == other.st_ino;
}

// POSIX form of a DOS path: backslashes are separators.
std::string PosixPath(std::string_view path) {
  std::string posix(path);
  for (char& c : posix) {
    if (c == '\\') c = '/';
  }
  return posix;
}

}  // namespace

void Diagnose(std::string_view line) {
  Deliver(line);
}

bool StandardErrorCarriesLine(int port) {
  // Port 0 would index lines[-1] below; ending here as false also keeps SetDiagnosticLog from
  // choosing the log for a visit without a port.
  if (port < 1 || port > 4) return false;
  struct stat error_file;
  if (fstat(STDERR_FILENO, &error_file) != 0) return false;
  const LineSetting& line = machine_settings().lines[port - 1];
  switch (line.kind) {
    case LineKind::kStdio:
      return SameFile(STDIN_FILENO, error_file) || SameFile(STDOUT_FILENO, error_file);
    case LineKind::kDescriptor:
      return SameFile(line.descriptor, error_file);
    case LineKind::kDevice: {
      struct stat device;
      return stat(line.device.c_str(), &device) == 0 && device.st_dev == error_file.st_dev &&
             device.st_ino == error_file.st_ino;
    }
    case LineKind::kNone:
    case LineKind::kTcp:  // a connection the door makes itself is no standard stream
      return false;
  }
  return false;
}

void SetDiagnosticLog(DiagnosticLog log, int port) {
  log_sink = log;
  to_log = log != nullptr && StandardErrorCarriesLine(port);
  to_stderr_now = !to_log && !isatty(STDERR_FILENO);
  std::vector<std::string> lines;
  // Deliver may append to held again, which would invalidate a loop running over it, so the lines
  // are swapped out first; their order is kept.
  lines.swap(held);
  for (const std::string& line : lines) Deliver(line);
}

void PrintHeldDiagnostics() {
  for (const std::string& line : held) PrintLine(line);
  held.clear();
}

std::string DirectoryWriteProblem(std::string_view path) {
  const std::string posix = PosixPath(path);
  struct stat info;
  if (stat(posix.c_str(), &info) != 0) return SystemReason(errno);
  if (!S_ISDIR(info.st_mode)) return "not a directory";
  // Creating a file takes write permission on the directory and search permission to reach names
  // in it.
  if (access(posix.c_str(), W_OK | X_OK) != 0) return SystemReason(errno);
  return "";
}

std::string SystemReason(int error) {
  return std::strerror(error);
}

void ResetDiagnostics() {
  held.clear();
  log_sink = nullptr;
  to_log = false;
  to_stderr_now = false;
}

}  // namespace pc
