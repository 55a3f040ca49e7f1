/*
 * Checks the reader at two levels: the page arithmetic as plain numbers, and ReadBook as a caller
 * meets it. For the second, the fixture connects a caller, opens a reading place for GEN and lets
 * Read queue keys and run the reader until R or the end of the keys. Pages cuts the bytes sent
 * into pages and SavedPosition takes the position out of GEN.usr, so what was shown can be
 * compared with what was kept. Outside the table of video modes the numbers rest on 19 lines to a
 * page and 18 records to a step.
 */
#include "door/reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/banner.h"
#include "door/book_file.h"
#include "door/door_test_support.h"
#include "door/reading_place.h"
#include "kit/session/session_test_machine.h"
#include "kit/session/state.h"
#include "kit/session/test_directory.h"
#include "pc/dos.h"
#include "pc/interrupts.h"
#include "pc/video_bios.h"

namespace door {
namespace {

using door::testing::BookBytes;
using door::testing::HangUpWhenDrained;
using door::testing::RecordBytes;
using kit::Text;
using kit::testing::fake_fossil;
using kit::testing::TestDirectory;
using ::testing::HasSubstr;

const std::string kClear = "\x1b[2J";
const std::string kTitle = "Books of The Old Testament: Genesis";
const std::string kTitleOn = "\x1b[1m\x1b[36;40m";
const std::string kTitleOff = "\x1b[0m\x1b[36;40m";
const std::string kLineColour = "\x1b[1m\x1b[35;40m";
// Sent once when the reader ends, to undo the colour the prompt leaves on; plain and blind callers
// get it too.
const std::string kClosing = "\x1b[0m\r\n";
const std::string kPrompt =
    "\r\n\x1b[1m\x1b[36;40mPlease select: "
    "\x1b[0m\x1b[34;40m[\x1b[1m\x1b[31;40mF\x1b[0m\x1b[34;40m]  \x1b[1m\x1b[35;40mForward   "
    "\x1b[0m\x1b[34;40m[\x1b[1m\x1b[31;40mB\x1b[0m\x1b[34;40m]  \x1b[1m\x1b[35;40mBack  "
    "\x1b[0m\x1b[34;40m[\x1b[1m\x1b[31;40mR\x1b[0m\x1b[34;40m]  \x1b[1m\x1b[35;40mReturn? "
    "\x1b[1m\x1b[31;40m";
// The same words as kPrompt with the colours taken out; a change to one needs the same change in
// the other.
const std::string kPlainPrompt = "\r\nPlease select: [F]  Forward   [B]  Back  [R]  Return? ";

std::vector<std::string> NumberedLines(int count) {
  std::vector<std::string> lines;
  for (int r = 0; r < count; ++r) {
    char line[16];
    // Three digits keep each text at eight characters, the length that Pages cuts out; a count
    // above 1000 would break that.
    std::snprintf(line, sizeof line, "line %03d", r);
    lines.push_back(line);
  }
  return lines;
}

// A caller on COM1 in door mode, reading Genesis, with a reading place at position 0.
class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ConnectDoorCaller(directory_);
    // The book has to be set before the next line, which names the place's file after it.
    current_book = "GEN";
    OpenReadingPlace(ReadingPlaceFileName());
  }
  // The reading place is global and would otherwise outlive the fixture.
  void TearDown() override { ResetReadingPlace(); }

  void WriteBook(const std::vector<std::string>& lines) const {
    directory_.Write("GEN.qly", BookBytes(lines));
  }

  void Read(const std::string& keys, int32_t start) const {
    // Keys that do not end with R make the line drop at the next prompt, which is how the tests of
    // a hang-up are written.
    kit::testing::QueueLineInput(keys);
    ReadBook(Text(kTitle), Text(directory_.DosOf("GEN.qly")), start, ReadingPlaceFileName());
  }

  const std::string& Sent() const { return fake_fossil.sent; }

  // The "line NNN" texts shown on each page, page by page.
  std::vector<std::vector<std::string>> Pages() const {
    // Every page begins by clearing the screen, so each such sequence opens a new entry. A page
    // without numbered lines still gives an entry, an empty one, and the count of entries is the
    // count of pages drawn.
    std::vector<std::vector<std::string>> pages;
    size_t start = Sent().find(kClear);
    while (start != std::string::npos) {
      size_t next = Sent().find(kClear, start + kClear.size());
      std::string page = Sent().substr(start, next == std::string::npos ? next : next - start);
      std::vector<std::string> shown;
      for (size_t at = page.find("line "); at != std::string::npos;
           at = page.find("line ", at + 1)) {
        shown.push_back(page.substr(at, 8));
      }
      pages.push_back(shown);
      start = next;
    }
    return pages;
  }

