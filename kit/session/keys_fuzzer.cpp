// A caller's line may send anything. Read by the door's key reader with every byte already
// waiting, and with the hold of an unfinished sequence over once the line is empty, the keys are
// those of a reader written afresh from the rules below; and the reader always comes to the end
// of the input.
//
// - A byte other than ESC is an ordinary key.
// - ESC, optionally a second ESC (Alt), then "[" or "O" starts a sequence; ESC and any other
//   byte is that byte as a two-byte key.
// - A control sequence is "[", parameter bytes 30h-3Fh, intermediate bytes 20h-2Fh and a final
//   byte 40h-7Eh, except that rxvt's "$" right after parameters is a final byte; an SS3 sequence
//   is "O", digits and a final byte. Another byte where the final is due breaks the sequence
//   off, and is read again. The Linux console's "[[" and a letter is a sequence of its own.
// - A whole sequence is the key its spelling names (the tables below) as a two-byte key of the
//   PC's scan code for the key and modifiers, or a keypad character as an ordinary key; any
//   other sequence is nothing.
// - A sequence whose first 16 bytes do not finish it is nothing; its parameter and intermediate
//   bytes after them go too, and its final byte.
// - What is left of an unfinished sequence at the end of the input counts once the bound has
//   passed: ESC and the byte after it as a two-byte key, a lone ESC as a two-byte key of 0.
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/session/keys.h"
#include "kit/session/state.h"
#include "pc/bios/scan_codes.h"
#include "pc/core/control_characters.h"
#include "pc/core/timer.h"
#include "tests/support/fuzz_check.h"
#include "tests/support/session_machine.h"

namespace {

using Key = std::pair<uint8_t, bool>;  // the key and ext_key
using pc::NamedKey;

constexpr size_t kHeldAtMost = 16;

// The spellings of the keys, by the final byte and (for the numbered ones) the number.
const std::map<char, NamedKey> kCsiLetters = {
    {'A', NamedKey::kUp},   {'B', NamedKey::kDown},  {'C', NamedKey::kRight},
    {'D', NamedKey::kLeft}, {'H', NamedKey::kHome},  {'F', NamedKey::kEnd},
    {'P', NamedKey::kF1},   {'Q', NamedKey::kF2},    {'R', NamedKey::kF3},
    {'S', NamedKey::kF4},   {'K', NamedKey::kEnd},   {'V', NamedKey::kPgUp},
    {'U', NamedKey::kPgDn}, {'@', NamedKey::kIns},   {'a', NamedKey::kUp},
    {'b', NamedKey::kDown}, {'c', NamedKey::kRight}, {'d', NamedKey::kLeft},
};
const std::string kShiftedLetters = "abcd";
const std::map<char, NamedKey> kSs3Letters = {
    {'A', NamedKey::kUp},   {'B', NamedKey::kDown}, {'C', NamedKey::kRight}, {'D', NamedKey::kLeft},
    {'H', NamedKey::kHome}, {'F', NamedKey::kEnd},  {'P', NamedKey::kF1},    {'Q', NamedKey::kF2},
    {'R', NamedKey::kF3},   {'S', NamedKey::kF4},   {'t', NamedKey::kF5},
};
const std::map<char, NamedKey> kSs3CtrlLetters = {
    {'a', NamedKey::kUp}, {'b', NamedKey::kDown}, {'c', NamedKey::kRight}, {'d', NamedKey::kLeft}};
const std::map<int, NamedKey> kNumbers = {
    {1, NamedKey::kHome}, {2, NamedKey::kIns},  {3, NamedKey::kDel},  {4, NamedKey::kEnd},
    {5, NamedKey::kPgUp}, {6, NamedKey::kPgDn}, {7, NamedKey::kHome}, {8, NamedKey::kEnd},
    {11, NamedKey::kF1},  {12, NamedKey::kF2},  {13, NamedKey::kF3},  {14, NamedKey::kF4},
    {15, NamedKey::kF5},  {17, NamedKey::kF6},  {18, NamedKey::kF7},  {19, NamedKey::kF8},
    {20, NamedKey::kF9},  {21, NamedKey::kF10}, {23, NamedKey::kF11}, {24, NamedKey::kF12},
    {25, NamedKey::kF3},  {26, NamedKey::kF4},  {28, NamedKey::kF5},  {29, NamedKey::kF6},
    {31, NamedKey::kF7},  {32, NamedKey::kF8},  {33, NamedKey::kF9},  {34, NamedKey::kF10},
};

// The numbers of a parameter string split at ";", a missing one 0; nullopt when the first two
// are not all digits below 10000 or anything but digits and ";" stands in it.
std::optional<std::vector<long>> Numbers(const std::string& text) {
  std::vector<long> numbers;
  std::string current;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ';') {
      long value = 0;
      for (char c : current) value = std::min(value * 10 + (c - '0'), 100000L);
      if (numbers.size() < 2 && value > 9999) return std::nullopt;
      numbers.push_back(value);
      current.clear();
    } else if (text[i] >= '0' && text[i] <= '9') {
      current.push_back(text[i]);
    } else {
      return std::nullopt;
    }
  }
  return numbers;
}

