// What every benchmark needs to find the programs it measures and to say how a figure stands
// against its goal.
#pragma once

#include <filesystem>

namespace bench {

inline const char* Verdict(bool met) {
  return met ? "met" : "MISSED";
}

// The benchmarks are built beside the programs they run.
inline std::filesystem::path BuildDirectory() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

}  // namespace bench
