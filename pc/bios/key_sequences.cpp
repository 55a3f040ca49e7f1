#include "pc/bios/key_sequences.h"

#include <optional>

#include "pc/bios/scan_codes.h"
#include "pc/core/control_characters.h"

namespace pc {

namespace {

using Kind = KeySequence::Kind;

KeySequence Incomplete() {
  return KeySequence{Kind::kIncomplete};
}
KeySequence NoKey(size_t length) {
  return KeySequence{Kind::kNoKey, length};
}
KeySequence Key(size_t length, uint8_t scan_code) {
  return KeySequence{Kind::kKey, length, scan_code};
}
KeySequence Character(size_t length, uint8_t character) {
  return KeySequence{Kind::kCharacter, length, 0, character};
}

// ECMA-48's classes of the bytes after the introducer.
bool IsParameter(char c) {
  return c >= 0x30 && c <= 0x3F;
}
bool IsIntermediate(char c) {
  return c >= 0x20 && c <= 0x2F;
}
bool IsFinal(char c) {
  return c >= 0x40 && c <= 0x7E;
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The first two numeric parameters ("1;5"); a missing one is 0, those after them do not count.
// No key has a number of more than four digits.
struct Parameters {
  int first = 0;
  int second = 0;
  int count = 0;
  bool too_large = false;
};

Parameters ReadParameters(std::string_view text) {
  Parameters read;
  int* value = &read.first;
  read.count = text.empty() ? 0 : 1;
  for (char c : text) {
    if (c == ';') {
      value = ++read.count == 2 ? &read.second : nullptr;
    } else if (value != nullptr) {
      *value = *value * 10 + (c - '0');
      read.too_large = read.too_large || *value > 9999;
      if (read.too_large) value = nullptr;
    }
  }
  return read;
}

// xterm's modifier parameter: 1 plus Shift 1, Alt 2, Ctrl 4 (Meta 8 counts as Alt). A second
// ESC in front of the sequence is Alt too, as rxvt and PuTTY send it.
Modifiers XtermModifiers(int parameter, bool alt_prefix) {
  const int bits = parameter > 1 ? parameter - 1 : 0;
  return Modifiers{(bits & 1) != 0, (bits & (2 | 8)) != 0 || alt_prefix, (bits & 4) != 0};
}

struct NumberedKey {
  int number;
  NamedKey key;
  bool shifted = false;  // the terminal sends the key with Shift under a number of its own
};

// ESC [ n ~ (VT220's editing and function keys). 7 and 8 are rxvt's Home and End; 25 to 34,
// VT220's F13 to F20, are what the Linux console and rxvt send for Shift with F3 to F10 (their
// Shift with F1 and F2 is F11 and F12).
constexpr NumberedKey kTildeKeys[] = {
    {1, NamedKey::kHome},       {2, NamedKey::kIns},       {3, NamedKey::kDel},
    {4, NamedKey::kEnd},        {5, NamedKey::kPgUp},      {6, NamedKey::kPgDn},
    {7, NamedKey::kHome},       {8, NamedKey::kEnd},       {11, NamedKey::kF1},
    {12, NamedKey::kF2},        {13, NamedKey::kF3},       {14, NamedKey::kF4},
    {15, NamedKey::kF5},        {17, NamedKey::kF6},       {18, NamedKey::kF7},
    {19, NamedKey::kF8},        {20, NamedKey::kF9},       {21, NamedKey::kF10},
    {23, NamedKey::kF11},       {24, NamedKey::kF12},      {25, NamedKey::kF3, true},
    {26, NamedKey::kF4, true},  {28, NamedKey::kF5, true}, {29, NamedKey::kF6, true},
    {31, NamedKey::kF7, true},  {32, NamedKey::kF8, true}, {33, NamedKey::kF9, true},
    {34, NamedKey::kF10, true},
};

const NumberedKey* TildeKey(int number) {
  for (const NumberedKey& key : kTildeKeys) {
    if (key.number == number) return &key;
  }
  return nullptr;
}

// The final letter of a cursor key, Home, End or F1-F4, in the CSI and SS3 forms alike.
std::optional<NamedKey> LetterKey(char final_byte) {
  switch (final_byte) {
    case 'A':
      return NamedKey::kUp;
    case 'B':
      return NamedKey::kDown;
    case 'C':
      return NamedKey::kRight;
    case 'D':
      return NamedKey::kLeft;
    case 'H':
      return NamedKey::kHome;
    case 'F':
      return NamedKey::kEnd;
    case 'P':
      return NamedKey::kF1;
    case 'Q':
      return NamedKey::kF2;
    case 'R':
      return NamedKey::kF3;
    case 'S':
      return NamedKey::kF4;
    default:
      return std::nullopt;
  }
}

// The final letters that only the CSI form has: the ANSI-BBS terminals' End, PgUp, PgDn and
// Ins (SyncTERM, NetRunner), and rxvt's Shift with a cursor key in lower case.
std::optional<NamedKey> CsiOnlyLetterKey(char final_byte, bool& shifted) {
  shifted = final_byte >= 'a' && final_byte <= 'd';
  switch (final_byte) {
    case 'K':
      return NamedKey::kEnd;
    case 'V':
      return NamedKey::kPgUp;
    case 'U':
      return NamedKey::kPgDn;
    case '@':
      return NamedKey::kIns;
    case 'a':
      return NamedKey::kUp;
    case 'b':
      return NamedKey::kDown;
    case 'c':
      return NamedKey::kRight;
    case 'd':
      return NamedKey::kLeft;
    default:
      return std::nullopt;
  }
}

// A numbered key, ended by "~" (xterm's modifier parameter after it) or by rxvt's "$" (Shift),
// "^" (Ctrl) or "@" (Ctrl and Shift).
KeySequence TildeSequence(size_t length, char final_byte, const Parameters& parameters, bool alt) {
  const NumberedKey* key = TildeKey(parameters.first);
  if (key == nullptr) return NoKey(length);
  Modifiers held = XtermModifiers(final_byte == '~' ? parameters.second : 0, alt);
  held.shift = held.shift || key->shifted || final_byte == '$' || final_byte == '@';
  held.ctrl = held.ctrl || final_byte == '^' || final_byte == '@';
  return Key(length, ScanCodeOf(key->key, held));
}

KeySequence LetterSequence(size_t length, char final_byte, const Parameters& parameters, bool alt) {
  if (final_byte == 'Z') return Key(length, scan::kTab);  // Shift+Tab
  // Older terminals give the modifier as the only parameter (ESC [ 5 D for Ctrl+Left).
  const int modifier = parameters.count >= 2 ? parameters.second : parameters.first;
  Modifiers held = XtermModifiers(modifier, alt);
  std::optional<NamedKey> key = LetterKey(final_byte);
  bool shifted = false;
  if (!key) key = CsiOnlyLetterKey(final_byte, shifted);
  if (!key) return NoKey(length);
  held.shift = held.shift || shifted;
  return Key(length, ScanCodeOf(*key, held));
}

// The Linux console's F1-F5: ESC [ [ A .. ESC [ [ E.
KeySequence LinuxFunctionKey(std::string_view s, size_t at, bool alt) {
  if (at == s.size()) return Incomplete();
  const char final_byte = s[at];
  if (final_byte >= 'A' && final_byte <= 'E') {
    const NamedKey key = NamedKey(int(NamedKey::kF1) + final_byte - 'A');
    return Key(at + 1, ScanCodeOf(key, Modifiers{false, alt, false}));
  }
  return NoKey(IsFinal(final_byte) ? at + 1 : at);
}

// ESC [ ... final (ECMA-48 control sequence). Sequences that are no key (reports, mouse,
// private modes, anything with an intermediate byte) are used up and give none.
KeySequence ControlSequence(std::string_view s, size_t start, bool alt) {
  if (start < s.size() && s[start] == '[') return LinuxFunctionKey(s, start + 1, alt);
  size_t i = start;
  while (i < s.size() && IsParameter(s[i])) ++i;
  const std::string_view parameters = s.substr(start, i - start);
  // rxvt ends a key with Shift by "$", which ECMA-48 would read as an intermediate byte.
  const bool rxvt_shift = i < s.size() && s[i] == '$' && !parameters.empty();
  if (!rxvt_shift) {
    while (i < s.size() && IsIntermediate(s[i])) ++i;
  }
  if (i == s.size()) return Incomplete();
  const char final_byte = s[i];
  // Anything else breaks the sequence off; that byte is read again on its own.
  if (!rxvt_shift && !IsFinal(final_byte)) return NoKey(i);
  const size_t length = i + 1;
  const bool intermediates = i != start + parameters.size() && !rxvt_shift;
  if (intermediates || parameters.find_first_not_of("0123456789;") != std::string_view::npos) {
    return NoKey(length);
  }
  const Parameters read = ReadParameters(parameters);
  if (read.too_large) return NoKey(length);
  const bool numbered = final_byte == '~' || final_byte == '$' || final_byte == '^' ||
                        (final_byte == '@' && !parameters.empty());
  if (numbered) return TildeSequence(length, final_byte, read, alt);
  return LetterSequence(length, final_byte, read, alt);
}

// ESC O final (SS3): cursor keys in application mode, F1-F4, the application keypad; digits
// before the final are the modifier, as older xterms send it.
KeySequence SingleShift(std::string_view s, size_t start, bool alt) {
  size_t i = start;
  while (i < s.size() && IsDigit(s[i])) ++i;
  if (i == s.size()) return Incomplete();
  const char final_byte = s[i];
  if (!IsFinal(final_byte)) return NoKey(i);
  const size_t length = i + 1;
  const Parameters read = ReadParameters(s.substr(start, i - start));
  if (read.too_large) return NoKey(length);
  Modifiers held = XtermModifiers(read.first, alt);
  if (std::optional<NamedKey> key = LetterKey(final_byte)) {
    return Key(length, ScanCodeOf(*key, held));
  }
  // rxvt's Ctrl with a cursor key: ESC O a .. ESC O d.
  if (final_byte >= 'a' && final_byte <= 'd') {
    const NamedKey keys[] = {NamedKey::kUp, NamedKey::kDown, NamedKey::kRight, NamedKey::kLeft};
    held.ctrl = true;
    return Key(length, ScanCodeOf(keys[final_byte - 'a'], held));
  }
  // SyncTERM's F5. On a VT100 the same is the keypad's 4 in application mode, which a terminal
  // sends only when the host asks for that mode; the programs never do.
  if (final_byte == 't') return Key(length, ScanCodeOf(NamedKey::kF5, held));
  if (final_byte == 'M') return Character(length, ascii::kCr);  // the keypad's Enter
  // The keypad's * + , - . / and digits, ESC O j .. ESC O y.
  if (final_byte >= 'j' && final_byte <= 'y') return Character(length, uint8_t(final_byte - 0x40));
  return NoKey(length);
}

}  // namespace

KeySequence ReadKeySequence(std::string_view bytes) {
  size_t at = 1;
  const bool alt = bytes.size() > at && uint8_t(bytes[at]) == ascii::kEsc;
  if (alt) ++at;
  if (bytes.size() == at) return Incomplete();
  if (bytes[at] == '[') return ControlSequence(bytes, at + 1, alt);
  if (bytes[at] == 'O') return SingleShift(bytes, at + 1, alt);
  return KeySequence{Kind::kNotASequence};
}

}  // namespace pc
