#include "kit/session/output.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kit/session/state.h"
#include "pc/bios/video_bios.h"
#include "pc/core/memory.h"
#include "pc/core/settings.h"
#include "pc/core/wait.h"
#include "pc/line/fossil.h"
#include "tests/support/machine_boot.h"
#include "tests/support/session_machine.h"

namespace kit {
namespace {

using testing::BootSessionMachine;
using testing::ConnectCaller;
using testing::fake_fossil;
using testing::ScreenRowText;

// Kept outside CountWait because char_delay_wait is a plain function pointer, which can carry no
// state of its own.
std::vector<int32_t> waits;
void CountWait(int32_t milliseconds) {
  waits.push_back(milliseconds);
}

int hook_calls = 0;
void CountHook() {
  ++hook_calls;
}

class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BootSessionMachine();
    waits.clear();
    hook_calls = 0;
    // Set after the boot, since any call of ResetOutput puts Delay back.
    char_delay_wait = CountWait;
  }
};

struct ColorCase {
  const char* graphics;
  bool blind;
  bool passes;
};

TEST_F(OutputTest, ColorCodePassesOnlyForGraphicsCallersWhoAreNotBlind) {
  const Text code("\x1b[0m");
  for (const ColorCase& c : std::vector<ColorCase>{{"GR", false, true},
                                                   {"NG", false, false},
                                                   {"7E", false, false},
                                                   {"", false, false},
                                                   {"GR", true, false}}) {
    graphics_mode = c.graphics;
    blind_mode = c.blind;
    EXPECT_EQ(ColorCode(code), c.passes ? code : Text()) << c.graphics << " blind " << c.blind;
  }
}

TEST_F(OutputTest, TextReachesTheScreenAndTheLineAlike) {
  ConnectCaller();
  SendText("Hello\x1b[1mX");
  EXPECT_EQ(fake_fossil.sent, "Hello\x1b[1mX");
  // The line gets the escape code byte for byte, while the screen obeys it and gives it no cell,
  // so X follows directly on Hello.
  EXPECT_EQ(ScreenRowText(0).substr(0, 6), "HelloX");
}

TEST_F(OutputTest, EmptyLineSendsOnlyCrLf) {
  ConnectCaller();
  // Column 5, row 3: CR takes the column to 0 and LF the row to 4, which SendLine then stores in
  // page_row.
  pc::SetCursorOnPage(0, pc::CursorPlace{5, 3});
  SendLine(Text());
  EXPECT_EQ(fake_fossil.sent, "\r\n");
  EXPECT_EQ(pc::CursorOnPage(0).row, 4);
  EXPECT_EQ(pc::CursorOnPage(0).column, 0);
  EXPECT_EQ(page_row, 4);
}

TEST_F(OutputTest, NothingReachesTheDriverWithoutARemoteCaller) {
  ConnectCaller();
  // Cleared after connecting, so the silence on the line comes from this flag alone.
  remote_active = false;
  SendLine("local only");
  SendChar(12);
  EXPECT_TRUE(fake_fossil.requests.empty());
  EXPECT_EQ(ScreenRowText(0).substr(0, 10), "local only");
}

TEST_F(OutputTest, CharDelayWaitsAfterEachCharacterButLineEndsAndFormFeed) {
  char_delay = 50;
  // Five characters but two waits: CR, LF and the door's form feed are exempt.
  SendText("AB\r\n\x0c");
  EXPECT_EQ(waits, (std::vector<int32_t>{50, 50}));
}

TEST_F(OutputTest, NoDelayUnlessCharDelayIsPositive) {
  for (int32_t delay : {0, -5}) {
    char_delay = delay;
    SendText("AB");
  }
  EXPECT_TRUE(waits.empty());
}

TEST_F(OutputTest, FormFeedGoesOutLikeAnyCharacterThenRedrawsTheStatusLine) {
  ConnectCaller();
  status_line_on = true;
  user_name = "JOHN DOE";
  SendChar(12);
  EXPECT_EQ(fake_fossil.sent, "\x0c");
  EXPECT_EQ(ScreenRowText(24).substr(5, 8), "JOHN DOE");
}

