// The viewer's form of the output path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/session/output.h"
#include "kit/session/state.h"
#include "pc/bios/video_bios.h"
#include "tests/support/session_machine.h"

namespace kit {
namespace {

using testing::BootSessionMachine;
using testing::ScreenRowText;

std::vector<int32_t> waits;
void CountWait(int32_t milliseconds) {
  waits.push_back(milliseconds);
}

int hook_calls = 0;
bool line_shown_at_hook = false;
// Reads row 5 at the moment the hook runs, so a test can tell whether the page check came before
// the line's text reached the screen.
void RecordHook() {
  ++hook_calls;
  line_shown_at_hook = ScreenRowText(5).substr(0, 4) == "line";
}

class ViewerOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BootSessionMachine();
    waits.clear();
    hook_calls = 0;
    line_shown_at_hook = false;
    char_delay_wait = CountWait;
  }
};

TEST_F(ViewerOutputTest, FormFeedIsDelayedAndDoesNotRedrawTheStatusLine) {
  status_line_on = true;
  user_name = "READER";
  char_delay = 50;
  SendText("A\x0c\r\n");
  // Four characters but two waits: CR and LF add none, so the form feed accounts for the second
  // 50.
  EXPECT_EQ(waits, (std::vector<int32_t>{50, 50}));
  // Rows count from 0 here, so 24 is the bottom one of 25, which stays blank although
  // status_line_on is set.
  EXPECT_EQ(ScreenRowText(24), std::string(80, ' '));
}

TEST_F(ViewerOutputTest, PageIsCheckedBeforeTheLineIsSent) {
  paging_on = true;
  page_hook = RecordHook;
  // 23 is already at the limit, so the next line must call the hook. The cursor stands at row 5,
  // far from it, to show which of the two page_row follows afterwards: 5 + 1 = 6.
  page_row = 23;
  pc::SetCursorOnPage(0, pc::CursorPlace{0, 5});
  SendLine("line");
  EXPECT_EQ(hook_calls, 1);
  EXPECT_FALSE(line_shown_at_hook);
  EXPECT_EQ(ScreenRowText(5).substr(0, 4), "line");
  EXPECT_EQ(page_row, 6);  // the cursor row after the line, not the page's first row
}

struct LimitCase {
  const char* video;
  uint8_t row;
  bool pause_on_page;
  bool breaks;
};

TEST_F(ViewerOutputTest, PageLimitsAreFixedWhateverTheScreenSize) {
  // Without pause_on_page the break comes at row 23 in both video modes; with it, at 21.
  for (const LimitCase& c : std::vector<LimitCase>{{"color:25", 22, false, false},
                                                   {"color:25", 23, false, true},
                                                   {"color:50", 23, false, true},
                                                   {"color:50", 20, true, false},
                                                   {"color:50", 21, true, true}}) {
    BootSessionMachine(c.video);
    hook_calls = 0;
    paging_on = true;
    pause_on_page = c.pause_on_page;
    page_hook = RecordHook;
    page_row = c.row;
    pc::PushKeyWord(' ');  // answers the pause prompt
    SendLine("line");
    EXPECT_EQ(hook_calls, c.breaks ? 1 : 0) << c.video << " row " << int(c.row);
  }
}

TEST_F(ViewerOutputTest, ColourCodesFollowTheBlindSwitch) {
  EXPECT_EQ(ColorCode("\x1b[0m"), Text("\x1b[0m"));
  // A blind caller gets empty text in place of the escape sequence.
  blind_mode = true;
  EXPECT_EQ(ColorCode("\x1b[0m"), Text());
}

}  // namespace
}  // namespace kit
