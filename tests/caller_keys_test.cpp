// A caller's keys as the terminals of today send them, on the door's own terminal as BBS
// packages run native doors: Backspace comes as DEL (7Fh), and must take back the last key at
// every prompt as BS (08h) does.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/door_fixture.h"
#include "tests/support/pty_process.h"
#include "tests/support/screen_wait.h"
#include "tests/support/vterm_screen.h"

namespace tests {
namespace {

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
  const std::string program = fixture.InstallProgram("quillery");
  fixture.InstallDisplayFiles();
  ASSERT_TRUE(fixture.MakeBook("GEN", NumberedLines(30)));
  DoorSys door_sys;
  door_sys.port = "COM1:";
  const std::string node = fixture.MakeNode("node1", door_sys);

  PtyProcess door;
  VtermScreen screen(80, 25, VtermScreen::Encoding::kCp437);
  ProcessOptions options;
  options.program = program;
  options.arguments = {node};
  options.working_directory = fixture.dir();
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

}  // namespace
}  // namespace tests
