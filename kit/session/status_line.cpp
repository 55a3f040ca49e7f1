#include "kit/session/status_line.h"

#include "kit/form.h"
#include "kit/session/state.h"
#include "pc/bios/console.h"
#include "pc/bios/rom_font.h"
#include "pc/bios/video_bios.h"
#include "pc/core/bios_data.h"
#include "pc/core/memory.h"

namespace kit {

namespace {

constexpr int kLineWidth = 80;
constexpr int kNameWidth = 40;
constexpr int kWidthBeforeMinutes = 70;
constexpr uint8_t kSingleVerticalLine = 179;

uint16_t CellOffset(int column, int row) {
  return uint16_t(((row - 1) * pc::kScreenColumns + (column - 1)) * 2);
}

Text Separator() {
  Text separator(" ");
  separator.push_back(kSingleVerticalLine);
  separator.push_back(' ');
  return separator;
}

// Filled with spaces to width and cut to it.
Text FitTo(const Text& text, uint8_t width) {
  return LeftPart(text + Spaces(width), width);
}

// Past the limit the caller has no minutes left; the session ends within that minute.
int32_t MinutesLeft() {
  const uint16_t allowed = minutes_allowed;
  const uint16_t used = minutes_used;
  return used > allowed ? 0 : allowed - used;
}

int StatusRow() {
  if (status_at_top) return 1;
  // The viewer always draws on the last row of a 25-line screen.
  if constexpr (kViewerForm) return 25;
  return pc::WindowBottom() + 1;
}

// The 80 characters of the line.
Text MakeStatusLineText() {
  const Text separator = Separator();
  Text line = " " + NumberText(security_level) + separator + FitTo(user_name, kNameWidth) +
              separator + user_location;
  // The location takes what the security level leaves, so the minutes always end in column 76.
  line = FitTo(line, kWidthBeforeMinutes);
  line += separator + NumberRight(MinutesLeft(), 3);
  return FitTo(line, kLineWidth);
}

// The line is drawn at every wait for a key; its text is made again only when something it
// shows has changed, since making it builds a dozen strings.
struct ShownStatus {
  bool made = false;
  uint8_t security_level = 0;
  int32_t minutes_left = 0;
  Text name;
  Text location;
  Text text;
};
ShownStatus shown;

const Text& StatusLineText() {
  const int32_t minutes_left = MinutesLeft();
  if (!shown.made || shown.security_level != security_level || shown.minutes_left != minutes_left ||
      !(user_name == shown.name) || !(user_location == shown.location)) {
    shown.made = true;
    shown.security_level = security_level;
    shown.minutes_left = minutes_left;
    shown.name = user_name;
    shown.location = user_location;
    shown.text = MakeStatusLineText();
  }
  return shown.text;
}

}  // namespace

// Drawn over the screen as the output so far left it: the video BIOS's cell accessors settle
// what the console owes video memory.
void PutCell(int column, int row, uint16_t cell) {
  pc::PokeVideoWord(screen_segment, CellOffset(column, row), cell);
}

uint16_t GetCell(int column, int row) {
  return pc::PeekVideoWord(screen_segment, CellOffset(column, row));
}

void PutText(int column, int row, uint8_t foreground, uint8_t background, const Text& text) {
  const uint8_t attribute = uint8_t(foreground + background * 16);
  const uint16_t segment = screen_segment;
  const uint16_t start = CellOffset(column, row);
  const size_t length = text.size() * 2;
  if (start + length <= 0x10000 && pc::Linear(segment, start) + length <= pc::kMemorySize) {
    // The usual case, a run that wraps neither the segment nor the address space: the cells are
    // written straight, as the status line is at every wait for a key.
    uint8_t* cell = pc::VideoCellsAt(segment, start);
    for (size_t i = 0; i < text.size(); ++i) {
      cell[2 * i] = text[i];
      cell[2 * i + 1] = attribute;
    }
    return;
  }
  uint16_t offset = start;
  for (size_t i = 0; i < text.size(); ++i, offset += 2) {
    pc::PokeVideoWord(segment, offset, uint16_t(attribute << 8 | text[i]));
  }
}

void BigChar(int x, int y, uint8_t foreground, uint8_t background, uint8_t fill, uint8_t ch) {
  const Text dot = Text::Char(fill);
  for (int i = 0; i < 8; ++i) {
    // Past character 127 the table would be left: those characters have no dots.
    const uint8_t font_row =
        ch < pc::kRomFontCharacters
            ? pc::PeekByte(pc::kRomFontSegment, uint16_t(pc::kRomFontOffset + ch * 8 + i))
            : 0;
    for (int j = 0; j < 8; ++j) {
      const int column = x * 8 + j + 1;
      const int row = y * 8 + i + 1;
      if ((font_row & IntPower(2, uint16_t(7 - j))) != 0) {
        PutText(column, row, foreground, background, dot);
      } else if constexpr (!kViewerForm) {
        PutText(column, row, foreground, background, " ");
      }
    }
  }
}

void BigText(int x, int y, uint8_t foreground, uint8_t background, uint8_t fill, const Text& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    BigChar(x + int(i), y, foreground, background, fill, text[i]);
  }
}

void DrawStatusLine() {
  if (!status_line_on) return;
  if constexpr (!kViewerForm) {
    if (local_override) return;
  }
  const bool monochrome = screen_segment == pc::kMonoVideoSegment;
  const uint8_t foreground = monochrome ? 0 : 11;
  const uint8_t background = monochrome ? 7 : 4;
  PutText(1, StatusRow(), foreground, background, StatusLineText());
}

void ResetStatusLine() {
  shown = ShownStatus{};
}

}  // namespace kit
