#include "vheap/heap.h"

#include <algorithm>
#include <cstdlib>

#include "pc/core/program.h"
#include "pc/core/random.h"
#include "pc/dos/runtime_heap.h"
#include "vheap/virtual_blocks.h"

namespace vheap {

FarPtr vheaporg;
FarPtr vheapsplit;
FarPtr vheapptr;
FarPtr vheapend;
FarPtr vfreelist;
uint8_t vheapguard = 0;

int32_t lowsize = 10240;
int32_t sysreserve = 10240;
uint16_t freemin = 4000;
int32_t lowreserve = 8192;
int32_t growstep = 16384;
int32_t minlargest = 1024;
int32_t lowfree = 10240;

bool setupdone = false;
bool heaperrorbusy = false;
bool swappassrunning = false;

uint16_t vheapdefaulthook(int32_t) {
  return 1;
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

bool stopping = false;

void StopProgram(int code, const char* message) {
  // A second stop from an exit procedure (closing the swap stores frees records) ends with the
  // first one's code and line.
  if (stopping) pc::Halt(pc::exit_code);
  stopping = true;
  pc::WriteOutputLine(message);
  pc::Halt(code);
}

uint32_t L(FarPtr p) {
  return LinearOf(p);
}

FarPtr EntryAddress(uint32_t index) {
  return Advance(vfreelist, int32_t(index * kFreeEntryBytes));
}

FreePiece EntryAt(uint32_t index) {
  const FarPtr at = EntryAddress(index);
  return {GetFar(at, 0), GetFar(at, 4)};
}

void StoreEntry(uint32_t index, FreePiece piece) {
  const FarPtr at = EntryAddress(index);
  SetFar(at, 0, piece.start);
  SetFar(at, 4, piece.end);
}

void WriteGuard(FarPtr p) {
  SetByte(p, 0, vheapguard);
}

// The guard byte at the bump pointer, unless the pointer has reached the free list or the
// arena's end, where the byte belongs to something else.
void GuardBumpPointer() {
  if (L(vheapptr) < L(vfreelist) && L(vheapptr) < L(vheapend)) WriteGuard(vheapptr);
}

// The entries below it move up one place. The room the lowest entry leaves may be what the bump
// pointer hands out next, and it had no guard byte while the list lay there.
void RemoveEntry(uint32_t index) {
  for (uint32_t i = index; i > 0; --i) StoreEntry(i, EntryAt(i - 1));
  vfreelist = Advance(vfreelist, int32_t(kFreeEntryBytes));
  GuardBumpPointer();
}

// Where pieces may end: the bottom of the free list, and never within freemin of the end.
uint32_t Limit() {
  uint32_t limit = L(vfreelist);
  if (freemin != 0 && L(vheapend) - freemin < limit) limit = L(vheapend) - freemin;
  return limit;
}

int32_t BumpRoom() {
  const uint32_t limit = Limit();
  return limit > L(vheapptr) ? int32_t(limit - L(vheapptr)) : 0;
}

// A border at split leaves room for the guard byte above it and stays out of the last freemin
// bytes; otherwise the lower area cannot have that size in this arena.
bool BorderFits(uint32_t split) {
  return split + 2 <= L(vheapend) &&
         split <= L(vheapend) - std::min<uint32_t>(freemin, L(vheapend));
}

// First fit over the pieces of one area: cut from the front, or the entry removed when the
// piece fits exactly.
FarPtr TakeFirstFit(int32_t size, bool lower) {
  const uint32_t split = L(vheapsplit);
  const uint32_t count = FreeEntryCount();
  for (uint32_t i = 0; i < count; ++i) {
    FreePiece piece = EntryAt(i);
    if ((L(piece.start) < split) != lower) continue;
    const uint32_t length = L(piece.end) - L(piece.start);
    if (length < uint32_t(size)) continue;
    const FarPtr p = piece.start;
    if (length == uint32_t(size)) {
      RemoveEntry(i);
    } else {
      piece.start = Advance(piece.start, size);
      StoreEntry(i, piece);
      WriteGuard(piece.start);
    }
    return p;
  }
  return kNil;
}

void CutBackRunTimeHeap() {
  // The run-time's free list moves down with its arena's end, entry for entry.
  const uint32_t list_bytes = L(pc::heap_end) - L(pc::free_ptr);
  const uint32_t new_list = L(vheaporg) - list_bytes;
  CopyBytes(Normalised(new_list), pc::free_ptr, list_bytes);
  pc::free_ptr = Normalised(new_list);
  pc::heap_end = vheaporg;
}

}  // namespace

FatalStop fatalstop = StopProgram;

void vheapfatal(int code, const char* message) {
  fatalstop(code, message);
  std::abort();  // a stop that came back
}

uint32_t FreeEntryCount() {
  return (L(vheapend) - L(vfreelist)) / kFreeEntryBytes;
}

FreePiece FreeEntry(uint32_t index) {
  return EntryAt(index);
}

void vheapsetup() {
  vheapend = Normalised(pc::heap_end);
  vheaporg = vheapptr = Advance(pc::heap_ptr, 8 + sysreserve);
  vfreelist = vheapend;
  // Tested before anything moves, so that a refused arena is left as it was.
  if (L(vheapend) < L(vheaporg) || int32_t(L(vheapend) - L(vheaporg)) < kMinimumArena) {
    vheapfatal(240, "virtual memory cannot be smaller than 10k");
  }
  CutBackRunTimeHeap();
  vheapguard = uint8_t(pc::Random(256));
  // The lower area, its border and the guard above it must fit below the free list's room.
  if (!BorderFits(L(vheaporg) + uint32_t(lowsize))) {
    vheapfatal(213, "pointer is outside of heap area.");
  }
  vheapsplit = Advance(vheaporg, lowsize);
  vheapptr = Advance(vheapsplit, 1);
  GuardBumpPointer();
  setupdone = true;
  vheapfree(vheaporg, lowsize);
  lowfree = lowsize;
}

void vheapfree(FarPtr p, int32_t size) {
  if (!setupdone) vheapsetup();
  if (size == 0) vheapfatal(217, "cannot free heap area with heap size of 0 bytes.");
  if (p == kNil) vheapfatal(212, "cannot free a nil pointer.");
  p = Normalised(p);
  if (L(p) < L(vheaporg) || size < 0 ||
      uint64_t(L(p)) + uint32_t(size) > uint64_t(L(vheapend)) - freemin) {
    vheapfatal(213, "pointer is outside of heap area.");
  }
  FarPtr b = p;
  FarPtr e = Advance(p, size);
  if (L(p) < L(vheapsplit)) lowfree += size;
  for (bool merged = true; merged;) {
    merged = false;
    const uint32_t count = FreeEntryCount();
    for (uint32_t i = 0; i < count; ++i) {
      const FreePiece piece = EntryAt(i);
      if (piece.start == e) {
        e = piece.end;
      } else if (piece.end == b) {
        b = piece.start;
      } else {
        continue;
      }
      RemoveEntry(i);
      merged = true;
      break;
    }
  }
  if (e == vheapptr) {
    vheapptr = b;  // the top of the used part: no entry
  } else {
    const uint32_t count = FreeEntryCount();
    const uint32_t new_lowest = L(vfreelist) - kFreeEntryBytes;
    if (new_lowest < L(vheapptr) || count >= kMaxFreeEntries) {
      vheapfatal(214, "free list is full. set freemin to a larger value.");
    }
    vfreelist = Normalised(new_lowest);
    // Entries below the new one's place move down one place; index 0 is the new free slot.
    uint32_t i = 0;
    for (; i + 1 <= count; ++i) {
      const FreePiece above = EntryAt(i + 1);
      if (L(above.start) >= L(b)) break;
      StoreEntry(i, above);
    }
    StoreEntry(i, FreePiece{b, e});
  }
  WriteGuard(p);
}

void vheapalloc(FarPtr& p, int32_t size) {
  if (!setupdone) vheapsetup();
  bool retrying = false;
  for (;;) {
    if (size == 0) vheapfatal(215, "cannot allocate memory with size of 0.");
    p = kNil;
    if (size > 0 && BumpRoom() >= size) {
      p = vheapptr;
      vheapptr = Advance(vheapptr, size);
      GuardBumpPointer();
    } else if (size > 0) {
      p = TakeFirstFit(size, false);
    }
    if (p != kNil) {
      if (GetByte(p, 0) != vheapguard) {
        vheapfatal(210, "heap has been corrupted by adjacent heap areas.");
      }
      if (retrying) heaperrorbusy = false;
      return;
    }
    if (heaperrorbusy) vheapfatal(204, "unable to allocate heap request.");
    heaperrorbusy = true;
    const uint16_t answer = vheaperror(size);
    if (answer == 2) {
      retrying = true;  // the mark stays set: a second failure is fatal
      continue;
    }
    heaperrorbusy = false;
    if (answer == 1) return;
    vheapfatal(204, "unable to allocate heap request.");
  }
}

void vheapalloclow(FarPtr& p, int32_t size) {
  if (!setupdone) vheapsetup();
  bool retrying = false;
  for (;;) {
    if (size == 0) vheapfatal(216, "cannot allocated memory with size of 0 bytes.");
    p = kNil;
    if (!swappassrunning && lowfree - size < lowreserve) {
      const int32_t amount = lowfree - size + growstep < lowreserve ? growstep + size : growstep;
      vheapgrowlow(minlargest, kGrowTotal, amount);
    }
    lowfree -= size;
    if (size > 0) p = TakeFirstFit(size, true);
    if (p != kNil) {
      if (GetByte(p, 0) != vheapguard) {
        vheapfatal(211, "heap has been corrupted by adjacent heap areas.");
      }
      if (retrying) heaperrorbusy = false;
      return;
    }
    if (swappassrunning || heaperrorbusy) vheapfatal(204, "unable to allocate heap request.");
    heaperrorbusy = true;
    const uint16_t answer = vheaperror(size);
    if (answer == 2) {
      retrying = true;
      continue;
    }
    heaperrorbusy = false;
    if (answer == 1) return;
    vheapfatal(204, "unable to allocate heap request.");
  }
}

int32_t vheapmaxavail() {
  if (!setupdone) vheapsetup();
  int32_t largest = BumpRoom();
  const uint32_t split = L(vheapsplit);
  const uint32_t count = FreeEntryCount();
  for (uint32_t i = 0; i < count; ++i) {
    const FreePiece piece = EntryAt(i);
    if (L(piece.start) >= split) {
      largest = std::max(largest, int32_t(L(piece.end) - L(piece.start)));
    }
  }
  return largest;
}

int32_t vheaplowavail() {
  if (!setupdone) vheapsetup();
  int32_t total = 0;
  const uint32_t split = L(vheapsplit);
  const uint32_t count = FreeEntryCount();
  for (uint32_t i = 0; i < count; ++i) {
    const FreePiece piece = EntryAt(i);
    if (L(piece.start) < split) total += int32_t(L(piece.end) - L(piece.start));
  }
  return total;
}

int32_t vheaplowmaxavail() {
  if (!setupdone) vheapsetup();
  int32_t largest = 0;
  const uint32_t split = L(vheapsplit);
  const uint32_t count = FreeEntryCount();
  for (uint32_t i = 0; i < count; ++i) {
    const FreePiece piece = EntryAt(i);
    if (L(piece.start) < split) {
      largest = std::max(largest, int32_t(L(piece.end) - L(piece.start)));
    }
  }
  return largest;
}

void vheapgrowlow(int32_t neededlargest, int32_t neededtotal, int32_t amount) {
  if (!setupdone) vheapsetup();
  if (vheaplowmaxavail() >= neededlargest && vheaplowavail() >= neededtotal) return;
  // Refused before anything moves: the new border must stay out of the free list's room.
  if (amount < 0 || !BorderFits(L(vheaporg) + uint32_t(lowsize) + uint32_t(amount))) {
    vheapfatal(213, "pointer is outside of heap area.");
  }
  vpenterlevel();
  vpmakeroom(kEverything);
  if (vheapptr != Advance(vheapsplit, 1)) vheapfatal(254, "heap is fragmented.");
  vheapfree(vheapsplit, 1);
  const FarPtr t = vheapptr;
  lowsize += amount;
  vheapsplit = Advance(vheaporg, lowsize);
  vheapptr = Advance(vheapsplit, 1);
  GuardBumpPointer();
  vheapfree(t, int32_t(L(vheapsplit) - L(t)));
  lowfree = vheaplowavail();
  vpleavelevel();
}

uint16_t vheaperror(int32_t size) {
  vheapgrowlow(minlargest, lowreserve, growstep);
  if (vpmakeroom(size)) return 2;
  const uint16_t answer = heaperrorfunc(size);
  if (heaperrorfunc == vheapdefaulthook || answer == 0) {
    vheapfatal(212 + heaperrorcode(size), "virtual heap error.");
  }
  return answer;
}

void ResetHeap() {
  vheaporg = vheapsplit = vheapptr = vheapend = vfreelist = kNil;
  vheapguard = 0;
  lowsize = 10240;
  sysreserve = 10240;
  freemin = 4000;
  lowreserve = 8192;
  growstep = 16384;
  minlargest = 1024;
  lowfree = 10240;
  setupdone = false;
  heaperrorbusy = false;
  swappassrunning = false;
  heaperrorfunc = heaperrorcode = storeerrorhook = swaperrorhook = vheapdefaulthook;
  fatalstop = StopProgram;
  stopping = false;
}

}  // namespace vheap
