/*
 * Checks the kit's date and time texts, its log, its start-up and exit procedure, and its search
 * for the program's directory, all on an emulated PC. The fixtures boot that machine, the tests
 * set the kit's module variables and the DOS clock, and the results are read back from those
 * variables, from a log in a temporary directory or from the fake serial driver's record. The
 * variables belong to the whole process, so a fixture sets what its tests rely on first. Tests
 * that end the process, limit its file size or need several writers run the kit in child
 * processes.
 */
#include "kit/session/startup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "kit/base/keyboard_bios.h"
#include "kit/base/serial.h"
#include "kit/session/state.h"
#include "kit/session/time_keeping.h"
#include "pc/bios/video_bios.h"
#include "pc/core/arguments.h"
#include "pc/core/bios_data.h"
#include "pc/core/interrupts.h"
#include "pc/core/memory.h"
#include "pc/core/program.h"
#include "pc/dos/dos.h"
#include "pc/dos/runtime_files.h"
#include "tests/support/session_machine.h"
#include "tests/support/test_directory.h"

namespace kit {
namespace {

using tests::TestDirectory;

// ---- Date code, date and time texts ----

TEST(DateCodeTest, EncodesAndDecodes) {
  struct Case {
    uint16_t month, day, year;
    const char* code;
    const char* date;
  };
  // In these codes A stands for 1 and @ for 0, one symbol each for month and day: 12 is L, 25 is
  // Y. Days past Z go on with digits, 29 as 2 and 31 as 4. The two-digit year takes two symbols,
  // the low one first: 95 is 15 + 5 * 16, so O then E.
  for (const Case& c :
       {Case{12, 25, 1995, "LYOE", "12/25/95"}, Case{1, 1, 2000, "AA@@", "01/01/00"},
        Case{7, 31, 2016, "G4@A", "07/31/16"}, Case{2, 29, 2099, "B2CF", "02/29/99"},
        Case{10, 10, 1980, "JJ@E", "10/10/80"}}) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(EncodeDate(c.month, c.day, c.year), Text(c.code));
    EXPECT_EQ(DecodeDate(Text(c.code)), Text(c.date));
  }
}

TEST(DateCodeTest, DecodesUnknownSymbolsAndShortCodesAsZero) {
  // The three symbols that are missing count as 0, so the month alone survives.
  EXPECT_EQ(DecodeDate("L"), Text("12/00/00"));
  // A lower-case letter is no symbol either; it is not taken for its capital.
  EXPECT_EQ(DecodeDate("a!@@"), Text("00/00/00"));
}

class ClockTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::BootSessionMachine(); }
};

TEST_F(ClockTest, TimeTextShowsTwelveHourTime) {
  struct Case {
    int hour, minute;
    const char* text;
  };
  // Hours 0 and 12 both show as 12, and a one-digit hour gets a leading space, so the text is 8
  // characters wide at any hour.
  for (const Case& c : {Case{0, 0, "12:00 AM"}, Case{0, 5, "12:05 AM"}, Case{9, 30, " 9:30 AM"},
                        Case{11, 59, "11:59 AM"}, Case{12, 0, "12:00 PM"}, Case{12, 30, "12:30 PM"},
                        Case{13, 45, " 1:45 PM"}, Case{21, 7, " 9:07 PM"}, Case{22, 5, "10:05 PM"},
                        Case{23, 59, "11:59 PM"}}) {
    SCOPED_TRACE(c.text);
    pc::SetDosClock(1995, 12, 25, c.hour, c.minute, 0);
    EXPECT_EQ(TimeText(), Text(c.text));
  }
}

TEST_F(ClockTest, DateTextIsMonthDayYear) {
  pc::SetDosClock(1995, 12, 25, 22, 5, 0);
  EXPECT_EQ(DateText(), Text("12/25/95"));
  pc::SetDosClock(2000, 1, 1, 0, 0, 0);
  EXPECT_EQ(DateText(), Text("01/01/00"));
  pc::SetDosClock(2016, 7, 31, 0, 0, 0);
  EXPECT_EQ(DateText(), Text("07/31/16"));
}

