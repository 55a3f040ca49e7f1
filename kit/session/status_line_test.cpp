/*
 * Checks the status line and the direct drawing on the local screen by reading back the emulated
 * video memory. The fixture boots a machine and fills the session variables that the line shows; a
 * test changes some of them, draws, and compares the characters or the whole cells. The drawing
 * functions count columns and rows from 1, while the screen readers of the test support count from
 * 0, so the bottom row of a 25-line screen is 25 to PutText and 24 to ScreenRowText.
 */
#include "kit/session/status_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/session/state.h"
#include "pc/bios/console.h"
#include "pc/bios/rom_font.h"
#include "pc/bios/video_bios.h"
#include "pc/core/bios_data.h"
#include "tests/support/session_machine.h"

namespace kit {
namespace {

using testing::BootSessionMachine;
using testing::ScreenRowText;

// Made a char so that it compares equal to the characters of a std::string where char is signed.
constexpr char kBar = char(179);

class StatusLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BootSessionMachine();
    status_line_on = true;
    security_level = 5;
    user_name = "JOHN DOE";
    user_location = "SPRINGFIELD";
    minutes_allowed = 60;
    minutes_used = 12;
  }
};

std::string Padded(std::string text, size_t width) {
  // Also cuts a text that is longer than width.
  text.resize(width, ' ');
  return text;
}

TEST_F(StatusLineTest, LayoutOfTheLine) {
  DrawStatusLine();
  // The level and the first bar take columns 0 to 3, the name field 5 to 44, the second bar 46,
  // and the location 48 to 69. The third bar is at 71, the minutes at 73 to 75, and four spaces
  // fill the line to 80.
  std::string expected = " 5 ";
  expected += kBar;
  expected += " " + Padded("JOHN DOE", 40) + " " + kBar + " ";
  expected = Padded(expected + "SPRINGFIELD", 70) + " " + kBar + " " + " 48" + "    ";
  EXPECT_EQ(ScreenRowText(24), expected);
}

TEST_F(StatusLineTest, ThreeDigitSecurityMovesTheNameButNotTheMinutes) {
  for (uint8_t level : {5, 255}) {
    security_level = level;
    user_location = std::string(40, 'L');
    DrawStatusLine();
    const std::string row = ScreenRowText(24);
    // 255 has two digits more than 5, so the name and the second bar move right by 2 and the
    // location shrinks from 22 characters to 20, which leaves the minutes where they were.
    const size_t shift = level == 255 ? 2 : 0;
    EXPECT_EQ(row[3 + shift], kBar) << int(level);
    EXPECT_EQ(row.substr(5 + shift, 8), "JOHN DOE") << int(level);
    EXPECT_EQ(row[46 + shift], kBar) << int(level);
    EXPECT_EQ(row.substr(48 + shift, 69 - 48 - shift + 1), std::string(22 - shift, 'L'));
    EXPECT_EQ(row[71], kBar) << int(level);
    EXPECT_EQ(row.substr(73, 7), " 48    ") << int(level);
  }
}

TEST_F(StatusLineTest, LongNameShowsItsFirstFortyCharacters) {
  // Five characters more than the field holds; the X's must not reach the bar.
  user_name = std::string(40, 'N') + "XXXXX";
  DrawStatusLine();
  const std::string row = ScreenRowText(24);
  EXPECT_EQ(row.substr(5, 41), std::string(40, 'N') + " ");
  EXPECT_EQ(row[46], kBar);
}

struct MinutesCase {
  uint16_t allowed;
  uint16_t used;
  const char* shown;
};

TEST_F(StatusLineTest, MinutesLeft) {
  // Used time beyond the allowance gives 0, not a negative or wrapped number, even for 65535 used
  // of 0. The field is three wide and keeps the last digits, so 1440 shows as 440.
  for (const MinutesCase& c : std::vector<MinutesCase>{{60, 12, " 48"},
                                                       {30, 30, "  0"},
                                                       {30, 31, "  0"},
                                                       {0, 65535, "  0"},
                                                       {1440, 0, "440"}}) {
    minutes_allowed = c.allowed;
    minutes_used = c.used;
    DrawStatusLine();
    EXPECT_EQ(ScreenRowText(24).substr(73, 3), c.shown) << c.allowed << " - " << c.used;
  }
}

