// The test messages' and traces' form of a text, apart from text.cpp: a program that prints no
// text this way then links no C++ stream, whose locale set-up at start would cost every node
// its pages.
#include <cstdio>
#include <ostream>

#include "kit/base/text.h"

namespace kit {

std::ostream& operator<<(std::ostream& out, const Text& text) {
  out << '"';
  for (uint8_t ch : text.view()) {
    if (ch >= 0x20 && ch < 0x7F && ch != '"' && ch != '\\') {
      out << char(ch);
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", ch);
      out << escaped;
    }
  }
  return out << '"';
}

}  // namespace kit
