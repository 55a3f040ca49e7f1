/*
 * Checks the codec that puts a cursor-home sequence after each clear-screen sent to the caller.
 * One test feeds driver output in chosen pieces and compares the joined result; the other sends
 * caller input through and expects the same bytes and no answers.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pc/line/line.h"

namespace pc {
namespace {

// All pieces go through one codec, because a sequence begun in one write is completed in a later
// one and the codec must remember the beginning.
std::string EncodeInPieces(const std::vector<std::string>& pieces) {
  std::unique_ptr<LineCodec> codec = MakeHomeAfterClearCodec();
  std::string out;
  for (const std::string& piece : pieces) codec->Encode(piece, out);
  return out;
}

TEST(LineHome, EveryClearScreenIsFollowedByTheHome) {
  struct Case {
    std::vector<std::string> pieces;
    std::string out;
  };
  const Case cases[] = {
      {{"\x1B[2JA"}, "\x1B[2J\x1B[HA"},
      {{"\x1B[", "2J"}, "\x1B[2J\x1B[H"},                                // split between writes
      {{"\x1B", "[", "2", "J"}, "\x1B[2J\x1B[H"},                        // a byte a write
      {{"\x1B\x1B[2J"}, "\x1B\x1B[2J\x1B[H"},                            // a stray ESC before it
      {{"\x1B[2K\x1B[2J\x1B[2J"}, "\x1B[2K\x1B[2J\x1B[H\x1B[2J\x1B[H"},  // line clears stay
      {{"\x1B[12J"}, "\x1B[12J"},
      {{"2J[2J"}, "2J[2J"},
  };
  for (const Case& c : cases) EXPECT_EQ(EncodeInPieces(c.pieces), c.out);
}

TEST(LineHome, KeysPassUnchanged) {
  std::unique_ptr<LineCodec> codec = MakeHomeAfterClearCodec();
  std::string to_driver;
  std::string answers;
  codec->Decode("\x1B[2Jab\r", to_driver, answers);
  EXPECT_EQ(to_driver, "\x1B[2Jab\r");
  EXPECT_EQ(answers, "");
}

}  // namespace
}  // namespace pc
