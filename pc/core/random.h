// The run-time's pseudo-random generator, as a DOS program's run-time library offers it: one
// seed, set from the clock by Randomize, stepped by a linear congruential rule.
#pragma once

#include <cstdint>

namespace pc {

extern uint32_t rand_seed;

// Seeds the generator from the time of day.
void Randomize();
// A number from 0 to range - 1; 0 when range is 0.
uint16_t Random(uint16_t range);

// The seed at power-on.
void ResetRandom();

}  // namespace pc
