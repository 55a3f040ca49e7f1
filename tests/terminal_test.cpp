// The sysop's terminal seen from outside: the probe program runs on a pseudo-terminal and what
// it shows is read from a terminal emulator's screen.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/pty_process.h"
#include "tests/support/screen_wait.h"
#include "tests/support/vterm_screen.h"

namespace tests {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Where the probe parks the cursor (0-based), and the rows of what it draws.
constexpr VtermScreen::Place kParkedCursor{19, 9};
constexpr int kKeyRow = 8;

ProcessOptions ProbeOptions(std::vector<std::string> arguments,
                            std::vector<std::pair<std::string, std::string>> environment = {}) {
  ProcessOptions options;
  options.program = BinaryPath("console_probe");
  options.arguments = std::move(arguments);
  options.environment = std::move(environment);
  return options;
}

bool CursorParked(const VtermScreen& screen) {
  VtermScreen::Place cursor = screen.Cursor();
  return cursor.column == kParkedCursor.column && cursor.row == kParkedCursor.row;
}

// Waits until the probe's whole first screen has been drawn.
void WaitForProbeScreen(PtyProcess& process, VtermScreen& screen, const char* last_text) {
  ASSERT_TRUE(PumpUntil(process, screen, [&] {
    return screen.Contains(last_text) && CursorParked(screen);
  })) << screen.Text();
}

TEST(TerminalTest, ShowsVideoMemoryInCodePage437WithThePcColours) {
  PtyProcess process;
  VtermScreen screen;
  ASSERT_TRUE(process.Start(ProbeOptions({}))) << process.error();
  WaitForProbeScreen(process, screen, "Bottom row");

  EXPECT_TRUE(screen.AltScreen());
  EXPECT_EQ(screen.RowText(2), "    ╔══════════╗");
  EXPECT_EQ(screen.RowText(3), "    ║  QUILL   ║");
  EXPECT_EQ(screen.RowText(4), "    ╚══════════╝");
  EXPECT_EQ(screen.RowText(1), "BLINK " + std::string(74, 'x'));
  EXPECT_EQ(screen.RowText(24), "Bottom row");

  // Bright yellow on blue, drawn with the bright colour itself on a 256-colour terminal.
  for (int column : {4, 7, 15}) {
    VtermScreen::Cell cell = screen.CellAt(column, 3);
    EXPECT_EQ(cell.foreground.index, 11) << "column " << column;
    EXPECT_EQ(cell.background.index, 4) << "column " << column;
    EXPECT_FALSE(cell.blink);
  }
  VtermScreen::Cell blinking = screen.CellAt(0, 1);
  EXPECT_TRUE(blinking.blink);
  EXPECT_EQ(blinking.foreground.index, 1);  // the PC's red
  EXPECT_FALSE(screen.CellAt(6, 1).blink);

  EXPECT_TRUE(screen.CursorVisible());
  ASSERT_TRUE(process.Write("\x1bx"));
  std::optional<ExitStatus> status = WaitForExit(process, screen);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->exited && status->code == 0) << status->Describe();
  EXPECT_FALSE(screen.AltScreen());
}

TEST(TerminalTest, TypedKeysArriveAsPcKeyWords) {
  struct TypedKey {
    const char* bytes;
    const char* key_word;
  };
  const TypedKey kKeys[] = {
      {"a", "1E61"},        {"Q", "1051"},      {"\r", "1C0D"},     {"\x7f", "0E08"},
      {"\b", "0E08"},       {"\x1b[D", "4B00"}, {"\x1bOP", "3B00"}, {"\x1b", "011B"},
      {"\x1b[21~", "4400"}, {"\x03", "2E03"},
  };
  PtyProcess process;
  VtermScreen screen;
  ASSERT_TRUE(process.Start(ProbeOptions({}))) << process.error();
  WaitForProbeScreen(process, screen, "Bottom row");

  std::string shown;
  for (const TypedKey& key : kKeys) {
    ASSERT_TRUE(process.Write(key.bytes));
    shown += (shown.empty() ? "" : " ") + std::string(key.key_word);
    // One key at a time, so that a lone Esc stands alone and each word is told apart.
    ASSERT_TRUE(PumpUntil(process, screen, [&] { return screen.RowText(kKeyRow) == shown; }))
        << "after " << key.key_word << ": " << screen.RowText(kKeyRow);
  }
  // Alt+X is the probe's end key: it ends, and its last screen showed the key word.
  ASSERT_TRUE(process.Write("\x1bx"));
  std::optional<ExitStatus> status = WaitForExit(process, screen);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->exited && status->code == 0) << status->Describe();
  EXPECT_THAT(screen.received(), HasSubstr("2D00"));
}