uint8_t Scan(NamedKey key, long modifier, bool alt, bool shift = false, bool ctrl = false) {
  const long bits = modifier > 1 ? modifier - 1 : 0;
  pc::Modifiers held;
  held.shift = shift || (bits & 1) != 0;
  held.alt = alt || (bits & 10) != 0;
  held.ctrl = ctrl || (bits & 4) != 0;
  return pc::ScanCodeOf(key, held);
}

// What a whole sequence gives, from its parts.
std::optional<Key> CsiKey(const std::string& parameters, char final_byte, bool alt) {
  const auto numbers = Numbers(parameters);
  if (!numbers) return std::nullopt;
  const long first = (*numbers)[0];
  const long second = numbers->size() > 1 ? (*numbers)[1] : 0;
  if (final_byte == 'Z') return Key{pc::scan::kTab, true};
  if (final_byte == '~' || final_byte == '$' || final_byte == '^' ||
      (final_byte == '@' && !parameters.empty())) {
    const auto found = kNumbers.find(int(first));
    if (found == kNumbers.end()) return std::nullopt;
    const bool implied_shift = first >= 25;
    const long modifier = final_byte == '~' ? second : 0;
    return Key{
        Scan(found->second, modifier, alt, implied_shift || final_byte == '$' || final_byte == '@',
             final_byte == '^' || final_byte == '@'),
        true};
  }
  const auto found = kCsiLetters.find(final_byte);
  if (found == kCsiLetters.end()) return std::nullopt;
  const long modifier = numbers->size() > 1 ? second : parameters.empty() ? 0 : first;
  const bool shifted = kShiftedLetters.find(final_byte) != std::string::npos;
  return Key{Scan(found->second, modifier, alt, shifted), true};
}

std::optional<Key> Ss3Key(const std::string& digits, char final_byte, bool alt) {
  const auto numbers = Numbers(digits);
  if (!numbers) return std::nullopt;
  const long modifier = digits.empty() ? 0 : (*numbers)[0];
  if (const auto found = kSs3Letters.find(final_byte); found != kSs3Letters.end()) {
    return Key{Scan(found->second, modifier, alt), true};
  }
  if (const auto found = kSs3CtrlLetters.find(final_byte); found != kSs3CtrlLetters.end()) {
    return Key{Scan(found->second, modifier, alt, false, true), true};
  }
  if (final_byte == 'M') return Key{'\r', false};
  if (final_byte >= 'j' && final_byte <= 'y') return Key{uint8_t(final_byte - 0x40), false};
  return std::nullopt;
}

// One sequence at the start of the rest: how many bytes it takes, how many had to be seen to
// know (one more when a byte broke it off), and its key if it has one; nullopt for the length
// when it does not finish within the input.
struct Outcome {
  std::optional<size_t> length;
  size_t seen = 0;
  std::optional<Key> key;
};

Outcome Whole(size_t length, std::optional<Key> key) {
  return Outcome{length, length, key};
}
Outcome BrokenOff(size_t length) {
  return Outcome{length, length + 1, std::nullopt};
}

bool InRange(uint8_t byte, uint8_t low, uint8_t high) {
  return byte >= low && byte <= high;
}

