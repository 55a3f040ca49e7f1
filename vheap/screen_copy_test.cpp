/*
 * Checks that a text screen and its cursor survive the trip into a virtual block, out to a swap
 * store and back. The tests run under four settings that pair an EMS or a file store with 25, 43
 * or 50 rows. The typical path fills the screen, saves it, draws over it, restores it and compares
 * cells and cursor. Block list, store regions and heap are compared as well, so a record or region
 * left behind shows up too. Nested saves are undone last first.
 */
#include "vheap/screen_copy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/bios/console.h"
#include "pc/bios/video_bios.h"
#include "pc/core/bios_data.h"
#include "vheap/vheap_test_machine.h"

namespace vheap {
namespace {

using testing::BlockList;
using testing::BootHeapMachine;
using testing::CurrentDirectory;
using testing::PictureOfHeap;
using testing::RegionsOf;

struct Screen {
  std::vector<uint16_t> cells;  // the whole 32 KB of the colour adapter's pages
  pc::CursorPlace cursor;
  friend bool operator==(const Screen&, const Screen&) = default;
};

Screen TakeScreen() {
  Screen screen;
  // 0x8000 bytes make 16384 cells, while a page of 25 rows fills only 4000 bytes, so a stray write
  // beyond the window also breaks the comparison.
  for (uint32_t offset = 0; offset < 0x8000; offset += 2) {
    screen.cells.push_back(pc::PeekWord(pc::kColourVideoSegment, uint16_t(offset)));
  }
  screen.cursor = pc::CursorOnPage(0);
  return screen;
}

// Every cell of the first rows gets a character and attribute of its own.
void Paint(int rows, uint8_t seed) {
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < pc::kScreenColumns; ++column) {
      // Multiplying by 257 puts the cell's number in both bytes: number 5 gives 0x0505, number 300
      // gives 0x2D2C. As 257 is odd, no two cells share a value, and another seed changes every
      // cell.
      pc::SetScreenCell(column, row, uint16_t((row * 80 + column + seed) * 257 & 0xFFFF));
    }
  }
}

struct Setting {
  bool ems;
  const char* video;
};

class ScreenCopyTest : public ::testing::TestWithParam<Setting> {
 protected:
  void SetUp() override {
    setenv("QUILL_VIDEO", GetParam().video, 1);
    // Zero EMS pages leave the file as the place to swap to, which is why store() picks by the
    // same flag.
    BootHeapMachine(pc::kHeapArenaBytes, GetParam().ems ? testing::kDefaultEmsPages : 0);
    vheapsetup();
  }
  void TearDown() override {
    ResetSwap();
    unsetenv("QUILL_VIDEO");
  }
  FarPtr store() const { return GetParam().ems ? emsswapstore : swapfilestore; }

  // Being a member, it is built before SetUp and destroyed after TearDown, so it is still there
  // when ResetSwap runs.
  CurrentDirectory directory_;
};

TEST_P(ScreenCopyTest, ASaveGoesOutToTheStoreAtOnce) {
  Paint(pc::ScreenRows(), 1);
  pc::SetCursorOnPage(0, {12, 7});
  FarPtr handle;
  savescreen(handle);
  ASSERT_NE(handle, kNil);
  const FarPtr block = ScreenCopyBlock(handle);
  EXPECT_TRUE(Block(block).Get(kBlockSwapped));
  EXPECT_EQ(BlockContents(block), kNil);
  EXPECT_FALSE(Block(block).Get(kBlockLocked));
  ASSERT_NE(store(), kNil);
  // The copy's 8002 bytes plus 31 more that its region takes in the store.
  EXPECT_EQ(SwapStore(store()).Get(kStoreEnd), 8033);
  // Brought in, the copy holds the cursor from 1 and the cells column by column.
  vpuse(block);
  const FarPtr copy = BlockContents(block);
  EXPECT_EQ(GetByte(copy, 0), 13);
  EXPECT_EQ(GetByte(copy, 1), 8);
  // Steps of 6 and 13 sample the grid. Column 14 of row 7 lies at 2 + 13 * 100 + 6 * 2 = 1314, so
  // swapped strides would be noticed.
  for (int row = 1; row <= pc::ScreenRows(); row += 6) {
    for (int column = 1; column <= 80; column += 13) {
      EXPECT_EQ(GetWord(copy, ScreenCopyCellOffset(column, row)),
                pc::ScreenCell(column - 1, row - 1));
    }
  }
  // Ends the vpuse above; restorescreen makes its own before it disposes of the block.
  vprelease(block);
  restorescreen(handle);
}