  // The position field of the caller's record in GEN.usr.
  int32_t SavedPosition() const {
    const std::string file = directory_.Read("GEN.usr");
    // A record is 45 bytes with the position in its last four, so record 0 has it at 41 and record
    // 1 at 86.
    const size_t at = size_t(reading_place_index) * 45 + 41;
    // Too short a file gives a value that no test expects, so a missing record fails the
    // comparison.
    if (file.size() < at + 4) return INT32_MIN;
    uint32_t position = 0;
    // The lowest byte comes first. The cast to an unsigned byte keeps one of 128 or more from
    // spreading its sign over the higher bits.
    for (int i = 0; i < 4; ++i) position |= uint32_t(uint8_t(file[at + i])) << (8 * i);
    return int32_t(position);
  }

  static std::vector<std::string> Range(int first, int last) {
    // Both ends are included: Range(36, 54) makes 55 lines and drops the first 36, which leaves
    // the 19 of a full page.
    std::vector<std::string> lines = NumberedLines(last + 1);
    return std::vector<std::string>(lines.begin() + first, lines.end());
  }

  TestDirectory directory_;
};

TEST(ReaderPagePlanTest, PageIsFiveRowsShortOfTheBottomAndStepsOneLess) {
  struct Case {
    const char* video;
    int32_t lines, step;
  };
  // A page is the screen's rows less six, so 25 gives 19 and 50 gives 44. The step is one less,
  // which repeats the last line of a page at the top of the next.
  for (const Case& c : {Case{"color:25", 19, 18}, Case{"mono:25", 19, 18}, Case{"color:43", 37, 36},
                        Case{"color:50", 44, 43}}) {
    SCOPED_TRACE(c.video);
    // Booted anew for each case, because the plan follows the rows of the current video mode.
    kit::testing::BootSessionMachine(c.video);
    EXPECT_EQ(ReaderPagePlan().lines, c.lines);
    EXPECT_EQ(ReaderPagePlan().step, c.step);
  }
}

TEST(ReaderPositionTest, ForwardThroughAHundredRecordsStopsAtTheLastFullStep) {
  kit::testing::BootSessionMachine();
  int32_t position = 0;
  std::vector<int32_t> starts = {PageStart(position)};
  for (int press = 0; press < 6; ++press) {
    position = PositionAfterForward(position, 100);
    starts.push_back(PageStart(position));
  }
  // From 72 a step would reach 90, but the position is held at 100 - 18 = 82, and further presses
  // stay there.
  EXPECT_EQ(starts, (std::vector<int32_t>{0, 18, 36, 54, 72, 82, 82}));
}

TEST(ReaderPositionTest, BackNeverGoesBeforeTheFirstRecord) {
  kit::testing::BootSessionMachine();
  struct Case {
    int32_t from, to;
  };
  // Going back from 19 would give 1, and a result of one or less becomes 0; from 20 the result 2
  // is kept.
  for (const Case& c :
       {Case{18, 0}, Case{0, 0}, Case{19, 0}, Case{20, 2}, Case{82, 64}, Case{1, 0}, Case{-5, 0}}) {
    SCOPED_TRACE(c.from);
    EXPECT_EQ(PositionAfterBack(c.from), c.to);
    EXPECT_EQ(PageStart(PositionAfterBack(c.from)), c.to);
  }
}

TEST(ReaderPositionTest, PositionsOfOneOrLessStartAtTheFirstRecord) {
  kit::testing::BootSessionMachine();
  // Position 1 counts as the start of the book, so no page begins at the second record.
  for (int32_t position : {-100, -1, 0, 1}) EXPECT_EQ(PageStart(position), 0) << position;
  EXPECT_EQ(PageStart(2), 2);
  EXPECT_EQ(PageStart(82), 82);
}

