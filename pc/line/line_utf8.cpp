// A caller whose terminal speaks UTF-8: code page 437 goes out as its Unicode glyphs, and the
// caller's characters come in as their code page 437 bytes.
#include "pc/bios/cp437.h"
#include "pc/line/line.h"

namespace pc {

namespace {

class Utf8Codec final : public LineCodec {
 public:
  void Encode(std::string_view from_driver, std::string& to_caller) override {
    for (char c : from_driver) {
      uint8_t ch = uint8_t(c);
      // Control bytes drive the caller's terminal (CR, LF, ESC ...) and pass as they are.
      if (ch < 0x20 || ch == 0x7F) {
        to_caller.push_back(c);
      } else {
        AppendUtf8(to_caller, Cp437ToUnicode(ch));
      }
    }
  }

  void Decode(std::string_view from_caller, std::string& to_driver, std::string&) override {
    for (char c : from_caller) Take(uint8_t(c), to_driver);
  }

 private:
  void Take(uint8_t byte, std::string& out) {
    if (pending_ > 0) {
      if ((byte & 0xC0) == 0x80) {
        code_point_ = code_point_ << 6 | (byte & 0x3F);
        if (--pending_ == 0) Emit(out);
        return;
      }
      pending_ = 0;  // a broken sequence is dropped; this byte starts afresh
    }
    if (byte < 0x80) {
      out.push_back(char(byte));
    } else if (byte >= 0xC2 && byte <= 0xDF) {
      Begin(byte & 0x1F, 1, 0x80);
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      Begin(byte & 0x0F, 2, 0x800);
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      Begin(byte & 0x07, 3, 0x10000);
    }
    // Any other byte cannot start a character and is dropped.
  }

  void Begin(char32_t bits, int continuation_bytes, char32_t smallest) {
    code_point_ = bits;
    pending_ = continuation_bytes;
    smallest_ = smallest;
  }

  void Emit(std::string& out) {
    if (code_point_ < smallest_ || code_point_ > 0x10FFFF) return;  // overlong, or no character
    int ch = UnicodeToCp437(code_point_);
    // The glyphs of the control bytes (a smiling face is 01h) must not arrive as control keys.
    if (ch < 0x20 || ch == 0x7F) return;
    out.push_back(char(ch));
  }

  char32_t code_point_ = 0;
  char32_t smallest_ = 0;
  int pending_ = 0;
};

}  // namespace

std::unique_ptr<LineCodec> MakeUtf8Codec() {
  return std::make_unique<Utf8Codec>();
}

}  // namespace pc
