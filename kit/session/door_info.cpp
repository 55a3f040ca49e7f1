#include "kit/session/door_info.h"

#include "kit/base/serial.h"
#include "kit/session/state.h"
#include "pc/runtime_files.h"

namespace kit {

namespace {

// One line of the file, at most max_length characters of it; the rest of the line is skipped.
// Past the end of the file every line is empty.
Text ReadField(pc::TextFile& file, size_t max_length) {
  return Text(file.ReadLine(max_length));
}

void SkipLines(pc::TextFile& file, int count) {
  for (int i = 0; i < count; ++i) ReadField(file, 0);
}

// A decimal number at the start of the line, after blanks and tabs, with an optional sign;
// what follows it is ignored. A line without one gives 0. The value wraps in 32 bits, so its
// low 8 or 16 bits are right however many digits the line holds.
uint32_t ReadNumber(pc::TextFile& file) {
  const Text line = ReadField(file, Text::kMaxLength);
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

void ReadDoorInfo() {
  pc::TextFile file;
  // A backslash always goes between: a directory given with one of its own gets two.
  file.Assign(door_directory.text().str() + "\\door.sys");
  file.Reset();
  if (pc::IoResult() != 0) {
    comm_port = 255;
    return;
  }
  comm_port = PortNumber(ReadField(file, Text::kMaxLength));  // line 1
  SkipLines(file, 3);
  dte_rate = uint16_t(ReadNumber(file));  // line 5
  SkipLines(file, 4);
  user_name = ReadField(file, 40);      // line 10
  user_location = ReadField(file, 40);  // line 11
  SkipLines(file, 3);
  security_level = uint8_t(ReadNumber(file));  // line 15
  SkipLines(file, 3);
  minutes_in_file = uint16_t(ReadNumber(file));  // line 19
  graphics_mode = ReadField(file, 2);            // line 20
  file.Close();

  SetStatusLine(true);
  SetDoorMode(true);
  InstallTickHandler();
}

}  // namespace kit
