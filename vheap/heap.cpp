#include "vheap/heap.h"

#include <algorithm>
#include <cstdlib>

#include "pc/core/program.h"
#include "pc/core/random.h"
#include "pc/dos/runtime_heap.h"
#include "vheap/virtual_blocks.h"

namespace vheap {

namespace {

// The settings' start values, for their definitions below and for ResetHeap.
struct Settings {
  int32_t lowsize;
  int32_t sysreserve;
  uint16_t freemin;
  int32_t lowreserve;
  int32_t growstep;
  int32_t minlargest;
};
constexpr Settings kStartSettings{.lowsize = 10240,
                                  .sysreserve = 10240,
                                  .freemin = 4000,
                                  .lowreserve = 8192,
                                  .growstep = 16384,
                                  .minlargest = 1024};

}  // namespace

FarPtr vheaporg;
FarPtr vheapsplit;
FarPtr vheapptr;
FarPtr vheapend;
FarPtr vfreelist;
uint8_t vheapguard = 0;

int32_t lowsize = kStartSettings.lowsize;
int32_t sysreserve = kStartSettings.sysreserve;
uint16_t freemin = kStartSettings.freemin;
int32_t lowreserve = kStartSettings.lowreserve;
int32_t growstep = kStartSettings.growstep;
int32_t minlargest = kStartSettings.minlargest;
int32_t lowfree = kStartSettings.lowsize;

bool setupdone = false;
bool heaperrorbusy = false;
bool swappassrunning = false;

uint16_t vheapdefaulthook(int32_t) {
  return kGiveNil;
}

HeapHook heaperrorfunc = vheapdefaulthook;
HeapHook heaperrorcode = vheapdefaulthook;
HeapHook storeerrorhook = vheapdefaulthook;
HeapHook swaperrorhook = vheapdefaulthook;

namespace {

constexpr int32_t kMinimumArena = 10000;
// The total a lower-area request asks of a growth: it can never be met, so it always grows.
constexpr int32_t kGrowTotal = 640000;
// No piece of the arena, which lies in the 640 KB of conventional memory, is ever this large.
constexpr int32_t kEverything = 900000;

// A free-list entry: one free piece, start and end (the first byte after it).
struct FreeEntryLayout {
  static constexpr int32_t kBytes = kFreeEntryBytes;
};
using FreeEntryRecord = Record<FreeEntryLayout>;
constexpr Field<FreeEntryLayout, FarPtr, 0> kEntryStart{};
constexpr Field<FreeEntryLayout, FarPtr, 4> kEntryEnd{};
static_assert(LaidEndToEnd(kEntryStart, kEntryEnd));

// The two areas share the free list; a piece is the lower area's when it starts below the border.
enum class Area { kLower, kUpper };

// What sets the two areas' allocations apart; the rest, the guard test and the retry after a
// heap error, they share (Allocate).
struct Allocator {
  Area area;
  int zero_size_code;
  const char* zero_size_message;
  int corrupted_code;
};
constexpr Allocator kUpperAllocator{Area::kUpper, 215, "cannot allocate memory with size of 0.",
                                    210};
constexpr Allocator kLowerAllocator{Area::kLower, 216,
                                    "cannot allocated memory with size of 0 bytes.", 211};

bool stopping = false;

void StopProgram(int code, const char* message) {
  // A second stop from an exit procedure (closing the swap stores frees records) ends with the
  // first one's code and line.
  if (stopping) pc::Halt(pc::exit_code);
  stopping = true;
  pc::WriteOutputLine(message);
  pc::Halt(code);
}

[[noreturn]] void StopOutsideHeap() {
  vheapfatal(213, "pointer is outside of heap area.");
}

[[noreturn]] void StopUnableToAllocate() {
  vheapfatal(204, "unable to allocate heap request.");
}

Area AreaOf(FarPtr start) {
  return LinearOf(start) < LinearOf(vheapsplit) ? Area::kLower : Area::kUpper;
}

uint32_t LengthOf(FreePiece piece) {
  return LinearOf(piece.end) - LinearOf(piece.start);
}

FreeEntryRecord EntryRecord(uint32_t index) {
  return FreeEntryRecord(Advance(vfreelist, int32_t(index * kFreeEntryBytes)));
}

FreePiece EntryAt(uint32_t index) {
  const FreeEntryRecord entry = EntryRecord(index);
  return {entry.Get(kEntryStart), entry.Get(kEntryEnd)};
}

void StoreEntry(uint32_t index, FreePiece piece) {
  const FreeEntryRecord entry = EntryRecord(index);
  entry.Set(kEntryStart, piece.start);
  entry.Set(kEntryEnd, piece.end);
}

void WriteGuard(FarPtr p) {
  *BytesAt(p) = vheapguard;
}

void CheckGuard(FarPtr p, int corrupted_code) {
  if (*BytesAt(p) != vheapguard) {
    vheapfatal(corrupted_code, "heap has been corrupted by adjacent heap areas.");
  }
}

// The guard byte at the bump pointer, unless the pointer has reached the free list or the
// arena's end, where the byte belongs to something else.
void GuardBumpPointer() {
  if (LinearOf(vheapptr) < LinearOf(vfreelist) && LinearOf(vheapptr) < LinearOf(vheapend)) {
    WriteGuard(vheapptr);
  }
}

// The entries below it move up one place. The room the lowest entry leaves may be what the bump
// pointer hands out next, and it had no guard byte while the list lay there.
void RemoveEntry(uint32_t index) {
  for (uint32_t i = index; i > 0; --i) StoreEntry(i, EntryAt(i - 1));
  vfreelist = Advance(vfreelist, int32_t(kFreeEntryBytes));
  GuardBumpPointer();
}

// A new entry in its place by start; the entries below that place move down one place.
void InsertEntry(FreePiece piece) {
  const uint32_t count = FreeEntryCount();
  const uint32_t new_lowest = LinearOf(vfreelist) - kFreeEntryBytes;
  if (new_lowest < LinearOf(vheapptr) || count >= kMaxFreeEntries) {
    vheapfatal(214, "free list is full. set freemin to a larger value.");
  }
  vfreelist = Normalised(new_lowest);
  uint32_t i = 0;  // the new lowest entry's place, free now
  for (; i < count; ++i) {
    const FreePiece above = EntryAt(i + 1);
    if (LinearOf(above.start) >= LinearOf(piece.start)) break;
    StoreEntry(i, above);
  }
  StoreEntry(i, piece);
}

// The piece grown by every free piece that touches it, their entries gone. Each merge starts
// the walk again from the lowest entry.
FreePiece MergedWithNeighbours(FreePiece piece) {
  for (uint32_t i = 0; i < FreeEntryCount();) {
    const FreePiece entry = EntryAt(i);
    if (entry.start == piece.end) {
      piece.end = entry.end;
    } else if (entry.end == piece.start) {
      piece.start = entry.start;
    } else {
      ++i;
      continue;
    }
    RemoveEntry(i);
    i = 0;
  }
  return piece;
}

// The free pieces of one area, in one walk of the list.
struct FreeRoom {
  int32_t total = 0;
  int32_t largest = 0;
};

FreeRoom FreeRoomOf(Area area) {
  FreeRoom room;
  const uint32_t count = FreeEntryCount();
  for (uint32_t i = 0; i < count; ++i) {
    const FreePiece piece = EntryAt(i);
    if (AreaOf(piece.start) != area) continue;
    const int32_t length = int32_t(LengthOf(piece));
    room.total += length;
    room.largest = std::max(room.largest, length);
  }
  return room;
}

// Where pieces may end: the bottom of the free list, and never within freemin of the end.
uint32_t Limit() {
  uint32_t limit = LinearOf(vfreelist);
  if (freemin != 0 && LinearOf(vheapend) - freemin < limit) limit = LinearOf(vheapend) - freemin;
  return limit;
}

int32_t BumpRoom() {
  const uint32_t limit = Limit();
  return limit > LinearOf(vheapptr) ? int32_t(limit - LinearOf(vheapptr)) : 0;
}

// A border at split leaves room for the guard byte above it and stays out of the last freemin
// bytes; otherwise the lower area cannot have that size in this arena.
bool BorderFits(uint32_t split) {
  const uint32_t end = LinearOf(vheapend);
  return split + 2 <= end && split <= end - std::min<uint32_t>(freemin, end);
}

// First fit over the pieces of one area: cut from the front, or the entry removed when the
// piece fits exactly.
FarPtr TakeFirstFit(int32_t size, Area area) {
  const uint32_t count = FreeEntryCount();
  for (uint32_t i = 0; i < count; ++i) {
    const FreePiece piece = EntryAt(i);
    if (AreaOf(piece.start) != area || LengthOf(piece) < uint32_t(size)) continue;
    if (LengthOf(piece) == uint32_t(size)) {
      RemoveEntry(i);
    } else {
      const FarPtr rest = Advance(piece.start, size);
      StoreEntry(i, FreePiece{rest, piece.end});
      WriteGuard(rest);
    }
    return piece.start;
  }
  return kNil;
}

// The bump pointer first; freed pieces are reused only when the room above it is too small.
FarPtr TakeUpper(int32_t size) {
  if (size <= 0) return kNil;
  if (BumpRoom() < size) return TakeFirstFit(size, Area::kUpper);
  const FarPtr p = vheapptr;
  vheapptr = Advance(vheapptr, size);
  GuardBumpPointer();
  return p;
}

// The lower area grows first when the request would leave it short of lowreserve, unless a
// swap pass is running (a growth swaps, and the pass may be a growth's own).
FarPtr TakeLower(int32_t size) {
  if (!swappassrunning && lowfree - size < lowreserve) {
    const int32_t amount = lowfree - size + growstep < lowreserve ? growstep + size : growstep;
    vheapgrowlow(minlargest, kGrowTotal, amount);
  }
  lowfree -= size;
  return size > 0 ? TakeFirstFit(size, Area::kLower) : kNil;
}

// No piece fits: vheaperror is asked to make room, once per request; the mark it leaves turns a
// second failure into a stop instead of endless recursion. True: try again.
bool AskForRoom(int32_t size, Area area) {
  // While a swap pass runs, the lower area has no one left to ask: the pass is making the room.
  if (heaperrorbusy || (area == Area::kLower && swappassrunning)) StopUnableToAllocate();
  heaperrorbusy = true;
  const uint16_t answer = vheaperror(size);
  if (answer == kTryAgain) return true;  // the mark stays until the request is met
  heaperrorbusy = false;
  if (answer == kGiveNil) return false;
  StopUnableToAllocate();
}

void Allocate(FarPtr& p, int32_t size, const Allocator& allocator) {
  if (!setupdone) vheapsetup();
  bool retrying = false;
  for (;; retrying = true) {
    if (size == 0) vheapfatal(allocator.zero_size_code, allocator.zero_size_message);
    p = allocator.area == Area::kUpper ? TakeUpper(size) : TakeLower(size);
    if (p != kNil) break;
    if (!AskForRoom(size, allocator.area)) return;
  }
  CheckGuard(p, allocator.corrupted_code);
  if (retrying) heaperrorbusy = false;
}

// The stops of a free that cannot be right; p normalised.
FarPtr CheckedFree(FarPtr p, int32_t size) {
  if (size == 0) vheapfatal(217, "cannot free heap area with heap size of 0 bytes.");
  if (p == kNil) vheapfatal(212, "cannot free a nil pointer.");
  p = Normalised(p);
  if (LinearOf(p) < LinearOf(vheaporg) || size < 0 ||
      uint64_t(LinearOf(p)) + uint32_t(size) > uint64_t(LinearOf(vheapend)) - freemin) {
    StopOutsideHeap();
  }
  return p;
}

void CutBackRunTimeHeap() {
  // The run-time's free list moves down with its arena's end, entry for entry.
  const uint32_t list_bytes = LinearOf(pc::heap_end) - LinearOf(pc::free_ptr);
  const uint32_t new_list = LinearOf(vheaporg) - list_bytes;
  CopyBytes(Normalised(new_list), pc::free_ptr, list_bytes);
  pc::free_ptr = Normalised(new_list);
  pc::heap_end = vheaporg;
}

// The border at its place for lowsize, with the upper area empty above it.
void PlaceBorder() {
  vheapsplit = Advance(vheaporg, lowsize);
  vheapptr = Advance(vheapsplit, 1);
  GuardBumpPointer();
}

}  // namespace

FatalStop fatalstop = StopProgram;

void vheapfatal(int code, const char* message) {
  fatalstop(code, message);
  std::abort();  // a stop that came back
}

uint32_t FreeEntryCount() {
  return (LinearOf(vheapend) - LinearOf(vfreelist)) / kFreeEntryBytes;
}

FreePiece FreeEntry(uint32_t index) {
  return EntryAt(index);
}

void vheapsetup() {
  vheapend = Normalised(pc::heap_end);
  vheaporg = vheapptr = Advance(pc::heap_ptr, 8 + sysreserve);
  vfreelist = vheapend;
  // Tested before anything moves, so that a refused arena is left as it was.
  if (LinearOf(vheapend) < LinearOf(vheaporg) ||
      int32_t(LinearOf(vheapend) - LinearOf(vheaporg)) < kMinimumArena) {
    vheapfatal(240, "virtual memory cannot be smaller than 10k");
  }
  CutBackRunTimeHeap();
  vheapguard = uint8_t(pc::Random(256));
  // The lower area, its border and the guard above it must fit below the free list's room.
  if (!BorderFits(LinearOf(vheaporg) + uint32_t(lowsize))) StopOutsideHeap();
  PlaceBorder();
  setupdone = true;
  vheapfree(vheaporg, lowsize);
  lowfree = lowsize;
}

void vheapfree(FarPtr p, int32_t size) {
  if (!setupdone) vheapsetup();
  p = CheckedFree(p, size);
  if (AreaOf(p) == Area::kLower) lowfree += size;
  const FreePiece piece = MergedWithNeighbours(FreePiece{p, Advance(p, size)});
  if (piece.end == vheapptr) {
    vheapptr = piece.start;  // the top of the used part: no entry
  } else {
    InsertEntry(piece);
  }
  WriteGuard(p);
}

void vheapalloc(FarPtr& p, int32_t size) {
  Allocate(p, size, kUpperAllocator);
}

void vheapalloclow(FarPtr& p, int32_t size) {
  Allocate(p, size, kLowerAllocator);
}

int32_t vheapmaxavail() {
  if (!setupdone) vheapsetup();
  return std::max(BumpRoom(), FreeRoomOf(Area::kUpper).largest);
}

int32_t vheaplowavail() {
  if (!setupdone) vheapsetup();
  return FreeRoomOf(Area::kLower).total;
}

int32_t vheaplowmaxavail() {
  if (!setupdone) vheapsetup();
  return FreeRoomOf(Area::kLower).largest;
}

void vheapgrowlow(int32_t neededlargest, int32_t neededtotal, int32_t amount) {
  if (!setupdone) vheapsetup();
  const FreeRoom low = FreeRoomOf(Area::kLower);
  if (low.largest >= neededlargest && low.total >= neededtotal) return;
  // Refused before anything moves: the new border must stay out of the free list's room.
  if (amount < 0 || !BorderFits(LinearOf(vheaporg) + uint32_t(lowsize) + uint32_t(amount))) {
    StopOutsideHeap();
  }
  vpenterlevel();
  vpmakeroom(kEverything);
  if (vheapptr != Advance(vheapsplit, 1)) vheapfatal(254, "heap is fragmented.");
  vheapfree(vheapsplit, 1);  // the old border joins the lower area's top free piece
  const FarPtr top = vheapptr;
  lowsize += amount;
  PlaceBorder();
  vheapfree(top, int32_t(LinearOf(vheapsplit) - LinearOf(top)));
  lowfree = vheaplowavail();
  vpleavelevel();
}

uint16_t vheaperror(int32_t size) {
  vheapgrowlow(minlargest, lowreserve, growstep);
  if (vpmakeroom(size)) return kTryAgain;
  const uint16_t answer = heaperrorfunc(size);
  if (heaperrorfunc == vheapdefaulthook || answer == 0) {
    vheapfatal(212 + heaperrorcode(size), "virtual heap error.");
  }
  return answer;
}

void ResetHeap() {
  vheaporg = vheapsplit = vheapptr = vheapend = vfreelist = kNil;
  vheapguard = 0;
  lowsize = kStartSettings.lowsize;
  sysreserve = kStartSettings.sysreserve;
  freemin = kStartSettings.freemin;
  lowreserve = kStartSettings.lowreserve;
  growstep = kStartSettings.growstep;
  minlargest = kStartSettings.minlargest;
  lowfree = kStartSettings.lowsize;
  setupdone = false;
  heaperrorbusy = false;
  swappassrunning = false;
  heaperrorfunc = heaperrorcode = storeerrorhook = swaperrorhook = vheapdefaulthook;
  fatalstop = StopProgram;
  stopping = false;
}

}  // namespace vheap
