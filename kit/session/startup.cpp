#include "kit/session/startup.h"

#include <string>
#include <vector>

#include "kit/base/keyboard_bios.h"
#include "kit/base/serial.h"
#include "kit/form.h"
#include "kit/session/colours.h"
#include "kit/session/output.h"
#include "kit/session/state.h"
#include "kit/session/time_keeping.h"
#include "pc/core/interrupts.h"
#include "pc/core/program.h"
#include "pc/core/random.h"
#include "pc/dos/dos.h"
#include "pc/dos/runtime_files.h"
#if !QUILL_KIT_VIEWER
#include "vheap/heap.h"
#include "vheap/swap.h"
#endif

namespace kit {

namespace {

// The date code's symbols: position k (from 1) stands for the value k; "@" stands for 0.
constexpr std::string_view kDateSymbols = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

uint8_t DateSymbol(unsigned value) {
  if (value == 0 || value > kDateSymbols.size()) return '@';
  return uint8_t(kDateSymbols[value - 1]);
}

// The symbol's value; 0 for "@" and for anything outside the alphabet.
unsigned DateValue(const Text& code, size_t index) {
  if (index >= code.size()) return 0;
  const size_t position = kDateSymbols.find(char(code[index]));
  return position == std::string_view::npos ? 0 : unsigned(position + 1);
}

constexpr uint8_t kFileAttributes = 0x27;  // read-only, hidden, system, archive: files only

pc::ExitProcedure previous_exit_proc = nullptr;

bool IsFullPath(const std::string& path) {
  return (!path.empty() && path[0] == '\\') ||
         (path.size() >= 3 && path[1] == ':' && path[2] == '\\');
}

std::string TrueName(const std::string& name) {
  std::string true_name;
  return pc::DosTrueName(name, &true_name).carry ? std::string() : true_name;
}

bool FileFound(const std::string& name) {
  pc::DosDirectoryEntry entry;
  return !name.empty() && !pc::DosFindFirst(name, kFileAttributes, &entry).carry;
}

// The directories to look in after the current one: "." in full, then the PATH entries. A
// POSIX PATH separates its entries with ":" where DOS has ";"; both are taken.
std::vector<std::string> SearchDirectories() {
  std::vector<std::string> directories{TrueName(".")};
  std::string entry;
  for (char ch : GetEnvValue("PATH").str() + ";") {
    if (ch != ';' && ch != ':') {
      entry += ch;
    } else if (!entry.empty()) {
      directories.push_back(entry);
      entry.clear();
    }
  }
  return directories;
}

// The program's file: its path in full when that names it, otherwise its name looked for in
// each search directory. Empty when nowhere.
std::string FindProgramFile() {
  std::string path = pc::DosProgramPath();
  if (path.empty()) return {};
  if (!IsFullPath(path)) path = TrueName(".") + "\\" + path;
  if (FileFound(path)) return path;
  const std::string name = path.substr(path.rfind('\\') + 1);
  for (std::string directory : SearchDirectories()) {
    if (directory.back() != '\\' && directory.back() != '/') directory += '\\';
    if (FileFound(directory + name)) return directory + name;
  }
  return {};
}

// An 80-column monochrome adapter has its text screen at B000h; every other one at B800h.
uint16_t TextScreenSegment() {
  pc::Registers registers;
  pc::Intr(0x11, registers);
  return (registers.ax & 0x30) == 0x30 ? 0xB000 : 0xB800;
}

// The viewer's serial module has an exit step of its own, run after the kit's. The door's form
// never names it, which clang would otherwise report.
pc::ExitProcedure previous_serial_exit_proc = nullptr;

[[maybe_unused]] void SerialShutdown() {
  FossilDeinit();
  pc::exit_proc = previous_serial_exit_proc;
}

void InstallKitShutdown() {
  // Started twice, the kit stays on the chain once: it would otherwise be its own successor.
  if (pc::exit_proc == KitShutdown) return;
  if constexpr (kViewerForm) {
    previous_serial_exit_proc = pc::exit_proc;
    pc::exit_proc = SerialShutdown;
  }
  previous_exit_proc = pc::exit_proc;
  pc::exit_proc = KitShutdown;
}

// The directory of the program's own file, symbolic links followed, in DOS form ending in a
// backslash; empty when the file cannot be found.
Text FindProgramDirectory() {
  const std::string true_name = TrueName(FindProgramFile());
  const size_t separator = true_name.rfind('\\');
  if (separator == std::string::npos) return Text();
  const std::string directory = true_name.substr(0, separator + 1);
  // Cut to fit the field it would name another directory; the current one is meant then.
  return directory.size() <= PathText::kMaxLength ? Text(directory) : Text();
}

}  // namespace

void KitStartup() {
  ResetSessionState();  // among them comm_port 0, graphics_mode "GR", door_directory "."
  if constexpr (!kViewerForm) {
    saved_cursor_shape = CursorShapeWord();
    pc::file_mode = pc::kAccessRead;  // files opened by record: read-only unless said otherwise
  }
  screen_segment = TextScreenSegment();
#if !QUILL_KIT_VIEWER
  vheap::heaperrorfunc = vheap::vheapdefaulthook;
  vheap::heaperrorcode = vheap::vheapdefaulthook;
  vheap::storeerrorhook = vheap::vheapdefaulthook;
  vheap::swaperrorhook = vheap::vheapdefaulthook;
#endif
  saved_tick_vector = pc::DosGetVector(0x1C);
  InstallKitShutdown();
  if constexpr (!kViewerForm) pc::Randomize();  // the virtual heap's guard byte comes from it
  program_directory = FindProgramDirectory();
  if constexpr (kViewerForm) {
    status_line_on = false;
    SetCursorShape(0);
  }
}

void ResetStartup() {
  previous_exit_proc = nullptr;
  previous_serial_exit_proc = nullptr;
}

void KitShutdown() {
  if constexpr (kViewerForm) {
    RestoreTickVector();
  } else {
    SendText(ColorCode(kResetColour));  // a colour caller's terminal is reset
    RestoreTickVector();
    FossilDeinit();
#if !QUILL_KIT_VIEWER
    // The expanded-memory pages go back and the swap file is closed, whatever the hooks were.
    vheap::heaperrorfunc = vheap::vheapdefaulthook;
    vheap::storeerrorhook = vheap::vheapdefaulthook;
    vheap::swaperrorhook = vheap::vheapdefaulthook;
    vheap::swapcloseall();
#endif
    SetCursorShapeWord(saved_cursor_shape);
  }
  pc::exit_proc = previous_exit_proc;
}

#if !QUILL_KIT_VIEWER
namespace {

// A sysop reads the log on a terminal: the caller's name and location come from the BBS as the
// caller typed them, and a control byte among them (an escape code that sets the title, clears
// the screen or asks for a report) must not act there. The log's own bytes are all printable.
std::string Printable(const Text& message) {
  std::string text = message.str();
  for (char& c : text) {
    if (uint8_t(c) < 32 || uint8_t(c) == 127) c = '?';
  }
  return text;
}

}  // namespace

void WriteLog(const Text& message) {
  const pc::FileModeScope read_write(pc::kAccessReadWrite);
  pc::TextFile log;
  log.Assign(door_directory.text().str() + "\\" + program_tag.text().str() + ".log");
  // Created only when missing, never emptied: another node may be writing to it. The whole
  // line goes out in one append when the file is closed.
  log.AppendCreating();
  if (pc::IoResult() == 0) {
    log.Write(DateText().str() + " " + TimeText().str() + " " + Printable(message) + "\r\n");
    log.Close();
  }
  pc::IoResult();  // a line that cannot be written is lost, quietly
}
#endif

Text TimeText() {
  const pc::DosResult time = pc::DosGetTime();
  const int32_t hour = time.cx >> 8;
  const int32_t minute = time.cx & 0xFF;
  const int32_t shown = hour == 0 ? 12 : hour > 12 ? hour - 12 : hour;
  return NumberRight(shown, 2) + ":" + NumberZeroFill(minute, 2) + (hour < 12 ? " AM" : " PM");
}

Text DateText() {
  const pc::DosResult date = pc::DosGetDate();
  return DecodeDate(EncodeDate(date.dx >> 8, date.dx & 0xFF, date.cx));
}

Text EncodeDate(uint16_t month, uint16_t day, uint16_t year) {
  const unsigned y = year % 100;
  Text code;
  code.push_back(DateSymbol(month));
  code.push_back(DateSymbol(day));
  code.push_back(DateSymbol(y % 16));
  code.push_back(DateSymbol(y / 16));
  return code;
}

Text DecodeDate(const Text& code) {
  const auto value = [&code](size_t index) { return int32_t(DateValue(code, index)); };
  return NumberZeroFill(value(0), 2) + "/" + NumberZeroFill(value(1), 2) + "/" +
         NumberZeroFill(value(2) + value(3) * 16, 2);
}

}  // namespace kit
