// Copies of the local text screen and its cursor in virtual blocks: savescreen copies them and
// pushes the copy out to a swap store at once; restorescreen brings it back, puts the screen
// back and frees everything. Saves and restores nest strictly.
#pragma once

#include <cstdint>

#include "vheap/far_memory.h"

namespace vheap {

// The copy: byte 0 cursor column + 1, byte 1 cursor row + 1, then the cell of column c, row r
// (both from 1) at 2 + (c - 1) * 100 + (r - 1) * 2, for the rows of the text window.
inline constexpr int32_t kScreenCopyBytes = 8002;
inline constexpr uint32_t ScreenCopyCellOffset(int column, int row) {
  return uint32_t(2 + (column - 1) * 100 + (row - 1) * 2);
}

// A screen handle is the far address of the (block, contents) record savescreen makes in the
// lower area; the caller keeps it between the two calls.
inline constexpr uint32_t kScreenHandleBlock = 0;     // far pointer
inline constexpr uint32_t kScreenHandleContents = 4;  // far pointer, bound while saving
inline constexpr int32_t kScreenHandleBytes = 8;

void savescreen(FarPtr& handle);
// Frees everything, the handle's record included; the handle becomes nil.
void restorescreen(FarPtr& handle);
// The handle record's block.
FarPtr ScreenCopyBlock(FarPtr handle);

}  // namespace vheap
