#include "pc/core/wait.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "pc/core/clock.h"
#include "pc/core/memory.h"
#include "pc/core/timer.h"

namespace pc {

namespace {

// Wake-ups of one wait for room on a line: a page goes out in a few, a long display in some
// hundreds; a line that keeps claiming room it does not take is given up on after these.
constexpr int kMostRoomWakes = 4096;

std::vector<int> watched;
std::vector<WaitHook> hooks;
std::vector<OutputHook> output_hooks;
std::vector<pollfd> fds;
int wake_pipe[2] = {-1, -1};
// Set by WakeWaiter; the pipe carries the wake-up into a poll that a signal handler missed.
volatile sig_atomic_t wake_pending = 0;

void OpenWakePipe() {
  if (wake_pipe[0] >= 0) return;
  if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = -1;
}

void DrainWakePipe() {
  char buffer[64];
  while (read(wake_pipe[0], buffer, sizeof buffer) > 0) {
  }
}

HeldOutput GiveOutput() {
  HeldOutput held;
  for (OutputHook hook : output_hooks) hook(held);
  return held;
}

void AddHeld(const HeldOutput& held) {
  for (int i = 0; i < held.count; ++i) fds.push_back(pollfd{held.fds[i], POLLOUT, 0});
}

}  // namespace

void AddWaitDescriptor(int fd) {
  OpenWakePipe();
  if (std::find(watched.begin(), watched.end(), fd) == watched.end()) watched.push_back(fd);
}

void RemoveWaitDescriptor(int fd) {
  watched.erase(std::remove(watched.begin(), watched.end(), fd), watched.end());
}

void AddBeforeWaitHook(WaitHook hook) {
  hooks.push_back(hook);
}

void AddOutputHook(OutputHook hook) {
  if (std::find(output_hooks.begin(), output_hooks.end(), hook) == output_hooks.end()) {
    output_hooks.push_back(hook);
  }
}

void WaitForInput(int timeout_ms) {
  OpenWakePipe();
  SettleVideoMemory();  // the local screen is shown, and read, while the program waits
  // The caller's output first: drawing the local screen must not hold it back.
  GiveOutput();
  bool input_waiting = false;
  for (WaitHook hook : hooks) input_waiting |= hook();
  const int64_t deadline = MonotonicMs() + TickBoundedTimeout(timeout_ms);
  int rooms = 0;
  for (;;) {
    const HeldOutput held = GiveOutput();
    fds.clear();
    for (int fd : watched) fds.push_back(pollfd{fd, POLLIN, 0});
    const size_t inputs = fds.size();
    if (wake_pipe[0] >= 0) fds.push_back(pollfd{wake_pipe[0], POLLIN, 0});
    AddHeld(held);
    const int64_t left = std::max<int64_t>(0, deadline - MonotonicMs());
    const int result = poll(fds.data(), fds.size(), input_waiting || wake_pending ? 0 : int(left));
    if (wake_pending || (result > 0 && wake_pipe[0] >= 0 && (fds[inputs].revents & POLLIN))) {
      wake_pending = 0;
      DrainWakePipe();
      break;
    }
    // Only a line with room for more output woke us: give it more and wait on. Bounded, so that
    // a line that says it has room and then takes nothing cannot turn the wait into a spin.
    bool input_came = false;
    for (size_t i = 0; i < inputs; ++i) input_came |= fds[i].revents != 0;
    if (result <= 0 || input_came || input_waiting || MonotonicMs() >= deadline) break;
    if (++rooms > kMostRoomWakes) break;
  }
  ForgetWhenClockMatters();
  RaiseDueTicks();
}

void SleepFor(int milliseconds) {
  SettleVideoMemory();
  const int64_t deadline = MonotonicMs() + milliseconds;
  int rooms = 0;
  for (;;) {
    const int64_t left = deadline - MonotonicMs();
    if (left <= 0) break;
    const HeldOutput held = GiveOutput();
    fds.clear();
    // Past the bound a line's room is no longer waited for: the rest of the pause is slept.
    if (rooms++ < kMostRoomWakes) AddHeld(held);
    poll(fds.data(), fds.size(), TickBoundedTimeout(int(left)));
    RaiseDueTicks();
  }
  ForgetWhenClockMatters();
  RaiseDueTicks();
}

void ResetWait() {
  watched.clear();
  hooks.clear();
  output_hooks.clear();
  wake_pending = 0;
  if (wake_pipe[0] >= 0) DrainWakePipe();
}

void WakeWaiter() {
  if (wake_pending) return;
  wake_pending = 1;
  // The pipe is made by the first wait; a wake before it is kept in the flag alone.
  if (wake_pipe[1] >= 0) {
    char byte = 1;
    ssize_t ignored = write(wake_pipe[1], &byte, 1);
    (void)ignored;
  }
}

}  // namespace pc
