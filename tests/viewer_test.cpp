// The viewer as its reader runs it: quillview on a terminal of its own, in a directory holding a
// book, its pages read from a terminal emulator's screen and its bookmark from the file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/block_letters.h"
#include "tests/support/captured_run.h"
#include "tests/support/door_fixture.h"
#include "tests/support/pty_process.h"
#include "tests/support/screen_wait.h"
#include "tests/support/vterm_screen.h"

namespace tests {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kBanner = "Quillery: Book Viewer v1.00";
constexpr const char* kGenesis = "Books Of The Old Testament: Genesis";
// The screen's rows drop trailing blanks, so the prompts are matched without theirs.
constexpr const char* kLoadPrompt = "Do you wish to load your Book Mark (Y/N)?";
constexpr const char* kSavePrompt = "Do you wish to save your reading place (Y/N)?";
constexpr const char* kPagePrompt = "Please select: [F]  Forward   [B]  Back  [R]  Return?";
constexpr int kFirstLineRow = 2;  // under the title and a blank line
constexpr int kPageLines = 20;
constexpr int kPagePromptRow = 23;

std::string LineText(int record) {
  char text[16];
  std::snprintf(text, sizeof text, "Line %03d", record);
  return text;
}

// The bookmark files in the directory, by name.
std::vector<std::string> BookmarkFilesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    std::string name = entry.path().filename().string();
    if (name.size() > 4 && name.substr(name.size() - 4) == ".usr") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> BookmarkFiles(const DoorFixture& fixture) {
  return BookmarkFilesIn(fixture.dir());
}

using Environment = std::vector<std::pair<std::string, std::string>>;

class ViewerRun {
 public:
  ViewerRun(const DoorFixture& fixture, std::vector<std::string> arguments, bool blind = false,
            const Environment& environment = {}, const std::string& program = "") {
    ProcessOptions options;
    options.program = program.empty() ? BinaryPath("quillview") : program;
    options.arguments = std::move(arguments);
    // Set either way, so that a BLIND in the test's own environment does not decide.
    options.environment = {{"BLIND", blind ? "yes" : ""}};
    options.environment.insert(options.environment.end(), environment.begin(), environment.end());
    options.working_directory = fixture.dir();
    started_ = process_.Start(options);
  }

  bool started() const { return started_; }
  std::string error() const { return process_.error(); }
  PtyProcess& process() { return process_; }
  VtermScreen& screen() { return screen_; }

  bool WaitFor(const std::function<bool()>& condition) {
    return PumpUntil(process_, screen_, condition);
  }
  bool WaitForRow(int row, const std::string& text) {
    return WaitFor([&] { return screen_.RowText(row) == text; });
  }
  // One answer at a prompt: the letter, then Enter.
  bool Answer(char letter) { return process_.Write(std::string(1, letter) + "\r"); }

  // The page whose first line is record first: the title, a blank line, the lines of the page
  // and nothing more, and the page prompt waiting for an answer with nothing under it.
  bool WaitForPage(int first, int records, const std::string& title = kGenesis) {
    return WaitFor([&] { return PageShown(first, records, title); });
  }
  bool PageShown(int first, int records, const std::string& title) const {
    if (screen_.RowText(0) != title || !screen_.RowText(1).empty()) return false;
    int shown = std::min(kPageLines, records - first);
    for (int i = 0; i < shown; ++i) {
      if (screen_.RowText(kFirstLineRow + i) != LineText(first + i)) return false;
    }
    int prompt_row = kFirstLineRow + shown + 1;
    for (int row = kFirstLineRow + shown; row < prompt_row; ++row) {
      if (!screen_.RowText(row).empty()) return false;
    }
    for (int row = prompt_row + 1; row < 25; ++row) {
      if (!screen_.RowText(row).empty()) return false;
    }
    return screen_.RowText(prompt_row) == kPagePrompt;
  }

  std::optional<ExitStatus> WaitForExit() { return tests::WaitForExit(process_, screen_); }

