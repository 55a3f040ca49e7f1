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

namespace memory_internal {
// Mapped before main; see memory.cpp.
extern uint8_t* const base;
}  // namespace memory_internal

// The first byte of the address space; the whole 1 MiB follows it contiguously.
inline uint8_t* MemoryBase() {
  return memory_internal::base;
}
inline uint8_t* MemoryAt(uint32_t linear) {
  return MemoryBase() + (linear & (kMemorySize - 1));
}
inline uint8_t* MemoryAt(uint16_t segment, uint16_t offset) {
  return MemoryAt(Linear(segment, offset));
}

// Inline: the console and the BIOS helpers peek and poke for every character shown.
inline uint8_t PeekByte(uint16_t segment, uint16_t offset) {
  return MemoryBase()[Linear(segment, offset)];
}
inline void PokeByte(uint16_t segment, uint16_t offset, uint8_t value) {
  MemoryBase()[Linear(segment, offset)] = value;
}
// Words are little-endian; a word at the end of its segment wraps to the segment's start, and
// one at the top of the space to its bottom.
inline uint16_t PeekWord(uint16_t segment, uint16_t offset) {
  return uint16_t(PeekByte(segment, offset) | PeekByte(segment, uint16_t(offset + 1)) << 8);
}
inline void PokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
  PokeByte(segment, offset, uint8_t(value & 0xFF));
  PokeByte(segment, uint16_t(offset + 1), uint8_t(value >> 8));
}

// Video memory may lag behind what a room above has done to it: the console owes the move of
// the rows a long display scrolled off the bottom, to be made in one move. That room says so
// here with the routine that catches video memory up, and takes it back once caught up; whoever
// reads or writes video memory, or lets anything else at it (a service request, a wait),
// settles it first. Inline: it is looked at on every service entry.
using VideoMemoryCatchUp = void (*)();
namespace memory_internal {
extern VideoMemoryCatchUp video_memory_owed;
}  // namespace memory_internal
inline void OweVideoMemory(VideoMemoryCatchUp catch_up) {
  memory_internal::video_memory_owed = catch_up;
}
inline void SettleVideoMemory() {
  if (const VideoMemoryCatchUp catch_up = memory_internal::video_memory_owed) catch_up();
}

// Clears the whole address space (power-on state), with nothing owed to video memory.
void ClearMemory();

inline constexpr uint32_t kPageBytes = 0x1000;

// A page of constant bytes. Defined constexpr at namespace scope, it sits page-aligned in the
// program's read-only data, where FillWithPage can map the program file's own copy of it.
struct alignas(kPageBytes) ConstantPage {
  uint8_t bytes[kPageBytes];
};

// Makes every page of [linear, linear + length) (page-aligned, within the space) read as
// `page`. Where the program file's copy of `page` can be mapped, each page is a private
// copy-on-write view of it: it costs a node no memory of its own until it is written, and a
// write reaches neither the file, another page nor another node. Otherwise the bytes are copied.
// Either way the space reads the same.
void FillWithPage(uint32_t linear, uint32_t length, const ConstantPage& page);

// Writes `length` bytes at `linear` (within one page). `page` is that page as it reads once they
// are written over a page it matches elsewhere; when the page does match it elsewhere, the page
// becomes a view of `page` (FillWithPage), otherwise the bytes are simply written. Either way the
// space reads the same.
void WriteWithinPage(uint32_t linear, const uint8_t* bytes, uint32_t length,
                     const ConstantPage& page);

}  // namespace pc
