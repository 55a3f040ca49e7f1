// quillery: the door. The bulletin board system starts it once per caller with the directory
// that holds the caller's DOOR.SYS.
#include <cstdio>
#include <cstring>

#include "door/visit.h"
#include "kit/session/startup.h"
#include "pc/program.h"
#include "vheap/heap.h"

namespace {

constexpr const char* kUsage =
    "usage: quillery NODE_DIRECTORY | DROP_FILE\n"
    "\n"
    "The Quillery door: a caller reads the books of the King James Bible, and the place\n"
    "where reading stopped is kept for every book. The BBS starts it once per caller with\n"
    "the directory that holds the caller's DOOR.SYS or DOOR32.SYS, or with that file.\n"
    "\n"
    "Settings, from the environment:\n"
    "  QUILL_COM1..QUILL_COM4  the line behind the port: stdio, fd:N or a device path,\n"
    "                          then options telnet, utf8, rtscts; none for no line\n"
    "                          (default stdio)\n"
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

int Body() {
  kit::KitStartup();
  vheap::vheapsetup();  // before anything else uses the heap
  return door::DoorMain();
}

}  // namespace

int main(int argc, char** argv) {
  // Asked before the machine starts, so that the answer is plain text on standard output.
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("quillery %s\n", QUILL_VERSION);
    return 0;
  }
  pc::RunProgram(argc, argv, Body);
}
