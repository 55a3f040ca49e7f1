// Keyboard BIOS (interrupt 16h) over a buffer of key words: the character in the low byte, the
// scan code in the high byte. The sysop's terminal feeds the buffer, and so do tests.
#pragma once

#include <cstdint>

namespace pc {

void InstallKeyboardBios();

// Key words the buffer holds before it drops new ones, as a PC beeps when its buffer is full.
inline constexpr int kKeyBufferSize = 256;

// Adds a key word behind the others; returns false when the buffer was full and it was dropped.
bool PushKeyWord(uint16_t key_word);
bool KeyWordWaiting();
void ClearKeyWords();

// Called before the buffer is looked at, so that keys typed since the last look are in it.
using KeyboardFeeder = void (*)();
void SetKeyboardFeeder(KeyboardFeeder feeder);

// An empty buffer and no feeder.
void ResetKeyboard();

}  // namespace pc
