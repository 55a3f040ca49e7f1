// Callers on real lines, with the door run as a whole program: a socket handed over as a
// descriptor (plain, telnet, UTF-8), the process's own pseudo-terminal as BBS packages run
// native doors, and a virtual null-modem cable made by socat; and every way a caller leaves,
// each of which must end the visit at once with the reading place and the closing log line.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/block_letters.h"
#include "tests/support/caller_line.h"
#include "tests/support/captured_run.h"
#include "tests/support/door_fixture.h"
#include "tests/support/pty_process.h"
#include "tests/support/screen_wait.h"
#include "tests/support/vterm_screen.h"

namespace tests {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using Clock = std::chrono::steady_clock;

// A caller who has gone is noticed at once. A second is far more than that takes; a door that
// waited for its next idle poll, or for its output to drain to nobody, would take as long or
// longer.
constexpr int kEndsAtOnceMs = 1000;

int MillisecondsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? int(left.count()) : 0;
}

std::string LineText(int number) {
  char text[32];
  std::snprintf(text, sizeof text, "Line %03d", number);
  return text;
}

// What the caller sees of the visit, step by step.
class Visit {
 public:
  // line_text: the text of the book's line of a record number, as the reader shows it; the
  // tests' own books hold "Line 000" and on.
  Visit(CallerLine& caller, std::string enter, std::function<std::string(int)> line_text = LineText)
      : caller_(caller), enter_(std::move(enter)), line_text_(std::move(line_text)) {}

  void When(const std::string& text, const std::string& keys) {
    ASSERT_TRUE(caller_.WaitForText(text)) << "waiting for " << text << "\n"
                                           << caller_.screen().Text();
    ASSERT_TRUE(caller_.Type(keys));
  }
  void Answer(const std::string& text, const std::string& answer) { When(text, answer + enter_); }

  // The name question of a door on a port of its own (quillery --ask-name).
  void GiveName(const std::string& name) {
    ASSERT_NO_FATAL_FAILURE(Answer("Your name, to keep your places:", name));
  }

  // The greeting, the screen-reader question, the press-space screen and the book-set menu,
  // into Genesis: its first page shown.
  void IntoGenesis() {
    ASSERT_NO_FATAL_FAILURE(Answer("Are you blind (Y/N)?", "n"));
    ASSERT_NO_FATAL_FAILURE(When("Press the SPACE bar to continue", " "));
    ASSERT_NO_FATAL_FAILURE(Answer("Please Select A Book Set?", "o"));
    ASSERT_NO_FATAL_FAILURE(Answer("(1-39 or R)?", "1"));
    ASSERT_NO_FATAL_FAILURE(WaitForPage(0));
  }

  // A page of Genesis whose first line is Line first, with the prompt under it.
  void WaitForPage(int first) {
    const VtermScreen& screen = caller_.screen();
    ASSERT_TRUE(caller_.Until([&] {
      return screen.RowText(0) == "Books of The Old Testament: Genesis" &&
             screen.RowText(2) == line_text_(first) &&
             screen.RowText(20) == line_text_(first + 18) &&
             screen.RowText(22) == "Please select: [F]  Forward   [B]  Back  [R]  Return?" &&
             screen.Cursor().row == 22;
    })) << "waiting for the page from "
        << line_text_(first) << "\n"
        << screen.Text();
  }

  void Page(const std::string& key, int first) {
    ASSERT_TRUE(caller_.Type(key + enter_));
    WaitForPage(first);
  }

  // From a page back out through the book list and the book-set menu, to the farewell.
  void OutOfGenesis() {
    ASSERT_TRUE(caller_.Type("r" + enter_));
    ASSERT_NO_FATAL_FAILURE(Answer("(1-39 or R)?", "r"));
    ASSERT_NO_FATAL_FAILURE(Answer("Please Select A Book Set?", "q"));
    ASSERT_TRUE(caller_.WaitForText("Thank you for reading with Quillery"))
        << caller_.screen().Text();
  }

 private:
  CallerLine& caller_;
  std::string enter_;
  std::function<std::string(int)> line_text_;
};

// A door installed with its books and display files, and a node whose DOOR.SYS names COM1.
class CallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = fixture_.InstallProgram("quillery");
    fixture_.InstallDisplayFiles();
    ASSERT_TRUE(fixture_.MakeBook("GEN", NumberedLines(100)));
    DoorSys door_sys;
    door_sys.port = "COM1:";
    node_ = fixture_.MakeNode("node1", door_sys);
  }

  ProcessOptions DoorOptions(std::vector<std::pair<std::string, std::string>> environment) const {
    ProcessOptions options;
    options.program = program_;
    options.arguments = {node_};
    options.working_directory = fixture_.dir();
    options.environment = std::move(environment);
    return options;
  }

  // A socket pair for the line: the door's end goes over as descriptor 3, the test keeps the
  // caller's end. A send buffer size other than 0 is set on the door's end.
  bool StartOnSocket(PtyProcess& door, const std::string& line, const std::string& console,
                     int send_buffer = 0) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
    if (send_buffer > 0 &&
        setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer) != 0) {
      return false;
    }
    ProcessOptions options = DoorOptions({{"QUILL_COM1", line}, {"QUILL_CONSOLE", console}});
    options.inherited = {{ends[1], 3}};
    const bool started = door.Start(options);
    close(ends[1]);
    caller_fd_ = ends[0];
    return started;
  }

  void TearDown() override {
    if (caller_fd_ >= 0) close(caller_fd_);
  }

  // The position kept in the caller's record of GEN.usr; INT32_MIN when there is none.
  int32_t SavedGenesisPosition() const {
    const std::string file = ReadWholeFile(node_ + "/GEN.usr");
    if (file.size() != 45) return INT32_MIN;
    uint32_t position = 0;
    for (int i = 0; i < 4; ++i) position |= uint32_t(uint8_t(file[41 + i])) << (8 * i);
    return int32_t(position);
  }

  std::string Log() const { return ReadWholeFile(node_ + "/QLY.log"); }

  static void ExpectExitCode0(const std::optional<ExitStatus>& status) {
    ASSERT_TRUE(status.has_value()) << "the door is still running";
    EXPECT_TRUE(status->exited && status->code == 0) << status->Describe();
  }

  // A caller on a serial device: the door opens it by its path, with its own terminal as the
  // sysop's screen; the caller reads a page forward and then the line goes.
  void ReadOverSerialDevice(const std::string& device, int caller_fd,
                            const std::function<void()>& line_goes) {
    PtyProcess door;
    VtermScreen local;
    ASSERT_TRUE(door.Start(DoorOptions({{"QUILL_COM1", device}}))) << door.error();
    CallerLine caller(caller_fd, VtermScreen::Encoding::kCp437, false);
    caller.WatchLocalScreen(&door, &local);
    Visit visit(caller, "\r");
    ASSERT_NO_FATAL_FAILURE(visit.IntoGenesis());
    ASSERT_NO_FATAL_FAILURE(visit.Page("f", 18));
    ASSERT_TRUE(caller.Until([&] { return local.RowText(2) == LineText(18); })) << local.Text();
    EXPECT_THAT(local.RowText(24), StartsWith(" 10 │ Test Caller"));

    line_goes();
    ExpectExitCode0(door.WaitForExit(kEndsAtOnceMs));
    EXPECT_EQ(SavedGenesisPosition(), 18);
    EXPECT_THAT(Log(), EndsWith(" End Of Operations: 0 Minutes Used\r\n"));
  }

  DoorFixture fixture_;
  std::string program_;
  std::string node_;
  int caller_fd_ = -1;
};

struct SocketLine {
  const char* name;
  const char* setting;   // QUILL_COM1
  bool telnet;           // the caller speaks telnet
  bool utf8;             // the caller's terminal takes UTF-8
  bool console_by_name;  // QUILL_CONSOLE names the door's terminal rather than auto
};

