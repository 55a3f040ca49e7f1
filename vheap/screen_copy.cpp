#include "vheap/screen_copy.h"

#include "kit/base/keyboard_bios.h"
#include "pc/bios/console.h"
#include "pc/bios/video_bios.h"
#include "pc/core/bios_data.h"
#include "vheap/heap.h"
#include "vheap/virtual_blocks.h"

namespace vheap {

namespace {

// More than the arena can ever hold: every unprotected block goes out to the swap store.
constexpr int32_t kEverything = 655360;

// The rows of the current text window, from 1.
int WindowRows() {
  return pc::WindowBottom() + 1;
}

// The first cell of the active display page in video memory: the copy moves thousands of cells,
// so the page is found once, not for every cell.
// Where the cell of column and row (from 1) lies from the page's first cell, in bytes.
size_t PageCellOffset(int column, int row) {
  return (size_t(row - 1) * pc::kScreenColumns + size_t(column - 1)) * 2;
}

// The copy takes, or puts back, the screen as the output left it: the cell accessor settles it.
uint8_t* ActivePageCells() {
  const uint16_t page_offset = pc::PeekWord(pc::kBiosDataSegment, pc::kBdaPageOffset);
  return pc::VideoCellsAt(pc::VideoSegment(), page_offset);
}

}  // namespace

FarPtr ScreenCopyBlock(FarPtr handle) {
  return GetFar(handle, kScreenHandleBlock);
}

void savescreen(FarPtr& handle) {
  vheapalloclow(handle, kScreenHandleBytes);
  SetFar(handle, kScreenHandleBlock, kNil);
  SetFar(handle, kScreenHandleContents, kNil);
  FarPtr block;
  vpnew(block, kScreenCopyBytes);
  SetFar(handle, kScreenHandleBlock, block);
  vpaccess(block, Advance(handle, kScreenHandleContents));
  const FarPtr contents = GetFar(handle, kScreenHandleContents);
  SetByte(contents, 0, uint8_t(kit::CursorColumn() + 1));
  SetByte(contents, 1, uint8_t(kit::CursorRow() + 1));
  const int rows = WindowRows();
  const uint8_t* screen = ActivePageCells();
  uint8_t* copy = BytesAt(contents);
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= pc::kScreenColumns; ++column) {
      const uint8_t* cell = screen + PageCellOffset(column, row);
      uint8_t* kept = copy + ScreenCopyCellOffset(column, row);
      kept[0] = cell[0];
      kept[1] = cell[1];
    }
  }
  vprelease(block);
  vpmakeroom(kEverything);
}

void restorescreen(FarPtr& handle) {
  const FarPtr block = ScreenCopyBlock(handle);
  vpuse(block);
  const FarPtr contents = BlockContents(block);
  const int rows = WindowRows();
  uint8_t* screen = ActivePageCells();
  const uint8_t* copy = BytesAt(contents);
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= pc::kScreenColumns; ++column) {
      uint8_t* cell = screen + PageCellOffset(column, row);
      const uint8_t* kept = copy + ScreenCopyCellOffset(column, row);
      cell[0] = kept[0];
      cell[1] = kept[1];
    }
  }
  // The cursor goes back to its place in the text window, which starts at the top-left.
  const pc::CursorPlace place{GetByte(contents, 0) - 1, GetByte(contents, 1) - 1};
  pc::SetCursorOnPage(pc::ActiveDisplayPage(), place);
  vpdispose(block);
  vheapfree(handle, kScreenHandleBytes);
  handle = kNil;
}

}  // namespace vheap
