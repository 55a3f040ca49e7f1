// The viewer's form of the status line.
#include <gtest/gtest.h>

#include <string>

#include "kit/session/state.h"
#include "kit/session/status_line.h"
#include "pc/bios/rom_font.h"
#include "tests/support/session_machine.h"

namespace kit {
namespace {

using testing::BootSessionMachine;
using testing::ScreenRowText;

// Both settings are needed: with only user_name set, as in OffByDefault, the row stays blank.
void StatusLineOn() {
  status_line_on = true;
  user_name = "READER";
}

TEST(ViewerStatusLineTest, AlwaysOnRow25) {
  BootSessionMachine("color:50");
  StatusLineOn();
  DrawStatusLine();
  // ScreenRowText counts rows from 0, so 24 is row 25, and the name starts in column 6. The last
  // row of the 50-line screen must stay blank.
  EXPECT_EQ(ScreenRowText(24).substr(5, 6), "READER");
  EXPECT_EQ(ScreenRowText(49), std::string(80, ' '));
}

TEST(ViewerStatusLineTest, OrOnRow1) {
  BootSessionMachine();
  StatusLineOn();
  status_at_top = true;
  DrawStatusLine();
  EXPECT_EQ(ScreenRowText(0).substr(5, 6), "READER");
}

TEST(ViewerStatusLineTest, LocalOverrideDoesNotHideIt) {
  BootSessionMachine();
  StatusLineOn();
  local_override = true;
  DrawStatusLine();
  EXPECT_EQ(ScreenRowText(24).substr(5, 6), "READER");
}

TEST(ViewerStatusLineTest, OffByDefault) {
  BootSessionMachine();
  user_name = "READER";
  DrawStatusLine();
  EXPECT_EQ(ScreenRowText(24), std::string(80, ' '));
}

TEST(ViewerBigCharTest, DrawsOnlyTheSetDots) {
  BootSessionMachine();
  for (int column = 1; column <= 80; ++column) {
    // A visible background in each cell shows whether an unset dot was left alone or painted over.
    for (int row = 1; row <= 25; ++row) PutCell(column, row, 0x7041);
  }
  BigChar(2, 0, 11, 1, 219, 'M');
  for (int i = 0; i < 8; ++i) {
    const uint8_t font_row = pc::RomFont()['M' * 8 + i];
    for (int j = 0; j < 8; ++j) {
      const bool set = (font_row & (0x80 >> j)) != 0;
      // Block 2 starts at column 2 * 8 + 1 = 17. Background 1, foreground 11 and character 219
      // make 0x1BDB.
      EXPECT_EQ(GetCell(17 + j, 1 + i), set ? 0x1BDB : 0x7041) << i << " " << j;
    }
  }
  // Past the font nothing is drawn at all.
  BigText(0, 1, 11, 1, 219, "\xC9\xFF");
  // Two blocks of 8 x 8 dots cover columns 1 to 16 of rows 9 to 16, hence 128 cells.
  for (int i = 0; i < 128; ++i) EXPECT_EQ(GetCell(1 + i % 16, 9 + i / 16), 0x7041);
}

}  // namespace
}  // namespace kit