// A stored position may be anything a 32-bit field holds: the moves near its limits neither
// overflow nor wrap round to the other end.
TEST(ReaderPositionTest, MovesNearThe32BitLimitsClampWithoutOverflow) {
  kit::testing::BootSessionMachine();
  EXPECT_EQ(PositionAfterForward(INT32_MAX, 100), 82);
  // The lowest position at which adding 18 passes the 32-bit limit.
  EXPECT_EQ(PositionAfterForward(INT32_MAX - 17, 100), 82);
  EXPECT_EQ(PositionAfterForward(INT32_MAX, INT32_MAX), INT32_MAX - 18);
  // Forward limits only the upper end, so a negative position may stay negative; PageStart is what
  // turns it into record 0.
  EXPECT_EQ(PositionAfterForward(INT32_MIN, 100), INT32_MIN + 18);
  EXPECT_EQ(PositionAfterBack(INT32_MIN), 0);
  // The highest position at which taking away 18 passes the lower limit.
  EXPECT_EQ(PositionAfterBack(INT32_MIN + 17), 0);
  EXPECT_EQ(PositionAfterBack(INT32_MAX), INT32_MAX - 18);
  // PageStart is not told the book's length, so it lets a position far behind the end through.
  EXPECT_EQ(PageStart(INT32_MAX), INT32_MAX);
  EXPECT_EQ(PageStart(INT32_MIN), 0);
}

TEST(ReaderPositionTest, ForwardInABookOfOnePageGoesBackToItsStart) {
  kit::testing::BootSessionMachine();
  // 0 + 18 is cut to 19 - 18 = 1, which PageStart shows from record 0, so the single page comes up
  // again whole.
  EXPECT_EQ(PositionAfterForward(0, 19), 1);
  EXPECT_EQ(PositionAfterForward(1, 19), 1);
  EXPECT_EQ(PageStart(PositionAfterForward(0, 5)), 0);
}

TEST_F(ReaderTest, ShowsTheDecodedTrimmedLinesBehindTheirColourAndThePrompt) {
  // The blanks and the tab at the line ends must be gone from the output, while the empty record
  // still takes a line of its own.
  WriteBook({"1 In the beginning God created the heaven and the earth.   ", "",
             "3 And God said, Let there be light: and there was light.\t "});
  Read("R\r", 0);
  EXPECT_EQ(Sent(), kClear + kTitleOn + kTitle + kTitleOff + "\r\n" + "\r\n" + kLineColour +
                        "1 In the beginning God created the heaven and the earth.\r\n" +
                        kLineColour + "\r\n" + kLineColour +
                        "3 And God said, Let there be light: and there was light.\r\n" + kPrompt +
                        "R\r\n" + kClosing);
  // The local screen shows what the caller sees.
  EXPECT_THAT(kit::testing::ScreenRowText(0), ::testing::StartsWith(kTitle + " "));
  // Row 0 holds the title and row 1 is blank, so the text starts in row 2.
  EXPECT_THAT(kit::testing::ScreenRowText(2),
              ::testing::StartsWith("1 In the beginning God created"));
}

TEST_F(ReaderTest, LogsTheTitle) {
  WriteBook(NumberedLines(3));
  Read("R\r", 0);
  EXPECT_THAT(directory_.Read("QLY.log"), HasSubstr("12/25/95 10:05 PM " + kTitle + "\r\n"));
}

TEST_F(ReaderTest, PagesForwardToTheLastFullPageAndStaysThere) {
  WriteBook(NumberedLines(100));
  Read("F\rF\rF\rF\rF\rF\rR\r", 0);
  const std::vector<std::vector<std::string>> pages = Pages();
  // The first page and one for each of the six F answers.
  ASSERT_EQ(pages.size(), 7u);
  const int firsts[] = {0, 18, 36, 54, 72};
  for (int p = 0; p < 5; ++p) EXPECT_EQ(pages[p], Range(firsts[p], firsts[p] + 18)) << p;
  // From 82 only 18 records remain, one fewer than a full page shows.
  EXPECT_EQ(pages[5], Range(82, 99));
  EXPECT_EQ(pages[6], Range(82, 99));
  EXPECT_EQ(SavedPosition(), 82);
}

TEST_F(ReaderTest, BackReturnsToTheStartOfTheBook) {
  WriteBook(NumberedLines(100));
  Read("B\rF\rB\rB\rR\r", 0);
  const std::vector<std::vector<std::string>> pages = Pages();
  ASSERT_EQ(pages.size(), 5u);
  // Page 1 follows a B at the very start and page 4 a B after the return to the start; both stay
  // at record 0.
  for (int p : {0, 1, 3, 4}) EXPECT_EQ(pages[p], Range(0, 18)) << p;
  EXPECT_EQ(pages[2], Range(18, 36));
  EXPECT_EQ(SavedPosition(), 0);
}

