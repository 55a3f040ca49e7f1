// The machine as a whole: its rooms booted, wired together and put back to their power-on state.
#pragma once

namespace pc {

// Starts the program (arguments, signal handlers), boots the machine (memory, BIOS, DOS, drivers,
// timer), runs the body and ends with its result.
[[noreturn]] void RunProgram(int argc, char** argv, int (*body)());

// Boots the machine as a program's start does.
void StartMachine();

// Stops what runs on its own (the timer, the ports' writers, the sysop's terminal), then puts
// every module of the machine back to its start values: settings, memory, routines, BIOS,
// console, DOS, the run-time's files, the program and the waits. A module that keeps state
// adds its reset here. Tests start from it; StartMachine then boots as a program does.
void ResetMachine();

}  // namespace pc