TEST(TerminalTest, HiddenCursorShapeHidesTheCursorUntilTheEnd) {
  PtyProcess process;
  VtermScreen screen;
  ASSERT_TRUE(process.Start(ProbeOptions({"hidecursor"}))) << process.error();
  ASSERT_TRUE(PumpUntil(process, screen, [&] {
    return screen.Contains("Bottom row") && !screen.CursorVisible();
  })) << screen.Text();
  ASSERT_TRUE(process.Write("\x1bx"));
  ASSERT_TRUE(WaitForExit(process, screen));
  EXPECT_TRUE(screen.CursorVisible());
}

// How the probe ends: through Halt (its exit code, then its message in the shell), killed by a
// signal that ends it at once, or at once on a second termination signal when the first did not
// end it within the grace. A second termination signal within the grace, and SIGPIPE, change
// nothing: the probe ends through Halt on its end key.
enum class Ending { kHalt, kKilled, kSecondSignal, kSecondSignalAbsorbed, kIgnored };

struct WayOut {
  const char* name;
  int signal_number;  // 0: the end key
  Ending ending;
};

class GivingBackTest : public ::testing::TestWithParam<WayOut> {};

TEST_P(GivingBackTest, LeavesTheTerminalAsItWas) {
  const WayOut& way = GetParam();
  const bool second_signal =
      way.ending == Ending::kSecondSignal || way.ending == Ending::kSecondSignalAbsorbed;
  PtyProcess process;
  VtermScreen screen;
  termios before = process.Termios();
  std::vector<std::string> arguments = {"exit=3", "message=Goodbye from the probe"};
  if (second_signal) arguments.push_back("ignoreend");
  // No grace at all, rather than a test that waits out the real one.
  if (way.ending == Ending::kSecondSignal) arguments.push_back("grace=0");
  ASSERT_TRUE(process.Start(ProbeOptions(arguments))) << process.error();
  WaitForProbeScreen(process, screen, "Bottom row");
  ASSERT_FALSE(SameTermios(before, process.Termios())) << "the probe runs in raw mode";

  if (way.signal_number != 0) {
    ASSERT_TRUE(process.Signal(way.signal_number));
    if (second_signal) {
      // Signals sent together may arrive as one; the second goes once the first has come.
      ASSERT_TRUE(WaitForText(process, screen, "Asked to end")) << screen.Text();
      ASSERT_TRUE(process.Signal(way.signal_number == SIGHUP ? SIGTERM : way.signal_number));
    }
  }
  // A signal is taken before a key typed after it.
  if (way.signal_number == 0 || way.ending == Ending::kSecondSignalAbsorbed ||
      way.ending == Ending::kIgnored) {
    ASSERT_TRUE(process.Write("\x1bx"));
  }
  std::optional<ExitStatus> status = WaitForExit(process, screen);
  ASSERT_TRUE(status);
  const bool halted = way.ending == Ending::kHalt || way.ending == Ending::kSecondSignalAbsorbed ||
                      way.ending == Ending::kIgnored;
  if (halted) {
    EXPECT_TRUE(status->exited && status->code == 3) << status->Describe();
  } else if (way.ending == Ending::kKilled) {
    EXPECT_FALSE(status->exited) << status->Describe();
    EXPECT_EQ(status->signal, way.signal_number) << status->Describe();
  } else {
    EXPECT_TRUE(status->exited && status->code == 128 + way.signal_number) << status->Describe();
  }
  termios after = process.Termios();
  EXPECT_TRUE(SameTermios(before, after))
      << "before " << DescribeTermios(before) << "\nafter  " << DescribeTermios(after);
  EXPECT_TRUE(screen.CursorVisible());
  EXPECT_FALSE(screen.AltScreen());
  if (halted) {
    // The program's message comes after the local screen is gone, on the shell's screen.
    EXPECT_TRUE(screen.Contains("Goodbye from the probe")) << screen.Text();
    const std::string& bytes = screen.received();
    EXPECT_GT(bytes.rfind("Goodbye from the probe"), bytes.rfind("\x1b[?1049l"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    TerminalTest, GivingBackTest,
    ::testing::Values(
        WayOut{"ExitCode", 0, Ending::kHalt}, WayOut{"Sigterm", SIGTERM, Ending::kHalt},
        WayOut{"Sighup", SIGHUP, Ending::kHalt}, WayOut{"Sigint", SIGINT, Ending::kHalt},
        WayOut{"SecondSigtermAfterTheGrace", SIGTERM, Ending::kSecondSignal},
        WayOut{"SigtermRightAfterSighup", SIGHUP, Ending::kSecondSignalAbsorbed},
        WayOut{"SecondSigintWithinTheGrace", SIGINT, Ending::kSecondSignalAbsorbed},
        WayOut{"Sigpipe", SIGPIPE, Ending::kIgnored}, WayOut{"Sigsegv", SIGSEGV, Ending::kKilled},
        WayOut{"Sigabrt", SIGABRT, Ending::kKilled}, WayOut{"Sigbus", SIGBUS, Ending::kKilled},
        WayOut{"Sigfpe", SIGFPE, Ending::kKilled}, WayOut{"Sigill", SIGILL, Ending::kKilled},
        WayOut{"Sigquit", SIGQUIT, Ending::kKilled}, WayOut{"Sigtrap", SIGTRAP, Ending::kKilled},
        WayOut{"Sigsys", SIGSYS, Ending::kKilled}, WayOut{"Sigxcpu", SIGXCPU, Ending::kKilled},
        WayOut{"Sigxfsz", SIGXFSZ, Ending::kIgnored}, WayOut{"Sigusr1", SIGUSR1, Ending::kKilled},
        WayOut{"Sigusr2", SIGUSR2, Ending::kKilled}, WayOut{"Sigalrm", SIGALRM, Ending::kKilled},
        WayOut{"Sigvtalrm", SIGVTALRM, Ending::kKilled},
        WayOut{"Sigprof", SIGPROF, Ending::kKilled}, WayOut{"Sigio", SIGIO, Ending::kKilled},
        WayOut{"Sigpwr", SIGPWR, Ending::kKilled}, WayOut{"Sigstkflt", SIGSTKFLT, Ending::kKilled},
        WayOut{"Sigrtmin", SIGRTMIN, Ending::kKilled},
        WayOut{"Sigrtmax", SIGRTMAX, Ending::kKilled}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TerminalTest, StartUpErrorNeverTouchesTheTerminal) {
  PtyProcess process;
  termios before = process.Termios();
  ASSERT_TRUE(process.Start(ProbeOptions({"quit", "exit=255", "message=Cannot start"})))
      << process.error();
  std::optional<ExitStatus> status = process.WaitForExit(kDefaultWaitMs);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->exited && status->code == 255) << status->Describe();
  EXPECT_EQ(process.output(), "Cannot start\r\n");
  EXPECT_TRUE(SameTermios(before, process.Termios()));
}

// A program that looks at the keyboard a while and ends, leaving only its message.
void ExpectNothingDrawn(const ProcessOptions& options, const std::string& output) {
  PtyProcess process;
  ASSERT_TRUE(process.Start(options)) << process.error();
  std::optional<ExitStatus> status = process.WaitForExit(kDefaultWaitMs);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->exited && status->code == 0) << status->Describe();
  EXPECT_EQ(process.output(), output);
}

TEST(TerminalTest, QuillConsoleNoneDrawsNothing) {
  ExpectNothingDrawn(ProbeOptions({"idle=20", "message=Headless"}, {{"QUILL_CONSOLE", "none"}}),
                     "Headless\r\n");
}

TEST(TerminalTest, LineOnStandardStreamsKeepsTheScreenOffThem) {
  ExpectNothingDrawn(ProbeOptions({"release", "idle=20", "message=Line"}), "Line\r\n");
}

TEST(TerminalTest, LineTakingStandardStreamsAfterwardsGetsThemBackClean) {
  PtyProcess process;
  VtermScreen screen;
  termios before = process.Termios();
  ASSERT_TRUE(process.Start(ProbeOptions({"releaselater", "idle=20", "message=Line"})))
      << process.error();
  std::optional<ExitStatus> status = WaitForExit(process, screen);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->exited && status->code == 0) << status->Describe();
  const std::string& bytes = screen.received();
  size_t left_at = bytes.rfind("\x1b[?1049l");
  ASSERT_NE(left_at, std::string::npos);
  EXPECT_LT(bytes.find("QUILL"), left_at);
  // Nothing of the local screen after it was given back: only the message.
  EXPECT_THAT(bytes.substr(left_at), ::testing::EndsWith("Line\r\n"));
  EXPECT_THAT(bytes.substr(left_at), ::testing::Not(HasSubstr("Keys")));
  EXPECT_FALSE(screen.AltScreen());
  EXPECT_TRUE(screen.CursorVisible());
  EXPECT_TRUE(SameTermios(before, process.Termios()));
}

class TerminalTypeTest : public ::testing::TestWithParam<const char*> {};

// A type the terminal library does not know, or one that cannot place its cursor: nothing is
// drawn, and the window-change handler set for the terminal is taken back with it.
TEST_P(TerminalTypeTest, UnusableTerminalRunsHeadless) {
  // The terminal library keeps a block it allocated while looking for a type it did not find;
  // a sanitized build would report it at the end, after the output this test compares.
  const char* asan_options = std::getenv("ASAN_OPTIONS");
  std::string no_leak_report = std::string(asan_options ? asan_options : "") + ":detect_leaks=0";
  ExpectNothingDrawn(ProbeOptions({"idle=20", "message=Headless", "winch"},
                                  {{"TERM", GetParam()}, {"ASAN_OPTIONS", no_leak_report}}),
                     "Headless\r\nSIGWINCH default\r\n");
}

INSTANTIATE_TEST_SUITE_P(TerminalTest, TerminalTypeTest, ::testing::Values("nonesuch", "dumb"));

TEST(TerminalTest, EightColourTerminalShowsBrightColoursAsBold) {
  PtyProcess process;
  VtermScreen screen;
  ASSERT_TRUE(process.Start(ProbeOptions({}, {{"TERM", "xterm"}}))) << process.error();
  WaitForProbeScreen(process, screen, "Bottom row");
  VtermScreen::Cell cell = screen.CellAt(7, 3);
  EXPECT_EQ(cell.ch, U'Q');
  EXPECT_EQ(cell.foreground.index, 3);
  EXPECT_TRUE(cell.bold);
  EXPECT_EQ(cell.background.index, 4);
  ASSERT_TRUE(process.Write("\x1bx"));
  ASSERT_TRUE(WaitForExit(process, screen));
}

TEST(TerminalTest, OutputToAPipeDrawsNothing) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  ProcessOptions options = ProbeOptions({"idle=20", "message=Piped"});
  options.stdout_fd = pipe_ends[1];
  PtyProcess process;
  ASSERT_TRUE(process.Start(options)) << process.error();
  close(pipe_ends[1]);
  EXPECT_EQ(ReadUntilClosed(pipe_ends[0]), "Piped\n");
  close(pipe_ends[0]);
  std::optional<ExitStatus> status = process.WaitForExit(kDefaultWaitMs);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->exited && status->code == 0) << status->Describe();
  EXPECT_THAT(process.output(), IsEmpty());
}

