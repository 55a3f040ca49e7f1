// Callers choosing one book at the same moment on as many nodes, while its reading-place file
// already holds many records: how long until the last of them has its place looked up, added and
// written back, beside as many plain read(2)s of the whole file at once as the floor (each
// lookup reads it, and all of them read at the same time);
// and that nobody was lost and no earlier record changed.
//
// Given two directories that are one directory of a network file system mounted on two hosts
// (make test-hosts does so), the same again with the callers split between the two, beside the
// local directory's figure of the same run: at most 5 times the local time at 100,000 records,
// and every place kept at 1,000,000.
//
//   reading_place_bench [callers [DIRECTORY_ON_HOST_A DIRECTORY_ON_HOST_B]]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "books/reading_place.h"
#include "kit/session/reset.h"
#include "kit/session/state.h"
#include "pc/core/settings.h"
#include "pc/machine.h"
#include "tests/support/processes_at_once.h"
#include "tests/support/reading_place_record.h"
#include "tests/support/test_directory.h"

namespace {

using Clock = std::chrono::steady_clock;

// Every caller is kept, the last one well within the lock's patience.
constexpr double kGoalMs = double(door::kLockTries) * door::kLockRetryMilliseconds;
// Across hosts a read is a round trip: read in big blocks, the lookups cost at most this many
// times what they cost on a local directory.
constexpr double kAcrossHostsGoal = 5;
constexpr int kAcrossHostsGoalRecords = 100000;

double Milliseconds(Clock::duration elapsed) {
  return std::chrono::duration<double, std::milli>(elapsed).count();
}

// The floor: each caller's lookup reads the whole file once, all at the same time, in blocks
// of the lookup's size; the readers take the directories in turn, as the callers do.
double PlainReadsMs(const std::vector<std::string>& directories, int callers) {
  std::vector<pid_t> readers;
  const auto start = Clock::now();
  for (int c = 0; c < callers; ++c) {
    pid_t reader = fork();
    if (reader < 0) std::abort();
    if (reader == 0) {
      const std::string path = directories[size_t(c) % directories.size()] + "/GEN.usr";
      std::vector<char> block(size_t(1) << 20);
      int fd = open(path.c_str(), O_RDONLY);
      if (fd < 0) _exit(1);
      while (read(fd, block.data(), block.size()) > 0) {
      }
      _exit(0);
    }
    readers.push_back(reader);
  }
  for (pid_t reader : readers) waitpid(reader, nullptr, 0);
  return Milliseconds(Clock::now() - start);
}

struct Outcome {
  double ms = 0;
  double floor_ms = 0;
  int lost = 0;
  bool earlier_unchanged = false;
};

// The callers take the directories in turn: with two, half of them on each host.
Outcome RunCallers(const std::vector<std::string>& directories, int records, int callers) {
  const std::string path = directories[0] + "/GEN.usr";
  std::string earlier;
  earlier.reserve(size_t(records) * 45);
  for (int r = 0; r < records; ++r)
    earlier += tests::ReadingPlaceRecord("CALLER " + std::to_string(r), r);
  std::ofstream(path, std::ios::binary) << earlier;

  tests::ProcessesAtOnce nodes(callers, [&](int caller) {
    // The log stays in the node's own directory; the places are in the shared one.
    setenv("QUILL_DATA", directories[size_t(caller) % directories.size()].c_str(), 1);
    pc::LoadMachineSettings();
    kit::user_name = kit::Text("NEW CALLER " + std::to_string(caller));
    const kit::Text name = door::ReadingPlaceFileName();
    door::OpenReadingPlace(name);
    door::WriteReadingPlace(name, 1000 + caller);
    return door::reading_place_index >= records ? 0 : 1;
  });
  Outcome outcome;
  const auto start = Clock::now();
  nodes.Start();
  nodes.Wait();
  outcome.ms = Milliseconds(Clock::now() - start);

  std::ifstream in(path, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  outcome.earlier_unchanged = file.compare(0, earlier.size(), earlier) == 0;
  std::map<std::string, int32_t> added;
  for (size_t at = earlier.size(); at + 45 <= file.size(); at += 45) {
    door::ReadingPlace place =
        door::UnpackReadingPlace(reinterpret_cast<const uint8_t*>(file.data() + at));
    added.emplace(place.name.text().str(), place.position);
  }
  for (int caller = 0; caller < callers; ++caller) {
    auto found = added.find("NEW CALLER " + std::to_string(caller));
    if (found == added.end() || found->second != 1000 + caller) ++outcome.lost;
  }
  outcome.floor_ms = PlainReadsMs(directories, callers);
  std::filesystem::remove(path);
  return outcome;
}

bool Kept(const Outcome& outcome) {
  return outcome.lost == 0 && outcome.earlier_unchanged && outcome.ms <= kGoalMs;
}

void PrintOutcome(const char* where, int callers, int records, const Outcome& outcome) {
  std::printf(
      "%d callers at once, %d records, %s: %.0f ms (%d plain reads of the file at once: %.0f ms); "
      "%d lost, earlier records %s; goal: none lost, all within %.0f ms\n",
      callers, records, where, outcome.ms, callers, outcome.floor_ms, outcome.lost,
      outcome.earlier_unchanged ? "unchanged" : "CHANGED", kGoalMs);
}

}  // namespace

int main(int argc, char** argv) {
  const int callers = argc > 1 ? std::atoi(argv[1]) : 64;
  std::vector<std::string> hosts;
  if (argc == 4) hosts = {argv[2], argv[3]};
  if (callers <= 0 || (argc > 2 && hosts.empty())) {
    std::fprintf(
        stderr, "usage: reading_place_bench [callers [DIRECTORY_ON_HOST_A DIRECTORY_ON_HOST_B]]\n");
    return 2;
  }
  const tests::TestDirectory scratch;
  const std::string& directory = scratch.path();
  pc::ResetMachine();
  kit::ResetKit();
  door::ResetReadingPlace();
  setenv("QUILL_CONSOLE", "none", 1);
  unsetenv("QUILL_DATA");
  pc::LoadMachineSettings();
  kit::door_directory = kit::Text(directory);
  kit::program_tag = "QLY";
  door::current_book = "GEN";
  bool met = true;
  for (int records : {100000, 1000000}) {
    const Outcome local = RunCallers({directory}, records, callers);
    PrintOutcome("local directory", callers, records, local);
    met = met && Kept(local);
    if (hosts.empty()) continue;
    const Outcome across = RunCallers(hosts, records, callers);
    PrintOutcome("across two hosts", callers, records, across);
    met = met && Kept(across);
    if (records == kAcrossHostsGoalRecords) {
      const double times = across.ms / std::max(local.ms, 1.0);
      std::printf(
          "  across two hosts: %.1f times the local directory's %.0f ms; goal: at most %.0f "
          "times\n",
          times, local.ms, kAcrossHostsGoal);
      met = met && times <= kAcrossHostsGoal;
    }
  }
  return met ? 0 : 1;
}
