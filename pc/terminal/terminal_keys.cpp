#include "pc/terminal/terminal_keys.h"

#include <array>
#include <optional>

#include "pc/bios/cp437.h"

namespace pc {

namespace {

constexpr uint8_t kEsc = 27;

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

uint16_t Word(uint8_t scan, uint8_t ch) {
  return uint16_t(scan << 8 | ch);
}

// Keys that a terminal sends as escape sequences, with their scan codes plain, with Shift, with
// Ctrl and with Alt, as the PC's enhanced keyboard gives them.
enum class Named {
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPgUp,
  kPgDn,
  kIns,
  kDel,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12
};

struct NamedScans {
  uint8_t plain, shift, ctrl, alt;
};

constexpr NamedScans kNamedScans[] = {
    {0x48, 0x48, 0x8D, 0x98}, {0x50, 0x50, 0x91, 0xA0}, {0x4B, 0x4B, 0x73, 0x9B},
    {0x4D, 0x4D, 0x74, 0x9D}, {0x47, 0x47, 0x77, 0x97}, {0x4F, 0x4F, 0x75, 0x9F},
    {0x49, 0x49, 0x84, 0x99}, {0x51, 0x51, 0x76, 0xA1}, {0x52, 0x52, 0x92, 0xA2},
    {0x53, 0x53, 0x93, 0xA3}, {0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x55, 0x5F, 0x69},
    {0x3D, 0x56, 0x60, 0x6A}, {0x3E, 0x57, 0x61, 0x6B}, {0x3F, 0x58, 0x62, 0x6C},
    {0x40, 0x59, 0x63, 0x6D}, {0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x5B, 0x65, 0x6F},
    {0x43, 0x5C, 0x66, 0x70}, {0x44, 0x5D, 0x67, 0x71}, {0x85, 0x87, 0x89, 0x8B},
    {0x86, 0x88, 0x8A, 0x8C},
};

// xterm's modifier parameter: 1 plus Shift 1, Alt 2, Ctrl 4 (Meta 8 counts as Alt).
uint16_t NamedKeyWord(Named key, int modifier) {
  const NamedScans& scans = kNamedScans[int(key)];
  int bits = modifier > 1 ? modifier - 1 : 0;
  if (bits & 4) return Word(scans.ctrl, 0);
  if (bits & (2 | 8)) return Word(scans.alt, 0);
  if (bits & 1) return Word(scans.shift, 0);
  return Word(scans.plain, 0);
}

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

// The numeric parameters of a sequence ("1;5"); a missing one is 0.
std::vector<int> Parameters(std::string_view text) {
  std::vector<int> values{0};
  for (char c : text) {
    if (c == ';') {
      values.push_back(0);
    } else if (c >= '0' && c <= '9' && values.back() < 10000) {
      values.back() = values.back() * 10 + (c - '0');
    }
  }
  return values;
}

// ESC [ n ~ (VT220 editing and function keys; 7 and 8 are rxvt's Home and End).
std::optional<Named> TildeKey(int number) {
  switch (number) {
    case 1:
    case 7:
      return Named::kHome;
    case 2:
      return Named::kIns;
    case 3:
      return Named::kDel;
    case 4:
    case 8:
      return Named::kEnd;
    case 5:
      return Named::kPgUp;
    case 6:
      return Named::kPgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return Named(int(Named::kF1) + number - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return Named(int(Named::kF6) + number - 17);
    case 23:
      return Named::kF11;
    case 24:
      return Named::kF12;
    default:
      return std::nullopt;
  }
}

// The final letter of a cursor key or of F1-F4, in CSI and SS3 forms alike.
std::optional<Named> LetterKey(char final_byte) {
  switch (final_byte) {
    case 'A':
      return Named::kUp;
    case 'B':
      return Named::kDown;
    case 'C':
      return Named::kRight;
    case 'D':
      return Named::kLeft;
    case 'H':
      return Named::kHome;
    case 'F':
      return Named::kEnd;
    case 'P':
      return Named::kF1;
    case 'Q':
      return Named::kF2;
    case 'R':
      return Named::kF3;
    case 'S':
      return Named::kF4;
    default:
      return std::nullopt;
  }
}

// ESC [ ... final (ECMA-48 control sequence): parameters 30h-3Fh, intermediates 20h-2Fh,
// final 40h-7Eh. Sequences that are no key (reports, mouse) are used up and give nothing.
Step ControlSequence(std::string_view s, bool pause) {
  if (s.size() >= 3 && s[2] == '[') {
    // The Linux console's F1-F5: ESC [ [ A .. ESC [ [ E.
    if (s.size() < 4) return pause ? Nothing(s.size()) : Incomplete();
    if (s[3] >= 'A' && s[3] <= 'E')
      return Key(4, NamedKeyWord(Named(int(Named::kF1) + s[3] - 'A'), 1));
    return Nothing(3);
  }
  size_t i = 2;
  while (i < s.size() && s[i] >= 0x30 && s[i] <= 0x3F) ++i;
  size_t parameters_end = i;
  while (i < s.size() && s[i] >= 0x20 && s[i] <= 0x2F) ++i;
  if (i == s.size()) {
    if (!pause) return Incomplete();
    return s.size() == 2 ? Key(2, AltKeyWordOfByte('[')) : Nothing(s.size());
  }
  char final_byte = s[i];
  // Anything else breaks the sequence off; the byte is read again as a key of its own.
  if (final_byte < 0x40 || final_byte > 0x7E) return Nothing(i);
  std::string_view parameters = s.substr(2, parameters_end - 2);
  if (parameters_end != i ||
      (!parameters.empty() && (parameters[0] < '0' || parameters[0] > ';'))) {
    return Nothing(i + 1);
  }
  std::vector<int> values = Parameters(parameters);
  int modifier = values.size() > 1 ? values[1] : 1;
  std::optional<Named> key;
  if (final_byte == '~') {
    key = TildeKey(values[0]);
  } else if (final_byte == 'Z') {
    return Key(i + 1, Word(0x0F, 0));  // Shift+Tab
  } else {
    key = LetterKey(final_byte);
  }
  if (!key) return Nothing(i + 1);
  return Key(i + 1, NamedKeyWord(*key, modifier));
}

// ESC O final (SS3): cursor keys in application mode, F1-F4 and the application keypad.
Step SingleShift(std::string_view s, bool pause) {
  size_t i = 2;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  if (i == s.size()) {
    if (!pause) return Incomplete();
    return s.size() == 2 ? Key(2, AltKeyWordOfByte('O')) : Nothing(s.size());
  }
  char final_byte = s[i];
  if (final_byte < 0x40 || final_byte > 0x7E) return Nothing(i);
  int modifier = i > 2 ? Parameters(s.substr(2, i - 2))[0] : 1;
  if (std::optional<Named> key = LetterKey(final_byte))
    return Key(i + 1, NamedKeyWord(*key, modifier));
  if (final_byte == 'M') return Key(i + 1, KeyWordOfByte('\r'));  // keypad Enter
  // The keypad's * + , - . / and digits, sent as ESC O j .. ESC O y.
  if (final_byte >= 'j' && final_byte <= 'y')
    return Key(i + 1, KeyWordOfByte(uint8_t(final_byte - 0x40)));
  return Nothing(i + 1);
}

Step Escape(std::string_view s, bool pause) {
  if (s.size() == 1) return pause ? Key(1, KeyWordOfByte(kEsc)) : Incomplete();
  uint8_t next = uint8_t(s[1]);
  if (next == '[') return ControlSequence(s, pause);
  if (next == 'O') return SingleShift(s, pause);
  // ESC ESC is Esc typed twice (or Alt+Esc, which a DOS program rarely tells apart); ESC and a
  // non-ASCII character is Esc followed by that character.
  if (next == kEsc || next >= 0x80) return Key(1, KeyWordOfByte(kEsc));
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
  return Key(length, Word(0, uint8_t(ch)));
}

Step DecodeOne(std::string_view s, bool pause) {
  uint8_t first = uint8_t(s[0]);
  if (first == kEsc) return Escape(s, pause);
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
    case 0:
      return Word(0x03, 0);  // Ctrl+2 (Ctrl+@)
    case 8:
    case 127:
      return Word(0x0E, 8);
    case 9:
      return Word(0x0F, 9);
    case 13:
      return Word(0x1C, 13);
    case kEsc:
      return Word(0x01, kEsc);
    case 28:
      return Word(0x2B, 28);  // Ctrl+Backslash
    case 29:
      return Word(0x1B, 29);  // Ctrl+]
    case 30:
      return Word(0x07, 30);  // Ctrl+6
    case 31:
      return Word(0x0C, 31);  // Ctrl+-
    default:
      break;
  }
  if (byte >= 1 && byte <= 26) return Word(kPrintableScans['a' + byte - 1], byte);
  if (byte < 128) return Word(kPrintableScans[byte], byte);
  return Word(0, byte);
}

uint16_t AltKeyWordOfByte(uint8_t byte) {
  if (byte >= '1' && byte <= '9') return Word(uint8_t(0x78 + byte - '1'), 0);
  switch (byte) {
    case '0':
      return Word(0x81, 0);
    case '-':
      return Word(0x82, 0);
    case '=':
      return Word(0x83, 0);
    case 9:
      return Word(0xA5, 0);
    default:
      return Word(uint8_t(KeyWordOfByte(byte) >> 8), 0);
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
