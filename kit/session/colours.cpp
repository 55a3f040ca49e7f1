/*
 * Joins a menu choice from its parts; with colour filtered out, plain "[K]  Label" remains.
 */
#include "kit/session/colours.h"

#include "kit/session/output.h"

namespace kit {

Text ChoiceText(const Text& key, const Text& label) {
  return ColorCode(kBlue) + "[" + ColorCode(kBrightRed) + key + ColorCode(kBlue) + "]  " +
         ColorCode(kBrightMagenta) + label;
}

}  // namespace kit
