/*
 * Plays a caller at the reader: keys are queued, ReadBook runs until it returns, and the tests
 * then check the bytes sent down the line, the local screen, the log and the position stored in
 * GEN.usr. The page arithmetic is checked first without a caller, on a booted machine alone. The
 * other tests share global session state, so the fixture connects a caller, chooses the book and
 * opens a reading place before any read. A test that needs a book writes it before it calls Read.
 */
#include "books/reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "books/banner.h"
#include "books/book_file.h"
#include "books/reading_place.h"
#include "kit/session/state.h"
#include "pc/bios/video_bios.h"
#include "pc/core/interrupts.h"
#include "pc/dos/dos.h"
#include "tests/support/door_caller.h"
#include "tests/support/session_machine.h"
#include "tests/support/test_directory.h"

namespace door {
namespace {

using door::testing::BookBytes;
using door::testing::HangUpWhenDrained;
using door::testing::RecordBytes;
using kit::Text;
using kit::testing::fake_fossil;
using ::testing::HasSubstr;
using tests::TestDirectory;

// Sent at the start of every page, which is why Pages can split the output on it.
const std::string kClear = "\x1b[2J";
const std::string kTitle = "Books of The Old Testament: Genesis";
const std::string kTitleOn = "\x1b[1m\x1b[36;40m";
const std::string kTitleOff = "\x1b[0m\x1b[36;40m";
const std::string kLineColour = "\x1b[1m\x1b[35;40m";
// Expected after the last answer for plain and blind callers too, although the rest of their
// output carries no colour codes.
const std::string kClosing = "\x1b[0m\r\n";
// Ends in bold red without a reset, so the echoed answer takes that colour until kClosing resets
// it.
const std::string kPrompt =
    "\r\n\x1b[1m\x1b[36;40mPlease select: "
    "\x1b[0m\x1b[34;40m[\x1b[1m\x1b[31;40mF\x1b[0m\x1b[34;40m]  \x1b[1m\x1b[35;40mForward   "
    "\x1b[0m\x1b[34;40m[\x1b[1m\x1b[31;40mB\x1b[0m\x1b[34;40m]  \x1b[1m\x1b[35;40mBack  "
    "\x1b[0m\x1b[34;40m[\x1b[1m\x1b[31;40mR\x1b[0m\x1b[34;40m]  \x1b[1m\x1b[35;40mReturn? "
    "\x1b[1m\x1b[31;40m";
// The same words and spacing as kPrompt with the colour sequences taken out; a change to one needs
// the same change in the other.
const std::string kPlainPrompt = "\r\nPlease select: [F]  Forward   [B]  Back  [R]  Return? ";

// Each text is exactly 8 characters for numbers up to 999, the width Pages cuts out again, and the
// number equals the record number, so a page's content shows where it began.
std::vector<std::string> NumberedLines(int count) {
  std::vector<std::string> lines;
  for (int r = 0; r < count; ++r) {
    char line[16];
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
    // Set before the next line because ReadingPlaceFileName builds the file name from it.
    current_book = "GEN";
    OpenReadingPlace(ReadingPlaceFileName());
  }
  // The chosen book, the place and its index are globals and would otherwise carry over into the
  // next test.
  void TearDown() override { ResetReadingPlace(); }

  void WriteBook(const std::vector<std::string>& lines) const {
    directory_.Write("GEN.qly", BookBytes(lines));
  }

  // The keys must be queued first, since ReadBook does not return until the visit is over. The
  // start position is passed by hand and need not match the one in the caller's record.
  void Read(const std::string& keys, int32_t start) const {
    kit::testing::QueueLineInput(keys);
    ReadBook(Text(kTitle), Text(directory_.DosOf("GEN.qly")), start, ReadingPlaceFileName());
  }

  const std::string& Sent() const { return fake_fossil.sent; }

  // The "line NNN" texts shown on each page, page by page.
  std::vector<std::vector<std::string>> Pages() const {
    std::vector<std::vector<std::string>> pages;
    size_t start = Sent().find(kClear);
    while (start != std::string::npos) {
      size_t next = Sent().find(kClear, start + kClear.size());
      // On the last page there is no next clear, and npos as the count takes everything to the
      // end, prompt and closing included.
      std::string page = Sent().substr(start, next == std::string::npos ? next : next - start);
      std::vector<std::string> shown;
      for (size_t at = page.find("line "); at != std::string::npos;
           at = page.find("line ", at + 1)) {
        shown.push_back(page.substr(at, 8));
      }
      // A page without any lines still adds an empty entry, so the number of entries equals the
      // number of times a page was drawn.
      pages.push_back(shown);
      start = next;
    }
    return pages;
  }

  // The position field of the caller's record in GEN.usr.
  int32_t SavedPosition() const {
    const std::string file = directory_.Read("GEN.usr");
    // The position follows the length byte and the 40 name bytes: record 0 has it at bytes 41 to
    // 44, record 1 at 86 to 89.
    const size_t at = size_t(reading_place_index) * 45 + 41;
    // A file that ends before the field gives a value no test expects, so the comparison fails
    // instead of reading past the end.
    if (file.size() < at + 4) return INT32_MIN;
    uint32_t position = 0;
    // Least significant byte first. The cast to uint8_t keeps a byte of 80h or more from being
    // sign-extended over the higher ones.
    for (int i = 0; i < 4; ++i) position |= uint32_t(uint8_t(file[at + i])) << (8 * i);
    return int32_t(position);
  }

  static std::vector<std::string> Range(int first, int last) {
    std::vector<std::string> lines = NumberedLines(last + 1);
    return std::vector<std::string>(lines.begin() + first, lines.end());
  }

  TestDirectory directory_;
};

// A page has six lines fewer than the screen has rows: 25 gives 19, 43 gives 37, 50 gives 44. The
// step is one less than the page, so the last line of one page is repeated at the top of the next:
// records 0 to 18, then 18 to 36.
TEST(ReaderPagePlanTest, PageIsFiveRowsShortOfTheBottomAndStepsOneLess) {
  struct Case {
    const char* video;
    int32_t lines, step;
  };
  for (const Case& c : {Case{"color:25", 19, 18}, Case{"mono:25", 19, 18}, Case{"color:43", 37, 36},
                        Case{"color:50", 44, 43}}) {
    SCOPED_TRACE(c.video);
    kit::testing::BootSessionMachine(c.video);
    EXPECT_EQ(ReaderPagePlan().lines, c.lines);
    EXPECT_EQ(ReaderPagePlan().step, c.step);
  }
}

// Page moves on a 25-line screen: pages of 19 lines, moved by 18.
TEST(ReaderPositionTest, ForwardStopsAtTheLastFullStep) {
  kit::testing::BootSessionMachine();
  struct Case {
    int32_t records, from, to, start;  // start: the first record of the page moved to
  };
  for (const Case& c :
       {// Through a hundred records: pages at 0, 18, 36, 54, 72, then 82, where it stays.
        Case{100, 0, 18, 18}, Case{100, 18, 36, 36}, Case{100, 36, 54, 54}, Case{100, 54, 72, 72},
        Case{100, 72, 82, 82}, Case{100, 82, 82, 82},
        // A book of one page goes back to its start.
        Case{19, 0, 1, 0}, Case{19, 1, 1, 0}, Case{5, 0, -13, 0},
        // Near the 32-bit limits: no overflow, the same clamps.
        Case{100, INT32_MAX, 82, 82}, Case{100, INT32_MAX - 17, 82, 82},
        Case{INT32_MAX, INT32_MAX, INT32_MAX - 18, INT32_MAX - 18},
        Case{100, INT32_MIN, INT32_MIN + 18, 0}}) {
    SCOPED_TRACE("N = " + std::to_string(c.records) + ", from " + std::to_string(c.from));
    EXPECT_EQ(PositionAfterForward(c.from, c.records), c.to);
    EXPECT_EQ(PageStart(PositionAfterForward(c.from, c.records)), c.start);
  }
}

// Back turns a result of 1 into 0 as well: 19 - 18 gives 0, while 20 - 18 stays 2. That is why the
// position and its page start are the same in each case here. From INT32_MIN + 17 a plain
// subtraction of 18 would overflow.
TEST(ReaderPositionTest, BackNeverGoesBeforeTheFirstRecord) {
  kit::testing::BootSessionMachine();
  struct Case {
    int32_t from, to;
  };
  for (const Case& c :
       {Case{18, 0}, Case{0, 0}, Case{19, 0}, Case{20, 2}, Case{82, 64}, Case{1, 0}, Case{-5, 0},
        Case{INT32_MIN, 0}, Case{INT32_MIN + 17, 0}, Case{INT32_MAX, INT32_MAX - 18}}) {
    SCOPED_TRACE(c.from);
    EXPECT_EQ(PositionAfterBack(c.from), c.to);
    EXPECT_EQ(PageStart(PositionAfterBack(c.from)), c.to);
  }
}

// Position 1 counts as the start of the book, so record 1 is never the top line of a page; 2 is
// the lowest position that stands for itself.
TEST(ReaderPositionTest, PositionsOfOneOrLessStartAtTheFirstRecord) {
  kit::testing::BootSessionMachine();
  struct Case {
    int32_t position, start;
  };
  for (const Case& c : {Case{-100, 0}, Case{-1, 0}, Case{0, 0}, Case{1, 0}, Case{2, 2},
                        Case{82, 82}, Case{INT32_MIN, 0}, Case{INT32_MAX, INT32_MAX}}) {
    EXPECT_EQ(PageStart(c.position), c.start) << c.position;
  }
}

// The reader paging through a book: the answers typed (the caller hangs up once they are
// read), the first record of each page shown (kEmpty for a page without lines) and the
// position written back.
constexpr int kEmpty = -1;

// The first page is drawn before any key is read, so six F answers make seven pages: 0, 18, 36,
// 54, 72, 82 and 82 again. R draws none. The saved value is the position and not the page start,
// so the 19-record book shows record 0 but saves 1.
TEST_F(ReaderTest, PagesThroughTheBookAndWritesBackThePageReached) {
  struct Case {
    const char* name;
    int records;
    int32_t start;
    const char* keys;
    std::vector<int> pages;
    int32_t saved;
  };
  const Case kCases[] = {
      {"forward to the last full page, which stays",
       100,
       0,
       "F\rF\rF\rF\rF\rF\rR\r",
       {0, 18, 36, 54, 72, 82, 82},
       82},
      {"back to the start of the book", 100, 0, "B\rF\rB\rB\rR\r", {0, 0, 18, 0, 0}, 0},
      {"a book of one page, shown again by forward", 19, 0, "F\rR\r", {0, 0}, 1},
      {"opens at the start position", 100, 36, "R\r", {36}, 36},
      {"Enter alone repeats the last answer", 100, 0, "f\r\r\rr\r", {0, 18, 36, 54}, 54},
      {"Enter alone as the first answer redraws the page", 100, 36, "\rR\r", {36, 36}, 36},
      // A caller's cursor keys are one key each that the prompt ignores: Down-arrow (ESC "[" "B")
      // is no "B" for Back, and Enter alone then redraws the page.
      {"a caller's cursor keys neither page nor answer",
       100,
       36,
       "\x1b[B\x1b[A\x1bOB\x1b[6~\x1b[5~\rR\r",
       {36, 36},
       36},
      {"a position at the 32-bit limit: no lines, and forward to the last page",
       100,
       INT32_MAX,
       "\rF\rR\r",
       {kEmpty, kEmpty, 82},
       82},
      // The line drops once the keys are read: the page reached is kept.
      {"a caller who hangs up keeps the page reached", 100, 0, "F\rF\r", {0, 18, 36}, 36},
      {"a caller gone before the first answer keeps the start", 100, 54, "", {54}, 54},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The caller of the case before has hung up, so each case needs a fresh connection, and Pages
    // must see the output of this case alone.
    testing::ConnectDoorCaller(directory_);
    current_book = "GEN";
    // Without this the lookup would find the record left by the case before, and its old position
    // could pass for one written now.
    std::filesystem::remove(directory_.PathOf("GEN.usr"));
    OpenReadingPlace(ReadingPlaceFileName());
    WriteBook(NumberedLines(c.records));
    Read(c.keys, c.start);
    std::vector<std::vector<std::string>> expected;
    for (int first : c.pages) {
      // A page holds 19 lines, first to first + 18, cut at the end of the book: from 82 in 100
      // records only 18 lines remain, 82 to 99.
      expected.push_back(first == kEmpty ? std::vector<std::string>{}
                                         : Range(first, std::min(first + 18, c.records - 1)));
    }
    EXPECT_EQ(Pages(), expected);
    EXPECT_EQ(SavedPosition(), c.saved);
    // Holds for the cases where the caller hangs up as well as for those ending in R.
    EXPECT_THAT(Sent(), ::testing::EndsWith(kClosing));
  }
  EXPECT_FALSE(fake_fossil.carrier);  // the last caller hung up
}

// Blanks and tabs at the end of a line are dropped before it is sent. The empty second record
// still takes a row of its own, with its colour code and line end.
TEST_F(ReaderTest, ShowsTheDecodedTrimmedLinesBehindTheirColourAndThePrompt) {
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
  // Row 0 holds the title and row 1 the empty line behind it, so the text begins on row 2.
  EXPECT_THAT(kit::testing::ScreenRowText(2),
              ::testing::StartsWith("1 In the beginning God created"));
}

TEST_F(ReaderTest, LogsTheTitle) {
  WriteBook(NumberedLines(3));
  Read("R\r", 0);
  EXPECT_THAT(directory_.Read("QLY.log"), HasSubstr("12/25/95 10:05 PM " + kTitle + "\r\n"));
}

// The Z in the last place shows that the 79th character is not lost, and "next" shows that the
// false length does not shift where the following record is read.
TEST_F(ReaderTest, ALengthByteAboveSeventyNineShowsTheRecordsSeventyNineCharacters) {
  const std::string line79 = std::string(40, 'a') + std::string(38, 'b') + "Z";
  BookRecord record = BookLineRecord(Text(line79));
  record[0] = 200;
  directory_.Write("GEN.qly", RecordBytes(record) + RecordBytes(BookLineRecord("next")));
  Read("R\r", 0);
  EXPECT_THAT(Sent(), HasSubstr(kLineColour + line79 + "\r\n" + kLineColour + "next\r\n"));
}

// The place was already added in SetUp, so the file holds one record of 45 bytes. Enter alone
// redraws the page and leaves the position at 36, though there are no records to clamp it to.
TEST_F(ReaderTest, AMissingBookShowsTitleAndPromptAndStillWritesThePlace) {
  Read("\rR\r", 36);
  EXPECT_EQ(Sent(), kClear + kTitleOn + kTitle + kTitleOff + "\r\n\r\n" + kPrompt + "\r\n" +
                        kClear + kTitleOn + kTitle + kTitleOff + "\r\n\r\n" + kPrompt + "R\r\n" +
                        kClosing);
  EXPECT_EQ(directory_.Read("GEN.usr").size(), 45u);
  EXPECT_EQ(SavedPosition(), 36);
}

// The piece is one byte short of 80, and the prompt must follow directly behind the only whole
// record.
TEST_F(ReaderTest, ATrailingPieceOfABookIsNoLine) {
  WriteBook({"whole"});
  directory_.Write("GEN.qly",
                   directory_.Read("GEN.qly") + RecordBytes(BookLineRecord("piece")).substr(0, 79));
  Read("R\r", 0);
  EXPECT_THAT(Sent(), HasSubstr(kLineColour + "whole\r\n" + kPrompt));
}

// Forward in a book of one record shows record 0 again, so the two pages differ only in the title.
// The second one still keeps the empty line between title and text.
TEST_F(ReaderTest, ABlindCallerHearsTheTitleOnTheFirstPageOnlyAndNoColour) {
  kit::blind_mode = true;
  title_shown = true;  // left over from the menus: the reader starts afresh
  WriteBook({"only line  "});
  Read("F\rR\r", 0);
  EXPECT_EQ(Sent(), kClear + kTitle + "\r\n\r\nonly line\r\n" + kPlainPrompt + "F\r\n" + kClear +
                        "\r\nonly line\r\n" + kPlainPrompt + "R\r\n" + kClosing);
  EXPECT_TRUE(title_shown);
}

// Unlike for a blind caller, title_shown stays false here, and the two pages are the same byte for
// byte.
TEST_F(ReaderTest, APlainCallerGetsTheTitleOnEveryPageAndNoColour) {
  kit::graphics_mode = "NG";
  WriteBook({"only line"});
  Read("F\rR\r", 0);
  const std::string page = kClear + kTitle + "\r\n\r\nonly line\r\n" + kPlainPrompt;
  EXPECT_EQ(Sent(), page + "F\r\n" + page + "R\r\n" + kClosing);
  EXPECT_FALSE(title_shown);
}

TEST_F(ReaderTest, WritesBackOnlyTheCallersRecord) {
  // Another caller's record comes first; ours was added behind it.
  directory_.Write("GEN.usr", "");
  kit::user_name = "BOB";
  OpenReadingPlace(ReadingPlaceFileName());
  kit::user_name = "ADA LOVELACE";
  // This second call leaves the place and index globals on record 1, the one the reader will write
  // back.
  OpenReadingPlace(ReadingPlaceFileName());
  ASSERT_EQ(reading_place_index, 1);
  const std::string before = directory_.Read("GEN.usr");
  WriteBook(NumberedLines(100));
  Read("F\rR\r", 0);
  const std::string after = directory_.Read("GEN.usr");
  ASSERT_EQ(after.size(), 90u);
  EXPECT_EQ(after.substr(0, 45), before.substr(0, 45));
  // The length byte and name of the caller's own record, 41 bytes from 45 on, stay as they were;
  // only the four position bytes behind them may change.
  EXPECT_EQ(after.substr(45, 41), before.substr(45, 41));
  EXPECT_EQ(SavedPosition(), 18);
}

}  // namespace
}  // namespace door
