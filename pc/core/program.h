// A program's life on the machine: its arguments, its exit-procedure chain, its messages, and
// the way out that every end takes (normal end, exit code, fatal stop, signal, crash).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

// The exit-procedure chain of a DOS program. A procedure that installs itself keeps the value it
// found here and puts it back when it runs, so that the one before it runs next.
using ExitProcedure = void (*)();
extern ExitProcedure exit_proc;
// The code the program ends with; exit procedures may read it.
extern int exit_code;

// --help and --version, answered before the machine starts so that the answer is plain text on
// standard output: true when the one argument asked either, and the answer (the usage, or the
// name and version) has been printed.
bool AnsweredHelpOrVersion(int argc, char** argv, const char* name, const char* usage);

// The program's start before the machine boots: its arguments (pc/core/arguments.h) and the
// handlers of the signals that end it. RunProgram (pc/machine.h) starts a program whole.
void StartProgram(int argc, char** argv);
// Ends the program: runs the exit-procedure chain, then the machine's own shutdown steps, then
// prints the program's messages, and exits with the code.
[[noreturn]] void Halt(int code);

// The program's arguments, exit chain and code, messages and termination request as before it
// started. The shutdown steps stay: each undoes what the process did once to its terminals.
void ResetProgram();
// Undoes what the machine did to the process's terminals and lines; safe to call more than once.
void StopMachine();

// A line the program writes to its standard output. It is shown on the local screen and kept,
// to be printed to the process's standard output (or standard error while standard output
// carries the caller's line) after the terminal has been given back.
void WriteOutputLine(std::string_view line);
// Where those lines are shown on the local screen: the console's display output, which the
// machine hands over when it boots (the console is a room above this one).
using LocalScreenWriter = void (*)(uint8_t ch);
void SetLocalScreenWriter(LocalScreenWriter writer);
void SetStandardOutputCarriesLine(bool carries);
bool StandardOutputCarriesLine();

// Set by SIGHUP, SIGTERM or SIGINT: the process has been asked to end, and should make its
// normal end. Further requests meanwhile change nothing, until the end has taken longer than the
// grace (kDefaultEndGraceMs unless set): then the next one ends the program at once, with exit
// code 128 + the signal's number, after giving the terminal back.
bool TerminationRequested();
// The signal that asked (SIGHUP, SIGTERM or SIGINT), 0 when none did.
int TerminationSignal();
inline constexpr int kDefaultEndGraceMs = 3000;
void SetEndGrace(int milliseconds);

// Something the machine must undo on every way out. Crash-safe steps use only async-signal-safe
// calls and also run from the crash handler; the others run only on an orderly end. Steps run
// in the reverse order of their adding.
using ShutdownStep = void (*)();
void AddShutdownStep(ShutdownStep step, bool crash_safe);

}  // namespace pc