// ---- The log ----

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::BootSessionMachine();
    // The log's path is made from these two variables: the directory, then the tag with ".log"
    // added.
    door_directory = directory_.Dos();
    program_tag = "QLY";
    // A fixed clock makes the stamp in front of each line predictable: "12/25/95 10:05 PM ", 18
    // characters.
    pc::SetDosClock(1995, 12, 25, 22, 5, 0);
  }
  TestDirectory directory_;
};

TEST_F(LogTest, CreatesTheLogThenAppendsToIt) {
  ASSERT_FALSE(directory_.Exists("QLY.log"));
  WriteLog("Quillery On-line With Ada from London");
  EXPECT_EQ(directory_.Read("QLY.log"),
            "12/25/95 10:05 PM Quillery On-line With Ada from London\r\n");
  // The stamp is taken at each write, so the second line shows the new day and 12 for the hour
  // after midnight.
  pc::SetDosClock(1995, 12, 26, 0, 7, 0);
  WriteLog("Adding A User");
  EXPECT_EQ(directory_.Read("QLY.log"),
            "12/25/95 10:05 PM Quillery On-line With Ada from London\r\n"
            "12/26/95 12:07 AM Adding A User\r\n");
}

TEST_F(LogTest, NeverEmptiesALogThatExists) {
  directory_.Write("QLY.log", "earlier line\r\n");
  WriteLog("later");
  EXPECT_EQ(directory_.Read("QLY.log"), "earlier line\r\n12/25/95 10:05 PM later\r\n");
}

TEST_F(LogTest, KeepsAWholeMessageOfFullLength) {
  // 255 characters fill a Text completely. With the stamp and the line end the log line is 18 +
  // 255 + 2 = 275 bytes, more than one Text could carry, so nothing may be cut where the parts are
  // joined.
  const std::string message(255, '\xc4');
  WriteLog(Text(message));
  EXPECT_EQ(directory_.Read("QLY.log"), "12/25/95 10:05 PM " + message + "\r\n");
}

TEST_F(LogTest, PutsTheOpenModeBack) {
  // Writing needs another open mode than this one; the variable is shared by the whole program, so
  // WriteLog has to leave it as it found it.
  pc::file_mode = pc::kAccessRead;
  WriteLog("x");
  EXPECT_EQ(pc::file_mode, pc::kAccessRead);
}

TEST_F(LogTest, ALogThatCannotBeWrittenIsLostQuietly) {
  door_directory = directory_.Dos() + "\\missing";
  WriteLog("lost");
  // A pending error would be picked up by the next, unrelated check of IoResult.
  EXPECT_EQ(pc::IoResult(), 0);
  EXPECT_FALSE(directory_.Exists("missing"));
}

TEST_F(LogTest, ControlBytesOfAMessageAreShownHarmlessly) {
  // A caller's name as a hostile terminal would have it: a title, a clear-screen, a report.
  WriteLog(Text("Quillery On-line With \x1b]0;owned\x07\x1b[2J\x1b[6n\x7f\t from \r\nX"));
  // Each control byte becomes one question mark, DEL and tab included, while the printable rest of
  // a sequence stays. CR and LF are replaced as well, since they would split one entry into two
  // lines.
  EXPECT_EQ(directory_.Read("QLY.log"),
            "12/25/95 10:05 PM Quillery On-line With ?]0;owned??[2J?[6n?? from ??X\r\n");
}

TEST_F(LogTest, TheLogsOwnCharactersStayAsTheyAre) {
  const std::string rule(60, '\xc4');
  WriteLog(Text(rule));
  // Bytes from 0x80 up are characters of the PC set, not control bytes, and pass unchanged.
  WriteLog(Text("Books of The Old Testament: Genesis \x80\xff"));
  EXPECT_EQ(directory_.Read("QLY.log"), "12/25/95 10:05 PM " + rule +
                                            "\r\n12/25/95 10:05 PM Books of The Old Testament: "
                                            "Genesis \x80\xff\r\n");
}

