/*
 * Runs the screen-reader question on a simulated session and checks the bytes sent to the caller,
 * the local screen and blind_mode. Each test boots the machine, connects a caller where the line
 * matters, and queues the answer before calling AskBlind, which takes its input within the call.
 */
#include "kit/session/blind_question.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/session/output.h"
#include "kit/session/state.h"
#include "tests/support/session_machine.h"

namespace kit {
namespace {

// Compared byte for byte with what AskBlind sends, so a change of wording there must be made here
// too.
const std::string kExplanation =
    "The next question is important that it be answered correctly.  This\r\n"
    "question is needed to determine if your computer will be able to use this\r\n"
    "software without sending ANSI codes.  Answering YES to this question\r\n"
    "will cause this software to operate in a maner suitable to screen readers.\r\n";

struct BlindCase {
  const char* what;
  const char* graphics;
  std::string keys;
  std::string sent;  // what the caller's line receives
  bool blind;
};

std::vector<BlindCase> BlindCases() {
  const std::string colour_question =
      "\x1b[2J\x1b[1m\x1b[37;40m" + kExplanation + "\r\n\x1b[0mAre you blind (Y/N)? ";
  const std::string plain_question = "\x1b[2J" + kExplanation + "\r\nAre you blind (Y/N)? ";
  // The echo is upper case however the letter was typed. One letter fills the answer, so in "ny"
  // the y is neither echoed nor counted, while x, 1 and the space leave no echo at all.
  return {
      {"y then Enter", "GR", "y\r", colour_question + "Y\r\n", true},
      {"Y then Enter without colour", "NG", "Y\r", plain_question + "Y\r\n", true},
      {"n, y, Enter: only the first letter counts", "GR", "ny\r", colour_question + "N\r\n", false},
      {"Enter alone", "GR", "\r", colour_question + "\r\n", false},
      {"other keys are ignored", "NG", "x1 y\r", plain_question + "Y\r\n", true},
  };
}

TEST(AskBlindTest, SendsTheQuestionAndTakesTheAnswer) {
  for (const BlindCase& c : BlindCases()) {
    SCOPED_TRACE(c.what);
    // Booting again for each case keeps the bytes sent in one case out of the next comparison.
    testing::BootSessionMachine();
    testing::ConnectCaller();
    graphics_mode = c.graphics;
    for (char key : c.keys) testing::PushKeys({testing::CharKey(key)});
    AskBlind();
    EXPECT_EQ(testing::fake_fossil.sent, c.sent);
    EXPECT_EQ(blind_mode, c.blind);
  }
}

TEST(AskBlindTest, AnAnswerFromTheLineCountsToo) {
  testing::BootSessionMachine();
  testing::ConnectCaller();
  testing::QueueLineInput("y\r");
  AskBlind();
  EXPECT_TRUE(blind_mode);
}

TEST(AskBlindTest, ABlindCallerGetsNoColourButStillTheClearScreen) {
  testing::BootSessionMachine();
  testing::ConnectCaller();
  testing::PushKeys({testing::CharKey('y'), testing::CharKey('\r')});
  AskBlind();
  EXPECT_TRUE(ColorCode("\x1b[1m\x1b[35;40m").empty());
  // Drops the question's own bytes, so that only the clear-screen code below is compared.
  testing::fake_fossil.sent.clear();
  SendText("\x1b[2J");
  EXPECT_EQ(testing::fake_fossil.sent, "\x1b[2J");
}

TEST(AskBlindTest, TheSysopSeesTheQuestionOnTheLocalScreen) {
  testing::BootSessionMachine();
  testing::PushKeys({testing::CharKey('\r')});
  AskBlind();
  EXPECT_EQ(testing::ScreenRowText(0).substr(0, 40), "The next question is important that it b");
  EXPECT_EQ(testing::ScreenRowText(3).substr(0, 30), "will cause this software to op");
  // The explanation fills rows 0 to 3, and the line break that opens the prompt leaves row 4
  // blank.
  EXPECT_EQ(testing::ScreenRowText(5).substr(0, 21), "Are you blind (Y/N)? ");
  EXPECT_EQ(pc::ScreenCell(0, 0) >> 8, 0x0F);  // bright white on black
}

}  // namespace
}  // namespace kit
