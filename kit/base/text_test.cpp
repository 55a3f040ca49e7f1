/*
 * Pins down what the kit's text operations return, from the cut at 255 bytes through padding,
 * parts, trimming, number forms and letter case to the cursor sequence. Where the result turns on
 * edge values, a case struct holds the input beside the expected text, one parameterised body runs
 * the operation, and a table supplies the cases, so a new edge case is one more table entry. The
 * other tests stand alone, and none relies on another having run before it.
 */
#include "kit/base/text.h"

#include <gtest/gtest.h>

#include <string>

namespace kit {
namespace {

Text Bytes(const std::string& bytes) {
  return Text(bytes);
}

TEST(TextTest, HoldsAtMost255Characters) {
  // The constructor keeps the first 255 of the 300 characters. The appends below meet a text that
  // is already full and must leave it unchanged.
  EXPECT_EQ(Text(std::string(300, 'a')).size(), 255u);
  Text full = RepeatChar('x', 255);
  full.push_back('y');
  full += Text("more");
  EXPECT_EQ(full, RepeatChar('x', 255));
}

TEST(TextTest, RepeatCharAndSpaces) {
  EXPECT_EQ(RepeatChar(0xC4, 0), Text());
  EXPECT_EQ(RepeatChar(0xC4, 3), Bytes("\xc4\xc4\xc4"));
  EXPECT_EQ(RepeatChar(0xC4, 60).size(), 60u);
  EXPECT_EQ(Spaces(0), Text());
  EXPECT_EQ(Spaces(255), Text(std::string(255, ' ')));
  EXPECT_EQ(Spaces(4), Text("    "));
}

// The expected padding follows (79 - length) / 2 in whole numbers, and 0 for anything longer:
// length 20 gives 59 / 2 = 29, length 78 gives 1 / 2 = 0.
struct CentreCase {
  size_t length;
  size_t padding;
};

class CentreTextTest : public ::testing::TestWithParam<CentreCase> {};

TEST_P(CentreTextTest, PadsInFrontByHalfOfWhatTheLineLeaves) {
  const CentreCase& c = GetParam();
  Text text(std::string(c.length, 'T'));
  // The whole result is compared, so padding added behind the text would fail too.
  EXPECT_EQ(CentreText(text), Spaces(uint8_t(c.padding)) + text);
}

INSTANTIATE_TEST_SUITE_P(Lengths, CentreTextTest,
                         ::testing::Values(CentreCase{0, 39}, CentreCase{1, 39}, CentreCase{2, 38},
                                           CentreCase{20, 29}, CentreCase{77, 1}, CentreCase{78, 0},
                                           CentreCase{79, 0}, CentreCase{80, 0}, CentreCase{100, 0},
                                           CentreCase{255, 0}));

struct PartCase {
  const char* text;
  int start;  // -1 for LeftPart, -2 for RightPart
  uint8_t count;
  const char* expected;
};

// The negative starts pick the function, which leaves all of 0 to 255 free as real MidPart starts.
Text Part(const PartCase& c) {
  if (c.start == -1) return LeftPart(c.text, c.count);
  if (c.start == -2) return RightPart(c.text, c.count);
  return MidPart(c.text, uint8_t(c.start), c.count);
}

class PartTest : public ::testing::TestWithParam<PartCase> {};

TEST_P(PartTest, CutsAsTheRunTimeDoes) {
  EXPECT_EQ(Part(GetParam()), Text(GetParam().expected));
}

// A count of 0 gives nothing from LeftPart and RightPart, but from MidPart it means everything
// from start on: "abcdef" from 3 gives "cdef". A start past the end gives an empty text. Start 0
// with count 2 gives "ab", as start 1 would, yet start 0 with count 0 gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Cuts, PartTest,
    ::testing::Values(PartCase{"abc", -1, 5, "abc"}, PartCase{"abcdef", -1, 2, "ab"},
                      PartCase{"abc", -1, 0, ""}, PartCase{"", -1, 3, ""},
                      PartCase{"abc", -2, 5, "abc"}, PartCase{"abcdef", -2, 2, "ef"},
                      PartCase{"abc", -2, 0, ""}, PartCase{"abc", -2, 3, "abc"},
                      PartCase{"COM1:", 4, 1, "1"}, PartCase{"abcdef", 3, 0, "cdef"},
                      PartCase{"abcdef", 1, 0, "abcdef"}, PartCase{"abcdef", 7, 1, ""},
                      PartCase{"abcdef", 7, 0, ""}, PartCase{"abcdef", 200, 3, ""},
                      PartCase{"abcdef", 5, 10, "ef"}, PartCase{"abcdef", 2, 3, "bcd"},
                      PartCase{"abcdef", 0, 2, "ab"}, PartCase{"abcdef", 0, 0, ""},
                      PartCase{"abcdef", 6, 1, "f"}, PartCase{"", 1, 0, ""}));

TEST(TextTest, MidPartWithCountZeroReachesTheEndOfALongText) {
  // The z is character 255, the highest start that a uint8_t can name.
  Text text(std::string(254, 'a') + "z");
  EXPECT_EQ(MidPart(text, 255, 0), Text("z"));
  EXPECT_EQ(MidPart(text, 1, 0), text);
}

// The fields are std::string because one case holds NUL bytes, at which a C string would end.
struct TrimCase {
  std::string text;
  std::string left;
  std::string right;
};

class TrimTest : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimTest, DropsSpacesAndTabsAtOneEnd) {
  const TrimCase& c = GetParam();
  EXPECT_EQ(TrimLeft(Text(c.text)), Text(c.left));
  EXPECT_EQ(TrimRight(Text(c.text)), Text(c.right));
}

