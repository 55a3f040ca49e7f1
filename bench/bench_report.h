// What every benchmark needs to find the programs it measures, to act as the door's caller and to
// say how a figure stands against its goal.
#pragma once

#include <filesystem>
#include <string_view>

#include "tests/support/caller_side.h"

namespace bench {

// The end of a page of a book as the door sends it: its prompt, and the colour the caller's
// answer is shown in.
inline constexpr std::string_view kPageEnd = "Return? \x1b[1m\x1b[31;40m";

using tests::WriteAll;

inline const char* Verdict(bool met) {
  return met ? "met" : "MISSED";
}

// The benchmarks are built beside the programs they run.
inline std::filesystem::path BuildDirectory() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

}  // namespace bench