TEST_F(OutputTest, PlainCharacterDoesNotRedrawTheStatusLine) {
  status_line_on = true;
  user_name = "JOHN DOE";
  SendChar('x');
  EXPECT_EQ(ScreenRowText(24).substr(5, 8), std::string(8, ' '));
}

struct PageCase {
  int start_row;  // cursor row before the line
  bool pause_on_page;
  bool breaks;
};

// On 25 rows the limit is 24 - 2 = 22, or 24 - 4 = 20 with the pause. A line begun on row 21 ends
// on row 22 and stays; one begun on row 22 ends on row 23 and breaks.
TEST_F(OutputTest, PageBreaksPastTheBottomRowLessTwoOrLessFourWithThePause) {
  for (const PageCase& c : std::vector<PageCase>{
           {21, false, false}, {22, false, true}, {19, true, false}, {20, true, true}}) {
    BootSessionMachine();
    hook_calls = 0;
    paging_on = true;
    pause_on_page = c.pause_on_page;
    page_hook = CountHook;
    pc::PushKeyWord(' ');  // answers the pause prompt
    pc::SetCursorOnPage(0, pc::CursorPlace{0, c.start_row});
    SendLine("line");
    EXPECT_EQ(hook_calls, c.breaks ? 1 : 0) << "from row " << c.start_row;
    // BreakPage sets page_row to 1 after the cursor row has been stored; without a break the
    // stored row stands.
    EXPECT_EQ(page_row, c.breaks ? 1 : c.start_row + 1) << "from row " << c.start_row;
    const bool prompted = ScreenRowText(c.start_row + 2).find("SPACE") != std::string::npos;
    EXPECT_EQ(prompted, c.breaks && c.pause_on_page) << "from row " << c.start_row;
  }
}

TEST_F(OutputTest, PageLimitFollowsTheScreenSize) {
  BootSessionMachine("color:50");
  paging_on = true;
  page_hook = CountHook;
  pc::SetCursorOnPage(0, pc::CursorPlace{0, 46});  // to row 47: the limit of 50 rows
  SendLine("line");
  EXPECT_EQ(hook_calls, 0);
  // The line ends on row 48, one past the limit of 49 - 2 = 47.
  pc::SetCursorOnPage(0, pc::CursorPlace{0, 47});
  SendLine("line");
  EXPECT_EQ(hook_calls, 1);
}

TEST_F(OutputTest, WithoutPagingTheRowIsFollowedButNoPageBreaks) {
  page_hook = CountHook;
  // The line ends on row 24, past the limit of 22, so paging_on alone holds the break back.
  pc::SetCursorOnPage(0, pc::CursorPlace{0, 23});
  SendLine("line");
  EXPECT_EQ(hook_calls, 0);
  EXPECT_EQ(page_row, 24);
}

// ---- Spans against the byte path --------------------------------------------------------

// Display output of every kind, from a seeded generator: text runs of every length around the
// last column, line ends, tabs, backspaces, bells, form feeds, colour, cursor and erasing
// sequences, one that is someone else's, a lone ESC, glyphs that look like controls.
std::string MixedOutput(uint32_t seed, size_t length) {
  static const std::vector<std::string> kPieces = {"\r\n",        "\r",
                                                   "\n",          "\t",
                                                   "\b",          "\a",
                                                   "\x0c",        "\x1b[1m",
                                                   "\x1b[2J",     "\x1b[K",
                                                   "\x1b[1K",     "\x1b[1J",
                                                   "\x1b[7m",     "\x1b[0m\x1b[34;40m",
                                                   "\x1b[s",      "\x1b[u",
                                                   "\x1b[3A",     "\x1b[12C",
                                                   "\x1b[5;70H",  "\x1b[25;1H",
                                                   "\x1b[?25l",   "\x1b",
                                                   "\x1b[",       "\x1a",
                                                   "\xdb\xb0\x10"};
  std::mt19937 random(seed);
  std::string output;
  while (output.size() < length) {
    if (random() % 3 == 0) {
      output += kPieces[random() % kPieces.size()];
    } else {
      // Now and then a glyph among the letters that the screen takes as one although it lies
      // below a space, or one from the top half of the code page.
      static constexpr uint8_t kOddGlyphs[] = {0x1A, 0x10, 0x7F, 0x80, 0xDB, 0xFF};
      const size_t run = random() % 170;
      for (size_t i = 0; i < run; ++i) {
        const uint32_t pick = random();
        output.push_back(pick % 23 == 0 ? char(kOddGlyphs[pick % 6]) : char('A' + pick % 58));
      }
    }
  }
  return output;
}

