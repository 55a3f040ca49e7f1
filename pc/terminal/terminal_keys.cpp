#include "pc/terminal/terminal_keys.h"

#include <array>
#include <optional>

#include "pc/bios/cp437.h"
#include "pc/bios/key_sequences.h"
#include "pc/bios/scan_codes.h"
#include "pc/core/control_characters.h"

namespace pc {

namespace {

// Scan codes of the printable characters on a US keyboard, shifted and unshifted.
constexpr std::array<uint8_t, 128> MakePrintableScans() {
  std::array<uint8_t, 128> scans{};
  struct Row {
    const char* plain;
    const char* shifted;
    uint8_t first_scan;
  };
  constexpr Row kRows[] = {
      {"1234567890-=", "!@#$%^&*()_+", 0x02},
      {"qwertyuiop[]", "QWERTYUIOP{}", 0x10},
      {"asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E},
      {"\\zxcvbnm,./", "|ZXCVBNM<>?", 0x2B},
  };
  for (const Row& row : kRows) {
    for (int i = 0; row.plain[i] != '\0'; ++i) {
      scans[uint8_t(row.plain[i])] = uint8_t(row.first_scan + i);
      scans[uint8_t(row.shifted[i])] = uint8_t(row.first_scan + i);
    }
  }
  scans[' '] = 0x39;
  return scans;
}
constexpr std::array<uint8_t, 128> kPrintableScans = MakePrintableScans();

// One step of decoding: how many bytes were used, and the key they made, if any.
struct Step {
  size_t length = 0;
  std::optional<uint16_t> key;
  bool incomplete = false;
};

Step Incomplete() {
  return Step{0, std::nullopt, true};
}
Step Key(size_t length, uint16_t key) {
  return Step{length, key, false};
}
Step Nothing(size_t length) {
  return Step{length, std::nullopt, false};
}

// What came of an ESC when the terminal paused: a lone ESC is the Esc key, ESC and "[" or "O"
// an Alt key, and the start of a longer sequence is dropped.
Step EscapeAfterPause(std::string_view s) {
  if (s.size() == 1 || uint8_t(s[1]) == ascii::kEsc) return Key(1, KeyWordOfByte(ascii::kEsc));
  if (s.size() == 2) return Key(2, AltKeyWordOfByte(uint8_t(s[1])));
  return Nothing(s.size());
}

Step Escape(std::string_view s, bool pause) {
  const KeySequence sequence = ReadKeySequence(s);
  switch (sequence.kind) {
    case KeySequence::Kind::kKey:
      return Key(sequence.length, KeyWord(sequence.scan_code, 0));
    case KeySequence::Kind::kCharacter:
      return Key(sequence.length, KeyWordOfByte(sequence.character));
    case KeySequence::Kind::kNoKey:
      return Nothing(sequence.length);
    case KeySequence::Kind::kIncomplete:
      return pause ? EscapeAfterPause(s) : Incomplete();
    case KeySequence::Kind::kNotASequence:
      break;
  }
  const uint8_t next = uint8_t(s[1]);
  // ESC ESC is Esc typed twice (or Alt+Esc, which a DOS program rarely tells apart); ESC and a
  // non-ASCII character is Esc followed by that character.
  if (next == ascii::kEsc || next >= 0x80) return Key(1, KeyWordOfByte(ascii::kEsc));
  return Key(2, AltKeyWordOfByte(next));
}

// A character beyond ASCII, sent as UTF-8, becomes its code page 437 byte with scan code 0,
// as the PC gives a character typed on the numeric keypad with Alt.
Step Utf8Character(std::string_view s, bool pause) {
  uint8_t lead = uint8_t(s[0]);
  size_t length = lead >= 0xF0 && lead <= 0xF4  ? 4
                  : lead >= 0xE0                ? 3
                  : lead >= 0xC2 && lead < 0xE0 ? 2
                                                : 0;
  if (length == 0) return Nothing(1);
  char32_t code_point = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if (i == s.size()) return pause ? Nothing(s.size()) : Incomplete();
    uint8_t continuation = uint8_t(s[i]);
    if ((continuation & 0xC0) != 0x80) return Nothing(i);
    code_point = code_point << 6 | (continuation & 0x3F);
  }
  int ch = UnicodeToCp437(code_point);
  if (ch <= 0) return Nothing(length);
  return Key(length, KeyWord(0, uint8_t(ch)));
}

Step DecodeOne(std::string_view s, bool pause) {
  uint8_t first = uint8_t(s[0]);
  if (first == ascii::kEsc) return Escape(s, pause);
  if (first < 0x80) return Key(1, KeyWordOfByte(first));
  return Utf8Character(s, pause);
}

void Decode(KeyDecoder& decoder, bool pause, std::vector<uint16_t>& keys) {
  std::string_view rest = decoder.pending;
  while (!rest.empty()) {
    Step step = DecodeOne(rest, pause);
    if (step.incomplete) break;
    if (step.key) keys.push_back(*step.key);
    rest.remove_prefix(step.length);
  }
  decoder.pending = std::string(rest);
}

}  // namespace

uint16_t KeyWordOfByte(uint8_t byte) {
  switch (byte) {
    case ascii::kNul:
      return KeyWord(0x03, 0);  // Ctrl+2 (Ctrl+@)
    case ascii::kBackspace:
    case ascii::kDelete:
      return KeyWord(scan::kBackspace, ascii::kBackspace);
    case ascii::kTab:
      return KeyWord(scan::kTab, ascii::kTab);
    case ascii::kCr:
      return KeyWord(scan::kEnter, ascii::kCr);
    case ascii::kEsc:
      return KeyWord(scan::kEsc, ascii::kEsc);
    case 28:
      return KeyWord(0x2B, 28);  // Ctrl+Backslash
    case 29:
      return KeyWord(0x1B, 29);  // Ctrl+]
    case 30:
      return KeyWord(0x07, 30);  // Ctrl+6
    case 31:
      return KeyWord(0x0C, 31);  // Ctrl+-
    default:
      break;
  }
  if (byte >= 1 && byte <= 26) return KeyWord(kPrintableScans['a' + byte - 1], byte);
  if (byte < 128) return KeyWord(kPrintableScans[byte], byte);
  return KeyWord(0, byte);
}

uint16_t AltKeyWordOfByte(uint8_t byte) {
  if (byte >= '1' && byte <= '9') return KeyWord(uint8_t(0x78 + byte - '1'), 0);
  switch (byte) {
    case '0':
      return KeyWord(0x81, 0);
    case '-':
      return KeyWord(0x82, 0);
    case '=':
      return KeyWord(0x83, 0);
    case ascii::kTab:
      return KeyWord(0xA5, 0);
    default:
      return KeyWord(uint8_t(KeyWordOfByte(byte) >> 8), 0);
  }
}

void DecodeTerminalBytes(KeyDecoder& decoder, std::string_view bytes, std::vector<uint16_t>& keys) {
  decoder.pending.append(bytes);
  Decode(decoder, false, keys);
}

void DecodeTerminalPause(KeyDecoder& decoder, std::vector<uint16_t>& keys) {
  Decode(decoder, true, keys);
  decoder.pending.clear();
}

}  // namespace pc
