#include "door/visit.h"

#include <string>
#include <string_view>

#include "door/banner.h"
#include "door/menus.h"
#include "door/reading_place.h"
#include "kit/base/keyboard_bios.h"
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
  const std::string directory = pc::ParamStr(1);
  if (DoorDirectoryFits(directory)) kit::door_directory = Text(directory);
  if (!DoorDirectoryFits(directory) || !ReadingPlaceNamesFit()) {
    pc::WriteOutputLine("Door directory too long: at most " +
                        std::to_string(Text::kMaxLength - kLongestFileName) + " characters");
    return kExitNoDoorInfo;
  }
  kit::program_tag = "QLY";
  kit::ReadDoorInfo();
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
