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

constexpr int kRunTimeoutMs = 60000;

struct Captured {
  bool exited = false;
  int code = -1;
  std::string out;
  std::string err;
};

// Runs a program to its end with its standard output and error each caught in a pipe of its
// own, its standard input empty; what the environment list names is set over what it inherits.
Captured RunCaught(const std::vector<std::string>& command,
                   const std::vector<std::pair<std::string, std::string>>& environment = {}) {
  Captured result;
  int out[2];
  int err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return result;
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    close(STDIN_FILENO);
    for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRunTimeoutMs);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  while ((fds[0].fd >= 0 || fds[1].fd >= 0) && std::chrono::steady_clock::now() < deadline) {
    if (poll(fds, 2, 1000) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      const ssize_t count = read(fds[i].fd, buffer, sizeof buffer);
      if (count <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
      } else {
        (i == 0 ? result.out : result.err).append(buffer, size_t(count));
      }
    }
  }
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  // The child's end is awaited on a descriptor of its own, within what is left of the time.
  int status = 0;
  const int ended = int(syscall(SYS_pidfd_open, child, 0));
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  pollfd end{ended, POLLIN, 0};
  if (ended < 0 || poll(&end, 1, int(std::max<int64_t>(left.count(), 0))) <= 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    if (ended >= 0) close(ended);
    return result;
  }
  close(ended);
  waitpid(child, &status, 0);
  result.exited = WIFEXITED(status);
  result.code = result.exited ? WEXITSTATUS(status) : -1;
  return result;
}

class AskedTest : public ::testing::TestWithParam<const char*> {};

TEST_P(AskedTest, HelpGoesToStandardOutputWithExitCode0) {
  const std::string name = GetParam();
  const Captured help = RunCaught({BinaryPath(name), "--help"});
  EXPECT_TRUE(help.exited && help.code == 0) << help.code;
  EXPECT_THAT(help.out, StartsWith("usage: " + name + " "));
  EXPECT_THAT(help.out, HasSubstr("(" + std::string(name == "quillpress" ? "1" : "6") + ")"));
  EXPECT_THAT(help.err, IsEmpty());
}

TEST_P(AskedTest, VersionIsOneLineOnStandardOutput) {
  const std::string name = GetParam();
  const Captured version = RunCaught({BinaryPath(name), "--version"});
  EXPECT_TRUE(version.exited && version.code == 0) << version.code;
  EXPECT_EQ(version.out, name + " " + QUILL_VERSION + "\n");
  EXPECT_THAT(version.err, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Programs, AskedTest,
                         ::testing::Values("quillery", "quillview", "quillpress"));

// The door's own answer still comes when the option is not alone: a directory is then meant.
TEST(DoorParameterTest, ADirectoryNamedLikeAnOptionIsStillADirectory) {
  const Captured door = RunCaught({BinaryPath("quillery"), "--help", "more"},
                                  {{"QUILL_CONSOLE", "none"}, {"QUILL_COM1", "none"}});
  EXPECT_TRUE(door.exited && door.code == 255) << door.code;
  EXPECT_THAT(door.out, Not(HasSubstr("usage:")));
}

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
  EXPECT_TRUE(fs::exists(node + "/GEN.usr"));
  EXPECT_THAT(ReadWholeFile(node + "/QLY.log"), HasSubstr("End Of Operations"));
}

TEST(InstallTest, StagedIntoAnEmptyPrefixTheDoorRunsAVisitFromAnotherDirectory) {
  DoorFixture root;
  const std::string stage = root.Path("stage");
  const std::string prefix = "/opt/quillery";
  const Captured install =
      RunCaught({QUILL_CMAKE_COMMAND, "--install", QUILL_BINARY_DIR, "--prefix", prefix},
                {{"DESTDIR", stage}});
  ASSERT_TRUE(install.exited && install.code == 0) << install.out << install.err;

  // Nothing lands outside the staging directory.
  const std::string installed = stage + prefix;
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
        "share/man/man6/quillery.6.gz", "share/man/man6/quillview.6.gz",
        "share/man/man1/quillpress.1.gz",
        "share/doc/quillery/README.md", "share/doc/quillery/DOOR.SYS",
        "share/doc/quillery/contrib/systemd/quillery.socket"}) {
    EXPECT_TRUE(fs::exists(installed + "/" + file)) << file;
  }
  for (const char* program : {"quillery", "quillview", "quillpress"}) {
    EXPECT_TRUE(Stripped(installed + "/" + program)) << program;
  }

  ExpectVisit(root, installed + "/quillery");
}

// make test-deb runs this against the installed package; it is skipped otherwise.
TEST(InstalledPackageTest, TheDoorOnThePathRunsAVisit) {
  const char* door = std::getenv("QUILL_INSTALLED_DOOR");
  if (door == nullptr || *door == '\0')
    GTEST_SKIP() << "QUILL_INSTALLED_DOOR names no installed door";
  DoorFixture root;
  ExpectVisit(root, door);
}

}  // namespace
}  // namespace tests
