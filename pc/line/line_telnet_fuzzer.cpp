// A telnet caller may send anything. However the bytes are split, the same data and answers
// come of them, and the data never holds more bytes than came in; what the driver sends goes
// out and comes back as it was.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "pc/line/line.h"
#include "tests/support/fuzz_check.h"

namespace {

void Decode(std::string_view wire, size_t piece, std::string& data, std::string& answers) {
  std::unique_ptr<pc::LineCodec> codec = pc::MakeTelnetCodec();
  codec->Start(answers);
  for (size_t at = 0; at < wire.size(); at += piece) {
    codec->Decode(wire.substr(at, piece), data, answers);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = data[0] % 16 + 1;
  const std::string_view wire(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::string whole_data, whole_answers;
  Decode(wire, wire.size() + 1, whole_data, whole_answers);
  // A caller that begins compression of its own (SB COMPRESS2) has libtelnet inflate the
  // rest of that read, or drop it when it will not inflate: what follows then depends on where
  // the reads end, and may be longer than what came.
  if (wire.find("\xfa\x56") == std::string_view::npos) {
    std::string split_data, split_answers;
    Decode(wire, piece, split_data, split_answers);
    FUZZ_CHECK(split_data == whole_data);
    FUZZ_CHECK(split_answers == whole_answers);
    FUZZ_CHECK(whole_data.size() <= wire.size());
  }

  // The driver's bytes out and back: 0FFh doubled and undoubled, whatever surrounds it. A CR
  // would be taken for the caller's Enter, whose LF or NUL the decoder drops.
  std::string sent;
  for (char c : wire) {
    if (c != '\r') sent.push_back(c);
  }
  std::unique_ptr<pc::LineCodec> encoder = pc::MakeTelnetCodec();
  std::string encoded;
  encoder->Encode(sent, encoded);
  std::string again, answers;
  Decode(encoded, piece, again, answers);
  FUZZ_CHECK(again == sent);
  return 0;
}
