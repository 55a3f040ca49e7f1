/*
 * Hands the reset on to the serial and keyboard modules in turn.
 */
#include "kit/base/reset.h"

#include "kit/base/keyboard_bios.h"
#include "kit/base/serial.h"

namespace kit {

void ResetKitBase() {
  ResetSerial();
  ResetKeyboardBiosHelpers();
}

}  // namespace kit
