// A prompt waiting for a key: what it costs while nobody types (processor time and wake-ups of
// the whole process), and how soon a key that arrives is taken by PromptInput.
//
// The harness starts this same program as a door on the machine, waiting in PromptInput, with
// the caller's line on a socket and the sysop's terminal on a pseudo-terminal, both held by the
// harness. It types keys on either side and times their echo on the caller's line.
//
//   prompt_bench [idle seconds] [rounds]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/bench_report.h"
#include "bench/process_stats.h"
#include "kit/base/serial.h"
#include "kit/session/keys.h"
#include "kit/session/output.h"
#include "kit/session/state.h"
#include "kit/session/time_keeping.h"
#include "pc/bios/video_bios.h"
#include "pc/core/interrupts.h"
#include "pc/core/program.h"
#include "pc/machine.h"
#include "tests/support/caller_side.h"

namespace {

using Clock = std::chrono::steady_clock;
using bench::Verdict;
using tests::LineReader;
using tests::Percentiles;
using tests::Summarise;

constexpr const char* kPromptFlag = "--prompt";
constexpr std::string_view kPrompt = "Key? ";

// ---- The door on the machine -------------------------------------------------------------

// A visit reduced to its prompt: line open, tick handler counting, status line drawn, and
// PromptInput asked again and again until the answer is Q or the session is over.
int PromptBody() {
  kit::screen_segment = pc::VideoSegment();
  kit::saved_tick_vector = pc::GetVector(0x1C);
  kit::InstallTickHandler();
  uint8_t result = 0;
  kit::FossilInit(1, 38400, result);
  kit::comm_port = 1;
  kit::SetDoorMode(true);
  kit::remote_active = kit::FossilCarrier();
  kit::user_name = "BENCH CALLER";
  kit::user_location = "NOWHERE";
  kit::security_level = 10;
  kit::minutes_allowed = 600;
  kit::SetStatusLine(true);
  kit::SetTimerCounting(true);
  kit::SendText("\x1b[2J");
  for (;;) {
    const kit::Text answer =
        kit::PromptInput(kit::Text(kPrompt), false, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 1);
    if (answer == kit::Text("Q") || kit::SessionOver()) break;
  }
  kit::SetTimerCounting(false);
  kit::RestoreTickVector();
  kit::FossilDeinit();
  return 0;
}

// ---- The harness --------------------------------------------------------------------------

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "prompt_bench: %s: %s\n", what, std::strerror(errno));
  std::exit(2);
}

void WriteByte(int fd, char byte) {
  if (write(fd, &byte, 1) != 1) Fail("write");
}

struct Door {
  pid_t pid = -1;
  int line = -1;     // the caller's end of the line
  int console = -1;  // the master of the sysop's pseudo-terminal
};

Door StartDoor(const char* self) {
  int line[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line) != 0) Fail("socketpair");
  std::string console_path;
  const int console = tests::OpenPseudoTerminal(&console_path);
  if (console < 0) Fail("pseudo-terminal");

  const pid_t pid = fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    // The door's end of the line must survive the exec.
    const int door_line = dup(line[1]);
    setenv("QUILL_COM1", ("fd:" + std::to_string(door_line)).c_str(), 1);
    setenv("QUILL_CONSOLE", console_path.c_str(), 1);
    if (getenv("TERM") == nullptr || std::string_view(getenv("TERM")) == "dumb") {
      setenv("TERM", "xterm-256color", 1);
    }
    execl(self, self, kPromptFlag, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(line[1]);
  return Door{pid, line[0], console};
}

// Types a letter on one side, times the echo on the line, then ends the answer with Enter and
// waits for the next prompt.
std::vector<double> TimeKeys(int type_fd, LineReader& reader, int rounds, bool* ok) {
  std::vector<double> samples;
  for (int i = 0; i < rounds; ++i) {
    // Long enough for the door to be back in its wait before the key comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto start = Clock::now();
    WriteByte(type_fd, 'a');
    if (!reader.WaitFor("A", 5000)) {
      *ok = false;
      break;
    }
    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    WriteByte(type_fd, '\r');
    if (!reader.WaitFor(kPrompt, 5000)) {
      *ok = false;
      break;
    }
  }
  return samples;
}

void PrintLatency(const char* side, const std::vector<double>& samples) {
  const Percentiles p = Summarise(samples);
  std::printf(
      "key %s -> taken by PromptInput: median %.3f ms, p90 %.3f ms, max %.3f ms over %zu keys "
      "(goal: median < 0.3 ms, %s)\n",
      side, p.median_ms, p.p90_ms, p.max_ms, samples.size(), Verdict(p.median_ms < 0.3));
}

int Harness(const char* self, int idle_seconds, int rounds) {
  Door door = StartDoor(self);
  auto drain = std::make_unique<tests::Drain>(door.console);
  LineReader reader(door.line);
  bool ok = reader.WaitFor(kPrompt, 10000);
  if (!ok) std::fprintf(stderr, "prompt_bench: the door never showed its prompt\n");

  if (ok) {
    // Let the terminal draw its first screen before measuring the quiet.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const bench::IdleCost idle = bench::MeasureIdle(door.pid, idle_seconds);
    std::printf(
        "idle prompt over %.1f s: %.4f%% of a core, %.1f wake-ups a second, whole process "
        "(goal: < 0.1%% and < 20/s, %s)\n",
        idle.seconds, idle.cpu_percent, idle.wakeups,
        Verdict(idle.cpu_percent < 0.1 && idle.wakeups < 20));

    PrintLatency("from the caller's line", TimeKeys(door.line, reader, rounds, &ok));
    if (ok) {
      PrintLatency("on the sysop's terminal", TimeKeys(door.console, reader, rounds, &ok));
    }
    if (!ok) std::fprintf(stderr, "prompt_bench: a key's echo did not come\n");
  }

  WriteByte(door.line, 'q');
  WriteByte(door.line, '\r');
  int status = 0;
  for (int i = 0; i < 50 && waitpid(door.pid, &status, WNOHANG) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (waitpid(door.pid, &status, WNOHANG) == 0) {
    kill(door.pid, SIGTERM);
    waitpid(door.pid, &status, 0);
  }
  drain.reset();
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == kPromptFlag) {
    pc::RunProgram(argc, argv, PromptBody);
  }
  const int idle_seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
  return Harness(argv[0], idle_seconds, rounds);
}
