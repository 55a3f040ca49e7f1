#include "kit/session/keys.h"

#include "kit/base/serial.h"
#include "kit/form.h"
#include "kit/session/colours.h"
#include "kit/session/output.h"
#include "kit/session/screen_saver.h"
#include "kit/session/state.h"
#include "kit/session/status_line.h"
#include "kit/session/time_keeping.h"
#include "kit/session/zoom_view.h"
#include "pc/core/interrupts.h"
#include "pc/core/program.h"
#include "pc/core/wait.h"

namespace kit {

namespace {

constexpr uint8_t kBackspace = 8;
// What the Backspace key of most terminals sends; a caller means the same by it.
constexpr uint8_t kDelete = 127;
constexpr uint8_t kCr = 13;
constexpr uint8_t kSpace = 32;
constexpr uint8_t kCtrlR = 18;
// The first byte of a caller's two-byte key: ESC starts a terminal's cursor and function keys.
// The viewer's form takes 0 for it, as the local keyboard gives them.
constexpr uint8_t kRemotePrefix = kViewerForm ? 0 : 27;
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

// A caller's terminal sends its cursor and editing keys as escape sequences: ESC "[" or ESC "O"
// and a letter, or ESC "[", a digit and "~". Each is one two-byte key whose second byte is the
// scan code the same key gives at the console, so that prompts ignore it and the zoom view
// moves with it. The bytes of a sequence already read from the line wait here.
constexpr uint8_t kEsc = 27;
constexpr int kLongestSequence = 4;
uint8_t received[kLongestSequence];
int received_count = 0;

enum class Match { kKey, kBegun, kNone };

// ESC "[" or ESC "O" and a letter: Up, Down, Right, Left, Home, End.
constexpr char kSequenceLetters[] = "ABCDHF";
constexpr uint8_t kLetterScanCodes[] = {0x48, 0x50, 0x4D, 0x4B, 0x47, 0x4F};

uint8_t LetterScanCode(uint8_t letter) {
  for (int i = 0; kSequenceLetters[i] != '\0'; ++i) {
    if (letter == uint8_t(kSequenceLetters[i])) return kLetterScanCodes[i];
  }
  return 0;
}

// ESC "[" n "~": 1 Home, 2 Ins, 3 Del, 4 End, 5 PgUp, 6 PgDn.
constexpr uint8_t kTildeScanCodes[7] = {0, 0x47, 0x52, 0x53, 0x4F, 0x49, 0x51};

// What the received bytes, which start with ESC, make so far. The viewer reads no sequences.
[[maybe_unused]] Match MatchSequence(uint8_t& scan_code) {
  if (received_count == 1) return Match::kBegun;
  const uint8_t introducer = received[1];
  if (introducer != '[' && introducer != 'O') return Match::kNone;
  if (received_count == 2) return Match::kBegun;
  const uint8_t third = received[2];
  scan_code = LetterScanCode(third);
  if (scan_code != 0) return Match::kKey;
  if (introducer != '[' || third < '1' || third > '6') return Match::kNone;
  if (received_count == 3) return Match::kBegun;
  if (received[3] != '~') return Match::kNone;
  scan_code = kTildeScanCodes[third - '0'];
  return Match::kKey;
}

// The next byte of the line: those already received first.
uint8_t TakeLineByte() {
  if (received_count == 0) return FossilRead();
  const uint8_t byte = received[0];
  for (int i = 1; i < received_count; ++i) received[i - 1] = received[i];
  --received_count;
  return byte;
}

// A received 0 cannot be told from an empty line, so only other bytes count as the caller's
// activity; otherwise an idle remote caller would never reach the idle limit.
uint8_t ReadRemoteKey() {
  if constexpr (!kViewerForm) {
    // Take in what the line holds, as far as it can still make a sequence.
    bool more_came = false;
    uint8_t scan_code = 0;
    while (received_count < kLongestSequence &&
           (received_count == 0 ||
            (received[0] == kEsc && MatchSequence(scan_code) == Match::kBegun))) {
      const uint8_t byte = FossilRead();
      if (byte == 0) break;
      received[received_count++] = byte;
      more_came = true;
    }
    // Nothing waits: the line has been asked once, as on every poll.
    if (received_count == 0) return 0;
    if (received[0] == kEsc) {
      const Match match = MatchSequence(scan_code);
      if (match == Match::kKey) {
        received_count = 0;
        ext_key = true;
        idle_minutes = 0;
        return scan_code;
      }
      // ESC "[" with the rest still on its way: the next poll, after the wait every empty poll
      // makes, takes it in. A sequence that came no further by then, or that made no key, is
      // read byte by byte below, as any other ESC and what follows it.
      if (match == Match::kBegun && received_count >= 2 && more_came) {
        idle_minutes = 0;
        return 0;
      }
    }
  }
  uint8_t key = TakeLineByte();
  if (key == kRemotePrefix) {
    ext_key = true;
    key = TakeLineByte();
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
      pc::WaitForInput(kUntilSomethingComes);
    }
  }
  // The idle console shows the screen saver; the key that ends it is used up. The viewer has no
  // idle limit of its own and takes 9.
  const uint8_t saver_after = kViewerForm ? 9 : uint8_t(idle_limit);
  if (idle_minutes > saver_after && !door_mode && !in_saver && saver_enabled) ScreenSaver();
  // Ctrl-R opens the zoom view, once: inside it Ctrl-R is an ordinary key. A caller's ESC and
  // Ctrl-R is no Ctrl-R in the door; the viewer opens it for Alt+E too.
  if (key == kCtrlR && !in_zoom && (kViewerForm || !ext_key)) {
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
  // Typed ahead too: the start of a key sequence read from the line but not yet handed out.
  received_count = 0;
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
  received_count = 0;
}

}  // namespace kit
