// Callers choosing one book at the same moment on as many nodes, while its reading-place file
// already holds many records: how long until the last of them has its place looked up, added and
// written back, beside reading the file once per caller with plain read(2) calls as the floor;
// and that nobody was lost and no earlier record changed.
//
//   reading_place_bench [callers]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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

namespace {

using Clock = std::chrono::steady_clock;

// Every caller is kept, the last one well within the lock's patience.
constexpr double kGoalMs = double(door::kLockTries) * door::kLockRetryMilliseconds;

std::string Record(const std::string& name, int32_t position) {
  std::string record(45, '\0');
  record[0] = char(name.size());
  std::memcpy(&record[1], name.data(), name.size());
  for (int i = 0; i < 4; ++i) record[41 + i] = char(uint32_t(position) >> (8 * i));
  return record;
}

double Milliseconds(Clock::duration elapsed) {
  return std::chrono::duration<double, std::milli>(elapsed).count();
}

// The floor: each caller's lookup reads the whole file once.
double PlainReadsMs(const std::string& path, int callers) {
  std::vector<char> block(32760);
  const auto start = Clock::now();
  for (int c = 0; c < callers; ++c) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return -1;
    while (read(fd, block.data(), block.size()) > 0) {
    }
    close(fd);
  }
  return Milliseconds(Clock::now() - start);
}

struct Outcome {
  double ms = 0;
  int lost = 0;
  bool earlier_unchanged = false;
};

Outcome RunCallers(const std::string& directory, int records, int callers) {
  const std::string path = directory + "/GEN.usr";
  std::string earlier;
  earlier.reserve(size_t(records) * 45);
  for (int r = 0; r < records; ++r) earlier += Record("CALLER " + std::to_string(r), r);
  std::ofstream(path, std::ios::binary) << earlier;

  int go[2];
  if (pipe(go) != 0) std::abort();
  std::vector<pid_t> children;
  for (int caller = 0; caller < callers; ++caller) {
    pid_t child = fork();
    if (child < 0) std::abort();
    if (child == 0) {
      close(go[1]);
      char byte;
      if (read(go[0], &byte, 1) < 0) _exit(2);
      kit::user_name = kit::Text("NEW CALLER " + std::to_string(caller));
      const kit::Text name = door::ReadingPlaceFileName();
      door::OpenReadingPlace(name);
      door::WriteReadingPlace(name, 1000 + caller);
      _exit(door::reading_place_index >= records ? 0 : 1);
    }
    children.push_back(child);
  }
  close(go[0]);
  Outcome outcome;
  const auto start = Clock::now();
  close(go[1]);
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
  }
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
  const double floor = PlainReadsMs(path, callers);
  std::printf(
      "%d callers at once, %d records: %.0f ms (%d plain reads of the file: %.0f ms); "
      "%d lost, earlier records %s; goal: none lost, all within %.0f ms\n",
      callers, records, outcome.ms, callers, floor, outcome.lost,
      outcome.earlier_unchanged ? "unchanged" : "CHANGED", kGoalMs);
  std::filesystem::remove(path);
  return outcome;
}

}  // namespace

int main(int argc, char** argv) {
  const int callers = argc > 1 ? std::atoi(argv[1]) : 64;
  char pattern[] = "/tmp/reading_place_bench.XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string directory = pattern;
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
    Outcome outcome = RunCallers(directory, records, callers);
    met = met && outcome.lost == 0 && outcome.earlier_unchanged && outcome.ms <= kGoalMs;
  }
  std::filesystem::remove_all(directory);
  return met ? 0 : 1;
}