// The line is drawn at every wait for a key; whatever it shows that changed in between is
// on the screen after the next draw, and a line written over is drawn again.
TEST_F(StatusLineTest, EachChangeShowsAtTheNextDraw) {
  // The first draw stores the finished text. Each later step changes one of the four values it is
  // made from, and a value left out of that comparison would show stale text here.
  DrawStatusLine();
  user_name = "JANE ROE";
  DrawStatusLine();
  EXPECT_EQ(ScreenRowText(24).substr(5, 8), "JANE ROE");
  user_location = "SHELBYVILLE";
  DrawStatusLine();
  EXPECT_EQ(ScreenRowText(24).substr(48, 11), "SHELBYVILLE");
  security_level = 7;
  DrawStatusLine();
  EXPECT_EQ(ScreenRowText(24).substr(0, 3), " 7 ");
  minutes_used = 13;
  DrawStatusLine();
  EXPECT_EQ(ScreenRowText(24).substr(73, 3), " 47");
  // None of the values changes this time: the stored text is reused, but its cells must still be
  // written again.
  PutText(1, 25, 7, 0, std::string(80, '#'));
  DrawStatusLine();
  EXPECT_EQ(ScreenRowText(24).substr(0, 3), " 7 ");
}

TEST_F(StatusLineTest, ColoursOfTheAdapter) {
  DrawStatusLine();
  // The attribute is foreground + background * 16: 11 + 4 * 16 = 0x4B on colour, and 0 + 7 * 16 =
  // 0x70 on monochrome.
  for (int column : {0, 40, 79}) EXPECT_EQ(pc::ScreenCell(column, 24) >> 8, 0x4B) << column;

  BootSessionMachine("mono:25");
  status_line_on = true;
  ASSERT_EQ(screen_segment, pc::kMonoVideoSegment);
  DrawStatusLine();
  for (int column : {0, 40, 79}) EXPECT_EQ(pc::ScreenCell(column, 24) >> 8, 0x70) << column;
}

TEST_F(StatusLineTest, AtTheTopWhenAsked) {
  status_at_top = true;
  DrawStatusLine();
  EXPECT_EQ(ScreenRowText(0).substr(5, 8), "JOHN DOE");
  EXPECT_EQ(ScreenRowText(24), std::string(80, ' '));
}

// Drawn at the top over a screen whose scrolls the console still owes, the line lands on the
// top row of the screen as the output left it, and scrolls away with it.
TEST_F(StatusLineTest, AtTheTopOverALongOutput) {
  status_at_top = true;
  // After 100 lines the cursor stands on an empty bottom row, with Row 76 at the top and Row 99
  // just above the cursor. The status line replaces Row 76, and the line feed below scrolls it
  // off, which brings Row 77 to the top.
  for (int i = 0; i < 100; ++i) {
    for (char ch : "Row " + std::to_string(i) + "\r\n") pc::ConsoleWrite(uint8_t(ch));
  }
  DrawStatusLine();
  EXPECT_EQ(ScreenRowText(0).substr(5, 8), "JOHN DOE");
  EXPECT_EQ(ScreenRowText(1).substr(0, 7), "Row 77 ");
  EXPECT_EQ(ScreenRowText(23).substr(0, 7), "Row 99 ");
  for (char ch : std::string("\n")) pc::ConsoleWrite(uint8_t(ch));
  EXPECT_EQ(ScreenRowText(0).substr(0, 7), "Row 77 ");
}

TEST_F(StatusLineTest, OnTheLastRowOfATallScreen) {
  for (const char* video : {"color:43", "color:50"}) {
    BootSessionMachine(video);
    status_line_on = true;
    user_name = "JOHN DOE";
    DrawStatusLine();
    const int last = pc::ScreenRows() - 1;
    // The line follows the height of the screen, and row 24, the last one of a 25-line screen,
    // stays blank.
    EXPECT_EQ(ScreenRowText(last).substr(5, 8), "JOHN DOE") << video;
    EXPECT_EQ(ScreenRowText(24), std::string(80, ' ')) << video;
  }
}

TEST_F(StatusLineTest, NothingWhenOffOrOverridden) {
  status_line_on = false;
  DrawStatusLine();
  status_line_on = true;
  local_override = true;
  DrawStatusLine();
  EXPECT_EQ(ScreenRowText(24), std::string(80, ' '));
}

