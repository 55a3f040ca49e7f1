// The door's own memory manager: at start it takes over nearly all of the run-time's heap and
// divides it into a lower area for small records that never move (vheapalloclow) and an upper
// area for the contents of virtual blocks (vheapalloc), which can be swapped out to make room.
// Both share one free list at the top of the memory. Every failure of the heap itself is a
// fatal stop: one line of message and a fixed exit code.
#pragma once

#include <cstdint>

#include "vheap/far_memory.h"

namespace vheap {

// Where things lie, all normalised: vheaporg .. vheapsplit the lower area; vheapsplit the
// border byte; vheapsplit + 1 .. vheapptr the used part of the upper area; the free list from
// vfreelist up to vheapend.
extern FarPtr vheaporg;
extern FarPtr vheapsplit;
extern FarPtr vheapptr;
extern FarPtr vheapend;
extern FarPtr vfreelist;  // the lowest entry; vheapend when the list is empty
extern uint8_t vheapguard;

inline constexpr uint32_t kFreeEntryBytes = 8;
inline constexpr uint32_t kMaxFreeEntries = 8191;

extern int32_t lowsize;
extern int32_t sysreserve;
extern uint16_t freemin;
extern int32_t lowreserve;
extern int32_t growstep;
extern int32_t minlargest;
extern int32_t lowfree;

extern bool setupdone;
extern bool heaperrorbusy;    // vheaperror is running for an allocation
extern bool swappassrunning;  // vpmakeroom is swapping blocks out

// The four hooks; each holds vheapdefaulthook until someone sets another.
using HeapHook = uint16_t (*)(int32_t);
extern HeapHook heaperrorfunc;   // asked when no room can be made: kGiveNil or kTryAgain
extern HeapHook heaperrorcode;   // added to 212 for the exit code of "virtual heap error."
extern HeapHook storeerrorhook;  // told the number of a failed swap store operation
extern HeapHook swaperrorhook;   // told the number of a failed swap operation
uint16_t vheapdefaulthook(int32_t value);
// The answers of vheaperror and of heaperrorfunc.
inline constexpr uint16_t kGiveNil = 1;
inline constexpr uint16_t kTryAgain = 2;

// Writes the message as the program's one line of output and ends the program with code; the
// exit procedures run as for any end. A fuzzer may put its own stop here (one that does not
// come back).
using FatalStop = void (*)(int code, const char* message);
extern FatalStop fatalstop;
[[noreturn]] void vheapfatal(int code, const char* message);

void vheapsetup();
void vheapalloc(FarPtr& p, int32_t size);
void vheapalloclow(FarPtr& p, int32_t size);
void vheapfree(FarPtr p, int32_t size);
int32_t vheapmaxavail();
int32_t vheaplowavail();
int32_t vheaplowmaxavail();
void vheapgrowlow(int32_t neededlargest, int32_t neededtotal, int32_t amount);
uint16_t vheaperror(int32_t size);

// A record of the lower area, of its layout's size, and its giving back.
template <class RecordView>
RecordView NewRecord() {
  FarPtr at;
  vheapalloclow(at, RecordView::kBytes);
  return RecordView(at);
}
template <class Layout>
void FreeRecord(Record<Layout> record) {
  vheapfree(record.at(), Layout::kBytes);
}

// One free-list entry, 0 being the lowest (for tests and the fuzzer).
struct FreePiece {
  FarPtr start;
  FarPtr end;
};
uint32_t FreeEntryCount();
FreePiece FreeEntry(uint32_t index);

// The heap as before set-up: no areas, default settings and hooks.
void ResetHeap();

}  // namespace vheap
