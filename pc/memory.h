// The real-mode address space: 1 MiB addressed by segment and offset.
#pragma once

#include <cstdint>

namespace pc {

struct FarPtr {
  uint16_t segment = 0;
  uint16_t offset = 0;
  friend bool operator==(FarPtr, FarPtr) = default;
};

inline constexpr uint32_t kMemorySize = 0x100000;

// Linear address of segment:offset; addresses past 1 MiB wrap, as with the A20 line off.
constexpr uint32_t Linear(uint16_t segment, uint16_t offset) {
  return ((uint32_t{segment} << 4) + offset) & (kMemorySize - 1);
}
constexpr uint32_t Linear(FarPtr p) {
  return Linear(p.segment, p.offset);
}

// The first byte of the address space; the whole 1 MiB follows it contiguously.
uint8_t* MemoryBase();
inline uint8_t* MemoryAt(uint32_t linear) {
  return MemoryBase() + (linear & (kMemorySize - 1));
}
inline uint8_t* MemoryAt(uint16_t segment, uint16_t offset) {
  return MemoryAt(Linear(segment, offset));
}

uint8_t PeekByte(uint16_t segment, uint16_t offset);
void PokeByte(uint16_t segment, uint16_t offset, uint8_t value);
// Words are little-endian; a word at the top of the space wraps to its bottom.
uint16_t PeekWord(uint16_t segment, uint16_t offset);
void PokeWord(uint16_t segment, uint16_t offset, uint16_t value);

// Clears the whole address space (power-on state).
void ClearMemory();

}  // namespace pc
