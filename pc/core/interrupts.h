// Interrupts as on a PC: a vector table of far addresses, and native routines that live at far
// addresses of their own, so that setting, saving and chaining vectors works as programs expect.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/core/memory.h"

namespace pc {

struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  uint16_t si = 0, di = 0, ds = 0, es = 0;
  bool carry = false;
  bool zero = false;

#define QUILL_REGISTER_HALVES(name)                    \
  uint8_t name##l() const {                            \
    return uint8_t(name##x & 0xFF);                    \
  }                                                    \
  uint8_t name##h() const {                            \
    return uint8_t(name##x >> 8);                      \
  }                                                    \
  void set_##name##l(uint8_t v) {                      \
    name##x = uint16_t((name##x & 0xFF00) | v);        \
  }                                                    \
  void set_##name##h(uint8_t v) {                      \
    name##x = uint16_t((name##x & 0x00FF) | (v << 8)); \
  }
  QUILL_REGISTER_HALVES(a)
  QUILL_REGISTER_HALVES(b)
  QUILL_REGISTER_HALVES(c)
  QUILL_REGISTER_HALVES(d)
#undef QUILL_REGISTER_HALVES
};

// A native routine called as an interrupt handler or far procedure: it reads and changes the
// registers it is given.
using NativeRoutine = void (*)(Registers&);

// Places a routine at a new far address in the BIOS segment and returns that address.
FarPtr RegisterRoutine(NativeRoutine routine);
// Places a routine at a far address chosen by its driver (one whose segment holds a device
// header, for instance). The address must not already hold a routine.
void RegisterRoutineAt(FarPtr address, NativeRoutine routine);
// The routine at a far address, or nullptr when none lives there.
NativeRoutine RoutineAt(FarPtr address);

// Plain reads and writes of the table: interrupts come between the program's steps, on its own
// thread (see pc/core/timer.h), never while it sets a vector.
FarPtr GetVector(uint8_t vector);
void SetVector(uint8_t vector, FarPtr address);

// Calls whatever lives at a far address, as a far call or an interrupt would reach it. An
// address with no routine behind it returns at once with the registers unchanged.
void CallFar(FarPtr address, Registers& registers);

// Raises a software interrupt: calls the routine the vector points at, after any timer ticks
// that have fallen due.
void Intr(uint8_t vector, Registers& registers);

// The machine's service entries (an interrupt request, a DOS call) are where the interrupts
// that have fallen due are taken, as a pending interrupt is taken before the next instruction.
// Their source, the timer, registers a look of its own, made once the entries it asked for
// have passed: reading the clock at every entry would cost each character shown.
using PendingInterruptLook = void (*)();
void SetPendingInterruptLook(PendingInterruptLook look);
// The look says how many entries may pass before the next one.
void LookAgainAfter(int entries);
namespace interrupts_internal {
extern int entries_until_look;
void LookForPendingInterrupts();
}  // namespace interrupts_internal
inline void ServiceEntry() {
  if (--interrupts_internal::entries_until_look <= 0) {
    interrupts_internal::LookForPendingInterrupts();
  }
}
// The entries of a span of requests made in a row (each character of a span of display
// output is one): counted at once, with one look, before the span is carried out, when one
// falls due within them. An interrupt is then taken a few characters early, never late.
inline void ServiceEntries(size_t count) {
  constexpr size_t kMostCounted = 1 << 20;  // the countdown stays well inside an int
  interrupts_internal::entries_until_look -= int(count < kMostCounted ? count : kMostCounted);
  if (interrupts_internal::entries_until_look <= 0) {
    interrupts_internal::LookForPendingInterrupts();
  }
}

// Forgets every registered routine (tests start from a bare machine).
void ClearRoutines();

}  // namespace pc
