/*
 * Drives the expanded-memory calls and the stores built on them against the driver of a booted
 * test machine. The early tests take the driver's status from the return value; the store tests
 * read it from the shared emsstatus, which later calls overwrite, so it is checked right after the
 * call in question. Results are judged from the store's record, from the driver's counts of
 * requests, pages and handles, and from bytes read back. Requests are counted by function number:
 * 0x42 asks for the page counts, 0x43 allocates, 0x44 maps and 0x45 releases.
 */
#include "vheap/ems.h"

#include <gtest/gtest.h>

#include <vector>

#include "vheap/vheap_test_machine.h"

namespace vheap {
namespace {

using testing::BootHeapMachine;

uint16_t HeldPages(FarPtr store) {
  return EmsStore(store).Get(kEmsPagesHeld);
}

// Pages per chunk in chain order, so a test sees both how often a store grew and by how much: {2,
// 16} is an opening of 2 pages and one growth of 16.
std::vector<uint16_t> ChunkPages(FarPtr store) {
  std::vector<uint16_t> pages;
  for (Chunk c = EmsStore(store).Get(kEmsChunkChain); !c.nil(); c = c.Get(kChunkNext)) {
    pages.push_back(c.Get(kChunkPages));
  }
  return pages;
}

// A buffer in the upper area filled with a pattern that tells each byte's place.
FarPtr Pattern(int32_t size, uint8_t seed) {
  FarPtr p;
  vheapalloc(p, size);
  for (int32_t i = 0; i < size; ++i) SetByte(p, uint32_t(i), uint8_t(i * 7 + seed));
  return p;
}

class EmsTest : public ::testing::Test {
 protected:
  // The order matters: vheapsetup carves its arena out of the run-time heap, whose pointers must
  // be in place first.
  void SetUp() override {
    BootHeapMachine();
    vheapsetup();
  }
};

TEST_F(EmsTest, PresentOnlyWhenTheHeaderIsNamedEmmxxxx0) {
  EXPECT_TRUE(emspresent());
  pc::PokeByte(pc::kEmsDriverSegment, 17, '1');  // the name's last letter
  EXPECT_FALSE(emspresent());
  // A driver installed with no pages counts as absent.
  pc::InstallEmsDriver(0);
  EXPECT_FALSE(emspresent());
  // A vector that points anywhere else.
  pc::SetVector(0x67, pc::FarPtr{0xF000, 0x1234});
  EXPECT_FALSE(emspresent());
}

TEST_F(EmsTest, TheWrappersReturnTheDriversStatus) {
  uint16_t segment = 0, total = 0, unallocated = 0, handle = 0;
  EXPECT_EQ(emsframe(segment), 0);
  EXPECT_EQ(segment, pc::kEmsFrameSegment);
  EXPECT_EQ(emspagecount(total, unallocated), 0);
  EXPECT_EQ(total, 256);
  EXPECT_EQ(unallocated, 256);
  // 300 is beyond the driver's total of 256, which has a code of its own; a request that is merely
  // more than what is free gets 0x88 below.
  EXPECT_EQ(emsallocate(300, handle), 0x87);
  EXPECT_EQ(emsallocate(0, handle), 0x89);
  EXPECT_EQ(emsallocate(4, handle), 0);
  // Four pages are numbered 0 to 3, so logical page 4 is out of range; the next line does the same
  // with the frame's four windows.
  EXPECT_EQ(emsmap(handle, 4, 0), 0x8A);
  EXPECT_EQ(emsmap(handle, 0, 4), 0x8B);
  EXPECT_EQ(emsmap(uint16_t(handle + 1), 0, 0), 0x83);
  // The 4 pages held leave 252, one too few. The handle must survive this failure, because the
  // next line releases it.
  EXPECT_EQ(emsallocate(253, handle), 0x88);
  EXPECT_EQ(emsrelease(handle), 0);
  EXPECT_EQ(emsrelease(handle), 0x83);
}

TEST_F(EmsTest, WhatIsWrittenThroughTheFrameIsThereWhenThePageComesBack) {
  uint16_t handle = 0;
  ASSERT_EQ(emsallocate(2, handle), 0);
  ASSERT_EQ(emsmap(handle, 0, 0), 0);
  pc::PokeByte(pc::kEmsFrameSegment, 5, 0xAB);
  // Both logical pages go through window 0, so the second mapping hides the first page's bytes
  // without losing them.
  ASSERT_EQ(emsmap(handle, 1, 0), 0);
  EXPECT_EQ(pc::PeekByte(pc::kEmsFrameSegment, 5), 0);
  pc::PokeByte(pc::kEmsFrameSegment, 5, 0xCD);
  ASSERT_EQ(emsmap(handle, 0, 0), 0);
  EXPECT_EQ(pc::PeekByte(pc::kEmsFrameSegment, 5), 0xAB);
  ASSERT_EQ(emsmap(handle, 1, 0), 0);
  EXPECT_EQ(pc::PeekByte(pc::kEmsFrameSegment, 5), 0xCD);
}

TEST_F(EmsTest, OpenAllocatesAndMapsTheFirstPage) {
  const FarPtr store = emsopen(8);
  ASSERT_NE(store, kNil);
  EXPECT_EQ(emsstatus, 0);
  EXPECT_EQ(HeldPages(store), 8);
  EXPECT_EQ(EmsStore(store).Get(kEmsFrameSegment), pc::kEmsFrameSegment);
  EXPECT_EQ(pc::EmsAllocatedPages(), 8u);
  EXPECT_EQ(pc::EmsRequestCount(0x44), 1u);
}

TEST_F(EmsTest, AFailedMappingAtOpenGivesThePagesBack) {
  pc::FailEmsFunction(0x44, 0x80);
  // Taken before the attempt, so that a store record left behind in the lower area would show as a
  // smaller total.
  const int32_t lower = vheaplowavail();
  EXPECT_EQ(emsopen(8), kNil);
  EXPECT_EQ(emsstatus, 0x80);
  EXPECT_EQ(pc::EmsAllocatedPages(), 0u);
  EXPECT_EQ(vheaplowavail(), lower);
}

// Growth asks for 16 pages, or for what is left if that is less, but for no fewer than the page
// sought needs. Page 20 with one page held needs 21 in all, hence 20 more; with 10 driver pages
// and one held, the 9 left are taken.
TEST_F(EmsTest, GrowthRequestsSixteenAllThatIsLeftOrWhatIsNeeded) {
  struct Case {
    uint32_t driver_pages;
    int32_t page;  // the page sought, with one page held
    uint16_t requested;
  };
  for (const Case& c :
       {Case{64, 1, 16}, Case{10, 1, 9}, Case{64, 20, 20}, Case{5, 4, 4}, Case{17, 1, 16}}) {
    BootHeapMachine(pc::kHeapArenaBytes, c.driver_pages);
    const FarPtr store = emsopen(1);
    ASSERT_NE(store, kNil);
    emsseek(store, c.page * kEmsPageBytes);
    EXPECT_EQ(emsstatus, 0) << c.driver_pages << " " << c.page;
    EXPECT_EQ(ChunkPages(store), (std::vector<uint16_t>{1, c.requested}))
        << c.driver_pages << " " << c.page;
    EXPECT_EQ(HeldPages(store), 1 + c.requested);
  }
}

TEST_F(EmsTest, SeekingInsideTheAllocationNeverAsksForPages) {
  const FarPtr store = emsopen(4);
  // The last byte of page 3, still inside the four pages held.
  emsseek(store, 4 * kEmsPageBytes - 1);
  emsseek(store, 0);
  EXPECT_EQ(pc::EmsRequestCount(0x42), 0u);
  EXPECT_EQ(pc::EmsRequestCount(0x43), 1u);
  emsseek(store, 4 * kEmsPageBytes);  // just past it
  EXPECT_EQ(pc::EmsRequestCount(0x42), 1u);
  EXPECT_EQ(pc::EmsRequestCount(0x43), 2u);
  // The 4 pages opened and a growth of 16.
  EXPECT_EQ(HeldPages(store), 20);
}

TEST_F(EmsTest, GrowthTheDriverCannotMeetFailsAndKeepsTheData) {
  BootHeapMachine(pc::kHeapArenaBytes, 3);
  const FarPtr store = emsopen(1);
  const FarPtr data = Pattern(100, 3);
  emswrite(store, data, 100);
  ASSERT_EQ(emsstatus, 0);
  // Page 5 needs six pages, five more than the store holds, and the driver has three in total.
  emsseek(store, 5 * kEmsPageBytes);
  EXPECT_EQ(emsstatus, 0x87);  // more than the driver has
  emsseek(store, 0);
  FarPtr back;
  vheapalloc(back, 100);
  emsread(store, back, 100);
  EXPECT_EQ(std::memcmp(BytesAt(back), BytesAt(data), 100), 0);
  // A write that would need the missing pages fails before it copies anything.
  emsseek(store, 0);
  // From position 0 the write reaches into page 3, so three more pages are needed. That equals the
  // driver's total but exceeds the two still free, which is why the code differs from the seek's.
  emswrite(store, Pattern(60000, 9), 60000);
  EXPECT_EQ(emsstatus, 0x88);  // more than are free
  emsseek(store, 0);
  emsread(store, back, 100);
  EXPECT_EQ(std::memcmp(BytesAt(back), BytesAt(data), 100), 0);
}

TEST_F(EmsTest, AWriteOfNothingStillSeeksTwice) {
  const FarPtr store = emsopen(2);
  emsseek(store, 100);
  const uint32_t maps = pc::EmsRequestCount(0x44);
  emswrite(store, vheaporg, 0);
  EXPECT_EQ(emsstatus, 0);
  EXPECT_EQ(pc::EmsRequestCount(0x44) - maps, 2u);
  EXPECT_EQ(EmsStore(store).Get(kEmsPosition), 100);
}

TEST_F(EmsTest, CopiesAreSplitAtPageBoundariesAndComeBackWhole) {
  const FarPtr store = emsopen(8);
  const FarPtr data = Pattern(40000, 1);
  emsseek(store, 16000);  // 384 bytes before the first boundary
  const uint32_t maps = pc::EmsRequestCount(0x44);
  emswrite(store, data, 40000);
  ASSERT_EQ(emsstatus, 0);
  // Two preliminary seeks, then one after each of the pieces 384, 16384, 16384, 6848.
  EXPECT_EQ(pc::EmsRequestCount(0x44) - maps, 6u);
  EXPECT_EQ(EmsStore(store).Get(kEmsPosition), 56000);
  // 56000 is 6848 bytes into page 3, the length of the last piece, which began at that page's
  // start.
  EXPECT_EQ(EmsStore(store).Get(kEmsPageOffset), 56000 % 16384);
  FarPtr back;
  vheapalloc(back, 40000);
  emsseek(store, 16000);
  emsread(store, back, 40000);
  ASSERT_EQ(emsstatus, 0);
  EXPECT_EQ(std::memcmp(BytesAt(back), BytesAt(data), 40000), 0);
}

TEST_F(EmsTest, APositionInALaterChunkMapsThatChunksHandleAndPage) {
  const FarPtr store = emsopen(2);
  emsseek(store, 2 * kEmsPageBytes);  // grows by a second chunk of 16 pages
  ASSERT_EQ(ChunkPages(store), (std::vector<uint16_t>{2, 16}));
  const Chunk second = EmsStore(store).Get(kEmsChunkChain).Get(kChunkNext);
  const uint16_t handle = second.Get(kChunkHandle);
  const FarPtr data = Pattern(10, 5);
  // The first chunk covers pages 0 and 1, so store page 5 is page 5 - 2 = 3 of the second chunk.
  emsseek(store, 5 * kEmsPageBytes + 7);
  emswrite(store, data, 10);
  // Logical page 3 of the second handle holds it.
  ASSERT_EQ(emsmap(handle, 3, 0), 0);
  EXPECT_EQ(std::memcmp(pc::MemoryAt(pc::Linear(pc::kEmsFrameSegment, 7)), BytesAt(data), 10), 0);
}

TEST_F(EmsTest, CloseReleasesEveryHandleAndStopsAtTheFirstError) {
  const FarPtr store = emsopen(2);
  emsseek(store, 2 * kEmsPageBytes);
  EXPECT_EQ(pc::EmsOpenHandles(), 2);
  emsclose(store);
  EXPECT_EQ(emsstatus, 0);
  EXPECT_EQ(pc::EmsOpenHandles(), 0);
  EXPECT_EQ(pc::EmsAllocatedPages(), 0u);

  const FarPtr other = emsopen(2);
  emsseek(other, 2 * kEmsPageBytes);
  // With releases failing, the first error must end the close, and both handles stay open.
  pc::FailEmsFunction(0x45, 0x80);
  emsclose(other);
  EXPECT_EQ(emsstatus, 0x80);
  EXPECT_EQ(pc::EmsOpenHandles(), 2);
}

}  // namespace
}  // namespace vheap
