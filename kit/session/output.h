// Everything shown to the caller or the sysop goes out here: each character to the local screen
// through DOS and, while a remote caller is connected, down the serial line as well.
#pragma once

#include <cstdint>

#include "kit/base/text.h"

namespace kit {

void SendChar(uint8_t ch);
void SendText(const Text& text);
// The text, CR LF, then the page check.
void SendLine(const Text& text);
// The colour code itself for a "GR" caller who is not blind; the empty text for everyone else.
Text ColorCode(const Text& code);

// How SendChar waits char_delay milliseconds after a character. A procedure variable, so that
// the waits can be counted without waiting.
using DelayProcedure = void (*)(int32_t milliseconds);
extern DelayProcedure char_delay_wait;
// Sleeps the given milliseconds (the default of char_delay_wait).
void Delay(int32_t milliseconds);

// char_delay_wait back to Delay.
void ResetOutput();

}  // namespace kit
