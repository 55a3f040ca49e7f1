/*
 * Holds the session's state and the kit's settings, and gives all of them their initial values in
 * one function. That function runs once during static initialisation and again whenever a caller
 * wants a fresh session. The setters are plain writes without a lock.
 */
#include "kit/session/state.h"

namespace kit {

PathText door_directory;
PathText program_directory;
TextField<8> program_tag;
uint8_t comm_port;
uint16_t dte_rate;
TextField<40> user_name;
TextField<40> user_location;
uint8_t security_level;
uint16_t minutes_in_file;
TextField<2> graphics_mode;
uint16_t minutes_allowed;
uint16_t minutes_used;
uint8_t idle_minutes;
bool time_up;
bool remote_active;
bool blind_mode;
bool door_mode;
bool status_line_on;
bool timer_on;
bool in_zoom;
uint8_t page_row;
PageHook page_hook;
uint16_t screen_segment;
uint16_t saved_cursor_shape;

uint8_t idle_limit;
bool saver_enabled;
bool paging_on;
bool pause_on_page;
bool clear_before_display;
bool status_at_top;
bool local_override;
int32_t char_delay;

namespace {
// Static initialisation gives the initial values before any code runs.
[[maybe_unused]] const bool initialised = (ResetSessionState(), true);
}  // namespace

// The static call above must stay below the definitions: initialisation within one source file
// follows their order, and a variable built later could lose the value set here. A new variable
// needs its line here too, or it keeps its old value across a reset.
void ResetSessionState() {
  door_directory = ".";
  program_directory = "";
  program_tag = "logfile";
  comm_port = 0;
  dte_rate = 0;
  user_name = "";
  user_location = "";
  security_level = 0;
  minutes_in_file = 0;
  graphics_mode = "GR";
  minutes_allowed = 0;
  minutes_used = 0;
  idle_minutes = 0;
  time_up = false;
  remote_active = false;
  blind_mode = false;
  door_mode = false;
  status_line_on = false;
  timer_on = false;
  in_zoom = false;
  page_row = 1;
  page_hook = nullptr;
  // The colour adapter's text segment; KitStartup changes it to 0xB000 on a monochrome machine.
  screen_segment = 0xB800;
  saved_cursor_shape = 0;

  idle_limit = 9;
  saver_enabled = false;
  paging_on = false;
  pause_on_page = false;
  clear_before_display = true;
  status_at_top = false;
  local_override = false;
  char_delay = 0;
}

void SetDoorMode(bool on) {
  door_mode = on;
}
void SetStatusLine(bool on) {
  status_line_on = on;
}
void SetTimerCounting(bool on) {
  timer_on = on;
}

}  // namespace kit
