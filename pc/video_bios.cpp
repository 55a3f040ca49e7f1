// PLACEHOLDER: replaced by its owner.
#include "pc/video_bios.h"

namespace pc {

void InstallVideoBios() {}

}  // namespace pc
