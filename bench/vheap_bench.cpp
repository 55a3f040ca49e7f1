// The door's memory manager: a screen copy's round trip (savescreen, then restorescreen) through
// expanded memory and through the swap file, beside a plain copy of a 25-row screen out and back
// as the floor; and the private memory of a door waiting at its first prompt, beside cat's.
//
//   vheap_bench [rounds]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pc/bios/ems_driver.h"
#include "pc/bios/video_bios.h"
#include "pc/core/settings.h"
#include "pc/dos/runtime_heap.h"
#include "pc/machine.h"
#include "tests/support/door_fixture.h"
#include "tests/support/pty_process.h"
#include "vheap/heap.h"
#include "vheap/reset.h"
#include "vheap/screen_copy.h"
#include "vheap/swap.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kRoundTripGoalUs = 50;
constexpr double kPrivateGoalKb = 0.7 * 1024;

double MicrosecondsEach(Clock::duration total, int rounds) {
  return std::chrono::duration<double, std::micro>(total).count() / rounds;
}

// The memory manager on a bare machine with a driver of ems_pages (0: the swap file serves).
void BootManager(uint32_t ems_pages) {
  vheap::ResetVirtualHeap();
  pc::ResetMachine();
  setenv("QUILL_CONSOLE", "none", 1);
  pc::LoadMachineSettings();
  pc::InstallVideoBios();
  pc::ResetRunTimeHeap();
  pc::InstallEmsDriver(ems_pages);
  vheap::vheapsetup();
}

double RoundTripUs(uint32_t ems_pages, int rounds) {
  BootManager(ems_pages);
  pc::FarPtr handle;
  vheap::savescreen(handle);  // the store opens outside the timing
  vheap::restorescreen(handle);
  const auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) {
    vheap::savescreen(handle);
    vheap::restorescreen(handle);
  }
  const double each = MicrosecondsEach(Clock::now() - start, rounds);
  vheap::swapcloseall();
  return each;
}

double PlainCopyUs(int rounds) {
  static uint8_t copy[4002];
  volatile uint8_t sink = 0;
  const auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) {
    std::memcpy(copy, pc::MemoryAt(0xB8000), sizeof copy);
    copy[i % sizeof copy] ^= 1;
    std::memcpy(pc::MemoryAt(0xB8000), copy, sizeof copy);
    sink = sink + copy[0];
  }
  return MicrosecondsEach(Clock::now() - start, rounds);
}

// Private_Clean + Private_Dirty of a running process, in kB.
long long PrivateKb(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  long long total = 0;
  for (std::string line; std::getline(rollup, line);) {
    if (line.rfind("Private_Clean:", 0) == 0 || line.rfind("Private_Dirty:", 0) == 0) {
      total += std::atoll(line.c_str() + line.find(':') + 1);
    }
  }
  return total;
}

// Starts copies of the program, each on a terminal of its own, lets them settle waiting for
// input, and reads the private memory of the last. With several copies, the pages of the
// program file they all map are shared, as on a BBS with several nodes.
long long WaitingPrivateKb(const tests::ProcessOptions& options, const std::string& ready,
                           int copies = 1, bool zoom = false) {
  std::vector<std::unique_ptr<tests::PtyProcess>> processes;
  for (int i = 0; i < copies; ++i) {
    auto process = std::make_unique<tests::PtyProcess>();
    if (!process->Start(options)) return -1;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!ready.empty() && process->output().find(ready) == std::string::npos &&
           Clock::now() < deadline && process->running()) {
      process->Read(100);
    }
    processes.push_back(std::move(process));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // settled at its prompt
  if (zoom) {
    // The sysop's zoom view opened and closed: a screen copy made, swapped out, brought back.
    processes.back()->Write("\x12");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    processes.back()->Write("e");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    processes.back()->Read(0);
  }
  const long long kb = PrivateKb(processes.back()->pid());
  for (auto& process : processes) {
    process->Signal(SIGTERM);
    process->WaitForExit(5000);
  }
  return kb;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 20000;
  const std::filesystem::path here = std::filesystem::current_path();
  tests::DoorFixture fixture;  // the swap file's current directory, and the door's node
  std::filesystem::current_path(fixture.dir());

  const double floor = PlainCopyUs(rounds * 10);
  const double ems = RoundTripUs(256, rounds);
  const double file = RoundTripUs(0, rounds);
  std::printf("screen copy round trip (savescreen + restorescreen), %d rounds\n", rounds);
  std::printf("  expanded memory   %8.2f us   goal < %.0f us\n", ems, kRoundTripGoalUs);
  std::printf("  swap file         %8.2f us   goal < %.0f us\n", file, kRoundTripGoalUs);
  std::printf("  plain 4002-byte copy out and back (floor) %8.2f us\n", floor);

  std::filesystem::current_path(here);
  const std::string program = fixture.InstallProgram("quillery");
  // Written back to the disk first: pages of a file just copied are dirty in the page cache and
  // would count as the door's own.
  if (const int fd = ::open(program.c_str(), O_RDONLY); fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  fixture.InstallDisplayFiles();
  const std::string node = fixture.MakeNode("node1", tests::DoorSys{});
  tests::ProcessOptions door;
  door.program = program;
  door.arguments = {node};
  door.working_directory = fixture.dir();
  door.environment = {{"QUILL_TIMER", "off"}};
  const long long door_kb = WaitingPrivateKb(door, "(Y/N)");
  const long long door_of_two_kb = WaitingPrivateKb(door, "(Y/N)", 2);
  const long long door_zoomed_kb = WaitingPrivateKb(door, "(Y/N)", 1, true);
  door.environment.push_back({"QUILL_EMS_KB", "0"});
  const long long door_no_ems_kb = WaitingPrivateKb(door, "(Y/N)");
  const long long door_no_ems_zoomed_kb = WaitingPrivateKb(door, "(Y/N)", 1, true);
  tests::ProcessOptions cat;
  cat.program = "/bin/cat";
  const long long cat_kb = WaitingPrivateKb(cat, "");
  std::printf("private memory of a waiting node (Private_Clean + Private_Dirty)\n");
  std::printf("  quillery at its first prompt           %6lld kB   goal < %.0f kB\n", door_kb,
              kPrivateGoalKb);
  std::printf("  the same, one of two nodes             %6lld kB   goal < %.0f kB\n",
              door_of_two_kb, kPrivateGoalKb);
  std::printf("  the same after a zoom view (EMS)       %6lld kB\n", door_zoomed_kb);
  std::printf("  the same with QUILL_EMS_KB=0           %6lld kB\n", door_no_ems_kb);
  std::printf("  QUILL_EMS_KB=0, after a zoom view      %6lld kB\n", door_no_ems_zoomed_kb);
  std::printf("  cat waiting for input (anchor)         %6lld kB\n", cat_kb);
  return 0;
}
