#include "kit/session/door_info.h"

#include "kit/base/serial.h"
#include "kit/session/state.h"
#include "pc/runtime_files.h"

namespace kit {

namespace {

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

}  // namespace

bool ReadDropFileLines(const std::string& path, size_t count, std::vector<Text>& lines) {
  lines.clear();
  pc::TextFile file;
  file.Assign(path);
  file.Reset();
  if (pc::IoResult() != 0) return false;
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

void ApplyDropFile(const DropFileFields& fields) {
  comm_port = fields.comm_port;
  dte_rate = fields.dte_rate;
  user_name = fields.user_name;
  user_location = fields.user_location;
  security_level = fields.security_level;
  minutes_in_file = fields.minutes_in_file;
  graphics_mode = fields.graphics_mode;
}

void ReadDoorInfo() {
  std::vector<Text> lines;
  // A backslash always goes between: a directory given with one of its own gets two.
  if (!ReadDropFileLines(door_directory.text().str() + "\\door.sys", kDoorSysLines, lines)) {
    comm_port = 255;
    return;
  }
  ApplyDropFile(ParseDoorSys(lines));
  SetStatusLine(true);
  SetDoorMode(true);
  InstallTickHandler();
}

}  // namespace kit