TEST_F(StatusLineTest, CellsAreWordsInVideoMemoryAndAreNotClipped) {
  // Column 80 of row 1 is the word at offset 79 * 2 = 158, and column 81 is at 160, where row 2
  // begins.
  PutCell(80, 1, 0x1E41);
  PutCell(81, 1, 0x1F42);  // past column 80: the next row
  EXPECT_EQ(pc::ScreenCell(79, 0), 0x1E41);
  EXPECT_EQ(pc::ScreenCell(0, 1), 0x1F42);
  EXPECT_EQ(GetCell(1, 2), 0x1F42);
  EXPECT_EQ(pc::PeekWord(screen_segment, (79) * 2), 0x1E41);
}

TEST_F(StatusLineTest, PutTextUsesOneAttributeForAllItsCells) {
  // 14 + 1 * 16 = 0x1E, the high byte of each cell.
  PutText(3, 2, 14, 1, "Hi!");
  EXPECT_EQ(GetCell(3, 2), 0x1E00 | 'H');
  EXPECT_EQ(GetCell(4, 2), 0x1E00 | 'i');
  EXPECT_EQ(GetCell(5, 2), 0x1E00 | '!');
  EXPECT_EQ(GetCell(6, 2) & 0xFF, ' ');
}

// The cells of the 8 x 8 block at block position (x, y), as (column, row) from 1, should show
// ch's font dots: the set ones as set_cell, the clear ones as clear_cell.
void ExpectBlockLetter(int x, int y, uint8_t ch, uint16_t set_cell, uint16_t clear_cell) {
  for (int i = 0; i < 8; ++i) {
    const uint8_t font_row = pc::RomFont()[ch * 8 + i];
    for (int j = 0; j < 8; ++j) {
      // Bit 7 of a font byte is the leftmost dot.
      const bool set = (font_row & (0x80 >> j)) != 0;
      EXPECT_EQ(GetCell(x * 8 + j + 1, y * 8 + i + 1), set ? set_cell : clear_cell)
          << "character " << int(ch) << " font row " << i << " dot " << j;
    }
  }
}

TEST(BigCharTest, DrawsTheFontsDotsAsFillAndTheRestAsSpacesInTheColours) {
  BootSessionMachine();
  for (int column = 1; column <= 80; ++column) {
    // Every cell gets a character and a colour that the letter does not use, so a clear dot that
    // was skipped and a cell written outside the block both show.
    for (int row = 1; row <= 25; ++row) PutCell(column, row, 0x7041);
  }
  // Block position (1, 1) covers columns 9 to 16 and rows 9 to 16; the four cells checked last
  // touch its edges from outside. Fill 219 is 0xDB, and 11 on 0 gives the attribute 0x0B.
  BigChar(1, 1, 11, 0, 219, 'A');
  ExpectBlockLetter(1, 1, 'A', 0x0BDB, 0x0B20);
  // Nothing outside the block changes.
  EXPECT_EQ(GetCell(8, 9), 0x7041);
  EXPECT_EQ(GetCell(17, 9), 0x7041);
  EXPECT_EQ(GetCell(9, 8), 0x7041);
  EXPECT_EQ(GetCell(9, 17), 0x7041);
}

TEST(BigCharTest, BackgroundsUpTo15KeepTheBlinkBit) {
  BootSessionMachine();
  // 14 + 9 * 16 = 0x9E: a background of 8 or more sets bit 7 of the attribute, which must not be
  // masked off.
  BigChar(0, 0, 14, 9, 219, 'E');
  ExpectBlockLetter(0, 0, 'E', 0x9EDB, 0x9E20);
}

TEST(BigCharTest, CharactersPastTheFontAreBlank) {
  BootSessionMachine();
  for (uint8_t ch : {128, 201, 219, 255}) {
    BigChar(9, 2, 7, 1, 219, ch);
    for (int i = 0; i < 64; ++i) {
      // Block position (9, 2) starts at column 9 * 8 + 1 = 73 and row 2 * 8 + 1 = 17. Its 64 cells
      // are walked row by row, each a space in 7 on 1, which is 0x17.
      EXPECT_EQ(GetCell(73 + i % 8, 17 + i / 8), 0x1720) << int(ch);
    }
  }
}

TEST(BigCharTest, BigTextPutsTheLettersSideBySide) {
  BootSessionMachine();
  BigText(1, 1, 11, 0, 219, "10:30 AM");
  const char* text = "10:30 AM";
  for (int i = 0; i < 8; ++i) ExpectBlockLetter(1 + i, 1, uint8_t(text[i]), 0x0BDB, 0x0B20);
  // Columns 9 to 72 of rows 9 to 16: the letters end at column 72.
  EXPECT_EQ(GetCell(73, 9), 0x0720);
}

}  // namespace
}  // namespace kit
