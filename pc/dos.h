// DOS services (interrupt 21h) with native buffers: one function per request the kit makes,
// each returning what the request returns.
#pragma once

#include <cstdint>

namespace pc {

struct DosResult {
  uint16_t ax = 0;
  uint16_t dx = 0;
  bool carry = false;
};

// Forgets open handles and the set clock (tests start from a clean DOS).
void ResetDos();

}  // namespace pc