void PrintTo(const SocketLine& line, std::ostream* out) {
  *out << line.name;
}

class SocketLineTest : public CallerTest, public ::testing::WithParamInterface<SocketLine> {};

TEST_P(SocketLineTest, CallerReadsABookAndTheSysopSeesTheVisitWithItsStatusLine) {
  const SocketLine& line = GetParam();
  PtyProcess door;
  VtermScreen local;
  ASSERT_TRUE(StartOnSocket(door, line.setting, line.console_by_name ? door.pty_name() : "auto"))
      << door.error();
  CallerLine caller(caller_fd_,
                    line.utf8 ? VtermScreen::Encoding::kUtf8 : VtermScreen::Encoding::kCp437,
                    line.telnet);
  caller.WatchLocalScreen(&door, &local);
  // A telnet client ends a line with CR LF.
  Visit visit(caller, line.telnet ? "\r\n" : "\r");

  ASSERT_TRUE(caller.WaitForText("Are you blind (Y/N)?")) << caller.screen().Text();
  if (line.telnet) {
    EXPECT_THAT(caller.commands(),
                ::testing::IsSupersetOf({Command(kWill, kEcho), Command(kWill, kSuppressGoAhead)}));
    // The client's own negotiations, made of bytes the question would take as answers ("Y",
    // "N"), are settled and never reach the prompt.
    ASSERT_TRUE(caller.SendRaw(Command(kWill, kWindowSize) +
                               std::string{kIac, kSb, kWindowSize, 0, 'N', 0, 'Y', kIac, kSe} +
                               Command(kDo, 'Y') + Command(kWill, 'N')));
    ASSERT_TRUE(caller.Until([&] {
      const auto& got = caller.commands();
      return std::find(got.begin(), got.end(), Command(kDont, 'N')) != got.end() &&
             std::find(got.begin(), got.end(), Command(kWont, 'Y')) != got.end();
    })) << "the door did not refuse the options it does not have";
  }
  ASSERT_NO_FATAL_FAILURE(visit.Answer("Are you blind (Y/N)?", "n"));
  ASSERT_NO_FATAL_FAILURE(visit.When("Press the SPACE bar to continue", " "));
  EXPECT_THAT(caller.screen().received(), HasSubstr("Are you blind (Y/N)? N\r\n"));
  // The display file's frame, in code page 437, reaches the caller as its own terminal shows it.
  EXPECT_TRUE(caller.screen().Contains("╔") || caller.screen().Contains("═"))
      << caller.screen().Text();
  ASSERT_NO_FATAL_FAILURE(visit.Answer("Please Select A Book Set?", "o"));
  ASSERT_NO_FATAL_FAILURE(visit.Answer("(1-39 or R)?", "1"));
  ASSERT_NO_FATAL_FAILURE(visit.WaitForPage(0));
  ASSERT_NO_FATAL_FAILURE(visit.Page("f", 18));
  ASSERT_NO_FATAL_FAILURE(visit.Page("f", 36));
  ASSERT_NO_FATAL_FAILURE(visit.Page("b", 18));

  // The sysop sees the same page, and under it the caller's status line.
  ASSERT_TRUE(caller.Until([&] {
    const std::string status = local.RowText(24);
    return local.RowText(2) == LineText(18) && status.find("Test Caller") != std::string::npos &&
           status.ends_with("│  60");
  })) << local.Text();
  EXPECT_THAT(local.RowText(24), StartsWith(" 10 │ Test Caller"));
  EXPECT_THAT(local.RowText(24), HasSubstr("│ Testville"));
  EXPECT_EQ(local.CellAt(0, 24).background.index, 1) << "the PC's red";

  ASSERT_NO_FATAL_FAILURE(visit.OutOfGenesis());
  ExpectExitCode0(door.WaitForExit(kDefaultWaitMs));
  EXPECT_EQ(SavedGenesisPosition(), 18);
  EXPECT_THAT(Log(), EndsWith(" End Of Operations: 0 Minutes Used\r\n"));
  // The local screen never went out on the caller's line.
  EXPECT_THAT(caller.screen().received(), Not(HasSubstr("\x1b[?1049h")));
}

INSTANTIATE_TEST_SUITE_P(CallerTest, SocketLineTest,
                         ::testing::Values(SocketLine{"Plain", "fd:3", false, false, false},
                                           SocketLine{"Telnet", "fd:3,telnet", true, false, true},
                                           SocketLine{"TelnetUtf8", "fd:3,telnet,utf8", true, true,
                                                      false}),
                         [](const auto& info) { return std::string(info.param.name); });

class StdioLineTest : public CallerTest, public ::testing::WithParamInterface<const char*> {};

// As BBS packages run native doors: the caller's connection is the door's own terminal.
TEST_P(StdioLineTest, CallerOnTheDoorsOwnTerminalGetsItBackAsItWas) {
  PtyProcess door;
  const termios before = door.Termios();
  std::vector<std::pair<std::string, std::string>> environment = {{"QUILL_COM1", "stdio"}};
  if (*GetParam() != '\0') environment.push_back({"QUILL_CONSOLE", GetParam()});
  ASSERT_TRUE(door.Start(DoorOptions(environment))) << door.error();
  CallerLine caller(door.master_fd(), VtermScreen::Encoding::kCp437, false);
  Visit visit(caller, "\r");

  ASSERT_TRUE(caller.WaitForText("Are you blind (Y/N)?")) << caller.screen().Text();
  EXPECT_FALSE(SameTermios(before, door.Termios())) << "the line runs in raw mode";
  ASSERT_NO_FATAL_FAILURE(visit.IntoGenesis());
  ASSERT_NO_FATAL_FAILURE(visit.Page("f", 18));
  ASSERT_NO_FATAL_FAILURE(visit.Page("f", 36));
  ASSERT_NO_FATAL_FAILURE(visit.Page("b", 18));
  ASSERT_NO_FATAL_FAILURE(visit.OutOfGenesis());
  std::optional<ExitStatus> status = door.WaitForExit(kDefaultWaitMs);
  caller.Receive(door.Read(0));
  ExpectExitCode0(status);

  const termios after = door.Termios();
  EXPECT_TRUE(SameTermios(before, after))
      << "before " << DescribeTermios(before) << "\nafter  " << DescribeTermios(after);
  EXPECT_EQ(SavedGenesisPosition(), 18);
  // Neither the local screen nor its status line was drawn on the caller's terminal.
  EXPECT_THAT(caller.screen().received(), Not(HasSubstr("\x1b[?1049h")));
  EXPECT_THAT(caller.screen().received(), Not(HasSubstr("Test Caller")));
}

INSTANTIATE_TEST_SUITE_P(CallerTest, StdioLineTest, ::testing::Values("", "none"),
                         [](const auto& info) {
                           return std::string(*info.param == '\0' ? "ConsoleUnset" : "ConsoleNone");
                         });

// The caller's line on the door's own terminal, and the sysop's screen on another one that
// QUILL_CONSOLE names.
TEST_F(CallerTest, SysopWatchesAStdioCallerOnAnotherTerminal) {
  PtyProcess door;
  PtyProcess console;  // only its terminal: the sysop's screen
  VtermScreen local;
  ASSERT_TRUE(door.Start(DoorOptions({{"QUILL_CONSOLE", console.pty_name()}}))) << door.error();
  CallerLine caller(door.master_fd(), VtermScreen::Encoding::kCp437, false);
  caller.WatchLocalScreen(&console, &local);
  Visit visit(caller, "\r");
  ASSERT_NO_FATAL_FAILURE(visit.IntoGenesis());
  ASSERT_NO_FATAL_FAILURE(visit.Page("f", 18));
  ASSERT_TRUE(caller.Until([&] { return local.RowText(2) == LineText(18); })) << local.Text();
  EXPECT_THAT(local.RowText(24), StartsWith(" 10 │ Test Caller"));
  ASSERT_NO_FATAL_FAILURE(visit.OutOfGenesis());
  ExpectExitCode0(door.WaitForExit(kDefaultWaitMs));
  EXPECT_THAT(caller.screen().received(), Not(HasSubstr("Test Caller")));
}

