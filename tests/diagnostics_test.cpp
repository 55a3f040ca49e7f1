// What the sysop is told when something around the door is wrong: one line on standard error
// naming the setting, device or path, with the door going on as it would have without it; or,
// when standard error is the caller's line, the same line in the door's log instead.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/captured_run.h"
#include "tests/support/door_fixture.h"
#include "tests/support/screen_wait.h"

namespace tests {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

using Environment = std::vector<std::pair<std::string, std::string>>;

// A door installed with everything it needs: the 66 books of this build, the display files,
// and a node whose DOOR.SYS names COM1, with no line behind the port unless a case sets one,
// so that every visit runs straight through.
class DiagnosticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = fixture_.InstallProgram("quillery");
    fixture_.InstallDisplayFiles();
    for (const fs::directory_entry& entry : fs::directory_iterator(QUILL_BINARY_DIR)) {
      if (entry.path().extension() == ".qly") {
        fs::copy_file(entry.path(), fixture_.Path(entry.path().filename()));
      }
    }
    DoorSys door_sys;
    door_sys.port = "COM1:";
    node_ = fixture_.MakeNode("node1", door_sys);
  }

  // The door's files open to every user, so that it can run as one without privileges.
  void OpenToAll() {
    for (const std::string& path : {fixture_.dir(), node_}) chmod(path.c_str(), 0755);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(fixture_.dir())) {
      if (entry.is_regular_file()) chmod(entry.path().c_str(), 0755);
    }
  }

  Captured RunDoor(const Environment& changes, const std::string& parameter = "",
                   bool unprivileged = false) {
    Environment environment = {{"QUILL_COM1", "none"}, {"QUILL_CONSOLE", "none"}};
    for (const auto& change : changes) {
      bool replaced = false;
      for (auto& setting : environment) {
        if (setting.first == change.first) {
          setting.second = change.second;
          replaced = true;
        }
      }
      if (!replaced) environment.push_back(change);
    }
    return RunCaught({program_, parameter.empty() ? node_ : parameter}, environment, fixture_.dir(),
                     kDefaultWaitMs, unprivileged);
  }

  DoorFixture fixture_;
  std::string program_;
  std::string node_;
};

TEST_F(DiagnosticsTest, ADoorWithEverythingAroundItSaysNothing) {
  const Captured door = RunDoor({});
  EXPECT_TRUE(door.exited && door.code == 0) << door.code;
  EXPECT_THAT(door.err, IsEmpty());
  EXPECT_THAT(door.out, IsEmpty());
}

// Started by a bare name that is on no PATH, from another directory (as a BBS may exec it),
// the door still finds its books and display files beside its own file.
TEST_F(DiagnosticsTest, ADoorStartedByABareNameFindsItsFilesBesideItself) {
  const std::vector<std::string> command = {"/bin/bash", "-c", "exec -a quillery \"$0\" \"$1\"",
                                            program_, node_};
  const Captured door = RunCaught(
      command, {{"QUILL_COM1", "none"}, {"QUILL_CONSOLE", "none"}, {"PATH", "/usr/bin:/bin"}},
      node_);
  EXPECT_TRUE(door.exited && door.code == 0) << door.code << door.err;
  EXPECT_THAT(door.err, IsEmpty());
  EXPECT_THAT(ReadWholeFile(node_ + "/QLY.log"), HasSubstr("End Of Operations"));
}

struct SettingCase {
  const char* what;
  Environment environment;
  std::string said;  // after "quillery: "
};

void PrintTo(const SettingCase& c, std::ostream* out) {
  *out << c.what;
}

class SettingDiagnosticsTest : public DiagnosticsTest,
                               public ::testing::WithParamInterface<SettingCase> {};

