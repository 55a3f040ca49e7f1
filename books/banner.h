// The two-line title that heads the programs' screens.
#pragma once

#include "kit/base/text.h"

namespace door {

// Set once the title has been shown in blind mode; from then on the banner only clears the
// screen, so a screen reader does not read the title again and again.
extern bool title_shown;

// Clears the screen and, unless title_shown, shows the title and the notice line centred, with
// a blank line after them.
void ShowTitleBanner(const kit::Text& title, const kit::Text& notice);

// title_shown back to false.
void ResetBanner();

}  // namespace door
