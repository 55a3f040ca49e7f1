/*
 * Drives the two menus with queued keys and checks what went out on the line, what the log holds
 * and which .usr files appeared. The fixture gives each test a fresh caller and an empty
 * directory. The keys have to be queued before the menu is called, because it returns only on R or
 * Q or when the session ends. Keys that run out count as the caller hanging up, and several tests
 * rely on that to end a menu.
 */
#include "door/menus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "books/banner.h"
#include "books/book_file.h"
#include "books/reading_place.h"
#include "door/caller_name.h"
#include "door/visit.h"
#include "kit/session/state.h"
#include "pc/core/interrupts.h"
#include "pc/dos/dos.h"
#include "tests/support/door_caller.h"
#include "tests/support/session_machine.h"
#include "tests/support/test_directory.h"

namespace door {
namespace {

using door::testing::Count;
using door::testing::HangUpWhenDrained;
using door::testing::RecordBytes;
using kit::Text;
using kit::testing::fake_fossil;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using tests::TestDirectory;

// The prompt up to its first change of colour, so it can be counted in the raw bytes of a colour
// caller.
const std::string kListPrompt = "Please enter the book number or ";
const std::string kSetPrompt = "Please Select A Book Set? ";
const std::string kOld = "Books of The Old Testament";
const std::string kNew = "Books of The New Testament";

// The text without its ANSI sequences.
std::string Plain(const std::string& text) {
  // On an escape the inner loop stops at the letter that ends the sequence, and the outer step
  // passes over that letter: the four bytes of ESC [1m leave nothing behind.
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\x1b') {
      plain.push_back(text[i]);
      continue;
    }
    while (i < text.size() && !std::isalpha(static_cast<unsigned char>(text[i]))) ++i;
  }
  return plain;
}

// One entry of a list as a colour caller receives it.
std::string Entry(const std::string& number, const std::string& padded_name) {
  // The number must come already set right in two columns and the name already padded to sixteen,
  // as the list sends them.
  return "    \x1b[0m\x1b[34;40m[\x1b[1m\x1b[31;40m" + number + "\x1b[0m\x1b[34;40m]  " +
         "\x1b[1m\x1b[35;40m" + padded_name;
}

// A caller on COM1 in door mode, a colour caller unless a test says otherwise.
class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override { StartCaller(); }

  // Also called inside a test's loop, so it clears the directory first: a book, log or .usr file
  // left by the previous case would spoil the next one's expectations.
  void StartCaller() {
    for (const auto& entry : std::filesystem::directory_iterator(directory_.path())) {
      std::filesystem::remove(entry.path());
    }
    testing::ConnectDoorCaller(directory_);
    ResetCallerName();  // a visit of an earlier test may have been asked to ask the name
  }

  // A book of one line that names the book.
  void WriteBook(const std::string& abbreviation) const {
    // The line carries the abbreviation, so the output shows which file was really opened.
    directory_.Write(abbreviation + ".qly",
                     RecordBytes(BookLineRecord(Text("text of " + abbreviation))));
  }

  void WriteDisplayFiles() const {
    // Each file holds only its own name in angle brackets, so counting that mark tells how often
    // the file was shown.
    for (const char* name : {"qly1", "qly2", "qly3"}) {
      directory_.Write(std::string(name) + ".kmz", std::string("<") + name + ">");
    }
  }

  // The log's messages, without their date and time.
  std::vector<std::string> LogMessages() const { return door::testing::LogMessages(directory_); }

  std::vector<std::string> FilesEndingIn(const std::string& extension) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory_.path())) {
      // The directory gives its entries in no fixed order, so expect a sequence from this only
      // where there is at most one name.
      if (entry.path().extension() == extension) names.push_back(entry.path().filename());
    }
    return names;
  }

  // A reference to the live buffer, which grows with later output; copy it to keep an earlier
  // state.
  const std::string& Sent() const { return fake_fossil.sent; }

  TestDirectory directory_;
};

