// A small program of the machine for the tests of the sysop's terminal: it draws a box and
// coloured text through the console, shows every key word it reads as hex, and ends on a key.
//
// Arguments, any of:
//   exit=N        end with exit code N (0)
//   end=HHHH      the key word that ends it (2D00, Alt+X)
//   idle=N        do not wait for keys: look at the keyboard N times, then end
//   quit          end at once, before drawing anything
//   message=TEXT  write TEXT as a line on standard output first
//   hidecursor    hide the cursor through the video BIOS
//   page          fill the screen with a page of text, a character at a time, looking at the
//                 keyboard after each, then show "PAGE DONE"
//   release       the caller's line takes standard input and output
//   releaselater  the same, once the screen has been shown
//   ignoreend     go on when asked to end (a termination signal), showing "Asked to end"
//   grace=N       a further termination signal ends it at once N ms after the first (3000)
//   winch         at the end, write whether SIGWINCH still has a handler as a line on standard
//                 output ("SIGWINCH handled" or "SIGWINCH default")
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "pc/bios/console.h"
#include "pc/bios/video_bios.h"
#include "pc/core/arguments.h"
#include "pc/core/interrupts.h"
#include "pc/core/program.h"
#include "pc/core/wait.h"
#include "pc/machine.h"
#include "pc/terminal/terminal.h"

namespace {

struct ProbeOptions {
  int exit_code = 0;
  uint16_t end_key = 0x2D00;
  int idle_looks = -1;
  bool quit = false;
  std::string message;
  bool hide_cursor = false;
  bool page = false;
  bool release = false;
  bool release_later = false;
  bool ignore_end = false;
  bool winch = false;
};

ProbeOptions options;

void ReadOptions() {
  for (int i = 1; i <= pc::ParamCount(); ++i) {
    std::string argument = pc::ParamStr(i);
    auto value = [&](const char* prefix) -> const char* {
      std::string p(prefix);
      return argument.rfind(p, 0) == 0 ? argument.c_str() + p.size() : nullptr;
    };
    if (const char* v = value("exit=")) options.exit_code = std::atoi(v);
    if (const char* v = value("end=")) options.end_key = uint16_t(std::strtoul(v, nullptr, 16));
    if (const char* v = value("idle=")) options.idle_looks = std::atoi(v);
    if (const char* v = value("message=")) options.message = v;
    if (const char* v = value("grace=")) pc::SetEndGrace(std::atoi(v));
    options.quit = options.quit || argument == "quit";
    options.hide_cursor = options.hide_cursor || argument == "hidecursor";
    options.winch = options.winch || argument == "winch";
    options.page = options.page || argument == "page";
    options.release = options.release || argument == "release";
    options.release_later = options.release_later || argument == "releaselater";
    options.ignore_end = options.ignore_end || argument == "ignoreend";
  }
}

void Write(const std::string& bytes) {
  for (char c : bytes) pc::ConsoleWrite(uint8_t(c));
}

void MoveTo(int row, int column) {  // 1-based, as ANSI counts
  Write("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
}

// The cursor is left at row 10, column 20 (0-based: 9, 19).
void ParkCursor() {
  MoveTo(10, 20);
}

void DrawScreen() {
  Write("\x1b[0m\x1b[2J");
  Write("\x1b[1;33;44m");
  MoveTo(3, 5);
  Write("\xC9" + std::string(10, '\xCD') + "\xBB");
  MoveTo(4, 5);
  Write("\xBA  QUILL   \xBA");
  MoveTo(5, 5);
  Write("\xC8" + std::string(10, '\xCD') + "\xBC");
  Write("\x1b[0m");
  MoveTo(2, 1);
  Write("\x1b[5;31mBLINK\x1b[0m " + std::string(74, 'x'));
  MoveTo(8, 1);
  Write("Keys:");
  MoveTo(pc::ScreenRows(), 1);
  Write("Bottom row");
  ParkCursor();
}

bool KeyWaiting() {
  pc::Registers r;
  r.set_ah(0x01);
  pc::Intr(0x16, r);
  return !r.zero;
}

uint16_t ReadKey() {
  pc::Registers r;
  r.set_ah(0x00);
  pc::Intr(0x16, r);
  return r.ax;
}

void HideCursor() {
  pc::Registers r;
  r.set_ah(0x01);
  r.cx = 0x2000;
  pc::Intr(0x10, r);
}

void ShowKey(int number, uint16_t key) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "%04X", key);
  MoveTo(9 + number / 12, 1 + (number % 12) * 5);
  Write(hex);
  ParkCursor();
}

void WritePage() {
  for (int row = 11; row <= 22; ++row) {
    MoveTo(row, 1);
    for (int column = 0; column < 79; ++column) {
      pc::ConsoleWrite(uint8_t('a' + (row + column) % 26));
      KeyWaiting();
    }
  }
  MoveTo(23, 1);
  Write("PAGE DONE");
  ParkCursor();
}

// Looks at the keyboard and shows what comes, until the end key, the idle looks run out or
// the program is asked to end.
void ShowKeys() {
  int shown = 0;
  bool told_of_end = false;
  for (int looks = 0; options.idle_looks < 0 || looks < options.idle_looks; ++looks) {
    if (pc::TerminationRequested()) {
      if (!options.ignore_end) return;
      if (!told_of_end) {
        MoveTo(7, 1);
        Write("Asked to end");
        ParkCursor();
        told_of_end = true;
      }
    }
    if (!KeyWaiting()) {
      pc::WaitForInput(options.idle_looks < 0 ? 100 : 10);
      continue;
    }
    uint16_t key = ReadKey();
    ShowKey(shown++, key);
    if (key == options.end_key) return;
  }
}

int ProbeBody() {
  ReadOptions();
  if (options.release) pc::ReleaseStandardStreamsToLine();
  if (!options.message.empty()) pc::WriteOutputLine(options.message);
  if (options.quit) return options.exit_code;
  DrawScreen();
  if (options.hide_cursor) HideCursor();
  if (options.page) WritePage();
  if (options.release_later) {
    KeyWaiting();
    pc::ReleaseStandardStreamsToLine();
  }
  ShowKeys();
  if (options.winch) {
    struct sigaction current {};
    sigaction(SIGWINCH, nullptr, &current);
    pc::WriteOutputLine(current.sa_handler == SIG_DFL ? "SIGWINCH default" : "SIGWINCH handled");
  }
  return options.exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  pc::RunProgram(argc, argv, ProbeBody);
}
