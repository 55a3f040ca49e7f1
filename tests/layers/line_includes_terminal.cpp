// Must not build: the line room reaching across into the terminal room beside it, which would
// let a cycle between the two build.
#include "pc/line/line.h"
#include "pc/terminal/terminal.h"

int main() {
  return 0;
}
