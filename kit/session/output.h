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

}  // namespace kit
