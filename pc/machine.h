// The machine as a whole, put back to its power-on state.
#pragma once

namespace pc {

// Stops what runs on its own (the timer, the ports' writers, the sysop's terminal), then puts
// every module of the machine back to its start values: settings, memory, routines, BIOS,
// console, DOS, the run-time's files, the program and the waits. A module that keeps state
// adds its reset here. Tests start from it; StartMachine then boots as a program does.
void ResetMachine();

}  // namespace pc