// A full disk, made exactly by the file size limit: the line that does not fit leaves nothing
// of itself, and the next line that fits starts where the last whole one ended.
TEST_F(LogTest, ALineIsWrittenWholeOrNotAtAll) {
  WriteLog("first");
  const std::string first = directory_.Read("QLY.log");
  const int status = [&] {
    // The limit is set in a child because it holds for the whole process, and a lowered hard limit
    // cannot be raised again without privilege.
    const pid_t pid = fork();
    if (pid == 0) {
      // By default this signal ends the process; ignored, it lets the write fail with an error
      // that WriteLog can handle.
      signal(SIGXFSZ, SIG_IGN);
      // Room for 40 more bytes. The long line needs 18 + 60 + 2 = 80 and does not fit; "second"
      // needs 18 + 6 + 2 = 26 and does. The system may still accept the first 40 bytes of the long
      // line, and if those stayed, "second" would find no room.
      const rlimit limit{rlim_t(first.size() + 40), rlim_t(first.size() + 40)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(1);
      WriteLog(Text(std::string(60, '\xc4')));  // does not fit
      WriteLog("second");                       // fits
      // Leaves without running the test framework's remaining code a second time in the child.
      _exit(0);
    }
    // Stays -1 if the wait itself fails, so that cannot pass for a child that succeeded.
    int result = -1;
    waitpid(pid, &result, 0);
    return result;
  }();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(directory_.Read("QLY.log"), first + "12/25/95 10:05 PM second\r\n");
}

TEST_F(LogTest, LinesOfSeveralNodesNeverMix) {
  constexpr int kNodes = 4;
  constexpr int kLines = 300;
  for (int node = 0; node < kNodes; ++node) {
    // Each node is a process of its own, as on a multi-node board, and all of them append to the
    // same file at once.
    if (fork() == 0) {
      for (int line = 0; line < kLines; ++line) {
        // The long tail of a letter that differs per node makes a piece of another node's line
        // visible wherever it lands.
        WriteLog(Text("node " + std::to_string(node) + " line " + std::to_string(line) + " " +
                      std::string(150, char('a' + node))));
      }
      _exit(0);
    }
  }
  for (int node = 0; node < kNodes; ++node) {
    // Children are collected in whatever order they end; the loop just needs one wait for each.
    int status = 0;
    wait(&status);
    EXPECT_EQ(status, 0);
  }
  const std::string log = directory_.Read("QLY.log");
  std::set<std::string> seen;
  size_t start = 0;
  while (start < log.size()) {
    const size_t end = log.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = log.substr(start, end - start);
    start = end + 2;
    int node = -1, number = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "12/25/95 10:05 PM node %d line %d", &node, &number), 2)
        << line;
    ASSERT_TRUE(node >= 0 && node < kNodes) << line;
    // The last 151 characters are the space and the 150 letters of the node named at the start of
    // the same line.
    EXPECT_EQ(line.substr(line.size() - 151), " " + std::string(150, char('a' + node)));
    // What remains names the node and the line number, so 4 * 300 = 1200 different prefixes show
    // that no line was lost.
    seen.insert(line.substr(0, line.size() - 151));
  }
  EXPECT_EQ(seen.size(), size_t(kNodes * kLines));
}

// ---- Start-up and the exit procedure ----

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::BootSessionMachine();
    // Start-up keeps the procedure it finds here and shutdown puts it back, so a leftover from
    // another test would end up in the chain.
    pc::exit_proc = nullptr;
  }
};

