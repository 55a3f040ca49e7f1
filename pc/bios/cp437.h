// Code page 437, the PC's character set, and its Unicode forms: how the local screen is drawn on
// a modern terminal and how a caller on a UTF-8 line sees and types it.
#pragma once

#include <cstdint>
#include <string>

namespace pc {

// The glyph of a byte as the PC shows it; bytes below 32 and 127 are their screen symbols.
char32_t Cp437ToUnicode(uint8_t ch);
// The byte whose glyph is the code point, or -1 when code page 437 has none. The control
// characters' own code points (below 32, and 127) map to themselves.
int UnicodeToCp437(char32_t code_point);

// UTF-8 of a code point.
void AppendUtf8(std::string& out, char32_t cp);
// A whole text of code page 437 bytes as UTF-8, with control bytes kept as control bytes.
std::string Cp437TextToUtf8(const std::string& bytes);

}  // namespace pc
