// Everything shown to the caller or the sysop goes out here: each character to the local screen
// through DOS and, while a remote caller is connected, down the serial line as well.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/base/text.h"

namespace kit {

void SendChar(uint8_t ch);
// SendChar of each byte of the span in turn, carried out a span at a time beneath: the local
// screen and the line see the same bytes and end in the same state.
void SendSpan(std::string_view bytes);
// SendSpan of the text's characters.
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
