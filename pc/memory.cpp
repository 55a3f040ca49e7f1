#include "pc/memory.h"

#include <cstring>

namespace pc {

namespace {
// Aligned so that the vector table's double words can be read and written atomically.
alignas(64) uint8_t memory[kMemorySize];
}  // namespace

uint8_t* MemoryBase() { return memory; }

uint8_t PeekByte(uint16_t segment, uint16_t offset) { return memory[Linear(segment, offset)]; }

void PokeByte(uint16_t segment, uint16_t offset, uint8_t value) {
  memory[Linear(segment, offset)] = value;
}

uint16_t PeekWord(uint16_t segment, uint16_t offset) {
  return uint16_t(PeekByte(segment, offset) | PeekByte(segment, uint16_t(offset + 1)) << 8);
}

void PokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
  PokeByte(segment, offset, uint8_t(value & 0xFF));
  PokeByte(segment, uint16_t(offset + 1), uint8_t(value >> 8));
}

void ClearMemory() { std::memset(memory, 0, sizeof memory); }

}  // namespace pc
