// PLACEHOLDER: replaced by its owner.
#include "pc/keyboard.h"

namespace pc {

void InstallKeyboardBios() {}

}  // namespace pc
