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

// The caller's security level, name, location and minutes left, on the bottom row (or the top
// one), when the status line is on.
void DrawStatusLine();

}  // namespace kit
