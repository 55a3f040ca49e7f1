// The screen saver, in the viewer's form of the kit (the door's is the same but for its idle
// limit), with the clock stepped by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/base/keyboard_bios.h"
#include "kit/session/keys.h"
#include "kit/session/screen_saver.h"
#include "kit/session/screen_saver_test_support.h"
#include "kit/session/state.h"
#include "kit/session/status_line.h"
#include "kit/session/zoom_view_test_support.h"
#include "pc/bios/video_bios.h"
#include "pc/dos/dos.h"
#include "tests/support/session_machine.h"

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
using testing::SaverWorld;
using testing::ScreenCells;
using testing::ShownClock;
using testing::StartSaverWorld;

class ViewerSaverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BootSessionMachine();
    FillWithPlaces(25);
    StartSaverWorld();
    saver_wait = CountWait;
  }
  // The feeder and saver_wait are globals that outlive the fixture; left in place, they would act
  // on the tests that follow.
  void TearDown() override {
    pc::SetKeyboardFeeder(nullptr);
    saver_wait = Delay;
  }
};

TEST_F(ViewerSaverTest, AnIdleConsoleShowsTheClockUntilAKeyWhichIsUsedUp) {
  pc::SetCursorOnPage(0, pc::CursorPlace{12, 7});
  // ScreenSaver hides the cursor and shows it again only if cursor_visible was 1 at the start, so
  // it is set here.
  SetCursorShape(1);
  const std::vector<uint16_t> before = ScreenCells();
  EXPECT_EQ(GetKey(), 0);
  EXPECT_EQ(clocks_shown, (std::vector<std::string>{"10:29 AM", "10:29 AM", "10:29 AM"}));
  EXPECT_FALSE(pc::KeyWordWaiting());  // the "q" that ended it
  EXPECT_EQ(ScreenCells(), before);
  EXPECT_EQ(CursorColumn(), 12);
  EXPECT_EQ(CursorRow(), 7);
  EXPECT_EQ(cursor_visible, 1);
  EXPECT_FALSE(pc::CursorHidden());
  EXPECT_FALSE(in_saver);
  EXPECT_EQ(idle_minutes, 0);
  EXPECT_TRUE(saver_waits.empty());
}

TEST_F(ViewerSaverTest, TheClockIsDrawnAfreshWhenItsTextChanges) {
  // A step shows one poll after it is made: 10:30 set at poll 2 is seen at poll 3, and 13:05 set
  // at poll 4 at poll 5. Hour 13 becomes 1 with a leading blank, which keeps the text at eight
  // letters.
  clock_steps = {{2, 10, 30}, {4, 13, 5}};
  key_poll = 5;
  GetKey();
  EXPECT_EQ(clocks_shown,
            (std::vector<std::string>{"10:29 AM", "10:29 AM", "10:30 AM", "10:30 AM", " 1:05 PM"}));
  EXPECT_EQ(fake_fossil.sent, "");
}

TEST_F(ViewerSaverTest, ACursorHiddenBeforeStaysHidden) {
  // With cursor_visible 0 at the start, the saver skips its closing SetCursorShape(1).
  SetCursorShape(0);
  GetKey();
  EXPECT_EQ(cursor_visible, 0);
  EXPECT_TRUE(pc::CursorHidden());
}

struct SpokenCase {
  int hour, minute;
  const char* spoken;  // the line sent when the clock turns to that time
};

TEST_F(ViewerSaverTest, ABlindCallerHearsTheTimeOnTheHourAndHalfHour) {
  // SpeakTime looks at the minutes of the 12-hour text: 22:00 reads 10:00 PM and 0:30 reads 12:30
  // AM. The hour 9 keeps its leading blank, hence two spaces; 31 and 03 match neither 00 nor 30.
  const std::vector<SpokenCase> cases = {
      {10, 30, "It is half past 10 O'Clock\r\n"},
      {22, 0, "It is 10 O'Clock\r\n"},
      {9, 0, "It is  9 O'Clock\r\n"},
      {0, 30, "It is half past 12 O'Clock\r\n"},
      {10, 31, ""},
      {10, 3, ""},
  };
  for (const SpokenCase& c : cases) {
    // Puts the clock back to 10:29, so that the step at poll 2 changes the text in each case.
    SetUp();
    ConnectCaller();
    blind_mode = true;
    clock_steps = {{2, c.hour, c.minute}};
    key_poll = 4;
    GetKey();
    // Once, when the clock text changes; not again on the polls after it.
    EXPECT_EQ(fake_fossil.sent, std::string("Screen Saver Activing") + c.spoken)
        << c.hour << ":" << c.minute;
    EXPECT_EQ(saver_waits, std::vector<int32_t>{1000});
  }
}

TEST_F(ViewerSaverTest, StartsOnlyPastNineIdleMinutesWithTheSaverOnOutsideDoorMode) {
  struct Case {
    uint8_t idle;
    bool enabled, door, saving;
  };
  // idle_limit is left alone: 9 idle minutes do not start the saver and 200 do. The two middle
  // cases have enough idle minutes and are each held back by one switch.
  for (const Case& c : {Case{9, true, false, false}, Case{10, false, false, false},
                        Case{10, true, true, false}, Case{200, true, false, true}}) {
    SetUp();
    idle_minutes = c.idle;
    saver_enabled = c.enabled;
    door_mode = c.door;
    GetKey();
    EXPECT_EQ(polls > 0, c.saving) << int(c.idle) << c.enabled << c.door;
  }
}

TEST_F(ViewerSaverTest, TheEndOfTheSessionEndsTheSaver) {
  key_poll = 0;
  clock_steps = {};
  // SaverWorld sets this at poll 1001, the first above 1000, and SessionOver then stops the
  // saver's loop, so it must start false.
  time_up = false;
  // SaverWorld ends the session after a thousand polls without a key.
  GetKey();
  EXPECT_FALSE(in_saver);
  EXPECT_EQ(polls, 1001);
}

}  // namespace
}  // namespace kit
