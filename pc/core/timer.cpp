// The PC's timer runs at 1193182 / 65536 = 18.2065 ticks a second. Ticks are counted from the
// moment the timer starts, so the count keeps to the real clock however late they are raised.
#include "pc/core/timer.h"

#include <time.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "pc/core/interrupts.h"

namespace pc {

namespace {

// Service entries between two looks at the clock.
constexpr int kEntriesPerLook = 256;

constexpr int64_t kPitHertz = 1193182;
constexpr int64_t kPitCountsPerTick = 65536;
// The longest a wait lasts while the timer runs and the program has not said when the clock
// next matters to it.
constexpr int kLongestTickWaitMs = 1000;
// The longest a wait lasts however far off the next tick that matters is.
constexpr int64_t kLongestSaidWaitMs = int64_t{10} * 60 * 1000;

TimerClock test_clock = nullptr;
int64_t next_due_us = INT64_MAX;  // when the next tick falls due
bool running = false;
bool raising = false;  // a handler that enters a service does not raise ticks inside itself
int64_t start_us = 0;
int64_t raised = 0;
int64_t tick_that_matters = -1;  // for the wait about to begin; -1 when nothing was said

int64_t ReadClock(clockid_t which) {
  if (test_clock != nullptr) return test_clock();
  timespec now{};
  clock_gettime(which, &now);
  return now.tv_sec * 1'000'000LL + now.tv_nsec / 1000;
}

// Ticks due after the given time since the start (89 days before the arithmetic overflows).
int64_t TicksDue(int64_t elapsed_us) {
  return elapsed_us * kPitHertz / (kPitCountsPerTick * 1'000'000);
}

// When a tick falls due, rounded up to the microsecond.
int64_t TickTimeUs(int64_t tick) {
  int64_t scaled = tick * kPitCountsPerTick * 1'000'000;
  return (scaled + kPitHertz - 1) / kPitHertz;
}

bool TimerWanted() {
  const char* setting = std::getenv("QUILL_TIMER");
  return setting == nullptr || std::string_view(setting) != "off";
}

// The timer's look at a service entry: raises the ticks due, if any. The clock is read at one
// entry in a few hundred, which costs a character shown next to nothing and delays a tick by
// well under a millisecond (a tick is 55 ms).
void LookAtClock() {
  // A test's clock is looked at on every entry: it moves only when the test steps it.
  LookAgainAfter(test_clock != nullptr ? 1 : kEntriesPerLook);
  // The coarse clock is a read of memory, but lags by a jiffy: a tick it does not show yet is
  // raised at a later entry.
  if (running && ReadClock(CLOCK_MONOTONIC_COARSE) >= next_due_us) RaiseDueTicks();
}

}  // namespace

void StartTimer() {
  SetPendingInterruptLook(LookAtClock);
  if (running || !TimerWanted()) return;
  running = true;
  start_us = ReadClock(CLOCK_MONOTONIC);
  raised = 0;
  next_due_us = start_us + TickTimeUs(1);
}

void StopTimer() {
  running = false;
  next_due_us = INT64_MAX;
  tick_that_matters = -1;
}

bool TimerRunning() {
  return running;
}

void RaiseTimerTick() {
  Registers registers;
  Intr(0x1C, registers);
}

void RaiseDueTicks() {
  if (!running || raising) return;
  raising = true;
  const int64_t due = TicksDue(ReadClock(CLOCK_MONOTONIC) - start_us);
  // A handler may stop the timer (the program ends from inside it).
  while (running && raised < due) {
    ++raised;
    RaiseTimerTick();
  }
  if (running) next_due_us = start_us + TickTimeUs(raised + 1);
  raising = false;
}

int TickBoundedTimeout(int timeout_ms) {
  if (!running) return timeout_ms < 0 ? kLongestTickWaitMs : timeout_ms;
  int longest = kLongestTickWaitMs;
  if (tick_that_matters >= 0) {
    const int64_t left_us = start_us + TickTimeUs(tick_that_matters) - ReadClock(CLOCK_MONOTONIC);
    // Rounded up: a wait that ends just before the tick falls due would only wait again.
    longest = int(std::clamp<int64_t>((left_us + 999) / 1000, 0, kLongestSaidWaitMs));
  }
  if (timeout_ms < 0 || timeout_ms > longest) return longest;
  return timeout_ms;
}

void ClockMattersAt(int64_t tick) {
  if (tick_that_matters < 0 || tick < tick_that_matters)
    tick_that_matters = std::max<int64_t>(tick, 0);
}

void ForgetWhenClockMatters() {
  tick_that_matters = -1;
}

int64_t TicksRaised() {
  return raised;
}

void SetTimerClock(TimerClock clock) {
  test_clock = clock;
  LookAgainAfter(1);
}

}  // namespace pc
