/*
 * Checks the telnet codec on raw protocol bytes: what it offers at the start, what it answers, and
 * which bytes reach the driver as keys. Data and answers are collected apart, so that a
 * negotiation leaking into the keys shows up as surely as a wrong reply. The tests with split
 * reads keep one codec for both calls, since its state between reads is what they are about.
 */
#include <gtest/gtest.h>

#include <string>

#include "pc/line/line.h"

namespace pc {
namespace {

const std::string kIac = "\xFF";
const std::string kWill = "\xFB", kWont = "\xFC", kDo = "\xFD", kDont = "\xFE";
const std::string kSb = "\xFA", kSe = "\xF0", kAyt = "\xF6";
const std::string kEcho = "\x01", kSga = "\x03", kNaws = "\x1F";

struct Decoded {
  std::string data;
  std::string answers;
};

// Both strings start empty on each call, so a result shows what this one read produced and nothing
// from earlier ones.
Decoded Decode(LineCodec& codec, const std::string& wire) {
  Decoded out;
  codec.Decode(wire, out.data, out.answers);
  return out;
}

TEST(LineTelnet, OpeningOffersEchoAndSuppressGoAhead) {
  auto telnet = MakeTelnetCodec();
  std::string answers;
  telnet->Start(answers);
  EXPECT_EQ(answers, kIac + kWill + kEcho + kIac + kWill + kSga);
}

struct DecodeCase {
  const char* name;
  std::string wire;
  std::string data;
  std::string answers;
};

class LineTelnetDecode : public ::testing::TestWithParam<DecodeCase> {};

// The offers are made first, into a string of their own: DO ECHO then meets an offer already
// standing and needs no reply, and the answers compared hold replies only.
TEST_P(LineTelnetDecode, NegotiationsNeverBecomeData) {
  auto telnet = MakeTelnetCodec();
  std::string offers;
  telnet->Start(offers);
  Decoded out = Decode(*telnet, GetParam().wire);
  EXPECT_EQ(out.data, GetParam().data);
  EXPECT_EQ(out.answers, GetParam().answers);
}

// Wire strings with a NUL in them give their length, as a plain literal would end at the NUL. The
// case names become test names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineTelnetDecode,
    ::testing::Values(
        // The caller agrees to what we offered: nothing more to say.
        DecodeCase{"DoEcho", kIac + kDo + kEcho, "", ""},
        DecodeCase{"WillNawsRefused", kIac + kWill + kNaws, "", kIac + kDont + kNaws},
        DecodeCase{"DoNawsRefused", kIac + kDo + kNaws, "", kIac + kWont + kNaws},
        DecodeCase{"DoubledIacIsOneByte", kIac + kIac, "\xFF", ""},
        DecodeCase{"CrNulIsCr", std::string("\r\0", 2), "\r", ""},
        DecodeCase{"CrLfIsCr", "\r\n", "\r", ""}, DecodeCase{"LfAloneStays", "a\nb", "a\nb", ""},
        DecodeCase{"CommandBetweenKeys", "a" + kIac + kAyt + "b", "ab", ""},
        DecodeCase{"SubnegotiationDropped",
                   kIac + kSb + kNaws + std::string("\0\x50\0\x19", 4) + kIac + kSe + "k", "k", ""},
        DecodeCase{"EverythingAtOnce",
                   kIac + kDo + kEcho + kIac + kWill + kNaws + kIac + kIac +
                       std::string("\r\0", 2) + "\r\n",
                   "\xFF\r\r", kIac + kDont + kNaws}),
    [](const auto& info) { return std::string(info.param.name); });

// The CR is delivered at once, not held back until the next byte is known; the LF that opens the
// second read is then dropped.
TEST(LineTelnet, EnterSplitAcrossReadsIsStillOneCr) {
  auto telnet = MakeTelnetCodec();
  EXPECT_EQ(Decode(*telnet, "x\r").data, "x\r");
  EXPECT_EQ(Decode(*telnet, "\ny").data, "y");
}

TEST(LineTelnet, CommandSplitAcrossReadsIsNotData) {
  auto telnet = MakeTelnetCodec();
  EXPECT_EQ(Decode(*telnet, "a" + kIac).data, "a");
  Decoded rest = Decode(*telnet, kWill + kNaws + "b");
  EXPECT_EQ(rest.data, "b");
  EXPECT_EQ(rest.answers, kIac + kDont + kNaws);
}

// Start is not called here, so DO SGA arrives as the caller's own request and gets a WILL in
// reply.
TEST(LineTelnet, ANegotiationWeDidNotOfferIsAnswered) {
  auto telnet = MakeTelnetCodec();
  EXPECT_EQ(Decode(*telnet, kIac + kDo + kSga).answers, kIac + kWill + kSga);
}

TEST(LineTelnet, OutputDoublesIacOnly) {
  auto telnet = MakeTelnetCodec();
  std::string wire;
  telnet->Encode("a\xFF\r\n\x1B[0m\xFF", wire);
  EXPECT_EQ(wire, "a\xFF\xFF\r\n\x1B[0m\xFF\xFF");
}

}  // namespace
}  // namespace pc
