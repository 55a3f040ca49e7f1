// PLACEHOLDER: replaced by its owner.
#include "pc/dos.h"

namespace pc {

void ResetDos() {}

}  // namespace pc
