// The timer tick: interrupt 1Ch raised about 18.2065 times a second on a thread of its own.
#pragma once

namespace pc {

// Starts the tick thread, unless QUILL_TIMER is "off" (tests step the clock by hand).
void StartTimer();
// Stops and joins the thread; also an orderly shutdown step.
void StopTimer();
// Raises one tick on the calling thread; tests step the clock with it instead of the thread.
void RaiseTimerTick();

}  // namespace pc
