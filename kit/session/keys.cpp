#include "kit/session/keys.h"

#include "kit/base/serial.h"
#include "kit/form.h"
#include "kit/session/output.h"
#include "kit/session/state.h"
#include "kit/session/status_line.h"
#include "pc/interrupts.h"
#include "pc/program.h"
#include "pc/wait.h"

namespace kit {

namespace {

constexpr uint8_t kBackspace = 8;
// What the Backspace key of most terminals sends; a caller means the same by it.
constexpr uint8_t kDelete = 127;
constexpr uint8_t kCr = 13;
constexpr uint8_t kSpace = 32;
// The first byte of a caller's two-byte key: ESC starts a terminal's cursor and function keys.
// The viewer's form takes 0 for it, as the local keyboard gives them.
constexpr uint8_t kRemotePrefix = kViewerForm ? 0 : 27;
// How long an empty poll gives the processor back. Any key, a byte on the line, the end of the
// session and every counted minute end the wait at once, so this only bounds how long the
// screen goes without a fresh status line when nothing at all happens.
constexpr int kIdleWaitMs = 1000;

// The scan code of a two-byte local key, handed out by the next read; 0 when none is pending.
uint8_t pending_scan_code = 0;

// Is a local key waiting? (keyboard BIOS 16h, 01h: zero flag clear when one is)
bool LocalKeyPressed() {
  if (pending_scan_code != 0) return true;
  pc::Registers registers;
  registers.set_ah(0x01);
  registers.zero = true;
  pc::Intr(0x16, registers);
  return !registers.zero;
}

// One byte of a local key (keyboard BIOS 16h, 00h): a key word whose character is 0 gives 0 and
// then its scan code.
uint8_t LocalReadKey() {
  if (pending_scan_code != 0) {
    const uint8_t scan_code = pending_scan_code;
    pending_scan_code = 0;
    return scan_code;
  }
  pc::Registers registers;
  registers.set_ah(0x00);
  pc::Intr(0x16, registers);
  if (registers.al() == 0) pending_scan_code = registers.ah();
  return registers.al();
}

uint8_t ReadLocalKey() {
  uint8_t key = LocalReadKey();
  if (key == 0 && LocalKeyPressed()) {
    ext_key = true;
    key = LocalReadKey();
    if (key != 0) idle_minutes = 0;
  } else {
    // A lone 0 was still a key pressed.
    idle_minutes = 0;
  }
  return key;
}

// A received 0 cannot be told from an empty line, so only other bytes count as the caller's
// activity; otherwise an idle remote caller would never reach the idle limit.
uint8_t ReadRemoteKey() {
  uint8_t key = FossilRead();
  if (key == kRemotePrefix) {
    ext_key = true;
    key = FossilRead();
  }
  if (key != 0) idle_minutes = 0;
  return key;
}

bool CarrierWatched() {
  if (comm_port < 1 || comm_port > 4) return false;
  if constexpr (kViewerForm) return true;
  return !local_override;
}

Text PausePrompt() {
  return "\r\n" + ColorCode("\x1b[1m\x1b[35;40m") + "Please Press " +
         ColorCode("\x1b[0m\x1b[34;40m") + "[" + ColorCode("\x1b[1m\x1b[31;40m") + "SPACE" +
         ColorCode("\x1b[0m\x1b[34;40m") + "]" + ColorCode("\x1b[1m\x1b[35;40m") +
         " To Continue  " + ColorCode("\x1b[0m");
}

bool Allowed(const Text& allowed, uint8_t key) {
  return key != 0 && allowed.view().find(char(key)) != std::string_view::npos;
}

}  // namespace

uint8_t GetKey() {
  ext_key = false;
  uint8_t key = 0;
  DrawStatusLine();
  if (!SessionOver()) {
    if (LocalKeyPressed()) {
      key = ReadLocalKey();
    } else if (remote_active) {
      key = ReadRemoteKey();
    }
    // Nothing came: give the processor back until something may have (a key on either side, a
    // counted minute, the end of the session) instead of spinning on the next poll.
    if (key == 0) pc::WaitForInput(kIdleWaitMs);
  }
  // The screen saver starts here, once it is part of the kit: when idle_minutes is past
  // idle_limit (the viewer: past 9), door_mode and in_saver are false and saver_enabled is set,
  // ScreenSaver runs and the key stays 0. Until then the saver never starts.
  //
  // The zoom view opens here, once it is part of the kit: a key of 18 (Ctrl-R) while in_zoom is
  // false and ext_key is false (the viewer: whatever ext_key) sets in_zoom, runs ZoomView and
  // returns 0. Until then Ctrl-R is an ordinary key.
  return key;
}

Text PromptInput(const Text& prompt, bool masked, const Text& allowed, uint8_t max_len) {
  Text answer;
  SendText(prompt);
  uint8_t key = 0;
  do {
    key = UpperChar(GetKey());
    if (ext_key) continue;
    if (Allowed(allowed, key) && answer.size() < max_len) {
      answer.push_back(key);
      SendChar(masked ? 'X' : key);
    } else if ((key == kBackspace || key == kDelete) && !answer.empty()) {
      answer.pop_back();
      SendText("\b \b");
    }
  } while (key != kCr && !SessionOver());
  SendLine(Text());
  return answer;
}

void PressSpace() {
  FossilPurgeInput();
  SendText(PausePrompt());
  while (GetKey() != kSpace && !SessionOver()) {
  }
  if (!SessionOver()) idle_minutes = 0;
}

bool SessionOver() {
  // A hang-up or kill signal ends the visit as a lost carrier does.
  if (pc::TerminationRequested()) return true;
  if (door_mode && CarrierWatched()) return !FossilCarrier() || time_up;
  return time_up;
}

void ResetKeys() {
  pending_scan_code = 0;
}

}  // namespace kit
