// The viewer's book choice, title, paging and bookmark, on a headless machine.
#include "viewer/viewer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "books/book_file.h"
#include "books/book_table.h"
#include "books/reader.h"
#include "kit/session/state.h"
#include "pc/core/arguments.h"
#include "pc/core/program.h"
#include "tests/support/door_caller.h"
#include "tests/support/door_fixture.h"
#include "tests/support/session_machine.h"
#include "tests/support/test_directory.h"

namespace viewer {
namespace {

// Tests the viewer from its small parts up: tables of cases drive the book choice, the title and
// the page arithmetic directly, then a fixture runs ViewerMain from its arguments to its exit
// code. A whole run gets its keys queued beforehand and is judged by what it leaves behind: the
// exit code, the text on the emulated screen and the bookmark files in a test directory. The runs
// share process-wide state (arguments, current directory, environment, kit globals), so the
// machine and the directory are set up before each one.
static_assert(QUILL_KIT_VIEWER == 1, "the viewer is built on the viewer's form of the kit");

using kit::Text;
using kit::testing::CharKey;
using kit::testing::ScreenRowText;
using tests::BookmarkBytes;
using tests::TestDirectory;

// ---- Book choice and title ------------------------------------------------------------------

struct ChoiceCase {
  const char* parameter;
  int book;
};

// Only the tail counts, so "xyzgen" is cut to "GEN" and found, while "genx" becomes "ENX" and
// "gen." becomes "EN.", which match nothing. Parameters shorter than three characters, the empty
// one included, must give 0 and not a partial match.
TEST(ChooseBookTest, TakesTheLastThreeCharactersUpperCased) {
  const ChoiceCase kCases[] = {
      {"gen", 1},  {"GEN", 1},  {"Gen", 1},  {"xyzgen", 1}, {"rev", 66}, {"REV", 66},
      {"mal", 39}, {"mat", 40}, {"phi", 50}, {"PHI", 50},   {"phm", 57}, {"xphm", 57},
      {"ge", 0},   {"en", 0},   {"", 0},     {"xxx", 0},    {"gen.", 0}, {"genx", 0},
  };
  for (const ChoiceCase& c : kCases) {
    EXPECT_EQ(ChooseBook(c.parameter), c.book) << '"' << c.parameter << '"';
  }
}

// The abbreviation is lower-cased first, so each lookup also passes through ChooseBook's
// upper-casing. Two books sharing an abbreviation would fail here, since one of them would come
// back with the other's number.
TEST(ChooseBookTest, EveryBookIsChosenByItsOwnAbbreviation) {
  for (int n = 1; n <= door::kBookCount; ++n) {
    Text abbreviation(door::Book(n).abbreviation);
    EXPECT_EQ(ChooseBook(kit::LowerCase(abbreviation)), n) << abbreviation;
  }
}

struct TitleCase {
  int book;
  const char* title;
};

TEST(ViewerTitleTest, NamesTheTestamentAndTheBook) {
  // Books 39 and 40 sit on either side of the border between the testaments, 1 and 66 at the outer
  // ends.
  const TitleCase kCases[] = {
      {1, "Books Of The Old Testament: Genesis"},
      {39, "Books Of The Old Testament: Malachi"},
      {40, "Books Of The New Testament: Matthew"},
      {66, "Books Of The New Testament: Revelations"},
  };
  for (const TitleCase& c : kCases) EXPECT_EQ(ViewerTitle(c.book), Text(c.title)) << c.book;
}

// ---- Paging ---------------------------------------------------------------------------------

TEST(ViewerPagingTest, PagesAreTwentyLinesAndPositionsCountFromOne) {
  // A position counts from 1 and a page start from 0, so position 21 opens at record 20. Position
  // 0, which a new bookmark holds, must open the same page as 1.
  EXPECT_EQ(door::ReaderPagePlan().lines, 20);
  EXPECT_EQ(door::ReaderPagePlan().step, 20);
  EXPECT_EQ(door::PageStart(0), 0);
  EXPECT_EQ(door::PageStart(1), 0);
  EXPECT_EQ(door::PageStart(2), 1);
  EXPECT_EQ(door::PageStart(21), 20);
  EXPECT_EQ(door::PageStart(81), 80);
}

// One step forward in a book of that many records; from and to are positions, not record indexes.
struct ForwardCase {
  int32_t records;
  int32_t from;
  int32_t to;
};

TEST(ViewerPagingTest, ForwardStopsAtTheLastFullPage) {
  // The expected values follow one rule: raise from to at least 1, add 20, then stop at records -
  // 19, or at 1 for a book shorter than a page. With 100 records, 70 would give 90 but stops at
  // 81, whose page shows records 80 to 99.
  const ForwardCase kCases[] = {
      {100, 1, 21},
      {100, 21, 41},
      {100, 61, 81},
      {100, 81, 81},
      {100, 70, 81},
      {21, 1, 2},
      {21, 2, 2},
      {20, 1, 1},
      {40, 1, 21},
      {41, 21, 22},
      {5, 1, 1},
      {0, 1, 1},
      {0, 0, 1},
      {100, 0, 21},
      {100, -5, 21},
      // At the 32-bit limits: no overflow, the same clamps.
      {100, INT32_MAX, 81},
      {100, INT32_MIN, 21},
      {INT32_MAX, INT32_MAX, INT32_MAX - 19},
  };
  for (const ForwardCase& c : kCases) {
    EXPECT_EQ(door::PositionAfterForward(c.from, c.records), c.to)
        << "N = " << c.records << ", from " << c.from;
  }
}

TEST(ViewerPagingTest, BackStopsAtTheFirstPage) {
  // Back takes off 20 and never goes below 1. Near INT32_MIN a plain subtraction would overflow,
  // so those rows need the clamp to come out right.
  const std::pair<int32_t, int32_t> kCases[] = {
      {81, 61},
      {41, 21},
      {21, 1},
      {20, 1},
      {2, 1},
      {1, 1},
      {0, 1},
      {INT32_MIN, 1},
      {INT32_MIN + 20, 1},
      {INT32_MAX, INT32_MAX - 20},
  };
  for (const auto& [from, to] : kCases) {
    EXPECT_EQ(door::PositionAfterBack(from), to) << "from " << from;
  }
}

// Pages 0 to 19, 20 to 39, ... and the last full one, from position 1 or from a new bookmark's
// 0: no record is left out, and only the last page may start off the 20-line grid.
TEST(ViewerPagingTest, PagingForwardFromTheStartReachesEveryRecord) {
  for (int32_t first : {0, 1}) {
    for (int32_t records : {0, 1, 5, 19, 20, 21, 39, 40, 41, 99, 100, 101}) {
      std::set<int32_t> shown;
      std::vector<int32_t> starts;
      int32_t position = first;
      // Eight turns are more than the longest book here needs: 101 records give starts 0, 20, 40,
      // 60, 80 and 81. The spare turns check that the position stays put at the end.
      for (int turn = 0; turn < 8; ++turn) {
        int32_t start = door::PageStart(position);
        // Repeats of the final page are dropped, otherwise they would count as pages off the grid
        // below.
        if (starts.empty() || starts.back() != start) starts.push_back(start);
        for (int32_t i = 0; i < 20 && start + i < records; ++i) shown.insert(start + i);
        position = door::PositionAfterForward(position, records);
      }
      SCOPED_TRACE("N = " + std::to_string(records) + " from " + std::to_string(first));
      EXPECT_EQ(int32_t(shown.size()), records);
      // An empty set has no last element to read. Together with the size check, a highest record
      // of records - 1 proves that none was skipped.
      if (records > 0) {
        EXPECT_EQ(*shown.rbegin(), records - 1);
      }
      // The last start is left out because it may be off the grid, as 81 is for 101 records.
      for (size_t k = 0; k + 1 < starts.size(); ++k) EXPECT_EQ(starts[k], int32_t(20 * k));
      if (records >= 20) {
        EXPECT_EQ(starts.back(), records - 20);
      }
    }
  }
}

TEST(ViewerPagingTest, ForwardThenBackFromTheStartOfAHundredLines) {
  // The fifth step forward stays at 81, so going back retraces 61, 41, 21 and 1 exactly, and the
  // fifth step back stays at 1.
  std::vector<int32_t> positions;
  int32_t position = 1;
  for (int i = 0; i < 5; ++i)
    positions.push_back(position = door::PositionAfterForward(position, 100));
  for (int i = 0; i < 5; ++i) positions.push_back(position = door::PositionAfterBack(position));
  EXPECT_EQ(positions, (std::vector<int32_t>{21, 41, 61, 81, 81, 61, 41, 21, 1, 1}));
}

// ---- The whole viewer, keys pushed ----------------------------------------------------------

// The keys come from the test, pushed into the keyboard BIOS: a keyboard without a terminal.
bool KeysPushed() {
  // Stands in for pc::TerminalShown, letting ViewerMain go past its terminal check.
  return true;
}
bool NoTerminal() {
  return false;
}

class ViewerMainTest : public ::testing::Test {
 protected:
  // ViewerMain reads BLIND from the environment, so a value set on the host must not reach the
  // test. The book and its bookmarks are named relative to the current directory, hence the chdir.
  void SetUp() override {
    kit::testing::BootSessionMachine();
    unsetenv("BLIND");
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  // Leaves the test directory while dir_ still exists, since members are destroyed after TearDown.
  void TearDown() override { ASSERT_EQ(chdir("/"), 0); }

  void SetParameters(std::vector<std::string> parameters) {
    // The program's name takes the place of argv[0], so "gen" becomes parameter 1. It goes in
    // before the pointers are gathered, because an insertion can move the strings.
    parameters.insert(parameters.begin(), "quillview");
    std::vector<char*> argv;
    for (std::string& p : parameters) argv.push_back(p.data());
    pc::SetArguments(int(argv.size()), argv.data());
  }
  // Every answer ends with Enter; a prompt waits for it.
  void Answer(const std::string& answers) {
    for (char c : answers) {
      pc::PushKeyWord(CharKey(c));
      pc::PushKeyWord(CharKey('\r'));
    }
  }
  void MakeBook(int lines) {
    std::vector<std::string> texts;
    for (int i = 0; i < lines; ++i) texts.push_back("Line " + std::to_string(1000 + i).substr(1));
    dir_.Write("GEN.qly", door::testing::BookBytes(texts));
  }
  // Rows are searched one at a time, so text that wraps onto the next row is not found.
  bool ScreenShows(const std::string& text) {
    for (int row = 0; row < 25; ++row) {
      if (ScreenRowText(row).find(text) != std::string::npos) return true;
    }
    return false;
  }

  TestDirectory dir_;
};

TEST_F(ViewerMainTest, ParameterCountOtherThanOneIsNotABookName) {
  for (const std::vector<std::string>& parameters :
       {std::vector<std::string>{}, std::vector<std::string>{"gen", "rev"}}) {
    // Booted again for each case, so the message of the first run cannot satisfy the check of the
    // second.
    kit::testing::BootSessionMachine();
    SetParameters(parameters);
    EXPECT_EQ(ViewerMain(KeysPushed), 0);
    EXPECT_EQ(ScreenRowText(0).substr(0, 21), "Book name not given! ");
  }
  EXPECT_FALSE(dir_.Exists("gen.usr"));
}

TEST_F(ViewerMainTest, WithoutATerminalItSaysSoAndEnds) {
  // The book is there, so the missing terminal is the only reason to stop.
  MakeBook(30);
  SetParameters({"gen"});
  EXPECT_EQ(ViewerMain(NoTerminal), kExitNoTerminal);
  EXPECT_EQ(ScreenRowText(0).substr(0, 27), "quillview needs a terminal:");
  EXPECT_FALSE(dir_.Exists("gen.usr")) << "no bookmark is made for a reader who cannot read";
}

TEST_F(ViewerMainTest, UnknownBookIsReported) {
  SetParameters({"ge"});
  EXPECT_EQ(ViewerMain(KeysPushed), 0);
  EXPECT_EQ(ScreenRowText(0),
            "Unable to find proper book name!  Please check the spelling of the *.QLY file.  ");
  EXPECT_FALSE(dir_.Exists("ge.usr"));
}

TEST_F(ViewerMainTest, LooksUpUnderTheParameterAndSavesUnderTheAbbreviation) {
  MakeBook(100);
  SetParameters({"xyzgen"});
  // N declines the bookmark and starts at 1, F moves to 21, R leaves and Y saves. The lookup file,
  // added with 0 because none existed, keeps that 0, and the 21 goes to the file named by the
  // abbreviation.
  Answer("NFRY");
  EXPECT_EQ(ViewerMain(KeysPushed), 0);
  EXPECT_EQ(dir_.Read("xyzgen.usr"), BookmarkBytes(0));
  EXPECT_EQ(dir_.Read("GEN.usr"), BookmarkBytes(21));
  EXPECT_TRUE(ScreenShows("Do you wish to save your reading place (Y/N)? Y"));
}

TEST_F(ViewerMainTest, NoAtTheSavePromptLeavesTheBookmarkAsItWas) {
  MakeBook(100);
  dir_.Write("gen.usr", BookmarkBytes(41, 3));
  SetParameters({"gen"});
  // Y loads 41 and F moves on to 61, so there is a changed position to discard when N answers the
  // save prompt.
  Answer("YFRN");
  EXPECT_EQ(ViewerMain(KeysPushed), 0);
  EXPECT_EQ(dir_.Read("gen.usr"), BookmarkBytes(41, 3));
}

// With the time up every prompt returns at once, so the viewer shows its first page and ends
// there, leaving that page on the screen.
TEST_F(ViewerMainTest, FirstPageIsTheTitleABlankLineAndTwentyLines) {
  MakeBook(100);
  SetParameters({"gen"});
  kit::time_up = true;
  EXPECT_EQ(ViewerMain(KeysPushed), 0);
  EXPECT_EQ(ScreenRowText(0).substr(0, 36), "Books Of The Old Testament: Genesis ");
  EXPECT_EQ(ScreenRowText(1), std::string(80, ' '));
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(ScreenRowText(2 + i).substr(0, 9), "Line " + std::to_string(1000 + i).substr(1) + " ")
        << "row " << 2 + i;
  }
  EXPECT_EQ(ScreenRowText(22), std::string(80, ' '));
  EXPECT_EQ(ScreenRowText(23).substr(0, 54),
            "Please select: [F]  Forward   [B]  Back  [R]  Return? ");
  EXPECT_EQ(dir_.Read("gen.usr"), BookmarkBytes(0));  // added before the banner, never saved
}

// The book in neither the current directory nor the programs' own is an error of its own (told on
// standard error, see the whole-process test), before any screen of the book or its bookmark.
TEST_F(ViewerMainTest, MissingBookEndsBeforeItsScreenAndBookmark) {
  // The book file is looked for before the bookmark is looked up or added, which is why no rev.usr
  // appears.
  SetParameters({"rev"});
  // Should the run wrongly get as far as a prompt, it returns at once and the test fails instead
  // of waiting for keys.
  kit::time_up = true;
  EXPECT_EQ(ViewerMain(KeysPushed), kExitNoBook);
  EXPECT_FALSE(ScreenShows("Books Of The New Testament: Revelations"));
  EXPECT_FALSE(ScreenShows("Please select: "));
  EXPECT_FALSE(dir_.Exists("rev.usr"));
}

}  // namespace
}  // namespace viewer
