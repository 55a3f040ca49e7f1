// The memory manager as a whole process: a program of the door's kind swaps a screen copy out
// to expanded memory or to the swap file, then ends in each way a door can end. Whatever the
// way, no swap file is left in the current directory: its name is erased as soon as it is open.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "tests/support/door_fixture.h"
#include "tests/support/pty_process.h"

namespace tests {
namespace {

constexpr int kWaitMs = 10000;

enum class Ending { kExit, kSignal };

struct WayOut {
  const char* name;
  const char* how;  // the probe's argument
  int signal;       // sent once the copy is saved; 0 for none
  Ending ending;
  int code;                    // the exit code, or the signal that ended it
  const char* line = nullptr;  // a line the program must have written
};

const WayOut kWaysOut[] = {
    {"NormalEnd", "end", 0, Ending::kExit, 0},
    {"Sigterm", "wait", SIGTERM, Ending::kExit, 0},
    {"Sighup", "wait", SIGHUP, Ending::kExit, 0},
    {"Sigint", "wait", SIGINT, Ending::kExit, 0},
    {"Sigkill", "wait", SIGKILL, Ending::kSignal, SIGKILL},
    {"FatalStop", "stop", 0, Ending::kExit, 212, "cannot free a nil pointer."},
    {"Crash", "crash", 0, Ending::kSignal, SIGSEGV},
};

struct Case {
  WayOut way;
  bool ems;
};

std::vector<std::string> SwapFilesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 4 && name.substr(name.size() - 4) == ".vmf") names.push_back(name);
  }
  return names;
}

class SwapFileProcessTest : public ::testing::TestWithParam<Case> {};

TEST_P(SwapFileProcessTest, NoSwapFileOutlivesTheProgram) {
  const Case& c = GetParam();
  DoorFixture fixture;
  PtyProcess probe;
  ProcessOptions options;
  options.program = BinaryPath("heap_probe");
  options.arguments = {c.way.how};
  options.working_directory = fixture.dir();
  options.environment = {{"QUILL_CONSOLE", "none"},
                         {"QUILL_TIMER", "off"},
                         {"QUILL_COM1", "none"},
                         {"QUILL_EMS_KB", c.ems ? "4096" : "0"}};
  ASSERT_TRUE(probe.Start(options)) << probe.error();

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (probe.output().find("SAVED") == std::string::npos && probe.running() &&
         std::chrono::steady_clock::now() < deadline) {
    probe.Read(100);
  }
  const std::string& output = probe.output();
  const size_t saved = output.find("SAVED");
  ASSERT_NE(saved, std::string::npos) << output;
  const std::string report = output.substr(saved, output.find('\n', saved) - saved);
  if (c.ems) {
    EXPECT_EQ(report.find(".vmf"), std::string::npos) << report;
  } else {
    // Made in the current directory, held open, its name already gone.
    EXPECT_TRUE(
        std::regex_search(report, std::regex(fixture.dir() + "/[A-Z]{8}\\.vmf \\(deleted\\)")))
        << report;
  }
  EXPECT_THAT(SwapFilesIn(fixture.dir()), ::testing::IsEmpty());

  if (c.way.signal != 0) {
    ASSERT_TRUE(probe.Signal(c.way.signal));
  }
  const std::optional<ExitStatus> status = probe.WaitForExit(kWaitMs);
  ASSERT_TRUE(status.has_value()) << "still running";
  if (c.way.ending == Ending::kExit) {
    EXPECT_TRUE(status->exited && status->code == c.way.code) << status->Describe();
  } else {
    EXPECT_TRUE(!status->exited && status->signal == c.way.code) << status->Describe();
  }
  if (c.way.line != nullptr) {
    EXPECT_THAT(probe.output(), ::testing::HasSubstr(c.way.line));
  }
  EXPECT_THAT(SwapFilesIn(fixture.dir()), ::testing::IsEmpty());
}

TEST(FatalStopProcessTest, TheLineIsPrintedAfterTheTerminalIsGivenBack) {
  DoorFixture fixture;
  PtyProcess probe;
  ProcessOptions options;
  options.program = BinaryPath("heap_probe");
  options.arguments = {"stop"};
  options.working_directory = fixture.dir();
  options.environment = {{"QUILL_TIMER", "off"}, {"QUILL_COM1", "none"}, {"QUILL_EMS_KB", "0"}};
  ASSERT_TRUE(probe.Start(options)) << probe.error();
  const std::optional<ExitStatus> status = probe.WaitForExit(kWaitMs);
  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_TRUE(status->exited && status->code == 212) << status->Describe();
  const std::string& bytes = probe.output();
  const size_t given_back = bytes.rfind("\x1b[?1049l");
  ASSERT_NE(given_back, std::string::npos) << "the local screen was not shown";
  EXPECT_GT(bytes.rfind("cannot free a nil pointer.\r\n"), given_back);
  EXPECT_THAT(SwapFilesIn(fixture.dir()), ::testing::IsEmpty());
}

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (bool ems : {true, false}) {
    for (const WayOut& way : kWaysOut) cases.push_back(Case{way, ems});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(WaysOut, SwapFileProcessTest, ::testing::ValuesIn(AllCases()),
                         [](const auto& info) {
                           return std::string(info.param.way.name) +
                                  (info.param.ems ? "WithExpandedMemory" : "WithSwapFile");
                         });

}  // namespace
}  // namespace tests
