// The kit's start-up and its exit procedure, the log file, and the date and time texts that
// stamp the log's lines.
#pragma once

#include <cstdint>

#include "kit/base/text.h"

namespace kit {

// Runs once before the program's body: the session state's initial values, the screen, the
// saved cursor shape and tick vector, program_directory, and KitShutdown on the exit chain.
void KitStartup();
// The kit's exit procedure: resets the caller's colours, takes the tick handler off, closes
// the line and gives the cursor back its shape, then hands over to the previous procedure.
void KitShutdown();
// Forgets the exit procedures KitStartup found, as before it ran.
void ResetStartup();

// Appends one line to door_directory\program_tag.log: date, time and the message, its control
// bytes shown as "?". The line goes whole or not at all. The viewer
// keeps no log: its form of the kit leaves this out, and its callers' door-only branches name it.
void WriteLog(const Text& message);

// "hh:mm AM" with the hour right-aligned; "MM/DD/YY". Both from the DOS clock.
Text TimeText();
Text DateText();
// The 4-character date code and its MM/DD/YY reading.
Text EncodeDate(uint16_t month, uint16_t day, uint16_t year);
Text DecodeDate(const Text& code);

}  // namespace kit
