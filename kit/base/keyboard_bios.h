// The local side of the door: where the hardware cursor stands and how it looks, the local text
// colours, the local keyboard's lock keys and buffer, and the program's environment.
#pragma once

#include <cstdint>

#include "kit/base/text.h"

namespace kit {

// The last mode given to SetCursorShape: 1 shown, 0 hidden.
extern uint8_t cursor_visible;

// Local screen and cursor; positions are 0-based.
uint8_t ActivePage();
uint8_t CursorColumn();
uint8_t CursorRow();
// Mode 1 shows a full-block cursor; any other mode hides it.
void SetCursorShape(uint8_t mode);
// The BIOS cursor shape itself: start line in the high byte, end line in the low one. Kept at
// start-up and given back at exit, whatever the program did with the cursor meanwhile.
uint16_t CursorShapeWord();
void SetCursorShapeWord(uint16_t shape);
// A foreground of 16 or more also sets blink; the background keeps its low 3 bits.
void SetLocalColours(uint8_t foreground, uint8_t background);
// SetLocalColours, then the local screen cleared in them with the cursor at the top left.
void ClearLocalScreen(uint8_t foreground, uint8_t background);

// Local keyboard.
void FlushKeyboard();
bool CapsLockOn();
bool NumLockOn();
bool ScrollLockOn();
bool InsertOn();
// Insert is set when on is 1 and cleared otherwise; the other shift flags stay as they are.
void SetInsertState(uint8_t on);

// The value of the program's environment entry for name; empty when there is none.
Text GetEnvValue(const Text& name);

// cursor_visible back to 1, as at start.
void ResetKeyboardBiosHelpers();

}  // namespace kit
