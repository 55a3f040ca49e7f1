#include "books/line_decoding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace door {
namespace {

// Key entry k (from 1), as the mixing pass addresses it.
uint8_t Key(int k) {
  return kLineKey[k - 1];
}
uint8_t Swapped(uint8_t b) {
  return uint8_t((b << 4) | (b >> 4));
}

TEST(LineDecodingTest, TableIsAPermutation) {
  std::array<int, 256> seen{};
  for (uint8_t b : kDecodingTable) ++seen[b];
  for (int b = 0; b < 256; ++b) EXPECT_EQ(seen[b], 1) << "byte " << b;
}

TEST(LineDecodingTest, EmptyLineStaysEmpty) {
  EXPECT_EQ(DecodeBookLine(""), kit::Text());
  EXPECT_EQ(EncodeBookLine(""), kit::Text());
  EXPECT_EQ(MixLine(""), kit::Text());
  EXPECT_EQ(SubstituteBytes(""), kit::Text());
}

TEST(LineDecodingTest, SubstituteBytesUsesTheTableEntryOfEachByte) {
  kit::Text all;
  for (int b = 0; b < 255; ++b) all.push_back(uint8_t(b));
  kit::Text substituted = SubstituteBytes(all);
  ASSERT_EQ(substituted.size(), all.size());
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(substituted[i], kDecodingTable[i]);
  EXPECT_EQ(SubstituteBytes(kit::Text::Char(255))[0], kDecodingTable[255]);
}

// A character alone meets key[13] and has its nibbles swapped; it is never rotated.
TEST(LineDecodingTest, OneCharacterIsKeyedAndSwappedButNotRotated) {
  for (int b = 0; b < 256; ++b) {
    kit::Text mixed = MixLine(kit::Text::Char(uint8_t(b)));
    ASSERT_EQ(mixed.size(), 1u);
    EXPECT_EQ(mixed[0], Swapped(uint8_t(b ^ Key(13)))) << "byte " << b;

    uint8_t expected = uint8_t(b);
    for (int round = 0; round < 3; ++round) expected = Swapped(kDecodingTable[expected] ^ Key(13));
    EXPECT_EQ(DecodeBookLine(kit::Text::Char(uint8_t(b)))[0], expected) << "byte " << b;
  }
}

// The mixing pass written out for each length from its three steps, characters from 1.
TEST(LineDecodingTest, MixLineKeysDownFromThirteenSwapsNibblesAndRotates) {
  for (int n : {2, 3, 5, 12, 13, 14, 26, 27, 79, 255}) {
    kit::Text s;
    for (int i = 1; i <= n; ++i) s.push_back(uint8_t(i * 29 + 7));
    std::string v(size_t(n) + 1, '\0');
    for (int i = 1; i <= n; ++i) v[i] = char(Swapped(s[i - 1] ^ Key(13 - (i - 1) % 13)));
    int h = n / 2;
    int g = n - h;
    kit::Text expected = kit::Text(v.substr(1 + h, g) + v.substr(1, h));
    EXPECT_EQ(MixLine(s), expected) << "length " << n;
  }
}

TEST(LineDecodingTest, OddLengthPutsTheMiddleCharacterFirst) {
  // For n = 5 the order is v3 v4 v5 v1 v2.
  kit::Text s = "abcde";
  kit::Text mixed = MixLine(s);
  kit::Text alone[5];
  for (int i = 0; i < 5; ++i) alone[i] = kit::Text::Char(Swapped(s[i] ^ Key(13 - i)));
  EXPECT_EQ(mixed, alone[2] + alone[3] + alone[4] + alone[0] + alone[1]);
}

TEST(LineDecodingTest, FourteenthCharacterUsesKeyThirteenAgain) {
  // Equal characters 1 and 14 meet the same key; after the swap of halves, character 14 ends
  // at position 7 and character 1 at position 8.
  kit::Text s = "QRSTUVWXYZ[\\]Q";
  kit::Text mixed = MixLine(s);
  ASSERT_EQ(mixed.size(), 14u);
  EXPECT_EQ(mixed[6], mixed[7]);
  // Thirteen characters use thirteen different key entries, each once.
  kit::Text thirteen = MixLine(kit::Text(std::string(13, 'A')));
  for (int i = 1; i <= 13; ++i) {
    int position = i > 6 ? i - 7 : i + 6;  // rotated: characters 7..13 first, then 1..6
    EXPECT_EQ(thirteen[position], Swapped('A' ^ Key(14 - i))) << "character " << i;
  }
}

// Values worked out once from the table and key by a separate calculation; they
// pin the format, since every book text file depends on them.
TEST(LineDecodingTest, KnownLinesDecodeToKnownBytes) {
  struct Case {
    const char* stored;
    const char* decoded;
    const char* mixed;
  };
  const Case cases[] = {
      {"A", "\x0F", "\x09"},
      {"Quill", "\xB0\x86\x84\x7C\x7F", "\xDA\xB4\x51\x08\xAD"},
      {"ABCDEFGHIJKLM", "\x25\xDA\xCE\xD7\x24\xAB\xDF\xFF\x1B\x96\xB7\x76\x3F",
       "\xDB\xE2\xB7\xB5\x31\xD9\x31\x09\xDE\x78\x36\xC3\xB0"},
      {"ABCDEFGHIJKLMN", "\xD0\xB4\x2A\x9A\x78\xD4\xEB\xFC\x20\x89\x93\x7C\x5E\x13",
       "\xE2\xB7\xB5\x31\xD9\x31\xF9\x09\xDE\x78\x36\xC3\xB0\xDB"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeBookLine(c.stored), kit::Text(c.decoded)) << c.stored;
    EXPECT_EQ(MixLine(c.stored), kit::Text(c.mixed)) << c.stored;
  }
}

// Nothing carries over from one line or one pass to the next.
TEST(LineDecodingTest, EachLineDecodesAloneWhateverCameBefore) {
  kit::Text line = "And God said, Let there be light";
  kit::Text first = DecodeBookLine(line);
  DecodeBookLine("something else entirely");
  MixLine("xyz");
  EXPECT_EQ(DecodeBookLine(line), first);
  EXPECT_EQ(DecodeBookLine(line),
            MixLine(SubstituteBytes(MixLine(SubstituteBytes(MixLine(SubstituteBytes(line)))))));
}

TEST(LineDecodingTest, EncodingIsTheExactInverseForEveryLengthAndByte) {
  for (int n = 0; n <= 79; ++n) {
    for (int start = 0; start < 256; ++start) {
      kit::Text line;
      for (int i = 0; i < n; ++i) line.push_back(uint8_t(start + i * 7));
      kit::Text stored = EncodeBookLine(line);
      ASSERT_EQ(stored.size(), line.size());
      ASSERT_EQ(DecodeBookLine(stored), line) << "length " << n << " start " << start;
      ASSERT_EQ(EncodeBookLine(DecodeBookLine(line)), line) << "length " << n;
      ASSERT_EQ(UnmixLine(MixLine(line)), line) << "length " << n;
      ASSERT_EQ(UnsubstituteBytes(SubstituteBytes(line)), line) << "length " << n;
    }
  }
}

// The tables made per length give exactly the three rounds of substitution and mixing.
TEST(LineDecodingTest, TheTablesDecodeAsTheRoundsDoForEveryLength) {
  uint32_t state = 0x9E3779B9u;
  for (size_t n = 0; n <= 255; ++n) {
    for (int sample = 0; sample < 4; ++sample) {
      std::string bytes(n, '\0');
      for (char& c : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = char(state);
      }
      const kit::Text stored(bytes);
      kit::Text by_rounds = stored;
      for (int round = 0; round < 3; ++round) by_rounds = MixLine(SubstituteBytes(by_rounds));
      ASSERT_EQ(DecodeBookLine(stored), by_rounds) << "length " << n;
      std::string line(n, '\0');
      DecodeBookBytes(reinterpret_cast<const uint8_t*>(bytes.data()), n,
                      reinterpret_cast<uint8_t*>(line.data()));
      ASSERT_EQ(kit::Text(line), by_rounds) << "length " << n;
    }
  }
}

TEST(LineDecodingTest, StoredLinesAreScrambled) {
  kit::Text line = "In the beginning God created the heaven and the earth.";
  kit::Text stored = EncodeBookLine(line);
  size_t same = 0;
  for (size_t i = 0; i < line.size(); ++i) same += stored[i] == line[i];
  EXPECT_LT(same, 5u);
}

}  // namespace
}  // namespace door
