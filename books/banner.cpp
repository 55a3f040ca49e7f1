/*
 * Clears the screen for a heading and sends the title lines until title_shown is set, which
 * happens here only in blind mode, so other sessions get them every time.
 */
#include "books/banner.h"

#include "kit/session/colours.h"
#include "kit/session/output.h"
#include "kit/session/state.h"

namespace door {

bool title_shown = false;

void ShowTitleBanner(const kit::Text& title, const kit::Text& notice) {
  using kit::ColorCode;
  kit::SendText(kit::kClearScreen);
  if (title_shown) return;
  kit::SendLine(ColorCode(kit::kBrightMagenta) + kit::CentreText(title) + "\r\n" +
                ColorCode(kit::kMagenta) + kit::CentreText(notice) + "\r\n");
  if (kit::blind_mode) title_shown = true;
}

void ResetBanner() {
  title_shown = false;
}

}  // namespace door
