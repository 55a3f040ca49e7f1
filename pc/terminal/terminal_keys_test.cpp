/*
 * Checks the decoder in two ways: a table of byte strings, each fed in one read and followed by a
 * pause, and separate tests that leave out the pause or cut the bytes between reads. Whole key
 * words are compared, so a wrong scan code fails as surely as a wrong character. The table settles
 * what a key finally becomes; the split tests settle that a key begun gives nothing until its last
 * byte arrives.
 */
#include "pc/terminal/terminal_keys.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace pc {
namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

struct KeyCase {
  const char* name;
  // A string rather than a char pointer, so that a case can hold a NUL byte; such a case must give
  // the length, as CtrlAt does, or the string would end before it.
  std::string bytes;
  std::vector<uint16_t> keys;  // after the bytes and then a pause
};

// The decoder is new for each call, so no case sees bytes left pending by another. Both calls
// append to the same list, which puts a key released by the pause after those the bytes made at
// once.
std::vector<uint16_t> DecodeWithPause(const std::string& bytes) {
  KeyDecoder decoder;
  std::vector<uint16_t> keys;
  DecodeTerminalBytes(decoder, bytes, keys);
  DecodeTerminalPause(decoder, keys);
  return keys;
}

class KeyTableTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyTableTest, GivesThePcKeyWords) {
  // The match is exact in order and number, so an extra key fails too, and an empty list demands
  // that nothing comes out.
  EXPECT_THAT(DecodeWithPause(GetParam().bytes), ElementsAreArray(GetParam().keys));
}

// For "ax", a opens the row that starts at 0x1E and has the code 0x61, giving 0x1E61; x is third
// in the row from 0x2B, giving 0x2D78. Some literals are broken in two because a hex escape takes
// in every hex digit after it: "\x1b" directly followed by a would be read as one escape.
const KeyCase kKeyCases[] = {
    {"LowerLetters", "ax", {0x1E61, 0x2D78}},
    {"UpperLetter", "Q", {0x1051}},
    {"DigitsAndShiftedDigits", "1!0)", {0x0231, 0x0221, 0x0B30, 0x0B29}},
    {"Punctuation",
     " ,./;'[]\\`-=",
     {0x3920, 0x332C, 0x342E, 0x352F, 0x273B, 0x2827, 0x1A5B, 0x1B5D, 0x2B5C, 0x2960, 0x0C2D,
      0x0D3D}},
    {"ShiftedPunctuation",
     "<>?:\"{}|~_+",
     {0x333C, 0x343E, 0x353F, 0x273A, 0x2822, 0x1A7B, 0x1B7D, 0x2B7C, 0x297E, 0x0C5F, 0x0D2B}},
    {"Enter", "\r", {0x1C0D}},
    {"BackspaceAsCtrlH", "\b", {0x0E08}},
    {"BackspaceAsDel", "\x7f", {0x0E08}},
    {"Tab", "\t", {0x0F09}},
    {"CtrlLetters",
     std::string("\x01\x12\x1a\x0a\x03", 5),
     {0x1E01, 0x1312, 0x2C1A, 0x240A, 0x2E03}},
    {"CtrlAt", std::string("\0", 1), {0x0300}},
    {"LoneEscAfterPause", "\x1b", {0x011B}},
    {"EscTwice", "\x1b\x1b", {0x011B, 0x011B}},
    {"CursorKeysCsi", "\x1b[A\x1b[B\x1b[D\x1b[C", {0x4800, 0x5000, 0x4B00, 0x4D00}},
    {"CursorKeysSs3", "\x1bOA\x1bOB\x1bOD\x1bOC", {0x4800, 0x5000, 0x4B00, 0x4D00}},
    {"HomeEndLetterForms", "\x1b[H\x1b[F\x1bOH\x1bOF", {0x4700, 0x4F00, 0x4700, 0x4F00}},
    {"EditingKeysTildeForms",
     "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~\x1b[7~\x1b[8~",
     {0x4700, 0x5200, 0x5300, 0x4F00, 0x4900, 0x5100, 0x4700, 0x4F00}},
    {"F1ToF4Ss3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {0x3B00, 0x3C00, 0x3D00, 0x3E00}},
    {"F1ToF5Tilde",
     "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~",
     {0x3B00, 0x3C00, 0x3D00, 0x3E00, 0x3F00}},
    {"F6ToF12Tilde",
     "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
     {0x4000, 0x4100, 0x4200, 0x4300, 0x4400, 0x8500, 0x8600}},
    {"LinuxConsoleF1ToF5", "\x1b[[A\x1b[[E", {0x3B00, 0x3F00}},
    {"ModifiedCursorKeys",
     "\x1b[1;5D\x1b[1;5C\x1b[1;3A\x1b[1;2B",
     {0x7300, 0x7400, 0x9800, 0x5000}},
    {"ModifiedFunctionKeys",
     "\x1b[1;2P\x1b[15;5~\x1b[24;3~\x1b[5;5~",
     {0x5400, 0x6200, 0x8C00, 0x8400}},
    {"ShiftTab", "\x1b[Z", {0x0F00}},
    {"RxvtModifiedKeys", "\x1b[5^\x1b[2$\x1bOa\x1b[c", {0x8400, 0x5200, 0x8D00, 0x4D00}},
    {"AnsiBbsEditingKeysAndSynctermF5",
     "\x1b[K\x1b[V\x1b[U\x1b[@\x1bOt",
     {0x4F00, 0x4900, 0x5100, 0x5200, 0x3F00}},
    {"AltAsASecondEscBeforeASequence", "\x1b\x1b[A\x1b\x1bOP", {0x9800, 0x6800}},
    {"EscTwiceBeforeALetter", "\x1b\x1bx", {0x011B, 0x2D00}},
    {"AltLetters",
     "\x1bx\x1bX\x1b"
     "a",
     {0x2D00, 0x2D00, 0x1E00}},
    {"AltDigitsAndSigns",
     "\x1b"
     "1\x1b"
     "0\x1b-\x1b=",
     {0x7800, 0x8100, 0x8200, 0x8300}},
    {"AltBackspaceAndEnter", "\x1b\x7f\x1b\r", {0x0E00, 0x1C00}},
    {"AltBracketAfterPause", "\x1b[", {0x1A00}},
    {"AltOAfterPause", "\x1bO", {0x1800}},
    {"KeypadApplicationMode", "\x1bOM\x1bOk\x1bOp\x1bOy", {0x1C0D, 0x0D2B, 0x0B30, 0x0A39}},
    {"Utf8Characters", "\xc3\xa9\xe2\x95\x94", {0x0082, 0x00C9}},
    {"Utf8WithoutCp437FormIsDropped",
     "\xe2\x82\xac"
     "a",
     {0x1E61}},
    {"InvalidUtf8IsDropped",
     "\xff\xc3"
     "a",
     {0x1E61}},
    {"UnknownSequencesGiveNothing", "\x1b[99~\x1b[?1;2c\x1b[<0;1;2M\x1b[200~x", {0x2D78}},
    {"SequenceBrokenByControlByte", "\x1b[1\r", {0x1C0D}},
    {"UnfinishedSequenceAfterPauseIsDropped", "\x1b[1;5", {}},
    {"MixedStream", "a\x1b[Ab\r", {0x1E61, 0x4800, 0x3062, 0x1C0D}},
};

// The case name becomes part of the test's name, so GoogleTest needs it to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(TerminalKeys, KeyTableTest, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TerminalKeysTest, EscWaitsForWhatFollows) {
  KeyDecoder decoder;
  std::vector<uint16_t> keys;
  DecodeTerminalBytes(decoder, "\x1b", keys);
  // Without a pause a lone ESC may still begin a longer key, so it is held back; the x then makes
  // it Alt+X, character 0 with the scan code 0x2D.
  EXPECT_THAT(keys, IsEmpty());
  DecodeTerminalBytes(decoder, "x", keys);
  EXPECT_THAT(keys, ElementsAreArray({uint16_t{0x2D00}}));
  EXPECT_THAT(decoder.pending, IsEmpty());
}

