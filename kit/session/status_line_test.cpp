#include "kit/session/status_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/session/session_test_machine.h"
#include "kit/session/state.h"
#include "pc/bios_data.h"
#include "pc/video_bios.h"

namespace kit {
namespace {

using testing::BootSessionMachine;
using testing::ScreenRowText;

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
  text.resize(width, ' ');
  return text;
}

TEST_F(StatusLineTest, LayoutOfTheLine) {
  DrawStatusLine();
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

TEST_F(StatusLineTest, ColoursOfTheAdapter) {
  DrawStatusLine();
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

TEST_F(StatusLineTest, OnTheLastRowOfATallScreen) {
  for (const char* video : {"color:43", "color:50"}) {
    BootSessionMachine(video);
    status_line_on = true;
    user_name = "JOHN DOE";
    DrawStatusLine();
    const int last = pc::ScreenRows() - 1;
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
  PutCell(80, 1, 0x1E41);
  PutCell(81, 1, 0x1F42);  // past column 80: the next row
  EXPECT_EQ(pc::ScreenCell(79, 0), 0x1E41);
  EXPECT_EQ(pc::ScreenCell(0, 1), 0x1F42);
  EXPECT_EQ(GetCell(1, 2), 0x1F42);
  EXPECT_EQ(pc::PeekWord(screen_segment, (79) * 2), 0x1E41);
}

TEST_F(StatusLineTest, PutTextUsesOneAttributeForAllItsCells) {
  PutText(3, 2, 14, 1, "Hi!");
  EXPECT_EQ(GetCell(3, 2), 0x1E00 | 'H');
  EXPECT_EQ(GetCell(4, 2), 0x1E00 | 'i');
  EXPECT_EQ(GetCell(5, 2), 0x1E00 | '!');
  EXPECT_EQ(GetCell(6, 2) & 0xFF, ' ');
}

}  // namespace
}  // namespace kit
