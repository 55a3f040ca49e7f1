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

// Where the cell of column and row (from 1) lies from the page's first cell, in bytes.
size_t PageCellOffset(int column, int row) {
  return (size_t(row - 1) * pc::kScreenColumns + size_t(column - 1)) * 2;
}

// The first cell of the active display page in video memory: the copy moves thousands of cells,
// so the page is found once, not for every cell. The copy takes, or puts back, the screen as the
// output left it: the cell accessor settles what the console owes video memory.
uint8_t* ActivePageCells() {
  const uint16_t page_offset = pc::PeekWord(pc::kBiosDataSegment, pc::kBdaPageOffset);
  return pc::VideoCellsAt(pc::VideoSegment(), page_offset);
}

enum class Direction { kToCopy, kToScreen };

// The cells of the text window's rows, all 80 columns, between the screen and the copy; one
// loop for each direction, with no test for it inside.
template <Direction direction>
void CopyCells(ScreenCopy copy) {
  const int rows = WindowRows();
  uint8_t* screen = ActivePageCells();
  uint8_t* cells = BytesAt(copy.at());
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= pc::kScreenColumns; ++column) {
      uint8_t* cell = screen + PageCellOffset(column, row);
      uint8_t* kept = cells + ScreenCopyCellOffset(column, row);
      if constexpr (direction == Direction::kToCopy) {
        kept[0] = cell[0];
        kept[1] = cell[1];
      } else {
        cell[0] = kept[0];
        cell[1] = kept[1];
      }
    }
  }
}

}  // namespace

FarPtr ScreenCopyBlock(FarPtr handle) {
  return ScreenHandleRecord(handle).Get(kScreenHandleBlock).at();
}

void savescreen(FarPtr& handle) {
  const ScreenHandleRecord record = NewRecord<ScreenHandleRecord>();
  handle = record.at();
  record.Set(kScreenHandleBlock, kNil);
  record.Set(kScreenHandleContents, kNil);
  FarPtr block;
  vpnew(block, ScreenCopy::kBytes);
  record.Set(kScreenHandleBlock, block);
  vpaccess(block, record.AddressOf(kScreenHandleContents));
  const ScreenCopy copy = record.Get(kScreenHandleContents);
  copy.Set(kCopyCursorColumn, uint8_t(kit::CursorColumn() + 1));
  copy.Set(kCopyCursorRow, uint8_t(kit::CursorRow() + 1));
  CopyCells<Direction::kToCopy>(copy);
  vprelease(block);
  vpmakeroom(kEverything);
}

void restorescreen(FarPtr& handle) {
  const Block block = ScreenCopyBlock(handle);
  vpuse(block);
  const ScreenCopy copy = BlockContents(block);
  CopyCells<Direction::kToScreen>(copy);
  // The cursor goes back to its place in the text window, which starts at the top-left.
  const pc::CursorPlace place{copy.Get(kCopyCursorColumn) - 1, copy.Get(kCopyCursorRow) - 1};
  pc::SetCursorOnPage(pc::ActiveDisplayPage(), place);
  vpdispose(block);
  FreeRecord(ScreenHandleRecord(handle));
  handle = kNil;
}

}  // namespace vheap
