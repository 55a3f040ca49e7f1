// Display files that dress the menus: one base name stands for up to four variants, and the
// richest one that exists is shown.
#pragma once

#include "kit/base/text.h"

namespace kit {

// Clears the screen first (when clear_before_display), then shows base.kmz, else base.pcb,
// else base.ans for a "GR" caller or base.asc for everyone else; a "GR" caller without an
// .ans file gets the .asc one. Shows nothing when no variant is there.
void ShowDisplayFile(const Text& base);

// One code file: pipe codes (|Cbf colour, |Pnn column) or @X codes (@Xbf colour), translated
// into ANSI colour for a colour caller and swallowed for everyone else. False, with nothing
// sent, when the file cannot be opened or read: it then counts as missing.
bool ShowPipeCodeFile(const Text& name);
bool ShowAtCodeFile(const Text& name);

// The ANSI text for colour code b (background) f (foreground), each a PC colour digit 0-F.
Text ColourPrefix(uint8_t b, uint8_t f);

}  // namespace kit
