#include "kit/session/screen_copy.h"

#include "kit/base/keyboard_bios.h"
#include "kit/form.h"
#include "kit/session/status_line.h"
#include "pc/core/interrupts.h"

#if !QUILL_KIT_VIEWER
#include "vheap/screen_copy.h"
#include "vheap/virtual_blocks.h"
#endif

namespace kit {

namespace {

#if QUILL_KIT_VIEWER
// The viewer's copy always holds 25 rows of 80 columns, whatever the screen's size.
constexpr int kCopyRows = 25;
constexpr int kCopyColumns = 80;
constexpr int kCopyBytes = 2 + kCopyRows * kCopyColumns * 2;

uint32_t CellOffset(int column, int row) {
  return uint32_t(2 + (column - 1) * kCopyRows * 2 + (row - 1) * 2);
}

// Video BIOS 10h, 02h: the cursor of the active page to a 0-based column and row.
void PlaceCursor(uint8_t column, uint8_t row) {
  pc::Registers registers;
  registers.set_ah(0x02);
  registers.set_bh(ActivePage());
  registers.set_dh(row);
  registers.set_dl(column);
  pc::Intr(0x10, registers);
}
#else
// Where the copy's bytes lie now: brought back in and locked first, since savescreen pushes a
// copy out at once. The address is asked afresh every time, because a later save may move the
// block.
uint32_t ContentsAddress(ScreenHandle handle) {
  const pc::FarPtr block = vheap::ScreenCopyBlock(handle);
  vheap::vpuse(block);
  return pc::Linear(vheap::BlockContents(block));
}
#endif

}  // namespace

void savescreen(ScreenHandle& handle) {
#if QUILL_KIT_VIEWER
  handle = new uint8_t[kCopyBytes];
  handle[0] = uint8_t(CursorColumn() + 1);
  handle[1] = uint8_t(CursorRow() + 1);
  for (int column = 1; column <= kCopyColumns; ++column) {
    for (int row = 1; row <= kCopyRows; ++row) {
      const uint16_t cell = GetCell(column, row);
      handle[CellOffset(column, row)] = uint8_t(cell);
      handle[CellOffset(column, row) + 1] = uint8_t(cell >> 8);
    }
  }
#else
  vheap::savescreen(handle);
#endif
}

void restorescreen(ScreenHandle& handle) {
#if QUILL_KIT_VIEWER
  for (int column = 1; column <= kCopyColumns; ++column) {
    for (int row = 1; row <= kCopyRows; ++row)
      PutCell(column, row, ScreenCopyCell(handle, column, row));
  }
  PlaceCursor(uint8_t(handle[0] - 1), uint8_t(handle[1] - 1));
  delete[] handle;
  handle = nullptr;
#else
  vheap::restorescreen(handle);
#endif
}

uint16_t ScreenCopyCell(ScreenHandle handle, int column, int row) {
#if QUILL_KIT_VIEWER
  const uint32_t offset = CellOffset(column, row);
  return uint16_t(handle[offset] | handle[offset + 1] << 8);
#else
  const uint8_t* cell =
      pc::MemoryAt(ContentsAddress(handle) + vheap::ScreenCopyCellOffset(column, row));
  return uint16_t(cell[0] | cell[1] << 8);
#endif
}

uint8_t ScreenCopyCursorColumn(ScreenHandle handle) {
#if QUILL_KIT_VIEWER
  return handle[0];
#else
  return *pc::MemoryAt(ContentsAddress(handle));
#endif
}

uint8_t ScreenCopyCursorRow(ScreenHandle handle) {
#if QUILL_KIT_VIEWER
  return handle[1];
#else
  return *pc::MemoryAt(ContentsAddress(handle) + 1);
#endif
}

void ReleaseScreenCopy([[maybe_unused]] ScreenHandle handle) {
#if !QUILL_KIT_VIEWER
  vheap::vprelease(vheap::ScreenCopyBlock(handle));
#endif
}

}  // namespace kit
