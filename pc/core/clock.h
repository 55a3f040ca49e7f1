// The one monotonic clock of the machine's waits, deadlines and signal handlers.
#pragma once

#include <time.h>

#include <cstdint>

namespace pc {

// Milliseconds on the monotonic clock since an arbitrary start. Async-signal-safe.
inline int64_t MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

}  // namespace pc
