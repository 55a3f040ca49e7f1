// The operator's hardware and drivers, read once from the environment when the machine starts.
#pragma once

#include <array>
#include <string>

namespace pc {

enum class LineKind { kNone, kStdio, kDescriptor, kDevice, kTcp };

// What stands behind one serial port: QUILL_COM1 .. QUILL_COM4 (or the door's --line for port
// 1), "stdio" when unset.
struct LineSetting {
  LineKind kind = LineKind::kStdio;
  int descriptor = -1;  // for kDescriptor ("fd:N")
  std::string device;   // for kDevice (a path)
  std::string host;     // for kTcp ("tcp:HOST:PORT"): a name or an address, looked up as such
  int tcp_port = 0;     // for kTcp, 1 to 65535
  bool telnet = false;
  bool utf8 = false;
  bool rtscts = false;
  std::string error;  // why the setting could not be understood; the port then has no line
  // Where the sysop named it ("QUILL_COM1", "--line"); empty for the default.
  std::string named_by;
  bool given() const { return !named_by.empty(); }
};

enum class ConsoleKind { kAuto, kNone, kDevice };

struct ConsoleSetting {
  ConsoleKind kind = ConsoleKind::kAuto;
  std::string device;
};

struct VideoSetting {
  bool monochrome = false;
  int rows = 25;      // 25, 43 or 50
  std::string error;  // why the value could not be understood; the default parts then hold
};

struct MachineSettings {
  std::array<LineSetting, 4> lines;
  ConsoleSetting console;
  VideoSetting video;
  int ems_kb = 4096;  // a whole number of 16 KB pages
  // Lines given on the program's command line, by port: they stand over the environment's.
  std::array<std::string, 4> line_arguments;
  // QUILL_DATA: the directory of the reading-place files, shared by every node pointed at it;
  // empty for the drop file's own directory.
  std::string data_directory;
};

// Parsers, one per variable; an unset or empty value gives the default.
LineSetting ParseLineSetting(const char* value);
ConsoleSetting ParseConsoleSetting(const char* value);
VideoSetting ParseVideoSetting(const char* value);
// The KB of expanded memory, in whole 16 KB pages: a value between is rounded up. note, when
// given, gets what the sysop should hear about the value ("" when nothing).
int ParseEmsSetting(const char* value, std::string* note = nullptr);

// Reads the settings from the environment. Called when the machine starts; tests may call it
// again after changing the environment.
void LoadMachineSettings();
// A line for the port from the program's command line (the door's --line), read with the
// settings from then on, over the environment's; kept until the settings are reset.
void SetLineArgument(int port, const std::string& value);
// The line a drop file names for a port (DOOR32.SYS's inherited handle): it stands behind the
// port unless the environment named one for it.
void OfferLineSetting(int port, const LineSetting& line);
const MachineSettings& machine_settings();
// The defaults, as before the first load.
void ResetMachineSettings();

}  // namespace pc
