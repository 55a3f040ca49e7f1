// What every benchmark needs to find the programs it measures, to act as the door's caller and to
// say how a figure stands against its goal.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>

namespace bench {

// The end of a page of a book as the door sends it: its prompt, and the colour the caller's
// answer is shown in.
inline constexpr std::string_view kPageEnd = "Return? \x1b[1m\x1b[31;40m";

// Writes all of bytes, as the caller's keys; false when the other side has gone.
inline bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(size_t(written));
  }
  return true;
}

inline const char* Verdict(bool met) {
  return met ? "met" : "MISSED";
}

// The benchmarks are built beside the programs they run.
inline std::filesystem::path BuildDirectory() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

}  // namespace bench
