// Reading places that nodes share through one data directory, with the door run as a whole
// program on a terminal of its own per node: a door the BBS failed to end writing back late
// keeps the newer place a second visit reached, and a place that cannot be written (the data
// directory made read-only while the caller reads) is named in the log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/door_fixture.h"
#include "tests/support/pty_process.h"
#include "tests/support/screen_wait.h"
#include "tests/support/vterm_screen.h"

namespace tests {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// One node's run of the door, the caller at its terminal.
class NodeVisit {
 public:
  NodeVisit(const std::string& program, const std::string& node, const std::string& data,
            bool unprivileged) {
    ProcessOptions options;
    options.program = program;
    options.arguments = {node};
    options.working_directory = node;
    options.environment = {{"QUILL_TIMER", "off"}, {"QUILL_DATA", data}};
    options.unprivileged = unprivileged;
    started_ = door_.Start(options);
  }

  bool started() const { return started_; }

  // Waits until the screen shows the text, then types the keys.
  void When(const std::string& text, const std::string& keys) {
    ASSERT_TRUE(WaitForText(door_, screen_, text)) << "waiting for " << text << "\n"
                                                   << screen_.Text();
    door_.Write(keys);
  }

  void ToGenesis() {
    When("Are you blind (Y/N)?", "n\r");
    When("Press the SPACE bar to continue", " ");
    When("Please Select A Book Set?", "o\r");
    When("(1-39 or R)?", "1\r");
  }

  void WaitForPage(const std::string& first_line) {
    ASSERT_TRUE(PumpUntil(door_, screen_, [&] { return screen_.RowText(2) == first_line; }))
        << "waiting for a page starting with " << first_line << "\n"
        << screen_.Text();
  }

  void Forward(const std::string& next_first_line) {
    ASSERT_TRUE(PumpUntil(door_, screen_, [&] { return screen_.RowText(22).ends_with("Return?"); }))
        << screen_.Text();
    door_.Write("f\r");
    WaitForPage(next_first_line);
  }

  // Back to the book list, and out with the farewell.
  void ToTheEnd() {
    When("Return?", "r\r");
    When("(1-39 or R)?", "r\r");
    When("Please Select A Book Set?", "q\r");
    ASSERT_TRUE(WaitForText(door_, screen_, "Thank you for reading with Quillery"))
        << screen_.Text();
    std::optional<ExitStatus> status = WaitForExit(door_, screen_);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exited && status->code == 0) << status->Describe();
  }

 private:
  PtyProcess door_;
  VtermScreen screen_{80, 25, VtermScreen::Encoding::kUtf8, VtermScreen::AlternateScreen::kIgnore};
  bool started_ = false;
};

class SharedPlacesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = fixture_.InstallProgram("quillery");
    fixture_.InstallDisplayFiles();
    ASSERT_TRUE(fixture_.MakeBook("GEN", NumberedLines(100)));
    for (const char* node : {"node1", "node2"}) fixture_.MakeNode(node, DoorSys{});
    data_ = fixture_.Path("data");
    fs::create_directory(data_);
  }

  std::unique_ptr<NodeVisit> Visit(const std::string& node, bool unprivileged = false) {
    auto visit = std::make_unique<NodeVisit>(program_, fixture_.Path(node), data_, unprivileged);
    EXPECT_TRUE(visit->started());
    return visit;
  }

  // The caller's one record, at the position given.
  static std::string Place(int position) {
    std::string place(45, '\0');
    place[0] = 11;
    place.replace(1, 11, "TEST CALLER");
    place[41] = char(position);
    return place;
  }

  std::string Log(const std::string& node) {
    return ReadWholeFile(fixture_.Path(node) + "/QLY.log");
  }

  DoorFixture fixture_;
  std::string program_;
  std::string data_;
};

// The caller hangs up on node 1, where the BBS fails to end the door, and calls again on
// node 2, reading on to page 36 there. The orphan's late write-back of page 18 does not go
// over that: the next visit opens the book at page 36.
TEST_F(SharedPlacesTest, AnOrphansLateWriteBackKeepsTheNewerPlace) {
  auto orphan = Visit("node1");
  orphan->ToGenesis();
  orphan->WaitForPage("Line 000");
  orphan->Forward("Line 018");

  auto second = Visit("node2");
  second->ToGenesis();
  second->WaitForPage("Line 000");
  second->Forward("Line 018");
  second->Forward("Line 036");
  second->ToTheEnd();
  ASSERT_EQ(ReadWholeFile(data_ + "/GEN.usr"), Place(36));

  orphan->ToTheEnd();
  EXPECT_EQ(ReadWholeFile(data_ + "/GEN.usr"), Place(36));
  EXPECT_THAT(Log("node1"), HasSubstr(" Reading Place Not Kept: GEN.usr Has Changed\r\n"));
  EXPECT_THAT(Log("node2"), Not(HasSubstr("Not Kept")));

  auto next = Visit("node1");
  next->ToGenesis();
  next->WaitForPage("Line 036");
  next->ToTheEnd();
}

// The data directory and its files are made read-only while the caller reads (a disk remounted
// read-only, a sysop's chmod): the visit goes on to its farewell, the place stays as it was,
// and the log says that it was not kept.
TEST_F(SharedPlacesTest, APlaceThatCannotBeWrittenBackIsLogged) {
  // Open to the door's unprivileged user, as a BBS's own directories are to its user.
  for (const std::string& path :
       {fixture_.dir(), fixture_.Path("node1"), fixture_.Path("node2"), data_}) {
    chmod(path.c_str(), 0777);
  }
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(fixture_.dir())) {
    if (entry.is_regular_file()) chmod(entry.path().c_str(), 0666);
  }
  chmod(program_.c_str(), 0755);

  auto visit = Visit("node1", true);
  visit->ToGenesis();
  visit->WaitForPage("Line 000");
  visit->Forward("Line 018");
  ASSERT_EQ(ReadWholeFile(data_ + "/GEN.usr"), Place(0));
  chmod((data_ + "/GEN.usr").c_str(), 0444);
  chmod(data_.c_str(), 0555);
  visit->ToTheEnd();
  chmod(data_.c_str(), 0777);

  EXPECT_EQ(ReadWholeFile(data_ + "/GEN.usr"), Place(0));
  EXPECT_THAT(Log("node1"), HasSubstr(" Reading Place Not Kept: GEN.usr Could Not Be Opened\r\n"));
}

}  // namespace
}  // namespace tests
