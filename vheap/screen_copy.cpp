#include "vheap/screen_copy.h"

#include "kit/base/keyboard_bios.h"
#include "pc/bios_data.h"
#include "pc/console.h"
#include "pc/video_bios.h"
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
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= pc::kScreenColumns; ++column) {
      SetWord(contents, ScreenCopyCellOffset(column, row), pc::ScreenCell(column - 1, row - 1));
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
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= pc::kScreenColumns; ++column) {
      pc::SetScreenCell(column - 1, row - 1, GetWord(contents, ScreenCopyCellOffset(column, row)));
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
