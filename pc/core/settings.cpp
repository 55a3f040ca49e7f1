/*
 * Turns the QUILL_ environment variables and any line arguments into one settings object for the
 * process, which callers read through a const reference. The parsers touch no shared state: they
 * return a value that starts from the defaults, and the line, video and EMS parsers also hand back
 * text about input they could not take as it stood. LoadMachineSettings runs them and passes that
 * text to Diagnose. SetLineArgument has to come before a load to count in it, while
 * OfferLineSetting has to come after, because a load overwrites all four lines.
 */
#include "pc/core/settings.h"

#include <cstdlib>
#include <string_view>

#include "pc/core/diagnostics.h"

namespace pc {

namespace {

MachineSettings settings;

// Takes plain decimal digits only, with no sign or space. The limit of nine digits keeps the sum
// within a 32-bit int, as 999999999 is below 2147483647. On failure value is left as it was, and
// callers rely on that to keep their defaults.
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

// "HOST:PORT", the host a name, an IPv4 address or an IPv6 address in brackets.
bool ParseTcpAddress(std::string_view text, LineSetting& line) {
  std::string_view host;
  std::string_view port;
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
    // With nothing after the bracket, close + 1 equals the size and substr gives an empty view
    // rather than throwing, so "[::1]" is refused here. Past this check a colon is known to be
    // there, which keeps close + 2 in range.
    if (close == std::string_view::npos || text.substr(close + 1, 1) != ":") return false;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return false;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (host.find(':') != std::string_view::npos) return false;  // IPv6 wants its brackets
  }
  int number = 0;
  if (host.empty() || !ParseNumber(port, number) || number < 1 || number > 65535) return false;
  // The line is written only once both halves have passed, so a refused address leaves the host
  // empty and the port 0.
  line.host = std::string(host);
  line.tcp_port = number;
  return true;
}

constexpr int kEmsPageKb = 16;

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
    // The first part names the line even when it is empty; the parts after it are options. A bad
    // first part does not stop the loop, so its options are still read.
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
      } else if (part.rfind("tcp:", 0) == 0) {
        line.kind = LineKind::kTcp;
        if (!ParseTcpAddress(std::string_view(part).substr(4), line)) {
          line.kind = LineKind::kNone;
          line.error = "not tcp:HOST:PORT: " + part;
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
      // The kind chosen by the first part stays. There is one error text, so a later bad part
      // replaces an earlier one's message.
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
    // Any other text is taken as a device path without a check; this setting has no error to
    // report.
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
  // Adapter and rows are judged apart, so one bad half does not spoil the other: "mono:60" stays
  // monochrome with 25 rows, and "green:50" gives colour with 50 rows, each with an error.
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

int ParseEmsSetting(const char* value, std::string* note) {
  constexpr int kDefaultKb = 4096;
  if (note != nullptr) note->clear();
  if (value == nullptr || *value == '\0') return kDefaultKb;
  int kb = 0;
  if (!ParseNumber(value, kb)) {
    if (note != nullptr) *note = "not a number of KB: " + std::string(value);
    return kDefaultKb;
  }
  // The driver hands out whole pages: a part page would silently be none.
  const int rounded = (kb + kEmsPageKb - 1) / kEmsPageKb * kEmsPageKb;
  // Adding 15 before the division rounds up: 17 becomes 32 / 16 = 2 pages, or 32 KB, while 0 stays
  // 0.
  if (rounded != kb && note != nullptr) {
    *note = std::to_string(kb) +
            " KB is not a whole number of 16 KB pages: " + std::to_string(rounded) + " KB offered";
  }
  return rounded;
}

void LoadMachineSettings() {
  static const char* const kLineVariables[4] = {"QUILL_COM1", "QUILL_COM2", "QUILL_COM3",
                                                "QUILL_COM4"};
  for (int port = 0; port < 4; ++port) {
    const std::string& argument = settings.line_arguments[port];
    const char* value = std::getenv(kLineVariables[port]);
    if (!argument.empty()) {
      settings.lines[port] = ParseLineSetting(argument.c_str());
      // Set even when the argument failed to parse, so the port counts as given and a later offer
      // cannot replace it.
      settings.lines[port].named_by = "--line";
    } else {
      settings.lines[port] = ParseLineSetting(value);
      // An empty variable counts as unset: the port keeps the default line and stays open to
      // OfferLineSetting.
      if (value != nullptr && *value != '\0') settings.lines[port].named_by = kLineVariables[port];
    }
  }
  settings.console = ParseConsoleSetting(std::getenv("QUILL_CONSOLE"));
  settings.video = ParseVideoSetting(std::getenv("QUILL_VIDEO"));
  std::string ems_note;
  settings.ems_kb = ParseEmsSetting(std::getenv("QUILL_EMS_KB"), &ems_note);
  for (const LineSetting& line : settings.lines) {
    if (!line.error.empty()) Diagnose(line.named_by + ": " + line.error);
  }
  if (!settings.video.error.empty()) Diagnose("QUILL_VIDEO: " + settings.video.error);
  if (!ems_note.empty()) Diagnose("QUILL_EMS_KB: " + ems_note);
  const char* data = std::getenv("QUILL_DATA");
  settings.data_directory = data != nullptr ? data : "";
}

void SetLineArgument(int port, const std::string& value) {
  // Ports count from 0, so 0 is QUILL_COM1; a port out of range is ignored.
  if (port >= 0 && port < int(settings.line_arguments.size())) {
    settings.line_arguments[port] = value;
  }
}

void OfferLineSetting(int port, const LineSetting& line) {
  if (port < 0 || port >= int(settings.lines.size()) || settings.lines[port].given()) return;
  settings.lines[port] = line;
}

void ResetMachineSettings() {
  // This drops the stored line arguments too, so they must be set again before the next load.
  settings = MachineSettings{};
}

// The reference stays valid, but what it shows changes with each load, offer or reset.
const MachineSettings& machine_settings() {
  return settings;
}

}  // namespace pc
