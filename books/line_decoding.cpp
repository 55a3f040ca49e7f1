#include "books/line_decoding.h"

#include <algorithm>
#include <string_view>

namespace door {

// Made once by a Fisher-Yates shuffle driven by xorshift32 seeded with 51554C4Ch, and the key
// by the following 13 non-zero bytes of that generator. Every book text file ever made depends
// on these values: they are never to be changed.
constexpr std::array<uint8_t, 256> kDecodingTable = {
    0x6F, 0x58, 0xC6, 0xBD, 0xD8, 0x3D, 0x79, 0x8A, 0x15, 0x72, 0x1F, 0xCA, 0x18, 0xE4, 0x49, 0x19,
    0x45, 0xD5, 0x67, 0x6E, 0xBF, 0x10, 0x7E, 0x64, 0x50, 0xB5, 0x2C, 0x24, 0xDB, 0x32, 0x92, 0x8E,
    0xD0, 0xE9, 0xE1, 0x28, 0x1E, 0x4E, 0x04, 0x91, 0xEA, 0x03, 0x41, 0x2E, 0x47, 0x4B, 0x42, 0xE3,
    0x06, 0x4C, 0xD1, 0x7D, 0x44, 0xF2, 0x4D, 0xDF, 0x1D, 0x16, 0xBB, 0x90, 0xC4, 0x3F, 0x00, 0xA4,
    0x35, 0x60, 0x6B, 0xCE, 0x9C, 0x66, 0xD9, 0x11, 0xBC, 0x87, 0x55, 0xB4, 0x0B, 0xC8, 0x8C, 0x14,
    0x13, 0x0C, 0xA9, 0x29, 0x94, 0x38, 0xFD, 0x5B, 0xE8, 0x08, 0xA0, 0xCF, 0x22, 0xEE, 0xEC, 0x21,
    0x34, 0xD4, 0x63, 0xE0, 0x88, 0xE2, 0x7C, 0x39, 0x25, 0x48, 0xA2, 0xC9, 0xAF, 0x57, 0x52, 0xAB,
    0x9E, 0x26, 0x17, 0x02, 0x0D, 0xE7, 0xB7, 0x46, 0x4F, 0xDC, 0xFE, 0x36, 0x2B, 0xFF, 0x9F, 0xA7,
    0x4A, 0x7A, 0x97, 0xC5, 0xCC, 0xB3, 0x99, 0x7F, 0xB1, 0xA5, 0xED, 0xA3, 0x68, 0x71, 0x8F, 0xC2,
    0xF4, 0x69, 0x80, 0xAD, 0xD6, 0x51, 0x82, 0x9A, 0x78, 0xB8, 0x5F, 0x2D, 0x61, 0xA8, 0x83, 0xEF,
    0xAE, 0x07, 0x59, 0x23, 0x0A, 0xDE, 0xEB, 0xF1, 0x86, 0x65, 0xB2, 0x70, 0x84, 0xF5, 0xF9, 0xC1,
    0x6C, 0x43, 0xDD, 0x3C, 0x89, 0xA6, 0x5A, 0xBE, 0xE6, 0xAC, 0xF0, 0x1A, 0x74, 0x3B, 0x2A, 0xCB,
    0xD2, 0x0E, 0xF3, 0xF8, 0xBA, 0x54, 0xC7, 0x8D, 0x56, 0xB6, 0xD3, 0x73, 0x9B, 0xFC, 0x5D, 0x53,
    0xE5, 0x7B, 0x3E, 0x2F, 0x5E, 0xFA, 0xF7, 0xFB, 0xB0, 0x20, 0x05, 0x6D, 0xC0, 0x37, 0x98, 0x8B,
    0x33, 0x31, 0x93, 0x77, 0xC3, 0xB9, 0x96, 0x12, 0x76, 0x27, 0x1C, 0x09, 0xA1, 0x3A, 0x9D, 0x75,
    0x85, 0xAA, 0xDA, 0x1B, 0xD7, 0x0F, 0x01, 0x95, 0x81, 0xCD, 0x6A, 0x5C, 0xF6, 0x30, 0x40, 0x62,
};

constexpr std::array<uint8_t, kLineKeySize> kLineKey = {
    0x5E, 0xD1, 0x58, 0x11, 0x32, 0x66, 0xFA, 0x4D, 0x79, 0x27, 0xC4, 0xAF, 0xD1,
};

namespace {

constexpr int kRounds = 3;

constexpr bool IsPermutation(const std::array<uint8_t, 256>& table) {
  std::array<bool, 256> seen{};
  for (uint8_t b : table) {
    if (seen[b]) return false;
    seen[b] = true;
  }
  return true;
}
static_assert(IsPermutation(kDecodingTable), "two bytes would decode to the same byte");

// The encoding table is the decoding table turned inside out.
constexpr std::array<uint8_t, 256> Inverse(const std::array<uint8_t, 256>& table) {
  std::array<uint8_t, 256> inverse{};
  for (int b = 0; b < 256; ++b) inverse[table[b]] = uint8_t(b);
  return inverse;
}
constexpr std::array<uint8_t, 256> kEncodingTable = Inverse(kDecodingTable);

kit::Text MapBytes(const kit::Text& text, const std::array<uint8_t, 256>& table) {
  kit::Text result;
  for (size_t i = 0; i < text.size(); ++i) result.push_back(table[text[i]]);
  return result;
}

// Character i (from 1) meets key[13], key[12], ..., key[1], then key[13] again; each call starts
// at key[13]. Combining twice with the same key gives the text back.
kit::Text KeyStep(const kit::Text& text) {
  kit::Text result;
  size_t k = kLineKeySize;
  for (size_t i = 0; i < text.size(); ++i) {
    result.push_back(uint8_t(text[i] ^ kLineKey[k - 1]));
    k = k == 1 ? kLineKeySize : k - 1;
  }
  return result;
}

kit::Text NibbleStep(const kit::Text& text) {
  kit::Text result;
  for (size_t i = 0; i < text.size(); ++i)
    result.push_back(uint8_t((text[i] % 16) * 16 + text[i] / 16));
  return result;
}

// The last g = n - n div 2 characters in front of the first h = n div 2.
kit::Text RotationStep(const kit::Text& text) {
  uint8_t n = uint8_t(text.size());
  if (n <= 1) return text;
  uint8_t h = n / 2;
  return kit::RightPart(text, uint8_t(n - h)) + kit::LeftPart(text, h);
}

kit::Text RotationStepBack(const kit::Text& text) {
  uint8_t n = uint8_t(text.size());
  if (n <= 1) return text;
  uint8_t h = n / 2;
  return kit::RightPart(text, h) + kit::LeftPart(text, uint8_t(n - h));
}

}  // namespace

kit::Text SubstituteBytes(const kit::Text& text) {
  return MapBytes(text, kDecodingTable);
}

kit::Text UnsubstituteBytes(const kit::Text& text) {
  return MapBytes(text, kEncodingTable);
}

kit::Text MixLine(const kit::Text& text) {
  return RotationStep(NibbleStep(KeyStep(text)));
}

kit::Text UnmixLine(const kit::Text& text) {
  return KeyStep(NibbleStep(RotationStepBack(text)));
}

// ---- Decoding by tables ----
//
// The three rounds move characters about, but each character is changed alone: substituted,
// combined with the key at the place it has in that round, its nibbles swapped. Swapping the
// nibbles of b XOR k is swapping both and combining them, so a round is one table look-up and
// one XOR with a key byte that depends only on the line's length and the character's place.
// For each length the plan holds, per stored place, the key bytes of the three rounds and the
// place where the character ends; a line then decodes in one pass, each character alone.

namespace {

constexpr uint8_t SwapNibbles(uint8_t b) {
  return uint8_t((b % 16) * 16 + b / 16);
}

// The decoding table with the nibble swap folded in.
constexpr std::array<uint8_t, 256> SwappedTable() {
  std::array<uint8_t, 256> table{};
  for (int b = 0; b < 256; ++b) table[b] = SwapNibbles(kDecodingTable[b]);
  return table;
}
constexpr std::array<uint8_t, 256> kSwappedDecodingTable = SwappedTable();

// Where a character at place i (from 0) stands after the rotation of a line of n.
constexpr size_t RotatedPlace(size_t i, size_t n) {
  if (n <= 1) return i;
  const size_t h = n / 2;
  return i >= h ? i - h : i + (n - h);
}

// The key byte, nibbles swapped, that place i meets: key[13], key[12], ... from place 0.
constexpr uint8_t SwappedKeyAt(size_t i) {
  return SwapNibbles(kLineKey[kLineKeySize - 1 - i % kLineKeySize]);
}

constexpr size_t kMaxLine = 255;
// Plans are made for the lengths a book record holds; a longer text goes through the rounds.
constexpr size_t kMaxPlannedLine = 79;
// The plans of lengths 1 to n - 1 come before that of n; each takes 4 bytes a character.
constexpr size_t PlanOffset(size_t n) {
  return 2 * n * (n - 1);
}

struct Plans {
  std::array<uint8_t, PlanOffset(kMaxPlannedLine + 1)> bytes{};
};

constexpr Plans MakePlans() {
  Plans plans;
  for (size_t n = 1; n <= kMaxPlannedLine; ++n) {
    uint8_t* plan = plans.bytes.data() + PlanOffset(n);
    for (size_t q = 0; q < n; ++q) {
      size_t place = q;
      for (int round = 0; round < kRounds; ++round) {
        plan[size_t(round) * n + q] = SwappedKeyAt(place);
        place = RotatedPlace(place, n);
      }
      plan[size_t(kRounds) * n + q] = uint8_t(place);
    }
  }
  return plans;
}
// In the program's read-only data (12 KB), shared by every node.
constexpr Plans kPlans = MakePlans();

}  // namespace

void DecodeBookBytes(const uint8_t* stored, size_t n, uint8_t* line) {
  n = std::min(n, kMaxLine);
  if (n == 0) return;
  if (n > kMaxPlannedLine) {
    kit::Text t(std::string_view(reinterpret_cast<const char*>(stored), n));
    for (int round = 0; round < kRounds; ++round) t = MixLine(SubstituteBytes(t));
    std::copy_n(t.data(), n, line);
    return;
  }
  const uint8_t* const plan = kPlans.bytes.data() + PlanOffset(n);
  const uint8_t* const table = kSwappedDecodingTable.data();
  for (size_t q = 0; q < n; ++q) {
    uint8_t b = table[stored[q]] ^ plan[q];
    b = table[b] ^ plan[n + q];
    b = table[b] ^ plan[2 * n + q];
    line[plan[3 * n + q]] = b;
  }
}

kit::Text DecodeBookLine(const kit::Text& stored) {
  uint8_t line[kMaxLine];
  DecodeBookBytes(reinterpret_cast<const uint8_t*>(stored.data()), stored.size(), line);
  return kit::Text(std::string_view(reinterpret_cast<const char*>(line), stored.size()));
}

kit::Text EncodeBookLine(const kit::Text& line) {
  kit::Text t = line;
  for (int round = 0; round < kRounds; ++round) t = UnsubstituteBytes(UnmixLine(t));
  return t;
}

}  // namespace door
