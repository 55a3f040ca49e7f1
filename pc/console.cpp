// PLACEHOLDER: replaced by its owner.
#include "pc/console.h"

namespace pc {

uint8_t console_attribute = 0x07;
void ConsoleWrite(uint8_t) {}
void ConsoleClearScreen() {}
int WindowBottom() { return 24; }
void ResetConsole() {}

}  // namespace pc
