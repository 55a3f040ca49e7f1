/*
 * Exercises the run-time heap through its public pointers: each test starts from a fresh machine
 * and a 4096-byte arena, so sizes and addresses can be checked exactly.
 */
#include "pc/dos/runtime_heap.h"

#include <gtest/gtest.h>

#include "pc/machine.h"

namespace pc {
namespace {

class RunTimeHeapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetMachine();
    ResetRunTimeHeap(4096);
  }
};

TEST_F(RunTimeHeapTest, TheArenaStartsEmptyBelow640K) {
  EXPECT_EQ(Linear(heap_org), kHeapArenaStart);
  EXPECT_EQ(heap_ptr, heap_org);
  EXPECT_EQ(free_ptr, heap_end);
  EXPECT_EQ(Linear(heap_end), kHeapArenaStart + 4096);
  ResetRunTimeHeap();
  EXPECT_LT(Linear(heap_end), kConventionalMemoryEnd);
  EXPECT_LT(kHeapArenaBytes, 655360u);
}

// Asking for 10 bytes takes 16, so b starts 16 above a; with b's 8 that makes 24 used, leaving
// 4096 - 24. The request for 5000 gives nil and moves nothing.
TEST_F(RunTimeHeapTest, PiecesComeFromTheAllocationPointerInEights) {
  const FarPtr a = GetMem(10);
  const FarPtr b = GetMem(8);
  EXPECT_EQ(Linear(b), Linear(a) + 16);
  EXPECT_EQ(Linear(heap_ptr), Linear(b) + 8);
  EXPECT_EQ(GetMem(5000), FarPtr{});
  EXPECT_EQ(MaxAvail(), 4096u - 24);
}

TEST_F(RunTimeHeapTest, FreedPiecesGoToTheListAtTheTopAndMerge) {
  const FarPtr a = GetMem(16);
  const FarPtr b = GetMem(16);
  const FarPtr c = GetMem(16);
  // Keeps c away from the allocation pointer, so that freeing c makes a list entry instead of
  // lowering the pointer.
  GetMem(16);
  FreeMem(a, 16);
  FreeMem(c, 16);
  EXPECT_EQ(Linear(heap_end) - Linear(free_ptr), 2 * kHeapFreeEntryBytes);
  FreeMem(b, 16);  // joins both
  EXPECT_EQ(Linear(heap_end) - Linear(free_ptr), kHeapFreeEntryBytes);
  EXPECT_EQ(GetMem(48), a);
  EXPECT_EQ(free_ptr, heap_end);
}

TEST_F(RunTimeHeapTest, FreeingTheTopPieceLowersTheAllocationPointer) {
  const FarPtr a = GetMem(16);
  const FarPtr b = GetMem(16);
  FreeMem(b, 16);
  EXPECT_EQ(heap_ptr, b);
  FreeMem(a, 16);
  EXPECT_EQ(heap_ptr, heap_org);
  EXPECT_EQ(free_ptr, heap_end);
}

}  // namespace
}  // namespace pc
