// Processes that start at the same moment, for the tests and the benchmark of many nodes at once.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

namespace tests {

// Forks count processes. Each waits until all are forked and Start is called, then runs
// body(index) and exits with what it returns. The body runs in the child alone: it ends by
// returning its exit code, never by a test's assertion.
class ProcessesAtOnce {
 public:
  ProcessesAtOnce(int count, const std::function<int(int)>& body) {
    if (pipe(go_) != 0) std::abort();
    for (int index = 0; index < count; ++index) {
      const pid_t child = fork();
      if (child < 0) std::abort();
      if (child == 0) {
        close(go_[1]);
        char byte;
        if (read(go_[0], &byte, 1) < 0) _exit(125);  // all start when the pipe closes
        _exit(body(index));
      }
      children_.push_back(child);
    }
    close(go_[0]);
  }
  ~ProcessesAtOnce() {
    Start();
    Wait(std::chrono::milliseconds(0));
  }
  ProcessesAtOnce(const ProcessesAtOnce&) = delete;
  ProcessesAtOnce& operator=(const ProcessesAtOnce&) = delete;

  // Lets them all go.
  void Start() {
    if (go_[1] >= 0) close(go_[1]);
    go_[1] = -1;
  }

  // Each one's exit code, in the order of their indexes; -1 for one a signal ended. Without a
  // patience each is waited for as long as it takes; with one, those still running past it are
  // killed (and count as ended by a signal).
  std::vector<int> Wait(std::optional<std::chrono::milliseconds> patience = std::nullopt) {
    const auto deadline = std::chrono::steady_clock::now() + patience.value_or(kForever);
    std::vector<int> results;
    for (pid_t child : children_) results.push_back(Reap(child, patience.has_value(), deadline));
    children_.clear();
    return results;
  }

 private:
  static constexpr std::chrono::milliseconds kForever = std::chrono::hours(24);

  static int Reap(pid_t child, bool bounded, std::chrono::steady_clock::time_point deadline) {
    int status = -1;
    if (!bounded) {
      waitpid(child, &status, 0);
    } else {
      while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
          kill(child, SIGKILL);
          waitpid(child, &status, 0);
          break;
        }
        usleep(1000);
      }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  int go_[2] = {-1, -1};
  std::vector<pid_t> children_;
};

}  // namespace tests