// The sysop's window grows while the caller sits at a page: the local screen is drawn anew at
// the new size soon after, though the door sleeps on until the caller's next key or minute. The
// door's own terminal signals the change; another terminal named for the screen is looked at.
class SysopWindowTest : public CallerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SysopWindowTest, AWindowResizedWhileTheCallerIsIdleIsDrawnAnewSoonAfter) {
  const bool own_terminal = GetParam();
  PtyProcess door(60, 20);
  PtyProcess other(60, 20);  // only its terminal
  PtyProcess& console = own_terminal ? door : other;
  VtermScreen local(60, 20);
  ASSERT_TRUE(StartOnSocket(door, "fd:3", console.pty_name())) << door.error();
  CallerLine caller(caller_fd_, VtermScreen::Encoding::kCp437, false);
  caller.WatchLocalScreen(&console, &local);
  Visit visit(caller, "\r");
  ASSERT_NO_FATAL_FAILURE(visit.IntoGenesis());
  ASSERT_TRUE(caller.Until([&] { return local.RowText(2) == LineText(0).substr(0, 60); }))
      << local.Text();

  console.Resize(80, 25);
  local.Resize(80, 25);
  ASSERT_TRUE(
      caller.Until([&] { return local.RowText(24).starts_with(" 10 │ Test Caller"); }, 5000))
      << local.Text();
  EXPECT_EQ(local.RowText(2), LineText(0));
  ASSERT_NO_FATAL_FAILURE(visit.OutOfGenesis());
  ExpectExitCode0(door.WaitForExit(kDefaultWaitMs));
}

INSTANTIATE_TEST_SUITE_P(CallerTest, SysopWindowTest, ::testing::Bool(), [](const auto& info) {
  return info.param ? "TheDoorsOwnTerminal" : "AnotherTerminal";
});

// Ways a caller on a socket line can leave in the middle of a page.
enum class Leaving { kClosesTheSocket, kStopsSending, kSighup, kSigterm };

const char* NameOf(Leaving leaving) {
  switch (leaving) {
    case Leaving::kClosesTheSocket:
      return "ClosesTheSocket";
    case Leaving::kStopsSending:
      return "StopsSending";
    case Leaving::kSighup:
      return "Sighup";
    case Leaving::kSigterm:
      return "Sigterm";
  }
  return "";
}

void PrintTo(Leaving leaving, std::ostream* out) {
  *out << NameOf(leaving);
}

class HangUpTest : public CallerTest, public ::testing::WithParamInterface<Leaving> {};

TEST_P(HangUpTest, EndsTheVisitAtOnceKeepingThePageAndTheLog) {
  PtyProcess door;
  VtermScreen local;
  // A line that holds little, so that the farewell the door sends after the caller has gone
  // cannot all go out: the door must not wait for it.
  ASSERT_TRUE(StartOnSocket(door, "fd:3", "none", 4096)) << door.error();
  CallerLine caller(caller_fd_, VtermScreen::Encoding::kCp437, false);
  Visit visit(caller, "\r");
  ASSERT_NO_FATAL_FAILURE(visit.IntoGenesis());
  ASSERT_NO_FATAL_FAILURE(visit.Page("f", 18));

  switch (GetParam()) {
    case Leaving::kClosesTheSocket:
      close(caller_fd_);
      caller_fd_ = -1;
      break;
    case Leaving::kStopsSending:  // the input side ends, nothing else happens
      ASSERT_EQ(shutdown(caller_fd_, SHUT_WR), 0);
      break;
    case Leaving::kSighup:
      ASSERT_TRUE(door.Signal(SIGHUP));
      break;
    case Leaving::kSigterm:
      ASSERT_TRUE(door.Signal(SIGTERM));
      break;
  }
  ExpectExitCode0(door.WaitForExit(kEndsAtOnceMs));
  EXPECT_EQ(SavedGenesisPosition(), 18);
  EXPECT_THAT(Log(), HasSubstr(" Books of The Old Testament: Genesis\r\n"));
  // Why it ended, in the line before the closing one: SIGTERM comes from the BBS, not the caller.
  const std::string reason = GetParam() == Leaving::kSigterm ? "Visit Ended: Termination Signal"
                                                             : "Visit Ended: Caller Hung Up";
  const std::string log = Log();
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = log.find("\r\n", at)) != std::string::npos; at = end + 2) {
    lines.push_back(log.substr(at, end - at));
  }
  ASSERT_GE(lines.size(), 2u) << log;
  // Each line: the date, the time, then the message (18 characters of stamp).
  EXPECT_EQ(lines[lines.size() - 2].substr(18), reason) << log;
  EXPECT_THAT(log, EndsWith(" End Of Operations: 0 Minutes Used\r\n"));
}

INSTANTIATE_TEST_SUITE_P(CallerTest, HangUpTest,
                         ::testing::Values(Leaving::kClosesTheSocket, Leaving::kStopsSending,
                                           Leaving::kSighup, Leaving::kSigterm),
                         [](const auto& info) { return std::string(NameOf(info.param)); });

// A caller on standard input and output that are pipes: the input pipe's end is the caller
// gone, with no signal and no hang-up of a terminal to tell it.
TEST_F(CallerTest, ClosedInputPipeEndsTheVisitAtOnce) {
  int keys[2];
  int screen[2];
  ASSERT_EQ(pipe2(keys, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(screen, O_CLOEXEC), 0);
  PtyProcess door;
  ProcessOptions options = DoorOptions({{"QUILL_COM1", "stdio"}, {"QUILL_CONSOLE", "none"}});
  options.stdin_fd = keys[0];
  options.stdout_fd = screen[1];
  ASSERT_TRUE(door.Start(options)) << door.error();
  close(keys[0]);
  close(screen[1]);
  // The caller's keys go into one pipe and the screen comes out of the other.
  CallerLine caller(screen[0], VtermScreen::Encoding::kCp437, false);
  ASSERT_TRUE(caller.WaitForText("Are you blind (Y/N)?")) << caller.screen().Text();
  ASSERT_EQ(write(keys[1], "n\r", 2), 2);
  ASSERT_TRUE(caller.WaitForText("Press the SPACE bar to continue")) << caller.screen().Text();

  close(keys[1]);
  ExpectExitCode0(door.WaitForExit(kEndsAtOnceMs));
  EXPECT_THAT(Log(), EndsWith(" End Of Operations: 0 Minutes Used\r\n"));
  close(screen[0]);
}

// A virtual null-modem cable: socat joins two pseudo-terminals, the door opens one end as its
// serial device and the test is the caller on the other. socat keeps both ends open itself,
// so the cable is gone only when socat is.
class NullModem {
 public:
  explicit NullModem(const std::string& dir) : a_(dir + "/ttyA"), b_(dir + "/ttyB") {}
  ~NullModem() {
    if (caller_fd_ >= 0) close(caller_fd_);
    Pull();
  }

  // Starts socat and waits until it has made both ends; an error text when it could not.
  std::string Start() {
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0) return "pipe";
    const std::string end_a = "pty,raw,echo=0,link=" + a_;
    const std::string end_b = "pty,raw,echo=0,link=" + b_;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(output[1], STDERR_FILENO);
      execlp("socat", "socat", "-d", "-d", end_a.c_str(), end_b.c_str(), nullptr);
      _exit(127);
    }
    close(output[1]);
    // socat says so once both pseudo-terminals are open and it moves bytes between them.
    std::string said;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kDefaultWaitMs);
    while (said.find("starting data transfer loop") == std::string::npos) {
      pollfd ready{output[0], POLLIN, 0};
      if (poll(&ready, 1, MillisecondsLeft(deadline)) <= 0) break;
      char buffer[512];
      const ssize_t count = read(output[0], buffer, sizeof buffer);
      if (count <= 0) break;
      said.append(buffer, size_t(count));
    }
    close(output[0]);
    if (said.find("starting data transfer loop") == std::string::npos) return "socat: " + said;
    caller_fd_ = open(b_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    return caller_fd_ >= 0 ? "" : "cannot open " + b_;
  }

  // The cable pulled out: socat ends and closes both pseudo-terminals.
  void Pull() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  const std::string& door_end() const { return a_; }
  int caller_fd() const { return caller_fd_; }

 private:
  std::string a_;
  std::string b_;
  pid_t pid_ = -1;
  int caller_fd_ = -1;
};

