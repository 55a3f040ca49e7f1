#include "kit/session/output.h"

#include "kit/base/keyboard_bios.h"
#include "kit/base/serial.h"
#include "kit/form.h"
#include "kit/session/keys.h"
#include "kit/session/state.h"
#include "kit/session/status_line.h"
#include "pc/bios/console.h"
#include "pc/core/control_characters.h"
#include "pc/core/wait.h"
#include "pc/dos/dos.h"

namespace kit {

namespace {

bool ExemptFromDelay(uint8_t ch) {
  if (ch == pc::ascii::kCr || ch == pc::ascii::kLf) return true;
  // The viewer waits after a form feed too.
  return !kViewerForm && ch == pc::ascii::kFormFeed;
}

// A page break: the pause prompt when asked for, then the program's banner.
void BreakPage() {
  if (pause_on_page) PressSpace();
  page_row = 1;
  if (page_hook != nullptr) page_hook();
}

void SendLineEnd(const Text& text) {
  SendText(text);
  SendSpan("\r\n");
}

}  // namespace

DelayProcedure char_delay_wait = Delay;

void Delay(int32_t milliseconds) {
  // A deliberate pause: a signal does not shorten it, and the caller's line takes what the
  // door has sent meanwhile.
  if (milliseconds > 0) pc::SleepFor(milliseconds);
}

void ResetOutput() {
  char_delay_wait = Delay;
}

void SendChar(uint8_t ch) {
  pc::DosDisplayOutput(ch);
  if (remote_active) FossilSend(ch);
  if (char_delay > 0 && !ExemptFromDelay(ch)) char_delay_wait(char_delay);
  if constexpr (!kViewerForm) {
    if (ch == pc::ascii::kFormFeed) DrawStatusLine();
  }
}

void SendSpan(std::string_view bytes) {
  if (char_delay > 0) {  // a wait after each character: the span is its characters
    for (const char ch : bytes) SendChar(uint8_t(ch));
    return;
  }
  while (!bytes.empty()) {
    // The door redraws the status line after a form feed, before the characters after it.
    size_t piece = bytes.size();
    if constexpr (!kViewerForm) {
      if (const size_t form_feed = bytes.find(char(pc::ascii::kFormFeed));
          form_feed != std::string_view::npos) {
        piece = form_feed + 1;
      }
    }
    const auto* const data = reinterpret_cast<const uint8_t*>(bytes.data());
    pc::DosDisplaySpan(data, piece);
    if (remote_active) FossilSendSpan(data, piece);
    if constexpr (!kViewerForm) {
      if (data[piece - 1] == pc::ascii::kFormFeed) DrawStatusLine();
    }
    bytes.remove_prefix(piece);
  }
}

void SendText(const Text& text) {
  SendSpan(text.view());
}

void SendLine(const Text& text) {
  if constexpr (kViewerForm) {
    // The viewer breaks the page before the line, at fixed rows of a 25-line screen.
    const int limit = pause_on_page ? 20 : 22;
    if (paging_on && page_row > limit) BreakPage();
    SendLineEnd(text);
    page_row = CursorRow();
  } else {
    SendLineEnd(text);
    page_row = CursorRow();
    const int limit = pc::WindowBottom() - (pause_on_page ? 4 : 2);
    if (paging_on && page_row > limit) BreakPage();
  }
}

Text ColorCode(const Text& code) {
  if (graphics_mode == Text("GR") && !blind_mode) return code;
  return Text();
}

}  // namespace kit