INSTANTIATE_TEST_SUITE_P(
    Blanks, TrimTest,
    ::testing::Values(TrimCase{"\t x ", "x ", "\t x"}, TrimCase{"", "", ""},
                      TrimCase{" \t \t", "", ""}, TrimCase{"abc", "abc", "abc"},
                      TrimCase{"  a b  ", "a b  ", "  a b"},
                      // Only space and tab are blanks: CR, LF, NUL and 255 stay.
                      TrimCase{"\r\n", "\r\n", "\r\n"},
                      TrimCase{std::string("\0a\0", 3), std::string("\0a\0", 3),
                               std::string("\0a\0", 3)},
                      TrimCase{"\xff x", "\xff x", "\xff x"}));

struct NumberCase {
  int32_t value;
  uint8_t width;
  const char* text;
  const char* right;
  const char* zero_fill;
};

class NumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberTest, DecimalForms) {
  const NumberCase& c = GetParam();
  EXPECT_EQ(NumberText(c.value), Text(c.text));
  EXPECT_EQ(NumberRight(c.value, c.width), Text(c.right));
  EXPECT_EQ(NumberZeroFill(c.value, c.width), Text(c.zero_fill));
}

// A number too wide for its field loses characters from the left, so 123456 in width 3 becomes 456
// and -5 in width 1 loses its sign. Zeros go in front of the sign: -5 in width 4 gives 00-5. The
// lowest value is written as a subtraction because 2147483648 by itself does not fit an int32_t.
INSTANTIATE_TEST_SUITE_P(
    Values, NumberTest,
    ::testing::Values(NumberCase{42, 5, "42", "   42", "00042"}, NumberCase{0, 2, "0", " 0", "00"},
                      NumberCase{7, 2, "7", " 7", "07"}, NumberCase{123, 2, "123", "23", "23"},
                      NumberCase{123456, 3, "123456", "456", "456"},
                      NumberCase{-5, 4, "-5", "  -5", "00-5"}, NumberCase{-5, 1, "-5", "5", "5"},
                      NumberCase{99, 0, "99", "", ""}, NumberCase{48, 3, "48", " 48", "048"},
                      NumberCase{2147483647, 10, "2147483647", "2147483647", "2147483647"},
                      NumberCase{-2147483647 - 1, 12, "-2147483648", " -2147483648",
                                 "0-2147483648"}));

TEST(TextTest, NumberFieldsAsWideAsAText) {
  EXPECT_EQ(NumberRight(5, 254), Spaces(253) + "5");
  EXPECT_EQ(NumberZeroFill(5, 253), RepeatChar('0', 252) + "5");
  // 255 zeros fill a whole text before the digits are added, so the digits are cut off.
  EXPECT_EQ(NumberZeroFill(5, 254), RepeatChar('0', 254));
}

struct DigitsCase {
  char base;  // 'h', 'o' or 'b'
  uint16_t value;
  uint8_t digits;
  const char* expected;
};

class DigitsTest : public ::testing::TestWithParam<DigitsCase> {};

