// A drop file may hold anything. Parsed as DOOR.SYS and as DOOR32.SYS, its fields keep within
// their bounds, each text is its line's start, lines past the last one read change nothing,
// and storing the fields puts exactly them in the session state.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "kit/session/door_info.h"
#include "kit/session/state.h"
#include "pc/core/settings.h"
#include "tests/support/fuzz_check.h"

namespace {

// The file's lines as the run-time's text files read them: CR LF, LF or CR ends a line, a
// Ctrl-Z ends the file, and a line is cut to a text's 255 characters.
std::vector<kit::Text> Lines(std::string_view file, size_t count) {
  file = file.substr(0, file.find('\x1a'));
  std::vector<kit::Text> lines;
  while (!file.empty() && lines.size() < count) {
    const size_t end = file.find_first_of("\r\n");
    lines.push_back(kit::Text(file.substr(0, end)));
    if (end == std::string_view::npos) break;
    file.remove_prefix(end + (file.substr(end, 2) == "\r\n" ? 2 : 1));
  }
  return lines;
}

kit::Text Line(const std::vector<kit::Text>& lines, size_t number) {
  return number <= lines.size() ? lines[number - 1] : kit::Text();
}

// Stores the fields, and finds exactly them in the session state.
void Apply(const kit::DropFileFields& fields) {
  pc::ResetMachineSettings();
  kit::ApplyDropFile(fields);
  FUZZ_CHECK(kit::comm_port == fields.comm_port && kit::dte_rate == fields.dte_rate &&
             kit::user_name == fields.user_name && kit::user_location == fields.user_location &&
             kit::security_level == fields.security_level &&
             kit::minutes_in_file == fields.minutes_in_file &&
             kit::graphics_mode == fields.graphics_mode);
  // A handed-over connection is the handle's descriptor when that carries one here, else the
  // caller on standard input and output (nothing names another line, nothing the sysop's).
  const pc::LineSetting& line = pc::machine_settings().lines[0];
  if (fields.hands_over_line && line.kind == pc::LineKind::kDescriptor) {
    FUZZ_CHECK(line.descriptor == fields.line_handle && line.telnet == fields.line_telnet);
  } else {
    FUZZ_CHECK(line.kind == pc::LineKind::kStdio && !line.telnet);
  }
  FUZZ_CHECK(kit::HandedOverLineNote().empty() != fields.hands_over_line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  const std::vector<kit::Text> lines = Lines(file, kit::kDoorSysLines);
  const kit::DropFileFields fields = kit::ParseDoorSys(lines);

  FUZZ_CHECK(fields.comm_port <= 9);
  FUZZ_CHECK(fields.user_name == Line(lines, 10).Cut(40));
  FUZZ_CHECK(fields.user_location == Line(lines, 11).Cut(40));
  FUZZ_CHECK(fields.graphics_mode == Line(lines, 20).Cut(2));
  // Lines past the last one read change nothing.
  std::vector<kit::Text> more = lines;
  more.resize(kit::kDoorSysLines);
  more.push_back("COM9:");
  FUZZ_CHECK(kit::ParseDoorSys(more) == fields);

  Apply(fields);

  const std::vector<kit::Text> lines32 = Lines(file, kit::kDoor32SysLines);
  const kit::DropFileFields fields32 = kit::ParseDoor32Sys(lines32);
  FUZZ_CHECK(fields32.comm_port <= 1);
  // Comm type 1 or 2 is a caller on port 1 whatever its handle; a handle too large for a
  // descriptor is none (-1), and the door then looks for the caller's line elsewhere.
  FUZZ_CHECK(fields32.hands_over_line == (fields32.comm_port == 1));
  FUZZ_CHECK(fields32.line_handle < 0 || fields32.comm_port == 1);
  FUZZ_CHECK(fields32.line_handle >= -1);
  FUZZ_CHECK(fields32.user_name == Line(lines32, 6).Cut(40) ||
             fields32.user_name == Line(lines32, 7).Cut(40));
  FUZZ_CHECK(fields32.user_location.empty());
  FUZZ_CHECK(fields32.graphics_mode == kit::Text("GR") ||
             fields32.graphics_mode == kit::Text("NG"));
  more = lines32;
  more.resize(kit::kDoor32SysLines);
  more.push_back("2");
  FUZZ_CHECK(kit::ParseDoor32Sys(more) == fields32);
  Apply(fields32);
  return 0;
}
