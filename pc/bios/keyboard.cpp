#include "pc/bios/keyboard.h"

#include <array>

#include "pc/core/bios_data.h"
#include "pc/core/interrupts.h"
#include "pc/core/memory.h"
#include "pc/core/program.h"
#include "pc/core/wait.h"

namespace pc {

namespace {

// A ring of key words; only the program's own flow touches it (the feeder runs inside 16h).
std::array<uint16_t, kKeyBufferSize> key_words;
int first_key = 0;
int key_count = 0;
KeyboardFeeder keyboard_feeder = nullptr;

// How long one wait for a key lasts before the feeder is asked again; input on a watched
// descriptor or a signal ends the wait sooner.
constexpr int kKeyWaitMs = 250;

void FeedKeys() {
  if (keyboard_feeder != nullptr) keyboard_feeder();
}

uint16_t PeekKeyWord() {
  return key_words[first_key];
}

uint16_t PopKeyWord() {
  uint16_t key_word = key_words[first_key];
  first_key = (first_key + 1) % kKeyBufferSize;
  --key_count;
  return key_word;
}

// Waits for a key, giving the processor back between looks. A program asked to end gets a
// zero key word rather than a wait that never ends, so that it reaches its own way out.
uint16_t ReadKeyWord() {
  for (;;) {
    FeedKeys();
    if (key_count > 0) return PopKeyWord();
    if (TerminationRequested()) return 0;
    WaitForInput(kKeyWaitMs);
  }
}

void KeyboardRoutine(Registers& r) {
  switch (r.ah()) {
    case 0x00:  // read key: AX = key word, waiting for one
      r.ax = ReadKeyWord();
      break;
    case 0x01:  // key waiting?: zero flag set when none, else AX = the key, left in the buffer
      FeedKeys();
      r.zero = key_count == 0;
      if (key_count > 0) r.ax = PeekKeyWord();
      break;
    case 0x02:  // shift flags: AL = the flag byte at 0040h:0017h
      r.set_al(PeekByte(kBiosDataSegment, kBdaShiftFlags));
      break;
    default:  // functions the programs never ask for: registers unchanged
      break;
  }
}

}  // namespace

void InstallKeyboardBios() {
  ClearKeyWords();
  SetVector(0x16, RegisterRoutine(KeyboardRoutine));
}

bool PushKeyWord(uint16_t key_word) {
  if (key_count == kKeyBufferSize) return false;
  key_words[(first_key + key_count) % kKeyBufferSize] = key_word;
  ++key_count;
  return true;
}

bool KeyWordWaiting() {
  return key_count > 0;
}

void ClearKeyWords() {
  first_key = 0;
  key_count = 0;
}

void SetKeyboardFeeder(KeyboardFeeder feeder) {
  keyboard_feeder = feeder;
}

void ResetKeyboard() {
  ClearKeyWords();
  keyboard_feeder = nullptr;
}

}  // namespace pc
