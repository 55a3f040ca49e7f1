/*
 * Hands out and takes back blocks of DOS memory by far pointer. Blocks grow up from heap_org to
 * heap_ptr, while a list of freed pieces grows down from heap_end to free_ptr inside the same
 * arena; the gap between belongs to neither. GetMem tries the list before the gap, and FreeMem
 * merges a piece with its neighbours, then lowers heap_ptr or adds an entry. ResetRunTimeHeap must
 * come first.
 */
#include "pc/dos/runtime_heap.h"

#include <algorithm>

namespace pc {

FarPtr heap_org;
FarPtr heap_ptr;
FarPtr heap_end;
FarPtr free_ptr;

namespace {

uint32_t LinearOfEntryField(uint32_t entry, uint32_t field) {
  // Address 0x12345 is read as segment 0x1234, offset 5; the far pointer's segment word lies two
  // bytes above its offset word.
  const uint32_t at = entry + field;
  return Linear(PeekWord(uint16_t(at >> 4), uint16_t((at & 0x0F) + 2)),
                PeekWord(uint16_t(at >> 4), uint16_t(at & 0x0F)));
}

void StoreEntryField(uint32_t entry, uint32_t field, uint32_t linear) {
  const uint32_t at = entry + field;
  const FarPtr p = NormalisedAddress(linear);
  PokeWord(uint16_t(at >> 4), uint16_t(at & 0x0F), p.offset);
  PokeWord(uint16_t(at >> 4), uint16_t((at & 0x0F) + 2), p.segment);
}

// Linear addresses; end is the first byte past the piece.
struct Piece {
  uint32_t start;
  uint32_t end;
};

Piece EntryAt(uint32_t entry) {
  return {LinearOfEntryField(entry, 0), LinearOfEntryField(entry, 4)};
}

void StoreEntry(uint32_t entry, Piece piece) {
  StoreEntryField(entry, 0, piece.start);
  StoreEntryField(entry, 4, piece.end);
}

// The entries lie from free_ptr up to heap_end, lowest address first.
uint32_t EntryCount() {
  // The count is not stored: moving free_ptr is what adds or drops an entry, and it renumbers the
  // others.
  return (Linear(heap_end) - Linear(free_ptr)) / kHeapFreeEntryBytes;
}

uint32_t EntryAddress(uint32_t index) {
  return Linear(free_ptr) + index * kHeapFreeEntryBytes;
}

void RemoveEntry(uint32_t index) {
  // The entries below it move up one place.
  for (uint32_t i = index; i > 0; --i) StoreEntry(EntryAddress(i), EntryAt(EntryAddress(i - 1)));
  free_ptr = NormalisedAddress(Linear(free_ptr) + kHeapFreeEntryBytes);
}

uint32_t RoundedSize(uint32_t size) {
  // Rounds up to a multiple of 8: 1 gives 8, 13 gives 16.
  return (size + 7) & ~uint32_t{7};
}

}  // namespace

FarPtr GetMem(uint32_t size) {
  if (size == 0) return {};
  size = RoundedSize(size);
  const uint32_t count = EntryCount();
  for (uint32_t i = 0; i < count; ++i) {
    Piece piece = EntryAt(EntryAddress(i));
    if (piece.end - piece.start < size) continue;
    const FarPtr p = NormalisedAddress(piece.start);
    if (piece.end - piece.start == size) {
      RemoveEntry(i);
    } else {
      // Taking the low end leaves the piece in its place in the sorted list.
      piece.start += size;
      StoreEntry(EntryAddress(i), piece);
    }
    return p;
  }
  if (Linear(free_ptr) - Linear(heap_ptr) < size) return {};
  const FarPtr p = heap_ptr;
  heap_ptr = NormalisedAddress(Linear(heap_ptr) + size);
  return p;
}

void FreeMem(FarPtr p, uint32_t size) {
  if (size == 0 || p == FarPtr{}) return;
  uint32_t start = Linear(p);
  uint32_t end = start + RoundedSize(size);
  // Neighbours merge with the piece; what reaches the allocation pointer lowers it.
  for (bool merged = true; merged;) {
    // Each merge restarts the scan, as entries have moved and the wider piece may touch another.
    // Freeing 0x110-0x120 between free 0x100-0x110 and 0x120-0x130 takes two merges.
    merged = false;
    const uint32_t count = EntryCount();
    for (uint32_t i = 0; i < count && !merged; ++i) {
      const Piece piece = EntryAt(EntryAddress(i));
      if (piece.start == end || piece.end == start) {
        start = std::min(start, piece.start);
        end = std::max(end, piece.end);
        RemoveEntry(i);
        merged = true;
      }
    }
  }
  if (end == Linear(heap_ptr)) {
    heap_ptr = NormalisedAddress(start);
    return;
  }
  // A list that would reach the allocation pointer has no room left: the piece is lost, as the
  // run-time loses it when its free list overflows.
  if (Linear(free_ptr) - Linear(heap_ptr) < kHeapFreeEntryBytes) return;
  free_ptr = NormalisedAddress(Linear(free_ptr) - kHeapFreeEntryBytes);
  // Includes the new slot at index 0, not yet filled; with no other entries the piece goes there.
  const uint32_t count = EntryCount();
  uint32_t i = 0;
  // Sorted by start: entries below the new one's place move down one place.
  for (; i + 1 < count; ++i) {
    const Piece above = EntryAt(EntryAddress(i + 1));
    if (above.start >= start) break;
    StoreEntry(EntryAddress(i), above);
  }
  StoreEntry(EntryAddress(i), Piece{start, end});
}

uint32_t MaxAvail() {
  uint32_t largest = Linear(free_ptr) - Linear(heap_ptr);
  const uint32_t count = EntryCount();
  for (uint32_t i = 0; i < count; ++i) {
    const Piece piece = EntryAt(EntryAddress(i));
    largest = std::max(largest, piece.end - piece.start);
  }
  // Rounded down because GetMem rounds up: a gap of 20 bytes can serve 16, but 17 would need 24.
  return largest & ~uint32_t{7};
}

void ResetRunTimeHeap(uint32_t arena_bytes) {
  // Keeps the arena below the end of conventional memory.
  arena_bytes = std::min(arena_bytes, kConventionalMemoryEnd - kHeapArenaStart);
  heap_org = heap_ptr = NormalisedAddress(kHeapArenaStart);
  heap_end = free_ptr = NormalisedAddress(kHeapArenaStart + arena_bytes);
}

}  // namespace pc
