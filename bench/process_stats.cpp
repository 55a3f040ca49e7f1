/*
 * Turns the text the kernel offers under /proc into plain numbers for one process. Processor time
 * and switches are summed over the entries of its task directory, and an idle measurement is the
 * difference of two such sums around a sleep. The memory figures each come from one pass over
 * status, smaps or smaps_rollup. Nothing is kept between calls, and a file that cannot be opened
 * gives no lines, so the caller gets the starting value: 0, -1 or an empty map.
 */
#include "bench/process_stats.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace bench {

namespace {

namespace fs = std::filesystem;

fs::path ProcPath(pid_t pid) {
  return fs::path("/proc") / std::to_string(pid);
}

long long ReadCpuNsOfTask(const fs::path& task) {
  std::ifstream schedstat(task / "schedstat");
  long long ns = 0;
  if (schedstat >> ns) return ns;
  // Without scheduler statistics: utime and stime of stat, in clock ticks.
  std::ifstream stat(task / "stat");
  std::string line;
  std::getline(stat, line);
  // The command name in parentheses may hold spaces; the fields come after it.
  const size_t close_paren = line.rfind(')');
  if (close_paren == std::string::npos) return 0;
  // Skips the parenthesis and the space after it, so field[0] is the state, the third field of
  // stat; utime and stime, the 14th and 15th, are then field[11] and field[12].
  std::istringstream fields(line.substr(close_paren + 2));
  std::vector<std::string> field;
  for (std::string f; fields >> f;) field.push_back(f);
  if (field.size() < 13) return 0;
  const long long ticks = std::atoll(field[11].c_str()) + std::atoll(field[12].c_str());
  // At 100 ticks a second, for example, one tick counts as 10,000,000 ns.
  return ticks * (1000000000LL / sysconf(_SC_CLK_TCK));
}

long long ReadSwitchesOfTask(const fs::path& task) {
  std::ifstream status(task / "status");
  long long total = 0;
  for (std::string line; std::getline(status, line);) {
    for (const char* key : {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"}) {
      // The key must stand at the start of the line; found anywhere, "voluntary_ctxt_switches:"
      // would also match inside the nonvoluntary line and count it twice.
      if (line.rfind(key, 0) == 0) total += std::atoll(line.c_str() + std::strlen(key));
    }
  }
  return total;
}

}  // namespace

ProcessCost ReadCost(pid_t pid) {
  ProcessCost cost;
  std::error_code error;
  // With the error code, a process that is already gone gives an empty loop and a zero cost
  // instead of an exception.
  for (const auto& task : fs::directory_iterator(ProcPath(pid) / "task", error)) {
    cost.cpu_ns += ReadCpuNsOfTask(task.path());
    cost.switches += ReadSwitchesOfTask(task.path());
  }
  return cost;
}

IdleCost MeasureIdle(pid_t pid, int seconds) {
  using Clock = std::chrono::steady_clock;
  const ProcessCost before = ReadCost(pid);
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const ProcessCost after = ReadCost(pid);
  IdleCost idle;
  idle.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Divides by the time measured, not the time asked for: 5 ms of processor time over 10 s is 0.05
  // percent.
  idle.cpu_percent = double(after.cpu_ns - before.cpu_ns) / (idle.seconds * 1e9) * 100.0;
  idle.wakeups = double(after.switches - before.switches) / idle.seconds;
  return idle;
}

long long StatusKb(pid_t pid, const std::string& key) {
  std::ifstream status(ProcPath(pid) / "status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(key + ":", 0) == 0) return std::atoll(line.c_str() + key.size() + 1);
  }
  return -1;
}

std::map<std::string, Resident> ResidentByMapping(pid_t pid) {
  std::ifstream smaps(ProcPath(pid) / "smaps");
  std::map<std::string, Resident> result;
  std::string name;
  for (std::string line; std::getline(smaps, line);) {
    const size_t colon = line.find(':');
    // A mapping's first line starts with an address range, so its hyphen comes before the colon of
    // the device number; a field line such as "Rss: 4 kB" has its colon first.
    const bool header = colon == std::string::npos || line.find('-') < colon;
    if (header) {
      std::istringstream fields(line);
      std::string range, perms, offset, device, inode, path;
      fields >> range >> perms >> offset >> device >> inode;
      // The rest of the line is taken whole because a path may hold spaces; an anonymous mapping
      // has nothing left here and path stays empty.
      std::getline(fields >> std::ws, path);
      name = path.empty() ? "[anonymous]" : fs::path(path).filename().string();
      if (path.rfind("[stack", 0) == 0) name = "[stack]";
      continue;
    }
    const long long kb = std::atoll(line.c_str() + colon + 1);
    // Added, not assigned: the several mappings of one library share a file name and so one entry.
    if (line.rfind("Rss:", 0) == 0) result[name].rss_kb += kb;
    if (line.rfind("Private_Clean:", 0) == 0 || line.rfind("Private_Dirty:", 0) == 0) {
      result[name].private_kb += kb;
    }
  }
  return result;
}

MemoryShare ReadMemoryShare(pid_t pid) {
  std::ifstream rollup(ProcPath(pid) / "smaps_rollup");
  MemoryShare share;
  long long private_kb = 0;
  bool any_private = false;
  for (std::string line; std::getline(rollup, line);) {
    if (line.rfind("Pss:", 0) == 0) share.pss_kb = std::atoll(line.c_str() + 4);
    for (const char* key : {"Private_Clean:", "Private_Dirty:"}) {
      if (line.rfind(key, 0) == 0) {
        private_kb += std::atoll(line.c_str() + std::strlen(key));
        any_private = true;
      }
    }
  }
  // Tells a true total of 0 kB from a file without these fields, which leaves -1.
  if (any_private) share.private_kb = private_kb;
  return share;
}

}  // namespace bench
