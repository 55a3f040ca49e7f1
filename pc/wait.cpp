/*
 * Sleeps in poll on the registered descriptors and on a pipe to itself, which turns a wake from a
 * signal handler or another thread into readable input. One mutex guards both lists, and a wait
 * works from copies of them. A wake byte stays in the pipe until drained, so a wake sent just
 * before poll still ends it.
 */
#include "pc/wait.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

namespace pc {

namespace {

std::mutex watch_mutex;
std::vector<int> watched;
std::vector<WaitHook> hooks;
int wake_pipe[2] = {-1, -1};
std::once_flag wake_pipe_once;

void OpenWakePipe() {
  // Non-blocking, so that draining stops at an empty pipe and a wake cannot hang on a full one.
  if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = -1;
}

void DrainWakePipe() {
  char buffer[64];
  while (read(wake_pipe[0], buffer, sizeof buffer) > 0) {
  }
}

}  // namespace

void AddWaitDescriptor(int fd) {
  std::call_once(wake_pipe_once, OpenWakePipe);
  std::lock_guard lock(watch_mutex);
  if (std::find(watched.begin(), watched.end(), fd) == watched.end()) watched.push_back(fd);
}

void RemoveWaitDescriptor(int fd) {
  std::lock_guard lock(watch_mutex);
  watched.erase(std::remove(watched.begin(), watched.end(), fd), watched.end());
}

void AddBeforeWaitHook(WaitHook hook) {
  std::lock_guard lock(watch_mutex);
  hooks.push_back(hook);
}

void WaitForInput(int timeout_ms) {
  std::call_once(wake_pipe_once, OpenWakePipe);
  std::vector<pollfd> fds;
  std::vector<WaitHook> to_run;
  {
    std::lock_guard lock(watch_mutex);
    // Hooks run from this copy with the mutex free, so one may add or remove a descriptor without
    // deadlock; the change counts from the next wait.
    to_run = hooks;
    for (int fd : watched) fds.push_back(pollfd{fd, POLLIN, 0});
  }
  bool input_waiting = false;
  for (WaitHook hook : to_run) input_waiting |= hook();
  // The pipe must go in last: fds.back() is taken for it below.
  if (wake_pipe[0] >= 0) fds.push_back(pollfd{wake_pipe[0], POLLIN, 0});
  int result = poll(fds.data(), fds.size(), input_waiting ? 0 : timeout_ms);
  if (result > 0 && wake_pipe[0] >= 0 && (fds.back().revents & POLLIN)) DrainWakePipe();
}

void ResetWait() {
  {
    std::lock_guard lock(watch_mutex);
    watched.clear();
    hooks.clear();
  }
  if (wake_pipe[0] >= 0) DrainWakePipe();
}

void WakeWaiter() {
  // The pipe is made by the first wait; a wake before it has nothing to end.
  if (wake_pipe[1] >= 0) {
    char byte = 1;
    ssize_t ignored = write(wake_pipe[1], &byte, 1);
    (void)ignored;
  }
}

}  // namespace pc
