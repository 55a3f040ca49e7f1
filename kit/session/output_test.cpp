#include "kit/session/output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/session/state.h"
#include "pc/bios/video_bios.h"
#include "tests/support/session_machine.h"

namespace kit {
namespace {

using testing::BootSessionMachine;
using testing::ConnectCaller;
using testing::fake_fossil;
using testing::ScreenRowText;

std::vector<int32_t> waits;
void CountWait(int32_t milliseconds) {
  waits.push_back(milliseconds);
}

int hook_calls = 0;
void CountHook() {
  ++hook_calls;
}

class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BootSessionMachine();
    waits.clear();
    hook_calls = 0;
    char_delay_wait = CountWait;
  }
};

struct ColorCase {
  const char* graphics;
  bool blind;
  bool passes;
};

TEST_F(OutputTest, ColorCodePassesOnlyForGraphicsCallersWhoAreNotBlind) {
  const Text code("\x1b[0m");
  for (const ColorCase& c : std::vector<ColorCase>{{"GR", false, true},
                                                   {"NG", false, false},
                                                   {"7E", false, false},
                                                   {"", false, false},
                                                   {"GR", true, false}}) {
    graphics_mode = c.graphics;
    blind_mode = c.blind;
    EXPECT_EQ(ColorCode(code), c.passes ? code : Text()) << c.graphics << " blind " << c.blind;
  }
}

TEST_F(OutputTest, TextReachesTheScreenAndTheLineAlike) {
  ConnectCaller();
  SendText("Hello\x1b[1mX");
  EXPECT_EQ(fake_fossil.sent, "Hello\x1b[1mX");
  EXPECT_EQ(ScreenRowText(0).substr(0, 6), "HelloX");
}

TEST_F(OutputTest, EmptyLineSendsOnlyCrLf) {
  ConnectCaller();
  pc::SetCursorOnPage(0, pc::CursorPlace{5, 3});
  SendLine(Text());
  EXPECT_EQ(fake_fossil.sent, "\r\n");
  EXPECT_EQ(pc::CursorOnPage(0).row, 4);
  EXPECT_EQ(pc::CursorOnPage(0).column, 0);
  EXPECT_EQ(page_row, 4);
}

TEST_F(OutputTest, NothingReachesTheDriverWithoutARemoteCaller) {
  ConnectCaller();
  remote_active = false;
  SendLine("local only");
  SendChar(12);
  EXPECT_TRUE(fake_fossil.requests.empty());
  EXPECT_EQ(ScreenRowText(0).substr(0, 10), "local only");
}

TEST_F(OutputTest, CharDelayWaitsAfterEachCharacterButLineEndsAndFormFeed) {
  char_delay = 50;
  SendText("AB\r\n\x0c");
  EXPECT_EQ(waits, (std::vector<int32_t>{50, 50}));
}

TEST_F(OutputTest, NoDelayUnlessCharDelayIsPositive) {
  for (int32_t delay : {0, -5}) {
    char_delay = delay;
    SendText("AB");
  }
  EXPECT_TRUE(waits.empty());
}

TEST_F(OutputTest, FormFeedGoesOutLikeAnyCharacterThenRedrawsTheStatusLine) {
  ConnectCaller();
  status_line_on = true;
  user_name = "JOHN DOE";
  SendChar(12);
  EXPECT_EQ(fake_fossil.sent, "\x0c");
  EXPECT_EQ(ScreenRowText(24).substr(5, 8), "JOHN DOE");
}

TEST_F(OutputTest, PlainCharacterDoesNotRedrawTheStatusLine) {
  status_line_on = true;
  user_name = "JOHN DOE";
  SendChar('x');
  EXPECT_EQ(ScreenRowText(24).substr(5, 8), std::string(8, ' '));
}

struct PageCase {
  int start_row;  // cursor row before the line
  bool pause_on_page;
  bool breaks;
};

TEST_F(OutputTest, PageBreaksPastTheBottomRowLessTwoOrLessFourWithThePause) {
  for (const PageCase& c : std::vector<PageCase>{
           {21, false, false}, {22, false, true}, {19, true, false}, {20, true, true}}) {
    BootSessionMachine();
    hook_calls = 0;
    paging_on = true;
    pause_on_page = c.pause_on_page;
    page_hook = CountHook;
    pc::PushKeyWord(' ');  // answers the pause prompt
    pc::SetCursorOnPage(0, pc::CursorPlace{0, c.start_row});
    SendLine("line");
    EXPECT_EQ(hook_calls, c.breaks ? 1 : 0) << "from row " << c.start_row;
    EXPECT_EQ(page_row, c.breaks ? 1 : c.start_row + 1) << "from row " << c.start_row;
    const bool prompted = ScreenRowText(c.start_row + 2).find("SPACE") != std::string::npos;
    EXPECT_EQ(prompted, c.breaks && c.pause_on_page) << "from row " << c.start_row;
  }
}

TEST_F(OutputTest, PageLimitFollowsTheScreenSize) {
  BootSessionMachine("color:50");
  paging_on = true;
  page_hook = CountHook;
  pc::SetCursorOnPage(0, pc::CursorPlace{0, 46});  // to row 47: the limit of 50 rows
  SendLine("line");
  EXPECT_EQ(hook_calls, 0);
  pc::SetCursorOnPage(0, pc::CursorPlace{0, 47});
  SendLine("line");
  EXPECT_EQ(hook_calls, 1);
}

TEST_F(OutputTest, WithoutPagingTheRowIsFollowedButNoPageBreaks) {
  page_hook = CountHook;
  pc::SetCursorOnPage(0, pc::CursorPlace{0, 23});
  SendLine("line");
  EXPECT_EQ(hook_calls, 0);
  EXPECT_EQ(page_row, 24);
}

}  // namespace
}  // namespace kit
