// The PC's timer runs at 1193182 / 65536 = 18.2065 ticks a second. Ticks are counted from the
// moment the timer starts, so the count keeps to the real clock however late a thread wakes.
// They are raised in bursts of a few, about four and a half times a second: the programs count
// minutes with them, and an idle door should not wake 18 times a second for that.
#include "pc/timer.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <thread>

#include "pc/interrupts.h"
#include "pc/program.h"

namespace pc {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;

constexpr int64_t kPitHertz = 1193182;
constexpr int64_t kPitCountsPerTick = 65536;
constexpr int64_t kTicksPerBurst = 4;

std::thread timer_thread;
std::mutex timer_mutex;
std::condition_variable timer_stop;
bool timer_stopping = false;

// Ticks due after the given time since the start (89 days before the arithmetic overflows).
int64_t TicksDue(Clock::duration elapsed) {
  int64_t us = std::chrono::duration_cast<microseconds>(elapsed).count();
  return us * kPitHertz / (kPitCountsPerTick * 1'000'000);
}

// When a tick falls due, rounded up to the microsecond.
Clock::duration TickTime(int64_t tick) {
  int64_t scaled = tick * kPitCountsPerTick * 1'000'000;
  return microseconds((scaled + kPitHertz - 1) / kPitHertz);
}

void RunTimer() {
  const Clock::time_point start = Clock::now();
  int64_t raised = 0;
  std::unique_lock lock(timer_mutex);
  while (!timer_stopping) {
    int64_t next_burst = (raised / kTicksPerBurst + 1) * kTicksPerBurst;
    if (timer_stop.wait_until(lock, start + TickTime(next_burst), [] { return timer_stopping; })) {
      break;
    }
    lock.unlock();
    for (int64_t due = TicksDue(Clock::now() - start); raised < due; ++raised) RaiseTimerTick();
    lock.lock();
  }
}

bool TimerWanted() {
  const char* setting = std::getenv("QUILL_TIMER");
  return setting == nullptr || std::string_view(setting) != "off";
}

}  // namespace

void StartTimer() {
  static bool step_added = false;
  if (!step_added) {
    step_added = true;
    AddShutdownStep(StopTimer, false);
  }
  if (timer_thread.joinable() || !TimerWanted()) return;
  timer_stopping = false;
  // The termination signals belong to the main flow, whose waits they end.
  sigset_t quiet;
  sigset_t previous;
  sigemptyset(&quiet);
  for (int s : {SIGHUP, SIGTERM, SIGINT}) sigaddset(&quiet, s);
  pthread_sigmask(SIG_BLOCK, &quiet, &previous);
  timer_thread = std::thread(RunTimer);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void StopTimer() {
  if (!timer_thread.joinable()) return;
  {
    std::lock_guard lock(timer_mutex);
    timer_stopping = true;
  }
  timer_stop.notify_all();
  timer_thread.join();
}

void RaiseTimerTick() {
  Registers registers;
  Intr(0x1C, registers);
}

}  // namespace pc