TEST_F(MenuTest, ABookNumberOpensThatEntryOfTheSet) {
  struct Case {
    const char* keys;
    const char* abbreviation;  // nullptr: no book opened
    const char* name;
  };
  // The cases cover both ends of the range, 1 and 39, and the numbers just outside it, 0 and 40.
  // R5 and 5R fit the two characters and the allowed set but are neither a number nor a plain R.
  // The x is not an allowed character, so that case comes down to Enter alone.
  for (const Case& c :
       {Case{"05\r", "DEU", "Deuteronomy"}, Case{"5\r", "DEU", "Deuteronomy"},
        Case{"1\r", "GEN", "Genesis"}, Case{"39\r", "MAL", "Malachi"}, Case{"0\r", nullptr, ""},
        Case{"40\r", nullptr, ""}, Case{"00\r", nullptr, ""}, Case{"99\r", nullptr, ""},
        Case{"\r", nullptr, ""}, Case{"R5\r", nullptr, ""}, Case{"5R\r", nullptr, ""},
        Case{"x\r", nullptr, ""}}) {
    SCOPED_TRACE(c.keys);
    StartCaller();
    for (const char* abbreviation : {"GEN", "DEU", "MAL"}) WriteBook(abbreviation);
    // An opened book needs an R of its own to leave the reader before the last R leaves the list;
    // 5 thus becomes 5, R, R.
    const std::string keys = std::string(c.keys) + (c.abbreviation ? "R\r" : "") + "R\r";
    kit::testing::QueueLineInput(keys);
    BookListMenu(BookSet::kOld);
    // One prompt takes the case's answer and a second takes the R, whether or not a book was
    // opened between them.
    EXPECT_EQ(Count(Sent(), kListPrompt), 2u);
    if (c.abbreviation) {
      const std::string title = kOld + ": " + c.name;
      // The order matters: the set is logged on entry, the new reading place is added next, and
      // the reader logs the book's title last.
      EXPECT_THAT(LogMessages(), ElementsAre(kOld, "Adding A User", title));
      EXPECT_THAT(Sent(), HasSubstr(title));
      EXPECT_THAT(Sent(), HasSubstr(std::string("text of ") + c.abbreviation));
      EXPECT_THAT(FilesEndingIn(".usr"), ElementsAre(std::string(c.abbreviation) + ".usr"));
    } else {
      EXPECT_THAT(LogMessages(), ElementsAre(kOld));
      EXPECT_THAT(Sent(), Not(HasSubstr("text of ")));
      EXPECT_TRUE(FilesEndingIn(".usr").empty());
    }
    EXPECT_TRUE(fake_fossil.carrier);  // "R" returned, not the end of the session
  }
}

TEST_F(MenuTest, PhilemonHasABookAndAReadingPlaceOfItsOwn) {
  WriteBook("PHM");
  WriteBook("PHI");
  // Opens 18 and returns, opens 11 and returns, then leaves the list.
  kit::testing::QueueLineInput("18\rR\r11\rR\rR\r");
  BookListMenu(BookSet::kNew);
  EXPECT_THAT(LogMessages(), ElementsAre(kNew, "Adding A User", kNew + ": Philemon",
                                         "Adding A User", kNew + ": Phillipians"));
  const size_t philemon = Sent().find("text of PHM");
  const size_t philippians = Sent().find("text of PHI");
  ASSERT_NE(philemon, std::string::npos);
  ASSERT_NE(philippians, std::string::npos);
  EXPECT_LT(philemon, philippians);
  EXPECT_LT(Sent().find(kNew + ": Philemon"), philemon);
  // One record of 45 bytes in each file shows that the two books, whose abbreviations differ only
  // in the last letter, do not share a place.
  EXPECT_EQ(directory_.Read("PHM.usr").size(), 45u);
  EXPECT_EQ(directory_.Read("PHI.usr").size(), 45u);
}

TEST_F(MenuTest, ABookOpensAtTheCallersReadingPlace) {
  std::vector<std::string> lines;
  // Adding 1000 and dropping the first digit pads to three digits: 36 becomes 1036 and then 036.
  for (int r = 0; r < 100; ++r) lines.push_back("line " + std::to_string(1000 + r).substr(1));
  directory_.Write("GEN.qly", door::testing::BookBytes(lines));
  // The place is prepared without the menu, so the book that names its file has to be set by hand.
  current_book = "GEN";
  AddReadingPlace(ReadingPlaceFileName());
  WriteReadingPlace(ReadingPlaceFileName(), 36);
  // Adding the place has already written to the log. With that removed, a missing "Adding A User"
  // proves that the menu found the old record.
  std::filesystem::remove(directory_.PathOf("QLY.log"));
  kit::testing::QueueLineInput("1\rF\rR\rR\r");
  BookListMenu(BookSet::kOld);
  EXPECT_THAT(LogMessages(), ElementsAre(kOld, kOld + ": Genesis"));
  EXPECT_THAT(Sent(), Not(HasSubstr("line 035")));
  EXPECT_THAT(Sent(), HasSubstr("\x1b[1m\x1b[35;40mline 036\r\n"));
  EXPECT_THAT(Sent(), HasSubstr("\x1b[1m\x1b[35;40mline 054\r\n"));
  ASSERT_TRUE(FindReadingPlace(ReadingPlaceFileName()));
  // One Forward moves 18 records, from 36 to 54, and the reader writes that back on return.
  EXPECT_EQ(reading_place.position, 54);
}

