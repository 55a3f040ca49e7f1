// The colour codes of the menus and prompts, one spelling each: the intensity first (bold or
// normal), then the colour on black, as the programs' screens send them. They go out through
// ColorCode, so that a caller without colour, or a blind one, gets none; the clear-screen code
// goes to everyone.
#pragma once

#include "kit/base/text.h"

namespace kit {

inline constexpr char kBrightRed[] = "\x1b[1m\x1b[31;40m";
inline constexpr char kBlue[] = "\x1b[0m\x1b[34;40m";
inline constexpr char kMagenta[] = "\x1b[0m\x1b[35;40m";
inline constexpr char kBrightMagenta[] = "\x1b[1m\x1b[35;40m";
inline constexpr char kCyan[] = "\x1b[0m\x1b[36;40m";
inline constexpr char kBrightCyan[] = "\x1b[1m\x1b[36;40m";
inline constexpr char kBrightWhite[] = "\x1b[1m\x1b[37;40m";
inline constexpr char kBold[] = "\x1b[1m";
inline constexpr char kResetColour[] = "\x1b[0m";
inline constexpr char kClearScreen[] = "\x1b[2J";

// A choice of a menu or prompt, "[K]  Label": the brackets blue, the key bright red, then two
// spaces and the label in bright magenta.
Text ChoiceText(const Text& key, const Text& label);

}  // namespace kit