TEST(TerminalKeysTest, SequenceSplitAcrossReadsIsOneKey) {
  const std::string sequence = "\x1b[15;2~";
  // The sequence has seven bytes, so the cuts run from 1 to 6 and neither read is empty. A cut at
  // 1 leaves a bare ESC pending.
  for (size_t cut = 1; cut < sequence.size(); ++cut) {
    KeyDecoder decoder;
    std::vector<uint16_t> keys;
    DecodeTerminalBytes(decoder, sequence.substr(0, cut), keys);
    EXPECT_THAT(keys, IsEmpty()) << "cut " << cut;
    DecodeTerminalBytes(decoder, sequence.substr(cut), keys);
    EXPECT_THAT(keys, ElementsAreArray({uint16_t{0x5800}})) << "cut " << cut;
  }
}

// The bytes E2 95 90 carry the bits 2, 0x15 and 0x10, which join to U+2550, byte 0xCD in code page
// 437; the scan code is 0.
TEST(TerminalKeysTest, Utf8SplitAcrossReadsIsOneCharacter) {
  KeyDecoder decoder;
  std::vector<uint16_t> keys;
  DecodeTerminalBytes(decoder, "\xe2\x95", keys);
  EXPECT_THAT(keys, IsEmpty());
  DecodeTerminalBytes(decoder, "\x90", keys);
  EXPECT_THAT(keys, ElementsAreArray({uint16_t{0x00CD}}));
}

TEST(TerminalKeysTest, PauseWithNothingPendingGivesNothing) {
  KeyDecoder decoder;
  std::vector<uint16_t> keys;
  DecodeTerminalPause(decoder, keys);
  EXPECT_THAT(keys, IsEmpty());
}

}  // namespace
}  // namespace pc