 private:
  PtyProcess process_;
  VtermScreen screen_;
  bool started_ = false;
};

#define ASSERT_STARTED(run) ASSERT_TRUE((run).started()) << (run).error()

void ExpectExitZero(ViewerRun& run) {
  std::optional<ExitStatus> status = run.WaitForExit();
  ASSERT_TRUE(status) << "still running; screen:\n" << run.screen().Text();
  EXPECT_TRUE(status->exited && status->code == 0) << status->Describe();
}

class ViewerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fixture_.MakeBook("GEN", NumberedLines(100))); }

  std::string Bookmark() const { return ReadWholeFile(fixture_.Path("gen.usr")); }

  DoorFixture fixture_;
};

// The banner, then the load prompt under it.
void WaitForLoadPrompt(ViewerRun& run) {
  ASSERT_TRUE(run.WaitForRow(3, kLoadPrompt)) << run.screen().Text();
  EXPECT_EQ(run.screen().Find(kBanner).row, 0);
  EXPECT_EQ(run.screen().Find(kBanner).column, 26);  // centred
}

TEST_F(ViewerTest, PagesAreInTheirColours) {
  ViewerRun run(fixture_, {"gen"});
  ASSERT_STARTED(run);
  ASSERT_NO_FATAL_FAILURE(WaitForLoadPrompt(run));
  ASSERT_TRUE(run.Answer('N'));
  ASSERT_TRUE(run.WaitForPage(0, 100)) << run.screen().Text();
  // The terminal's palette numbers: 9 bright red, 13 bright magenta, 14 bright cyan.
  EXPECT_EQ(run.screen().CellAt(0, 0).foreground.index, 9);                // the title
  EXPECT_EQ(run.screen().CellAt(0, kFirstLineRow).foreground.index, 13);   // the lines
  EXPECT_EQ(run.screen().CellAt(0, kPagePromptRow).foreground.index, 14);  // "Please select: "
  ASSERT_TRUE(run.Answer('R'));
  ASSERT_TRUE(run.WaitForRow(2, kSavePrompt));
  ASSERT_TRUE(run.Answer('N'));
  ExpectExitZero(run);
}

// A cell that no colour sequence has touched: the screen's own white on black.
void ExpectPlain(const VtermScreen& screen, int column, int row) {
  VtermScreen::Cell cell = screen.CellAt(column, row);
  EXPECT_TRUE(cell.foreground.is_default || cell.foreground.index == 7 ||
              cell.foreground.index == 15)
      << "column " << column << " row " << row << ": foreground " << cell.foreground.index;
  EXPECT_TRUE(cell.background.is_default || cell.background.index == 0)
      << "column " << column << " row " << row << ": background " << cell.background.index;
}

TEST_F(ViewerTest, BlindReaderGetsNoColourAndTheBannerOnce) {
  ViewerRun run(fixture_, {"gen"}, true);
  ASSERT_STARTED(run);
  ASSERT_NO_FATAL_FAILURE(WaitForLoadPrompt(run));
  ASSERT_TRUE(run.Answer('N'));
  ASSERT_TRUE(run.WaitForPage(0, 100)) << run.screen().Text();
  ASSERT_TRUE(run.Answer('F'));
  ASSERT_TRUE(run.WaitForPage(20, 100)) << run.screen().Text();
  // The reader's title stays on every page; only the banner is shown once.
  for (int row : {0, kFirstLineRow, kFirstLineRow + 19, kPagePromptRow}) {
    for (int column = 0; column < 8; ++column) ExpectPlain(run.screen(), column, row);
  }
  ASSERT_TRUE(run.Answer('R'));
  ASSERT_TRUE(run.WaitForRow(2, kSavePrompt)) << run.screen().Text();
  ExpectPlain(run.screen(), 0, 2);
  ASSERT_TRUE(run.Answer('N'));
  ExpectExitZero(run);
  const std::string& bytes = run.screen().received();
  size_t first = bytes.find(kBanner);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(bytes.find(kBanner, first + 1), std::string::npos);
}

// One viewer run that pages through a book: the bookmark stored before it (if any), the
// answers given and the page each brings, the answer at the save prompt and the bookmark left.
struct PagingStep {
  const char* keys;  // what is typed: a letter and Enter, or Enter alone
  int page;          // the first record of the page it brings, kNoWait when the page is not new
};
constexpr int kNoWait = -1;