// Each is one line naming the setting; the visit then runs as it always did, to exit code 0.
TEST_P(SettingDiagnosticsTest, NamesTheSettingInOneLineAndTheVisitGoesOn) {
  const SettingCase& c = GetParam();
  const Captured door = RunDoor(c.environment);
  EXPECT_TRUE(door.exited && door.code == 0) << door.code;
  EXPECT_EQ(door.err, "quillery: " + c.said + "\n");
  EXPECT_THAT(ReadWholeFile(node_ + "/QLY.log"), HasSubstr("End Of Operations"));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SettingDiagnosticsTest,
    ::testing::Values(
        SettingCase{
            "unknown line", {{"QUILL_COM1", "serial0"}}, "QUILL_COM1: unknown line: serial0"},
        SettingCase{"unknown option",
                    {{"QUILL_COM2", "stdio,fast"}},
                    "QUILL_COM2: unknown line option: fast"},
        SettingCase{"descriptor not a number",
                    {{"QUILL_COM1", "fd:three"}},
                    "QUILL_COM1: not a descriptor number: fd:three"},
        SettingCase{
            "adapter", {{"QUILL_VIDEO", "colour"}}, "QUILL_VIDEO: not color or mono: colour"},
        SettingCase{
            "rows", {{"QUILL_VIDEO", "color:24"}}, "QUILL_VIDEO: rows not 25, 43 or 50: 24"},
        SettingCase{"expanded memory",
                    {{"QUILL_EMS_KB", "lots"}},
                    "QUILL_EMS_KB: not a number of KB: lots"},
        SettingCase{"expanded memory below a page",
                    {{"QUILL_EMS_KB", "8"}},
                    "QUILL_EMS_KB: 8 KB is not a whole number of 16 KB pages: 16 KB offered"},
        SettingCase{"expanded memory between pages",
                    {{"QUILL_EMS_KB", "100"}},
                    "QUILL_EMS_KB: 100 KB is not a whole number of 16 KB pages: 112 KB offered"},
        SettingCase{"connection out without a port",
                    {{"QUILL_COM1", "tcp:127.0.0.1"}},
                    "QUILL_COM1: not tcp:HOST:PORT: tcp:127.0.0.1"},
        SettingCase{"console device missing",
                    {{"QUILL_CONSOLE", "/nonexistent/tty"}},
                    "QUILL_CONSOLE: cannot open /nonexistent/tty: No such file or directory"},
        SettingCase{"console not a terminal",
                    {{"QUILL_CONSOLE", "/dev/null"}},
                    "QUILL_CONSOLE: /dev/null is not a terminal"},
        SettingCase{"data directory missing",
                    {{"QUILL_DATA", "/nonexistent/data"}},
                    "QUILL_DATA: cannot write the reading places in /nonexistent/data: No such "
                    "file or directory"},
        SettingCase{"data directory a file",
                    {{"QUILL_DATA", "/dev/null"}},
                    "QUILL_DATA: cannot write the reading places in /dev/null: not a directory"},
        SettingCase{"serial device missing",
                    {{"QUILL_COM1", "/nonexistent/ttyS9"}},
                    "QUILL_COM1: cannot open /nonexistent/ttyS9: No such file or directory"},
        SettingCase{"descriptor not open",
                    {{"QUILL_COM1", "fd:9"}},
                    "QUILL_COM1: descriptor 9 is not open: Bad file descriptor"}),
    [](const ::testing::TestParamInfo<SettingCase>& info) {
      std::string name;
      for (char c : std::string(info.param.what)) name += std::isalnum(uint8_t(c)) ? c : '_';
      return name;
    });

TEST_F(DiagnosticsTest, ANodeWithoutADropFileSaysWhereItLooked) {
  fs::remove(node_ + "/DOOR.SYS");
  const Captured door = RunDoor({});
  EXPECT_TRUE(door.exited && door.code == 255) << door.code;
  EXPECT_EQ(door.out, "DOOR.SYS not found!\n");
  EXPECT_EQ(door.err, "quillery: no DOOR.SYS or DOOR32.SYS in " + node_ + "\n");
}

