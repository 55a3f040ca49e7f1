// What a running process costs and holds, read from /proc: processor time and context switches
// over all its threads, fields of its status, and its resident memory by mapping.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>

namespace bench {

struct ProcessCost {
  long long cpu_ns = 0;
  long long switches = 0;  // voluntary and involuntary context switches, all threads
};

ProcessCost ReadCost(pid_t pid);

// What the process spent while left alone for a number of seconds.
struct IdleCost {
  double seconds = 0;      // as measured, a little more than asked
  double cpu_percent = 0;  // of one core
  double wakeups = 0;      // context switches a second
};

IdleCost MeasureIdle(pid_t pid, int seconds);

// A field of /proc/PID/status in kB (VmHWM, VmRSS); -1 when it is not there.
long long StatusKb(pid_t pid, const std::string& key);

// Resident memory by what it is: the program, each shared library, the heap, the stacks,
// other anonymous memory; with the part of each that is the process's own (private).
struct Resident {
  long long rss_kb = 0;
  long long private_kb = 0;
};

std::map<std::string, Resident> ResidentByMapping(pid_t pid);

// The process's share of the memory it maps (PSS) and the part that is its own alone
// (Private_Clean + Private_Dirty), from smaps_rollup; -1 when it cannot be read.
struct MemoryShare {
  long long pss_kb = -1;
  long long private_kb = -1;
};

MemoryShare ReadMemoryShare(pid_t pid);

}  // namespace bench
