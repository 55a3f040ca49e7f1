/*
 * Runs a command in a forked child whose standard output and standard error go into two pipes, and
 * gathers both until they close or the time runs out. The child drops the inherited settings, sets
 * the given ones, gives up root if asked, changes directory and then executes. The parent polls
 * the two pipes first and then waits for the child itself, both against one deadline. What was
 * caught is returned even when the child had to be killed.
 */
#include "tests/support/captured_run.h"

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tests {

Captured RunCaught(const std::vector<std::string>& command,
                   const std::vector<std::pair<std::string, std::string>>& environment,
                   const std::string& working_directory, int timeout_ms, bool unprivileged) {
  Captured result;
  int out[2];
  int err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return result;
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    close(STDIN_FILENO);
    for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
    std::vector<std::string> inherited;
    // Names are collected first and unset afterwards, because unsetenv changes the array this loop
    // walks. From "QUILL_VIDEO=none" the first 11 characters are kept, "QUILL_VIDEO".
    for (char** variable = environ; *variable != nullptr; ++variable) {
      if (std::strncmp(*variable, "QUILL_", 6) == 0) {
        inherited.emplace_back(*variable, std::strcspn(*variable, "="));
      }
    }
    for (const std::string& name : inherited) unsetenv(name.c_str());
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    // Groups go before the user: once setuid has given up root, the process may no longer change
    // them. A failure here ends the child with 125, a bad directory gives 126 and a failed exec
    // 127.
    if (unprivileged && geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(kUnprivilegedId) != 0 ||
         setuid(kUnprivilegedId) != 0)) {
      _exit(125);
    }
    if (!working_directory.empty() && chdir(working_directory.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  // While the parent held a write end open, its reads would never report the end of the output.
  close(out[1]);
  close(err[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  while ((fds[0].fd >= 0 || fds[1].fd >= 0) && std::chrono::steady_clock::now() < deadline) {
    if (poll(fds, 2, 1000) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      const ssize_t count = read(fds[i].fd, buffer, sizeof buffer);
      if (count <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
      } else {
        (i == 0 ? result.out : result.err).append(buffer, size_t(count));
      }
    }
  }
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  // The child's end is awaited on a descriptor of its own, within what is left of the time.
  int status = 0;
  const int ended = int(syscall(SYS_pidfd_open, child, 0));
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  pollfd end{ended, POLLIN, 0};
  // The remaining time is clamped to 0, since a negative timeout would make poll wait without
  // limit.
  if (ended < 0 || poll(&end, 1, int(std::max<int64_t>(left.count(), 0))) <= 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    if (ended >= 0) close(ended);
    return result;
  }
  close(ended);
  waitpid(child, &status, 0);
  result.exited = WIFEXITED(status);
  result.code = result.exited ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace tests
