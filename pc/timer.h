// The timer tick: interrupt 1Ch, 18.2065 times a second, raised on the program's own thread.
//
// An interrupt here is what it is on the PC: something that comes between two of the program's
// steps, never in the middle of one. The machine has one thread; the ticks that have fallen due
// by the real clock are raised, all of them and in order, when the program enters one of the
// machine's services (an interrupt request, a DOS call) and when a wait ends. A handler on 1Ch
// therefore never runs beside the program, and nothing it shares with the program needs a lock
// or an atomic. Waits are bounded so that ticks are never held back more than a second.
#pragma once

#include <cstdint>

namespace pc {

// Starts counting ticks from now, unless QUILL_TIMER is "off" (tests step the clock by hand).
void StartTimer();
// Stops counting; ticks not yet raised are forgotten. Also an orderly shutdown step.
void StopTimer();
bool TimerRunning();
// Raises one tick now; tests step the clock with it.
void RaiseTimerTick();
// Raises every tick that has fallen due by the real clock and not been raised yet.
void RaiseDueTicks();
// How many milliseconds a wait may last before ticks must be raised again: at most a second
// while the timer runs, or the timeout asked for when it does not.
int TickBoundedTimeout(int timeout_ms);

// Ticks raised since the timer started (for tests and benchmarks).
int64_t TicksRaised();

// A clock for tests: microseconds since an arbitrary start, or nullptr for the real clock.
using TimerClock = int64_t (*)();
void SetTimerClock(TimerClock clock);

namespace timer_internal {
extern int entries_until_look;
void LookAtClock();
}  // namespace timer_internal

// Called at each of the machine's service entries: raises the ticks due, if any. The clock is
// read at one entry in a few dozen, which costs a character shown next to nothing and delays a
// tick by microseconds at most.
inline void ServiceEntry() {
  if (--timer_internal::entries_until_look <= 0) timer_internal::LookAtClock();
}

}  // namespace pc
