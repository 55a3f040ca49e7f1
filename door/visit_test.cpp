/*
 * Checks the banner, the visit and the program's entry against a simulated machine. Input is
 * queued on a fake line or pushed as local keys; results are read back from the bytes sent, the
 * local screen rows, the requests made to the line and the log. The state under test is global to
 * the process, so each test first boots the machine afresh and sets the caller's details. Most
 * DoorMain tests run it in a forked child, which starts with a copy of that state and gives back
 * an exit code and printed text.
 */
#include "door/visit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "books/banner.h"
#include "books/book_file.h"
#include "books/reading_place.h"
#include "door/caller_name.h"
#include "kit/base/serial.h"
#include "kit/base/text.h"
#include "kit/session/state.h"
#include "pc/core/arguments.h"
#include "pc/core/interrupts.h"
#include "pc/core/program.h"
#include "pc/core/settings.h"
#include "pc/dos/dos.h"
#include "tests/support/door_caller.h"
#include "tests/support/session_machine.h"
#include "tests/support/test_directory.h"

namespace door {
namespace {

using door::testing::Count;
using door::testing::HangUpWhenDrained;
using kit::Text;
using kit::testing::CharKey;
using kit::testing::fake_fossil;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using tests::TestDirectory;

const std::string kClear = "\x1b[2J";
// Matches the line that RunVisit logs first: 60 times character 196, which is 0xC4.
const std::string kRule(60, '\xc4');
const std::string kOld = "Books of The Old Testament";
// A key as the BIOS gives it: scan code 0x1C in the high byte, carriage return in the low one.
constexpr uint16_t kEnter = 0x1C0D;

// The first screen row that holds the text, -1 for none.
int RowOf(const std::string& text) {
  // Each row is searched on its own, so a text that wraps onto the next row is not found.
  for (int row = 0; row < 25; ++row) {
    if (kit::testing::ScreenRowText(row).find(text) != std::string::npos) return row;
  }
  return -1;
}

// A DOOR.SYS as a BBS writes it; line 1 names the port.
std::string DoorFile(const std::string& port) {
  const std::vector<std::string> lines = {
      port,     "0",   "8",   "1",      "19200", "Y", "Y",        "Y",    "Y",  "Ada Lovelace",
      "London", "000", "000", "secret", "30",    "1", "12-20-95", "3600", "60", "GR"};
  std::string file;
  for (const std::string& line : lines) file += line + "\r\n";
  return file;
}

TEST(BannerTest, ABlindCallerHearsTheTitleOnTheFirstBannerOnly) {
  testing::BootDoorMachine();
  kit::testing::ConnectCaller();
  kit::blind_mode = true;
  title_shown = false;
  ShowBanner();
  const std::string first = fake_fossil.sent;
  // The title has 14 characters, so centring it in 79 columns gives (79 - 14) / 2 = 32 blanks.
  EXPECT_THAT(first, StartsWith(kClear + std::string(32, ' ') + "Quillery v2.00\r\n"));
  EXPECT_EQ(Count(first, "\r\n"), 3u);
  // The one escape is the clear itself, so no colour was sent.
  EXPECT_EQ(Count(first, "\x1b"), 1u);
  // The notice line is centred as the title is.
  const size_t notice_start = first.find("\r\n") + 2;
  const std::string notice =
      first.substr(notice_start, first.find("\r\n", notice_start) - notice_start);
  // The index of the first character that is not a blank equals the number of leading blanks. The
  // notice has 63 characters, so (79 - 63) / 2 = 8 are expected.
  const size_t blanks = notice.find_first_not_of(' ');
  ASSERT_NE(blanks, std::string::npos);
  EXPECT_EQ(blanks, (79 - (notice.size() - blanks)) / 2);
  EXPECT_TRUE(title_shown);

  // Two more calls, to show that the title stays away and does not merely skip one banner.
  for (int call = 0; call < 2; ++call) {
    fake_fossil.sent.clear();
    ShowBanner();
    EXPECT_EQ(fake_fossil.sent, kClear);
  }
}

TEST(BannerTest, OtherCallersSeeTheTitleOnEveryBanner) {
  struct Case {
    const char* graphics;
    std::string title_colour, notice_colour;
  };
  // With "GR" the title is bold magenta on black, and the notice first resets the bold; with "NG"
  // no colour sequence may appear at all.
  for (const Case& c :
       {Case{"GR", "\x1b[1m\x1b[35;40m", "\x1b[0m\x1b[35;40m"}, Case{"NG", "", ""}}) {
    SCOPED_TRACE(c.graphics);
    testing::BootDoorMachine();
    kit::testing::ConnectCaller();
    kit::graphics_mode = c.graphics;
    title_shown = false;
    ShowBanner();
    const std::string first = fake_fossil.sent;
    EXPECT_THAT(first, StartsWith(kClear + c.title_colour + std::string(32, ' ') +
                                  "Quillery v2.00\r\n" + c.notice_colour + " "));
    EXPECT_THAT(first, ::testing::EndsWith("\r\n\r\n"));
    fake_fossil.sent.clear();
    ShowBanner();
    EXPECT_EQ(fake_fossil.sent, first);
    // For a caller who is not blind the flag stays unset, which is why the second banner equals
    // the first.
    EXPECT_FALSE(title_shown);
  }
}

// A caller of DOOR.SYS's description, on COM1 unless a test says otherwise, with display files
// that say which they are. The display files leave the screen as it was, so that the local
// screen keeps everything the visit showed, in order.
class VisitTest : public ::testing::Test {
 protected:
  void SetUp() override { StartCaller(); }