TEST_F(MenuTest, TheListOfAColourCallerEndsWithItsLastRowABlankLineAndThePrompt) {
  ShowBanner();
  // Taken as a copy before the buffer is cleared, to serve as the expected start of the list's
  // output.
  const std::string banner = Sent();
  fake_fossil.sent.clear();
  kit::testing::QueueLineInput("r\r");
  BookListMenu(BookSet::kOld);
  EXPECT_THAT(Sent(), StartsWith(banner + "\x1b[1m\x1b[36;40m" + std::string(26, ' ') + kOld +
                                 "\r\n\r\n" + Entry(" 1", "Genesis         ") +
                                 Entry(" 2", "Exodus          ") + Entry(" 3", "Leviticus       ") +
                                 "\r\n" + Entry(" 4", "Numbers         ")));
  const std::string prompt =
      "\x1b[1m\x1b[36;40mPlease enter the book number or \x1b[1m\x1b[35;40mR"
      "\x1b[1m\x1b[36;40m to return to previous menu \x1b[0m(\x1b[1m\x1b[31;40m1\x1b[0m-"
      "\x1b[1m\x1b[31;40m39\x1b[0m or \x1b[1m\x1b[31;40mR\x1b[0m)\x1b[1m\x1b[36;40m? "
      "\x1b[1m\x1b[31;40m";
  EXPECT_THAT(Sent(), EndsWith(Entry("36", "Zephaniah       ") + "\r\n" +
                               Entry("37", "Haggai          ") + Entry("38", "Zechariah       ") +
                               Entry("39", "Malachi         ") + "\r\n\r\n" + prompt + "R\r\n"));
  // The banner's three, the set title's two, thirteen rows, the blank line and the answer's.
  EXPECT_EQ(Count(Sent(), "\r\n"), 3u + 2u + 13u + 1u + 1u);
}

TEST_F(MenuTest, ThePlainListPutsThreeNamesOfSixteenColumnsInARow) {
  // Switches the caller to plain text: the colour codes must vanish, while the sequence that
  // clears the screen is still sent.
  kit::graphics_mode = "NG";
  kit::testing::QueueLineInput("R\r");
  BookListMenu(BookSet::kNew);
  EXPECT_THAT(Sent(), HasSubstr(std::string(26, ' ') + kNew + "\r\n\r\n" +
                                "    [ 1]  Matthew             [ 2]  Mark          "
                                "      [ 3]  Luke            \r\n"));
  EXPECT_THAT(Sent(), HasSubstr("\r\n    [13]  I Thessalonians     [14]  II Thessalonians"
                                "    [15]  I Timothy       \r\n"));
  EXPECT_THAT(Sent(), HasSubstr("    [25]  III John            [26]  Jude            "
                                "    [27]  Revelations     \r\n\r\n"
                                "Please enter the book number or R to return to previous menu "
                                "(1-27 or R)? R\r\n"));
  EXPECT_THAT(Sent(), Not(HasSubstr("\x1b[0m")));
  EXPECT_THAT(Sent(), HasSubstr("\x1b[2J"));
  // The local screen shows each row 78 columns wide.
  bool row_found = false;
  // Looks for the row by its start, since its place on the screen depends on what has scrolled.
  for (int row = 0; row < 25; ++row) {
    const std::string text = kit::testing::ScreenRowText(row);
    if (text.rfind("    [13]", 0) != 0) continue;
    row_found = true;
    EXPECT_EQ(text.substr(0, 78),
              "    [13]  I Thessalonians     [14]  II Thessalonians"
              "    [15]  I Timothy       ");
  }
  // Without this the loop could match no row at all and the test would still pass.
  EXPECT_TRUE(row_found);
}

TEST_F(MenuTest, TheSetTitleIsLoggedOncePerEntryIntoTheList) {
  // Four answers, namely 0, Enter alone, 40 and R, give four prompts but only one log line.
  kit::testing::QueueLineInput("0\r\r40\rR\r");
  BookListMenu(BookSet::kOld);
  EXPECT_EQ(Count(Sent(), kListPrompt), 4u);
  EXPECT_THAT(LogMessages(), ElementsAre(kOld));
}

