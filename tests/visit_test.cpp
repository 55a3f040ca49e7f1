// A local visit to the door, run as a whole program on a pseudo-terminal that is the sysop's
// console, read through a real terminal emulator: from the screen-reader question to the
// farewell, then the log and the reading place it left behind, and the next visit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/block_letters.h"
#include "tests/support/door_fixture.h"
#include "tests/support/pty_process.h"
#include "tests/support/screen_wait.h"
#include "tests/support/vterm_screen.h"

namespace tests {
namespace {

class LocalVisitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = fixture_.InstallProgram("quillery");
    fixture_.InstallDisplayFiles();
    ASSERT_TRUE(fixture_.MakeBook("GEN", NumberedLines(100)));
    node_ = fixture_.MakeNode("node1", DoorSys{});
  }

  // One run of the door on its own terminal.
  struct Run {
    PtyProcess door;
    // The farewell stays readable after the door has given the terminal back.
    VtermScreen screen{80, 25, VtermScreen::Encoding::kUtf8, VtermScreen::AlternateScreen::kIgnore};
  };

  void StartVisit() {
    run_ = std::make_unique<Run>();
    ProcessOptions options;
    options.program = program_;
    options.arguments = {node_};
    options.working_directory = fixture_.dir();
    options.environment = {{"QUILL_TIMER", "off"}};
    ASSERT_TRUE(run_->door.Start(options)) << run_->door.error();
  }

  // Waits until the screen shows the text, then types the keys.
  void When(const std::string& text, const std::string& keys) {
    ASSERT_TRUE(WaitForText(run_->door, run_->screen, text)) << "waiting for " << text << "\n"
                                                             << run_->screen.Text();
    run_->door.Write(keys);
  }

  void WaitForPage(const std::string& first_line) {
    ASSERT_TRUE(
        PumpUntil(run_->door, run_->screen, [&] { return run_->screen.RowText(2) == first_line; }))
        << "waiting for a page starting with " << first_line << "\n"
        << run_->screen.Text();
  }

  void FromGreetingToGenesis() {
    When("Are you blind (Y/N)?", "n\r");
    When("Press the SPACE bar to continue", " ");
    When("Please Select A Book Set?", "o\r");
    When("(1-39 or R)?", "1\r");
  }

  void FromGenesisToTheEnd() {
    When("Return?", "r\r");
    When("(1-39 or R)?", "r\r");
    When("Please Select A Book Set?", "q\r");
    ASSERT_TRUE(WaitForText(run_->door, run_->screen, "Thank you for reading with Quillery"))
        << run_->screen.Text();
    std::optional<ExitStatus> status = WaitForExit(run_->door, run_->screen);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exited && status->code == 0) << status->Describe();
  }

  // The messages of the log, each line checked for its stamp: "12/25/95 10:05 PM ".
  std::vector<std::string> LogMessages() {
    std::vector<std::string> messages;
    std::stringstream log(ReadWholeFile(node_ + "/QLY.log"));
    std::string line;
    while (std::getline(log, line)) {
      EXPECT_TRUE(IsStamped(line)) << line;
      messages.push_back(line.size() > kStampLength
                             ? line.substr(kStampLength, line.size() - kStampLength - 1)
                             : line);
    }
    return messages;
  }

  static constexpr size_t kStampLength = 18;
  static bool IsStamped(const std::string& line) {
    const std::string shape = "dd/dd/dd hd:dd aM ";
    if (line.size() <= shape.size() || line.back() != '\r') return false;
    for (size_t i = 0; i < shape.size(); ++i) {
      char c = line[i];
      bool fits = shape[i] == 'd'   ? std::isdigit(uint8_t(c)) != 0
                  : shape[i] == 'h' ? c == ' ' || c == '1'
                  : shape[i] == 'a' ? c == 'A' || c == 'P'
                                    : c == shape[i];
      if (!fits) return false;
    }
    return true;
  }

  DoorFixture fixture_;
  std::string program_;
  std::string node_;
  std::unique_ptr<Run> run_;
};

