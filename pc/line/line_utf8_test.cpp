/*
 * Checks the UTF-8 codec in both directions, first alone and then stacked with the telnet codec.
 * The tables pair input bytes with expected output; the last two tests cover a character split
 * between reads and the order of the codecs on a line.
 */
#include <gtest/gtest.h>

#include <string>

#include "pc/core/settings.h"
#include "pc/line/line.h"

namespace pc {
namespace {

struct Case {
  const char* name;
  std::string from;
  std::string to;
};

std::string Encode(const std::string& bytes) {
  std::string out;
  MakeUtf8Codec()->Encode(bytes, out);
  return out;
}

// Each call makes a new codec, so an unfinished sequence in one case cannot affect the next. The
// codec has nothing to say to the caller, so answers must stay empty.
std::string Decode(const std::string& wire) {
  std::string out;
  std::string answers;
  MakeUtf8Codec()->Decode(wire, out, answers);
  EXPECT_EQ(answers, "");
  return out;
}

class LineUtf8Encode : public ::testing::TestWithParam<Case> {};
TEST_P(LineUtf8Encode, Cp437GoesOutAsItsGlyph) {
  EXPECT_EQ(Encode(GetParam().from), GetParam().to);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, LineUtf8Encode,
    ::testing::Values(Case{"Ascii", "Abc 1", "Abc 1"}, Case{"Accented", "\x82", "\xC3\xA9"},  // é
                      Case{"BoxDrawing", "\xC9\xCD", "\xE2\x95\x94\xE2\x95\x90"},
                      Case{"NoBreakSpace", "\xFF", "\xC2\xA0"},
                      Case{"ControlsStay", "\r\n\x1B[1m\x07\x08\x7F", "\r\n\x1B[1m\x07\x08\x7F"},
                      Case{"ClearScreenPassesAsItIs", "\x1B[2JA\x1B[2K", "\x1B[2JA\x1B[2K"},
                      Case{"LowControlIsNotItsSymbol", "\x01", "\x01"}),
    [](const auto& info) { return std::string(info.param.name); });

class LineUtf8Decode : public ::testing::TestWithParam<Case> {};
TEST_P(LineUtf8Decode, CallersCharactersComeInAsCp437) {
  EXPECT_EQ(Decode(GetParam().from), GetParam().to);
}
// Literals are broken before a and b because these are hex digits and would be read as part of the
// escape. C3 A9 gives 3 << 6 | 29h = E9h, which is 82h in code page 437. In the overlong case C0
// and the 80 after it cannot start a character, while E0 80 81 decodes to 1, below the 800h a
// three-byte form must reach.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineUtf8Decode,
    ::testing::Values(Case{"Ascii", "yes\r", "yes\r"}, Case{"Accented", "\xC3\xA9", "\x82"},
                      Case{"Shade", "\xE2\x96\x91", "\xB0"},
                      Case{"NoCp437FormDropped",
                           "a\xE2\x82\xAC"
                           "b",
                           "ab"},  // the euro sign
                      Case{"FourByteDropped",
                           "a\xF0\x9F\x98\x80"
                           "b",
                           "ab"},
                      Case{"SymbolOfAControlByteDropped", "\xE2\x98\xBA", ""},  // a smiling face
                      Case{"BrokenSequenceDropped",
                           "\xC3"
                           "a",
                           "a"},
                      Case{"LoneContinuationDropped",
                           "\x80"
                           "a",
                           "a"},
                      Case{"OverlongDropped",
                           "\xC0\x80\xE0\x80\x81"
                           "a",
                           "a"}),
    [](const auto& info) { return std::string(info.param.name); });

// After E2 96 the codec holds 96h and waits for one more byte; 91 completes 96h << 6 | 11h =
// 2591h, the light shade, B0h.
TEST(LineUtf8, CharacterSplitAcrossReads) {
  auto utf8 = MakeUtf8Codec();
  std::string out;
  std::string answers;
  utf8->Decode("\xE2\x96", out, answers);
  EXPECT_EQ(out, "");
  utf8->Decode("\x91", out, answers);
  EXPECT_EQ(out, "\xB0");
}

// The codec nearest the driver comes first. Output becomes UTF-8 before telnet sees it, so the
// driver's FFh leaves as C2 A0 with nothing to double; input loses its telnet commands before the
// UTF-8 decoder, which would otherwise drop FFh and FBh as bytes that cannot start a character.
TEST(LineUtf8, WithTelnetUtf8TravelsInsideTheTelnetStream) {
  Line line;
  line.codecs.push_back(MakeUtf8Codec());
  line.codecs.push_back(MakeTelnetCodec());
  std::string wire;
  EncodeForCaller(line, "\x82\xFF", wire);
  EXPECT_EQ(wire, "\xC3\xA9\xC2\xA0");
  std::string bytes;
  std::string answers;
  DecodeFromCaller(line, "\xFF\xFB\x1F\xC3\xA9\r\n", bytes, answers);
  EXPECT_EQ(bytes, "\x82\r");
  EXPECT_EQ(answers, "\xFF\xFE\x1F");
}

}  // namespace
}  // namespace pc