TEST_F(ReaderTest, ABookOfOnePageShowsItAllAndForwardShowsItAgain) {
  WriteBook(NumberedLines(19));
  Read("F\rR\r", 0);
  const std::vector<std::vector<std::string>> pages = Pages();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0], Range(0, 18));
  EXPECT_EQ(pages[1], Range(0, 18));
  // The position kept is 1 although the page starts at record 0; opened again, the book shows the
  // same page.
  EXPECT_EQ(SavedPosition(), 1);
}

TEST_F(ReaderTest, OpensAtTheStartPosition) {
  WriteBook(NumberedLines(100));
  Read("R\r", 36);
  ASSERT_EQ(Pages().size(), 1u);
  EXPECT_EQ(Pages()[0], Range(36, 54));
  EXPECT_EQ(SavedPosition(), 36);
}

TEST_F(ReaderTest, APositionAtThe32BitLimitShowsNoLinesAndForwardComesBackToTheLastPage) {
  WriteBook(NumberedLines(100));
  // Enter alone comes first and only redraws the empty page; F then brings the position back to
  // 100 - 18 = 82.
  Read("\rF\rR\r", INT32_MAX);
  const std::vector<std::vector<std::string>> pages = Pages();
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_TRUE(pages[0].empty());
  EXPECT_TRUE(pages[1].empty());
  EXPECT_EQ(pages[2], Range(82, 99));
  EXPECT_EQ(SavedPosition(), 82);
}

TEST_F(ReaderTest, EnterAloneRepeatsTheLastAnswer) {
  WriteBook(NumberedLines(100));
  // The f goes to 18, and the two Enters repeat it to 36 and 54.
  Read("f\r\r\rr\r", 0);
  const std::vector<std::vector<std::string>> pages = Pages();
  ASSERT_EQ(pages.size(), 4u);
  EXPECT_EQ(pages[1].front(), "line 018");
  EXPECT_EQ(pages[2].front(), "line 036");
  EXPECT_EQ(pages[3].front(), "line 054");
  EXPECT_EQ(SavedPosition(), 54);
}

TEST_F(ReaderTest, EnterAloneAsTheFirstAnswerRedrawsThePage) {
  WriteBook(NumberedLines(100));
  // With no earlier answer to repeat, Enter moves nothing and the page is drawn a second time.
  Read("\rR\r", 36);
  const std::vector<std::vector<std::string>> pages = Pages();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0], Range(36, 54));
  EXPECT_EQ(pages[1], Range(36, 54));
  EXPECT_EQ(SavedPosition(), 36);
}

// A caller's Down-arrow (ESC "[" "B") is one key that the prompt ignores, not a "B" for Back;
// Enter alone then redraws the page.
TEST_F(ReaderTest, ACallersCursorKeysNeitherPageNorAnswer) {
  WriteBook(NumberedLines(100));
  // Were the B of a sequence taken as an answer, the Enter would page back from 36 to 18 and the
  // second page would differ.
  Read("\x1b[B\x1b[A\x1bOB\x1b[6~\x1b[5~\rR\r", 36);
  const std::vector<std::vector<std::string>> pages = Pages();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0], Range(36, 54));
  EXPECT_EQ(pages[1], Range(36, 54));
  EXPECT_EQ(SavedPosition(), 36);
}

TEST_F(ReaderTest, ALengthByteAboveSeventyNineShowsTheRecordsSeventyNineCharacters) {
  // 40 + 38 + 1 makes the full 79 characters, and the closing Z shows whether the last one was
  // lost.
  const std::string line79 = std::string(40, 'a') + std::string(38, 'b') + "Z";
  BookRecord record = BookLineRecord(Text(line79));
  // Byte 0 is the length. Taken as it stands, 200 would run past this record into the next one,
  // which must still appear as a line of its own.
  record[0] = 200;
  directory_.Write("GEN.qly", RecordBytes(record) + RecordBytes(BookLineRecord("next")));
  Read("R\r", 0);
  EXPECT_THAT(Sent(), HasSubstr(kLineColour + line79 + "\r\n" + kLineColour + "next\r\n"));
}

