// The programs as a sysop meets them: --help and --version, and an installation staged into an
// empty prefix (DESTDIR), whose door then runs a visit started from another directory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/captured_run.h"
#include "tests/support/door_fixture.h"
#include "tests/support/pty_process.h"
#include "tests/support/screen_wait.h"
#include "tests/support/vterm_screen.h"

namespace tests {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// The parameter is a program's name, used both to find the binary and to check the name it prints.
class AskedTest : public ::testing::TestWithParam<const char*> {};

TEST_P(AskedTest, HelpGoesToStandardOutputWithExitCode0) {
  const std::string name = GetParam();
  const Captured help = RunCaught({BinaryPath(name), "--help"});
  EXPECT_TRUE(help.exited && help.code == 0) << help.code;
  EXPECT_THAT(help.out, StartsWith("usage: " + name + " "));
  EXPECT_THAT(help.out, HasSubstr("(1)"));
  EXPECT_THAT(help.err, IsEmpty());
}

TEST_P(AskedTest, VersionIsOneLineOnStandardOutput) {
  const std::string name = GetParam();
  const Captured version = RunCaught({BinaryPath(name), "--version"});
  EXPECT_TRUE(version.exited && version.code == 0) << version.code;
  // Comparing the whole output, newline included, makes a second line or a missing line end fail.
  EXPECT_EQ(version.out, name + " " + QUILL_VERSION + "\n");
  EXPECT_THAT(version.err, IsEmpty());
}

// Each name here runs both tests above once, so a further program is covered by adding its name.
INSTANTIATE_TEST_SUITE_P(Programs, AskedTest,
                         ::testing::Values("quillery", "quillview", "quillpress"));

// The door's own answer still comes when the option is not alone: a directory is then meant.
TEST(DoorParameterTest, ADirectoryNamedLikeAnOptionIsStillADirectory) {
  const Captured door = RunCaught({BinaryPath("quillery"), "--help", "more"},
                                  {{"QUILL_CONSOLE", "none"}, {"QUILL_COM1", "none"}});
  // Status 255 and no usage text tell the door's own failure from an answered --help, which ends
  // with 0.
  EXPECT_TRUE(door.exited && door.code == 255) << door.code;
  EXPECT_THAT(door.out, Not(HasSubstr("usage:")));
}

// Searches readelf's section list for the symbol table and the debug information. If readelf
// itself fails, the answer is false, so a failed look does not pass for a stripped program.
bool Stripped(const std::string& program) {
  const Captured sections = RunCaught({"readelf", "-S", "-W", program});
  return sections.exited && sections.code == 0 &&
         sections.out.find(".symtab") == std::string::npos &&
         sections.out.find(".debug_info") == std::string::npos;
}

// A local visit to an installed door, with its node and working directory elsewhere: it must
// find its books and display files beside its own program file.
void ExpectVisit(DoorFixture& root, const std::string& program) {
  const std::string node = root.MakeNode("bbs/node1", DoorSys{});
  fs::create_directories(root.Path("elsewhere"));
  PtyProcess door;
  VtermScreen screen;
  ProcessOptions options;
  options.program = program;
  options.arguments = {node};
  options.working_directory = root.Path("elsewhere");
  ASSERT_TRUE(door.Start(options)) << door.error();
  // An ASSERT inside a lambda leaves the lambda alone, not ExpectVisit. Hence the
  // ASSERT_NO_FATAL_FAILURE around each call: it ends the visit at the first prompt that does not
  // come, instead of waiting for the later ones in turn.
  const auto when = [&](const std::string& text, const std::string& keys) {
    ASSERT_TRUE(WaitForText(door, screen, text)) << "waiting for " << text << "\n" << screen.Text();
    door.Write(keys);
  };
  ASSERT_NO_FATAL_FAILURE(when("Are you blind (Y/N)?", "n\r"));
  ASSERT_NO_FATAL_FAILURE(when("Press the SPACE bar to continue", " "));
  ASSERT_NO_FATAL_FAILURE(when("Please Select A Book Set?", "o\r"));
  ASSERT_NO_FATAL_FAILURE(when("(1-39 or R)?", "1\r"));
  ASSERT_NO_FATAL_FAILURE(when("In the beginning God created the heaven and the earth.", "r\r"));
  ASSERT_NO_FATAL_FAILURE(when("(1-39 or R)?", "r\r"));
  ASSERT_NO_FATAL_FAILURE(when("Please Select A Book Set?", "q\r"));
  std::optional<ExitStatus> status = WaitForExit(door, screen);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->exited && status->code == 0) << status->Describe();
  // The options set no QUILL_DATA, so the reading place is expected in the node directory, not
  // beside the program.
  EXPECT_TRUE(fs::exists(node + "/GEN.usr"));
  EXPECT_THAT(ReadWholeFile(node + "/QLY.log"), HasSubstr("End Of Operations"));
}