TEST_F(MenuTest, TheListEndsWithTheSession) {
  // The keys run out at the second prompt. Its empty answer counts as no number, and the loop then
  // sees that the session is over.
  kit::testing::QueueLineInput("0\r");
  BookListMenu(BookSet::kOld);
  EXPECT_FALSE(fake_fossil.carrier);
  EXPECT_EQ(Count(Sent(), kListPrompt), 2u);
}

TEST_F(MenuTest, TheSetMenuWaitsForTheSpaceBarThenAsks) {
  WriteDisplayFiles();
  // The x, Q and Enter before the blank are swallowed by the wait; only the Q after it reaches the
  // prompt and quits.
  kit::testing::QueueLineInput("xQ\r Q\r");
  BookSetMenu();
  const std::string prompt =
      std::string(27, ' ') + "\x1b[1m\x1b[36;40m" + kSetPrompt + "\x1b[0m\x1b[36;40m";
  EXPECT_EQ(Count(Plain(Sent()), "<qly1>"), 1u);
  EXPECT_EQ(Count(Plain(Sent()), "<qly2>"), 1u);
  EXPECT_EQ(Count(Plain(Sent()), "<qly3>"), 1u);
  EXPECT_THAT(Sent(), HasSubstr(prompt + "Q\r\n"));
  EXPECT_LT(Plain(Sent()).find("<qly1>"), Plain(Sent()).find("<qly2>"));
  EXPECT_LT(Plain(Sent()).find("<qly2>"), Plain(Sent()).find("<qly3>"));
  EXPECT_TRUE(fake_fossil.carrier);
  // No set was opened, so nothing was logged and the file was never made.
  EXPECT_FALSE(directory_.Exists("QLY.log"));
}

TEST_F(MenuTest, EnterAloneRepeatsTheLastSetAndFirstShowsTheMenuAgain) {
  WriteDisplayFiles();
  // After the space bar, Enter alone has nothing to repeat, O opens the list, R leaves it, Enter
  // opens it again, R leaves and Q quits. That makes four set prompts and two lists.
  kit::testing::QueueLineInput(" \rO\rR\r\rR\rQ\r");
  BookSetMenu();
  EXPECT_EQ(Count(Plain(Sent()), "<qly2>"), 4u);
  EXPECT_THAT(LogMessages(), ElementsAre(kOld, kOld));
  EXPECT_EQ(Count(Sent(), kListPrompt), 2u);
  EXPECT_THAT(Plain(Sent()), EndsWith("<qly3>"));
}

TEST_F(MenuTest, LowerCaseLettersActAsCapitals) {
  // No display files are written here, and the menu still asks its three questions.
  kit::testing::QueueLineInput(" o\rr\rn\rr\rq\r");
  BookSetMenu();
  EXPECT_THAT(LogMessages(), ElementsAre(kOld, kNew));
  EXPECT_TRUE(fake_fossil.carrier);
  EXPECT_EQ(Count(Sent(), kSetPrompt), 3u);
}

TEST_F(MenuTest, ACallerWhoHangsUpAtTheSetPromptOpensNoSetAgain) {
  WriteDisplayFiles();
  kit::testing::QueueLineInput(" O\rR\r");
  BookSetMenu();
  EXPECT_FALSE(fake_fossil.carrier);
  EXPECT_EQ(Count(Plain(Sent()), "<qly2>"), 2u);
  // BookListMenu logs its title before it tests the session, so a second title here would betray a
  // set opened again after the hang-up.
  EXPECT_THAT(LogMessages(), ElementsAre(kOld));
  EXPECT_THAT(Plain(Sent()), EndsWith("<qly3>"));
}

TEST_F(MenuTest, ACallerGoneBeforeTheSpaceBarSeesTheOpeningAndClosingFilesOnly) {
  WriteDisplayFiles();
  // No keys are queued, so the session ends during the wait and the menu's loop is never entered;
  // the closing file is shown after the loop in either case.
  BookSetMenu();
  EXPECT_EQ(Count(Plain(Sent()), "<qly1>"), 1u);
  EXPECT_EQ(Count(Plain(Sent()), "<qly2>"), 0u);
  EXPECT_EQ(Count(Plain(Sent()), "<qly3>"), 1u);
  EXPECT_EQ(Count(Sent(), kSetPrompt), 0u);
}

}  // namespace
}  // namespace door
