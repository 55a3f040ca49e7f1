// A caller's line may send anything. Read by the door's key reader with every byte already
// waiting, the keys are those of a reader written afresh from the rules: a whole cursor or
// editing key sequence is its console key, ESC and any other byte is that byte as a two-byte
// key, everything else an ordinary key; and the reader always comes to the end of the input.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "kit/session/keys.h"
#include "kit/session/state.h"
#include "tests/support/fuzz_check.h"
#include "tests/support/session_machine.h"

namespace {

using Key = std::pair<uint8_t, bool>;  // the key and ext_key

constexpr uint8_t kEsc = 27;

// The console scan code of a whole sequence at bytes[at], and its length; length 0 for none.
std::pair<uint8_t, size_t> Sequence(const uint8_t* bytes, size_t size, size_t at) {
  if (size - at < 3 || bytes[at] != kEsc) return {0, 0};
  const uint8_t introducer = bytes[at + 1];
  const uint8_t third = bytes[at + 2];
  if (introducer == '[' || introducer == 'O') {
    switch (third) {
      case 'A':
        return {0x48, 3};
      case 'B':
        return {0x50, 3};
      case 'C':
        return {0x4D, 3};
      case 'D':
        return {0x4B, 3};
      case 'H':
        return {0x47, 3};
      case 'F':
        return {0x4F, 3};
      default:
        break;
    }
  }
  if (introducer != '[' || size - at < 4 || bytes[at + 3] != '~') return {0, 0};
  switch (third) {
    case '1':
      return {0x47, 4};
    case '2':
      return {0x52, 4};
    case '3':
      return {0x53, 4};
    case '4':
      return {0x4F, 4};
    case '5':
      return {0x49, 4};
    case '6':
      return {0x51, 4};
    default:
      return {0, 0};
  }
}

std::vector<Key> ExpectedKeys(const uint8_t* bytes, size_t size) {
  std::vector<Key> keys;
  for (size_t at = 0; at < size;) {
    const auto [scan_code, length] = Sequence(bytes, size, at);
    if (length > 0) {
      keys.emplace_back(scan_code, true);
      at += length;
    } else if (bytes[at] == kEsc) {
      keys.emplace_back(at + 1 < size ? bytes[at + 1] : 0, true);
      at += 2;
    } else {
      keys.emplace_back(bytes[at], false);
      at += 1;
    }
  }
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool booted = [] {
    kit::testing::BootSessionMachine();
    kit::testing::ConnectCaller();
    return true;
  }();
  (void)booted;
  kit::ResetKeys();
  // The driver records every request; a run's record is of no use to the next, and kept it
  // would grow by every poll of every run.
  kit::testing::fake_fossil.requests.clear();
  kit::testing::fake_fossil.input.assign(data, data + size);
  kit::in_zoom = true;  // Ctrl-R is an ordinary key here: the reader alone is under test
  kit::saver_enabled = false;

  std::vector<Key> keys;
  int empty_polls = 0;
  const size_t most_polls = 3 * size + 8;
  for (size_t poll = 0; poll < most_polls && empty_polls < 3; ++poll) {
    const uint8_t key = kit::GetKey();
    if (key == 0 && !kit::ext_key) {
      // A 0 on the line reads as nothing too: only polls after the line is empty count.
      if (kit::testing::fake_fossil.input.empty()) ++empty_polls;
      continue;
    }
    empty_polls = 0;
    keys.emplace_back(key, kit::ext_key);
  }
  FUZZ_CHECK(empty_polls == 3);
  FUZZ_CHECK(kit::testing::fake_fossil.input.empty());
  FUZZ_CHECK(keys.size() <= size);
  // A 0 on the line cannot be told from an empty line; without one the keys are exact.
  bool zero = false;
  for (size_t i = 0; i < size; ++i) zero = zero || data[i] == 0;
  if (!zero) FUZZ_CHECK(keys == ExpectedKeys(data, size));
  return 0;
}
