/*
 * Brings up and resets the machine's modules in a fixed order: start clears memory and routines
 * before the BIOS and drivers are installed, while reset stops the timer first and clears both
 * near the end.
 */
#include "pc/machine.h"

#include "pc/console.h"
#include "pc/diagnostics.h"
#include "pc/dos.h"
#include "pc/ems_driver.h"
#include "pc/fossil.h"
#include "pc/interrupts.h"
#include "pc/keyboard.h"
#include "pc/memory.h"
#include "pc/program.h"
#include "pc/random.h"
#include "pc/runtime_files.h"
#include "pc/runtime_heap.h"
#include "pc/settings.h"
#include "pc/speaker.h"
#include "pc/terminal.h"
#include "pc/timer.h"
#include "pc/video_bios.h"
#include "pc/wait.h"

namespace pc {

void StartMachine() {
  // Must come first, since the EMS size below is read from these settings.
  LoadMachineSettings();
  ClearMemory();
  ClearRoutines();
  InstallVideoBios();
  InstallKeyboardBios();
  ResetConsole();
  ResetDos();
  InstallFossilDriver();
  // Counted in 16 KB EMS pages, rounded down: 1000 KB gives 62.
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
}

}  // namespace pc
