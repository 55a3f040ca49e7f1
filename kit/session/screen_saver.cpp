#include "kit/session/screen_saver.h"

#include "kit/base/keyboard_bios.h"
#include "kit/base/text.h"
#include "kit/session/keys.h"
#include "kit/session/screen_copy.h"
#include "kit/session/startup.h"
#include "kit/session/state.h"
#include "kit/session/status_line.h"

namespace kit {

bool in_saver;

namespace {

constexpr uint8_t kFullBlock = 219;
constexpr int32_t kAnnouncementMs = 1000;

// "hh:mm AM" in eight block letters covering columns 9 to 72 of rows 9 to 16.
void DrawClock(const Text& time) {
  BigText(1, 1, 11, 0, kFullBlock, time);
}

// On the hour and half hour a blind caller hears the time: "It is 10 O'Clock", "It is half past
// 10 O'Clock"; an hour below 10 keeps its leading blank.
void SpeakTime(const Text& time) {
  const Text minutes = MidPart(time, 4, 2);
  Text opening;
  if (minutes == Text("00")) {
    opening = "It is ";
  } else if (minutes == Text("30")) {
    opening = "It is half past ";
  } else {
    return;
  }
  SendLine(opening + TrimRight(LeftPart(time, 2)) + " O'Clock");
}

}  // namespace

DelayProcedure saver_wait = Delay;

void ScreenSaver() {
  in_saver = true;
  ScreenHandle screen;
  savescreen(screen);
  if (blind_mode) {
    ClearLocalScreen(7, 0);
    SendText("Screen Saver Activing");
    saver_wait(kAnnouncementMs);
  }
  ClearLocalScreen(7, 0);
  const uint8_t cursor_was_visible = cursor_visible;
  SetCursorShape(0);
  Text shown = TimeText();
  DrawClock(shown);
  // A session that ends meanwhile (a hang-up or kill signal) ends the saver too: GetKey reads no
  // more keys then, and would otherwise be polled for ever.
  while (GetKey() == 0 && !SessionOver()) {
    const Text now = TimeText();
    if (now == shown) continue;
    ClearLocalScreen(7, 0);
    if (blind_mode) SpeakTime(now);
    DrawClock(now);
    shown = now;
  }
  restorescreen(screen);
  if (cursor_was_visible == 1) SetCursorShape(1);
  in_saver = false;
  idle_minutes = 0;
}

void ResetScreenSaver() {
  in_saver = false;
  saver_wait = Delay;
}

}  // namespace kit