bool SocatInstalled() {
  return std::system("command -v socat >/dev/null 2>&1") == 0;
}

TEST_F(CallerTest, OverANullModemCableUntilTheCableIsPulled) {
  if (!SocatInstalled()) GTEST_SKIP() << "socat is not installed (apt-get install socat)";
  NullModem cable(fixture_.dir());
  ASSERT_EQ(cable.Start(), "");
  ReadOverSerialDevice(cable.door_end(), cable.caller_fd(), [&] { cable.Pull(); });
}

// A pseudo-terminal of the test's own as the device: its other side closing is the hang-up.
TEST_F(CallerTest, OverAPseudoTerminalUntilItsOtherSideCloses) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  char name[128];
  ASSERT_EQ(ptsname_r(master, name, sizeof name), 0);
  int caller_fd = master;
  ReadOverSerialDevice(name, master, [&] {
    close(caller_fd);
    caller_fd = -1;
  });
  if (caller_fd >= 0) close(caller_fd);
}

// DOOR32.SYS, as BBS packages of today write it, hands the connection over as an inherited
// socket handle; with no QUILL_COM1 in the environment that handle is the line, telnet for
// comm type 2. The parameter names the node directory or the drop file itself.
class Door32Test : public CallerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(Door32Test, CallerReadsABookOverTheHandedOverTelnetSocket) {
  const bool names_file = GetParam();
  node_ = fixture_.Path("node32");
  std::filesystem::create_directories(node_);
  WriteWholeFile(
      node_ + "/DOOR32.SYS",
      "2\r\n3\r\n38400\r\nQuill BBS\r\n17\r\nAda Lovelace\r\nCountess\r\n30\r\n60\r\n1\r\n"
      "2\r\n");
  PtyProcess door;
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  ProcessOptions options = DoorOptions({{"QUILL_CONSOLE", "none"}});
  options.arguments = {names_file ? node_ + "/DOOR32.SYS" : node_};
  options.inherited = {{ends[1], 3}};
  ASSERT_TRUE(door.Start(options)) << door.error();
  close(ends[1]);
  caller_fd_ = ends[0];

  CallerLine caller(caller_fd_, VtermScreen::Encoding::kCp437, true);
  Visit visit(caller, "\r");
  ASSERT_NO_FATAL_FAILURE(visit.IntoGenesis());
  ASSERT_NO_FATAL_FAILURE(visit.Page("f", 18));
  ASSERT_NO_FATAL_FAILURE(visit.OutOfGenesis());
  ExpectExitCode0(door.WaitForExit(kDefaultWaitMs));
  // The door spoke telnet: it offered to echo.
  EXPECT_THAT(caller.commands(), ::testing::Contains(Command(kWill, kEcho)));
  EXPECT_EQ(SavedGenesisPosition(), 18);
  EXPECT_THAT(Log(), HasSubstr(" Quillery On-line With Ada Lovelace from \r\n"));
  EXPECT_THAT(Log(), EndsWith(" End Of Operations: 0 Minutes Used\r\n"));
}

INSTANTIATE_TEST_SUITE_P(Parameter, Door32Test, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "DropFilePath" : "NodeDirectory";
                         });