struct PagingCase {
  const char* name;
  const char* parameter;  // the book: gen holds 100 lines; rev as made by records
  int records;            // rev's lines, 0 for no book file at all; gen always has 100
  std::optional<int32_t> stored;
  std::vector<PagingStep> steps;  // from the load prompt's answer on
  char save;                      // the answer at the save prompt
  int32_t saved;                  // the bookmark's position afterwards
};

void PrintTo(const PagingCase& c, std::ostream* out) {
  *out << c.name;
}

class PagingRunTest : public ::testing::TestWithParam<PagingCase> {};

TEST_P(PagingRunTest, PagesAndLeavesTheBookmark) {
  const PagingCase& c = GetParam();
  DoorFixture fixture;
  ASSERT_TRUE(fixture.MakeBook("GEN", NumberedLines(100)));
  const bool genesis = std::string(c.parameter) == "gen";
  if (!genesis && c.records > 0) {
    ASSERT_TRUE(fixture.MakeBook("REV", NumberedLines(c.records)));
  }
  const std::string title = genesis ? kGenesis : "Books Of The New Testament: Revelations";
  const int records = genesis ? 100 : c.records;
  const std::string file = std::string(c.parameter) + ".usr";
  if (c.stored) WriteWholeFile(fixture.Path(file), BookmarkBytes(*c.stored));

  ViewerRun run(fixture, {c.parameter});
  ASSERT_STARTED(run);
  ASSERT_NO_FATAL_FAILURE(WaitForLoadPrompt(run));
  for (const PagingStep& step : c.steps) {
    ASSERT_TRUE(run.process().Write(step.keys));
    if (step.page == kNoWait) continue;
    ASSERT_TRUE(run.WaitForPage(step.page, records, title))
        << "after \"" << step.keys << "\", the page at " << step.page << ":\n"
        << run.screen().Text();
  }
  ASSERT_TRUE(run.Answer('R'));
  ASSERT_TRUE(run.WaitFor([&] {
    return run.screen().RowText(0) == title && run.screen().RowText(2) == kSavePrompt;
  })) << run.screen().Text();
  ASSERT_TRUE(run.Answer(c.save));
  ExpectExitZero(run);
  // The bookmark is looked up and saved under the one name; no other file is made.
  EXPECT_THAT(BookmarkFiles(fixture), ::testing::ElementsAre(file));
  EXPECT_EQ(ReadWholeFile(fixture.Path(file)), BookmarkBytes(c.saved));
}

