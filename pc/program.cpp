/*
 * Carries a program from its arguments to its exit code, and gives the terminal back however it
 * ends. A normal end goes through Halt: exit procedures, then all shutdown steps, then the saved
 * output lines. A first termination signal only sets a flag and wakes the waiter, leaving the
 * program to end itself; a second one, or a crash, runs just the steps marked crash-safe.
 */
#include "pc/program.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pc/console.h"
#include "pc/wait.h"

namespace pc {

ExitProcedure exit_proc = nullptr;
int exit_code = 0;

namespace {

std::vector<std::string> arguments;
std::vector<std::string> output_lines;
std::atomic<bool> stdout_carries_line{false};
volatile sig_atomic_t termination_requested = 0;

struct Step {
  ShutdownStep step;
  bool crash_safe;
};
constexpr int kMaxSteps = 16;
Step steps[kMaxSteps];
std::atomic<int> step_count{0};

// Last added runs first, so a step can rely on what was set up before it. Steps stay registered
// after running.
void RunShutdownSteps(bool crash_only) {
  for (int i = step_count.load() - 1; i >= 0; --i) {
    if (!crash_only || steps[i].crash_safe) steps[i].step();
  }
}

void RunExitChain() {
  // Each procedure restores the previous one into exit_proc before it returns.
  while (ExitProcedure procedure = exit_proc) {
    // Cleared before the call, so that a procedure which installs nothing ends the loop, and one
    // which calls Halt is not entered again.
    exit_proc = nullptr;
    procedure();
  }
}

void PrintOutputLines() {
  // Once standard output is the caller's line, these lines go to standard error so that the caller
  // does not receive them.
  FILE* stream = stdout_carries_line.load() ? stderr : stdout;
  for (const std::string& line : output_lines) {
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
  }
  output_lines.clear();
  std::fflush(stream);
}

void OnTerminationSignal(int) {
  if (termination_requested) {
    // Asked twice: the program did not get to its own end, so give the terminal back now.
    RunShutdownSteps(true);
    // Ends with 143 (128 + 15) whichever of the three signals came, without running exit handlers
    // or flushing stdio.
    _exit(128 + SIGTERM);
  }
  termination_requested = 1;
  WakeWaiter();
}

void OnCrashSignal(int signal_number) {
  // A different crash signal raised inside a step skips the steps and goes straight to the default
  // action.
  static volatile sig_atomic_t crashing = 0;
  if (!crashing) {
    crashing = 1;
    RunShutdownSteps(true);
  }
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void InstallSignalHandlers() {
  // A stack overflow leaves no room for a handler on the normal stack; static, because the kernel
  // uses it long after this function returns.
  static char alternate_stack[64 * 1024];
  stack_t stack{};
  stack.ss_sp = alternate_stack;
  stack.ss_size = sizeof alternate_stack;
  sigaltstack(&stack, nullptr);

  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = OnTerminationSignal;
  for (int s : {SIGHUP, SIGTERM, SIGINT}) sigaction(s, &action, nullptr);

  action.sa_handler = OnCrashSignal;
  action.sa_flags = SA_ONSTACK | SA_RESETHAND;
  for (int s : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) sigaction(s, &action, nullptr);

  // A caller who is gone must not kill the door on its next write.
  ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int ParamCount() {
  return arguments.empty() ? 0 : int(arguments.size()) - 1;
}

std::string ParamStr(int index) {
  if (index < 0 || index >= int(arguments.size())) return {};
  return arguments[index];
}

void SetArguments(int argc, char** argv) {
  arguments.assign(argv, argv + argc);
}

void RunProgram(int argc, char** argv, int (*body)()) {
  SetArguments(argc, argv);
  InstallSignalHandlers();
  StartMachine();
  Halt(body());
}

void Halt(int code) {
  exit_code = code;
  // Also right when Halt is called from inside an exit procedure: the rest of the chain runs.
  RunExitChain();
  StopMachine();
  PrintOutputLines();
  std::fflush(nullptr);
  // Reads exit_code again rather than code, since an exit procedure may have changed it.
  std::exit(exit_code);
}

void StopMachine() {
  RunShutdownSteps(false);
}

void WriteOutputLine(std::string_view line) {
  for (char c : line) ConsoleWrite(uint8_t(c));
  ConsoleWrite('\r');
  ConsoleWrite('\n');
  output_lines.emplace_back(line);
}

void SetStandardOutputCarriesLine(bool carries) {
  stdout_carries_line.store(carries);
}
bool StandardOutputCarriesLine() {
  return stdout_carries_line.load();
}

bool TerminationRequested() {
  return termination_requested != 0;
}
void ClearTerminationRequest() {
  termination_requested = 0;
}

void ResetProgram() {
  exit_proc = nullptr;
  exit_code = 0;
  arguments.clear();
  output_lines.clear();
  stdout_carries_line = false;
  termination_requested = 0;
}

void AddShutdownStep(ShutdownStep step, bool crash_safe) {
  int index = step_count.load();
  if (index >= kMaxSteps) return;
  steps[index] = Step{step, crash_safe};
  // The count goes up only after the slot is filled, so a signal arriving in between does not run
  // an empty step.
  step_count.store(index + 1);
}

}  // namespace pc
