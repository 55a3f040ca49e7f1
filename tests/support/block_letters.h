// Block letters on a terminal screen, as the zoom view and the screen saver draw them: each
// character of the PC's 8x8 font as 8 x 8 cells, a set dot as a full block.
#pragma once

#include <string>
#include <vector>

#include "tests/support/vterm_screen.h"

namespace tests {

// The characters that the blocks x = 0 .. count - 1 of block row y (cells from column x * 8,
// row y * 8, both 0-based) show: a blank block as a space, dots that make no character of the
// font as "?".
std::string BlockLetters(const VtermScreen& screen, int y, int count);

// A screen as it stood, kept to tell what the zoom view shows of it.
class FrozenScreen {
 public:
  explicit FrozenScreen(const VtermScreen& screen);
  // For the window at column x, row y (1-based): block row i shows the screen's row y + i from
  // column x on, count characters (anything past ASCII as "?").
  std::string Window(int x, int y, int i, int count = 10) const;

 private:
  std::vector<std::u32string> rows_;
};

}  // namespace tests
