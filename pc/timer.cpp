// PLACEHOLDER: replaced by its owner.
#include "pc/timer.h"

namespace pc {

void StartTimer() {}

}  // namespace pc
