// Text: the kit's string of 0 to 255 bytes of code page 437. Every operation that would make a
// text longer cuts it to 255, as the programs' texts and file fields are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace kit {

class Text {
 public:
  static constexpr size_t kMaxLength = 255;

  Text() = default;
  Text(const char* bytes) : Text(std::string_view(bytes)) {}
  Text(std::string_view bytes) : bytes_(bytes.substr(0, kMaxLength)) {}
  Text(const std::string& bytes) : Text(std::string_view(bytes)) {}
  static Text Char(uint8_t ch) { return Text(std::string(1, char(ch))); }

  size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  // Characters are counted from 0 here; the text operations count from 1 where they say so.
  uint8_t operator[](size_t index) const { return uint8_t(bytes_[index]); }
  uint8_t back() const { return uint8_t(bytes_.back()); }
  const char* data() const { return bytes_.data(); }
  std::string_view view() const { return bytes_; }
  const std::string& str() const { return bytes_; }

  // Appends; a full text takes nothing more.
  void push_back(uint8_t ch) {
    if (bytes_.size() < kMaxLength) bytes_.push_back(char(ch));
  }
  void pop_back() { bytes_.pop_back(); }
  Text& operator+=(const Text& more) {
    bytes_.append(more.bytes_, 0, kMaxLength - bytes_.size());
    return *this;
  }
  // The left text is taken by value, grown in place and moved out: a chain of + grows one
  // text, where returning what += returns would copy it at every step.
  friend Text operator+(Text left, const Text& right) {
    left += right;
    return left;
  }
  friend Text operator+(Text left, const char* right) {
    left.bytes_.append(std::string_view(right).substr(0, kMaxLength - left.size()));
    return left;
  }
  friend Text operator+(const char* left, const Text& right) {
    Text text(left);
    text += right;
    return text;
  }
  friend bool operator==(const Text&, const Text&) = default;
  // Quoted, with bytes outside printable ASCII as \xNN: for test messages and traces.
  friend std::ostream& operator<<(std::ostream& out, const Text& text);

  // The text cut to a field's maximum.
  Text Cut(size_t max_length) const { return Text(view().substr(0, max_length)); }

 private:
  std::string bytes_;
};

// Padding and cutting.
Text RepeatChar(uint8_t ch, uint8_t count);
Text Spaces(uint8_t count);
Text CentreText(const Text& text);
Text LeftPart(const Text& text, uint8_t count);
Text RightPart(const Text& text, uint8_t count);
Text MidPart(const Text& text, uint8_t start, uint8_t count);  // start counts from 1
Text TrimLeft(const Text& text);
Text TrimRight(const Text& text);

// Numbers.
Text NumberText(int32_t value);
Text NumberRight(int32_t value, uint8_t width);
Text NumberZeroFill(int32_t value, uint8_t width);
Text HexDigits(uint16_t value, uint8_t digits);
Text OctalDigits(uint16_t value, uint8_t digits);
Text BinaryDigits(uint16_t value, uint8_t digits);
uint32_t IntPower(uint16_t base, uint16_t exponent);

// Letter case: only the 26 ASCII letters change.
Text UpperCase(const Text& text);
Text LowerCase(const Text& text);
uint8_t LowerChar(uint8_t ch);
uint8_t UpperChar(uint8_t ch);

// Terminal control: the ANSI cursor-position sequence for a 1-based column and row.
Text AnsiCursorTo(uint8_t column, uint8_t row);

}  // namespace kit
