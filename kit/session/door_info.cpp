#include "kit/session/door_info.h"

#include <string>

#include "kit/base/record_file.h"
#include "kit/base/serial.h"
#include "kit/session/state.h"
#include "kit/session/time_keeping.h"
#include "pc/core/diagnostics.h"
#include "pc/core/settings.h"
#include "pc/dos/dos.h"
#include "pc/dos/runtime_files.h"
#include "pc/line/line.h"

namespace kit {

namespace {

std::string handed_over_line_note;

// Line number (from 1) of the lines, empty past their end.
Text Line(std::span<const Text> lines, size_t number) {
  return number <= lines.size() ? lines[number - 1] : Text();
}

// A decimal number at the start of the line, after blanks and tabs, with an optional sign;
// what follows it is ignored. A line without one gives 0. The value wraps in 32 bits, so its
// low 8 or 16 bits are right however many digits the line holds.
uint32_t Number(const Text& line) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  const bool negative = i < line.size() && line[i] == '-';
  if (i < line.size() && (line[i] == '-' || line[i] == '+')) ++i;
  uint32_t value = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    value = value * 10 + uint32_t(line[i] - '0');
  }
  return negative ? 0u - value : value;
}

// The port is the 4th character of "COMn:" alone; anything but a digit there gives 0.
uint8_t PortNumber(const Text& line) {
  const Text digit = MidPart(line, 4, 1);
  return !digit.empty() && digit[0] >= '0' && digit[0] <= '9' ? uint8_t(digit[0] - '0') : 0;
}

// The last name of a DOS or POSIX path, in capitals.
std::string UpperBaseName(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return name;
}

// What a drop file that is a device or a FIFO fails with: no DOS error code says it.
constexpr int kNotAFile = 0x100;

// Whether a file is there; the path may be longer than a text, as a drop file's may.
bool DropFileThere(const std::string& path) {
  constexpr uint8_t kFiles = 0x27;  // read-only, hidden, system, archive
  pc::DosDirectoryEntry entry;
  return !pc::DosFindFirst(path, kFiles, &entry).carry;
}

// A path as the sysop wrote it: the separators the DOS names put in are slashes again.
std::string Shown(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

std::string DosErrorText(int code) {
  switch (code) {
    case kNotAFile:
      return "not a file";
    case 2:
      return "no such file";
    case 3:
      return "no such directory";
    case 4:
      return "too many open files";
    case 5:
      return "access denied";
    default:
      return "DOS error " + std::to_string(code);
  }
}

// Reads and stores the drop file; false, with the sysop told why, when it cannot be opened.
bool ReadDropFile(const std::string& path, DropFileKind kind) {
  std::vector<Text> lines;
  const bool door32 = kind == DropFileKind::kDoor32Sys;
  int failure = 0;
  if (!ReadDropFileLines(path, door32 ? kDoor32SysLines : kDoorSysLines, lines, &failure)) {
    pc::Diagnose("cannot read the drop file " + Shown(path) + ": " + DosErrorText(failure));
    return false;
  }
  ApplyDropFile(door32 ? ParseDoor32Sys(lines) : ParseDoorSys(lines));
  return true;
}

void StartDoorSession() {
  SetStatusLine(true);
  SetDoorMode(true);
  InstallTickHandler();
}

}  // namespace

bool ReadDropFileLines(const std::string& path, size_t count, std::vector<Text>& lines,
                       int* failure) {
  lines.clear();
  pc::TextFile file;
  file.Assign(path);
  file.Reset();
  if (const int code = pc::IoResult(); code != 0) {
    if (failure != nullptr) *failure = code;
    return false;
  }
  // A FIFO or a device (a link to /dev/zero) is no drop file, and reading one could hold the
  // door for ever: refused as a missing file is.
  if (file.IsDevice()) {
    file.Close();
    if (failure != nullptr) *failure = kNotAFile;
    return false;
  }
  // The physical end or a Ctrl-Z ends the file; every line past it would read empty.
  while (lines.size() < count && !file.Eof())
    lines.push_back(Text(file.ReadLine(Text::kMaxLength)));
  file.Close();
  return true;
}

