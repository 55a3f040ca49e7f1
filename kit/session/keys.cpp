#include "kit/session/keys.h"

#include <string>

#include "kit/base/serial.h"
#include "kit/form.h"
#include "kit/session/colours.h"
#include "kit/session/output.h"
#include "kit/session/screen_saver.h"
#include "kit/session/state.h"
#include "kit/session/status_line.h"
#include "kit/session/time_keeping.h"
#include "kit/session/zoom_view.h"
#include "pc/bios/key_sequences.h"
#include "pc/core/control_characters.h"
#include "pc/core/interrupts.h"
#include "pc/core/program.h"
#include "pc/core/timer.h"
#include "pc/core/wait.h"

namespace kit {

bool ext_key = false;

namespace {

namespace ascii = pc::ascii;

// The first byte of a caller's two-byte key: ESC starts a terminal's cursor and function keys.
// The viewer's form takes 0 for it, as the local keyboard gives them.
constexpr uint8_t kRemotePrefix = kViewerForm ? 0 : ascii::kEsc;
// An empty poll gives the processor back with no timeout of its own: any key, a byte on the
// line, the end of the session and every counted minute end the wait, and the timer bounds it
// by the next tick that matters (see SayWhenTheClockMatters).
constexpr int kUntilSomethingComes = -1;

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

// A caller's terminal sends its cursor, editing, keypad and function keys as escape sequences
// (pc/bios/key_sequences.h). Each is one two-byte key whose second byte is the scan code the
// same key gives at the console, so that prompts ignore it and the zoom view moves with it; a
// keypad key that types a character is that character. ESC and a byte that starts no sequence
// stay what they always were on the line: a two-byte key of that byte.
//
// A sequence may reach the door in parts, so what has come of one is held for the rest. The
// bound is 10 timer ticks after its last byte, 0.49 to 0.55 s. A terminal sends a key in one
// write, but the way may part it: a serial line carries a character in 33 ms at 300 bps, so a
// few character times fit at every rate from 75 bps up; and a telnet caller's write cut into
// two segments sends the second only once the first is acknowledged (Nagle's rule), a round
// trip later: up to 300 ms across the world, with up to 200 ms of delayed acknowledgement on
// top. Holding longer costs little: a lone ESC is no key at any prompt, and only a key typed
// within the bound after it is taken as its second byte.
constexpr int64_t kSequenceHoldTicks = 10;
// Longer than any key's sequence; one this long is no key, and the rest of it is dropped up to
// its final byte.
constexpr size_t kLongestSequence = 16;

// The bytes read from the line and not yet handed out: an ordinary key, or what has come of a
// sequence.
std::string held;
// The tick from which what is held of an unfinished sequence counts as it stands.
int64_t held_until_tick = 0;
// The rest of a sequence too long to hold is being dropped.
bool dropping_sequence = false;

bool HoldsUnfinishedSequence() {
  return !held.empty() && uint8_t(held[0]) == ascii::kEsc &&
         pc::ReadKeySequence(held).kind == pc::KeySequence::Kind::kIncomplete;
}

// Whether a byte is still part of the overlong sequence being dropped: its parameter and
// intermediate bytes are, and more may follow; its final byte is, and ends it. Any other byte
// breaks it off and is read as it comes.
bool DropsSequenceByte(uint8_t byte) {
  dropping_sequence = byte >= 0x20 && byte <= 0x3F;
  return dropping_sequence || (byte >= 0x40 && byte <= 0x7E);
}

// Takes in what the line holds, as far as it can still make a sequence: a first byte, and after
// an ESC the bytes up to the end of its sequence.
void TakeInFromTheLine() {
  while (held.empty() || HoldsUnfinishedSequence()) {
    const uint8_t byte = FossilRead();
    if (byte == 0) return;  // nothing waits: the line has been asked, as on every poll
    if (dropping_sequence && DropsSequenceByte(byte)) {
      idle_minutes = 0;
      continue;
    }
    held.push_back(char(byte));
    held_until_tick = pc::TicksRaised() + kSequenceHoldTicks;
    if (held.size() == kLongestSequence && HoldsUnfinishedSequence()) {
      held.clear();
      dropping_sequence = true;
    }
  }
}

uint8_t TakeHeld(size_t count) {
  const uint8_t first = uint8_t(held[0]);
  held.erase(0, count);
  return first;
}

uint8_t TwoByteKey(uint8_t key) {
  ext_key = true;
  if (key != 0) idle_minutes = 0;
  return key;
}

// The key of a sequence, which starts what is held; 0 while the rest of it may still come.
uint8_t KeyOfSequence(const pc::KeySequence& sequence) {
  using Kind = pc::KeySequence::Kind;
  switch (sequence.kind) {
    case Kind::kKey:
      TakeHeld(sequence.length);
      return TwoByteKey(sequence.scan_code);
    case Kind::kCharacter:
      TakeHeld(sequence.length);
      idle_minutes = 0;
      return sequence.character;
    case Kind::kIncomplete:
      if (pc::TicksRaised() < held_until_tick) return 0;
      break;
    case Kind::kNotASequence:
    case Kind::kNoKey:  // used up by the caller, never given here
      break;
  }
  // ESC and the byte after it, or a lone ESC (0); the rest of an unfinished sequence goes too.
  const uint8_t second = held.size() > 1 ? uint8_t(held[1]) : 0;
  TakeHeld(sequence.kind == Kind::kNotASequence ? 2 : held.size());
  return TwoByteKey(second);
}

// A received 0 cannot be told from an empty line, so only other bytes count as the caller's
// activity; otherwise an idle remote caller would never reach the idle limit.
uint8_t ReadRemoteKey() {
  if constexpr (kViewerForm) {
    uint8_t key = FossilRead();
    if (key == kRemotePrefix) {
      ext_key = true;
      key = FossilRead();
    }
    if (key != 0) idle_minutes = 0;
    return key;
  }
  for (;;) {
    TakeInFromTheLine();
    if (held.empty()) return 0;
    if (uint8_t(held[0]) != ascii::kEsc) {
      idle_minutes = 0;
      return TakeHeld(1);
    }
    const pc::KeySequence sequence = pc::ReadKeySequence(held);
    if (sequence.kind != pc::KeySequence::Kind::kNoKey) return KeyOfSequence(sequence);
    // A sequence that is no key is used up whole; the caller did press something.
    TakeHeld(sequence.length);
    idle_minutes = 0;
  }
}

bool CarrierWatched() {
  if (comm_port < 1 || comm_port > 4) return false;
  if constexpr (kViewerForm) return true;
  return !local_override;
}

Text PausePrompt() {
  return "\r\n" + ColorCode(kBrightMagenta) + "Please Press " + ColorCode(kBlue) + "[" +
         ColorCode(kBrightRed) + "SPACE" + ColorCode(kBlue) + "]" + ColorCode(kBrightMagenta) +
         " To Continue  " + ColorCode(kResetColour);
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
    if (key == 0) {
      SayWhenTheClockMatters();
      // What has come of a sequence counts as it stands once its bound has passed.
      if (HoldsUnfinishedSequence()) pc::ClockMattersAt(held_until_tick);
      pc::WaitForInput(kUntilSomethingComes);
    }
  }
  // The idle console shows the screen saver; the key that ends it is used up. The viewer has no
  // idle limit of its own and takes 9.
  const uint8_t saver_after = kViewerForm ? 9 : uint8_t(idle_limit);
  if (idle_minutes > saver_after && !door_mode && !in_saver && saver_enabled) ScreenSaver();
  // Ctrl-R opens the zoom view, once: inside it Ctrl-R is an ordinary key. A caller's ESC and
  // Ctrl-R is no Ctrl-R in the door; the viewer opens it for Alt+E too.
  if (key == ascii::kCtrlR && !in_zoom && (kViewerForm || !ext_key)) {
    in_zoom = true;
    ZoomView();
    return 0;
  }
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
    } else if ((key == ascii::kBackspace || key == ascii::kDelete) && !answer.empty()) {
      answer.pop_back();
      SendText("\b \b");
    }
  } while (key != ascii::kCr && !SessionOver());
  SendLine(Text());
  return answer;
}

void PressSpace() {
  FossilPurgeInput();
  // Typed ahead too: what has come of a key sequence and not been handed out.
  held.clear();
  dropping_sequence = false;
  SendText(PausePrompt());
  while (GetKey() != ascii::kSpace && !SessionOver()) {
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
  held.clear();
  held_until_tick = 0;
  dropping_sequence = false;
}

}  // namespace kit
