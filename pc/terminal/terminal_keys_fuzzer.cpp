// The sysop's terminal may send anything. Whatever it sends, and however the bytes are split
// between reads, the same keys come of it, every key word names a key, and nothing stays
// pending once the terminal pauses.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "pc/terminal/terminal_keys.h"
#include "tests/support/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses how the rest is split into reads.
  const size_t piece = data[0] % 8 + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  pc::KeyDecoder whole;
  std::vector<uint16_t> whole_keys;
  pc::DecodeTerminalBytes(whole, bytes, whole_keys);
  FUZZ_CHECK(whole.pending.size() <= bytes.size());
  pc::DecodeTerminalPause(whole, whole_keys);
  FUZZ_CHECK(whole.pending.empty());

  pc::KeyDecoder split;
  std::vector<uint16_t> split_keys;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    pc::DecodeTerminalBytes(split, bytes.substr(at, piece), split_keys);
  }
  pc::DecodeTerminalPause(split, split_keys);
  FUZZ_CHECK(split_keys == whole_keys);

  // A key is at most one a byte, and no key word is 0 (which names no key).
  FUZZ_CHECK(whole_keys.size() <= bytes.size());
  for (uint16_t key : whole_keys) FUZZ_CHECK(key != 0);
  return 0;
}
