// The console's display output: an ANSI driver of our own, in the manner of the DOS console's,
// that writes characters and attributes into video memory and moves the BIOS cursor.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "pc/core/bios_data.h"
#include "pc/core/memory.h"

namespace pc {

// The attribute the console writes with (the local text attribute): foreground in bits 0-3,
// background in bits 4-6, blink in bit 7.
extern uint8_t console_attribute;

namespace console_internal {
// No control sequence is half read: a glyph goes straight to the screen.
extern bool reading_text;
// Line feeds on the bottom row whose scroll of the rows above it is still owed to video
// memory (see SettleVideoMemory), and the row the inline path may write on meanwhile: the
// bottom one, which is always in place (0 while nothing is owed).
extern int owed_scrolls;
extern int first_row_in_place;
void PayOwedScrolls();
// Every byte but a glyph in text, and a glyph the inline path leaves (an unknown page, the
// last column).
void WriteByte(uint8_t ch);
// CR or LF in text on a page the BIOS knows: the cursor's move, and the scroll at the bottom,
// without the general path's steps.
void WriteLineEnd(uint8_t ch);

// Bytes with a meaning of their own in text (ESC, CR, LF, BS, BEL, TAB); every other is a glyph.
constexpr bool IsTextControl(uint8_t ch) {
  constexpr uint32_t kControls =
      1u << 0x1B | 1u << '\r' | 1u << '\n' | 1u << '\b' | 1u << '\a' | 1u << '\t';
  return ch < 32 && (kControls >> ch & 1) != 0;
}
}  // namespace console_internal

// One byte of display output. A glyph in text is written here, in place: the character and the
// attribute into video memory at the cursor of the active page, the cursor one on, as the BIOS
// data area and video memory would show it after the whole path.
inline void ConsoleWrite(uint8_t ch) {
  uint8_t* const memory = MemoryBase();
  uint8_t* const bda = memory + Linear(kBiosDataSegment, 0);
  const uint8_t page = bda[kBdaActivePage];
  if (!console_internal::reading_text || page >= kDisplayPages) {
    console_internal::WriteByte(ch);
    return;
  }
  if (console_internal::IsTextControl(ch)) {
    ch == '\r' || ch == '\n' ? console_internal::WriteLineEnd(ch) : console_internal::WriteByte(ch);
    return;
  }
  uint8_t* const cursor = bda + kBdaCursorPositions + std::ptrdiff_t{page} * 2;
  const int column = cursor[0];
  if (column >= kScreenColumns - 1) {  // the last column wraps, and beyond it is kept inside
    console_internal::WriteByte(ch);
    return;
  }
  const int row = std::min<int>(cursor[1], bda[kBdaScreenRowsLess1]);
  if (row < console_internal::first_row_in_place) {  // off the bottom row with scrolls owed
    console_internal::WriteByte(ch);
    return;
  }
  const uint16_t page_offset = uint16_t(bda[kBdaPageOffset] | bda[kBdaPageOffset + 1] << 8);
  const uint16_t segment =
      bda[kBdaVideoMode] == kMonoTextMode ? kMonoVideoSegment : kColourVideoSegment;
  const uint8_t attribute = console_attribute;  // read before the stores, which may alias it
  uint8_t* const cell = memory + Linear(segment, uint16_t(page_offset + row * kScreenColumns * 2)) +
                        std::ptrdiff_t{column} * 2;
  cell[0] = ch;
  cell[1] = attribute;
  cursor[0] = uint8_t(column + 1);
  cursor[1] = uint8_t(row);
}
// A span of display output, left in video memory, the BIOS cursor and the console's state as
// ConsoleWrite of each of its bytes in turn leaves them: a run of glyphs that the inline path
// would write on one row is written as a run, the BIOS data area read once for it.
void ConsoleWriteSpan(const uint8_t* bytes, size_t count);
// A line feed on the bottom row blanks that row at once but may owe the move of the rows above
// it (a screen of text a line; a long display is thousands of lines): the rows scrolled off wait
// beside video memory, and the console owes video memory their move (OweVideoMemory), made in
// one move by SettleVideoMemory before anything else reads or writes video memory: at every
// interrupt request, every wait, the cells read or written through the video BIOS's cell
// accessors (the status line, the screen copies), and any console output but glyphs, colour
// codes and the cursor's moves along the bottom row.
// Clears the text window with console_attribute and puts the cursor at its top-left corner.
void ConsoleClearScreen();
// The bottom row of the text window, counted from 0 (24 on a 25-line screen).
int WindowBottom();
// Forgets any half-read sequence and the saved cursor; the attribute becomes light grey on black.
void ResetConsole();

}  // namespace pc
