#include "pc/console.h"
#include "pc/dos.h"
#include "pc/fossil.h"
#include "pc/interrupts.h"
#include "pc/keyboard.h"
#include "pc/memory.h"
#include "pc/program.h"
#include "pc/settings.h"
#include "pc/terminal.h"
#include "pc/timer.h"
#include "pc/video_bios.h"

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

}  // namespace pc
