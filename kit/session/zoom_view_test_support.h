// For the tests of the zoom view in both forms: a screen whose every cell tells where it stands,
// block letters read back into the characters they show, and keys typed one at a time whenever
// the view waits for one, with what the view showed at that moment.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "kit/session/state.h"
#include "kit/session/status_line.h"
#include "pc/bios/keyboard.h"
#include "pc/bios/rom_font.h"
#include "pc/bios/scan_codes.h"
#include "pc/core/control_characters.h"

namespace kit::testing {

// Column c (1 to 80) as character 32 + c ("!" to "p"), row r (1 to 50) as the attribute r.
inline uint16_t PlaceCell(int column, int row) {
  return uint16_t(row << 8 | (32 + column));
}

inline void FillWithPlaces(int rows) {
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= 80; ++column) PutCell(column, row, PlaceCell(column, row));
  }
}

// The character of the font whose dots the 8 x 8 cells at block position (x, y) show as full
// blocks, and their attribute; nothing when the dots match no character from 33 to 127.
struct BlockLetter {
  uint8_t ch = 0;
  uint8_t attribute = 0;
};

inline std::optional<BlockLetter> ReadBlockLetter(int x, int y) {
  uint8_t dots[8] = {};
  BlockLetter letter;
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) {
      const uint16_t cell = GetCell(x * 8 + j + 1, y * 8 + i + 1);
      if ((cell & 0xFF) != 219) continue;
      dots[i] = uint8_t(dots[i] | 0x80 >> j);
      letter.attribute = uint8_t(cell >> 8);
    }
  }
  for (int ch = 33; ch < 128; ++ch) {
    bool same = true;
    for (int i = 0; i < 8; ++i) same = same && pc::RomFont()[ch * 8 + i] == dots[i];
    if (same) {
      letter.ch = uint8_t(ch);
      return letter;
    }
  }
  return std::nullopt;
}

// The window's place on a screen of FillWithPlaces, read from its top-left block letter.
struct WindowPlace {
  int x = 0;
  int y = 0;
  friend bool operator==(WindowPlace, WindowPlace) = default;
};

inline std::optional<WindowPlace> ShownWindow() {
  const std::optional<BlockLetter> letter = ReadBlockLetter(0, 0);
  if (!letter) return std::nullopt;
  return WindowPlace{letter->ch - 32, letter->attribute};
}

// Rows 1 to 23 and columns 1 to 79 of the console, as SendScreen sends them (no blink).
inline std::vector<uint16_t> SendableCells() {
  std::vector<uint16_t> cells;
  for (int row = 1; row <= 23; ++row) {
    for (int column = 1; column <= 79; ++column) cells.push_back(GetCell(column, row) & 0x7FFF);
  }
  return cells;
}

// Every cell of rows 1 to rows of the console: what a view must leave as it found it.
inline std::vector<uint16_t> ScreenCells(int rows = 25) {
  std::vector<uint16_t> cells;
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= 80; ++column) cells.push_back(GetCell(column, row));
  }
  return cells;
}

// Key words as the keyboard BIOS gives them: the scan code high, the character low.
namespace keys {
inline constexpr uint16_t kCtrlR = pc::KeyWord(pc::scan::kR, pc::ascii::kCtrlR);
inline constexpr uint16_t kEsc = pc::KeyWord(pc::scan::kEsc, pc::ascii::kEsc);
inline constexpr uint16_t kEnter = pc::KeyWord(pc::scan::kEnter, pc::ascii::kCr);
inline constexpr uint16_t kBackspace = pc::KeyWord(pc::scan::kBackspace, pc::ascii::kBackspace);
inline constexpr uint16_t kLeft = pc::KeyWord(pc::scan::kLeft, 0);
inline constexpr uint16_t kRight = pc::KeyWord(pc::scan::kRight, 0);
inline constexpr uint16_t kUp = pc::KeyWord(pc::scan::kUp, 0);
inline constexpr uint16_t kDown = pc::KeyWord(pc::scan::kDown, 0);
inline constexpr uint16_t kPgUp = pc::KeyWord(pc::scan::kPgUp, 0);
inline constexpr uint16_t kPgDn = pc::KeyWord(pc::scan::kPgDn, 0);
}  // namespace keys

// Keys the view gets one at a time, each when it waits for a key, and the window it showed then.
struct ZoomKeys {
  std::deque<uint16_t> keys;
  std::vector<WindowPlace> shown;
  // What the console showed then, as a caller is sent it: rows 1 to 23, columns 1 to 79.
  std::vector<std::vector<uint16_t>> screens;
  int waits_in_view = 0;
};
inline ZoomKeys zoom_keys;

// A view that asks for more keys than the test gives it ends with the session instead of
// polling for ever.
inline constexpr int kMostWaitsInView = 1000;

inline void TypeWhenTheViewWaits() {
  if (!in_zoom || pc::KeyWordWaiting()) return;
  if (++zoom_keys.waits_in_view > kMostWaitsInView) time_up = true;
  zoom_keys.shown.push_back(ShownWindow().value_or(WindowPlace{}));
  zoom_keys.screens.push_back(SendableCells());
  if (zoom_keys.keys.empty()) return;
  pc::PushKeyWord(zoom_keys.keys.front());
  zoom_keys.keys.pop_front();
}

// From now on keys come only when the view waits for them.
inline void TypeIntoTheView(std::vector<uint16_t> keys) {
  zoom_keys = ZoomKeys{};
  zoom_keys.keys.assign(keys.begin(), keys.end());
  pc::SetKeyboardFeeder(TypeWhenTheViewWaits);
}

}  // namespace kit::testing
