#include "vheap/heap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "vheap/vheap_test_machine.h"

namespace vheap {
namespace {

using testing::BootHeapMachine;
using ::testing::ExitedWithCode;
using testing::PictureOfHeap;
using testing::StopsOnStandardError;

// What the run-time keeps for itself above its allocation pointer.
constexpr uint32_t kReserved = 10248;

class HeapTest : public ::testing::Test {
 protected:
  void SetUp() override { BootHeapMachine(); }
};

TEST_F(HeapTest, SetUpTakesTheArenaAboveTheRunTimesReserve) {
  const FarPtr before = pc::heap_ptr;
  vheapsetup();
  EXPECT_EQ(LinearOf(vheaporg), LinearOf(before) + kReserved);
  EXPECT_EQ(LinearOf(vheapend), pc::kHeapArenaStart + pc::kHeapArenaBytes);
  EXPECT_EQ(LinearOf(vheapsplit), LinearOf(vheaporg) + 10240);
  EXPECT_EQ(LinearOf(vheapptr), LinearOf(vheapsplit) + 1);
  EXPECT_EQ(GetByte(vheapptr, 0), vheapguard);
  ASSERT_EQ(FreeEntryCount(), 1u);
  EXPECT_EQ(LinearOf(FreeEntry(0).start), LinearOf(vheaporg));
  EXPECT_EQ(LinearOf(FreeEntry(0).end), LinearOf(vheapsplit));
  EXPECT_EQ(lowfree, 10240);
  EXPECT_EQ(vheaplowavail(), 10240);
  // Every address is normalised.
  for (FarPtr p : {vheaporg, vheapsplit, vheapptr, vheapend, vfreelist}) EXPECT_LT(p.offset, 16);
}

TEST_F(HeapTest, SetUpCutsTheRunTimesArenaBackWithItsFreeList) {
  const FarPtr a = pc::GetMem(64);
  const FarPtr b = pc::GetMem(64);
  pc::GetMem(64);
  pc::FreeMem(a, 64);  // a free piece below the allocation pointer: one entry at the top
  ASSERT_EQ(LinearOf(pc::heap_end) - LinearOf(pc::free_ptr), pc::kHeapFreeEntryBytes);
  vheapsetup();
  EXPECT_EQ(LinearOf(pc::heap_end), LinearOf(vheaporg));
  EXPECT_EQ(LinearOf(pc::heap_end) - LinearOf(pc::free_ptr), pc::kHeapFreeEntryBytes);
  // The run-time still finds its free piece, and keeps its reserve.
  EXPECT_EQ(pc::GetMem(64), a);
  EXPECT_NE(pc::GetMem(8000), FarPtr{});
  EXPECT_LT(LinearOf(b), LinearOf(vheaporg));
}

TEST_F(HeapTest, SetUpRunsOnTheFirstUseOfTheHeap) {
  FarPtr p;
  vheapalloc(p, 100);
  EXPECT_TRUE(setupdone);
  EXPECT_EQ(LinearOf(p), LinearOf(vheapsplit) + 1);
}

TEST_F(HeapTest, UpperRequestsComeFromTheBumpPointerFirst) {
  FarPtr a, b, c;
  vheapalloc(a, 100);
  vheapalloc(b, 200);
  EXPECT_EQ(LinearOf(b), LinearOf(a) + 100);
  EXPECT_EQ(LinearOf(vheapptr), LinearOf(b) + 200);
  EXPECT_EQ(GetByte(vheapptr, 0), vheapguard);
  vheapfree(a, 100);  // not at the top: an entry
  vheapalloc(c, 50);  // still the bump pointer, though the freed piece would fit
  EXPECT_EQ(LinearOf(c), LinearOf(b) + 200);
}

TEST_F(HeapTest, FreeingThePieceBelowTheBumpPointerLowersIt) {
  FarPtr a, b;
  vheapalloc(a, 100);
  vheapalloc(b, 100);
  const auto entries = FreeEntryCount();
  vheapfree(b, 100);
  EXPECT_EQ(vheapptr, b);
  EXPECT_EQ(FreeEntryCount(), entries);
  EXPECT_EQ(GetByte(vheapptr, 0), vheapguard);
}

// Found by the heap fuzzer: with the bump pointer right at the free list, no guard byte can go
// there; when the list's lowest entry goes, the room it leaves must be guarded before the bump
// pointer hands it out, or the next request stops with a corruption that is not there.
TEST_F(HeapTest, RoomLeftByTheFreeListsLowestEntryIsGuarded) {
  freemin = 0;
  FarPtr a, b, rest, c, d;
  vheapalloc(a, 1);
  vheapalloc(b, 1);
  vheapfree(a, 1);  // an entry: the list grows down by one
  vheapalloc(rest, int32_t(LinearOf(vfreelist) - LinearOf(vheapptr)));
  ASSERT_EQ(vheapptr, vfreelist);
  vheapalloc(c, 1);  // a taken exactly: its entry goes
  ASSERT_EQ(c, a);
  EXPECT_EQ(GetByte(vheapptr, 0), vheapguard);
  const FarPtr top = vheapptr;
  vheapalloc(d, 2);  // from the bump pointer, in the room the entry left
  EXPECT_EQ(d, top);
}

TEST_F(HeapTest, FreeingBetweenTwoFreePiecesLeavesOneEntryOrNone) {
  FarPtr a, b, c, d;
  vheapalloc(a, 16);
  vheapalloc(b, 16);
  vheapalloc(c, 16);
  vheapalloc(d, 16);
  vheapfree(a, 16);
  vheapfree(c, 16);
  ASSERT_EQ(FreeEntryCount(), 3u);  // the lower area, a, c
  vheapfree(b, 16);
  ASSERT_EQ(FreeEntryCount(), 2u);
  EXPECT_EQ(LinearOf(FreeEntry(1).start), LinearOf(a));
  EXPECT_EQ(LinearOf(FreeEntry(1).end), LinearOf(d));
  vheapfree(d, 16);  // the merged piece reaches the bump pointer
  EXPECT_EQ(FreeEntryCount(), 1u);
  EXPECT_EQ(vheapptr, a);
}

TEST_F(HeapTest, EntriesStaySortedAndFirstFitTakesTheLowestUpperPiece) {
  FarPtr p[6];
  for (FarPtr& piece : p) vheapalloc(piece, 32);
  vheapfree(p[3], 32);
  vheapfree(p[1], 32);
  ASSERT_EQ(FreeEntryCount(), 3u);
  for (uint32_t i = 0; i + 1 < FreeEntryCount(); ++i) {
    EXPECT_LT(LinearOf(FreeEntry(i).start), LinearOf(FreeEntry(i + 1).start));
  }
  // With no bump room left, the first fitting piece from the bottom is cut.
  freemin = uint16_t(LinearOf(vheapend) - LinearOf(vfreelist));
  const uint32_t limit = LinearOf(vfreelist);
  FarPtr rest;
  vheapalloc(rest, int32_t(limit - LinearOf(vheapptr)));
  FarPtr q;
  vheapalloc(q, 16);
  EXPECT_EQ(q, p[1]);
  EXPECT_EQ(LinearOf(FreeEntry(1).start), LinearOf(p[1]) + 16);
  EXPECT_EQ(GetByte(FreeEntry(1).start, 0), vheapguard);
  vheapalloc(q, 16);  // exactly what is left of it: the entry goes
  EXPECT_EQ(q, Advance(p[1], 16));
  EXPECT_EQ(FreeEntryCount(), 2u);
}

TEST_F(HeapTest, AnAreaNeverServesTheOtherAreasRequests) {
  BootHeapMachine(kReserved + 30000);
  vheapsetup();
  // A free piece at the bottom of the upper area, and no bump room above the used part.
  FarPtr upper, keep;
  vheapalloc(upper, 4000);
  vheapalloc(keep, 16);
  vheapfree(upper, 4000);
  freemin = uint16_t(LinearOf(vheapend) - LinearOf(vheapptr));
  FarPtr low;
  vheapalloclow(low, 100);  // the lower area's piece, not the upper one below it in the list
  EXPECT_GE(LinearOf(low), LinearOf(vheaporg));
  EXPECT_LT(LinearOf(low), LinearOf(vheapsplit));
  // An upper request that only the lower area's free piece could hold gets nothing from it.
  heaperrorfunc = [](int32_t) -> uint16_t { return 1; };
  FarPtr big;
  vheapalloc(big, 8000);
  EXPECT_EQ(big, kNil);
  FarPtr fits;
  vheapalloc(fits, 4000);
  EXPECT_EQ(fits, upper);
}

TEST_F(HeapTest, LowerRequestsGrowTheAreaWhenItRunsShort) {
  struct Case {
    int32_t size;
    int32_t growth;
  };
  // lowfree - size < 8192 grows by 16384; by 16384 + size while that still falls short.
  for (const Case& c :
       {Case{100, 0}, Case{2048, 0}, Case{2049, 16384}, Case{10000, 16384}, Case{10240, 16384}}) {
    BootHeapMachine();
    vheapsetup();
    const int32_t before = lowsize;
    FarPtr p;
    vheapalloclow(p, c.size);
    EXPECT_EQ(lowsize - before, c.growth) << c.size;
    EXPECT_LT(LinearOf(p), LinearOf(vheapsplit)) << c.size;
    EXPECT_EQ(LinearOf(vheapptr), LinearOf(vheapsplit) + 1) << c.size;
    EXPECT_EQ(lowfree, vheaplowavail()) << c.size;
  }
  // A request so large that one growth step leaves less than the reserve grows by more.
  BootHeapMachine();
  vheapsetup();
  lowreserve = 30000;
  const int32_t before = lowsize;
  FarPtr p;
  vheapalloclow(p, 5000);  // 10240 - 5000 + 16384 < 30000
  EXPECT_EQ(lowsize - before, 16384 + 5000);
}

TEST_F(HeapTest, AvailabilityCountsEachAreaApart) {
  vheapsetup();
  const int32_t bump = int32_t(LinearOf(vheapend) - freemin - LinearOf(vheapptr));
  EXPECT_EQ(vheapmaxavail(), bump);
  FarPtr a, b, c;
  vheapalloclow(a, 100);
  vheapalloclow(b, 100);
  vheapalloclow(c, 100);
  vheapfree(b, 100);
  EXPECT_EQ(vheaplowavail(), 10240 - 200);
  EXPECT_EQ(vheaplowmaxavail(), 10240 - 300);
  EXPECT_EQ(vheapmaxavail(), bump);
}

TEST_F(HeapTest, AHeapErrorFunctionThatAsksForNilGetsNil) {
  heaperrorfunc = [](int32_t) -> uint16_t { return 1; };
  FarPtr p{1, 1};
  vheapalloc(p, 600000);
  EXPECT_EQ(p, kNil);
  EXPECT_FALSE(heaperrorbusy);
  vheapalloc(p, 16);  // and the heap goes on
  EXPECT_NE(p, kNil);
}

TEST_F(HeapTest, TheArenaIsRefusedBeforeAnythingIsWrittenOutsideIt) {
  // Just large enough for the lower area, its border and the guard above it.
  BootHeapMachine(kReserved + 10240 + 4000);
  vheapsetup();
  EXPECT_EQ(LinearOf(vheapsplit), LinearOf(vheapend) - freemin);
  EXPECT_EQ(FreeEntryCount(), 1u);
}

// ---- Fatal stops ----

struct FatalCase {
  const char* name;
  void (*body)();
  int code;
  const char* message;
  uint32_t arena = pc::kHeapArenaBytes;  // the run-time's, as the test boots it
};

void Alloc(int32_t size) {
  FarPtr p;
  vheapalloc(p, size);
}

const FatalCase kFatalCases[] = {
    {"ArenaOf9999", [] { vheapsetup(); }, 240, "virtual memory cannot be smaller than 10k",
     kReserved + 9999},
    {"ArenaBelowTheRunTimesReserve", [] { vheapsetup(); }, 240,
     "virtual memory cannot be smaller than 10k", 5000},
    {"ArenaTooSmallForTheLowerArea", [] { vheapsetup(); }, 213, "pointer is outside of heap area.",
     kReserved + 14239},
    {"UpperSize0", [] { Alloc(0); }, 215, "cannot allocate memory with size of 0."},
    {"LowerSize0",
     [] {
       FarPtr p;
       vheapalloclow(p, 0);
     },
     216, "cannot allocated memory with size of 0 bytes."},
    {"FreeSize0",
     [] {
       FarPtr p;
       vheapalloc(p, 16);
       vheapfree(p, 0);
     },
     217, "cannot free heap area with heap size of 0 bytes."},
    {"FreeNil", [] { vheapfree(kNil, 16); }, 212, "cannot free a nil pointer."},
    {"FreeBelowTheHeap",
     [] {
       vheapsetup();
       vheapfree(Advance(vheaporg, -1), 16);
     },
     213, "pointer is outside of heap area."},
    {"FreeWithinFreeminOfTheEnd",
     [] {
       vheapsetup();
       vheapfree(Advance(vheapend, -int32_t(freemin) - 15), 16);
     },
     213, "pointer is outside of heap area."},
    {"FreeListFull",
     [] {
       vheapsetup();
       freemin = 32;  // room for few entries above the used part
       const int32_t room = vheapmaxavail();
       FarPtr p;
       for (int32_t used = 0; used + 16 <= room; used += 16) vheapalloc(p, 16);
       for (int i = 0; i < 8; ++i) vheapfree(Advance(vheapsplit, 1 + 32 * i), 16);
     },
     214, "free list is full. set freemin to a larger value."},
    {"UpperGuardTrampled",
     [] {
       FarPtr a, b;
       vheapalloc(a, 16);
       vheapalloc(b, 16);
       vheapalloc(a, 16);  // keeps b away from the bump pointer
       vheapfree(b, 16);
       freemin = uint16_t(LinearOf(vheapend) - LinearOf(vheapptr));  // no bump room left
       SetByte(b, 0, uint8_t(vheapguard + 1));                       // the byte past a's piece
       Alloc(16);
     },
     210, "heap has been corrupted by adjacent heap areas.", kReserved + 30000},
    {"LowerGuardTrampled",
     [] {
       FarPtr a;
       vheapalloclow(a, 16);
       SetByte(Advance(a, 16), 0, uint8_t(vheapguard + 1));  // the first byte of the free rest
       vheapalloclow(a, 16);
     },
     211, "heap has been corrupted by adjacent heap areas."},
    {"NoRoomEvenAfterSwapping", [] { Alloc(600000); }, 213, "virtual heap error."},
    {"HeapErrorCodeOfItsOwn",
     [] {
       heaperrorcode = [](int32_t) -> uint16_t { return 30; };
       Alloc(600000);
     },
     242, "virtual heap error."},
    {"HeapErrorFunctionAnswersNeither",
     [] {
       heaperrorfunc = [](int32_t) -> uint16_t { return 3; };
       Alloc(600000);
     },
     204, "unable to allocate heap request."},
    {"TryAgainThatFailsAgain",
     [] {
       heaperrorfunc = [](int32_t) -> uint16_t { return 2; };
       Alloc(600000);
     },
     204, "unable to allocate heap request."},
    {"LowerRequestDuringASwapPass",
     [] {
       vheapsetup();
       swappassrunning = true;
       FarPtr p;
       vheapalloclow(p, 20000);
     },
     204, "unable to allocate heap request."},
    {"GrowthWithTheUpperAreaInUse",
     [] {
       Alloc(100);  // not a block: nothing can swap it out
       vheapgrowlow(1024, 640000, 16384);
     },
     254, "heap is fragmented."},
    {"GrowthPastTheFreeListsRoom",
     [] {
       vheapsetup();
       vheapgrowlow(1024, 640000, int32_t(LinearOf(vheapend) - LinearOf(vheapsplit)));
     },
     213, "pointer is outside of heap area."},
};

class HeapFatalTest : public ::testing::TestWithParam<FatalCase> {
 protected:
  void SetUp() override { BootHeapMachine(GetParam().arena); }
};

TEST_P(HeapFatalTest, WritesItsLineAndEndsWithItsCode) {
  const FatalCase& c = GetParam();
  EXPECT_EXIT(
      {
        StopsOnStandardError();
        c.body();
      },
      ExitedWithCode(c.code), std::string("^") + c.message + "\n$");
}

INSTANTIATE_TEST_SUITE_P(Stops, HeapFatalTest, ::testing::ValuesIn(kFatalCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HeapTest, AStopRunsTheExitProceduresFirstAndShowsItsLineOnTheLocalScreen) {
  EXPECT_EXIT(
      {
        StopsOnStandardError();
        pc::exit_proc = [] {
          // The line is on the local screen already; the exit code is the stop's.
          std::fprintf(stderr, "exit %d row0 %c\n", pc::exit_code, char(pc::ScreenCell(0, 0)));
        };
        vheapfree(kNil, 1);
      },
      ExitedWithCode(212), "^exit 212 row0 c\ncannot free a nil pointer.\n$");
}

TEST(HeapArenaTest, ARefusedArenaWritesNothingOutsideIt) {
  // The arena ends 9999 bytes above where the manager's would start; what lies past it stays.
  BootHeapMachine(kReserved + 9999);
  const uint32_t end = LinearOf(pc::heap_end);
  for (uint32_t i = 0; i < 64; ++i) *pc::MemoryAt(end + i) = 0x5A;
  EXPECT_EXIT(
      {
        StopsOnStandardError();
        pc::exit_proc = [] {
          const uint32_t past = pc::kHeapArenaStart + kReserved + 9999;
          for (uint32_t i = 0; i < 64; ++i) {
            if (*pc::MemoryAt(past + i) != 0x5A) std::fprintf(stderr, "written\n");
          }
        };
        vheapsetup();
      },
      ExitedWithCode(240), "^virtual memory cannot be smaller than 10k\n$");
}

}  // namespace
}  // namespace vheap
