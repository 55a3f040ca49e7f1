#include "pc/machine.h"

#include "pc/bios/console.h"
#include "pc/bios/ems_driver.h"
#include "pc/bios/keyboard.h"
#include "pc/bios/speaker.h"
#include "pc/bios/video_bios.h"
#include "pc/core/diagnostics.h"
#include "pc/core/interrupts.h"
#include "pc/core/memory.h"
#include "pc/core/program.h"
#include "pc/core/random.h"
#include "pc/core/settings.h"
#include "pc/core/timer.h"
#include "pc/core/wait.h"
#include "pc/dos/dos.h"
#include "pc/dos/runtime_files.h"
#include "pc/dos/runtime_heap.h"
#include "pc/line/fossil.h"
#include "pc/line/line.h"
#include "pc/terminal/terminal.h"

namespace pc {

namespace {

// Where a lower room calls on a higher one, the higher one is handed over here: the console
// shows the program's output lines, and the sysop's terminal gives standard input and output
// back before a line takes them over.
void WireRooms() {
  SetLocalScreenWriter(ConsoleWrite);
  SetStandardStreamsHandover(ReleaseStandardStreamsToLine);
}

}  // namespace

void RunProgram(int argc, char** argv, int (*body)()) {
  StartProgram(argc, argv);
  StartMachine();
  Halt(body());
}

void StartMachine() {
  static bool timer_step_added = false;
  if (!timer_step_added) {
    timer_step_added = true;
    AddShutdownStep(StopTimer, false);
  }
  WireRooms();
  LoadMachineSettings();
  ClearMemory();
  ClearRoutines();
  InstallVideoBios();
  InstallKeyboardBios();
  ResetConsole();
  ResetDos();
  InstallFossilDriver();
  InstallEmsDriver(uint32_t(machine_settings().ems_kb) / 16);
  ResetRunTimeHeap();
  ResetRandom();
  ResetSpeaker();
  StartTerminal();
  StartTimer();
}

void ResetMachine() {
  StopTimer();
  ResetEmsDriver();
  ResetRunTimeHeap();
  ResetRandom();
  ResetSpeaker();
  ResetFossilDriver();
  ResetTerminal();
  ResetWait();
  ResetKeyboard();
  ResetConsole();
  ResetRunTimeFiles();
  ResetDos();
  ResetProgram();
  ResetDiagnostics();
  ClearRoutines();
  ClearMemory();
  ResetMachineSettings();
  WireRooms();
}

}  // namespace pc