TEST(TerminalTest, DeviceNamedInQuillConsoleShowsTheScreenAndReadsItsKeys) {
  int line[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, line), 0);
  PtyProcess process;
  VtermScreen screen;
  ProcessOptions options =
      ProbeOptions({"message=On the device"}, {{"QUILL_CONSOLE", process.pty_name()}});
  options.stdin_fd = line[1];
  options.stdout_fd = line[1];
  ASSERT_TRUE(process.Start(options)) << process.error();
  close(line[1]);
  WaitForProbeScreen(process, screen, "Bottom row");

  // Keys come from the device, not from standard input.
  ASSERT_EQ(write(line[0], "a", 1), 1);
  ASSERT_TRUE(process.Write("\x1bx"));
  std::optional<ExitStatus> status = WaitForExit(process, screen);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->exited && status->code == 0) << status->Describe();
  EXPECT_THAT(screen.received(), HasSubstr("2D00"));
  EXPECT_THAT(screen.received(), ::testing::Not(HasSubstr("1E61")));
  EXPECT_EQ(ReadUntilClosed(line[0]), "On the device\n");
  close(line[0]);
}

TEST(TerminalTest, SmallerTerminalShowsTheTopLeftPartAndAResizeRedraws) {
  PtyProcess process(60, 20);
  VtermScreen screen(60, 20);
  ASSERT_TRUE(process.Start(ProbeOptions({}))) << process.error();
  WaitForProbeScreen(process, screen, "QUILL");
  EXPECT_EQ(screen.RowText(1), "BLINK " + std::string(54, 'x'));
  EXPECT_THAT(screen.RowText(2), StartsWith("    ╔═"));
  EXPECT_FALSE(screen.Contains("Bottom row"));

  process.Resize(80, 25);
  screen.Resize(80, 25);
  ASSERT_TRUE(PumpUntil(process, screen, [&] {
    return screen.RowText(24) == "Bottom row" && screen.RowText(1).size() == 80 &&
           CursorParked(screen);
  })) << screen.Text();
  EXPECT_EQ(screen.RowText(2), "    ╔══════════╗");
  ASSERT_TRUE(process.Write("\x1bx"));
  ASSERT_TRUE(WaitForExit(process, screen));
}

