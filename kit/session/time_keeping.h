// Time keeping by timer ticks: whole minutes of the session, whole minutes without a key, and
// time_up once either limit is passed.
#pragma once

#include <cstdint>

#include "pc/core/interrupts.h"
#include "pc/core/memory.h"

namespace kit {

// Vector 1Ch as it was at start-up; restored at exit, and chained to by TickHandler.
extern pc::FarPtr saved_tick_vector;
// Ticks counted towards the current minute of the visit.
extern int32_t tick_count;

// A minute of timer ticks (1093 ticks at 18.2065 Hz is 60.03 seconds).
inline constexpr int32_t kTicksPerMinute = 1093;

// The routine for vector 1Ch: counts while timer_on, judges time_up, chains to
// saved_tick_vector. It leaves the registers as it found them.
void TickHandler(pc::Registers& registers);
// The far address TickHandler lives at, registered on first use.
pc::FarPtr TickHandlerAddress();
// Before the program waits for a key: tells the timer the next tick at which TickHandler has
// something for the program (a counted minute, the end of the session), so that an idle wait
// sleeps until then instead of waking every second.
void SayWhenTheClockMatters();
// Puts TickHandler on vector 1Ch, and saved_tick_vector back.
void InstallTickHandler();
void RestoreTickVector();
// Forgets the address and the saved vector: the next use registers the handler again.
void ResetTimeKeeping();

}  // namespace kit
