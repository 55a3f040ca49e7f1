// A DOOR.SYS may hold anything. Parsed, its fields keep within their fields' bounds, each text
// is its line's start, and storing them puts exactly them in the session state.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "kit/session/door_info.h"
#include "kit/session/state.h"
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

  kit::ApplyDropFile(fields);
  FUZZ_CHECK(kit::comm_port == fields.comm_port && kit::dte_rate == fields.dte_rate &&
             kit::user_name == fields.user_name && kit::user_location == fields.user_location &&
             kit::security_level == fields.security_level &&
             kit::minutes_in_file == fields.minutes_in_file &&
             kit::graphics_mode == fields.graphics_mode);
  return 0;
}
