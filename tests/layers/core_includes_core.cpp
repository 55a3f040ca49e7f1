// Builds: a room includes its own headers.
#include "pc/core/memory.h"
#include "pc/core/timer.h"

int main() {
  return pc::Linear(0x40, 0) == 0x400 ? 0 : 1;
}
