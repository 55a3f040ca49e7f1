// For the tests of the screen saver in both forms: the clock it shows read back, and a world
// that moves the clock on and presses a key at given polls while the saver saver_waits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kit/session/screen_saver.h"
#include "kit/session/state.h"
#include "kit/session/zoom_view_test_support.h"
#include "pc/bios/keyboard.h"
#include "pc/dos/dos.h"

namespace kit::testing {

// The clock the saver shows: its eight block letters read back.
inline std::string ShownClock() {
  std::string text;
  for (int x = 1; x <= 8; ++x) {
    const auto letter = ReadBlockLetter(x, 1);
    text.push_back(letter ? char(letter->ch) : ' ');
  }
  return text;
}

// What happens while the saver saver_waits: at given polls the clock moves on, and at the last a
// key is pressed. Each poll keeps the clock the saver shows.
struct ClockStep {
  int poll;
  int hour, minute;
};
inline std::vector<ClockStep> clock_steps;
inline int key_poll = 0;
inline int polls = 0;
inline std::vector<std::string> clocks_shown;

inline void SaverWorld() {
  if (!in_saver || pc::KeyWordWaiting()) return;
  ++polls;
  clocks_shown.push_back(ShownClock());
  for (const ClockStep& step : clock_steps) {
    if (step.poll == polls) pc::SetDosClock(2026, 12, 21, step.hour, step.minute, 0);
  }
  if (polls == key_poll) pc::PushKeyWord('q');
  if (polls > 1000) time_up = true;  // a saver that never ends fails rather than hangs
}

inline std::vector<int32_t> saver_waits;
inline void CountWait(int32_t milliseconds) {
  saver_waits.push_back(milliseconds);
}

// The clock at 10:29, the saver due at the next poll, and the world set going; a key at poll 3.
inline void StartSaverWorld() {
  pc::SetDosClock(2026, 12, 21, 10, 29, 0);
  saver_enabled = true;
  idle_minutes = 10;
  clock_steps.clear();
  key_poll = 3;
  polls = 0;
  clocks_shown.clear();
  saver_waits.clear();
  pc::SetKeyboardFeeder(SaverWorld);
}

}  // namespace kit::testing
