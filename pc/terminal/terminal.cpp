#include "pc/terminal/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <string>
#include <vector>

#include "pc/bios/cp437.h"
#include "pc/bios/keyboard.h"
#include "pc/bios/video_bios.h"
#include "pc/core/bios_data.h"
#include "pc/core/clock.h"
#include "pc/core/diagnostics.h"
#include "pc/core/program.h"
#include "pc/core/settings.h"
#include "pc/core/timer.h"
#include "pc/core/wait.h"
#include "pc/terminal/terminal_keys.h"

// Last: curses defines function-like macros (move, clear, erase, refresh) that must not meet
// the other headers.
#include <curses.h>

namespace pc {

namespace {

enum class Place { kHeadless, kStdio, kDevice };

constexpr int kRefreshIntervalMs = 10;
// How often a waiting program looks at the size of a terminal that does not signal it: a
// little over a second (18 ticks would be 0.99 s, a wake-up a second and a bit more).
constexpr int64_t kSizeLookTicks = 19;
// How long a lone ESC waits for the rest of a sequence before it counts as the Esc key.
constexpr int kEscapeWaitMs = 50;

Place place = Place::kHeadless;
std::string device_path;
bool hooks_added = false;
bool steps_added = false;

// What the crash-safe step needs is set before `shown`, and only read after it.
volatile sig_atomic_t shown = 0;
int out_fd = -1;
int in_fd = -1;
termios saved_termios{};
char restore_bytes[256];
size_t restore_length = 0;

volatile sig_atomic_t size_changed = 0;
bool size_changes_signalled = false;  // the terminal sends us SIGWINCH when it is resized

SCREEN* screen = nullptr;
FILE* out_file = nullptr;
FILE* in_file = nullptr;
int colour_count = 0;  // 16, 8, or 0 for a terminal without colours
wchar_t glyphs[256];

// The cells as last drawn, so that a refresh touches only what changed.
std::vector<uint16_t> drawn;
bool drawn_valid = false;
int drawn_rows = 0;
int drawn_cursor_visible = -1;  // -1: not yet told to the terminal
CursorPlace drawn_cursor;
long long last_draw_ms = 0;

KeyDecoder key_decoder;
long long last_key_byte_ms = 0;
bool input_open = false;

void OnWindowChange(int) {
  size_changed = 1;
  WakeWaiter();
}

// ---- Colours and glyphs -------------------------------------------------------------------

// The PC numbers its colours blue-green-red; curses red-green-blue.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

short CursesColour(int pc_colour) {
  return short(kCursesColour[pc_colour & 7] + (pc_colour & 8));
}

// Pair 0 is the terminal's default and is light grey on black (assume_default_colors), the
// PC's usual attribute; the pair that would have been 0, black on black, takes its number.
short PairNumber(int foreground, int background) {
  int number = foreground + colour_count * background;
  if (number == 7) return 0;
  if (number == 0) return 7;
  return short(number);
}

void SetUpColours() {
  colour_count = 0;
  if (!has_colors() || start_color() != OK) return;
  assume_default_colors(COLOR_WHITE, COLOR_BLACK);
  if (COLORS >= 16 && COLOR_PAIRS >= 128) {
    colour_count = 16;
  } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
    colour_count = 8;
  } else {
    return;
  }
  for (int background = 0; background < 8; ++background) {
    for (int foreground = 0; foreground < colour_count; ++foreground) {
      short pair = PairNumber(foreground, background);
      if (pair != 0) init_pair(pair, CursesColour(foreground), CursesColour(background));
    }
  }
}

// How an attribute looks: the colour adapter's 16 foregrounds, 8 backgrounds and blink, or the
// monochrome adapter's normal, bright, underlined, reverse and invisible.
struct Look {
  int foreground = 7;
  int background = 0;
  bool blink = false;
  bool underline = false;
};

Look LookOf(uint8_t attribute) {
  Look look;
  look.blink = (attribute & 0x80) != 0;
  if (!machine_settings().video.monochrome) {
    look.foreground = attribute & 0x0F;
    look.background = (attribute >> 4) & 0x07;
    return look;
  }
  int bright = attribute & 0x08;
  if ((attribute & 0x77) == 0) {
    look.foreground = 0;
  } else if ((attribute & 0x77) == 0x70) {
    look.foreground = bright;
    look.background = 7;
  } else {
    look.foreground = 7 | bright;
    look.underline = (attribute & 0x07) == 1;
  }
  return look;
}

// A glyph the terminal's character set cannot show is drawn as a question mark.
void BuildGlyphs() {
  for (int ch = 0; ch < 256; ++ch) {
    char32_t code_point = Cp437ToUnicode(uint8_t(ch));
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    bool drawable = code_point >= 0x20 && wcrtomb(bytes, wchar_t(code_point), &state) != size_t(-1);
    glyphs[ch] = drawable ? wchar_t(code_point) : L'?';
  }
}

bool LocaleIsUtf8() {
  return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

// The glyphs need a UTF-8 locale. A program that set none gets the user's; a user who set none
// (the C locale) most likely sits at a UTF-8 terminal anyway.
void ChooseLocale() {
  if (LocaleIsUtf8()) return;
  std::setlocale(LC_CTYPE, "");
  if (LocaleIsUtf8()) return;
  std::string name = std::setlocale(LC_CTYPE, nullptr);
  if (name != "C" && name != "POSIX") return;
  for (const char* candidate : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
    if (std::setlocale(LC_CTYPE, candidate) != nullptr && LocaleIsUtf8()) return;
  }
  std::setlocale(LC_CTYPE, name.c_str());
}

// ---- Giving the terminal back ---------------------------------------------------------------

void AppendCapability(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return;
  for (const char* p = value; *p != '\0'; ++p) {
    // Padding ($<5>) is for the terminal library's timing, not for the terminal.
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    if (restore_length < sizeof restore_bytes) restore_bytes[restore_length++] = *p;
  }
}

// The bytes the crash-safe step writes: cancel a sequence cut off half-way, reset the
// attributes, show the cursor, leave the alternate screen, cursor keys back in normal mode.
void PrepareRestoreBytes() {
  restore_length = 0;
  restore_bytes[restore_length++] = '\x18';
  AppendCapability("sgr0");
  AppendCapability("cnorm");
  AppendCapability("rmcup");
  AppendCapability("rmkx");
}

void WriteAll(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    ssize_t written = write(fd, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    length -= size_t(written);
  }
}

// Async-signal-safe: runs from the crash handler.
void GiveBackAfterCrash() {
  if (!shown) return;
  shown = 0;
  WriteAll(out_fd, restore_bytes, restore_length);
  tcsetattr(out_fd, TCSANOW, &saved_termios);
}

void Draw();

// A stream closes its descriptor; a descriptor not yet made a stream is closed on its own.
void CloseStream(FILE*& file, int& fd) {
  if (file != nullptr) {
    std::fclose(file);
  } else if (fd >= 0) {
    close(fd);
  }
  file = nullptr;
  fd = -1;
}

void CloseStreams() {
  CloseStream(out_file, out_fd);
  CloseStream(in_file, in_fd);
}

void GiveBack(bool final_draw) {
  if (!shown) return;
  if (final_draw) Draw();
  endwin();
  tcsetattr(out_fd, TCSANOW, &saved_termios);
  shown = 0;
  if (input_open) RemoveWaitDescriptor(in_fd);
  input_open = false;
  delscreen(screen);
  screen = nullptr;
  CloseStreams();
  key_decoder.pending.clear();
}

void GiveBackAtEnd() {
  GiveBack(true);
}

// ---- Taking the terminal over ---------------------------------------------------------------

bool OpenDescriptors() {
  if (place == Place::kDevice) {
    // Non-blocking only for the open: a serial device without carrier must not hold us here.
    out_fd = open(device_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (out_fd < 0) return false;
    fcntl(out_fd, F_SETFL, fcntl(out_fd, F_GETFL) & ~O_NONBLOCK);
    in_fd = fcntl(out_fd, F_DUPFD_CLOEXEC, 0);
  } else {
    // Copies of the standard descriptors, so that curses' streams never meet stdio's.
    out_fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    in_fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  }
  if (out_fd >= 0 && in_fd >= 0 && isatty(out_fd) && tcgetattr(out_fd, &saved_termios) == 0) {
    out_file = fdopen(out_fd, "w");
    in_file = fdopen(in_fd, "r");
    if (out_file != nullptr && in_file != nullptr) return true;
  }
  CloseStreams();
  return false;
}

bool CanDrawOn() {
  const char* cursor_address = tigetstr("cup");
  return cursor_address != nullptr && cursor_address != reinterpret_cast<const char*>(-1);
}

// The handler SIGWINCH had before ours, put back when the terminal cannot be taken after all.
struct sigaction window_change_before {};

void InstallWindowChangeHandler() {
  // Ours rather than curses' own, so that a new size always means a full redraw here; set before
  // curses starts, which then leaves it in place.
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = OnWindowChange;
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, &window_change_before);
}

void RemoveWindowChangeHandler() {
  sigaction(SIGWINCH, &window_change_before, nullptr);
}

bool TakeOver() {
  if (!OpenDescriptors()) return false;
  ChooseLocale();
  InstallWindowChangeHandler();
  use_env(TRUE);
  use_tioctl(TRUE);
  screen = newterm(nullptr, out_file, in_file);
  if (screen == nullptr) {
    RemoveWindowChangeHandler();
    CloseStreams();
    return false;
  }
  set_term(screen);
  if (!CanDrawOn()) {
    // A terminal that cannot place its cursor (TERM=dumb) would show only a stream of cells.
    // Nothing has been sent to it yet, and endwin would send its own line ending.
    tcsetattr(out_fd, TCSANOW, &saved_termios);
    delscreen(screen);
    screen = nullptr;
    RemoveWindowChangeHandler();
    CloseStreams();
    return false;
  }
  // Every key reaches the program as the PC keyboard gives it, Ctrl+C and Ctrl+S included.
  raw();
  noecho();
  nonl();
  typeahead(-1);
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  SetUpColours();
  BuildGlyphs();
  PrepareRestoreBytes();
  drawn_valid = false;
  drawn_cursor_visible = -1;
  key_decoder.pending.clear();
  shown = 1;
  // SIGWINCH goes to the terminal's foreground process group only.
  size_changes_signalled = tcgetpgrp(out_fd) == getpgrp();
  AddWaitDescriptor(in_fd);
  input_open = true;
  if (!steps_added) {
    steps_added = true;
    // Added in this order so that on an orderly end curses leaves first, and after a crash
    // the precomputed bytes do the same.
    AddShutdownStep(GiveBackAfterCrash, true);
    AddShutdownStep(GiveBackAtEnd, false);
    // A process that ends without Halt (a test's main returning, a plain exit) also gives the
    // terminal back; after Halt this finds nothing left to do.
    std::atexit(GiveBackAtEnd);
  }
  return true;
}

// ---- Drawing --------------------------------------------------------------------------------

void FollowTerminalSize() {
  size_changed = 0;
  winsize size{};
  if (ioctl(out_fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return;
  if (size.ws_row == LINES && size.ws_col == COLS) return;
  resizeterm(size.ws_row, size.ws_col);
  // The terminal may have reflowed what it showed; paint everything anew.
  clearok(curscr, TRUE);
  drawn_valid = false;
}

void DrawCell(int column, int row, uint16_t cell) {
  Look look = LookOf(uint8_t(cell >> 8));
  attr_t attributes = A_NORMAL;
  if (look.blink) attributes |= A_BLINK;
  if (look.underline) attributes |= A_UNDERLINE;
  short pair = 0;
  wchar_t text[2] = {glyphs[cell & 0xFF], L'\0'};
  if (colour_count == 16) {
    pair = PairNumber(look.foreground, look.background);
  } else {
    if (look.foreground & 8) attributes |= A_BOLD;
    if (colour_count == 8) {
      pair = PairNumber(look.foreground & 7, look.background);
    } else {
      if (look.background != 0) attributes |= A_REVERSE;
      if ((look.foreground & 7) == look.background) text[0] = L' ';
    }
  }
  cchar_t character;
  setcchar(&character, text, attributes, pair, nullptr);
  mvwadd_wch(stdscr, row, column, &character);
}

bool DrawCells() {
  int rows = ScreenRows();
  if (rows != drawn_rows) {
    drawn_rows = rows;
    drawn_valid = false;
  }
  bool changed = !drawn_valid;
  if (!drawn_valid) {
    werase(stdscr);
    drawn.assign(size_t(rows) * kScreenColumns, 0);
  }
  int visible_rows = std::min(rows, LINES);
  int visible_columns = std::min(kScreenColumns, COLS);
  for (int row = 0; row < visible_rows; ++row) {
    for (int column = 0; column < visible_columns; ++column) {
      uint16_t cell = ScreenCell(column, row);
      uint16_t& last = drawn[size_t(row) * kScreenColumns + column];
      if (drawn_valid && last == cell) continue;
      DrawCell(column, row, cell);
      last = cell;
      changed = true;
    }
  }
  drawn_valid = true;
  return changed;
}

bool PlaceCursor() {
  CursorPlace cursor = CursorOnPage(ActiveDisplayPage());
  bool visible = !CursorHidden() && cursor.row >= 0 && cursor.row < std::min(drawn_rows, LINES) &&
                 cursor.column >= 0 && cursor.column < std::min(kScreenColumns, COLS);
  bool changed = false;
  if (int(visible) != drawn_cursor_visible) {
    curs_set(visible ? 1 : 0);
    drawn_cursor_visible = visible;
    changed = true;
  }
  if (visible &&
      (changed || cursor.column != drawn_cursor.column || cursor.row != drawn_cursor.row)) {
    drawn_cursor = cursor;
    changed = true;
  }
  if (visible) wmove(stdscr, drawn_cursor.row, drawn_cursor.column);
  return changed;
}

void Draw() {
  FollowTerminalSize();
  bool cells_changed = DrawCells();
  bool cursor_changed = PlaceCursor();
  if (cells_changed || cursor_changed) wrefresh(stdscr);
}

// ---- Keys -----------------------------------------------------------------------------------

// The terminal went away (its window closed, its line hung up): keep running headless.
void LoseTerminal() {
  GiveBack(false);
  place = Place::kHeadless;
}

// Reads what waits on the terminal, waiting up to timeout_ms for the first of it; false when
// the terminal is gone.
bool ReadWaitingBytes(int timeout_ms, std::vector<uint16_t>& keys, bool& bytes_came) {
  for (;;) {
    pollfd ready{in_fd, POLLIN, 0};
    if (poll(&ready, 1, timeout_ms) <= 0) return true;
    timeout_ms = 0;
    if (!(ready.revents & POLLIN)) return (ready.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
    char buffer[256];
    ssize_t count = read(in_fd, buffer, sizeof buffer);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (count <= 0) return false;
    DecodeTerminalBytes(key_decoder, std::string_view(buffer, size_t(count)), keys);
    bytes_came = true;
  }
}

// Returns whether keys were taken in.
bool TakeInKeys() {
  RefreshTerminal(false);
  if (!shown || !input_open) return false;
  std::vector<uint16_t> keys;
  bool bytes_came = false;
  bool open = ReadWaitingBytes(0, keys, bytes_came);
  if (bytes_came) last_key_byte_ms = MonotonicMs();
  // A sequence cut short (a lone ESC, most often) is waited for here, briefly, so that the Esc
  // key does not have to wait for the program's next look at the keyboard.
  while (open && !key_decoder.pending.empty()) {
    long long left = kEscapeWaitMs - (MonotonicMs() - last_key_byte_ms);
    if (left <= 0) {
      DecodeTerminalPause(key_decoder, keys);
      break;
    }
    bytes_came = false;
    open = ReadWaitingBytes(int(left), keys, bytes_came);
    if (bytes_came) last_key_byte_ms = MonotonicMs();
  }
  for (uint16_t key : keys) PushKeyWord(key);
  if (!open) LoseTerminal();
  return !keys.empty();
}

void FeedKeyboard() {
  TakeInKeys();
}

// Keys typed while the program does something else go into the buffer now, as the PC's
// keyboard interrupt puts them there; otherwise the waiting input would end every wait at once.
// The screen is brought up to date before the processor is given back, whatever the rate limit
// of the polls: the wait may be long, and the sysop must see what the program has drawn.
bool BeforeWait() {
  RefreshTerminal(true);
  // A terminal whose size changes are not signalled to us (one we were not started on) is
  // looked at about once a second, so that a resized window is drawn anew soon after.
  if (shown && !size_changes_signalled) ClockMattersAt(TicksRaised() + kSizeLookTicks);
  // Only keys taken in now end the wait: one the program leaves in the buffer on purpose (while
  // it pauses) must not turn its pause into a spin.
  return TakeInKeys();
}

}  // namespace

void StartTerminal() {
  const ConsoleSetting& console = machine_settings().console;
  switch (console.kind) {
    case ConsoleKind::kNone:
      place = Place::kHeadless;
      break;
    case ConsoleKind::kDevice: {
      place = Place::kDevice;
      device_path = console.device;
      // Told at once, though the screen is first drawn later: a visit may never get there.
      const int fd = open(device_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
      if (fd < 0) {
        Diagnose("QUILL_CONSOLE: cannot open " + device_path + ": " + SystemReason(errno));
      } else {
        if (!isatty(fd)) Diagnose("QUILL_CONSOLE: " + device_path + " is not a terminal");
        close(fd);
      }
      break;
    }
    case ConsoleKind::kAuto:
      place = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) ? Place::kStdio : Place::kHeadless;
      break;
  }
  if (place == Place::kHeadless || hooks_added) return;
  hooks_added = true;
  SetKeyboardFeeder(FeedKeyboard);
  AddBeforeWaitHook(BeforeWait);
}

void RefreshTerminal(bool force) {
  if (place == Place::kHeadless) return;
  if (!shown) {
    if (!TakeOver()) {
      place = Place::kHeadless;
      return;
    }
    force = true;
  }
  long long now = MonotonicMs();
  if (!force && now - last_draw_ms < kRefreshIntervalMs && !size_changed) return;
  last_draw_ms = now;
  Draw();
}

bool TerminalShown() {
  RefreshTerminal(true);
  return place != Place::kHeadless && shown && input_open;
}

void ReleaseStandardStreamsToLine() {
  if (place != Place::kStdio) return;
  GiveBack(false);
  place = Place::kHeadless;
}

void ResetTerminal() {
  GiveBack(false);
  place = Place::kHeadless;
  device_path.clear();
  // The wait's hooks and the keyboard's feeder are reset with their modules.
  hooks_added = false;
  size_changed = 0;
  size_changes_signalled = false;
  last_draw_ms = 0;
  last_key_byte_ms = 0;
}

}  // namespace pc
