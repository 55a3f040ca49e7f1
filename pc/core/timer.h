// The timer tick: interrupt 1Ch, 18.2065 times a second, raised on the program's own thread.
//
// An interrupt here is what it is on the PC: something that comes between two of the program's
// steps, never in the middle of one. The machine has one thread; the ticks that have fallen due
// by the real clock are raised, all of them and in order, when the program enters one of the
// machine's services (an interrupt request, a DOS call) and when a wait ends. A handler on 1Ch
// therefore never runs beside the program, and nothing it shares with the program needs a lock
// or an atomic. Waits are bounded so that ticks are never held back longer than the program can
// notice: a second, or until the next tick its handler has said matters (see ClockMattersAt).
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
// How many milliseconds a wait may last before ticks must be raised again: while the timer
// runs, until the tick the program said matters, or else a second at most; while it does not,
// the timeout asked for. A wait without a timeout of its own (negative) lasts a second at most
// when nothing else bounds it.
int TickBoundedTimeout(int timeout_ms);
// Said before a wait: nothing the program must see happens before this tick (the tick handler's
// next counted minute, say), so the wait may sleep until then instead of waking every second. A
// driver that must look at its line more often says an earlier tick; the earliest holds. What
// was said holds until the next wait ends.
void ClockMattersAt(int64_t tick);
// The wait is over: what was said no longer holds.
void ForgetWhenClockMatters();

// Ticks raised since the timer started (for tests and benchmarks).
int64_t TicksRaised();

// A clock for tests: microseconds since an arbitrary start, or nullptr for the real clock.
using TimerClock = int64_t (*)();
void SetTimerClock(TimerClock clock);

}  // namespace pc
