// The door information file the BBS leaves for us, one value a line: DOOR.SYS, or DOOR32.SYS
// as the BBS packages of today write it.
//
// Reading it is three steps, kept apart so that the parsing can be tested and fuzzed on lines
// alone: the file's first lines are read (ReadDropFileLines), parsed into the caller's fields
// (ParseDoorSys, ParseDoor32Sys), and the fields stored in the session state (ApplyDropFile).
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
  // DOOR32.SYS names a connection for port 1 (comm type 1 or 2), by its handle: an inherited
  // descriptor, or -1 when the handle is none (a BBS that runs its doors over standard input
  // and output writes -1).
  bool hands_over_line = false;
  int line_handle = -1;
  bool line_telnet = false;  // the connection speaks telnet
  friend bool operator==(const DropFileFields&, const DropFileFields&) = default;
};

// DOOR.SYS is not looked at past this line, DOOR32.SYS past its eleventh.
inline constexpr size_t kDoorSysLines = 20;
inline constexpr size_t kDoor32SysLines = 11;

enum class DropFileKind { kDoorSys, kDoor32Sys };

// Reads the drop file of door_directory into the session state: door.sys when there is one,
// else door32.sys (names matched in any case). Then switches on the status line and door mode
// and puts the tick handler in place. When neither can be opened, comm_port becomes 255,
// nothing else changes, and the sysop is told why (pc::Diagnose).
void ReadDoorInfo();
// The same for the drop file the path names: DOOR32.SYS by its name, in any case; any other
// name is read as DOOR.SYS.
void ReadDoorInfoFile(const std::string& path);
DropFileKind DropFileKindOf(const std::string& path);

// The first count lines of the text file at the DOS path, each cut to a text's 255 characters
// (the rest of a line is skipped); fewer when the file ends first. False when the file cannot
// be opened.
// failure, when given, gets the DOS error code of a file that could not be opened.
bool ReadDropFileLines(const std::string& path, size_t count, std::vector<Text>& lines,
                       int* failure = nullptr);

// The fields of DOOR.SYS from its lines, line 1 first. A line the file lacks counts as empty;
// lines past kDoorSysLines are ignored.
DropFileFields ParseDoorSys(std::span<const Text> lines);
// The fields of DOOR32.SYS from its lines: comm type (0 local, 1 serial, 2 telnet), handle,
// rate, BBS name, user number, real name, alias, security level, minutes left, emulation (0
// ASCII, 1 ANSI and up) and node. Types 1 and 2 are a caller on port 1, whatever the handle;
// any other a local visit. The name is the real name, or the alias when that is empty; there is
// no location.
DropFileFields ParseDoor32Sys(std::span<const Text> lines);

// Stores the fields in the session state (comm_port, dte_rate, user_name, ...), and settles
// port 1's line for a handed-over connection (pc::TakeHandedOverLine).
void ApplyDropFile(const DropFileFields& fields);
// Which line the drop file's connection got, as a line for the log; empty when the drop file
// hands none over.
const std::string& HandedOverLineNote();
void ResetDoorInfo();

}  // namespace kit
