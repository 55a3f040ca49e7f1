// A caller's keys as the terminals of today send them: on the door's own terminal as BBS
// packages run native doors, Backspace comes as DEL (7Fh), and must take back the last key at
// every prompt as BS (08h) does; on a telnet socket, the function, cursor and editing keys of
// every common terminal, however the way cuts their sequences, are keys that the prompts ignore,
// never characters typed.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/caller_line.h"
#include "tests/support/door_fixture.h"
#include "tests/support/pty_process.h"
#include "tests/support/screen_wait.h"
#include "tests/support/vterm_screen.h"

namespace tests {
namespace {

// The door installed with its display files and a Genesis of the lines given, and the options
// that start it for a node whose DOOR.SYS names COM1.
void InstallDoorWithGenesis(DoorFixture& fixture, int lines, ProcessOptions& options) {
  options.program = fixture.InstallProgram("quillery");
  fixture.InstallDisplayFiles();
  ASSERT_TRUE(fixture.MakeBook("GEN", NumberedLines(lines)));
  DoorSys door_sys;
  door_sys.port = "COM1:";
  options.arguments = {fixture.MakeNode("node1", door_sys)};
  options.working_directory = fixture.dir();
}

struct BackspaceCase {
  const char* name;
  const char* backspace;
};

void PrintTo(const BackspaceCase& c, std::ostream* out) {
  *out << c.name;
}

class CallerBackspaceTest : public ::testing::TestWithParam<BackspaceCase> {};

// "2", Backspace, "1" at the book list opens book 1, Genesis, not book 21; the caller saw the 2
// rubbed out.
TEST_P(CallerBackspaceTest, TakesBackTheLastKeyAtTheBookList) {
  DoorFixture fixture;
  ProcessOptions options;
  ASSERT_NO_FATAL_FAILURE(InstallDoorWithGenesis(fixture, 30, options));

  PtyProcess door;
  VtermScreen screen(80, 25, VtermScreen::Encoding::kCp437);
  options.environment = {{"QUILL_COM1", "stdio"}};
  ASSERT_TRUE(door.Start(options)) << door.error();
  const auto when = [&](const char* text, const std::string& keys) {
    ASSERT_TRUE(WaitForText(door, screen, text)) << "waiting for " << text << "\n" << screen.Text();
    ASSERT_TRUE(door.Write(keys));
  };
  ASSERT_NO_FATAL_FAILURE(when("Are you blind (Y/N)?", "n\r"));
  ASSERT_NO_FATAL_FAILURE(when("Press the SPACE bar to continue", " "));
  ASSERT_NO_FATAL_FAILURE(when("Please Select A Book Set?", "o\r"));
  ASSERT_NO_FATAL_FAILURE(when("(1-39 or R)?", std::string("2") + GetParam().backspace + "1\r"));
  ASSERT_TRUE(WaitForText(door, screen, "Books of The Old Testament: Genesis")) << screen.Text();
  EXPECT_NE(screen.received().find("2\b \b1\r\n"), std::string::npos) << "the 2 was not rubbed out";

  ASSERT_TRUE(door.Write("r\r"));
  ASSERT_NO_FATAL_FAILURE(when("(1-39 or R)?", "r\r"));
  ASSERT_NO_FATAL_FAILURE(when("Please Select A Book Set?", "q\r"));
  const std::optional<ExitStatus> status = WaitForExit(door, screen);
  ASSERT_TRUE(status.has_value()) << screen.Text();
  EXPECT_TRUE(status->exited && status->code == 0) << status->Describe();
}

INSTANTIATE_TEST_SUITE_P(CallerKeys, CallerBackspaceTest,
                         ::testing::Values(BackspaceCase{"Delete", "\x7f"},
                                           BackspaceCase{"Backspace", "\b"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Keys whose sequences once typed characters at the book list or the reader: F5 (ESC [ 1 5 ~,
// "15"), F3 (ESC O R, "R"), Ctrl-Up (ESC [ 1 ; 5 A, "15"), Shift-Down ("12"), rxvt's Home ("7"),
// F1 as PuTTY sends it ("11"), the Linux console's F2 (ESC [ [ B, "B"), SyncTERM's PgDn and
// End, and a cursor key Back would take for "B".
const std::vector<std::string> kTroubleKeys = {
    "\x1b[15~", "\x1bOR",  "\x1b[1;5A", "\x1b[1;2B", "\x1b[7~",
    "\x1b[11~", "\x1b[[B", "\x1b[U",    "\x1b[K",    "\x1b[B",
};

// A telnet caller on a socket handed to the door, as a BBS hands over its connection.
class CallerSequenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ProcessOptions options;
    ASSERT_NO_FATAL_FAILURE(InstallDoorWithGenesis(fixture_, 100, options));
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    options.environment = {{"QUILL_COM1", "fd:3,telnet"}, {"QUILL_CONSOLE", "none"}};
    options.inherited = {{ends[1], 3}};
    const bool started = door_.Start(options);
    close(ends[1]);
    caller_fd_ = ends[0];
    ASSERT_TRUE(started) << door_.error();
    caller_.emplace(caller_fd_, VtermScreen::Encoding::kCp437, true);
  }
  void TearDown() override {
    if (caller_fd_ >= 0) close(caller_fd_);
  }

  void When(const std::string& text, const std::string& keys) {
    ASSERT_TRUE(caller_->WaitForText(text)) << "waiting for " << text << "\n"
                                            << caller_->screen().Text();
    ASSERT_TRUE(caller_->Type(keys));
  }

  void ToTheBookList() {
    ASSERT_NO_FATAL_FAILURE(When("Are you blind (Y/N)?", "n\r\n"));
    ASSERT_NO_FATAL_FAILURE(When("Press the SPACE bar to continue", " "));
    ASSERT_NO_FATAL_FAILURE(When("Please Select A Book Set?", "o\r\n"));
    ASSERT_TRUE(caller_->WaitForText("(1-39 or R)?")) << caller_->screen().Text();
  }

  // Every key, cut at every byte: the first part is sent and read by the door, the line pauses
  // (a caller's pause, well inside the door's hold of half a second), then the rest comes.
  void TypeEveryKeyCutEverywhere() {
    for (const std::string& key : kTroubleKeys) {
      for (size_t cut = 1; cut < key.size(); ++cut) {
        ASSERT_TRUE(caller_->Type(key.substr(0, cut)));
        ASSERT_TRUE(caller_->UntilAllIsRead()) << "the door did not read the line";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(caller_->Type(key.substr(cut)));
      }
    }
  }

  bool PageShows(int first_line) {
    char line[16];
    std::snprintf(line, sizeof line, "Line %03d", first_line);
    return caller_->Until([&] {
      return caller_->screen().RowText(2) == line && caller_->screen().Contains("[R]  Return?");
    });
  }

  DoorFixture fixture_;
  PtyProcess door_;
  int caller_fd_ = -1;
  std::optional<CallerLine> caller_;
};

// At the book list none of the keys types a digit or an "R": the "1" typed after them opens
// Genesis, not Ezra (15) or Jeremiah (24), and nothing was echoed before it.
TEST_F(CallerSequenceTest, KeysCutAnywhereTypeNothingAtTheBookList) {
  ASSERT_NO_FATAL_FAILURE(ToTheBookList());
  const size_t before = caller_->screen().received().size();
  ASSERT_NO_FATAL_FAILURE(TypeEveryKeyCutEverywhere());
  ASSERT_TRUE(caller_->Type("1\r\n"));
  ASSERT_TRUE(PageShows(0)) << caller_->screen().Text();
  EXPECT_EQ(caller_->screen().RowText(0), "Books of The Old Testament: Genesis");
  const std::string echoed = caller_->screen().received().substr(before);
  EXPECT_EQ(echoed.find_first_of("0123456789R"), echoed.find("1\r\n")) << "typed before the 1";
}

// At the reader none of them is F, B or R: after them "f" goes on from the second page to the
// third, where a "B" would have gone back first and an "R" left the book.
TEST_F(CallerSequenceTest, KeysCutAnywhereTypeNothingAtTheReader) {
  ASSERT_NO_FATAL_FAILURE(ToTheBookList());
  ASSERT_TRUE(caller_->Type("1\r\n"));
  ASSERT_TRUE(PageShows(0)) << caller_->screen().Text();
  ASSERT_TRUE(caller_->Type("f\r\n"));
  ASSERT_TRUE(PageShows(18)) << caller_->screen().Text();
  ASSERT_NO_FATAL_FAILURE(TypeEveryKeyCutEverywhere());
  ASSERT_TRUE(caller_->Type("f\r\n"));
  ASSERT_TRUE(PageShows(36)) << caller_->screen().Text();
}

}  // namespace
}  // namespace tests