  // Kept apart from SetUp so that one test can start several callers in turn.
  void StartCaller() {
    testing::BootDoorMachine();
    ResetCallerName();
    // Closed, should an earlier test in this process have left the line open.
    kit::FossilDeinit();
    // Cleared after the close above, so that the first request a test sees is the visit's own.
    fake_fossil.requests.clear();
    kit::door_directory = directory_.Dos();
    kit::program_directory = directory_.Dos() + "\\";
    // DoorMain normally sets this tag; tests that call RunVisit directly need it here for the log
    // to be QLY.log.
    kit::program_tag = "QLY";
    kit::comm_port = 1;
    kit::dte_rate = 19200;
    kit::user_name = "Ada Lovelace";
    kit::user_location = "London";
    kit::minutes_in_file = 60;
    kit::graphics_mode = "GR";
    kit::SetDoorMode(true);
    kit::SetStatusLine(true);
    kit::clear_before_display = false;
    pc::SetDosClock(1995, 12, 25, 22, 5, 0);
    title_shown = false;
    // Nobody is on the line unless a test raises the carrier before the visit.
    fake_fossil.carrier = false;
    // Both kinds hold the same text, so the checks do not depend on which one the graphics mode
    // selects.
    for (const char* name : {"qly1", "qly2", "qly3"}) {
      directory_.Write(std::string(name) + ".asc", std::string("<") + name + ">");
      directory_.Write(std::string(name) + ".ans", std::string("<") + name + ">");
    }
    // A log left by the previous caller in the same directory would add its lines to this one's.
    std::remove(directory_.PathOf("QLY.log").c_str());
  }

  // The log's messages, without their date and time.
  std::vector<std::string> LogMessages() const { return door::testing::LogMessages(directory_); }

