#include "pc/bios/console.h"

#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "pc/bios/video_bios.h"
#include "pc/core/bios_data.h"
#include "pc/core/control_characters.h"
#include "pc/core/memory.h"

namespace pc {

uint8_t console_attribute = 0x07;

namespace console_internal {
bool reading_text = true;
int owed_scrolls = 0;
int first_row_in_place = 0;
}  // namespace console_internal

namespace {

constexpr uint8_t kLightGreyOnBlack = 0x07;
constexpr int kMaxParameters = 16;
constexpr int kMaxParameterValue = 9999;
constexpr int kTabWidth = 8;

enum class ParseState { kText, kEscape, kSequence };

ParseState parse_state = ParseState::kText;

// The inline glyph path reads the state as one flag.
void SetParseState(ParseState state) {
  parse_state = state;
  console_internal::reading_text = state == ParseState::kText;
}
// The parameters of the control sequence being read (ESC [ ...); 0 stands for a missing one.
std::array<int, kMaxParameters> parameters{};
int parameter_index = 0;
// A private marker or intermediate byte: the sequence is someone else's and is dropped whole.
bool foreign_sequence = false;
CursorPlace saved_cursor{};
// Reverse video (SGR 7) is on: the colour codes then go to the swapped halves.
bool reversed = false;

constexpr int LastColumn() {
  return kScreenColumns - 1;
}

// The cursor of the active page, kept inside the window whatever int 10h was told.
CursorPlace Cursor() {
  CursorPlace place = CursorOnPage(ActiveDisplayPage());
  place.column = std::clamp(place.column, 0, LastColumn());
  place.row = std::clamp(place.row, 0, WindowBottom());
  return place;
}

void MoveCursor(CursorPlace place) {
  SetCursorOnPage(ActiveDisplayPage(), place);
}

constexpr int kRowBytes = kScreenColumns * 2;

// The first cell of a row of the active page in video memory. A page the video BIOS selects
// lies within the adapter's 32 KB, so its rows never wrap at the end of the segment.
uint8_t* RowAt(int row) {
  const uint16_t page_offset = PeekWord(kBiosDataSegment, kBdaPageOffset);
  const uint16_t segment = PeekByte(kBiosDataSegment, kBdaVideoMode) == kMonoTextMode
                               ? kMonoVideoSegment
                               : kColourVideoSegment;
  return MemoryAt(segment, uint16_t(page_offset + row * kRowBytes));
}

void BlankCells(int column, int row, int last_column) {
  uint8_t* cell = RowAt(row) + std::ptrdiff_t{column} * 2;
  // The blank cell made once, as one word: stored a cell at a time, it becomes wide stores.
  const uint8_t cell_bytes[2] = {' ', console_attribute};
  uint16_t blank = 0;
  std::memcpy(&blank, cell_bytes, sizeof blank);
  for (int c = column; c <= last_column; ++c, cell += 2) std::memcpy(cell, &blank, sizeof blank);
}

// The rows a bottom row scrolled up leaves behind, each as it was when it left the bottom row,
// kept until they are moved into video memory: a ring of the last rows of the window but the
// bottom one. Beside the address space, so nothing that reads video memory sees them: a mapping
// of its own, made at the first scroll and kept, so that a node that never scrolled has no page
// of it and the machine's other variables do not share pages with it.
constexpr int kMostOwedRows = 64;
using OwedRow = uint8_t[kRowBytes];
OwedRow* owed_rows = nullptr;  // a 25-row screen touches one page of it
int next_owed_row = 0;         // where the next row goes in the ring
// The window the owed scrolls belong to: its first row in video memory and its bottom row.
uint8_t* owed_top = nullptr;
int owed_bottom = 0;

void ForgetOwedScrolls() {
  OweVideoMemory(nullptr);
  console_internal::owed_scrolls = 0;
  console_internal::first_row_in_place = 0;
  next_owed_row = 0;
}

// The ring, mapped when first wanted; null when no mapping could be had.
OwedRow* OwedRows() {
  if (owed_rows == nullptr) {
    void* ring = mmap(nullptr, sizeof(OwedRow) * kMostOwedRows, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (ring != MAP_FAILED) owed_rows = static_cast<OwedRow*>(ring);
  }
  return owed_rows;
}

// The rows move up as a block; the new bottom row is blank in the current attribute. The block
// move is owed: the bottom row goes into the ring, which stands for the rows above it.
void ScrollUp() {
  const int bottom = WindowBottom();
  uint8_t* const top = RowAt(0);
  if (console_internal::owed_scrolls > 0 && (top != owed_top || bottom != owed_bottom)) {
    console_internal::PayOwedScrolls();
  }
  if (bottom == 0 || bottom > kMostOwedRows || OwedRows() == nullptr) {
    std::memmove(top, RowAt(1), size_t(bottom) * kRowBytes);
  } else {
    if (console_internal::owed_scrolls == 0) {
      OweVideoMemory(console_internal::PayOwedScrolls);
      owed_top = top;
      owed_bottom = bottom;
      console_internal::first_row_in_place = bottom;
    }
    std::memcpy(owed_rows[next_owed_row], RowAt(bottom), kRowBytes);
    // A line feed's step round the ring: a compare, where a division would cost a line of text.
    if (++next_owed_row == bottom) next_owed_row = 0;
    // Past a whole window the oldest rows have left the screen: the ring holds all that counts.
    console_internal::owed_scrolls = std::min(console_internal::owed_scrolls + 1, bottom);
  }
  BlankCells(0, bottom, LastColumn());
}

// Down one line in the same column, scrolling the screen at the bottom.
void LineFeed(CursorPlace place) {
  if (place.row < WindowBottom()) {
    ++place.row;
  } else {
    ScrollUp();
  }
  MoveCursor(place);
}

// A glyph goes where the cursor is; the last column wraps at once, as the PC's console does.
// The common case, a glyph on a page the BIOS knows, reads and writes the BIOS data area and
// video memory in place: it is the path of every character shown.
void WriteGlyph(uint8_t ch) {
  const uint8_t page = PeekByte(kBiosDataSegment, kBdaActivePage);
  // Owed scrolls stay owed only under a glyph on the bottom row of the window they belong to.
  if (console_internal::owed_scrolls > 0 &&
      (page >= kDisplayPages || Cursor().row != owed_bottom || WindowBottom() != owed_bottom ||
       RowAt(0) != owed_top)) {
    console_internal::PayOwedScrolls();
  }
  if (page >= kDisplayPages) {
    CursorPlace place = Cursor();
    SetScreenCell(place.column, place.row, uint16_t(console_attribute << 8 | ch));
    place.column < LastColumn() ? MoveCursor(CursorPlace{place.column + 1, place.row})
                                : LineFeed(CursorPlace{0, place.row});
    return;
  }
  uint8_t* const cursor = MemoryAt(kBiosDataSegment, uint16_t(kBdaCursorPositions + page * 2));
  const int column = std::min<int>(cursor[0], LastColumn());
  const int row = std::min<int>(cursor[1], PeekByte(kBiosDataSegment, kBdaScreenRowsLess1));
  const uint8_t attribute = console_attribute;  // read before the stores, which may alias it
  uint8_t* const cell = RowAt(row) + std::ptrdiff_t{column} * 2;
  cell[0] = ch;
  cell[1] = attribute;
  if (column < LastColumn()) {
    cursor[0] = uint8_t(column + 1);
    cursor[1] = uint8_t(row);
  } else {
    LineFeed(CursorPlace{0, row});
  }
}

void WriteText(uint8_t ch) {
  CursorPlace place = Cursor();
  switch (ch) {
    case ascii::kEsc:
      SetParseState(ParseState::kEscape);
      break;
    case '\r':
      MoveCursor(CursorPlace{0, place.row});
      break;
    case '\n':
      LineFeed(place);
      break;
    case '\b':  // back one, leaving the character there
      MoveCursor(CursorPlace{std::max(place.column - 1, 0), place.row});
      break;
    case '\a':  // the bell leaves no mark on the screen
      break;
    case '\t':  // to the next tab stop; the last column is as far as it goes
      MoveCursor(CursorPlace{std::min((place.column / kTabWidth + 1) * kTabWidth, LastColumn()),
                             place.row});
      break;
    default:
      WriteGlyph(ch);
      break;
  }
}

// The parameters given, as many as are kept; an empty list counts as one missing parameter.
int ParameterCount() {
  return std::min(parameter_index + 1, kMaxParameters);
}

// Parameter n, with a missing or zero value read as the default.
int Parameter(int n, int default_value) {
  int value = n < ParameterCount() ? parameters[n] : 0;
  return value == 0 ? default_value : value;
}

// ANSI colour n is the PC colour of the same name: black, red, green, yellow (brown), blue,
// magenta, cyan, white (light grey).
constexpr uint8_t kPcColourOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void SetForeground(uint8_t colour) {
  console_attribute = uint8_t((console_attribute & 0xF8) | colour);
}
void SetBackground(uint8_t colour) {
  console_attribute = uint8_t((console_attribute & 0x8F) | colour << 4);
}

// SGR (ECMA-48 8.3.117): the attributes the DOS console knows; others are ignored.
void SelectGraphicRendition(int code) {
  if (code == 0) {
    console_attribute = kLightGreyOnBlack;
    reversed = false;
  } else if (code == 1) {
    console_attribute |= 0x08;
  } else if (code == 5) {
    console_attribute |= 0x80;
  } else if (code == 7) {
    if (!reversed) {
      uint8_t foreground = console_attribute & 0x07;
      uint8_t background = (console_attribute >> 4) & 0x07;
      console_attribute = uint8_t((console_attribute & 0x88) | foreground << 4 | background);
      reversed = true;
    }
  } else if (code >= 30 && code <= 37) {
    uint8_t colour = kPcColourOfAnsi[code - 30];
    reversed ? SetBackground(colour) : SetForeground(colour);
  } else if (code >= 40 && code <= 47) {
    uint8_t colour = kPcColourOfAnsi[code - 40];
    reversed ? SetForeground(colour) : SetBackground(colour);
  }
}

// ED (ECMA-48 8.3.39): 0 from the cursor to the end, 1 from the start to the cursor, 2 the
// whole screen, which also sends the cursor home as the DOS console does.
void EraseInDisplay(int mode) {
  CursorPlace place = Cursor();
  if (mode == 2) {
    ConsoleClearScreen();
  } else if (mode == 0) {
    BlankCells(place.column, place.row, LastColumn());
    for (int row = place.row + 1; row <= WindowBottom(); ++row) BlankCells(0, row, LastColumn());
  } else if (mode == 1) {
    for (int row = 0; row < place.row; ++row) BlankCells(0, row, LastColumn());
    BlankCells(0, place.row, place.column);
  }
}

// EL (ECMA-48 8.3.41): 0 from the cursor to the end of the line, 1 from its start, 2 all of it.
void EraseInLine(int mode) {
  CursorPlace place = Cursor();
  if (mode == 0) BlankCells(place.column, place.row, LastColumn());
  if (mode == 1) BlankCells(0, place.row, place.column);
  if (mode == 2) BlankCells(0, place.row, LastColumn());
}

// CUU, CUD, CUF, CUB (ECMA-48 8.3.22, 19, 20, 18): by n, stopping at the window's edges.
void MoveBy(int columns, int rows) {
  CursorPlace place = Cursor();
  MoveCursor(CursorPlace{std::clamp(place.column + columns, 0, LastColumn()),
                         std::clamp(place.row + rows, 0, WindowBottom())});
}

// CUP and HVP (ECMA-48 8.3.21, 8.3.63): 1-based row and column, kept on the screen.
void MoveTo(int row, int column) {
  MoveCursor(
      CursorPlace{std::min(column, kScreenColumns) - 1, std::min(row, WindowBottom() + 1) - 1});
}

void RunSequence(uint8_t final_byte) {
  // A colour change touches neither a cell nor the cursor: the scrolls owed stay owed, so that a
  // display coloured line by line scrolls as cheaply as a plain one.
  if (final_byte == 'm') {
    for (int n = 0; n < ParameterCount(); ++n) SelectGraphicRendition(parameters[n]);
    return;
  }
  // The other sequences erase cells and move the cursor off the bottom row: the screen is put
  // right first.
  SettleVideoMemory();
  switch (final_byte) {
    case 'J':
      EraseInDisplay(parameters[0]);
      break;
    case 'K':
      EraseInLine(parameters[0]);
      break;
    case 'H':
    case 'f':
      MoveTo(Parameter(0, 1), Parameter(1, 1));
      break;
    case 'A':
      MoveBy(0, -Parameter(0, 1));
      break;
    case 'B':
      MoveBy(0, Parameter(0, 1));
      break;
    case 'C':
      MoveBy(Parameter(0, 1), 0);
      break;
    case 'D':
      MoveBy(-Parameter(0, 1), 0);
      break;
    case 's':
      saved_cursor = Cursor();
      break;
    case 'u':
      MoveCursor(saved_cursor);
      break;
    default:  // a sequence the console does not know is dropped whole
      break;
  }
}

void StartSequence() {
  SetParseState(ParseState::kSequence);
  parameters.fill(0);
  parameter_index = 0;
  foreign_sequence = false;
}

// One byte of a control sequence (ECMA-48 5.4): parameter bytes 30h-3Fh, intermediate bytes
// 20h-2Fh, a final byte 40h-7Eh. Any other byte breaks the sequence off and is then taken as
// it stands, so that the text after a broken sequence still shows.
void ReadSequence(uint8_t ch) {
  if (ch >= '0' && ch <= '9') {
    // Parameters past the last one kept are read but not stored.
    if (parameter_index < kMaxParameters) {
      int& value = parameters[parameter_index];
      value = std::min(value * 10 + (ch - '0'), kMaxParameterValue);
    }
  } else if (ch == ';') {
    parameter_index = std::min(parameter_index + 1, kMaxParameters);
  } else if (ch >= 0x20 && ch <= 0x3F) {
    foreign_sequence = true;
  } else if (ch >= 0x40 && ch <= 0x7E) {
    SetParseState(ParseState::kText);
    if (!foreign_sequence) RunSequence(ch);
  } else {
    SetParseState(ParseState::kText);
    WriteText(ch);
  }
}

// Writes glyphs with the attribute into cells, up to most of them or the first byte that is a
// control in text; how many. Sixteen at a time while none of them is below a space: the cost
// of every character of a long display.
size_t WriteCells(uint8_t* cells, const uint8_t* glyphs, size_t most, uint8_t attribute) {
  size_t count = 0;
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i attributes = _mm_set1_epi8(char(attribute));
  for (; count + 16 <= most; count += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(glyphs + count));
    // A byte is a space or above exactly when it is the larger of itself and a space.
    const __m128i printable = _mm_cmpeq_epi8(_mm_max_epu8(block, space), block);
    if (_mm_movemask_epi8(printable) != 0xFFFF) break;  // the rest one by one
    uint8_t* const pairs = cells + 2 * count;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pairs), _mm_unpacklo_epi8(block, attributes));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pairs + 16), _mm_unpackhi_epi8(block, attributes));
  }