Outcome ReadSequence(const std::vector<uint8_t>& in, size_t start, size_t body, bool alt) {
  const bool csi = in[body - 1] == '[';
  size_t i = body;
  if (csi && i < in.size() && in[i] == '[') {
    if (i + 1 == in.size()) return {};
    const uint8_t letter = in[i + 1];
    if (InRange(letter, 'A', 'E')) {
      const NamedKey key = NamedKey(int(NamedKey::kF1) + letter - 'A');
      return Whole(i + 2 - start, Key{Scan(key, 0, alt), true});
    }
    return InRange(letter, 0x40, 0x7E) ? Whole(i + 2 - start, std::nullopt)
                                       : BrokenOff(i + 1 - start);
  }
  std::string parameters;
  while (i < in.size() && (csi ? InRange(in[i], 0x30, 0x3F) : InRange(in[i], '0', '9'))) {
    parameters.push_back(char(in[i++]));
  }
  bool intermediates = false;
  const bool rxvt_dollar = csi && i < in.size() && in[i] == '$' && !parameters.empty();
  while (csi && !rxvt_dollar && i < in.size() && InRange(in[i], 0x20, 0x2F)) {
    intermediates = true;
    ++i;
  }
  if (i == in.size()) return {};
  const char final_byte = char(in[i]);
  if (!rxvt_dollar && !InRange(in[i], 0x40, 0x7E)) return BrokenOff(i - start);
  if (intermediates) return Whole(i + 1 - start, std::nullopt);
  return Whole(i + 1 - start,
               csi ? CsiKey(parameters, final_byte, alt) : Ss3Key(parameters, final_byte, alt));
}

std::vector<Key> ExpectedKeys(const std::vector<uint8_t>& in) {
  std::vector<Key> keys;
  size_t at = 0;
  while (at < in.size()) {
    if (in[at] != pc::ascii::kEsc) {
      keys.emplace_back(in[at++], false);
      continue;
    }
    const bool alt = at + 1 < in.size() && in[at + 1] == pc::ascii::kEsc;
    const size_t introducer = at + 1 + (alt ? 1 : 0);
    const bool sequence =
        introducer < in.size() && (in[introducer] == '[' || in[introducer] == 'O');
    if (introducer < in.size() && !sequence) {
      keys.emplace_back(in[at + 1], true);
      at += 2;
      continue;
    }
    Outcome outcome;
    if (sequence) outcome = ReadSequence(in, at, introducer + 1, alt);
    const size_t seen = outcome.length ? outcome.seen : in.size() - at;
    if (seen > kHeldAtMost || (!outcome.length && seen >= kHeldAtMost)) {
      // Too long to hold: dropped, and what follows of it.
      at += kHeldAtMost;
      while (at < in.size() && InRange(in[at], 0x20, 0x3F)) ++at;
      if (at < in.size() && InRange(in[at], 0x40, 0x7E)) ++at;
      continue;
    }
    if (!outcome.length) {
      keys.emplace_back(at + 1 < in.size() ? in[at + 1] : 0, true);
      break;
    }
    if (outcome.key) keys.push_back(*outcome.key);
    at += *outcome.length;
  }
  return keys;
}

int64_t clock_us = 0;
int64_t SteppedClock() {
  return clock_us;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool booted = [] {
    kit::testing::BootSessionMachine();
    kit::testing::ConnectCaller();
    unsetenv("QUILL_TIMER");
    pc::SetTimerClock(SteppedClock);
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
  // The clock starts afresh with every run, so that a long run never takes it far.
  pc::StopTimer();
  clock_us = 0;
  pc::StartTimer();

  std::vector<Key> keys;
  int empty_polls = 0;
  const size_t most_polls = 3 * size + 8;
  for (size_t poll = 0; poll < most_polls && empty_polls < 3; ++poll) {
    const uint8_t key = kit::GetKey();
    if (key == 0 && !kit::ext_key) {
      // A 0 on the line reads as nothing too: only polls after the line is empty count, and
      // each lets the bound of a held sequence pass (10 ticks of 54.93 ms).
      if (kit::testing::fake_fossil.input.empty()) {
        ++empty_polls;
        clock_us += 10 * 54926;
      }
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
  if (!zero) FUZZ_CHECK(keys == ExpectedKeys(std::vector<uint8_t>(data, data + size)));
  return 0;
}