TEST_F(StartupTest, SetsTheInitialValues) {
  // The values up to KitStartup all differ from the initial ones, so each check below shows that
  // start-up really wrote the variable.
  door_directory = "elsewhere";
  program_tag = "QLY";
  comm_port = 3;
  graphics_mode = "NG";
  page_row = 9;
  minutes_used = 5;
  pc::file_mode = pc::kAccessReadWrite;
  KitStartup();
  EXPECT_EQ(door_directory.text(), Text("."));
  EXPECT_EQ(program_tag.text(), Text("logfile"));
  EXPECT_EQ(comm_port, 0);
  EXPECT_EQ(graphics_mode.text(), Text("GR"));
  EXPECT_EQ(page_row, 1);
  EXPECT_EQ(minutes_used, 0);
  EXPECT_EQ(page_hook, nullptr);
  EXPECT_EQ(pc::file_mode, pc::kAccessRead);
  EXPECT_EQ(screen_segment, 0xB800);
}

TEST(StartupScreenTest, FindsTheMonochromeScreen) {
  // Boots for itself, without the fixture, because the segment found depends on the adapter the
  // machine starts with.
  testing::BootSessionMachine("mono:25");
  KitStartup();
  EXPECT_EQ(screen_segment, 0xB000);
}

TEST_F(StartupTest, SavesTheCursorShapeAndTheTickVector) {
  pc::Registers registers;
  registers.set_ah(0x01);
  registers.cx = 0x0607;
  pc::Intr(0x10, registers);
  // An address that is merely compared; no routine lies behind it in this test.
  const pc::FarPtr tick{0x1234, 0x0056};
  pc::SetVector(0x1C, tick);
  KitStartup();
  EXPECT_EQ(saved_cursor_shape, 0x0607);
  EXPECT_EQ(saved_tick_vector, tick);
  EXPECT_EQ(pc::exit_proc, &KitShutdown);
}

// What the procedure installed before the kit's sees when it runs, written to standard error.
pc::FarPtr tick_before_startup{0x1234, 0x0056};

// Installed as the older exit procedure, it runs once KitShutdown is done and prints what that
// left behind. An exit procedure takes no arguments, so the vector to compare with is a global.
// The colour reset is spelled out as ESC[0m to keep a raw escape byte out of the matched text.
void ReportAfterKitShutdown() {
  std::fprintf(
      stderr, "previous ran: vector %s, line %s, cursor %04X, sent [%s]\n",
      pc::GetVector(0x1C) == tick_before_startup ? "restored" : "not restored",
      fossil_active ? "open" : "closed",
      unsigned(pc::PeekWord(pc::kBiosDataSegment, pc::kBdaCursorShape)),
      testing::fake_fossil.sent == "\x1b[0m" ? "ESC[0m" : testing::fake_fossil.sent.c_str());
  std::fflush(stderr);
}

// Runs in the child of the exit test and does not return. The order matters: the older exit
// procedure, the cursor shape and the vector must be in place before KitStartup saves them, and
// the tick handler and the new cursor shape must come after it, so that there is something to
// restore.
void StartAndHalt() {
  testing::BootSessionMachine();
  pc::Registers registers;
  registers.set_ah(0x01);
  registers.cx = 0x0607;
  pc::Intr(0x10, registers);
  pc::SetVector(0x1C, tick_before_startup);
  pc::exit_proc = ReportAfterKitShutdown;
  KitStartup();
  InstallTickHandler();
  testing::ConnectCaller();
  SetCursorShape(0);
  pc::Halt(7);
}

TEST(KitShutdownTest, RunsOnHaltBeforeTheProcedureInstalledBeforeIt) {
  // The exit code given to Halt has to survive both procedures; the message is matched as a
  // regular expression, hence the escaped brackets.
  EXPECT_EXIT(StartAndHalt(), ::testing::ExitedWithCode(7),
              "previous ran: vector restored, line closed, cursor 0607, sent \\[ESC\\[0m\\]");
}

TEST_F(StartupTest, ShutdownResetsNoColourForAPlainCaller) {
  KitStartup();
  testing::ConnectCaller();
  // Set after KitStartup, which puts "GR" there.
  graphics_mode = "NG";
  KitShutdown();
  EXPECT_EQ(testing::fake_fossil.sent, "");
  EXPECT_EQ(testing::CountRequests(0x05), 1);  // the line is closed all the same
  // The chain is back to what SetUp left, so an exit would not run KitShutdown a second time.
  EXPECT_EQ(pc::exit_proc, nullptr);
}