TEST_P(DigitsTest, ExactlyThatManyDigitsFromTheLowBitsUp) {
  const DigitsCase& c = GetParam();
  // Any base letter other than h and o ends up at BinaryDigits.
  Text result = c.base == 'h'   ? HexDigits(c.value, c.digits)
                : c.base == 'o' ? OctalDigits(c.value, c.digits)
                                : BinaryDigits(c.value, c.digits);
  EXPECT_EQ(result, Text(c.expected));
}

// Surplus high digits are dropped and missing ones become zeros: 2748 is ABC in hex, so 4 digits
// give 0ABC and 2 give BC. In octal, 16 bits fill five digits and leave one bit for the sixth,
// hence 177777.
INSTANTIATE_TEST_SUITE_P(
    Bases, DigitsTest,
    ::testing::Values(DigitsCase{'h', 2748, 4, "0ABC"}, DigitsCase{'h', 2748, 2, "BC"},
                      DigitsCase{'h', 1, 6, "000001"}, DigitsCase{'h', 0xFFFF, 4, "FFFF"},
                      DigitsCase{'h', 0xFFFF, 6, "00FFFF"}, DigitsCase{'h', 0xB800, 4, "B800"},
                      DigitsCase{'h', 0x1234, 0, ""}, DigitsCase{'o', 8, 3, "010"},
                      DigitsCase{'o', 0xFFFF, 6, "177777"}, DigitsCase{'o', 0xFFFF, 2, "77"},
                      DigitsCase{'o', 0xFFFF, 8, "00177777"}, DigitsCase{'b', 5, 4, "0101"},
                      DigitsCase{'b', 5, 2, "01"}, DigitsCase{'b', 0x8001, 16, "1000000000000001"},
                      DigitsCase{'b', 0x8001, 18, "001000000000000001"},
                      DigitsCase{'b', 1, 0, ""}));

TEST(TextTest, DigitsOfAFullText) {
  EXPECT_EQ(HexDigits(0xABCD, 255), RepeatChar('0', 251) + "ABCD");
}

TEST(TextTest, IntPower) {
  EXPECT_EQ(IntPower(2, 0), 1u);
  // With exponent 0 no factor is multiplied in, so even base 0 gives 1.
  EXPECT_EQ(IntPower(0, 0), 1u);
  EXPECT_EQ(IntPower(2, 7), 128u);
  EXPECT_EQ(IntPower(10, 9), 1000000000u);
  // The largest base squared still fits, just below the 4294967296 at which 32 bits wrap.
  EXPECT_EQ(IntPower(65535, 2), 4294836225u);
  EXPECT_EQ(IntPower(2, 32), 0u);  // kept in 32 bits
  for (uint16_t bit = 0; bit < 8; ++bit) EXPECT_EQ(IntPower(2, bit), 1u << bit);
}

TEST(TextTest, LetterCaseChangesOnlyTheAsciiLetters) {
  // The characters @ [ ` { are the direct neighbours of A, Z, a and z, so a range that is off by
  // one shows here. The last four bytes are accented letters of code page 437 in both cases, which
  // must stay as they are.
  Text mixed = Bytes("Abc xyZ 09 @[`{ \x82\x90\x81\x9a");
  EXPECT_EQ(UpperCase(mixed), Bytes("ABC XYZ 09 @[`{ \x82\x90\x81\x9a"));
  EXPECT_EQ(LowerCase(mixed), Bytes("abc xyz 09 @[`{ \x82\x90\x81\x9a"));
  EXPECT_EQ(UpperCase(Text()), Text());
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int ch = 0; ch < 256; ++ch) {
    bool upper = ch >= 'A' && ch <= 'Z';
    bool lower = ch >= 'a' && ch <= 'z';
    EXPECT_EQ(LowerChar(uint8_t(ch)), upper ? ch + 32 : ch) << ch;
    EXPECT_EQ(UpperChar(uint8_t(ch)), lower ? ch - 32 : ch) << ch;
  }
}

TEST(TextTest, AnsiCursorToPutsTheRowFirst) {
  // The arguments are column then row, but the sequence names the row first, so (5, 12) becomes
  // 12;5.
  EXPECT_EQ(AnsiCursorTo(5, 12), Text("\x1b[12;5H"));
  EXPECT_EQ(AnsiCursorTo(1, 1), Text("\x1b[1;1H"));
  EXPECT_EQ(AnsiCursorTo(80, 25), Text("\x1b[25;80H"));
  // Column 0 goes out as it is; it is not raised to 1.
  EXPECT_EQ(AnsiCursorTo(0, 255), Text("\x1b[255;0H"));
}

}  // namespace
}  // namespace kit
