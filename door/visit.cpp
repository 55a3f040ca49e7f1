#include "door/visit.h"

#include <signal.h>

#include <string>
#include <string_view>
#include <vector>

#include "books/banner.h"
#include "books/book_table.h"
#include "books/file_places.h"
#include "books/reading_place.h"
#include "door/caller_name.h"
#include "door/menus.h"
#include "kit/base/keyboard_bios.h"
#include "kit/base/record_file.h"
#include "kit/base/serial.h"
#include "kit/session/blind_question.h"
#include "kit/session/door_info.h"
#include "kit/session/startup.h"
#include "kit/session/state.h"
#include "pc/core/arguments.h"
#include "pc/core/diagnostics.h"
#include "pc/core/program.h"
#include "pc/core/settings.h"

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

// A path as the sysop wrote it: the separators the DOS names put in are slashes again.
std::string Shown(const Text& dos_path) {
  std::string path = dos_path.str();
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path.empty() ? "." : path;
}

// Names, at most a few of them, then how many more.
std::string NameList(const std::vector<std::string>& names) {
  constexpr size_t kShown = 4;
  std::string list;
  for (size_t i = 0; i < names.size() && i < kShown; ++i) list += (i > 0 ? ", " : "") + names[i];
  if (names.size() > kShown) list += " and " + std::to_string(names.size() - kShown) + " more";
  return list;
}

void LogDiagnostic(std::string_view line) {
  kit::WriteLog(Text(line));
}

// What the visit needs around it, told to the sysop before the caller finds it missing: the
// books and display files where the door looks for them, and directories it can write in.
void DiagnoseSurroundings() {
  const Text book_directory = BookDirectory();
  std::vector<std::string> books;
  for (int n = 1; n <= kBookCount; ++n) {
    const std::string name = std::string(Book(n).abbreviation) + ".qly";
    if (!kit::FileExists(book_directory + Text(name))) books.push_back(name);
  }
  if (!books.empty()) {
    pc::Diagnose(std::to_string(books.size()) + " of the " + std::to_string(kBookCount) +
                 " books missing in " + Shown(book_directory) + ": " + NameList(books));
  }
  const Text display_directory = DisplayFileDirectory();
  std::vector<std::string> displays;
  for (const char* base : {"qly1", "qly2", "qly3"}) {
    bool found = false;
    for (const char* extension : {".kmz", ".pcb", ".ans", ".asc"}) {
      found = found || kit::FileExists(display_directory + Text(base) + extension);
    }
    if (!found) displays.push_back(base);
  }
  if (!displays.empty()) {
    pc::Diagnose("display files missing in " + Shown(display_directory) + ": " +
                 NameList(displays) + " (as .kmz, .pcb, .ans or .asc)");
  }
  const Text& door_directory = kit::door_directory;
  if (const std::string why = pc::DirectoryWriteProblem(door_directory.view()); !why.empty()) {
    pc::Diagnose("cannot write the log in " + Shown(door_directory) + ": " + why);
  }
  const std::string& data_directory = pc::machine_settings().data_directory;
  if (!data_directory.empty()) {
    if (const std::string why = pc::DirectoryWriteProblem(data_directory); !why.empty()) {
      pc::Diagnose("QUILL_DATA: cannot write the reading places in " + data_directory + ": " + why);
    }
  }
}

// Why the visit ended, when the caller did not choose it; empty when the caller quit.
Text EndReason() {
  if (pc::TerminationRequested()) {
    return pc::TerminationSignal() == SIGHUP ? "Visit Ended: Caller Hung Up"
                                             : "Visit Ended: Termination Signal";
  }
  if (kit::door_mode && OnSerialPort() && !kit::local_override && !kit::FossilCarrier()) {
    // No carrier from the start: the line did not open, or nobody was on it.
    return kit::remote_active ? "Visit Ended: Caller Hung Up" : "Visit Ended: No Carrier";
  }
  if (kit::time_up) {
    return kit::minutes_used > kit::minutes_allowed ? "Visit Ended: Time Limit"
                                                    : "Visit Ended: Idle Limit";
  }
  return Text();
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
  // From here the log exists; it takes the sysop's messages while standard error is the
  // caller's line.
  pc::SetDiagnosticLog(LogDiagnostic, OnSerialPort() ? kit::comm_port : 0);
  DiagnoseSurroundings();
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
  if (!OnSerialPort()) {
    kit::remote_active = false;
    kit::SetStatusLine(false);
  } else {
    kit::remote_active = kit::FossilCarrier();
  }
  kit::minutes_allowed = kit::minutes_in_file;
  kit::SetTimerCounting(true);
  // Asked with the clock running, so that a caller who never answers meets the idle limit.
  if (ask_caller_name) AskCallerName();
  kit::WriteLog(kit::RepeatChar(196, 60));
  kit::WriteLog(kit::LeftPart("Quillery On-line With " + kit::TrimRight(kit::user_name) + " from " +
                                  kit::TrimRight(kit::user_location),
                              60));
  if (const std::string& note = kit::HandedOverLineNote(); !note.empty()) {
    kit::WriteLog(Text(note));
  }
  kit::AskBlind();
  BookSetMenu();
  kit::SetTimerCounting(false);
  if (const Text reason = EndReason(); !reason.empty()) kit::WriteLog(reason);
  kit::WriteLog("End Of Operations: " + kit::NumberText(kit::minutes_used) + " Minutes Used");
  if (OnSerialPort()) kit::FossilDeinit();
}

}  // namespace door
