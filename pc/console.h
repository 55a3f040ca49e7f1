// The console's display output: an ANSI driver of our own, in the manner of the DOS console's,
// that writes characters and attributes into video memory and moves the BIOS cursor.
#pragma once

#include <cstdint>

namespace pc {

// The attribute the console writes with (the local text attribute): foreground in bits 0-3,
// background in bits 4-6, blink in bit 7.
extern uint8_t console_attribute;

// One byte of display output.
void ConsoleWrite(uint8_t ch);
// Clears the text window with console_attribute and puts the cursor at its top-left corner.
void ConsoleClearScreen();
// The bottom row of the text window, counted from 0 (24 on a 25-line screen).
int WindowBottom();
// Forgets any half-read sequence and the saved cursor; the attribute becomes light grey on black.
void ResetConsole();

}  // namespace pc
