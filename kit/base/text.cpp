/*
 * Pads, cuts, trims and converts the kit's texts, returning each result as a new value and leaving
 * the arguments untouched. Right-aligned and zero-filled numbers are made by joining filler and
 * number and keeping the right-hand end, so RightPart decides what a too-wide number loses. Hex,
 * octal and binary share one digit loop and differ only in the bits taken per step.
 */
#include "kit/base/text.h"

#include <string>

#include "pc/core/control_characters.h"

namespace kit {

Text RepeatChar(uint8_t ch, uint8_t count) {
  return Text(std::string(count, char(ch)));
}

Text Spaces(uint8_t count) {
  return RepeatChar(' ', count);
}

Text CentreText(const Text& text) {
  // Signed, so that a text longer than the line gets no padding rather than a huge one.
  int padding = (79 - int(text.size())) / 2;
  // 77 characters still get 1 space; at 78 the halving gives 0 and the text goes back unchanged.
  if (padding < 1) return text;
  return Spaces(uint8_t(padding)) + text;
}

Text LeftPart(const Text& text, uint8_t count) {
  return Text(text.view().substr(0, count));
}

Text RightPart(const Text& text, uint8_t count) {
  // With a count above the size, the unsigned subtraction below would wrap and substr would throw.
  if (count >= text.size()) return text;
  return Text(text.view().substr(text.size() - count));
}

Text MidPart(const Text& text, uint8_t start, uint8_t count) {
  // Count 0 means the rest of the text: 256 - start reaches past the last character, and with
  // start 0 it is 256, which in a byte is 0 again.
  size_t wanted = count != 0 ? count : (256 - start) & 0xFF;
  if (wanted == 0) return Text();
  // Starts 0 and 1 both mean the first character. Start 3 with count 2 on "abcdef" gives from = 2
  // and so "cd".
  size_t from = start == 0 ? 0 : size_t(start) - 1;
  if (from >= text.size()) return Text();
  return Text(text.view().substr(from, wanted));
}

namespace {
bool IsBlank(uint8_t ch) {
  return ch == ' ' || ch == '\t';
}
}  // namespace

Text TrimLeft(const Text& text) {
  size_t first = 0;
  while (first < text.size() && IsBlank(text[first])) ++first;
  return Text(text.view().substr(first));
}

Text TrimRight(const Text& text) {
  size_t end = text.size();
  while (end > 0 && IsBlank(text[end - 1])) --end;
  return Text(text.view().substr(0, end));
}

Text NumberText(int32_t value) {
  return Text(std::to_string(value));
}

Text NumberRight(int32_t value, uint8_t width) {
  return RightPart(Spaces(width) + NumberText(value), width);
}

Text NumberZeroFill(int32_t value, uint8_t width) {
  // For 7 in width 3, "0000" + "7" is cut to "007"; 1234 keeps only "234".
  return RightPart(RepeatChar('0', uint8_t(width + 1)) + NumberText(value), width);
}

namespace {

// Writes from the last position backwards, bits_per_digit of the value at a time.
Text DigitsOf(uint16_t value, uint8_t digits, int bits_per_digit) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string result(digits, '0');
  uint32_t rest = value;
  for (size_t i = digits; i > 0; --i) {
    // For 0x1E as two hex digits, the mask 15 picks E for the last place and the shift leaves 1
    // for the first. Too few places drop the high digits.
    result[i - 1] = kDigits[rest & ((1u << bits_per_digit) - 1)];
    rest >>= bits_per_digit;
  }
  return Text(result);
}

}  // namespace

Text HexDigits(uint16_t value, uint8_t digits) {
  return DigitsOf(value, digits, 4);
}

Text OctalDigits(uint16_t value, uint8_t digits) {
  return DigitsOf(value, digits, 3);
}

Text BinaryDigits(uint16_t value, uint8_t digits) {
  return DigitsOf(value, digits, 1);
}

uint32_t IntPower(uint16_t base, uint16_t exponent) {
  uint32_t result = 1;
  // Exponent 0 gives 1; a product past 32 bits wraps modulo 2^32.
  for (uint16_t i = 0; i < exponent; ++i) result *= base;
  return result;
}

uint8_t UpperChar(uint8_t ch) {
  return ch >= 'a' && ch <= 'z' ? uint8_t(ch - 'a' + 'A') : ch;
}

uint8_t LowerChar(uint8_t ch) {
  return ch >= 'A' && ch <= 'Z' ? uint8_t(ch - 'A' + 'a') : ch;
}

Text UpperCase(const Text& text) {
  std::string result(text.view());
  for (char& ch : result) ch = char(UpperChar(uint8_t(ch)));
  return Text(result);
}

Text LowerCase(const Text& text) {
  std::string result(text.view());
  for (char& ch : result) ch = char(LowerChar(uint8_t(ch)));
  return Text(result);
}

Text AnsiCursorTo(uint8_t column, uint8_t row) {
  // The sequence takes the row first: column 5, row 12 gives "[12;5H" after the escape.
  return Text::Char(pc::ascii::kEsc) + "[" + NumberText(row) + ";" + NumberText(column) + "H";
}

}  // namespace kit
