// The run-time's general-purpose heap, as a DOS program's run-time library keeps it: an arena in
// conventional memory, an allocation pointer that rises through it, and a free list of 8-byte
// entries (start and end of a free piece, both far addresses) growing down from the arena's end.
// The door's memory manager takes most of the arena over at start and cuts its end back.
#pragma once

#include <cstdint>

#include "pc/core/memory.h"

#ifndef QUILL_HEAP_ARENA_BYTES
#define QUILL_HEAP_ARENA_BYTES 393216
#endif

namespace pc {

// Where the arena starts (above the vector table, the BIOS data area and the program's own
// segments, where its variables in the address space live), and how long it is in this build.
inline constexpr uint32_t kHeapArenaStart = 0x10000;
inline constexpr uint32_t kHeapArenaBytes = QUILL_HEAP_ARENA_BYTES;
// The arena lies in the 640 KB of conventional memory, so no request of 655360 bytes or more can
// ever be met, which the door's memory manager relies on.
inline constexpr uint32_t kConventionalMemoryEnd = 0xA0000;
static_assert(kHeapArenaBytes < 655360, "the heap's arena must stay below 640 KB");
static_assert(kHeapArenaStart + kHeapArenaBytes <= kConventionalMemoryEnd,
              "the heap's arena must end in conventional memory");

inline constexpr uint32_t kHeapFreeEntryBytes = 8;

// All four are normalised (offset 0 to 15), so that equal addresses compare equal.
extern FarPtr heap_org;  // the arena's first byte
extern FarPtr heap_ptr;  // the allocation pointer: the first byte never handed out
extern FarPtr heap_end;  // the arena's end; the free list lies just below it
extern FarPtr free_ptr;  // the lowest free-list entry; heap_end when the list is empty

// The far address of a linear one, with the offset made as small as it goes.
constexpr FarPtr NormalisedAddress(uint32_t linear) {
  return FarPtr{uint16_t(linear >> 4), uint16_t(linear & 0x0F)};
}

// Sizes are taken up to a multiple of 8, as the run-time's are. GetMem gives nil ({0, 0}) when
// no free piece and no room above the allocation pointer is large enough.
FarPtr GetMem(uint32_t size);
void FreeMem(FarPtr p, uint32_t size);
// The largest piece GetMem could hand out now.
uint32_t MaxAvail();

// An empty arena of arena_bytes (tests choose other sizes) starting at kHeapArenaStart.
void ResetRunTimeHeap(uint32_t arena_bytes = kHeapArenaBytes);

}  // namespace pc
