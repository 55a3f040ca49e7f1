// The operator's hardware and drivers, read once from the environment when the machine starts.
#pragma once

#include <array>
#include <string>

namespace pc {

enum class LineKind { kNone, kStdio, kDescriptor, kDevice };

// What stands behind one serial port: QUILL_COM1 .. QUILL_COM4, "stdio" when unset.
struct LineSetting {
  LineKind kind = LineKind::kStdio;
  int descriptor = -1;  // for kDescriptor ("fd:N")
  std::string device;   // for kDevice (a path)
  bool telnet = false;
  bool utf8 = false;
  bool rtscts = false;
  std::string error;   // why the setting could not be understood; the port then has no line
  bool given = false;  // named in the environment, not the default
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
  int ems_kb = 4096;
  // QUILL_DATA: the directory of the reading-place files, shared by every node pointed at it;
  // empty for the drop file's own directory.
  std::string data_directory;
};

// Parsers, one per variable; an unset or empty value gives the default.
LineSetting ParseLineSetting(const char* value);
ConsoleSetting ParseConsoleSetting(const char* value);
VideoSetting ParseVideoSetting(const char* value);
int ParseEmsSetting(const char* value);

// Reads the settings from the environment. Called when the machine starts; tests may call it
// again after changing the environment.
void LoadMachineSettings();
// The line a drop file names for a port (DOOR32.SYS's inherited handle): it stands behind the
// port unless the environment named one for it.
void OfferLineSetting(int port, const LineSetting& line);
const MachineSettings& machine_settings();
// The defaults, as before the first load.
void ResetMachineSettings();

}  // namespace pc
