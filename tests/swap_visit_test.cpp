// A local visit whose sysop opens the zoom view, which saves the screen through the door's memory
// manager: with expanded memory, and with none (QUILL_EMS_KB=0), when the copy goes to the swap
// file. The visit's pages and reading place are those of any visit, and no swap file is left in
// the door's current directory however the visit ends, even when the door is killed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/door_fixture.h"
#include "tests/support/pty_process.h"
#include "tests/support/screen_wait.h"
#include "tests/support/vterm_screen.h"

namespace tests {
namespace {

constexpr char kCtrlR = '\x12';

struct Ending {
  const char* name;
  int signal;  // 0: the caller quits at the menus
};

struct Case {
  Ending ending;
  bool ems;
};

std::vector<std::string> SwapFilesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 4 && name.substr(name.size() - 4) == ".vmf") names.push_back(name);
  }
  return names;
}

// The swap files in directory that the process holds open, as /proc shows them.
std::vector<std::string> OpenSwapFilesIn(pid_t pid, const std::string& directory) {
  std::vector<std::string> files;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(fds)) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.rfind(directory + "/", 0) == 0 &&
        target.find(".vmf") != std::string::npos) {
      files.push_back(target.substr(directory.size() + 1));
    }
  }
  return files;
}

class SwapVisitTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    program_ = fixture_.InstallProgram("quillery");
    fixture_.InstallDisplayFiles();
    ASSERT_TRUE(fixture_.MakeBook("GEN", NumberedLines(100)));
    node_ = fixture_.MakeNode("node1", DoorSys{});
    ProcessOptions options;
    options.program = program_;
    options.arguments = {node_};
    options.working_directory = fixture_.dir();
    options.environment = {{"QUILL_TIMER", "off"}, {"QUILL_EMS_KB", GetParam().ems ? "4096" : "0"}};
    ASSERT_TRUE(door_.Start(options)) << door_.error();
  }

  void When(const std::string& text, const std::string& keys) {
    ASSERT_TRUE(WaitForText(door_, screen_, text)) << "waiting for " << text << "\n"
                                                   << screen_.Text();
    door_.Write(keys);
  }
  // The whole page drawn, to its last line, and the cursor after the prompt below it.
  void WaitForPage(const std::string& first_line, const std::string& last_line) {
    ASSERT_TRUE(PumpUntil(door_, screen_,
                          [&] {
                            const std::string prompt = screen_.RowText(22);
                            const size_t asked = prompt.find("Return?");
                            return screen_.RowText(2) == first_line &&
                                   screen_.RowText(20) == last_line && asked != std::string::npos &&
                                   screen_.Cursor().row == 22 &&
                                   screen_.Cursor().column == int(asked + 8);
                          }))
        << "waiting for the page " << first_line << " to " << last_line << "\n"
        << screen_.Text();
  }

  DoorFixture fixture_;
  std::string program_;
  std::string node_;
  PtyProcess door_;
  VtermScreen screen_{80, 25, VtermScreen::Encoding::kUtf8, VtermScreen::AlternateScreen::kIgnore};
};

TEST_P(SwapVisitTest, TheZoomViewsCopyLeavesNoSwapFileAndTheVisitAsAnyOther) {
  const Case& c = GetParam();
  When("Are you blind (Y/N)?", "n\r");
  When("Press the SPACE bar to continue", " ");
  When("Please Select A Book Set?", "o\r");
  When("(1-39 or R)?", "1\r");
  WaitForPage("Line 000", "Line 018");
  door_.Write("f\r");
  WaitForPage("Line 018", "Line 036");
  const std::string page = screen_.Text();

  // The sysop's Ctrl-R: the zoom view saves the screen and draws over it.
  door_.Write(std::string(1, kCtrlR));
  ASSERT_TRUE(PumpUntil(door_, screen_, [&] { return screen_.Text() != page; })) << screen_.Text();
  const std::vector<std::string> open = OpenSwapFilesIn(door_.pid(), fixture_.dir());
  if (c.ems) {
    EXPECT_THAT(open, ::testing::IsEmpty());
  } else {
    // The copy went to the swap file in the door's current directory, whose name is gone.
    ASSERT_EQ(open.size(), 1u) << ::testing::PrintToString(open);
    EXPECT_TRUE(std::regex_match(open[0], std::regex("[A-Z]{8}\\.vmf \\(deleted\\)"))) << open[0];
  }
  EXPECT_THAT(SwapFilesIn(fixture_.dir()), ::testing::IsEmpty());
  door_.Write("e");  // the zoom view ends and gives the page back
  ASSERT_TRUE(PumpUntil(door_, screen_, [&] { return screen_.Text() == page; }))
      << screen_.Text() << "\n----\n"
      << page;

  std::string place(45, '\0');
  place[0] = 11;
  place.replace(1, 11, "TEST CALLER");
  if (c.ending.signal == 0) {
    When("Return?", "r\r");
    When("(1-39 or R)?", "r\r");
    When("Please Select A Book Set?", "q\r");
    ASSERT_TRUE(WaitForText(door_, screen_, "Thank you for reading with Quillery"))
        << screen_.Text();
  } else {
    ASSERT_TRUE(door_.Signal(c.ending.signal));
  }
  const std::optional<ExitStatus> status = WaitForExit(door_, screen_);
  ASSERT_TRUE(status.has_value());
  if (c.ending.signal == SIGKILL) {
    EXPECT_TRUE(!status->exited && status->signal == SIGKILL) << status->Describe();
  } else {
    EXPECT_TRUE(status->exited && status->code == 0) << status->Describe();
    place[41] = 18;  // the page of records 18 to 36 is the reading place
  }
  EXPECT_EQ(ReadWholeFile(node_ + "/GEN.usr"), place);
  EXPECT_THAT(SwapFilesIn(fixture_.dir()), ::testing::IsEmpty());
}

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (bool ems : {true, false}) {
    for (const Ending& ending : {Ending{"Quits", 0}, Ending{"Sigterm", SIGTERM},
                                 Ending{"Sighup", SIGHUP}, Ending{"Sigkill", SIGKILL}}) {
      cases.push_back(Case{ending, ems});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Visits, SwapVisitTest, ::testing::ValuesIn(AllCases()),
                         [](const auto& info) {
                           return std::string(info.param.ending.name) +
                                  (info.param.ems ? "WithExpandedMemory" : "WithSwapFile");
                         });

}  // namespace
}  // namespace tests
