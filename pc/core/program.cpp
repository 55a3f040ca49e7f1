#include "pc/core/program.h"

#include <signal.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pc/core/arguments.h"
#include "pc/core/clock.h"
#include "pc/core/diagnostics.h"
#include "pc/core/wait.h"

namespace pc {

ExitProcedure exit_proc = nullptr;
int exit_code = 0;

namespace {

LocalScreenWriter local_screen = nullptr;
std::vector<std::string> output_lines;
std::atomic<bool> stdout_carries_line{false};
volatile sig_atomic_t termination_requested = 0;
// When the first request to end came, on the monotonic clock, and how long the program may take
// over its own end before a further request cuts it short.
std::atomic<int64_t> first_request_ms{0};
std::atomic<int> end_grace_ms{kDefaultEndGraceMs};
static_assert(std::atomic<int64_t>::is_always_lock_free, "read and written by signal handlers");

struct Step {
  ShutdownStep step;
  bool crash_safe;
};
constexpr int kMaxSteps = 16;
Step steps[kMaxSteps];
std::atomic<int> step_count{0};

void RunShutdownSteps(bool crash_only) {
  for (int i = step_count.load() - 1; i >= 0; --i) {
    if (!crash_only || steps[i].crash_safe) steps[i].step();
  }
}

void RunExitChain() {
  // Each procedure restores the previous one into exit_proc before it returns.
  while (ExitProcedure procedure = exit_proc) {
    exit_proc = nullptr;
    procedure();
  }
}

void PrintOutputLines() {
  FILE* stream = stdout_carries_line.load() ? stderr : stdout;
  for (const std::string& line : output_lines) {
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
  }
  output_lines.clear();
  std::fflush(stream);
}

// Every termination signal means the same: the caller is gone, or the BBS wants the door to end.
// A BBS-style hang-up sends two at once (the kernel's SIGHUP to the session leader, the BBS's
// own SIGTERM), so further ones while the program makes its normal end are the same request
// again. Only an end that has not come within the grace is cut short, the terminal given back.
void OnTerminationSignal(int signal_number) {
  const int saved_errno = errno;
  const int64_t now = MonotonicMs();
  if (!termination_requested) {
    first_request_ms.store(now);
    termination_requested = signal_number;
  } else if (now - first_request_ms.load() >= end_grace_ms.load()) {
    RunShutdownSteps(true);
    _exit(128 + signal_number);
  }
  WakeWaiter();
  errno = saved_errno;
}

// A signal that ends the program at once, a crash or any other whose default is to end it: the
// terminal (and whatever else is crash-safe) is given back, then the signal does what it would
// have done, so that whoever waits for the program sees it die of that signal.
void OnCrashSignal(int signal_number) {
  static volatile sig_atomic_t crashing = 0;
  if (!crashing) {
    crashing = 1;
    RunShutdownSteps(true);
  }
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void InstallSignalHandlers() {
  // A mapping of its own rather than 64 KB of static storage: untouched until a crash, and not
  // lying between variables that would then share fewer pages of every node.
  constexpr size_t kAlternateStackBytes = size_t{64} * 1024;
  static void* alternate_stack = nullptr;
  if (alternate_stack == nullptr) {
    void* mapped = mmap(nullptr, kAlternateStackBytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped != MAP_FAILED) alternate_stack = mapped;
  }
  if (alternate_stack != nullptr) {
    stack_t stack{};
    stack.ss_sp = alternate_stack;
    stack.ss_size = kAlternateStackBytes;
    sigaltstack(&stack, nullptr);
  }

  constexpr int kTerminationSignals[] = {SIGHUP, SIGTERM, SIGINT};
  struct sigaction action {};
  // One termination signal at a time: the handler is never entered again half-way.
  sigemptyset(&action.sa_mask);
  for (int s : kTerminationSignals) sigaddset(&action.sa_mask, s);
  action.sa_handler = OnTerminationSignal;
  for (int s : kTerminationSignals) sigaction(s, &action, nullptr);

  sigemptyset(&action.sa_mask);
  action.sa_handler = OnCrashSignal;
  action.sa_flags = SA_ONSTACK | SA_RESETHAND;
  for (int s : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) sigaction(s, &action, nullptr);
  // Every other signal whose default ends the process, so that none leaves the terminal raw.
  for (int s : {SIGQUIT, SIGTRAP, SIGSYS, SIGXCPU, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                SIGIO, SIGPWR, SIGSTKFLT}) {
    sigaction(s, &action, nullptr);
  }
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaction(s, &action, nullptr);

  // A BBS may start its doors with signals blocked; the caller's hang-up must still reach us.
  sigset_t handled;
  sigemptyset(&handled);
  for (int s : kTerminationSignals) sigaddset(&handled, s);
  sigprocmask(SIG_UNBLOCK, &handled, nullptr);

  // A caller who is gone must not kill the door on its next write.
  ::signal(SIGPIPE, SIG_IGN);
  // A file size limit (ulimit -f, systemd's LimitFSIZE=) is a full disk: the write that would
  // cross it fails (EFBIG) and the visit goes on, as it does when the disk is full.
  ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace

bool AnsweredHelpOrVersion(int argc, char** argv, const char* name, const char* usage) {
  if (argc != 2) return false;
  if (std::strcmp(argv[1], "--help") == 0) {
    std::fputs(usage, stdout);
    return true;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s %s\n", name, QUILL_VERSION);
    return true;
  }
  return false;
}

void StartProgram(int argc, char** argv) {
  SetArguments(argc, argv);
  NoteProgramFile();
  InstallSignalHandlers();
}

void Halt(int code) {
  exit_code = code;
  // Also right when Halt is called from inside an exit procedure: the rest of the chain runs.
  RunExitChain();
  StopMachine();
  PrintHeldDiagnostics();
  PrintOutputLines();
  std::fflush(nullptr);
  std::exit(exit_code);
}

void StopMachine() {
  RunShutdownSteps(false);
}

void SetLocalScreenWriter(LocalScreenWriter writer) {
  local_screen = writer;
}

void WriteOutputLine(std::string_view line) {
  if (local_screen != nullptr) {
    for (char c : line) local_screen(uint8_t(c));
    local_screen('\r');
    local_screen('\n');
  }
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
int TerminationSignal() {
  return termination_requested;
}

void SetEndGrace(int milliseconds) {
  end_grace_ms.store(milliseconds);
}

void ResetProgram() {
  exit_proc = nullptr;
  exit_code = 0;
  ResetArguments();
  output_lines.clear();
  stdout_carries_line = false;
  termination_requested = 0;
  first_request_ms.store(0);
  end_grace_ms.store(kDefaultEndGraceMs);
}

void AddShutdownStep(ShutdownStep step, bool crash_safe) {
  int index = step_count.load();
  if (index >= kMaxSteps) return;
  steps[index] = Step{step, crash_safe};
  step_count.store(index + 1);
}

}  // namespace pc