TEST(TerminalTest, FiftyRowScreenUsesFiftyRows) {
  PtyProcess process(80, 50);
  VtermScreen screen(80, 50);
  ASSERT_TRUE(process.Start(ProbeOptions({}, {{"QUILL_VIDEO", "color:50"}}))) << process.error();
  WaitForProbeScreen(process, screen, "Bottom row");
  EXPECT_EQ(screen.RowText(49), "Bottom row");
  ASSERT_TRUE(process.Write("\x1bx"));
  ASSERT_TRUE(WaitForExit(process, screen));
}

TEST(TerminalTest, DrawingCostsTheCellsThatChangedNotARedrawPerCharacter) {
  PtyProcess process;
  VtermScreen screen;
  ASSERT_TRUE(process.Start(ProbeOptions({"page"}))) << process.error();
  WaitForProbeScreen(process, screen, "PAGE DONE");
  for (int row = 11; row <= 22; ++row) {
    std::string expected;
    for (int column = 0; column < 79; ++column) expected += char('a' + (row + column) % 26);
    EXPECT_EQ(screen.RowText(row - 1), expected);
  }
  // The page is 948 characters, each written with a look at the keyboard behind it; the
  // first screen adds a few hundred cells and the sequences around them.
  EXPECT_LT(screen.received().size(), 3000u);

  size_t before_key = screen.received().size();
  ASSERT_TRUE(process.Write("a"));
  ASSERT_TRUE(PumpUntil(process, screen,
                        [&] { return screen.RowText(kKeyRow) == "1E61" && CursorParked(screen); }));
  // Four cells and the cursor's way there and back.
  EXPECT_LT(screen.received().size() - before_key, 40u);
  ASSERT_TRUE(process.Write("\x1bx"));
  ASSERT_TRUE(WaitForExit(process, screen));
}

// The harness's own screen, as later tests read a caller's: code page 437 drawn as its glyphs.
TEST(VtermScreenTest, CodePage437BytesAreDrawnAsTheirGlyphs) {
  VtermScreen screen(80, 25, VtermScreen::Encoding::kCp437);
  // Control bytes stay controls, as a BBS terminal takes them.
  screen.Feed("\xC9\xCD\xBB\x1b[1;33;44m\x82t\x1b[0m\r\n\x07");
  EXPECT_EQ(screen.RowText(0), "╔═╗ét");
  EXPECT_EQ(screen.RowText(1), "");
  VtermScreen::Cell cell = screen.CellAt(3, 0);
  EXPECT_EQ(cell.ch, U'é');
  EXPECT_TRUE(cell.bold);
  EXPECT_EQ(cell.foreground.index, 3);
  EXPECT_EQ(cell.background.index, 4);
  EXPECT_TRUE(screen.CellAt(0, 0).foreground.is_default);
  EXPECT_EQ(screen.Find("ét").column, 3);
  VtermScreen::Place cursor = screen.Cursor();
  EXPECT_EQ(cursor.column, 0);
  EXPECT_EQ(cursor.row, 1);
}

}  // namespace
}  // namespace tests
