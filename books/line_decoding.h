// Lines in book text files are stored scrambled: three rounds of a byte substitution followed
// by a mixing pass (key, nibble swap, rotation). Every step keeps the length of the line.
// The encoding side sits here too, beside the table and the key it must agree with.
#pragma once

#include <array>
#include <cstdint>

#include "kit/base/text.h"

namespace door {

inline constexpr size_t kLineKeySize = 13;

// The decoding table (a permutation of the byte values) and the line key, addressed from 1 as
// key[1] to key[13] by the mixing pass; here they are held from 0.
extern const std::array<uint8_t, 256> kDecodingTable;
extern const std::array<uint8_t, kLineKeySize> kLineKey;

// A stored line back to its text.
kit::Text DecodeBookLine(const kit::Text& stored);
// The same for n stored bytes (at most 255) into line, which has room for n: one pass through
// tables made for each length a book record holds.
void DecodeBookBytes(const uint8_t* stored, size_t n, uint8_t* line);
// Every character c replaced by the decoding table's entry c.
kit::Text SubstituteBytes(const kit::Text& text);
// One mixing pass: each character combined with the key from key[13] down, its two nibbles
// swapped, then the last n - n div 2 characters moved in front of the first n div 2.
kit::Text MixLine(const kit::Text& text);

// The exact inverses: EncodeBookLine(DecodeBookLine(x)) == x and the other way round.
kit::Text EncodeBookLine(const kit::Text& line);
kit::Text UnsubstituteBytes(const kit::Text& text);
kit::Text UnmixLine(const kit::Text& text);

}  // namespace door