// ---- The program's directory ----

class ProgramDirectoryTest : public StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    // Copied at once, because a later setenv may invalidate the pointer. PATH and the current
    // directory belong to the process, so TearDown has to restore both.
    const char* path = getenv("PATH");
    saved_path_ = path ? path : "";
    saved_directory_ = std::filesystem::current_path();
    // Links are resolved on the way to the program's directory, so the expected path has to be
    // free of them too, even where the temporary directory is itself reached through one.
    real_ = TestDirectory::DosForm(std::filesystem::canonical(directory_.path()).string());
  }
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    std::filesystem::current_path(saved_directory_);
  }
  void RunAs(std::string program) {
    // The arguments point into program, this function's own copy, so KitStartup must run before it
    // returns.
    std::vector<char*> argv{program.data(), nullptr};
    pc::SetArguments(1, argv.data());
    KitStartup();
  }

  TestDirectory directory_;
  std::string real_;  // the directory's canonical DOS path
  std::string saved_path_;
  std::filesystem::path saved_directory_;
};

TEST_F(ProgramDirectoryTest, TakesTheDirectoryOfAFullPath) {
  directory_.Write("real/quill-prog", "x");
  RunAs(directory_.PathOf("real/quill-prog"));
  EXPECT_EQ(program_directory.text().str(), real_ + "\\real\\");
}

TEST_F(ProgramDirectoryTest, ExpandsARelativePath) {
  directory_.Write("real/quill-prog", "x");
  std::filesystem::current_path(directory_.path());
  RunAs("real/quill-prog");
  EXPECT_EQ(program_directory.text().str(), real_ + "\\real\\");
}

TEST_F(ProgramDirectoryTest, SearchesThePath) {
  directory_.Write("bin/quill-prog", "x");
  directory_.Write("other/unrelated", "x");
  // The first entry does not exist and the second lacks the program; the search has to pass over
  // both.
  setenv("PATH",
         (directory_.PathOf("missing") + ":" + directory_.PathOf("other") + ":" +
          directory_.PathOf("bin"))
             .c_str(),
         1);
  RunAs("quill-prog");
  EXPECT_EQ(program_directory.text().str(), real_ + "\\bin\\");
}

TEST_F(ProgramDirectoryTest, SearchesTheCurrentDirectoryFirst) {
  directory_.Write("here/quill-prog", "x");
  directory_.Write("bin/quill-prog", "x");
  // Both directories hold the program, and the current one wins although PATH does not name it, as
  // under DOS.
  setenv("PATH", directory_.PathOf("bin").c_str(), 1);
  std::filesystem::current_path(directory_.PathOf("here"));
  RunAs("quill-prog");
  EXPECT_EQ(program_directory.text().str(), real_ + "\\here\\");
}

TEST_F(ProgramDirectoryTest, FollowsASymbolicLinkToTheRealFile) {
  directory_.Write("share/quillery/quill-prog", "x");
  std::filesystem::create_directories(directory_.PathOf("bin"));
  // The link's target is relative to the directory that holds the link, so it leads from bin to
  // share.
  std::filesystem::create_symlink("../share/quillery/quill-prog",
                                  directory_.PathOf("bin/quill-prog"));
  setenv("PATH", directory_.PathOf("bin").c_str(), 1);
  RunAs("quill-prog");
  EXPECT_EQ(program_directory.text().str(), real_ + "\\share\\quillery\\");
}

TEST_F(ProgramDirectoryTest, IsEmptyWhenTheProgramIsNowhere) {
  setenv("PATH", directory_.path().c_str(), 1);
  RunAs("quill-no-such-program");
  // No lone backslash either: callers can tell "not found" by the empty text.
  EXPECT_TRUE(program_directory.empty());
}

}  // namespace
}  // namespace kit
