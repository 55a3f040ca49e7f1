#include "pc/core/interrupts.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc/core/bios_data.h"

namespace pc {

namespace {

// Plain variables: the machine has one thread, and its interrupts come between services.
struct RoutineSlot {
  uint32_t linear = 0;
  NativeRoutine routine = nullptr;
};

constexpr int kMaxRoutines = 64;
std::array<RoutineSlot, kMaxRoutines> slots;
int slot_count = 0;
uint16_t next_routine_offset = kRoutineFirstOffset;
// The routine last looked for, or nullptr when none lives there: the character paths raise the
// same interrupt for every byte, and the tick chains to the same vector on every tick. A slot,
// once filled, keeps its routine until the routines are cleared; a new slot may fill the
// address last found empty, so adding one forgets it.
uint32_t found_linear = UINT32_MAX;
NativeRoutine found_routine = nullptr;

void AddSlot(uint32_t linear, NativeRoutine routine) {
  if (slot_count >= kMaxRoutines) {
    std::fputs("pc: too many native routines\n", stderr);
    std::abort();
  }
  slots[slot_count] = RoutineSlot{linear, routine};
  ++slot_count;
  found_linear = UINT32_MAX;
}

}  // namespace

FarPtr RegisterRoutine(NativeRoutine routine) {
  FarPtr address{kRoutineSegment, next_routine_offset};
  next_routine_offset = uint16_t(next_routine_offset + 16);
  RegisterRoutineAt(address, routine);
  return address;
}

void RegisterRoutineAt(FarPtr address, NativeRoutine routine) {
  AddSlot(Linear(address), routine);
}

NativeRoutine RoutineAt(FarPtr address) {
  uint32_t linear = Linear(address);
  if (linear == found_linear) return found_routine;
  for (int i = 0; i < slot_count; ++i) {
    if (slots[i].linear == linear) {
      found_linear = linear;
      found_routine = slots[i].routine;
      return found_routine;
    }
  }
  found_linear = linear;
  found_routine = nullptr;
  return nullptr;
}

FarPtr GetVector(uint8_t vector) {
  uint32_t cell;
  std::memcpy(&cell, MemoryAt(uint32_t{vector} * 4), sizeof cell);
  // Stored as in the real table: offset in the low word, segment in the high word.
  return FarPtr{uint16_t(cell >> 16), uint16_t(cell & 0xFFFF)};
}

void SetVector(uint8_t vector, FarPtr address) {
  const uint32_t cell = uint32_t{address.segment} << 16 | address.offset;
  std::memcpy(MemoryAt(uint32_t{vector} * 4), &cell, sizeof cell);
}

void CallFar(FarPtr address, Registers& registers) {
  if (NativeRoutine routine = RoutineAt(address)) routine(registers);
}

void Intr(uint8_t vector, Registers& registers) {
  // Whatever the routine does, it finds video memory as the console's output left it.
  SettleVideoMemory();
  // The ticks due come first, as a pending interrupt is taken before the next instruction.
  if (vector != 0x1C) ServiceEntry();
  CallFar(GetVector(vector), registers);
}

namespace {
// With no source registered there is nothing to look for: the next look is far away.
constexpr int kNoLookDue = 1 << 30;
PendingInterruptLook pending_look = nullptr;
}  // namespace

namespace interrupts_internal {
int entries_until_look = kNoLookDue;

void LookForPendingInterrupts() {
  entries_until_look = kNoLookDue;
  if (pending_look != nullptr) pending_look();
}
}  // namespace interrupts_internal

void SetPendingInterruptLook(PendingInterruptLook look) {
  pending_look = look;
  interrupts_internal::entries_until_look = 1;
}

void LookAgainAfter(int entries) {
  interrupts_internal::entries_until_look = entries;
}

void ClearRoutines() {
  slot_count = 0;
  found_linear = UINT32_MAX;
  found_routine = nullptr;
  next_routine_offset = kRoutineFirstOffset;
}

}  // namespace pc
