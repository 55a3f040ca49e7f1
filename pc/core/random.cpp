#include "pc/core/random.h"

#include <time.h>

namespace pc {

uint32_t rand_seed = 0;

void Randomize() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // Seconds and nanoseconds both count, so two nodes started in one second differ.
  rand_seed = uint32_t(now.tv_sec) * 1000003u ^ uint32_t(now.tv_nsec);
}

uint16_t Random(uint16_t range) {
  rand_seed = rand_seed * 134775813u + 1u;
  // The high word of the seed scaled to the range: its best-mixed bits decide.
  return uint16_t((uint32_t(rand_seed >> 16) * range) >> 16);
}

void ResetRandom() {
  rand_seed = 0;
}

}  // namespace pc
