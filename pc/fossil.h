// The FOSSIL serial driver on interrupt 14h, over the lines of QUILL_COM1 .. QUILL_COM4.
#pragma once

namespace pc {

void InstallFossilDriver();

}  // namespace pc
