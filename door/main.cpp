// quillery: the door. The bulletin board system starts it once per caller with the directory
// that holds the caller's DOOR.SYS.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "door/caller_name.h"
#include "door/visit.h"
#include "kit/session/startup.h"
#include "pc/core/program.h"
#include "pc/core/settings.h"
#include "pc/machine.h"
#include "vheap/heap.h"

namespace {

constexpr const char* kUsage =
    "usage: quillery [--line LINE] [--ask-name] NODE_DIRECTORY | DROP_FILE\n"
    "\n"
    "The Quillery door: a caller reads the books of the King James Bible, and the place\n"
    "where reading stopped is kept for every book. The BBS starts it once per caller with\n"
    "the directory that holds the caller's DOOR.SYS or DOOR32.SYS, or with that file.\n"
    "\n"
    "  --line LINE             the line behind port 1, as QUILL_COM1 names it and over it;\n"
    "                          tcp:HOST:PORT,telnet for a BBS that waits for its door to\n"
    "                          connect (ENiGMA's socket I/O, tcp:127.0.0.1:{srvPort},telnet)\n"
    "  --ask-name              ask the caller's name first and use it instead of the drop\n"
    "                          file's, for a door on a port of its own, where no BBS names\n"
    "                          the callers\n"
    "\n"
    "Settings, from the environment:\n"
    "  QUILL_COM1..QUILL_COM4  the line behind the port: stdio, fd:N, tcp:HOST:PORT (a\n"
    "                          connection out) or a device path, then options telnet,\n"
    "                          utf8, rtscts; none for no line (default stdio)\n"
    "  QUILL_CONSOLE           auto, none or a terminal device for the local screen\n"
    "                          (default auto)\n"
    "  QUILL_VIDEO             color or mono, and the rows: color:25, color:43, color:50\n"
    "                          (default color:25)\n"
    "  QUILL_EMS_KB            expanded memory offered to the door, in KB; 0 for none\n"
    "                          (default 4096)\n"
    "  QUILL_DATA              the directory of the reading places, shared by every node\n"
    "                          pointed at it (default: the drop file's directory)\n"
    "\n"
    "Exit codes: 0 after a visit, also when the caller hangs up; 255 when the parameter is\n"
    "missing, the drop file cannot be read, or its directory (or QUILL_DATA) is longer\n"
    "than 247 characters; 204, 210-219, 240 and 254 when its memory manager stops, with\n"
    "its one line.\n"
    "\n"
    "See quillery(1) for the files and the set-up under a BBS.\n";

// Handed to pc::RunProgram, so it runs only when neither option in main was answered. The visit
// starts after both set-up calls, and its result goes back to RunProgram.
int Body() {
  kit::KitStartup();
  vheap::vheapsetup();  // before anything else uses the heap
  return door::DoorMain();
}

// Takes a --line option (--line LINE or --line=LINE) in front of the drop file out of the
// arguments, for port 1; the rest are the program's parameters. False when it has no line.
bool TakeLineOption(std::vector<char*>& arguments) {
  if (arguments.size() < 2) return true;
  const std::string first = arguments[1];
  std::string line;
  size_t taken = 0;
  if (first == "--line") {
    if (arguments.size() < 3) return false;
    line = arguments[2];
    taken = 2;
  } else if (first.rfind("--line=", 0) == 0) {
    line = first.substr(std::strlen("--line="));
    taken = 1;
  }
  if (taken == 0) return true;
  if (line.empty()) return false;
  pc::SetLineArgument(0, line);
  arguments.erase(arguments.begin() + 1, arguments.begin() + 1 + long(taken));
  return true;
}

// Takes --ask-name in front of the drop file out of the arguments; true when it was there.
bool TakeAskNameOption(std::vector<char*>& arguments) {
  if (arguments.size() < 2 || std::strcmp(arguments[1], "--ask-name") != 0) return false;
  arguments.erase(arguments.begin() + 1);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (pc::AnsweredHelpOrVersion(argc, argv, "quillery", kUsage)) return 0;
  std::vector<char*> arguments(argv, argv + argc);
  // The options stand before the drop file, in either order.
  door::ask_caller_name = TakeAskNameOption(arguments);
  if (!TakeLineOption(arguments)) {
    std::fputs("quillery: --line wants a line, such as tcp:127.0.0.1:2323,telnet\n", stderr);
    return 255;
  }
  door::ask_caller_name = TakeAskNameOption(arguments) || door::ask_caller_name;
  arguments.push_back(nullptr);
  pc::RunProgram(int(arguments.size()) - 1, arguments.data(), Body);
}
