// The session's state and the kit's settings: one module variable each, named once here and
// used by that name everywhere. Plain variables, also those the timer tick touches: the tick
// comes between the program's steps on its own thread (pc/core/timer.h), never in the middle of
// one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "kit/base/text.h"
#include "kit/base/text_field.h"

namespace kit {

// Paths are longer on Linux than the 79 characters a DOS path had room for; they keep the
// whole text's 255 so that a deep node or install directory still works.
using PathText = TextField<255>;

// Session state.
extern PathText door_directory;     // holds DOOR.SYS and the log; no trailing backslash
extern PathText program_directory;  // the program's own directory, ending in a backslash
extern TextField<8> program_tag;    // base name of the log file
extern uint8_t comm_port;           // 0 local, 1..4 a serial port, 255 no DOOR.SYS
extern uint16_t dte_rate;
extern TextField<40> user_name;
extern TextField<40> user_location;
extern uint8_t security_level;
extern uint16_t minutes_in_file;
extern TextField<2> graphics_mode;  // "GR": the caller takes ANSI colour codes
extern uint16_t minutes_allowed;
extern uint16_t minutes_used;
extern uint8_t idle_minutes;
extern bool time_up;
extern bool remote_active;
extern bool blind_mode;
extern bool door_mode;
extern bool status_line_on;
extern bool timer_on;
extern bool in_zoom;
extern uint8_t page_row;
using PageHook = void (*)();
extern PageHook page_hook;
extern uint16_t screen_segment;
extern uint16_t saved_cursor_shape;

// Kit settings, with their compiled-in defaults. A program built on the kit may change them
// before the session starts.
extern uint8_t idle_limit;
extern bool saver_enabled;
extern bool paging_on;
extern bool pause_on_page;
extern bool clear_before_display;
extern bool status_at_top;
extern bool local_override;
extern int32_t char_delay;  // milliseconds after each character but CR, LF and form feed

// PC text colour (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 light grey)
// to the ANSI colour number of the same colour: the PC counts blue, green, red from the lowest
// bit, ANSI red, green, blue.
inline constexpr uint8_t ansi_color_number[8] = {0, 4, 2, 6, 1, 5, 3, 7};
// The same mapping as the digit a colour code spells ("04261537").
inline constexpr std::array<char, 8> ansi_color_digit = [] {
  std::array<char, 8> digits{};
  for (size_t i = 0; i < digits.size(); ++i) digits[i] = char('0' + ansi_color_number[i]);
  return digits;
}();

void SetDoorMode(bool on);
void SetStatusLine(bool on);
void SetTimerCounting(bool on);

// Puts every variable and setting back to its initial value (start-up, and tests).
void ResetSessionState();

}  // namespace kit
