#include "pc/core/settings.h"

#include <cstdlib>
#include <string_view>

#include "pc/core/diagnostics.h"

namespace pc {

namespace {

MachineSettings settings;

bool ParseNumber(std::string_view text, int& value) {
  if (text.empty() || text.size() > 9) return false;
  int result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + (c - '0');
  }
  value = result;
  return true;
}

}  // namespace

LineSetting ParseLineSetting(const char* value) {
  LineSetting line;
  if (value == nullptr || *value == '\0') return line;
  // Comma-separated, as getline would split it: a comma at the very end starts no part. No
  // stream here: the first one built would set up the C++ locale, a page of every node.
  std::string_view rest = value;
  bool first = true;
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    const std::string part(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (first) {
      first = false;
      if (part == "stdio") {
        line.kind = LineKind::kStdio;
      } else if (part == "none") {
        line.kind = LineKind::kNone;
      } else if (part.rfind("fd:", 0) == 0) {
        line.kind = LineKind::kDescriptor;
        if (!ParseNumber(std::string_view(part).substr(3), line.descriptor)) {
          line.kind = LineKind::kNone;
          line.error = "not a descriptor number: " + part;
        }
      } else if (!part.empty() && part[0] == '/') {
        line.kind = LineKind::kDevice;
        line.device = part;
      } else {
        line.kind = LineKind::kNone;
        line.error = "unknown line: " + part;
      }
      continue;
    }
    if (part == "telnet") {
      line.telnet = true;
    } else if (part == "utf8") {
      line.utf8 = true;
    } else if (part == "rtscts") {
      line.rtscts = true;
    } else if (!part.empty()) {
      line.error = "unknown line option: " + part;
    }
  }
  return line;
}

ConsoleSetting ParseConsoleSetting(const char* value) {
  ConsoleSetting console;
  if (value == nullptr || *value == '\0' || std::string_view(value) == "auto") return console;
  if (std::string_view(value) == "none") {
    console.kind = ConsoleKind::kNone;
  } else {
    console.kind = ConsoleKind::kDevice;
    console.device = value;
  }
  return console;
}

VideoSetting ParseVideoSetting(const char* value) {
  VideoSetting video;
  if (value == nullptr || *value == '\0') return video;
  std::string_view text(value);
  std::string_view adapter = text.substr(0, text.find(':'));
  video.monochrome = adapter == "mono";
  if (adapter != "mono" && adapter != "color") {
    video.error = "not color or mono: " + std::string(adapter);
  }
  if (size_t colon = text.find(':'); colon != std::string_view::npos) {
    int rows = 0;
    if (ParseNumber(text.substr(colon + 1), rows) && (rows == 25 || rows == 43 || rows == 50)) {
      video.rows = rows;
    } else {
      video.error = "rows not 25, 43 or 50: " + std::string(text.substr(colon + 1));
    }
  }
  return video;
}

int ParseEmsSetting(const char* value) {
  int kb = 4096;
  if (value != nullptr && *value != '\0' && !ParseNumber(value, kb)) kb = 4096;
  return kb;
}

void LoadMachineSettings() {
  static const char* const kLineVariables[4] = {"QUILL_COM1", "QUILL_COM2", "QUILL_COM3",
                                                "QUILL_COM4"};
  for (int port = 0; port < 4; ++port) {
    const char* value = std::getenv(kLineVariables[port]);
    settings.lines[port] = ParseLineSetting(value);
    settings.lines[port].given = value != nullptr && *value != '\0';
  }
  settings.console = ParseConsoleSetting(std::getenv("QUILL_CONSOLE"));
  settings.video = ParseVideoSetting(std::getenv("QUILL_VIDEO"));
  settings.ems_kb = ParseEmsSetting(std::getenv("QUILL_EMS_KB"));
  for (int port = 0; port < 4; ++port) {
    if (!settings.lines[port].error.empty()) {
      Diagnose(std::string(kLineVariables[port]) + ": " + settings.lines[port].error);
    }
  }
  if (!settings.video.error.empty()) Diagnose("QUILL_VIDEO: " + settings.video.error);
  if (const char* ems = std::getenv("QUILL_EMS_KB"); ems != nullptr && *ems != '\0') {
    int kb = 0;
    if (!ParseNumber(ems, kb)) Diagnose("QUILL_EMS_KB: not a number of KB: " + std::string(ems));
  }
  const char* data = std::getenv("QUILL_DATA");
  settings.data_directory = data != nullptr ? data : "";
}

void OfferLineSetting(int port, const LineSetting& line) {
  if (port < 0 || port >= int(settings.lines.size()) || settings.lines[port].given) return;
  settings.lines[port] = line;
}

void ResetMachineSettings() {
  settings = MachineSettings{};
}

const MachineSettings& machine_settings() {
  return settings;
}

}  // namespace pc
