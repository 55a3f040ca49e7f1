// A text field with a maximum smaller than a whole text: whatever is stored is cut to the
// field's maximum, as the programs' fields and file fields are.
#pragma once

#include <cstddef>

#include "kit/base/text.h"

namespace kit {

template <size_t kMax>
class TextField {
 public:
  static constexpr size_t kMaxLength = kMax;

  TextField() = default;
  TextField(const Text& text) : value_(text.Cut(kMax)) {}
  TextField(const char* text) : value_(Text(text).Cut(kMax)) {}
  TextField& operator=(const Text& text) {
    value_ = text.Cut(kMax);
    return *this;
  }
  TextField& operator=(const char* text) { return *this = Text(text); }

  operator const Text&() const { return value_; }
  const Text& text() const { return value_; }
  size_t size() const { return value_.size(); }
  bool empty() const { return value_.empty(); }
  uint8_t operator[](size_t index) const { return value_[index]; }
  friend bool operator==(const TextField& a, const TextField& b) = default;
  friend bool operator==(const TextField& a, const Text& b) { return a.value_ == b; }

 private:
  Text value_;
};

}  // namespace kit
