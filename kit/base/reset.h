// The base layer of the kit put back to its start values.
#pragma once

namespace kit {

// Calls the reset of every base module that keeps state; a new one adds its reset here.
void ResetKitBase();

}  // namespace kit
