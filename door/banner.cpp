/*
 * Clears the screen and draws a centred title and notice, which blind mode gets only once until
 * the reset.
 */
#include "door/banner.h"

#include "kit/session/output.h"
#include "kit/session/state.h"

namespace door {

bool title_shown = false;

void ShowTitleBanner(const kit::Text& title, const kit::Text& notice) {
  using kit::ColorCode;
  kit::SendText("\x1b[2J");
  // Later calls in blind mode still clear the screen.
  if (title_shown) return;
  kit::SendLine(ColorCode("\x1b[1m\x1b[35;40m") + kit::CentreText(title) + "\r\n" +
                ColorCode("\x1b[0m\x1b[35;40m") + kit::CentreText(notice) + "\r\n");
  if (kit::blind_mode) title_shown = true;
}

void ResetBanner() {
  title_shown = false;
}

}  // namespace door
