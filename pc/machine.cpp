#include "pc/machine.h"

#include "pc/console.h"
#include "pc/dos.h"
#include "pc/fossil.h"
#include "pc/interrupts.h"
#include "pc/keyboard.h"
#include "pc/memory.h"
#include "pc/program.h"
#include "pc/runtime_files.h"
#include "pc/settings.h"
#include "pc/terminal.h"
#include "pc/timer.h"
#include "pc/video_bios.h"
#include "pc/wait.h"

namespace pc {

void StartMachine() {
  LoadMachineSettings();
  ClearMemory();
  ClearRoutines();
  InstallVideoBios();
  InstallKeyboardBios();
  ResetConsole();
  ResetDos();
  InstallFossilDriver();
  StartTerminal();
  StartTimer();
}

void ResetMachine() {
  StopTimer();
  CloseFossilPorts();  // the driver's only state is its ports
  ResetTerminal();
  ResetWait();
  ResetKeyboard();
  ResetConsole();
  ResetRunTimeFiles();
  ResetDos();
  ResetProgram();
  ClearRoutines();
  ClearMemory();
  ResetMachineSettings();
}

}  // namespace pc
