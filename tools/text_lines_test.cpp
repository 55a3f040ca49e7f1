/*
 * Checks the three steps of the line maker one by one, then BookLines as a whole. The wrapping
 * cases use a width of 79 almost throughout and build words of exact length, so that a break falls
 * just on, before or after the limit. The last test checks properties of a long text instead of
 * exact pieces.
 */
#include "tools/text_lines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace tools {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(TextLinesTest, AllThreeLineEndsEndALine) {
  EXPECT_THAT(SplitLines("a\r\nb\nc\rd"), ElementsAre("a", "b", "c", "d"));
  EXPECT_THAT(SplitLines("a\r\n\r\nb\n"), ElementsAre("a", "", "b"));
  EXPECT_THAT(SplitLines("a\n\rb"), ElementsAre("a", "", "b"));  // LF CR is two ends
  // A lone line end closes one empty line, while an empty text has no line at all.
  EXPECT_THAT(SplitLines("\n"), ElementsAre(""));
  EXPECT_THAT(SplitLines("last\r"), ElementsAre("last"));
  EXPECT_THAT(SplitLines(""), IsEmpty());
}

TEST(TextLinesTest, TabsReachTheNextMultipleOfEight) {
  EXPECT_EQ(ExpandTabs("\tx"), std::string(8, ' ') + "x");
  EXPECT_EQ(ExpandTabs("abc\tx"), "abc     x");
  EXPECT_EQ(ExpandTabs("abcdefg\tx"), "abcdefg x");
  EXPECT_EQ(ExpandTabs("abcdefgh\tx"), "abcdefgh        x");
  // The first tab fills columns 1 to 7 and the second the next eight, 15 blanks together.
  EXPECT_EQ(ExpandTabs("a\t\tb"), "a" + std::string(15, ' ') + "b");
  EXPECT_EQ(ExpandTabs("\xB0\xDB\t|"), "\xB0\xDB      |");  // code page 437 bytes are columns too
}

TEST(TextLinesTest, ShortLinesStayWhole) {
  EXPECT_THAT(WrapLine("", 79), ElementsAre(""));
  // A line that fits is never trimmed; blanks are dropped only at a break.
  EXPECT_THAT(WrapLine("  indented, trailing  ", 79), ElementsAre("  indented, trailing  "));
  std::string full(79, 'x');
  EXPECT_THAT(WrapLine(full, 79), ElementsAre(full));
}

TEST(TextLinesTest, LongLinesBreakAtTheLastBlankThatFits) {
  std::string a(70, 'a');
  // 70 + 1 + 8 characters fill the width exactly, and the blank at index 79 is the break.
  EXPECT_THAT(WrapLine(a + " bbbbbbbb ccc", 79), ElementsAre(a + " bbbbbbbb", "ccc"));
  // A blank right after column 79 still lets the first 79 characters stand.
  std::string b(79, 'b');
  EXPECT_THAT(WrapLine(b + " c", 79), ElementsAre(b, "c"));
  // Several blanks at the break all go.
  EXPECT_THAT(WrapLine(a + "   " + std::string(20, 'd'), 79), ElementsAre(a, std::string(20, 'd')));
  EXPECT_THAT(WrapLine("one two three four", 9), ElementsAre("one two", "three", "four"));
}

TEST(TextLinesTest, AWordLongerThanTheWidthIsCutHard) {
  std::string word(100, 'w');
  EXPECT_THAT(WrapLine(word, 79), ElementsAre(std::string(79, 'w'), std::string(21, 'w')));
  // The only break is at index 2, so the short word stands alone and the long one is cut from its
  // own start.
  EXPECT_THAT(WrapLine("ab " + word, 79),
              ElementsAre("ab", std::string(79, 'w'), std::string(21, 'w')));
  // Leading blanks give no place to break.
  EXPECT_THAT(WrapLine("    " + word, 79),
              ElementsAre("    " + std::string(75, 'w'), std::string(25, 'w')));
}

TEST(TextLinesTest, BlanksLeftAfterABreakMakeNoLine) {
  std::string a(79, 'a');
  // The cut at 79 leaves six blanks, and skipping them leaves nothing to add.
  EXPECT_THAT(WrapLine(a + "      ", 79), ElementsAre(a));
}

TEST(TextLinesTest, BookLinesExpandTabsBeforeWrapping) {
  // Unexpanded this is 76 characters and would fit; expanded it is 83 and must break before
  // "tail".
  std::string words = "\t" + std::string(70, 'x') + " tail";
  EXPECT_THAT(BookLines(words + "\r\nnext", 79),
              ElementsAre(std::string(8, ' ') + std::string(70, 'x'), "tail", "next"));
}

TEST(TextLinesTest, WrappedLinesKeepEveryWord) {
  std::string verse;
  for (int i = 0; i < 60; ++i) verse += "word" + std::to_string(i) + " ";
  verse += "end";
  std::string joined;
  for (const std::string& piece : WrapLine(verse, 79)) {
    EXPECT_LE(piece.size(), 79u);
    EXPECT_NE(piece.front(), ' ');
    EXPECT_NE(piece.back(), ' ');
    // The verse has single blanks only, so each break drops exactly one and joining with one
    // restores the text.
    joined += (joined.empty() ? "" : " ") + piece;
  }
  EXPECT_EQ(joined, verse);
}

}  // namespace
}  // namespace tools