TEST_F(DiagnosticsTest, AParameterNamingNothingSaysSo) {
  const std::string nowhere = fixture_.Path("nowhere/DOOR32.SYS");
  const Captured door = RunDoor({}, nowhere);
  EXPECT_TRUE(door.exited && door.code == 255) << door.code;
  EXPECT_EQ(door.out, "DOOR.SYS not found!\n");
  EXPECT_EQ(door.err, "quillery: no drop file: there is nothing at " + nowhere + "\n");
}

// Permissions hold for a door without privileges, as a BBS's user has none: run as root, the
// test runs the door as nobody.
TEST_F(DiagnosticsTest, ADropFileThatCannotBeReadSaysWhy) {
  OpenToAll();
  chmod((node_ + "/DOOR.SYS").c_str(), 0);
  const Captured door = RunDoor({}, "", true);
  EXPECT_TRUE(door.exited && door.code == 255) << door.code;
  EXPECT_EQ(door.out, "DOOR.SYS not found!\n");
  EXPECT_EQ(door.err,
            "quillery: cannot read the drop file " + node_ + "/door.sys: access denied\n");
}

TEST_F(DiagnosticsTest, ADoorDirectoryThatCannotBeWrittenSaysWhy) {
  OpenToAll();
  chmod(node_.c_str(), 0555);
  const Captured door = RunDoor({}, "", true);
  chmod(node_.c_str(), 0755);
  EXPECT_TRUE(door.exited && door.code == 0) << door.code;
  EXPECT_EQ(door.err, "quillery: cannot write the log in " + node_ + ": Permission denied\n");
}

TEST_F(DiagnosticsTest, BooksMissingBesideTheProgramAreNamed) {
  for (const char* book : {"GEN", "EXO", "LEV", "NUM", "DEU", "REV"}) {
    fs::remove(fixture_.Path(std::string(book) + ".qly"));
  }
  const Captured door = RunDoor({});
  EXPECT_TRUE(door.exited && door.code == 0) << door.code;
  EXPECT_EQ(door.err, "quillery: 6 of the 66 books missing in " + fixture_.dir() +
                          "/: GEN.qly, EXO.qly, LEV.qly, NUM.qly and 2 more\n");
}

TEST_F(DiagnosticsTest, DisplayFilesMissingBesideTheProgramAreNamed) {
  for (const char* extension : {".kmz", ".asc"})
    fs::remove(fixture_.Path(std::string("qly2") + extension));
  const Captured door = RunDoor({});
  EXPECT_TRUE(door.exited && door.code == 0) << door.code;
  EXPECT_EQ(door.err, "quillery: display files missing in " + fixture_.dir() +
                          "/: qly2 (as .kmz, .pcb, .ans or .asc)\n");
}

// A BBS that gives the door one socket for standard input, output and error: the caller must
// not read the sysop's messages, so they go to the log.
TEST_F(DiagnosticsTest, WhenStandardErrorIsTheCallersLineTheLogTakesTheMessage) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  const pid_t door = fork();
  if (door == 0) {
    for (int fd : {0, 1, 2}) dup2(ends[1], fd);
    setenv("QUILL_COM1", "stdio", 1);
    setenv("QUILL_CONSOLE", "none", 1);
    setenv("QUILL_VIDEO", "colour", 1);
    if (chdir(fixture_.dir().c_str()) != 0) _exit(126);
    execl(program_.c_str(), "quillery", node_.c_str(), nullptr);
    _exit(127);
  }
  close(ends[1]);
  VtermScreen caller(80, 25, VtermScreen::Encoding::kCp437);
  ASSERT_TRUE(WaitForText(ends[0], caller, "Are you blind (Y/N)?")) << caller.Text();
  close(ends[0]);  // the caller hangs up
  int status = 0;
  ASSERT_EQ(waitpid(door, &status, 0), door);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_THAT(caller.received(), Not(HasSubstr("QUILL_VIDEO")));
  const std::string log = ReadWholeFile(node_ + "/QLY.log");
  EXPECT_THAT(log, HasSubstr(" QUILL_VIDEO: not color or mono: colour\r\n"));
  EXPECT_THAT(log, HasSubstr(" Visit Ended: Caller Hung Up\r\n"));
}

}  // namespace
}  // namespace tests
