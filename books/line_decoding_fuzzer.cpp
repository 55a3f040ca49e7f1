// Any stored line decodes to a line of the same length, and every step has its exact inverse:
// a line survives encoding and decoding whatever bytes it holds, and so does a stored line.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "books/line_decoding.h"
#include "tests/support/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const kit::Text text(std::string_view(reinterpret_cast<const char*>(data), size));

  const kit::Text decoded = door::DecodeBookLine(text);
  FUZZ_CHECK(decoded.size() == text.size());
  FUZZ_CHECK(door::EncodeBookLine(decoded) == text);
  const kit::Text encoded = door::EncodeBookLine(text);
  FUZZ_CHECK(encoded.size() == text.size());
  FUZZ_CHECK(door::DecodeBookLine(encoded) == text);

  FUZZ_CHECK(door::UnsubstituteBytes(door::SubstituteBytes(text)) == text);
  FUZZ_CHECK(door::SubstituteBytes(door::UnsubstituteBytes(text)) == text);
  FUZZ_CHECK(door::UnmixLine(door::MixLine(text)) == text);
  FUZZ_CHECK(door::MixLine(door::UnmixLine(text)) == text);
  return 0;
}