TEST_P(ScreenCopyTest, SaveThenRestoreLeavesEverythingAsItWas) {
  // A store already open, with a block of someone else's swapped out in it.
  FarPtr other;
  vpnew(other, 300);
  // It must be out before the pictures are taken: savescreen pushes out every unprotected block,
  // and would otherwise move this one too and change the heap.
  vpswapout(other);
  Paint(pc::ScreenRows(), 2);
  // The last cell is the extreme case: on 25 rows the copy keeps 80 and 25, and the restore takes
  // one off each.
  pc::SetCursorOnPage(0, {79, pc::ScreenRows() - 1});
  const Screen before = TakeScreen();
  const auto heap = PictureOfHeap();
  const auto regions = RegionsOf(store());
  const int32_t end = SwapStore(store()).Get(kStoreEnd);
  const auto blocks = BlockList();

  FarPtr handle;
  savescreen(handle);
  Paint(pc::ScreenRows(), 99);  // the zoom view draws over it
  pc::SetCursorOnPage(0, {3, 3});
  restorescreen(handle);

  EXPECT_EQ(handle, kNil);
  EXPECT_EQ(TakeScreen(), before);
  EXPECT_EQ(BlockList(), blocks);
  EXPECT_EQ(RegionsOf(store()), regions);
  EXPECT_EQ(SwapStore(store()).Get(kStoreEnd), end);
  EXPECT_EQ(PictureOfHeap(), heap);
}

TEST_P(ScreenCopyTest, NestedSavesRestoreBothScreens) {
  Paint(pc::ScreenRows(), 3);
  pc::SetCursorOnPage(0, {1, 2});
  const Screen a = TakeScreen();
  FarPtr first;
  savescreen(first);
  const int32_t end_after_a = SwapStore(store()).Get(kStoreEnd);
  Paint(pc::ScreenRows(), 4);
  pc::SetCursorOnPage(0, {40, 10});
  const Screen b = TakeScreen();
  FarPtr second;
  savescreen(second);
  // The second copy is added behind the first, so restoring it first brings the end back to where
  // it was.
  EXPECT_EQ(SwapStore(store()).Get(kStoreEnd), end_after_a + 8033);
  Paint(pc::ScreenRows(), 5);
  restorescreen(second);
  EXPECT_EQ(TakeScreen(), b);
  EXPECT_EQ(SwapStore(store()).Get(kStoreEnd), end_after_a);
  restorescreen(first);
  EXPECT_EQ(TakeScreen(), a);
  EXPECT_EQ(SwapStore(store()).Get(kStoreEnd), 0);
  EXPECT_THAT(BlockList(), ::testing::IsEmpty());
}

TEST_P(ScreenCopyTest, OnlyTheWindowsRowsAreSavedAndPutBack) {
  const int rows = pc::ScreenRows();
  Paint(rows, 6);
  // The cells just past the window's last row (the next display page on 25 rows).
  for (int column = 0; column < 80; ++column) pc::SetScreenCell(column, rows, 0x1111);
  FarPtr handle;
  savescreen(handle);
  // Changed between save and restore: if the copy reached one row too far, 0x1111 would come back
  // here.
  for (int column = 0; column < 80; ++column) pc::SetScreenCell(column, rows, 0x2222);
  Paint(rows, 7);
  restorescreen(handle);
  EXPECT_EQ(pc::ScreenCell(0, rows), 0x2222);
  EXPECT_EQ(pc::ScreenCell(79, rows), 0x2222);
  Paint(rows, 6);
  // What the window held came back.
  const Screen painted = TakeScreen();
  savescreen(handle);
  restorescreen(handle);
  EXPECT_EQ(TakeScreen(), painted);
}

// A copy taken while the console still owes the scrolls of a long output holds the screen as
// the output left it, and puts that screen back.
TEST_P(ScreenCopyTest, ACopyTakenAfterALongOutputHoldsTheScreenAsItWasLeft) {
  for (int i = 0; i < 200; ++i) {
    for (char ch : "Row " + std::to_string(i) + "\r\n") pc::ConsoleWrite(uint8_t(ch));
  }
  FarPtr handle;
  savescreen(handle);
  Paint(pc::ScreenRows(), 9);  // the zoom view draws over it
  restorescreen(handle);
  const int bottom = pc::ScreenRows() - 1;
  for (int row = 0; row < bottom; ++row) {
    // Each line ends with a line feed, so the bottom row is empty. On 25 rows, row 0 shows Row 176
    // and row 23 shows Row 199.
    const std::string expected = "Row " + std::to_string(200 - bottom + row) + " ";
    for (size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(pc::ScreenCell(int(i), row), 0x0700 | uint8_t(expected[i])) << row;
    }
  }
  EXPECT_EQ(pc::ScreenCell(0, bottom), 0x0720);
}

INSTANTIATE_TEST_SUITE_P(Screens, ScreenCopyTest,
                         ::testing::Values(Setting{true, "color:25"}, Setting{false, "color:25"},
                                           Setting{true, "color:43"}, Setting{false, "color:50"}),
                         [](const auto& info) {
                           std::string name = info.param.ems ? "Ems" : "SwapFile";
                           // Skips the six characters of "color:", as a test name may not hold a
                           // colon; the results, such as Ems25 and SwapFile50, must differ.
                           name += info.param.video + 6;
                           return name;
                         });

}  // namespace
}  // namespace vheap
