/*
 * Connects the interrupt table in the machine's memory to native functions. A vector holds only a
 * far address; a separate table of slots maps that address, in linear form, to a function. Intr
 * reads the vector, looks its address up and calls what it finds, so a routine has to be
 * registered before its vector can lead anywhere.
 */
#include "pc/interrupts.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "pc/bios_data.h"

namespace pc {

namespace {

struct RoutineSlot {
  std::atomic<uint32_t> linear{0};
  std::atomic<NativeRoutine> routine{nullptr};
};

constexpr int kMaxRoutines = 64;
std::array<RoutineSlot, kMaxRoutines> slots;
std::atomic<int> slot_count{0};
uint16_t next_routine_offset = kRoutineFirstOffset;

std::atomic_ref<uint32_t> VectorCell(uint8_t vector) {
  // The table's double words are 4-aligned because the address space itself is aligned.
  return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(MemoryAt(uint32_t{vector} * 4)));
}

void AddSlot(uint32_t linear, NativeRoutine routine) {
  int index = slot_count.load();
  if (index >= kMaxRoutines) {
    std::fputs("pc: too many native routines\n", stderr);
    std::abort();
  }
  slots[index].linear.store(linear);
  slots[index].routine.store(routine);
  // Raised only after both fields are stored, so a lookup running meanwhile never sees a
  // half-filled slot.
  slot_count.store(index + 1);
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
  int count = slot_count.load();
  // Searched from the oldest slot, so the first registration of an address wins over later ones.
  for (int i = 0; i < count; ++i) {
    if (slots[i].linear.load() == linear) return slots[i].routine.load();
  }
  return nullptr;
}

FarPtr GetVector(uint8_t vector) {
  uint32_t cell = VectorCell(vector).load();
  // Stored as in the real table: offset in the low word, segment in the high word.
  return FarPtr{uint16_t(cell >> 16), uint16_t(cell & 0xFFFF)};
}

void SetVector(uint8_t vector, FarPtr address) {
  // Segment 0x1234 with offset 0x0010 is stored as 0x12340010.
  VectorCell(vector).store(uint32_t{address.segment} << 16 | address.offset);
}

void CallFar(FarPtr address, Registers& registers) {
  // An address with no routine is passed over, leaving the registers unchanged.
  if (NativeRoutine routine = RoutineAt(address)) routine(registers);
}

void Intr(uint8_t vector, Registers& registers) {
  CallFar(GetVector(vector), registers);
}

void ClearRoutines() {
  slot_count.store(0);
  next_routine_offset = kRoutineFirstOffset;
}

}  // namespace pc
