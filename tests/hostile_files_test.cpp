// Files that are not files: a FIFO, or a link to a device that never ends (/dev/zero), where
// the door expects a drop file or a display file. None may hold the door: a drop file that is
// not a file is refused as a missing one, a display file skipped with a log line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/captured_run.h"
#include "tests/support/door_fixture.h"

namespace tests {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;

// Far more than the door takes to refuse a file or to run a visit straight through.
constexpr int kAMomentMs = 2000;

enum class NotAFile { kFifo, kDevZero };

struct HostileCase {
  const char* name;
  NotAFile kind;
};

void PrintTo(const HostileCase& c, std::ostream* out) {
  *out << c.name;
}

// Puts a FIFO, or a link to /dev/zero, at the path.
void MakeNotAFile(NotAFile kind, const std::string& path) {
  fs::remove(path);
  if (kind == NotAFile::kFifo) {
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path;
  } else {
    fs::create_symlink("/dev/zero", path);
  }
}

class HostileFilesTest : public ::testing::TestWithParam<HostileCase> {
 protected:
  void SetUp() override {
    program_ = fixture_.InstallProgram("quillery");
    fixture_.InstallDisplayFiles();
    DoorSys door_sys;
    door_sys.port = "COM1:";
    node_ = fixture_.MakeNode("node1", door_sys);
  }

  DoorFixture fixture_;
  std::string program_;
  std::string node_;
};

TEST_P(HostileFilesTest, ADropFileThatIsNotAFileIsRefusedAsAMissingOne) {
  MakeNotAFile(GetParam().kind, node_ + "/DOOR.SYS");
  // The node directory as the BBS passes it, and the drop file named itself.
  for (const std::string& parameter : {node_, node_ + "/DOOR.SYS"}) {
    SCOPED_TRACE(parameter);
    const Captured door =
        RunCaught({program_, parameter}, {{"QUILL_COM1", "none"}, {"QUILL_CONSOLE", "none"}},
                  fixture_.dir(), kAMomentMs);
    ASSERT_TRUE(door.exited) << "the door still ran after " << kAMomentMs << " ms";
    EXPECT_EQ(door.code, 255);
    EXPECT_THAT(door.out, HasSubstr("DOOR.SYS not found!"));
    EXPECT_THAT(door.err, HasSubstr("cannot read the drop file"));
    EXPECT_THAT(door.err, HasSubstr(": not a file"));
    EXPECT_FALSE(fs::exists(node_ + "/QLY.log"));
  }
}

// The opening display file is no file, and would never end (or never come): it is skipped with
// a log line, as a missing one is, and the visit, which runs straight through with no line
// behind the port, ends by itself.
TEST_P(HostileFilesTest, ADisplayFileThatIsNotAFileIsSkippedWithALogLine) {
  for (const char* extension : {".kmz", ".pcb", ".ans", ".asc"}) {
    fs::remove(fixture_.Path(std::string("qly1") + extension));
  }
  MakeNotAFile(GetParam().kind, fixture_.Path("qly1.ans"));
  const Captured door =
      RunCaught({program_, node_}, {{"QUILL_COM1", "none"}, {"QUILL_CONSOLE", "none"}},
                fixture_.dir(), kAMomentMs);
  ASSERT_TRUE(door.exited) << "the door still ran after " << kAMomentMs << " ms";
  EXPECT_EQ(door.code, 0);
  const std::string log = ReadWholeFile(node_ + "/QLY.log");
  EXPECT_THAT(log, HasSubstr(" Display File Not Shown: " + fixture_.Path("qly1.ans") +
                             " Is Not A File\r\n"));
  EXPECT_THAT(log, EndsWith(" End Of Operations: 0 Minutes Used\r\n"));
}

INSTANTIATE_TEST_SUITE_P(NotAFile, HostileFilesTest,
                         ::testing::Values(HostileCase{"Fifo", NotAFile::kFifo},
                                           HostileCase{"LinkToDevZero", NotAFile::kDevZero}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tests
