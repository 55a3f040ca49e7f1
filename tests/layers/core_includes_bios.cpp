// Must not build: the machine's lowest room reaching up into the BIOS.
#include "pc/bios/console.h"
#include "pc/core/memory.h"

int main() {
  return 0;
}
