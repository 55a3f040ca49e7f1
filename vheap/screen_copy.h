// Copies of the local text screen and its cursor in virtual blocks: savescreen copies them and
// pushes the copy out to a swap store at once; restorescreen brings it back, puts the screen
// back and frees everything. Saves and restores nest strictly.
#pragma once

#include <cstdint>

#include "vheap/far_memory.h"
#include "vheap/virtual_blocks.h"

namespace vheap {

// The copy, the contents of its block: the cursor column + 1 and row + 1, then the cell of
// column c, row r (both from 1) at 2 + (c - 1) * 100 + (r - 1) * 2, 80 columns of 50 rows, of
// which only the rows of the text window are filled.
struct ScreenCells {};  // reached by address only: ScreenCopyCellOffset
template <>
struct FarCodec<ScreenCells> {
  static constexpr uint32_t kWidth = 80 * 50 * 2;
};
struct ScreenCopyLayout {
  static constexpr int32_t kBytes = 8002;
};
using ScreenCopy = Record<ScreenCopyLayout>;
inline constexpr Field<ScreenCopyLayout, uint8_t, 0> kCopyCursorColumn{};
inline constexpr Field<ScreenCopyLayout, uint8_t, 1> kCopyCursorRow{};
inline constexpr Field<ScreenCopyLayout, ScreenCells, 2> kCopyCells{};
static_assert(LaidEndToEnd(kCopyCursorColumn, kCopyCursorRow, kCopyCells));

inline constexpr uint32_t ScreenCopyCellOffset(int column, int row) {
  return kCopyCells.offset() + uint32_t((column - 1) * 100 + (row - 1) * 2);
}
static_assert(ScreenCopyCellOffset(80, 50) + 2 == uint32_t(ScreenCopy::kBytes));

// A screen handle is the far address of the (block, contents) record savescreen makes in the
// lower area; the caller keeps it between the two calls.
struct ScreenHandleLayout {
  static constexpr int32_t kBytes = 8;
};
using ScreenHandleRecord = Record<ScreenHandleLayout>;
inline constexpr Field<ScreenHandleLayout, Block, 0> kScreenHandleBlock{};
// The variable savescreen binds to the block with vpaccess while it fills the copy.
inline constexpr Field<ScreenHandleLayout, FarPtr, 4> kScreenHandleContents{};
static_assert(LaidEndToEnd(kScreenHandleBlock, kScreenHandleContents));

void savescreen(FarPtr& handle);
// Frees everything, the handle's record included; the handle becomes nil.
void restorescreen(FarPtr& handle);
// The handle record's block.
FarPtr ScreenCopyBlock(FarPtr handle);

}  // namespace vheap
