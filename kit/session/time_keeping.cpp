#include "kit/session/time_keeping.h"

#include <algorithm>

#include "kit/session/state.h"
#include "pc/core/interrupts.h"
#include "pc/core/timer.h"
#include "pc/core/wait.h"
#include "pc/dos/dos.h"

namespace kit {

pc::FarPtr saved_tick_vector;
int32_t tick_count;

namespace {

constexpr uint8_t kTickVector = 0x1C;

pc::FarPtr tick_handler_address;

// Counts one tick; true when it completed a minute.
bool CountTick() {
  if (++tick_count < kTicksPerMinute) return false;
  ++minutes_used;
  ++idle_minutes;  // 8 bits: wraps from 255 to 0
  tick_count = 0;
  return true;
}

// A level, judged afresh on every tick: a key that resets the idle count clears it again.
bool TimeIsUp() {
  if (!door_mode) return false;
  if (minutes_used > minutes_allowed) return true;
  return idle_minutes > idle_limit && !local_override;
}

}  // namespace

void TickHandler(pc::Registers& registers) {
  const pc::Registers entry = registers;
  if (timer_on) {
    const bool new_minute = CountTick();
    const bool up = TimeIsUp();
    const bool changed = time_up != up;
    time_up = up;
    // A waiting prompt must see the end of the session, and the status line the new minute,
    // now rather than at the end of its wait.
    if (new_minute || changed) pc::WakeWaiter();
  }
  pc::CallFar(saved_tick_vector, registers);
  registers = entry;
}

pc::FarPtr TickHandlerAddress() {
  // Once per machine: a machine started afresh has forgotten its routines.
  if (pc::RoutineAt(tick_handler_address) != TickHandler) {
    tick_handler_address = pc::RegisterRoutine(TickHandler);
  }
  return tick_handler_address;
}

void SayWhenTheClockMatters() {
  // Only for ticks that reach this handler first: another handler in front of it may want
  // every tick.
  if (!timer_on || !pc::TimerRunning() || pc::GetVector(kTickVector) != tick_handler_address) {
    return;
  }
  // The next tick changes nothing the program can see unless it ends the session (a limit the
  // program has just moved) or completes the minute.
  const int32_t ticks_to_minute = std::max<int32_t>(1, kTicksPerMinute - tick_count);
  const bool end_due_now = TimeIsUp() != time_up;
  pc::ClockMattersAt(pc::TicksRaised() + (end_due_now ? 1 : ticks_to_minute));
}

void InstallTickHandler() {
  pc::DosSetVector(kTickVector, TickHandlerAddress());
}

void RestoreTickVector() {
  pc::DosSetVector(kTickVector, saved_tick_vector);
}

void ResetTimeKeeping() {
  tick_count = 0;
  tick_handler_address = pc::FarPtr{};
  saved_tick_vector = pc::FarPtr{};
}

}  // namespace kit