#endif
  for (; count < most && !console_internal::IsTextControl(glyphs[count]); ++count) {
    cells[2 * count] = glyphs[count];
    cells[2 * count + 1] = attribute;
  }
  return count;
}

// The glyphs at the head of [at, end) that ConsoleWrite would write in place, one after the
// other on the cursor's row, written as it would write them; how many. None when the first
// byte takes another path (a control, a sequence, an unknown page, the last column, a row
// whose scrolls are owed).
size_t WriteGlyphRun(const uint8_t* at, const uint8_t* end) {
  if (!console_internal::reading_text) return 0;
  uint8_t* const memory = MemoryBase();
  uint8_t* const bda = memory + Linear(kBiosDataSegment, 0);
  const uint8_t page = bda[kBdaActivePage];
  if (page >= kDisplayPages) return 0;
  uint8_t* const cursor = bda + kBdaCursorPositions + std::ptrdiff_t{page} * 2;
  const int column = cursor[0];
  if (column >= LastColumn()) return 0;
  const int row = std::min<int>(cursor[1], bda[kBdaScreenRowsLess1]);
  if (row < console_internal::first_row_in_place) return 0;
  // Up to the last column, which wraps and so takes the general path.
  const size_t most = std::min<size_t>(size_t(LastColumn() - column), size_t(end - at));
  const uint16_t page_offset = uint16_t(bda[kBdaPageOffset] | bda[kBdaPageOffset + 1] << 8);
  const uint16_t segment =
      bda[kBdaVideoMode] == kMonoTextMode ? kMonoVideoSegment : kColourVideoSegment;
  const uint8_t attribute = console_attribute;  // read before the stores, which may alias it
  uint8_t* const cells = memory + Linear(segment, uint16_t(page_offset + row * kRowBytes)) +
                         std::ptrdiff_t{column} * 2;
  const size_t count = WriteCells(cells, at, most, attribute);
  if (count == 0) return 0;
  cursor[0] = uint8_t(column + int(count));
  cursor[1] = uint8_t(row);
  return count;
}

}  // namespace

