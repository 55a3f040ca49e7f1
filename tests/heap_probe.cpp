// A small program of the door's kind for the tests of the memory manager as a whole process: it
// starts as the door does (the kit, then the virtual heap), saves the screen (so the copy goes
// out to expanded memory or the swap file), writes "SAVED" and the files it holds open as a
// line on standard error, then ends as its argument says:
//   end    at once, normally
//   wait   when asked to (a termination signal or a hang-up), as an idle door does
//   stop   with a fatal heap stop (freeing nil: 212)
//   crash  by a segmentation fault
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "kit/session/startup.h"
#include "pc/bios/console.h"
#include "pc/core/arguments.h"
#include "pc/core/program.h"
#include "pc/core/wait.h"
#include "pc/machine.h"
#include "vheap/heap.h"
#include "vheap/screen_copy.h"

namespace {

// The swap files this process holds open, erased or not.
std::string OpenSwapFiles() {
  std::string names;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.find(".vmf") != std::string::npos) names += " " + target;
  }
  return names;
}

int Body() {
  kit::KitStartup();
  vheap::vheapsetup();
  for (char c : std::string("Quillery heap probe")) pc::ConsoleWrite(uint8_t(c));
  pc::FarPtr handle;
  vheap::savescreen(handle);
  const std::string report = "SAVED" + OpenSwapFiles() + "\n";
  if (write(2, report.data(), report.size()) < 0) return 1;
  pc::WaitForInput(0);  // the local screen brought up to date, as before any wait
  const std::string how = pc::ParamStr(1);
  if (how == "wait") {
    while (!pc::TerminationRequested()) pc::WaitForInput(1000);
    vheap::restorescreen(handle);
    return 0;
  }
  if (how == "stop") vheap::vheapfree(pc::FarPtr{}, 1);
  if (how == "crash") ::raise(SIGSEGV);
  vheap::restorescreen(handle);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  pc::RunProgram(argc, argv, Body);
}
