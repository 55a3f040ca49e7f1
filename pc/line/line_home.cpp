// The PC's console homes the cursor when it clears the screen, and BBS screens are drawn
// counting on it. BBS terminals (SyncTERM, NetRunner) do the same; xterm, PuTTY and the Linux
// telnet client's terminal leave the cursor where it was, and a page would start halfway down.
// So every line sends the home after each clear-screen code, also one split between two
// writes: a terminal that homes already is where it would be anyway.
#include "pc/line/line.h"

namespace pc {

namespace {

class HomeAfterClearCodec final : public LineCodec {
 public:
  void Encode(std::string_view from_driver, std::string& to_caller) override {
    static constexpr std::string_view kClearScreen = "\x1b[2J";
    size_t i = 0;
    while (i < from_driver.size()) {
      // Outside a code the bytes up to the next ESC go as one run: the codec sees every byte
      // the caller is sent, pages of text among them.
      if (matched_ == 0) {
        const size_t escape = from_driver.find(kClearScreen[0], i);
        if (escape == std::string_view::npos) {
          to_caller.append(from_driver.substr(i));
          return;
        }
        to_caller.append(from_driver.substr(i, escape - i));
        i = escape;
      }
      const char c = from_driver[i++];
      to_caller.push_back(c);
      if (c == kClearScreen[matched_]) {
        if (++matched_ < kClearScreen.size()) continue;
        to_caller += "\x1b[H";
        matched_ = 0;
      } else {
        matched_ = c == kClearScreen[0] ? 1 : 0;
      }
    }
  }

  void Decode(std::string_view from_caller, std::string& to_driver, std::string&) override {
    to_driver.append(from_caller);
  }

 private:
  size_t matched_ = 0;
};

}  // namespace

std::unique_ptr<LineCodec> MakeHomeAfterClearCodec() {
  return std::make_unique<HomeAfterClearCodec>();
}

}  // namespace pc
