#include "door/visit.h"

#include <string>
#include <string_view>

#include "door/banner.h"
#include "door/menus.h"
#include "door/reading_place.h"
#include "kit/base/keyboard_bios.h"
#include "kit/base/record_file.h"
#include "kit/base/serial.h"
#include "kit/session/blind_question.h"
#include "kit/session/door_info.h"
#include "kit/session/startup.h"
#include "kit/session/state.h"
#include "pc/program.h"

namespace door {

using kit::Text;

namespace {

constexpr int kExitVisit = 0;
constexpr int kExitNoDoorInfo = 255;

// The door's files in its directory ("\GEN.usr", "\QLY.log") are named by texts, which stop
// at 255 characters: past that a name would be cut to another file's.
constexpr size_t kLongestFileName = 8;  // "\" and a three-letter name with its extension
static_assert(kReadingPlaceNameLength <= kLongestFileName);

bool DoorDirectoryFits(std::string_view directory) {
  return directory.size() + kLongestFileName <= Text::kMaxLength;
}

bool OnSerialPort() {
  return kit::comm_port >= 1 && kit::comm_port <= 4;
}

// The directory part of a path that names a file: what stands before its last separator, or
// the current directory for a bare name.
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return ".";
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

}  // namespace

void ShowBanner() {
  ShowTitleBanner("Quillery v2.00",
                  "The King James Bible on line - your place in every book is kept");
}

int DoorMain() {
  kit::ClearLocalScreen(15, 0);
  if (pc::ParamCount() < 1) {
    pc::WriteOutputLine("Missing path to DOOR.SYS");
    return kExitNoDoorInfo;
  }
  // The parameter names the drop file's directory, or the drop file itself, as BBS packages
  // of today pass it; the log and the reading places go beside the drop file either way.
  const std::string parameter = pc::ParamStr(1);
  const bool names_file = parameter.size() <= Text::kMaxLength && kit::FileExists(Text(parameter));
  const std::string directory = names_file ? DirectoryOf(parameter) : parameter;
  const std::string most = std::to_string(Text::kMaxLength - kLongestFileName);
  if (!DoorDirectoryFits(directory)) {
    pc::WriteOutputLine("Door directory too long: at most " + most + " characters");
    return kExitNoDoorInfo;
  }
  kit::door_directory = Text(directory);
  if (!ReadingPlaceNamesFit()) {
    pc::WriteOutputLine("QUILL_DATA too long: at most " + most + " characters");
    return kExitNoDoorInfo;
  }
  kit::program_tag = "QLY";
  if (names_file) {
    kit::ReadDoorInfoFile(parameter);
  } else {
    kit::ReadDoorInfo();
  }
  if (kit::comm_port == 255) {
    pc::WriteOutputLine("DOOR.SYS not found!");
    return kExitNoDoorInfo;
  }
  kit::SetCursorShape(1);
  title_shown = false;
  RunVisit();
  return kExitVisit;
}

void RunVisit() {
  kit::page_hook = ShowBanner;
  if (OnSerialPort()) {
    uint8_t result = 0;
    kit::FossilInit(int8_t(kit::comm_port), kit::dte_rate, result);
  }
  kit::WriteLog(kit::RepeatChar(196, 60));
  kit::WriteLog(kit::LeftPart("Quillery On-line With " + kit::TrimRight(kit::user_name) + " from " +
                                  kit::TrimRight(kit::user_location),
                              60));
  if (!OnSerialPort()) {
    kit::remote_active = false;
    kit::SetStatusLine(false);
  } else {
    kit::remote_active = kit::FossilCarrier();
  }
  kit::minutes_allowed = kit::minutes_in_file;
  kit::SetTimerCounting(true);
  kit::AskBlind();
  BookSetMenu();
  kit::SetTimerCounting(false);
  kit::WriteLog("End Of Operations: " + kit::NumberText(kit::minutes_used) + " Minutes Used");
  if (OnSerialPort()) kit::FossilDeinit();
}

}  // namespace door
