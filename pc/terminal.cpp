// PLACEHOLDER: replaced by its owner.
#include "pc/terminal.h"

namespace pc {

void StartTerminal() {}

}  // namespace pc