// Everything the caller's end of a line receives until the line's end is shut (or it waited
// too long).
std::string Receive(int fd) {
  std::string received;
  char buffer[4096];
  pollfd ready{fd, POLLIN, 0};
  while (poll(&ready, 1, 5000) > 0) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    received.append(buffer, size_t(got));
  }
  return received;
}

struct SpanCase {
  const char* name;
  const char* video;
  uint32_t seed;
  size_t length;  // more than the transmit buffer holds makes spans wait for room
  size_t longest_span;
};

void PrintTo(const SpanCase& c, std::ostream* os) {
  *os << c.name;
}

// What the output left: the whole address space (video memory, the BIOS cursor and data
// area) and what the caller received.
struct Outcome {
  std::vector<uint8_t> memory;
  std::string line;
};

// The output sent a character at a time with SendChar, or cut at random into spans for
// SendSpan, to the screen and to a caller on a real line through the machine's driver; the
// status line is on, so that form feeds draw it between the characters.
Outcome Send(const SpanCase& c, const std::string& output, bool in_spans) {
  int pair[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  tests::BootVideoMachine(c.video);
  ResetKit();
  screen_segment = pc::VideoSegment();
  setenv("QUILL_COM1", ("fd:" + std::to_string(pair[0])).c_str(), 1);
  pc::LoadMachineSettings();
  pc::InstallFossilDriver();
  uint8_t result = 0;
  FossilInit(1, 38400, result);
  EXPECT_EQ(result, kLineOpened);
  remote_active = true;
  status_line_on = true;
  user_name = "SPAN CALLER";

  Outcome outcome;
  std::thread caller([&] { outcome.line = Receive(pair[1]); });
  std::mt19937 random(c.seed * 7 + 1);
  for (size_t at = 0; at < output.size();) {
    const size_t span = std::min(output.size() - at, 1 + random() % c.longest_span);
    if (in_spans) {
      SendSpan(std::string_view(output).substr(at, span));
    } else {
      for (size_t i = at; i < at + span; ++i) SendChar(uint8_t(output[i]));
    }
    at += span;
  }
  pc::SettleVideoMemory();
  outcome.memory.assign(pc::MemoryBase(), pc::MemoryBase() + pc::kMemorySize);
  FossilDeinit();  // closing the line gives it what is still held
  shutdown(pair[0], SHUT_WR);
  caller.join();
  setenv("QUILL_COM1", "none", 1);
  pc::LoadMachineSettings();
  close(pair[0]);
  close(pair[1]);
  return outcome;
}

class SpanPathTest : public ::testing::TestWithParam<SpanCase> {};

TEST_P(SpanPathTest, LeavesScreenCursorAndLineAsTheBytePathDoes) {
  const SpanCase& c = GetParam();
  const std::string output = MixedOutput(c.seed, c.length);
  const Outcome bytes = Send(c, output, false);
  const Outcome spans = Send(c, output, true);
  // Every byte went out (a clear-screen code is followed by a cursor home on every line).
  EXPECT_GE(bytes.line.size(), output.size());
  EXPECT_TRUE(spans.line == bytes.line) << "the caller received other bytes";
  EXPECT_TRUE(spans.memory == bytes.memory) << "the screen or the BIOS data area differ";
}

INSTANTIATE_TEST_SUITE_P(Outputs, SpanPathTest,
                         ::testing::Values(SpanCase{"ShortSpans", "color:25", 1, 20000, 9},
                                           SpanCase{"LineLongSpans", "color:25", 2, 40000, 200},
                                           SpanCase{"BlockSpans", "color:25", 3, 60000, 1024},
                                           SpanCase{"MoreThanTheTransmitBufferHolds", "color:25", 4,
                                                    300000, 70000},
                                           SpanCase{"Monochrome", "mono:25", 5, 30000, 300},
                                           SpanCase{"TallScreen", "color:50", 6, 30000, 300}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kit
