// A display file may hold anything, in either code format, for a colour, plain or blind
// caller. Its translation stays within a bounded size; a caller without colour is sent no
// escape code that the file did not hold; and the file's end is a Ctrl-Z wherever it stands.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kit/session/display_files.h"
#include "kit/session/state.h"
#include "tests/support/fuzz_check.h"

namespace {

// Records what is sent, keeping a cursor column as a screen of 80 columns would.
struct RecordedOutput final : kit::CodeFileOutput {
  void Send(const kit::Text& text) override {
    for (char c : text.view()) {
      if (c == '\r') {
        column = 1;
      } else if (c != '\n') {
        column = column % 80 + 1;
      }
    }
    sent += text.str();
  }
  unsigned CursorColumn() override { return column; }
  std::string sent;
  unsigned column = 1;
};

size_t Count(std::string_view bytes, char c) {
  return size_t(std::count(bytes.begin(), bytes.end(), c));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  const std::string_view content(reinterpret_cast<const char*>(data) + 1, size - 1);
  const kit::CodeFormat format =
      choice & 1 ? kit::CodeFormat::kAtCodes : kit::CodeFormat::kPipeCodes;
  kit::graphics_mode = choice & 2 ? "GR" : "NG";
  kit::blind_mode = (choice & 4) != 0;
  const bool colour = kit::graphics_mode == kit::Text("GR") && !kit::blind_mode;

  RecordedOutput output;
  output.column = choice / 8 % 80 + 1;
  kit::TranslateCodeFile(content, format, output);

  const std::string_view file = content.substr(0, content.find('\x1a'));
  // Per character at most a reset, a colour and a code shown as text, or a move of 98 columns.
  FUZZ_CHECK(output.sent.size() <= 128 * (file.size() + 1));
  if (!colour) FUZZ_CHECK(Count(output.sent, '\x1b') <= Count(file, '\x1b'));

  RecordedOutput cut;
  cut.column = choice / 8 % 80 + 1;
  kit::TranslateCodeFile(std::string(file) + "\x1a" + "|C1E@X1E", format, cut);
  FUZZ_CHECK(cut.sent == output.sent);
  return 0;
}