// A BBS that waits for its door on a port of its own, on loopback, as ENiGMA's socket I/O does.
class DoorListener {
 public:
  DoorListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(fd_, 1) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size)) {
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  ~DoorListener() { Stop(); }
  DoorListener(const DoorListener&) = delete;
  DoorListener& operator=(const DoorListener&) = delete;

  // The line that connects to it; empty when it could not listen.
  std::string Line() const {
    return port_ == 0 ? "" : "tcp:127.0.0.1:" + std::to_string(port_) + ",telnet";
  }
  // The door's connection once it has come; -1 when none came within the wait.
  int Accept() const {
    pollfd ready{fd_, POLLIN, 0};
    if (poll(&ready, 1, kDefaultWaitMs) <= 0) return -1;
    return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  }
  // No longer listening: a door connecting to the port is refused.
  void Stop() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// DOOR32.SYS as a BBS that does not hand the connection over writes it: comm type 2 and handle
// -1. The caller is still a caller, on the line the door finds: standard input and output (a
// pseudo-terminal or a socket) as the BBS runs the door, or a connection the door makes back
// to a BBS that waits for it, named in the environment or on the command line.
enum class Door32Line { kStdioTerminal, kStdioSocket, kConnectBack, kConnectBackByOption };

struct Door32LineCase {
  const char* name;
  Door32Line line;
};

void PrintTo(const Door32LineCase& c, std::ostream* out) {
  *out << c.name;
}

class Door32HandleTest : public CallerTest, public ::testing::WithParamInterface<Door32LineCase> {
 protected:
  void WriteDoor32Sys(const std::string& handle) {
    node_ = fixture_.Path("node32");
    std::filesystem::create_directories(node_);
    WriteWholeFile(node_ + "/DOOR32.SYS", "2\r\n" + handle +
                                              "\r\n38400\r\nQuill BBS\r\n17\r\nAda "
                                              "Lovelace\r\nCountess\r\n30\r\n60\r\n1\r\n2\r\n");
  }
};

TEST_P(Door32HandleTest, ACallerWithHandleMinus1ReadsABookOnTheLineTheDoorFinds) {
  const Door32Line kind = GetParam().line;
  WriteDoor32Sys("-1");
  DoorListener listener;
  ProcessOptions options = DoorOptions({{"QUILL_CONSOLE", "none"}});
  options.arguments = {node_ + "/DOOR32.SYS"};
  std::string said = "Line: Standard Input And Output; Handle -1 From DOOR32.SYS Is No Open Socket";
  int ends[2] = {-1, -1};
  if (kind == Door32Line::kStdioSocket) {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    options.stdin_fd = options.stdout_fd = ends[1];
  } else if (kind == Door32Line::kConnectBack) {
    ASSERT_NE(listener.Line(), "");
    options.environment.push_back({"QUILL_COM1", listener.Line()});
    said = "Line: As QUILL_COM1 Names It; Handle -1 From DOOR32.SYS Is No Open Socket";
  } else if (kind == Door32Line::kConnectBackByOption) {
    ASSERT_NE(listener.Line(), "");
    options.arguments = {"--line", listener.Line(), node_ + "/DOOR32.SYS"};
    said = "Line: As --line Names It; Handle -1 From DOOR32.SYS Is No Open Socket";
  }
  PtyProcess door;
  ASSERT_TRUE(door.Start(options)) << door.error();
  const bool connects_back =
      kind == Door32Line::kConnectBack || kind == Door32Line::kConnectBackByOption;
  if (kind == Door32Line::kStdioSocket) {
    close(ends[1]);
    caller_fd_ = ends[0];
  } else if (connects_back) {
    caller_fd_ = listener.Accept();
    ASSERT_GE(caller_fd_, 0) << "the door did not connect";
  }
  const int caller_fd = kind == Door32Line::kStdioTerminal ? door.master_fd() : caller_fd_;
  CallerLine caller(caller_fd, VtermScreen::Encoding::kCp437, connects_back);
  Visit visit(caller, "\r");
  ASSERT_NO_FATAL_FAILURE(visit.IntoGenesis());
  ASSERT_NO_FATAL_FAILURE(visit.Page("f", 18));
  ASSERT_NO_FATAL_FAILURE(visit.OutOfGenesis());
  ExpectExitCode0(door.WaitForExit(kDefaultWaitMs));
  if (connects_back) {
    // The door spoke telnet, and hung up its own connection as it ended.
    EXPECT_THAT(caller.commands(), ::testing::Contains(Command(kWill, kEcho)));
    char rest[4096];
    ssize_t got = 0;
    while ((got = read(caller_fd_, rest, sizeof rest)) > 0) {
    }
    EXPECT_EQ(got, 0) << "the connection did not end";
  }
  EXPECT_EQ(SavedGenesisPosition(), 18);
  EXPECT_THAT(Log(), HasSubstr(" Quillery On-line With Ada Lovelace from \r\n"));
  EXPECT_THAT(Log(), HasSubstr(" " + said + "\r\n"));
  EXPECT_THAT(Log(), EndsWith(" End Of Operations: 0 Minutes Used\r\n"));
}

INSTANTIATE_TEST_SUITE_P(
    CallerTest, Door32HandleTest,
    ::testing::Values(Door32LineCase{"StdioTerminal", Door32Line::kStdioTerminal},
                      Door32LineCase{"StdioSocket", Door32Line::kStdioSocket},
                      Door32LineCase{"ConnectBack", Door32Line::kConnectBack},
                      Door32LineCase{"ConnectBackByOption", Door32Line::kConnectBackByOption}),
    [](const auto& info) { return std::string(info.param.name); });

// Standard input and output are the terminal the sysop named for the local screen: no caller
// can be there, so the caller of handle -1 has no line, and the visit runs straight through.
TEST_F(Door32HandleTest, OnTheSysopsOwnTerminalTheCallerHasNoLine) {
  WriteDoor32Sys("-1");
  PtyProcess door;
  ProcessOptions options = DoorOptions({{"QUILL_CONSOLE", door.pty_name()}});
  options.arguments = {node_};
  ASSERT_TRUE(door.Start(options)) << door.error();
  ExpectExitCode0(door.WaitForExit(kDefaultWaitMs));
  EXPECT_THAT(Log(), HasSubstr(" Line: None; Handle -1 From DOOR32.SYS Is No Open Socket And "
                               "Standard Input And Output Are The Sysop's Terminal\r\n"));
  EXPECT_THAT(Log(), HasSubstr(" Visit Ended: No Carrier\r\n"));
}

// A BBS that is not listening (any more): the sysop is told which setting, where and why, and
// the visit runs straight through as on a port without a driver.
TEST_F(CallerTest, ADoorThatCannotConnectBackSaysWhere) {
  DoorListener listener;
  const std::string line = listener.Line();
  ASSERT_NE(line, "");
  listener.Stop();
  const std::string where = line.substr(0, line.find(','));
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> environment;
    std::string said;
  } cases[] = {
      {{node_}, {{"QUILL_COM1", line}}, "QUILL_COM1: cannot connect to " + where},
      {{"--line", line, node_}, {{"QUILL_COM1", "none"}}, "--line: cannot connect to " + where},
      {{"--line=" + line, node_}, {}, "--line: cannot connect to " + where},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    std::vector<std::string> command = {program_};
    command.insert(command.end(), c.arguments.begin(), c.arguments.end());
    auto environment = c.environment;
    environment.push_back({"QUILL_CONSOLE", "none"});
    const Captured door = RunCaught(command, environment, fixture_.dir());
    EXPECT_TRUE(door.exited && door.code == 0) << door.code;
    EXPECT_THAT(door.err, EndsWith("quillery: " + c.said + ": Connection refused\n"));
    const std::string log = Log();
    const size_t ended = log.rfind(" Visit Ended: ");
    ASSERT_NE(ended, std::string::npos) << log;
    EXPECT_THAT(log.substr(ended), StartsWith(" Visit Ended: No Carrier\r\n"));
  }
  const Captured bare = RunCaught({program_, "--line"}, {}, fixture_.dir());
  EXPECT_TRUE(bare.exited && bare.code == 255) << bare.code;
  EXPECT_THAT(bare.err, HasSubstr("--line wants a line"));
}

// A file size limit (ulimit -f, systemd's LimitFSIZE=) is a full disk to the door: the write
// that would cross it fails, and the visit goes on to its normal end, whichever file is full:
// the reading places, where this caller's record cannot be added, or the log.
class FileSizeLimitTest : public CallerTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(FileSizeLimitTest, AFullFileCostsOnlyWhatAFullDiskCosts) {
  const std::string full_file = GetParam();
  constexpr size_t kLimit = size_t{91} * 45;  // 91 other callers' reading places, to the byte
  std::string others;
  for (int n = 0; n < 91; ++n) {
    std::string name = "OTHER CALLER " + std::to_string(n);
    others += char(name.size()) + name + std::string(40 - name.size(), ' ') + std::string(4, '\0');
  }
  ASSERT_EQ(others.size(), kLimit);
  WriteWholeFile(node_ + "/" + full_file, others);

  PtyProcess door;
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const rlimit limit{kLimit, saved.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const bool started = door.Start(DoorOptions({{"QUILL_COM1", "stdio"}}));
  setrlimit(RLIMIT_FSIZE, &saved);  // the door keeps the limit it started with
  ASSERT_TRUE(started) << door.error();
  CallerLine caller(door.master_fd(), VtermScreen::Encoding::kCp437, false);
  Visit visit(caller, "\r");
  ASSERT_NO_FATAL_FAILURE(visit.IntoGenesis());
  ASSERT_NO_FATAL_FAILURE(visit.Page("f", 18));
  ASSERT_NO_FATAL_FAILURE(visit.OutOfGenesis());
  ExpectExitCode0(door.WaitForExit(kDefaultWaitMs));

  EXPECT_EQ(ReadWholeFile(node_ + "/" + full_file), others) << "nothing of the full file is lost";
  if (full_file == "GEN.usr") {
    EXPECT_THAT(Log(), EndsWith(" End Of Operations: 0 Minutes Used\r\n"));
  } else {
    EXPECT_EQ(SavedGenesisPosition(), 18);
  }
}

INSTANTIATE_TEST_SUITE_P(CallerTest, FileSizeLimitTest, ::testing::Values("GEN.usr", "QLY.log"),
                         [](const auto& info) {
                           return std::string(info.param) == "GEN.usr" ? "ReadingPlaces" : "Log";
                         });

// A DOOR.SYS named by its path: the log goes beside it. With no line behind the port the visit
// runs straight through.
TEST_F(CallerTest, ADoorSysNamedByItsPathIsReadAndTheLogWrittenBeside) {
  PtyProcess door;
  ProcessOptions options = DoorOptions({{"QUILL_COM1", "none"}, {"QUILL_CONSOLE", "none"}});
  options.arguments = {node_ + "/DOOR.SYS"};
  ASSERT_TRUE(door.Start(options)) << door.error();
  ExpectExitCode0(door.WaitForExit(kDefaultWaitMs));
  EXPECT_THAT(Log(), HasSubstr(" Quillery On-line With Test Caller from Testville\r\n"));
  EXPECT_THAT(Log(), EndsWith(" End Of Operations: 0 Minutes Used\r\n"));
}

// contrib/quillery-visit behind socat, as make serve runs it and as systemd or xinetd run it
// for an installed door: one process per connection, on a UNIX socket here, so that no port is
// taken. socat's messages and the script's stay in a pipe that is read only at the end.
// The listeners that start quillery-visit per connection: socat, as make serve, and systemd's
// socket activation with Accept=yes, as quillery.socket (systemd-socket-activate stands for it),
// running the source tree's script or the command line of an installed quillery@.service.
// kXinetd: socat giving the script the connection as its standard error too, as xinetd does.
// kSystemdFd3 hands the connection over as descriptor 3, as a socket unit without
// StandardInput=socket does (the door's line is then fd:3).
enum class Listener { kSocat, kSystemd, kInstalledUnit, kXinetd, kSystemdFd3 };

// What an installed service unit runs: its ExecStart as its User and Group (setpriv stands for
// systemd there) with its Environment, for systemd-socket-activate; empty when the unit names
// no ExecStart.
std::vector<std::string> UnitCommand(const std::string& unit_path) {
  std::vector<std::string> environment;
  std::string exec_start;
  std::string user;
  std::string group;
  std::istringstream unit(ReadWholeFile(unit_path));
  for (std::string line; std::getline(unit, line);) {
    const size_t equals = line.find('=');
    if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (key == "ExecStart") exec_start = value;
    if (key == "User") user = value;
    if (key == "Group") group = value;
    if (key == "Environment") {
      std::istringstream assignments(value);
      for (std::string assignment; assignments >> assignment;) {
        environment.push_back("-E");
        environment.push_back(assignment);
      }
    }
  }
  if (exec_start.empty()) return {};
  std::vector<std::string> command = environment;
  if (!user.empty()) {
    command.insert(command.end(), {"setpriv", "--reuid=" + user,
                                   "--regid=" + (group.empty() ? user : group), "--init-groups"});
  }
  std::istringstream words(exec_start);
  for (std::string word; words >> word;) command.push_back(word);
  return command;
}

class VisitListener {
 public:
  explicit VisitListener(const std::string& dir, Listener kind = Listener::kSocat,
                         std::vector<std::string> unit_command = {})
      : socket_(dir + "/listen"), kind_(kind), unit_command_(std::move(unit_command)) {}
  ~VisitListener() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (said_fd_ >= 0) close(said_fd_);
  }

