#include "kit/session/zoom_view.h"

#include <algorithm>
#include <cstdint>

#include "kit/base/keyboard_bios.h"
#include "kit/base/text.h"
#include "kit/form.h"
#include "kit/session/colours.h"
#include "kit/session/keys.h"
#include "kit/session/output.h"
#include "kit/session/screen_copy.h"
#include "kit/session/state.h"
#include "kit/session/status_line.h"
#include "pc/bios/console.h"
#include "pc/core/control_characters.h"

namespace kit {

namespace {

constexpr uint8_t kFullBlock = 219;
constexpr int kEnlargedColumns = 10;
constexpr int kLastX = 70;

// The viewer's copy always holds 25 rows, so its window keeps to the numbers of a 25-line screen.
constexpr int kViewerEnlargedRows = 3;
constexpr int kViewerLastY = 23;

// The screen's bottom row counted from 0: 24 on a 25-line screen.
int BottomRowIndex() {
  return pc::WindowBottom();
}

int EnlargedRows() {
  if constexpr (kViewerForm) return kViewerEnlargedRows;
  return BottomRowIndex() / 8;
}

// The lowest Y: the bottom row index minus 1 (23 on 25 rows), and on taller screens no lower
// than keeps every enlarged row on the screen (39 on 43 rows, 45 on 50).
int LastY() {
  if constexpr (kViewerForm) return kViewerLastY;
  const int rows = BottomRowIndex() + 1;
  return std::min(BottomRowIndex() - 1, rows - EnlargedRows() + 1);
}

// The BIOS font has no useful shape for box drawing (128 to 255): lines and corners become
// "|", "-" and "*". The viewer draws every character as its low 7 bits instead.
uint8_t EnlargedCharacter(uint8_t ch) {
  if constexpr (kViewerForm) return ch & 0x7F;
  if (ch == 179 || ch == 186) return '|';
  if (ch == 196 || ch == 205) return '-';
  if (ch == 169 || ch == 170 || (ch >= 180 && ch <= 185) || (ch >= 187 && ch <= 195) ||
      (ch >= 197 && ch <= 204) || (ch >= 206 && ch <= 218)) {
    return '*';
  }
  return ch;
}

void DrawPicture(ScreenHandle snapshot, int x, int y) {
  ClearLocalScreen(7, 0);
  for (int i = 0; i < EnlargedRows(); ++i) {
    for (int j = 0; j < kEnlargedColumns; ++j) {
      const uint16_t cell = ScreenCopyCell(snapshot, x + j, y + i);
      const uint8_t attribute = uint8_t(cell >> 8);
      BigChar(j, i, attribute & 0x0F, attribute >> 4, kFullBlock, EnlargedCharacter(uint8_t(cell)));
    }
  }
  ReleaseScreenCopy(snapshot);
}

// The next key of the view, upper-cased; 0 when the session ended while it waited.
uint8_t NextKey() {
  for (;;) {
    const uint8_t key = UpperChar(GetKey());
    if (key != 0) return key;
    if (SessionOver()) return 0;
  }
}

bool ClosesTheView(uint8_t key) {
  if constexpr (kViewerForm) return key == pc::ascii::kEsc;
  return key == 'E';
}

// Moves the window for one key of the view. A cursor key's scan code acts as the letter of the
// same code: Left as K, Right as M, PgUp as I, PgDn as Q.
void MoveWindow(uint8_t key, ScreenHandle snapshot, int& x, int& y) {
  const int last_y = LastY();
  switch (key) {
    case pc::ascii::kCr:
      x = 1;
      if (y < last_y) ++y;
      break;
    case pc::ascii::kBackspace:
      if (y > 1) {
        x = 1;
        --y;
      }
      break;
    case 'R':
      x = 1;
      y = 1;
      break;
    case 'Z':
      x = std::max(x - 10, 1);
      break;
    case 'X':
      x = std::min(x + 10, kLastX);
      break;
    case 'A':
      y = std::min(y + 3, last_y);
      break;
    case 'Q':
      y = std::max(y - 3, 1);
      break;
    case 'I':
      if (y > 1) --y;
      break;
    case 'M':
      if (y < last_y) ++y;
      break;
    case 'J':
      if (x > 1) --x;
      break;
    case 'K':
      if (x < kLastX) ++x;
      break;
    case 'C':
      // Centred on where the cursor stood; the viewer has no such key.
      if constexpr (!kViewerForm) {
        const int column = ScreenCopyCursorColumn(snapshot);
        const int row = ScreenCopyCursorRow(snapshot);
        y = row >= 3 ? std::min(row - 2, last_y) : 1;
        x = column < 10 ? 1 : column >= kLastX ? kLastX : column - 9;
      }
      break;
    default:
      break;
  }
}

// One cell for the caller: its intensity, its colours and its character.
void SendCell(uint16_t cell) {
  const uint8_t attribute = uint8_t(cell >> 8);
  uint8_t foreground = attribute & 0x0F;
  const uint8_t background = (attribute >> 4) & 0x07;
  if (foreground >= 8) {
    SendText(kBold);
    foreground = uint8_t(foreground - 8);
  } else {
    SendText(kResetColour);
  }
  SendText("\x1b[");
  SendText(NumberText(ansi_color_number[foreground] + 30));
  SendText(";");
  SendText(NumberText(ansi_color_number[background] + 40));
  SendText("m");
  SendText(Text::Char(uint8_t(cell)));
}

}  // namespace

void ZoomView() {
  ScreenHandle snapshot;
  savescreen(snapshot);
  int x = 1;
  int y = 1;
  for (;;) {
    DrawPicture(snapshot, x, y);
    if constexpr (!kViewerForm) {
      if (remote_active) SendScreen();
    }
    const uint8_t key = NextKey();
    if (key == 0 || ClosesTheView(key)) break;
    MoveWindow(key, snapshot, x, y);
  }
  restorescreen(snapshot);
  if constexpr (!kViewerForm) {
    if (remote_active) {
      // The caller's screen as it was, and the cursor where the console's stands.
      SendScreen();
      SendText(AnsiCursorTo(uint8_t(CursorColumn() + 1), uint8_t(CursorRow() + 1)));
    }
  }
  in_zoom = false;
}

void SendScreen() {
  ScreenHandle copy;
  savescreen(copy);
  SendText(kClearScreen);
  // The door sends rows 1 to the bottom row index minus 1 (23 on 25 rows), the viewer rows 1 to
  // 24, with no line end after the last.
  const int last_row = kViewerForm ? 24 : BottomRowIndex() - 1;
  for (int row = 1; row <= last_row; ++row) {
    for (int column = 1; column <= 79; ++column) {
      if constexpr (!kViewerForm) {
        // A caller who has gone gets no more; the copy is given back on this way out too.
        if (SessionOver()) {
          restorescreen(copy);
          return;
        }
      }
      SendCell(ScreenCopyCell(copy, column, row));
    }
    if (!kViewerForm || row < last_row) SendLine(Text());
  }
  restorescreen(copy);
}

}  // namespace kit
