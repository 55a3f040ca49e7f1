// The door's screen saver, with the clock stepped by hand and its screen copy in the virtual heap.
#include "kit/session/screen_saver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/base/keyboard_bios.h"
#include "kit/session/keys.h"
#include "kit/session/screen_saver_test_support.h"
#include "kit/session/state.h"
#include "kit/session/status_line.h"
#include "kit/session/zoom_view_test_support.h"
#include "pc/bios/ems_driver.h"
#include "pc/bios/video_bios.h"
#include "tests/support/session_machine.h"
#include "vheap/heap.h"
#include "vheap/virtual_blocks.h"

namespace kit {
namespace {

using testing::BootSessionMachine;
using testing::clock_steps;
using testing::clocks_shown;
using testing::ConnectCaller;
using testing::CountWait;
using testing::fake_fossil;
using testing::FillWithPlaces;
using testing::key_poll;
using testing::polls;
using testing::saver_waits;
using testing::ScreenCells;
using testing::StartSaverWorld;

class SaverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BootSessionMachine();
    pc::InstallEmsDriver(64);
    vheap::vheapsetup();
    FillWithPlaces(25);
    StartSaverWorld();
    // Records the milliseconds instead of waiting, so the one-second announcement costs the test
    // no time.
    saver_wait = CountWait;
  }
};

TEST_F(SaverTest, BlindAtHalfPastTenOneLineIsSpokenOnce) {
  ConnectCaller();
  blind_mode = true;
  // SaverWorld notes the clock shown before it applies a step, so the change made at poll 2 is
  // first seen at poll 3. Polls 4 and 5 show the same text, which must not be spoken again.
  clock_steps = {{2, 10, 30}};
  key_poll = 5;
  pc::SetCursorOnPage(0, pc::CursorPlace{4, 6});
  const std::vector<uint16_t> before = ScreenCells();
  // The key is taken by the GetKey inside the saver's loop, so this outer call returns 0.
  EXPECT_EQ(GetKey(), 0);
  EXPECT_EQ(fake_fossil.sent,
            "Screen Saver Activing"
            "It is half past 10 O'Clock\r\n");
  EXPECT_EQ(saver_waits, std::vector<int32_t>{1000});
  EXPECT_EQ(clocks_shown,
            (std::vector<std::string>{"10:29 AM", "10:29 AM", "10:30 AM", "10:30 AM", "10:30 AM"}));
  EXPECT_EQ(ScreenCells(), before);
  EXPECT_EQ(CursorColumn(), 4);
  EXPECT_EQ(CursorRow(), 6);
  // restorescreen has freed the screen copy, leaving no block in the virtual heap.
  EXPECT_EQ(vheap::vblocklist, vheap::kNil);
  EXPECT_FALSE(pc::KeyWordWaiting());
  EXPECT_EQ(idle_minutes, 0);
}

TEST_F(SaverTest, ASightedCallerHearsNothing) {
  ConnectCaller();
  // 11:00 is a time a blind caller would hear, and the caller is connected, so the empty output
  // comes from blind_mode being off.
  clock_steps = {{2, 11, 0}};
  key_poll = 4;
  GetKey();
  EXPECT_EQ(fake_fossil.sent, "");
  EXPECT_TRUE(saver_waits.empty());
  EXPECT_EQ(clocks_shown.back(), "11:00 AM");
}

TEST_F(SaverTest, StartsPastTheIdleLimitOutsideDoorModeWhenSwitchedOn) {
  struct Case {
    uint8_t idle, limit;
    bool enabled, door, saving;
  };
  // Reaching the limit does not start the saver, passing it does: 10 against 10 stays off, while
  // 10 against 9 and 21 against 20 start it.
  for (const Case& c : {Case{10, 9, true, false, true}, Case{10, 10, true, false, false},
                        Case{21, 20, true, false, true}, Case{10, 9, false, false, false},
                        Case{10, 9, true, true, false}}) {
    // StartSaverWorld sets idle_minutes and saver_enabled and zeroes polls, so the case's own
    // values must come after SetUp.
    SetUp();
    idle_minutes = c.idle;
    idle_limit = c.limit;
    saver_enabled = c.enabled;
    door_mode = c.door;
    GetKey();
    EXPECT_EQ(polls > 0, c.saving) << int(c.idle) << " " << int(c.limit) << c.enabled << c.door;
  }
}

TEST_F(SaverTest, TheEndOfTheSessionEndsTheSaverRatherThanPollingForEver) {
  // No poll matches 0, since the count is raised before it is compared, so no key comes.
  key_poll = 0;
  GetKey();
  // SaverWorld ends the session after a thousand polls without a key; the saver then ends.
  EXPECT_EQ(polls, 1001);
  EXPECT_FALSE(in_saver);
  EXPECT_EQ(vheap::vblocklist, vheap::kNil);
}

}  // namespace
}  // namespace kit
