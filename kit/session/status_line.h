// The local screen as the sysop sees it: cells written and read straight in video memory, and
// the status line, which only the console shows and the caller never receives.
#pragma once

#include <cstdint>

#include "kit/base/text.h"

namespace kit {

// Columns and rows count from 1. A cell is the character in the low byte and the attribute in
// the high byte. Nothing is clipped: a column past 80 lands on the next row.
void PutCell(int column, int row, uint16_t cell);
uint16_t GetCell(int column, int row);
// The text's characters in consecutive cells, all in foreground on background.
void PutText(int column, int row, uint8_t foreground, uint8_t background, const Text& text);

// Block letters from the BIOS 8x8 font: ch drawn as 8 x 8 cells whose top-left cell is column
// x * 8 + 1, row y * 8 + 1, a set dot as the fill character in foreground on background, a
// clear dot as a space in the same colours (the viewer leaves the cells of clear dots as they
// are). The font holds characters 0 to 127; the others are drawn blank.
void BigChar(int x, int y, uint8_t foreground, uint8_t background, uint8_t fill, uint8_t ch);
// BigChar of each character, the i-th (from 1) at x + i - 1.
void BigText(int x, int y, uint8_t foreground, uint8_t background, uint8_t fill, const Text& text);

// The caller's security level, name, location and minutes left, on the bottom row (or the top
// one), when the status line is on.
void DrawStatusLine();
// Forgets the text last drawn.
void ResetStatusLine();

}  // namespace kit