void ConsoleWriteSpan(const uint8_t* bytes, size_t count) {
  const uint8_t* const end = bytes + count;
  while (bytes < end) {
    const size_t run = WriteGlyphRun(bytes, end);
    if (run > 0) {
      bytes += run;
    } else {
      ConsoleWrite(*bytes++);
    }
  }
}

void console_internal::WriteByte(uint8_t ch) {
  if (parse_state == ParseState::kText && !console_internal::IsTextControl(ch)) {
    WriteGlyph(ch);
    return;
  }
  switch (parse_state) {
    case ParseState::kText:
      WriteText(ch);
      break;
    case ParseState::kEscape:
      // Only control sequences are ours; ESC and any other byte after it are dropped.
      if (ch == '[') {
        StartSequence();
      } else {
        SetParseState(ParseState::kText);
      }
      break;
    case ParseState::kSequence:
      ReadSequence(ch);
      break;
  }
}

void console_internal::WriteLineEnd(uint8_t ch) {
  const uint8_t page = PeekByte(kBiosDataSegment, kBdaActivePage);
  uint8_t* const cursor = MemoryAt(kBiosDataSegment, uint16_t(kBdaCursorPositions + page * 2));
  const int bottom = WindowBottom();
  const uint8_t column = uint8_t(std::min<int>(cursor[0], LastColumn()));
  const uint8_t row = uint8_t(std::min<int>(cursor[1], bottom));
  if (ch == '\r') {
    cursor[0] = 0;
    cursor[1] = row;
    return;
  }
  if (row < bottom) {
    cursor[0] = column;
    cursor[1] = uint8_t(row + 1);
    return;
  }
  ScrollUp();
  cursor[0] = column;
  cursor[1] = row;
}

