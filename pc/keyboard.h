// Keyboard BIOS (interrupt 16h) over a buffer of key words: the character in the low byte, the
// scan code in the high byte. The sysop's terminal feeds the buffer, and so do tests.
#pragma once

#include <cstdint>

namespace pc {

void InstallKeyboardBios();

void PushKeyWord(uint16_t key_word);
bool KeyWordWaiting();
void ClearKeyWords();

// Called before the buffer is looked at, so that keys typed since the last look are in it.
using KeyboardFeeder = void (*)();
void SetKeyboardFeeder(KeyboardFeeder feeder);

}  // namespace pc