TEST(InstallTest, StagedIntoAnEmptyPrefixTheDoorRunsAVisitFromAnotherDirectory) {
  DoorFixture root;
  const std::string stage = root.Path("stage");
  const std::string prefix = "/opt/quillery";
  // CMake puts DESTDIR in front of the absolute prefix, so the files land in stage/opt/quillery
  // and the real /opt is left alone.
  const Captured install =
      RunCaught({QUILL_CMAKE_COMMAND, "--install", QUILL_BINARY_DIR, "--prefix", prefix},
                {{"DESTDIR", stage}});
  ASSERT_TRUE(install.exited && install.code == 0) << install.out << install.err;

  // Nothing lands outside the staging directory.
  const std::string installed = stage + prefix;
  // Looks at the top level of the stage alone: a file installed to another absolute path, such as
  // one under /etc, would show up as an entry beside opt.
  for (const fs::directory_entry& entry : fs::directory_iterator(stage)) {
    EXPECT_EQ(entry.path().filename(), "opt");
  }
  int books = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(installed)) {
    books += entry.path().extension() == ".qly" ? 1 : 0;
  }
  EXPECT_EQ(books, 66);
  for (const char* file :
       {"quillery", "quillview", "quillpress", "quillery-visit", "qly1.kmz", "qly2.asc",
        "share/man/man1/quillery.1.gz", "share/man/man1/quillview.1.gz",
        "share/man/man1/quillpress.1.gz", "share/doc/quillery/README.md",
        "share/doc/quillery/DOOR.SYS", "share/doc/quillery/DOOR32.SYS",
        "share/doc/quillery/LICENSE", "share/doc/quillery/sysop.md",
        "share/doc/quillery/contrib/systemd/quillery.socket", "share/quillery/web/index.html",
        "share/quillery/web/LICENSE.xterm", "share/quillery/web/DejaVuSansMono.ttf"}) {
    EXPECT_TRUE(fs::exists(installed + "/" + file)) << file;
  }
  for (const char* program : {"quillery", "quillview", "quillpress"}) {
    EXPECT_TRUE(Stripped(installed + "/" + program)) << program;
  }

  // The program runs from the stage although it was installed for /opt/quillery, so a path fixed
  // from the prefix would not lead it to its books.
  ExpectVisit(root, installed + "/quillery");
}

// The plain display files are for callers without colour and for screen readers: no box
// drawing, nothing but printable ASCII in CR LF lines.
TEST(SampleFilesTest, ThePlainDisplayFilesArePlainAscii) {
  for (const char* name : {"qly1.asc", "qly2.asc", "qly3.asc"}) {
    const std::string text = ReadWholeFile(std::string(QUILL_SOURCE_DIR) + "/data/" + name);
    // An empty file would pass the loop below without one byte being looked at.
    ASSERT_FALSE(text.empty()) << name;
    for (size_t i = 0; i < text.size(); ++i) {
      // Unsigned, so a byte such as 0xC4 is compared and reported as 196, not as a negative
      // number.
      const unsigned char c = text[i];
      // A CR counts only with an LF right after it, an LF only with a CR right before it. In
      // "A\r\n" the bytes at 1 and 2 vouch for each other; a lone LF or a tab fails.
      const bool line_end = (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ||
                            (c == '\n' && i > 0 && text[i - 1] == '\r');
      EXPECT_TRUE(line_end || (c >= 0x20 && c < 0x7F))
          << name << ": byte " << int(c) << " at " << i;
    }
  }
}

// make test-deb runs this against the installed package; it is skipped otherwise.
TEST(InstalledPackageTest, TheDoorOnThePathRunsAVisit) {
  // Unset and empty are treated alike; the skip returns from the test before a null pointer could
  // become a string.
  const char* door = std::getenv("QUILL_INSTALLED_DOOR");
  if (door == nullptr || *door == '\0')
    GTEST_SKIP() << "QUILL_INSTALLED_DOOR names no installed door";
  DoorFixture root;
  ExpectVisit(root, door);
}

}  // namespace
}  // namespace tests
