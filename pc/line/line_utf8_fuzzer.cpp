// A UTF-8 caller may send anything. However the bytes are split, the same code page 437 bytes
// come of them, never more than came in; ASCII passes as it is and nothing else arrives as
// ASCII (a glyph never as a control byte). What the driver sends out as glyphs comes back as
// the same bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "pc/line/line.h"
#include "tests/support/fuzz_check.h"

namespace {

std::string Decode(std::string_view wire, size_t piece) {
  std::unique_ptr<pc::LineCodec> codec = pc::MakeUtf8Codec();
  std::string bytes, answers;
  for (size_t at = 0; at < wire.size(); at += piece) {
    codec->Decode(wire.substr(at, piece), bytes, answers);
  }
  FUZZ_CHECK(answers.empty());
  return bytes;
}

bool IsControl(uint8_t ch) {
  return ch < 0x20 || ch == 0x7F;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = data[0] % 8 + 1;
  const std::string_view wire(reinterpret_cast<const char*>(data) + 1, size - 1);

  const std::string whole = Decode(wire, wire.size() + 1);
  FUZZ_CHECK(Decode(wire, piece) == whole);
  FUZZ_CHECK(whole.size() <= wire.size());
  // ASCII passes as it came, whatever surrounds it, and nothing else becomes ASCII.
  std::string ascii_in, ascii_out;
  for (char c : wire) {
    if (uint8_t(c) < 0x80) ascii_in.push_back(c);
  }
  for (char c : whole) {
    if (uint8_t(c) < 0x80) ascii_out.push_back(c);
  }
  FUZZ_CHECK(ascii_out == ascii_in);

  // The glyphs of code page 437 out and back.
  std::string glyphs;
  for (char c : wire) {
    if (!IsControl(uint8_t(c))) glyphs.push_back(c);
  }
  std::unique_ptr<pc::LineCodec> encoder = pc::MakeUtf8Codec();
  std::string encoded;
  encoder->Encode(glyphs, encoded);
  FUZZ_CHECK(Decode(encoded, piece) == glyphs);
  return 0;
}