void console_internal::PayOwedScrolls() {
  const int owed = owed_scrolls;
  const int bottom = owed_bottom;
  // The rows still on the screen move up by the rows owed; the ring's rows, oldest first, go
  // under them, down to the bottom row, which is in place already.
  if (owed < bottom) {
    std::memmove(owed_top, owed_top + std::ptrdiff_t{owed} * kRowBytes,
                 size_t(bottom - owed) * kRowBytes);
  }
  for (int i = 0; i < owed; ++i) {
    const int ring_row = (next_owed_row - owed + i + bottom) % bottom;
    std::memcpy(owed_top + std::ptrdiff_t{bottom - owed + i} * kRowBytes, owed_rows[ring_row],
                kRowBytes);
  }
  ForgetOwedScrolls();
}

void ConsoleClearScreen() {
  SettleVideoMemory();
  for (int row = 0; row <= WindowBottom(); ++row) BlankCells(0, row, LastColumn());
  MoveCursor(CursorPlace{0, 0});
}

int WindowBottom() {
  return ScreenRows() - 1;
}

void ResetConsole() {
  ForgetOwedScrolls();  // the screen they belonged to is being started afresh
  SetParseState(ParseState::kText);
  parameters.fill(0);
  parameter_index = 0;
  foreign_sequence = false;
  saved_cursor = CursorPlace{};
  reversed = false;
  console_attribute = kLightGreyOnBlack;
}

}  // namespace pc
