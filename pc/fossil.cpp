// PLACEHOLDER: replaced by its owner.
#include "pc/fossil.h"

namespace pc {

void InstallFossilDriver() {}

}  // namespace pc