DropFileFields ParseDoorSys(std::span<const Text> lines) {
  DropFileFields fields;
  fields.comm_port = PortNumber(Line(lines, 1));
  fields.dte_rate = uint16_t(Number(Line(lines, 5)));
  fields.user_name = Line(lines, 10);
  fields.user_location = Line(lines, 11);
  fields.security_level = uint8_t(Number(Line(lines, 15)));
  fields.minutes_in_file = uint16_t(Number(Line(lines, 19)));
  fields.graphics_mode = Line(lines, 20);
  return fields;
}

DropFileFields ParseDoor32Sys(std::span<const Text> lines) {
  constexpr uint32_t kSerial = 1;
  constexpr uint32_t kTelnet = 2;
  DropFileFields fields;
  const uint32_t type = Number(Line(lines, 1));
  const uint32_t handle = Number(Line(lines, 2));
  if (type == kSerial || type == kTelnet) {
    fields.comm_port = 1;
    fields.hands_over_line = true;
    fields.line_handle = handle <= 0x7FFFFFFF ? int(handle) : -1;
    fields.line_telnet = type == kTelnet;
  }
  fields.dte_rate = uint16_t(Number(Line(lines, 3)));
  const Text real_name = Line(lines, 6);
  fields.user_name = TrimRight(real_name).empty() ? Line(lines, 7) : real_name;
  fields.security_level = uint8_t(Number(Line(lines, 8)));
  fields.minutes_in_file = uint16_t(Number(Line(lines, 9)));
  // Line 10 is a number, not a letter code: ANSI and every emulation above it take colour.
  const Text emulation = Line(lines, 10);
  const bool has_number = !TrimLeft(emulation).empty() && TrimLeft(emulation)[0] >= '0' &&
                          TrimLeft(emulation)[0] <= '9';
  fields.graphics_mode = has_number && Number(emulation) >= 1 ? "GR" : "NG";
  return fields;
}

DropFileKind DropFileKindOf(const std::string& path) {
  return UpperBaseName(path) == "DOOR32.SYS" ? DropFileKind::kDoor32Sys : DropFileKind::kDoorSys;
}

void ApplyDropFile(const DropFileFields& fields) {
  comm_port = fields.comm_port;
  dte_rate = fields.dte_rate;
  user_name = fields.user_name;
  user_location = fields.user_location;
  security_level = fields.security_level;
  minutes_in_file = fields.minutes_in_file;
  graphics_mode = fields.graphics_mode;
  handed_over_line_note.clear();
  if (fields.hands_over_line) {
    handed_over_line_note = pc::TakeHandedOverLine(0, fields.line_handle, fields.line_telnet);
  }
}

const std::string& HandedOverLineNote() {
  return handed_over_line_note;
}

void ResetDoorInfo() {
  handed_over_line_note.clear();
}

void ReadDoorInfo() {
  // A backslash always goes between: a directory given with one of its own gets two.
  const std::string directory = door_directory.text().str();
  const std::string door_sys = directory + "\\door.sys";
  const std::string door32_sys = directory + "\\door32.sys";
  const bool door32 = !DropFileThere(door_sys) && DropFileThere(door32_sys);
  if (!door32 && !DropFileThere(door_sys)) {
    // Neither is there: say where the door looked, rather than a reason for door.sys alone.
    pc::Diagnose(FileSize(door_directory) < 0
                     ? "no drop file: there is nothing at " + Shown(directory)
                     : "no DOOR.SYS or DOOR32.SYS in " + Shown(directory));
    comm_port = 255;
    return;
  }
  if (!(door32 ? ReadDropFile(door32_sys, DropFileKind::kDoor32Sys)
               : ReadDropFile(door_sys, DropFileKind::kDoorSys))) {
    comm_port = 255;
    return;
  }
  StartDoorSession();
}

void ReadDoorInfoFile(const std::string& path) {
  if (!ReadDropFile(path, DropFileKindOf(path))) {
    comm_port = 255;
    return;
  }
  StartDoorSession();
}

}  // namespace kit