  // Starts listening; an error text when the listener did not.
  std::string Start(const std::vector<std::pair<std::string, std::string>>& environment) {
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0) return "pipe";
    const std::string script = QUILL_SOURCE_DIR "/contrib/quillery-visit";
    std::vector<std::string> command;
    if (kind_ == Listener::kSocat || kind_ == Listener::kXinetd) {
      command = {"socat", "-d", "-d", "UNIX-LISTEN:" + socket_ + ",fork",
                 "EXEC:" + script + (kind_ == Listener::kXinetd ? ",nofork,stderr" : ",nofork")};
    } else {
      command = {"systemd-socket-activate", "-l", socket_, "-a"};
      if (kind_ != Listener::kSystemdFd3) command.push_back("--inetd");
      if (kind_ == Listener::kSystemd || kind_ == Listener::kSystemdFd3) {
        unit_command_.clear();
        for (const auto& setting : environment) {
          unit_command_.insert(unit_command_.end(), {"-E", setting.first});
        }
        unit_command_.push_back(script);
      }
      command.insert(command.end(), unit_command_.begin(), unit_command_.end());
    }
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(output[1], STDERR_FILENO);
      for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(output[1]);
    said_fd_ = output[0];
    const bool socat = kind_ == Listener::kSocat || kind_ == Listener::kXinetd;
    const char* ready = socat ? "listening on" : "Listening on";
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kDefaultWaitMs);
    while (said_.find(ready) == std::string::npos) {
      pollfd ready{said_fd_, POLLIN, 0};
      if (poll(&ready, 1, MillisecondsLeft(deadline)) <= 0) break;
      char buffer[512];
      const ssize_t count = read(said_fd_, buffer, sizeof buffer);
      if (count <= 0) break;
      said_.append(buffer, size_t(count));
    }
    return said_.find(ready) != std::string::npos ? "" : "listener: " + said_;
  }

  // A caller's connection; -1 when it cannot be made.
  int Connect() const {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socket_.copy(address.sun_path, sizeof address.sun_path - 1);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      if (fd >= 0) close(fd);
      return -1;
    }
    return fd;
  }

 private:
  std::string socket_;
  Listener kind_;
  std::vector<std::string> unit_command_;
  pid_t pid_ = -1;
  int said_fd_ = -1;
  std::string said_;
};

TEST_F(CallerTest, VisitScriptGivesEachConnectionANodeDirectoryWithItsDoorSys) {
  if (!SocatInstalled()) GTEST_SKIP() << "socat is not installed (apt-get install socat)";
  VisitListener listener(fixture_.dir());
  const std::string visits = fixture_.Path("visits");
  ASSERT_EQ(listener.Start({{"QUILL_VISIT_DIR", visits}, {"QUILL_DOOR", program_}}), "");
  const int fd = listener.Connect();
  ASSERT_GE(fd, 0);
  caller_fd_ = fd;
  CallerLine caller(fd, VtermScreen::Encoding::kCp437, true);
  Visit visit(caller, "\r");
  ASSERT_NO_FATAL_FAILURE(visit.GiveName("ada lovelace"));
  ASSERT_NO_FATAL_FAILURE(visit.IntoGenesis());
  ASSERT_NO_FATAL_FAILURE(visit.Page("f", 18));
  ASSERT_NO_FATAL_FAILURE(visit.OutOfGenesis());
  // The door's end is the connection's.
  const Clock::time_point leaving = Clock::now();
  caller.Until([] { return false; }, kDefaultWaitMs);
  EXPECT_LT(Clock::now() - leaving, std::chrono::milliseconds(kDefaultWaitMs)) << "still open";

  const std::string door_sys = ReadWholeFile(visits + "/node1/DOOR.SYS");
  EXPECT_THAT(door_sys, StartsWith("COM1:\r\n38400\r\n"));
  EXPECT_THAT(door_sys, HasSubstr("\r\nTelnet Caller\r\n"));
  const std::string log = ReadWholeFile(visits + "/node1/QLY.log");
  EXPECT_THAT(log, HasSubstr(" Quillery On-line With ADA LOVELACE from "));
  EXPECT_THAT(log, EndsWith(" End Of Operations: 0 Minutes Used\r\n"));
}

// Under xinetd the connection is the script's standard error too: with QUILL_VISIT_LOG=syslog,
// as the xinetd recipe sets it, the script's own lines stay off the caller's screen, which
// otherwise gets them before the telnet negotiation.
TEST_F(CallerTest, VisitScriptLoggingToSyslogKeepsItsLinesOffAConnectionThatIsItsStandardError) {
  if (!SocatInstalled()) GTEST_SKIP() << "socat is not installed (apt-get install socat)";
  for (const bool syslog : {false, true}) {
    SCOPED_TRACE(syslog ? "QUILL_VISIT_LOG=syslog" : "no QUILL_VISIT_LOG");
    VisitListener listener(fixture_.dir() + (syslog ? "/syslog" : "/stderr"), Listener::kXinetd);
    std::filesystem::create_directories(fixture_.dir() + (syslog ? "/syslog" : "/stderr"));
    const std::string visits = fixture_.Path(syslog ? "syslog/visits" : "stderr/visits");
    ASSERT_EQ(listener.Start({{"QUILL_VISIT_DIR", visits},
                              {"QUILL_DOOR", program_},
                              {"QUILL_VISIT_LOG", syslog ? "syslog" : "stderr"}}),
              "");
    const int fd = listener.Connect();
    ASSERT_GE(fd, 0);
    std::string received;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kDefaultWaitMs);
    while (received.find("Your name, to keep your places:") == std::string::npos) {
      pollfd ready{fd, POLLIN, 0};
      if (poll(&ready, 1, MillisecondsLeft(deadline)) <= 0) break;
      char buffer[512];
      const ssize_t count = read(fd, buffer, sizeof buffer);
      if (count <= 0) break;
      received.append(buffer, size_t(count));
    }
    close(fd);
    EXPECT_THAT(received, HasSubstr("Your name, to keep your places:"));
    if (syslog) {
      EXPECT_THAT(received, Not(HasSubstr("quillery-visit:")));
    } else {
      EXPECT_THAT(received, HasSubstr("quillery-visit:"));
    }
  }
}

