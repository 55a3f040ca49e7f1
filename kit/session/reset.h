// The whole kit put back to its start values, in either form.
#pragma once

namespace kit {

// Calls the reset of every session module that keeps state, then the base layer's
// (ResetKitBase); a new module adds its reset here. The machine below has its own,
// pc::ResetMachine.
void ResetKit();

}  // namespace kit