TEST_F(LocalVisitTest, WalksAVisitAndTheNextOneOpensTheBookWhereItStopped) {
  StartVisit();
  FromGreetingToGenesis();
  ASSERT_TRUE(WaitForText(run_->door, run_->screen, "Books of The Old Testament: Genesis"));
  WaitForPage("Line 000");
  run_->door.Write("f\r");
  WaitForPage("Line 018");
  run_->door.Write("f\r");
  WaitForPage("Line 036");
  run_->door.Write("b\r");
  WaitForPage("Line 018");
  FromGenesisToTheEnd();

  const std::string rule(60, '\xC4');
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{
                               rule,
                               "Quillery On-line With Test Caller from Testville",
                               "Books of The Old Testament",
                               "Adding A User",
                               "Books of The Old Testament: Genesis",
                               "End Of Operations: 0 Minutes Used",
                           }));

  std::string place(45, '\0');
  place[0] = 11;
  place.replace(1, 11, "TEST CALLER");
  place[41] = 18;  // the page of records 18 to 36, least significant byte first
  EXPECT_EQ(ReadWholeFile(node_ + "/GEN.usr"), place);

  // The next visit opens Genesis at that page and adds no second record.
  StartVisit();
  FromGreetingToGenesis();
  WaitForPage("Line 018");
  FromGenesisToTheEnd();
  EXPECT_EQ(ReadWholeFile(node_ + "/GEN.usr"), place);
  std::vector<std::string> messages = LogMessages();
  ASSERT_EQ(messages.size(), 11u);
  EXPECT_EQ(messages[9], "Books of The Old Testament: Genesis");
}

// Ctrl-R at the reader's prompt on the sysop's own screen: the page in block letters, moved with
// X, A, C and the cursor keys of the sysop's terminal, and after E the page and the cursor
// exactly as they were.
TEST_F(LocalVisitTest, CtrlRZoomsIntoThePageAndEGivesItBackAsItWas) {
  StartVisit();
  FromGreetingToGenesis();
  WaitForPage("Line 000");
  VtermScreen& screen = run_->screen;
  ASSERT_TRUE(PumpUntil(run_->door, screen, [&] {
    return screen.RowText(22).ends_with("Return?");
  })) << screen.Text();
  const std::string page = screen.Text();
  const VtermScreen::Place cursor = screen.Cursor();
  const FrozenScreen frozen(screen);

  // The keys, and the window each leaves on the screen; each shows something else than the one
  // before it, so that every picture is waited for.
  const int cx = std::clamp(cursor.column + 1 - 9, 1, 70);  // C: on the cursor at the prompt
  const int cy = cursor.row + 1 >= 3 ? cursor.row + 1 - 2 : 1;
  struct Step {
    const char* keys;
    int x, y;
  };
  const Step steps[] = {
      {"\x12", 1, 1},
      {"x", 11, 1},
      {"a", 11, 4},
      {"c", cx, cy},
      // A cursor key acts as the letter of its scan code: Left as K, Right as M, PgUp as I,
      // PgDn as Q.
      {"\x1b[D", cx + 1, cy},
      {"\x1b[C", cx + 1, std::min(cy + 1, 23)},
      {"\x1b[5~", cx + 1, std::min(cy + 1, 23) - 1},
      {"\x1b[6~", cx + 1, std::max(std::min(cy + 1, 23) - 1 - 3, 1)},
  };
  auto window = [&](const Step& step) {
    std::string letters;
    for (int i = 0; i < 3; ++i) letters += frozen.Window(step.x, step.y, i) + "\n";
    return letters;
  };
  auto shown = [&] {
    std::string letters;
    for (int i = 0; i < 3; ++i) letters += BlockLetters(screen, i, 10) + "\n";
    return letters;
  };
  std::string before = shown();
  for (const Step& step : steps) {
    const std::string expected = window(step);
    ASSERT_NE(expected, before) << "the test's steps must each change the picture";
    ASSERT_TRUE(run_->door.Write(step.keys));
    ASSERT_TRUE(PumpUntil(run_->door, screen, [&] { return shown() == expected; }))
        << "the window at " << step.x << "," << step.y << " should show\n"
        << expected << "but the screen shows\n"
        << screen.Text();
    before = expected;
    if (step.x == 1 && step.y == 1) {
      // Full blocks in the title's colours, bright cyan on black, and nothing else on the rows.
      const VtermScreen::Cell dot = screen.CellAt(1, 1);
      EXPECT_EQ(dot.ch, U'\u2588');
      EXPECT_EQ(dot.foreground.index, 14);  // the terminal's bright cyan
      EXPECT_EQ(screen.RowText(24), "");
    }
  }

  ASSERT_TRUE(run_->door.Write("e"));
  ASSERT_TRUE(PumpUntil(run_->door, screen, [&] {
    return screen.Text() == page && screen.Cursor().column == cursor.column &&
           screen.Cursor().row == cursor.row;
  })) << screen.Text();
  // The reader's prompt took no key from the view: F still pages forward.
  run_->door.Write("f\r");
  WaitForPage("Line 018");
  FromGenesisToTheEnd();
}

}  // namespace
}  // namespace tests