// Two callers at once take two nodes; the reading places lie in the one data directory that
// every node shares, so the first caller, back on node1, finds the page the second left on
// node2.
class SharedVisitsTest : public CallerTest {
 protected:
  // The two callers on the listener's visits, which keep their nodes and data in visits.
  void ExpectNodesShareOneDataDirectory(
      const VisitListener& listener, const std::string& visits,
      const std::function<std::string(int)>& line_text = LineText) {
    const int first_fd = listener.Connect();
    ASSERT_GE(first_fd, 0);
    caller_fd_ = first_fd;
    CallerLine first(first_fd, VtermScreen::Encoding::kCp437, true);
    ASSERT_TRUE(first.WaitForText("Your name, to keep your places:")) << first.screen().Text();

    const int second_fd = listener.Connect();
    ASSERT_GE(second_fd, 0);
    {
      CallerLine second(second_fd, VtermScreen::Encoding::kCp437, true);
      Visit visit(second, "\r", line_text);
      ASSERT_NO_FATAL_FAILURE(visit.GiveName("Ada"));
      ASSERT_NO_FATAL_FAILURE(visit.IntoGenesis());
      ASSERT_NO_FATAL_FAILURE(visit.Page("f", 18));
      ASSERT_NO_FATAL_FAILURE(visit.OutOfGenesis());
      second.Until([] { return false; }, kDefaultWaitMs);  // until the door has ended
      close(second_fd);
    }
    EXPECT_TRUE(std::filesystem::exists(visits + "/node2/DOOR.SYS"));

    // The same name on the other node: the same person, who finds the page left there.
    Visit visit(first, "\r", line_text);
    ASSERT_NO_FATAL_FAILURE(visit.GiveName("Ada"));
    ASSERT_NO_FATAL_FAILURE(visit.Answer("Are you blind (Y/N)?", "n"));
    ASSERT_NO_FATAL_FAILURE(visit.When("Press the SPACE bar to continue", " "));
    ASSERT_NO_FATAL_FAILURE(visit.Answer("Please Select A Book Set?", "o"));
    ASSERT_NO_FATAL_FAILURE(visit.Answer("(1-39 or R)?", "1"));
    ASSERT_NO_FATAL_FAILURE(visit.WaitForPage(18));
    ASSERT_NO_FATAL_FAILURE(visit.OutOfGenesis());
    first.Until([] { return false; }, kDefaultWaitMs);

    EXPECT_EQ(ReadWholeFile(visits + "/data/GEN.usr").size(), 45u);  // one caller, one record
    EXPECT_FALSE(std::filesystem::exists(visits + "/node1/GEN.usr"));
    EXPECT_FALSE(std::filesystem::exists(visits + "/node2/GEN.usr"));
    EXPECT_THAT(ReadWholeFile(visits + "/node1/QLY.log"), Not(HasSubstr("Adding A User")));
    EXPECT_THAT(ReadWholeFile(visits + "/node2/QLY.log"), HasSubstr("Adding A User"));
  }
};

class VisitScriptTest : public SharedVisitsTest, public ::testing::WithParamInterface<Listener> {};

TEST_P(VisitScriptTest, NodesShareOneDataDirectory) {
  const bool socat = GetParam() == Listener::kSocat;
  if (socat && !SocatInstalled()) GTEST_SKIP() << "socat is not installed (apt-get install socat)";
  if (!socat && std::system("command -v systemd-socket-activate >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "systemd-socket-activate is not installed (apt-get install systemd)";
  }
  VisitListener listener(fixture_.dir(), GetParam());
  const std::string visits = fixture_.Path("visits");
  const std::string line = GetParam() == Listener::kSystemdFd3 ? "fd:3,telnet" : "stdio,telnet";
  ASSERT_EQ(
      listener.Start({{"QUILL_VISIT_DIR", visits}, {"QUILL_DOOR", program_}, {"QUILL_COM1", line}}),
      "");
  ExpectNodesShareOneDataDirectory(listener, visits);
}

// Past its nodes the script tells the caller so, on the caller's own line whatever it is, and
// the connection closes; nodes held by callers at the name question count as busy.
TEST_P(VisitScriptTest, ACallerBeyondTheNodesIsToldAllAreBusyAndTheLineCloses) {
  const bool socat = GetParam() == Listener::kSocat;
  if (socat && !SocatInstalled()) GTEST_SKIP() << "socat is not installed (apt-get install socat)";
  if (!socat && std::system("command -v systemd-socket-activate >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "systemd-socket-activate is not installed (apt-get install systemd)";
  }
  for (const std::string line : {"stdio,telnet", "stdio", "fd:3,telnet", "fd:3,utf8"}) {
    const bool on_fd3 = line.starts_with("fd:3");
    if (on_fd3 != (GetParam() == Listener::kSystemdFd3)) continue;
    SCOPED_TRACE(line);
    // A directory for each line: a door of the line before may still be ending, holding its
    // node.
    std::string name = "busy-" + line;
    std::replace(name.begin(), name.end(), ',', '-');
    std::replace(name.begin(), name.end(), ':', '-');
    const std::string visits = fixture_.Path(name);
    VisitListener listener(fixture_.dir(), GetParam());
    ASSERT_EQ(listener.Start({{"QUILL_VISIT_DIR", visits},
                              {"QUILL_DOOR", program_},
                              {"QUILL_NODES", "1"},
                              {"QUILL_COM1", line}}),
              "");
    const int first_fd = listener.Connect();
    ASSERT_GE(first_fd, 0);
    CallerLine first(first_fd, VtermScreen::Encoding::kCp437,
                     line.find("telnet") != std::string::npos);
    ASSERT_TRUE(first.WaitForText("Your name, to keep your places:")) << first.screen().Text();

    const int second_fd = listener.Connect();
    ASSERT_GE(second_fd, 0);
    CallerLine second(second_fd, VtermScreen::Encoding::kCp437, false);
    ASSERT_TRUE(second.WaitForText("All nodes are busy; please call again later."))
        << second.screen().Text();
    const Clock::time_point told = Clock::now();
    second.Until([] { return false; }, kDefaultWaitMs);
    EXPECT_LT(Clock::now() - told, std::chrono::milliseconds(kDefaultWaitMs)) << "still open";
    close(second_fd);
    close(first_fd);
  }
}

// make serve as it runs, tools/serve.sh, on a port of its own, in a process group of its own
// that the test ends whole.
class ServeScript {
 public:
  ~ServeScript() {
    if (pid_ > 0) {
      kill(-pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool Start(const std::string& build, const std::string& dir, int nodes) {
    port_ = FreePort();
    if (port_ == 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      const int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, STDOUT_FILENO);
      dup2(quiet, STDERR_FILENO);
      setenv("PORT", std::to_string(port_).c_str(), 1);
      setenv("SERVE_DIR", dir.c_str(), 1);
      setenv("QUILL_NODES", std::to_string(nodes).c_str(), 1);
      execl("/bin/bash", "bash", QUILL_SOURCE_DIR "/tools/serve.sh", build.c_str(), nullptr);
      _exit(127);
    }
    setpgid(pid_, pid_);
    return pid_ > 0;
  }

  // A caller's connection; -1 when none can be made.
  int Connect() const {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(port_);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      if (fd >= 0) close(fd);
      return -1;
    }
    return fd;
  }

  // The first caller, once the script listens.
  int ConnectWhenListening() const {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kDefaultWaitMs);
    int fd = Connect();
    while (fd < 0 && MillisecondsLeft(deadline) > 0) {
      poll(nullptr, 0, 10);
      fd = Connect();
    }
    return fd;
  }

 private:
  static sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
  }

  static int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t size = sizeof address;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      port = ntohs(address.sin_port);
    }
    if (fd >= 0) close(fd);
    return port;
  }

  int port_ = 0;
  pid_t pid_ = -1;
};