TEST_F(ReaderTest, AMissingBookShowsTitleAndPromptAndStillWritesThePlace) {
  Read("\rR\r", 36);
  EXPECT_EQ(Sent(), kClear + kTitleOn + kTitle + kTitleOff + "\r\n\r\n" + kPrompt + "\r\n" +
                        kClear + kTitleOn + kTitle + kTitleOff + "\r\n\r\n" + kPrompt + "R\r\n" +
                        kClosing);
  EXPECT_EQ(directory_.Read("GEN.usr").size(), 45u);
  // With no records to page through, the start position is written back as it came.
  EXPECT_EQ(SavedPosition(), 36);
}

TEST_F(ReaderTest, ATrailingPieceOfABookIsNoLine) {
  WriteBook({"whole"});
  directory_.Write("GEN.qly",
                   directory_.Read("GEN.qly") + RecordBytes(BookLineRecord("piece")).substr(0, 79));
  Read("R\r", 0);
  EXPECT_THAT(Sent(), HasSubstr(kLineColour + "whole\r\n" + kPrompt));
}

TEST_F(ReaderTest, ACallerWhoHangsUpKeepsThePageReached) {
  WriteBook(NumberedLines(100));
  Read("F\rF\r", 0);  // and then the line drops
  EXPECT_FALSE(fake_fossil.carrier);
  // Two F answers reach 36. Had the prompt cut short by the hang-up counted as Enter, F would have
  // been repeated and 54 kept.
  EXPECT_EQ(SavedPosition(), 36);
  EXPECT_THAT(Sent(), ::testing::EndsWith(kClosing));
}

TEST_F(ReaderTest, ACallerGoneBeforeTheFirstAnswerKeepsTheStartPosition) {
  WriteBook(NumberedLines(100));
  Read("", 54);
  EXPECT_EQ(Pages().size(), 1u);
  // Even with no answer at all the place is written, and the start position survives.
  EXPECT_EQ(SavedPosition(), 54);
}

TEST_F(ReaderTest, ABlindCallerHearsTheTitleOnTheFirstPageOnlyAndNoColour) {
  kit::blind_mode = true;
  title_shown = true;  // left over from the menus: the reader starts afresh
  WriteBook({"only line  "});
  Read("F\rR\r", 0);
  // The second page drops the title together with its line end; the blank line below it stays.
  EXPECT_EQ(Sent(), kClear + kTitle + "\r\n\r\nonly line\r\n" + kPlainPrompt + "F\r\n" + kClear +
                        "\r\nonly line\r\n" + kPlainPrompt + "R\r\n" + kClosing);
  EXPECT_TRUE(title_shown);
}

TEST_F(ReaderTest, APlainCallerGetsTheTitleOnEveryPageAndNoColour) {
  kit::graphics_mode = "NG";
  WriteBook({"only line"});
  Read("F\rR\r", 0);
  // A plain caller gets the title each time, so both pages are the same bytes, and title_shown
  // stays false.
  const std::string page = kClear + kTitle + "\r\n\r\nonly line\r\n" + kPlainPrompt;
  EXPECT_EQ(Sent(), page + "F\r\n" + page + "R\r\n" + kClosing);
  EXPECT_FALSE(title_shown);
}

TEST_F(ReaderTest, WritesBackOnlyTheCallersRecord) {
  // Another caller's record comes first; ours was added behind it.
  directory_.Write("GEN.usr", "");
  // The file was emptied, so this caller's record becomes number 0 and the reader's own, added
  // next, number 1.
  kit::user_name = "BOB";
  OpenReadingPlace(ReadingPlaceFileName());
  kit::user_name = "ADA LOVELACE";
  OpenReadingPlace(ReadingPlaceFileName());
  ASSERT_EQ(reading_place_index, 1);
  const std::string before = directory_.Read("GEN.usr");
  WriteBook(NumberedLines(100));
  Read("F\rR\r", 0);
  const std::string after = directory_.Read("GEN.usr");
  // Two records of 45 bytes: the reader wrote over its own and added none.
  ASSERT_EQ(after.size(), 90u);
  EXPECT_EQ(after.substr(0, 45), before.substr(0, 45));
  // Of the caller's own record the first 41 bytes stay as they were, and only the four of the
  // position change.
  EXPECT_EQ(after.substr(45, 41), before.substr(45, 41));
  EXPECT_EQ(SavedPosition(), 18);
}

}  // namespace
}  // namespace door
