// Block letters on a terminal screen, as the zoom view and the screen saver draw them: each
// character of the PC's 8x8 font as 8 x 8 cells, a set dot as a full block.
#pragma once

#include <string>

#include "tests/support/vterm_screen.h"

namespace tests {

// The characters that the blocks x = 0 .. count - 1 of block row y (cells from column x * 8,
// row y * 8, both 0-based) show: a blank block as a space, dots that make no character of the
// font as "?".
std::string BlockLetters(const VtermScreen& screen, int y, int count);

}  // namespace tests
