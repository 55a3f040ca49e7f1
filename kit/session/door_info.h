// The door information file the BBS leaves for us: DOOR.SYS, one value a line.
//
// Reading it is three steps, kept apart so that the parsing can be tested and fuzzed on lines
// alone: the file's first lines are read (ReadDropFileLines), parsed into the caller's fields
// (ParseDoorSys), and the fields stored in the session state (ApplyDropFile).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kit/base/text.h"
#include "kit/base/text_field.h"

namespace kit {

// What a drop file tells about the caller and the line, as the session state keeps it.
struct DropFileFields {
  uint8_t comm_port = 0;  // 0 local, 1..4 a serial port
  uint16_t dte_rate = 0;
  TextField<40> user_name;
  TextField<40> user_location;
  uint8_t security_level = 0;
  uint16_t minutes_in_file = 0;
  TextField<2> graphics_mode;  // "GR": the caller takes ANSI colour codes
};

// DOOR.SYS is not looked at past this line.
inline constexpr size_t kDoorSysLines = 20;

// Reads door_directory\door.sys into the session state, then switches on the status line and
// door mode and puts the tick handler in place. When the file cannot be opened, comm_port
// becomes 255 and nothing else changes.
void ReadDoorInfo();

// The first count lines of the text file at the DOS path, each cut to a text's 255 characters
// (the rest of a line is skipped); fewer when the file ends first. False when the file cannot
// be opened.
bool ReadDropFileLines(const std::string& path, size_t count, std::vector<Text>& lines);

// The fields of DOOR.SYS from its lines, line 1 first. A line the file lacks counts as empty;
// lines past kDoorSysLines are ignored.
DropFileFields ParseDoorSys(std::span<const Text> lines);

// Stores the fields in the session state (comm_port, dte_rate, user_name, ...).
void ApplyDropFile(const DropFileFields& fields);

}  // namespace kit
