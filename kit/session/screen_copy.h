// Copies of the local screen and its cursor, for the zoom view, the screen sending and the screen
// saver: each saves the screen when it starts and puts it back when it ends. The door keeps its
// copies in its virtual heap, where they are swapped out between the two calls; the viewer, which
// has no virtual heap, keeps a 4002-byte copy of 25 rows on the ordinary heap.
#pragma once

#include <cstdint>

#include "pc/core/memory.h"

namespace kit {

#if QUILL_KIT_VIEWER
// The copy itself: byte 0 cursor column + 1, byte 1 cursor row + 1, then the cell of column c,
// row r (both from 1) at 2 + (c - 1) * 50 + (r - 1) * 2.
using ScreenHandle = uint8_t*;
#else
// The far address of the virtual heap's handle record.
using ScreenHandle = pc::FarPtr;
#endif

// Saves the screen and the cursor into a new copy.
void savescreen(ScreenHandle& handle);
// Puts the screen and the cursor back and frees the copy.
void restorescreen(ScreenHandle& handle);

// The cell of column c, row r (both from 1) of the copy, and where its cursor stood (1-based).
// The door brings a swapped-out copy back in for them and keeps it in until ReleaseScreenCopy
// or restorescreen.
uint16_t ScreenCopyCell(ScreenHandle handle, int column, int row);
uint8_t ScreenCopyCursorColumn(ScreenHandle handle);
uint8_t ScreenCopyCursorRow(ScreenHandle handle);
// Lets the door's copy go out to its swap store again.
void ReleaseScreenCopy(ScreenHandle handle);

}  // namespace kit