  TestDirectory directory_;
};

TEST_F(VisitTest, WithoutCarrierTheVisitRunsStraightThrough) {
  RunVisit();
  EXPECT_THAT(LogMessages(),
              ElementsAre(kRule, "Quillery On-line With Ada Lovelace from London",
                          "Visit Ended: No Carrier", "End Of Operations: 0 Minutes Used"));
  // The question, the opening file and at once the closing one; nothing reached the line.
  const int question = RowOf("Are you blind (Y/N)? ");
  // Without this stop, a question that was never shown (-1) would let the row comparison below
  // pass for nothing.
  ASSERT_GE(question, 0);
  EXPECT_GT(RowOf("<qly1>"), question);
  // Equal rows are allowed, because the display files contain no line end of their own.
  EXPECT_GE(RowOf("<qly3>"), RowOf("<qly1>"));
  EXPECT_EQ(RowOf("<qly2>"), -1);
  EXPECT_EQ(fake_fossil.sent, "");
  ASSERT_FALSE(fake_fossil.requests.empty());
  EXPECT_EQ(fake_fossil.requests.front(), 0x04);  // the line opened first,
  EXPECT_EQ(fake_fossil.requests.back(), 0x05);   // and closed last
  EXPECT_FALSE(kit::remote_active);
  EXPECT_FALSE(kit::blind_mode);
  EXPECT_FALSE(kit::timer_on);
  EXPECT_EQ(kit::minutes_allowed, 60);
  EXPECT_EQ(kit::page_hook, &ShowBanner);
}

TEST_F(VisitTest, TheClosingLineCountsTheMinutesUsed) {
  // RunVisit copies the minutes allowed but does not reset the minutes used, so a value set
  // beforehand reaches the closing line.
  kit::minutes_used = 7;
  RunVisit();
  EXPECT_EQ(LogMessages().back(), "End Of Operations: 7 Minutes Used");
}

TEST_F(VisitTest, ALocalVisitTouchesNoLine) {
  // Port 0 lies outside 1 to 4, so RunVisit neither opens, queries nor closes the line, and it
  // turns the status line off.
  kit::comm_port = 0;
  kit::testing::PushKeys({kEnter, CharKey(' '), CharKey('q'), kEnter});
  RunVisit();
  EXPECT_TRUE(fake_fossil.requests.empty());
  EXPECT_FALSE(kit::remote_active);
  EXPECT_FALSE(kit::status_line_on);
  EXPECT_GE(RowOf("<qly2>"), 0);
  // The caller quit with q, so there is no "Visit Ended" line: EndReason gives an empty text.
  EXPECT_THAT(LogMessages(), ElementsAre(kRule, "Quillery On-line With Ada Lovelace from London",
                                         "End Of Operations: 0 Minutes Used"));
}

TEST_F(VisitTest, TheOpeningLineHasTheNamesTrimmedAndIsCutToSixty) {
  struct Case {
    std::string name, location, logged;
  };
  // At 40 characters after the 22 of "Quillery On-line With ", this name alone passes the limit:
  // 62 are cut to 60, which loses its last two letters and the whole location.
  const std::string long_name = "Bartholomew Fitzwilliam-Montgomery Smyth";
  for (const Case& c :
       {Case{"Ada Lovelace   ", "London  \t", "Quillery On-line With Ada Lovelace from London"},
        Case{"Ada Lovelace", "", "Quillery On-line With Ada Lovelace from "},
        Case{long_name, "Kingston upon Thames",
             ("Quillery On-line With " + long_name + " from Kingston").substr(0, 60)}}) {
    SCOPED_TRACE(c.name);
    StartCaller();
    kit::user_name = Text(c.name);
    kit::user_location = Text(c.location);
    RunVisit();
    // The rule, the opening line, the missing carrier and the closing line. It must hold before
    // the second message is taken by index.
    ASSERT_EQ(LogMessages().size(), 4u);
    EXPECT_EQ(LogMessages()[1], c.logged);
    EXPECT_LE(LogMessages()[1].size(), 60u);
  }
}

TEST_F(VisitTest, ACallerWhoHangsUpWhileReadingKeepsThePlaceAndTheVisitIsClosed) {
  directory_.Write("GEN.qly", std::string(size_t{100} * 80, '\0'));
  fake_fossil.carrier = true;
  // Interrupt 14h is the entry to the serial services. The routine put there drops the caller once
  // the queued input is used up, so the hang-up comes while the book is open.
  pc::SetVector(0x14, pc::RegisterRoutine(HangUpWhenDrained));
  kit::testing::QueueLineInput("n\r O\r1\rF\r");
  RunVisit();
  EXPECT_THAT(LogMessages(),
              ElementsAre(kRule, "Quillery On-line With Ada Lovelace from London", kOld,
                          "Adding A User", kOld + ": Genesis", "Visit Ended: Caller Hung Up",
                          "End Of Operations: 0 Minutes Used"));
  EXPECT_THAT(fake_fossil.sent, HasSubstr("Are you blind (Y/N)? N\r\n"));
  EXPECT_EQ(fake_fossil.requests.back(), 0x05);
  // The place is looked up under the name in capitals, though the visit ran under "Ada Lovelace".
  // The name and the book must both be set before the search.
  kit::user_name = "ADA LOVELACE";
  current_book = "GEN";
  ASSERT_TRUE(FindReadingPlace(ReadingPlaceFileName()));
  EXPECT_EQ(reading_place.position, 18);
}

TEST_F(VisitTest, AStandaloneFrontAsksTheNameAgainUntilItIsOneAndTheVisitGoesOnUnderIt) {
  ask_caller_name = true;
  fake_fossil.carrier = true;
  // The first answer is blank and the second has a single letter, so both are refused. The third
  // is echoed in capitals with its blanks as typed, but kept without the outer blanks and with the
  // inner two made one.
  kit::testing::QueueLineInput("  \rx.\r ada  o'neill \rn\r Q\r");
  RunVisit();
  EXPECT_EQ(Count(fake_fossil.sent, kNameQuestion), 3u);
  EXPECT_EQ(Count(fake_fossil.sent, "A name needs at least 2 letters or digits."), 2u);
  EXPECT_THAT(fake_fossil.sent, HasSubstr(std::string(kNameQuestion) + " ADA  O'NEILL \r\n"));
  EXPECT_THAT(fake_fossil.sent, HasSubstr("Are you blind (Y/N)? N\r\n"));
  EXPECT_EQ(Text(kit::user_name), Text("ADA O'NEILL"));
  // The name is asked before the opening line is logged, so the log already carries the new one.
  EXPECT_THAT(LogMessages(), ElementsAre(kRule, "Quillery On-line With ADA O'NEILL from London",
                                         "End Of Operations: 0 Minutes Used"));
}

TEST_F(VisitTest, ACallerWhoHangsUpAtTheNameQuestionEndsTheVisitUnderTheDropFilesName) {
  ask_caller_name = true;
  fake_fossil.carrier = true;
  pc::SetVector(0x14, pc::RegisterRoutine(HangUpWhenDrained));
  // Two letters would be enough for a name, but no Enter follows, so the drop file's name stays in
  // force.
  kit::testing::QueueLineInput("ad");
  RunVisit();
  EXPECT_EQ(Count(fake_fossil.sent, kNameQuestion), 1u);
  EXPECT_THAT(LogMessages(),
              ElementsAre(kRule, "Quillery On-line With Ada Lovelace from London",
                          "Visit Ended: Caller Hung Up", "End Of Operations: 0 Minutes Used"));
}

TEST_F(VisitTest, ABlindCallerHearsTheBannerTitleOnceAndNoColour) {
  fake_fossil.carrier = true;
  kit::testing::QueueLineInput("Y\r O\r0\rR\rQ\r");
  RunVisit();
  EXPECT_TRUE(kit::blind_mode);
  // The question itself comes before the answer is known.
  const std::string answer = "Are you blind (Y/N)? Y\r\n";
  ASSERT_THAT(fake_fossil.sent, HasSubstr(answer));
  // Only what follows the answer is checked, since blind mode is not yet known before it.
  const std::string sent = fake_fossil.sent.substr(fake_fossil.sent.find(answer));
  EXPECT_EQ(Count(sent, "Quillery v2.00"), 1u);
  EXPECT_EQ(Count(sent, "Please enter the book number or "), 2u);
  EXPECT_THAT(sent, Not(HasSubstr("\x1b[1m")));
  EXPECT_THAT(sent, HasSubstr(kClear));
  EXPECT_THAT(LogMessages(), ElementsAre(kRule, "Quillery On-line With Ada Lovelace from London",
                                         kOld, "End Of Operations: 0 Minutes Used"));
}

// DoorMain's own ends, in a process of their own: the messages are printed to standard output
// when the program ends, and the exit code is the process's.
struct Ending {
  // The child's exit code, or -1 when the pipe could not be made or the child did not exit
  // normally.
  int code;
  std::string printed;
};

// DoorMain changes global state and its exit code belongs to a process, so it runs in a fork: the
// child inherits what the fixture prepared, and the test's own state stays as it was.
Ending RunDoorMain(const std::vector<std::string>& arguments) {
  int output[2];
  if (pipe(output) != 0) return {-1, ""};
  pid_t child = fork();
  if (child == 0) {
    close(output[0]);
    dup2(output[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    pc::SetArguments(int(argv.size()), argv.data());
    // Halt ends the child here, so it does not run on into the parent's part below.
    pc::Halt(DoorMain());
  }
  // The parent must give up its writing end, or the read loop would never see the end of the
  // output.
  close(output[1]);
  std::string printed;
  char buffer[256];
  for (ssize_t got; (got = read(output[0], buffer, sizeof buffer)) > 0;)
    printed.append(buffer, size_t(got));
  close(output[0]);
  int status = 0;
  // Waited for only after the output is read to its end; a child blocked on a full pipe could
  // otherwise never finish.
  waitpid(child, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, printed};
}

class DoorMainTest : public VisitTest {};

TEST_F(DoorMainTest, WithoutAParameterItSaysSoAndEndsWith255) {
  // The first argument is the program's name, so this leaves no parameter.
  Ending ending = RunDoorMain({"quillery"});
  EXPECT_EQ(ending.code, 255);
  EXPECT_EQ(ending.printed, "Missing path to DOOR.SYS\n");
  EXPECT_FALSE(directory_.Exists("QLY.log"));
}

TEST_F(DoorMainTest, WithoutDoorSysItSaysSoAndEndsWith255) {
  // The fixture has set port 1, so the message also shows that a failed read replaces it with 255,
  // the value DoorMain tests for.
  Ending ending = RunDoorMain({"quillery", directory_.Dos()});
  EXPECT_EQ(ending.code, 255);
  EXPECT_EQ(ending.printed, "DOOR.SYS not found!\n");
  EXPECT_FALSE(directory_.Exists("QLY.log"));
}

TEST_F(DoorMainTest, AVisitEndsWithZero) {
  directory_.Write("DOOR.SYS", DoorFile("COM1:"));
  const std::string door_directory = directory_.Dos();
  Ending ending = RunDoorMain({"quillery", door_directory, "ignored"});
  EXPECT_EQ(ending.code, 0);
  EXPECT_EQ(ending.printed, "");
  EXPECT_THAT(LogMessages(),
              ElementsAre(kRule, "Quillery On-line With Ada Lovelace from London",
                          "Visit Ended: No Carrier", "End Of Operations: 0 Minutes Used"));
}

TEST_F(DoorMainTest, TakesTheCallerFromDoorSysAndStartsTheVisitAfresh) {
  directory_.Write("DOOR.SYS", DoorFile("COM1:"));
  // The empty name and the set title flag are leftovers that DoorMain must overwrite. It runs in
  // this process so that the globals can be examined afterwards.
  kit::user_name = "";
  title_shown = true;
  const std::string door_directory = directory_.Dos();
  std::vector<char*> argv = {const_cast<char*>("quillery"),
                             const_cast<char*>(door_directory.c_str())};
  pc::SetArguments(2, argv.data());
  EXPECT_EQ(DoorMain(), 0);
  EXPECT_FALSE(title_shown);
  EXPECT_EQ(kit::comm_port, 1);
  EXPECT_EQ(kit::minutes_allowed, 60);
  EXPECT_EQ(fake_fossil.requests.front(), 0x04);
  EXPECT_THAT(LogMessages(),
              ElementsAre(kRule, "Quillery On-line With Ada Lovelace from London",
                          "Visit Ended: No Carrier", "End Of Operations: 0 Minutes Used"));
}

// Texts stop at 255 characters: a door directory longer than 247 would have "\GEN.usr" cut
// to another name ("GEN.us", or "JO" for John and Job). Such a directory is refused at start,
// before any file in it is opened.
TEST_F(DoorMainTest, ADoorDirectoryTooLongForItsFileNamesIsRefusedWith255) {
  // 247 is the last length that fits, as 247 + 8 = 255, and 248 the first that does not. At 252
  // only two letters of a book's name would remain; 300 is beyond a text even without a file name.
  for (size_t length : {size_t{247}, size_t{248}, size_t{252}, size_t{300}}) {
    SCOPED_TRACE(length);
    // Directories of 60 characters each, then one of what is left.
    const size_t needed = length - directory_.Dos().size() - 1;
    // Each turn adds 61 characters and the loop stops at 61 or fewer, so the last name is never
    // empty: 200 goes to 139, 78 and 17, giving three full directories and one of 17.
    std::string deep;
    while (needed - deep.size() > 61) deep += std::string(60, 'd') + "/";
    deep += std::string(needed - deep.size(), 'd');
    std::filesystem::create_directories(directory_.PathOf(deep));
    directory_.Write(deep + "/DOOR.SYS", DoorFile("COM1:"));
    const std::string door_directory = directory_.DosOf(deep);
    ASSERT_EQ(door_directory.size(), length);
    Ending ending = RunDoorMain({"quillery", door_directory});
    if (length <= 247) {
      EXPECT_EQ(ending.code, 0);
      EXPECT_TRUE(directory_.Exists(deep + "/QLY.log"));
    } else {
      EXPECT_EQ(ending.code, 255);
      EXPECT_EQ(ending.printed, "Door directory too long: at most 247 characters\n");
      for (const auto& entry : std::filesystem::recursive_directory_iterator(directory_.path())) {
        // At 248 the log's path would be 256 characters, and the cut would take the final "g".
        EXPECT_NE(entry.path().filename(), "QLY.lo");
        EXPECT_NE(entry.path().filename(), "QLY.log");
      }
    }
    // Removes the whole chain by its first directory. The log written at 247 would otherwise be
    // found by the search at 248.
    std::filesystem::remove_all(directory_.PathOf(deep.substr(0, deep.find('/'))));
  }
}

// The reading places may lie in a directory of their own (QUILL_DATA): the same limit holds.
TEST_F(DoorMainTest, AReadingPlaceDirectoryTooLongIsRefusedWith255) {
  directory_.Write("DOOR.SYS", DoorFile("COM1:"));
  setenv("QUILL_DATA", std::string(248, 'q').c_str(), 1);
  // The settings are loaded from the environment, so they must be read again after each change;
  // the child inherits them through the fork.
  pc::LoadMachineSettings();
  Ending ending = RunDoorMain({"quillery", directory_.Dos()});
  unsetenv("QUILL_DATA");
  pc::LoadMachineSettings();
  EXPECT_EQ(ending.code, 255);
  EXPECT_EQ(ending.printed, "QUILL_DATA too long: at most 247 characters\n");
  EXPECT_FALSE(directory_.Exists("QLY.log"));
}

}  // namespace
}  // namespace door