INSTANTIATE_TEST_SUITE_P(
    ViewerTest, PagingRunTest,
    ::testing::Values(
        // Forward by whole pages to the last, which ends with the book's last line and stays:
        // the same page again shows nothing new to wait for, and Back from it tells where it
        // stayed.
        PagingCase{"ForwardToTheLastPageAndBackSavedWhenAsked",
                   "gen",
                   0,
                   std::nullopt,
                   {{"N\r", 0},
                    {"F\r", 20},
                    {"F\r", 40},
                    {"F\r", 60},
                    {"F\r", 80},
                    {"F\r", kNoWait},
                    {"B\r", 60}},
                   'Y',
                   61},
        PagingCase{
            "TheBookmarkLoadedOpensItsPage", "gen", 0, 61, {{"Y\r", 60}, {"B\r", 40}}, 'Y', 41},
        // Enter alone answers as the last answer did; "N" at the save prompt keeps the bookmark.
        PagingCase{"TheBookmarkDeclinedIsLeftAsItWas",
                   "gen",
                   0,
                   41,
                   {{"N\r", 0}, {"F\r", 20}, {"\r", 40}},
                   'N',
                   41},
        // A bookmark just made holds position 0, which is the first page as 1 is, and pages on
        // from it as from 1.
        PagingCase{"ANewBookmarkLoadedOpensTheFirstPageAndPagesOnByWholePages",
                   "gen",
                   0,
                   std::nullopt,
                   {{"Y\r", 0}, {"F\r", 20}},
                   'Y',
                   21},
        // Enter alone declines the stored bookmark; Forward keeps the one page, so the bookmark
        // saved after it is the first page's.
        PagingCase{"AShortBookIsOnePageThatForwardKeeps",
                   "rev",
                   5,
                   3,
                   {{"\r", 0}, {"F\r", kNoWait}},
                   'Y',
                   1},
        // A book file of the current directory comes before the programs' own.
        PagingCase{"TheCurrentDirectorysBookIsRead", "REV", 7, std::nullopt, {{"N\r", 0}}, 'Y', 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Ctrl-R at the page prompt: the top left of the page in block letters, moved by a key over
// the frozen screen; ESC gives the page and the cursor back as they were.
TEST_F(ViewerTest, CtrlRZoomsIntoThePageAndEscGivesItBack) {
  ViewerRun run(fixture_, {"gen"});
  ASSERT_STARTED(run);
  ASSERT_NO_FATAL_FAILURE(WaitForLoadPrompt(run));
  ASSERT_TRUE(run.Answer('N'));
  ASSERT_TRUE(run.WaitForPage(0, 100)) << run.screen().Text();
  const std::string page = run.screen().Text();
  const VtermScreen::Place cursor = run.screen().Cursor();

  ASSERT_TRUE(run.process().Write("\x12"));
  // "Books Of T", "Line 000", and the page's third row, which is blank.
  ASSERT_TRUE(run.WaitFor([&] {
    return BlockLetters(run.screen(), 0, 10) == "Books Of T" &&
           BlockLetters(run.screen(), 2, 10) == "Line 000  ";
  })) << run.screen().Text();
  ASSERT_TRUE(run.process().Write("x"));
  ASSERT_TRUE(run.WaitFor([&] { return BlockLetters(run.screen(), 0, 10) == "he Old Tes"; }))
      << run.screen().Text();

  ASSERT_TRUE(run.process().Write("\x1b"));
  ASSERT_TRUE(run.WaitFor([&] {
    return run.screen().Text() == page && run.screen().Cursor().column == cursor.column &&
           run.screen().Cursor().row == cursor.row;
  })) << run.screen().Text();
  ASSERT_TRUE(run.Answer('R'));
  ASSERT_TRUE(run.WaitForRow(2, kSavePrompt)) << run.screen().Text();
  ASSERT_TRUE(run.Answer('N'));
  ExpectExitZero(run);
}

TEST_F(ViewerTest, PhmIsPhilemonAndPhiPhilippians) {
  struct Case {
    const char* parameter;
    const char* title;
    int records;
  };
  ASSERT_TRUE(fixture_.MakeBook("PHM", NumberedLines(2)));
  ASSERT_TRUE(fixture_.MakeBook("PHI", NumberedLines(3)));
  for (const Case& c : {Case{"phm", "Books Of The New Testament: Philemon", 2},
                        Case{"phi", "Books Of The New Testament: Phillipians", 3}}) {
    SCOPED_TRACE(c.parameter);
    ViewerRun run(fixture_, {c.parameter});
    ASSERT_STARTED(run);
    ASSERT_NO_FATAL_FAILURE(WaitForLoadPrompt(run));
    ASSERT_TRUE(run.Answer('N'));
    ASSERT_TRUE(run.WaitForPage(0, c.records, c.title)) << run.screen().Text();
    ASSERT_TRUE(run.Answer('R'));
    ASSERT_TRUE(run.WaitForRow(2, kSavePrompt));
    ASSERT_TRUE(run.Answer('N'));
    ExpectExitZero(run);
  }
}

struct MessageCase {
  const char* name;
  std::vector<std::string> arguments;
  const char* message;
};

void PrintTo(const MessageCase& c, std::ostream* out) {
  *out << c.name;
}

class ViewerMessageTest : public ::testing::TestWithParam<MessageCase> {};

// The viewer ends at once after its message, which is left readable in the shell.
TEST_P(ViewerMessageTest, EndsWithItsMessageAndNoBookmark) {
  DoorFixture fixture;
  ASSERT_TRUE(fixture.MakeBook("GEN", NumberedLines(3)));
  ViewerRun run(fixture, GetParam().arguments);
  ASSERT_STARTED(run);
  ExpectExitZero(run);
  const std::string& output = run.process().output();
  EXPECT_THAT(output, HasSubstr(GetParam().message));
  EXPECT_THAT(output, Not(HasSubstr(kLoadPrompt)));
  EXPECT_THAT(BookmarkFiles(fixture), ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    ViewerTest, ViewerMessageTest,
    ::testing::Values(
        MessageCase{"NoParameter", {}, "Book name not given!"},
        MessageCase{"TwoParameters", {"gen", "rev"}, "Book name not given!"},
        MessageCase{
            "UnknownBook",
            {"xxx"},
            "Unable to find proper book name!  Please check the spelling of the *.QLY file."},
        MessageCase{
            "TwoCharacters",
            {"ge"},
            "Unable to find proper book name!  Please check the spelling of the *.QLY file."}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the bookmark goes when the viewer should not or cannot write it beside the book: a
// book only beside the program, a door's reading places of the same name in the current
// directory, or no user data directory to be made; and what the reader is told then.
struct PlaceCase {
  const char* name;
  bool book_here;         // GEN.qly in the current directory; else only beside the program
  bool door_places_here;  // gen.usr in the current directory holds a door's reading places
  const char* data_home;  // XDG_DATA_HOME, under the test's directory ("" leaves it unset)
  const char* saved_in;   // where gen.usr is then saved, under the test's directory; "" none
  int code;               // the exit code
  const char* message;    // what standard error says, ROOT for the test's directory; "" nothing
};

void PrintTo(const PlaceCase& c, std::ostream* out) {
  *out << c.name;
}

class BookmarkPlaceTest : public ::testing::TestWithParam<PlaceCase> {};

// A door's 45-byte reading-place records, as a door directory holds them.
std::string DoorPlaces() {
  std::string bytes;
  for (const char* name : {"JOHN SMITH", "MARY JONES"}) {
    std::string record(45, '\0');
    record[0] = char(std::string(name).size());
    record.replace(1, std::string(name).size(), name);
    record[41] = 18;
    bytes += record;
  }
  return bytes;
}

TEST_P(BookmarkPlaceTest, SavesWhereItMayAndSaysWhenItCannot) {
  const PlaceCase& c = GetParam();
  DoorFixture root;  // the test's directory: the current one, the program's and the homes
  DoorFixture here;
  DoorFixture programs;
  const std::string program = programs.Path("quillview");
  std::filesystem::copy_file(BinaryPath("quillview"), program);
  ASSERT_TRUE((c.book_here ? here : programs).MakeBook("GEN", NumberedLines(5)));
  if (c.door_places_here) WriteWholeFile(here.Path("gen.usr"), DoorPlaces());
  WriteWholeFile(root.Path("a-file"), "not a directory");
  const Environment environment = {{"HOME", root.Path("home")},
                                   {"XDG_DATA_HOME", *c.data_home ? root.Path(c.data_home) : ""}};

  ViewerRun run(here, {"gen"}, false, environment, program);
  ASSERT_STARTED(run);
  ASSERT_NO_FATAL_FAILURE(WaitForLoadPrompt(run));
  ASSERT_TRUE(run.Answer('N'));
  ASSERT_TRUE(run.WaitForPage(0, 5)) << run.screen().Text();
  ASSERT_TRUE(run.Answer('R'));
  ASSERT_TRUE(run.WaitForRow(2, kSavePrompt)) << run.screen().Text();
  ASSERT_TRUE(run.Answer('Y'));
  std::optional<ExitStatus> status = run.WaitForExit();
  ASSERT_TRUE(status) << "still running; screen:\n" << run.screen().Text();
  EXPECT_TRUE(status->exited && status->code == c.code) << status->Describe();

  if (*c.saved_in) {
    // Made at the start under the name asked for, as beside a book.
    EXPECT_EQ(ReadWholeFile(root.Path(std::string(c.saved_in) + "/gen.usr")), BookmarkBytes(1));
  }
  if (*c.message) {
    std::string message = c.message;
    for (size_t at; (at = message.find("ROOT")) != std::string::npos;) {
      message.replace(at, 4, root.dir());
    }
    EXPECT_THAT(run.process().output(), HasSubstr(message));
  } else {
    EXPECT_THAT(run.process().output(), Not(HasSubstr("quillview:")));
  }
  // Nothing is written beside the book or the program.
  EXPECT_EQ(ReadWholeFile(here.Path("gen.usr")), c.door_places_here ? DoorPlaces() : "");
  EXPECT_THAT(BookmarkFiles(programs), ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    ViewerTest, BookmarkPlaceTest,
    ::testing::Values(
        PlaceCase{"ABookBesideTheProgramKeepsItsBookmarkInTheUsersDataDirectory", false, false,
                  "data", "data/quillery", 0, ""},
        PlaceCase{"WithoutXdgDataHomeThatIsUnderHome", false, false, "",
                  "home/.local/share/quillery", 0, ""},
        PlaceCase{"ADoorsReadingPlacesBesideTheBookAreLeftAlone", true, true, "data",
                  "data/quillery", 0, ""},
        PlaceCase{"ADataDirectoryThatCannotBeMadeIsASaveThatFailsAndSaysWhy", true, true,
                  "a-file/data", "", 3,
                  "quillview: the bookmark was not saved in ROOT/a-file/data/quillery/GEN.usr: "
                  "cannot make ROOT/a-file/data: Not a directory"}),
    [](const auto& info) { return std::string(info.param.name); });

// A book in neither place is an error that names both, not an empty book.
TEST(ViewerBookTest, ABookFoundNowhereIsAnErrorNamingWhereItWasLookedFor) {
  DoorFixture here;
  DoorFixture programs;
  const std::string program = programs.Path("quillview");
  std::filesystem::copy_file(BinaryPath("quillview"), program);
  ViewerRun run(here, {"rev"}, false, {}, program);
  ASSERT_STARTED(run);
  std::optional<ExitStatus> status = run.WaitForExit();
  ASSERT_TRUE(status) << "still running; screen:\n" << run.screen().Text();
  EXPECT_TRUE(status->exited && status->code == 2) << status->Describe();
  EXPECT_THAT(run.process().output(),
              HasSubstr("quillview: no book REV.qly in the current directory or in " +
                        programs.dir() + "/"));
  EXPECT_THAT(run.process().output(), Not(HasSubstr(kLoadPrompt)));
  EXPECT_THAT(BookmarkFiles(here), ::testing::IsEmpty());
}

// make test-deb runs these against the installed viewer as an ordinary user, with the installed
// books' directory; they are skipped otherwise. Run where the books lie, or in a door's
// directory, the viewer reads the installed book and keeps its bookmark in the user's data
// directory; nothing is written beside the books or the door's files.
struct InstalledCase {
  const char* name;
  bool in_books;          // the current directory is the installed books' one; else a door's
  const char* data_home;  // XDG_DATA_HOME under the test's directory, "" to leave it unset
  int code;
  const char* saved_in;  // where gen.usr is saved, under the test's directory; "" nowhere
};

void PrintTo(const InstalledCase& c, std::ostream* out) {
  *out << c.name;
}

class InstalledViewerTest : public ::testing::TestWithParam<InstalledCase> {};

TEST_P(InstalledViewerTest, ReadsTheInstalledBookAndKeepsTheBookmarkInTheUsersDirectory) {
  const char* viewer = std::getenv("QUILL_INSTALLED_VIEWER");
  const char* books = std::getenv("QUILL_INSTALLED_BOOKS");
  if (viewer == nullptr || *viewer == '\0' || books == nullptr)
    GTEST_SKIP() << "QUILL_INSTALLED_VIEWER and QUILL_INSTALLED_BOOKS name no installed viewer";
  const InstalledCase& c = GetParam();
  DoorFixture root;
  DoorFixture door;
  WriteWholeFile(door.Path("GEN.usr"), DoorPlaces());
  WriteWholeFile(root.Path("a-file"), "not a directory");
  const std::vector<std::string> books_before = BookmarkFilesIn(books);

  PtyProcess process;
  VtermScreen screen;
  ProcessOptions options;
  options.program = viewer;
  options.arguments = {"gen"};
  options.working_directory = c.in_books ? std::string(books) : door.dir();
  options.environment = {{"BLIND", ""},
                         {"HOME", root.Path("home")},
                         {"XDG_DATA_HOME", *c.data_home ? root.Path(c.data_home) : ""}};
  ASSERT_TRUE(process.Start(options)) << process.error();
  const auto shown = [&](const std::string& text) {
    return PumpUntil(process, screen, [&] { return screen.Contains(text); });
  };
  ASSERT_TRUE(shown(kLoadPrompt)) << screen.Text();
  ASSERT_TRUE(process.Write("N\r"));
  ASSERT_TRUE(shown("In the beginning God created the heaven and the earth.")) << screen.Text();
  ASSERT_TRUE(process.Write("R\r"));
  ASSERT_TRUE(shown(kSavePrompt)) << screen.Text();
  ASSERT_TRUE(process.Write("Y\r"));
  std::optional<ExitStatus> status = tests::WaitForExit(process, screen);
  ASSERT_TRUE(status) << "still running; screen:\n" << screen.Text();
  EXPECT_TRUE(status->exited && status->code == c.code) << status->Describe();
  if (*c.saved_in) {
    EXPECT_EQ(ReadWholeFile(root.Path(std::string(c.saved_in) + "/gen.usr")), BookmarkBytes(1));
  } else {
    EXPECT_THAT(process.output(), HasSubstr("quillview: the bookmark was not saved in "));
  }
  EXPECT_EQ(BookmarkFilesIn(books), books_before);
  EXPECT_EQ(ReadWholeFile(door.Path("GEN.usr")), DoorPlaces());
}

INSTANTIATE_TEST_SUITE_P(
    Installed, InstalledViewerTest,
    ::testing::Values(InstalledCase{"WhereTheBooksLie", true, "", 0, "home/.local/share/quillery"},
                      InstalledCase{"InADoorsDirectory", false, "data", 0, "data/quillery"},
                      InstalledCase{"WithNoDataDirectoryToMake", true, "a-file/data", 3, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The viewer is built without the door's memory manager.
// Nothing could ever end the reading without a terminal: the viewer says so and ends, with no
// bookmark made.
TEST_F(ViewerTest, WithoutATerminalSaysSoAndEnds) {
  constexpr const char* kNeedsATerminal = "quillview needs a terminal";
  // Standard input closed and standard output a pipe, as `quillview gen </dev/null >log` has it.
  const Captured piped = RunCaught({BinaryPath("quillview"), "gen"}, {}, fixture_.dir(), 5000);
  ASSERT_TRUE(piped.exited) << "still running";
  EXPECT_EQ(piped.code, 1);
  EXPECT_THAT(piped.out, HasSubstr(kNeedsATerminal));

  // On a terminal that the settings keep the screen off, or that cannot place its cursor.
  const std::vector<std::pair<std::string, std::string>> cases[] = {
      {{"QUILL_CONSOLE", "none"}},
      {{"TERM", "dumb"}},
  };
  for (const auto& environment : cases) {
    SCOPED_TRACE(environment[0].first + "=" + environment[0].second);
    PtyProcess viewer;
    VtermScreen screen;
    ProcessOptions options;
    options.program = BinaryPath("quillview");
    options.arguments = {"gen"};
    options.environment = environment;
    options.working_directory = fixture_.dir();
    ASSERT_TRUE(viewer.Start(options)) << viewer.error();
    const std::optional<ExitStatus> status = tests::WaitForExit(viewer, screen, 5000);
    ASSERT_TRUE(status) << "still running; screen:\n" << screen.Text();
    EXPECT_TRUE(status->exited && status->code == 1) << status->Describe();
    EXPECT_TRUE(screen.Contains(kNeedsATerminal)) << screen.Text();
  }
  EXPECT_THAT(BookmarkFiles(fixture_), ::testing::IsEmpty());
}

TEST(ViewerBinaryTest, HoldsNoSymbolOfTheVirtualHeap) {
  std::string command = "nm -C '" + BinaryPath("quillview") + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string symbols;
  char buffer[4096];
  size_t count;
  while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0) symbols.append(buffer, count);
  ASSERT_EQ(pclose(pipe), 0) << symbols.substr(0, 500);
  ASSERT_THAT(symbols, HasSubstr("viewer::ViewerMain("));  // the table was read
  std::string lower = symbols;
  for (char& c : lower) c = char(std::tolower(uint8_t(c)));
  EXPECT_THAT(lower, Not(HasSubstr("vheap")));
}

}  // namespace
}  // namespace tests
