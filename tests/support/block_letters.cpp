/*
 * Turns screen cells back into text: eight-by-eight groups of full blocks are matched against the
 * ROM font, and a frozen copy of a screen's characters can be read later through a window.
 */
#include "tests/support/block_letters.h"

#include <cstdint>

#include "pc/bios/rom_font.h"

namespace tests {

namespace {

constexpr char32_t kFullBlock = U'\u2588';

char BlockLetter(const VtermScreen& screen, int x, int y) {
  uint8_t dots[8] = {};
  bool any = false;
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) {
      if (screen.CharAt(x * 8 + j, y * 8 + i) != kFullBlock) continue;
      // The leftmost column is the high bit: j = 3 sets 0x10.
      dots[i] = uint8_t(dots[i] | 0x80 >> j);
      any = true;
    }
  }
  if (!any) return ' ';
  // Starts past the space, as an empty cell has already returned; the lowest matching code wins.
  for (int ch = 33; ch < pc::kRomFontCharacters; ++ch) {
    bool same = true;
    for (int i = 0; i < 8 && same; ++i) same = pc::RomFont()[size_t(ch) * 8 + size_t(i)] == dots[i];
    if (same) return char(ch);
  }
  return '?';
}

}  // namespace

std::string BlockLetters(const VtermScreen& screen, int y, int count) {
  std::string letters;
  for (int x = 0; x < count; ++x) letters.push_back(BlockLetter(screen, x, y));
  return letters;
}

FrozenScreen::FrozenScreen(const VtermScreen& screen) {
  for (int row = 0; row < screen.rows(); ++row) {
    std::u32string text;
    for (int column = 0; column < screen.columns(); ++column)
      text.push_back(screen.CharAt(column, row));
    rows_.push_back(text);
  }
}

std::string FrozenScreen::Window(int x, int y, int i, int count) const {
  std::string letters;
  // x and y count from 1, i from 0: y = 3 with i = 2 reads rows_[4].
  const int row = y - 1 + i;
  for (int j = 0; j < count; ++j) {
    const int column = x - 1 + j;
    const char32_t ch = rows_[size_t(row)][size_t(column)];
    letters.push_back(ch < 128 ? char(ch) : '?');
  }
  return letters;
}

}  // namespace tests