// A burst of callers connecting at once all wait in the listen queue and are each greeted on a
// node of their own; the next caller is told the nodes are busy, and the line closes.
TEST_F(CallerTest, MakeServeGreetsABurstOf200CallersAndTellsTheNextAllNodesAreBusy) {
  if (!SocatInstalled()) GTEST_SKIP() << "socat is not installed (apt-get install socat)";
  constexpr int kCallers = 200;
  ServeScript serve;
  ASSERT_TRUE(serve.Start(fixture_.dir(), fixture_.Path("serve"), kCallers));
  std::vector<int> fds = {serve.ConnectWhenListening()};
  ASSERT_GE(fds[0], 0) << "make serve did not listen";
  while (fds.size() < size_t(kCallers)) {
    fds.push_back(serve.Connect());
    ASSERT_GE(fds.back(), 0) << "caller " << fds.size() << " could not connect";
  }
  std::vector<std::unique_ptr<CallerLine>> callers;
  for (const int fd : fds) {
    callers.push_back(std::make_unique<CallerLine>(fd, VtermScreen::Encoding::kCp437, true));
  }
  for (size_t n = 0; n < callers.size(); ++n) {
    ASSERT_TRUE(callers[n]->WaitForText("Your name, to keep your places:"))
        << "caller " << n + 1 << " was not greeted:\n"
        << callers[n]->screen().Text();
  }
  for (int n = 1; n <= kCallers; ++n) {
    EXPECT_TRUE(std::filesystem::exists(fixture_.Path("serve/node" + std::to_string(n))));
  }

  const int late_fd = serve.Connect();
  ASSERT_GE(late_fd, 0);
  CallerLine late(late_fd, VtermScreen::Encoding::kCp437, true);
  EXPECT_TRUE(late.WaitForText("All nodes are busy; please call again later."))
      << late.screen().Text();
  const Clock::time_point told = Clock::now();
  late.Until([] { return false; }, kDefaultWaitMs);
  EXPECT_LT(Clock::now() - told, std::chrono::milliseconds(kDefaultWaitMs)) << "still open";
  close(late_fd);
  for (const int fd : fds) close(fd);
}

INSTANTIATE_TEST_SUITE_P(Listeners, VisitScriptTest,
                         ::testing::Values(Listener::kSocat, Listener::kSystemd,
                                           Listener::kSystemdFd3),
                         [](const ::testing::TestParamInfo<Listener>& info) {
                           switch (info.param) {
                             case Listener::kSocat:
                               return "Socat";
                             case Listener::kSystemd:
                               return "SystemdSocket";
                             case Listener::kSystemdFd3:
                               return "SystemdSocketFd3";
                             default:
                               return "";
                           }
                         });

// make test-deb runs this against the installed package, as root, with the installed service
// unit's path; it is skipped otherwise. The unit's own command line, user and environment run
// each visit: the nodes and the shared places are in the package's state directory, made by
// and for the package's user.
using InstalledUnitTest = SharedVisitsTest;

TEST_F(InstalledUnitTest, TwoVisitsThroughTheSocketUnitShareTheirPlacesInTheStateDirectory) {
  const char* unit = std::getenv("QUILL_INSTALLED_UNIT");
  if (unit == nullptr || *unit == '\0') GTEST_SKIP() << "QUILL_INSTALLED_UNIT names no unit";
  const char* state = std::getenv("QUILL_INSTALLED_STATE");
  ASSERT_NE(state, nullptr) << "QUILL_INSTALLED_STATE names no state directory";
  const char* installed_books = std::getenv("QUILL_INSTALLED_BOOKS");
  ASSERT_NE(installed_books, nullptr) << "QUILL_INSTALLED_BOOKS names no books' directory";
  const std::string books = installed_books;
  const std::vector<std::string> command = UnitCommand(unit);
  ASSERT_FALSE(command.empty()) << unit << " has no ExecStart";
  // The installed book's lines, as the installed quillpress prints them.
  const Captured decoded = RunCaught({"quillpress", "decode", books + "/GEN.qly"});
  ASSERT_TRUE(decoded.exited && decoded.code == 0) << decoded.err;
  std::vector<std::string> lines;
  std::istringstream text(decoded.out);
  for (std::string line; std::getline(text, line);) {
    lines.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
  }
  const auto line_text = [&](int record) {
    return size_t(record) < lines.size() ? lines[size_t(record)] : std::string();
  };
  VisitListener listener(fixture_.dir(), Listener::kInstalledUnit, command);
  ASSERT_EQ(listener.Start({}), "");
  ExpectNodesShareOneDataDirectory(listener, state, line_text);

  struct stat owner {};
  ASSERT_EQ(stat((std::string(state) + "/data/GEN.usr").c_str(), &owner), 0);
  struct stat directory {};
  ASSERT_EQ(stat(state, &directory), 0);
  EXPECT_EQ(owner.st_uid, directory.st_uid) << "the places are not the package user's";
  EXPECT_NE(owner.st_uid, 0u);
}

// Ctrl-R from a caller on a socket: the caller gets each picture of the zoom view, moves it with
// its terminal's cursor keys and letters, and after E gets the page and the cursor back.
TEST_F(CallerTest, CallersCtrlRSendsEachPictureAndThenThePageAsItWas) {
  PtyProcess door;
  VtermScreen local;
  ASSERT_TRUE(StartOnSocket(door, "fd:3", "auto")) << door.error();
  CallerLine caller(caller_fd_, VtermScreen::Encoding::kCp437, false);
  caller.WatchLocalScreen(&door, &local);
  Visit visit(caller, "\r");
  ASSERT_NO_FATAL_FAILURE(visit.IntoGenesis());
  VtermScreen& screen = caller.screen();
  const std::string page = screen.Text();
  const VtermScreen::Place cursor = screen.Cursor();
  const FrozenScreen frozen(screen);

  // The caller's screen gets rows 1 to 23 and columns 1 to 79 of each picture: nine whole
  // block letters a row.
  struct Step {
    const char* keys;
    int x, y;
  };
  for (const Step& step : {Step{"\x12", 1, 1}, Step{"\x1b[D", 2, 1}, Step{"x", 12, 1}}) {
    ASSERT_TRUE(caller.Type(step.keys));
    ASSERT_TRUE(caller.Until([&] {
      for (int i = 0; i < 3; ++i) {
        if (BlockLetters(screen, i, 9) != frozen.Window(step.x, step.y, i, 9)) return false;
      }
      return true;
    })) << "waiting for the window at "
        << step.x << "," << step.y << "\n"
        << screen.Text();
  }
  // The sysop's screen shows the same picture, under the status line.
  EXPECT_TRUE(caller.Until([&] { return BlockLetters(local, 0, 9) == frozen.Window(12, 1, 0, 9); }))
      << local.Text();

  ASSERT_TRUE(caller.Type("e"));
  ASSERT_TRUE(caller.Until([&] {
    return screen.Text() == page && screen.Cursor().column == cursor.column &&
           screen.Cursor().row == cursor.row && local.RowText(2) == LineText(0);
  })) << screen.Text();
  // The prompt took nothing from the view.
  ASSERT_NO_FATAL_FAILURE(visit.Page("f", 18));
  ASSERT_NO_FATAL_FAILURE(visit.OutOfGenesis());
  ExpectExitCode0(door.WaitForExit(kDefaultWaitMs));
}

}  // namespace
}  // namespace tests
