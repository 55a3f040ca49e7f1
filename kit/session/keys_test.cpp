#include "kit/session/keys.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "kit/session/output.h"
#include "kit/session/state.h"
#include "pc/core/program.h"
#include "pc/core/wait.h"
#include "pc/machine.h"
#include "tests/support/session_machine.h"

namespace kit {
namespace {

using testing::BootSessionMachine;
using testing::CharKey;
using testing::ConnectCaller;
using testing::CountRequests;
using testing::fake_fossil;
using testing::PushKeys;
using testing::QueueLineInput;
using testing::ScreenRowText;

constexpr uint16_t kEnter = 0x1C0D;
constexpr uint16_t kBackspace = 0x0E08;
constexpr uint16_t kF1 = 0x3B00;
constexpr uint16_t kUpArrow = 0x4800;  // scan code 48h is "H"

int waits = 0;
bool CountWait() {
  ++waits;
  return false;
}

class KeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BootSessionMachine();
    waits = 0;
  }
};

// A caller on COM1 in door mode, with carrier.
void StartRemoteVisit() {
  ConnectCaller();
  SetDoorMode(true);
  comm_port = 1;
}

struct PromptCase {
  const char* name;
  std::vector<uint16_t> keys;
  bool masked;
  const char* allowed;
  uint8_t max_len;
  const char* answer;
  const char* echo;  // what follows the prompt, before CR LF
};

TEST_F(KeysTest, PromptInputCollectsAllowedUpperCaseKeys) {
  const std::vector<PromptCase> cases = {
      {"y", {CharKey('y'), kEnter}, false, "YN", 1, "Y", "Y"},
      {"y n", {CharKey('y'), CharKey('n'), kEnter}, false, "YN", 1, "Y", "Y"},
      {"enter alone", {kEnter}, false, "YN", 1, "", ""},
      {"masked", {CharKey('a'), CharKey('B'), kEnter}, true, "AB", 8, "AB", "XX"},
      {"backspace on empty", {kBackspace, CharKey('y'), kEnter}, false, "YN", 1, "Y", "Y"},
      {"backspace",
       {CharKey('y'), kBackspace, CharKey('n'), kEnter},
       false,
       "YN",
       1,
       "N",
       "Y\b \bN"},
      {"function key", {kUpArrow, kF1, CharKey('h'), kEnter}, false, "H;", 3, "H", "H"},
      {"not allowed",
       {CharKey('x'), CharKey('1'), CharKey('3'), kEnter},
       false,
       "123",
       3,
       "13",
       "13"},
      {"max_len",
       {CharKey('1'), CharKey('2'), CharKey('3'), kBackspace, CharKey('4'), kEnter},
       false,
       "1234",
       2,
       "14",
       "12\b \b4"},
  };
  for (const PromptCase& c : cases) {
    BootSessionMachine();
    ConnectCaller();
    PushKeys(c.keys);
    EXPECT_EQ(PromptInput("Q? ", c.masked, c.allowed, c.max_len), Text(c.answer)) << c.name;
    EXPECT_EQ(fake_fossil.sent, std::string("Q? ") + c.echo + "\r\n") << c.name;
  }
}

// A caller's Backspace, whether the terminal sends BS (08h) or DEL (7Fh), as its line brings it.
TEST_F(KeysTest, PromptInputTakesBackspaceAndDeleteFromTheCaller) {
  struct LineCase {
    const char* name;
    const char* typed;
    const char* answer;
    const char* echo;
  };
  const LineCase cases[] = {
      {"delete",
       "2\x7f"
       "1\r",
       "1", "2\b \b1"},
      {"backspace", "2\b1\r", "1", "2\b \b1"},
      {"delete on empty",
       "\x7f"
       "21\r",
       "21", "21"},
      {"delete twice",
       "21\x7f\x7f"
       "3\r",
       "3", "21\b \b\b \b3"},
  };
  for (const LineCase& c : cases) {
    BootSessionMachine();
    StartRemoteVisit();
    QueueLineInput(c.typed);
    EXPECT_EQ(PromptInput("Q? ", false, "0123456789R", 2), Text(c.answer)) << c.name;
    EXPECT_EQ(fake_fossil.sent, std::string("Q? ") + c.echo + "\r\n") << c.name;
  }
}

TEST_F(KeysTest, PromptInputReturnsWhatWasTypedWhenTheSessionEnds) {
  StartRemoteVisit();
  PushKeys({CharKey('y')});
  fake_fossil.carrier = false;
  EXPECT_EQ(PromptInput("Q? ", false, "YN", 1), Text());
  EXPECT_EQ(fake_fossil.sent, "Q? \r\n");
  EXPECT_TRUE(pc::KeyWordWaiting());
}

struct SessionCase {
  bool door;
  uint8_t port;
  bool carrier;
  bool time_up;
  bool local_override;
  bool over;
};

TEST_F(KeysTest, SessionOverTruthTable) {
  const std::vector<SessionCase> cases = {
      {false, 0, false, false, false, false}, {false, 0, false, true, false, true},
      {false, 1, false, false, false, false}, {true, 1, true, false, false, false},
      {true, 1, false, false, false, true},   {true, 1, true, true, false, true},
      {true, 4, false, false, false, true},   {true, 0, false, false, false, false},
      {true, 0, false, true, false, true},    {true, 5, false, false, false, false},
      {true, 1, false, false, true, false},   {true, 1, false, true, true, true},
  };
  ConnectCaller();
  for (const SessionCase& c : cases) {
    door_mode = c.door;
    comm_port = c.port;
    fake_fossil.carrier = c.carrier;
    time_up = c.time_up;
    local_override = c.local_override;
    EXPECT_EQ(SessionOver(), c.over)
        << "door " << c.door << " port " << int(c.port) << " carrier " << c.carrier << " time_up "
        << c.time_up << " override " << c.local_override;
  }
}

TEST_F(KeysTest, SessionOverAsksTheDriverForCarrierEveryTime) {
  StartRemoteVisit();
  SessionOver();
  SessionOver();
  EXPECT_EQ(CountRequests(0x03), 2);
}

TEST_F(KeysTest, NoDriverOnTheCallersPortEndsTheSessionAtOnce) {
  SetDoorMode(true);
  comm_port = 2;  // the line was never opened: no carrier
  PushKeys({CharKey('y'), kEnter});
  EXPECT_TRUE(SessionOver());
  EXPECT_EQ(PromptInput("Q? ", false, "YN", 1), Text());
  EXPECT_TRUE(pc::KeyWordWaiting());
}

int SessionOverAfterTermination() {
  raise(SIGTERM);
  if (!SessionOver()) return 1;
  // A waiting key is no longer read.
  pc::PushKeyWord('y');
  if (GetKey() != 0) return 2;
  return 0;
}

TEST(KeysTerminationTest, ATerminationSignalEndsTheSession) {
  setenv("QUILL_CONSOLE", "none", 1);
  for (const char* port : {"QUILL_COM1", "QUILL_COM2", "QUILL_COM3", "QUILL_COM4"}) {
    setenv(port, "none", 1);
  }
  static char name[] = "keys_test";
  static char* argv[] = {name, nullptr};
  EXPECT_EXIT(pc::RunProgram(1, argv, SessionOverAfterTermination), ::testing::ExitedWithCode(0),
              "");
}

TEST_F(KeysTest, LocalTwoByteKeyGivesItsScanCode) {
  idle_minutes = 5;
  PushKeys({kF1, CharKey('a')});
  EXPECT_EQ(GetKey(), 0x3B);
  EXPECT_TRUE(ext_key);
  EXPECT_EQ(idle_minutes, 0);
  EXPECT_EQ(GetKey(), 'a');
  EXPECT_FALSE(ext_key);
}

TEST_F(KeysTest, LocalKeyResetsTheIdleCount) {
  for (uint16_t key_word : {CharKey('a'), uint16_t(0x0000)}) {
    idle_minutes = 5;
    pc::PushKeyWord(key_word);
    GetKey();
    EXPECT_EQ(idle_minutes, 0) << key_word;
  }
}

// What a caller's terminal sends for its cursor and editing keys, and the scan code of the same
// key at the console.
struct SequenceCase {
  const char* bytes;
  uint8_t scan_code;
};

TEST_F(KeysTest, RemoteCursorKeySequenceIsTheConsolesTwoByteKey) {
  const std::vector<SequenceCase> cases = {
      {"\x1b[A", 0x48},  {"\x1b[B", 0x50},  {"\x1b[C", 0x4D},  {"\x1b[D", 0x4B},  {"\x1b[H", 0x47},
      {"\x1b[F", 0x4F},  {"\x1bOA", 0x48},  {"\x1bOB", 0x50},  {"\x1bOC", 0x4D},  {"\x1bOD", 0x4B},
      {"\x1bOH", 0x47},  {"\x1bOF", 0x4F},  {"\x1b[1~", 0x47}, {"\x1b[2~", 0x52}, {"\x1b[3~", 0x53},
      {"\x1b[4~", 0x4F}, {"\x1b[5~", 0x49}, {"\x1b[6~", 0x51},
  };
  for (const SequenceCase& c : cases) {
    BootSessionMachine();
    ConnectCaller();
    idle_minutes = 5;
    QueueLineInput(std::string(c.bytes) + "x");
    EXPECT_EQ(GetKey(), c.scan_code) << &c.bytes[1];
    EXPECT_TRUE(ext_key) << &c.bytes[1];
    EXPECT_EQ(idle_minutes, 0) << &c.bytes[1];
    EXPECT_EQ(GetKey(), 'x') << &c.bytes[1];
    EXPECT_FALSE(ext_key) << &c.bytes[1];
  }
}

struct FallThroughCase {
  std::string bytes;
  std::vector<uint8_t> keys;  // GetKey's results, one a poll
  std::vector<bool> ext;      // ext_key after each
};

TEST_F(KeysTest, EscapeFollowedByAnythingElseIsItsSecondByteThenTheRest) {
  const std::vector<FallThroughCase> cases = {
      {"\x1bx", {'x', 0}, {true, false}},
      {"\x1b\x1b", {27, 0}, {true, false}},
      {"\x1b\x12", {18, 0}, {true, false}},
      {"\x1b[Z", {'[', 'Z', 0}, {true, false, false}},
      {"\x1bOZ", {'O', 'Z', 0}, {true, false, false}},
      {"\x1b[7~", {'[', '7', '~'}, {true, false, false}},
      {"\x1b[5x", {'[', '5', 'x'}, {true, false, false}},
      // The second of two sequences is still a key when the first made none.
      {"\x1b[\x1b[A", {'[', 0x48}, {true, true}},
  };
  for (const FallThroughCase& c : cases) {
    BootSessionMachine();
    ConnectCaller();
    QueueLineInput(c.bytes);
    for (size_t i = 0; i < c.keys.size(); ++i) {
      EXPECT_EQ(GetKey(), c.keys[i]) << &c.bytes[1] << " poll " << i;
      EXPECT_EQ(ext_key, c.ext[i]) << &c.bytes[1] << " poll " << i;
    }
  }
}

TEST_F(KeysTest, ASequenceCutShortIsCompletedOnTheNextPoll) {
  ConnectCaller();
  QueueLineInput("\x1b[");
  EXPECT_EQ(GetKey(), 0);
  EXPECT_FALSE(ext_key);
  QueueLineInput("A");
  EXPECT_EQ(GetKey(), 0x48);
  EXPECT_TRUE(ext_key);

  QueueLineInput("\x1b[5");
  EXPECT_EQ(GetKey(), 0);
  QueueLineInput("~");
  EXPECT_EQ(GetKey(), 0x49);
  EXPECT_TRUE(ext_key);
}

// The poll that returned 0 made the one wait of an empty poll; the sequence gets no longer.
TEST_F(KeysTest, ASequenceThatComesNoFurtherByTheNextPollIsReadAsItCame) {
  ConnectCaller();
  QueueLineInput("\x1b[");
  EXPECT_EQ(GetKey(), 0);
  EXPECT_EQ(GetKey(), '[');
  EXPECT_TRUE(ext_key);
  QueueLineInput("A");
  EXPECT_EQ(GetKey(), 'A');
  EXPECT_FALSE(ext_key);
}

TEST_F(KeysTest, PromptInputIgnoresACallersCursorKeys) {
  StartRemoteVisit();
  QueueLineInput("\x1b[D\x1b[Cn\x1bOA\x1b[B\x1b[5~y\r");
  EXPECT_EQ(PromptInput("Q? ", false, "YNABCD5", 3), Text("NY"));
  EXPECT_EQ(fake_fossil.sent, "Q? NY\r\n");
}

TEST_F(KeysTest, PressSpaceDropsASequenceBegunBeforeIt) {
  ConnectCaller();
  QueueLineInput("\x1b[");
  EXPECT_EQ(GetKey(), 0);
  QueueLineInput("A ");
  // The purge takes "A " too; a space typed afterwards ends the prompt.
  pc::PushKeyWord(' ');
  PressSpace();
  QueueLineInput("z");
  EXPECT_EQ(GetKey(), 'z');
  EXPECT_FALSE(ext_key);
}

TEST_F(KeysTest, RemoteKeyResetsTheIdleCount) {
  ConnectCaller();
  idle_minutes = 5;
  QueueLineInput("x");
  EXPECT_EQ(GetKey(), 'x');
  EXPECT_FALSE(ext_key);
  EXPECT_EQ(idle_minutes, 0);
}

TEST_F(KeysTest, NothingOnTheLineIsNoActivity) {
  ConnectCaller();
  idle_minutes = 5;
  EXPECT_EQ(GetKey(), 0);
  EXPECT_EQ(idle_minutes, 5);
  QueueLineInput(std::string(1, '\0'));  // a received 0 looks the same as nothing
  EXPECT_EQ(GetKey(), 0);
  EXPECT_EQ(idle_minutes, 5);
}

TEST_F(KeysTest, LoneEscapeIsATwoByteKeyOfNothing) {
  ConnectCaller();
  idle_minutes = 5;
  QueueLineInput("\x1b");
  EXPECT_EQ(GetKey(), 0);
  EXPECT_TRUE(ext_key);
  EXPECT_EQ(idle_minutes, 5);
}

TEST_F(KeysTest, TheLineIsReadOnlyForARemoteCaller) {
  ConnectCaller();
  remote_active = false;
  QueueLineInput("x");
  EXPECT_EQ(GetKey(), 0);
  EXPECT_EQ(CountRequests(0x0C), 0);
}

TEST_F(KeysTest, TheLocalKeyboardComesFirst) {
  ConnectCaller();
  QueueLineInput("r");
  pc::PushKeyWord('l');
  EXPECT_EQ(GetKey(), 'l');
  EXPECT_EQ(GetKey(), 'r');
}

TEST_F(KeysTest, AnEmptyPollGivesTheProcessorBackOnce) {
  pc::AddBeforeWaitHook(CountWait);
  ConnectCaller();
  EXPECT_EQ(GetKey(), 0);
  EXPECT_EQ(waits, 1);
  pc::PushKeyWord('a');
  QueueLineInput("b");
  GetKey();
  GetKey();
  EXPECT_EQ(waits, 1);
}

TEST_F(KeysTest, NoKeyIsReadAndNoWaitMadeOnceTheSessionIsOver) {
  pc::AddBeforeWaitHook(CountWait);
  StartRemoteVisit();
  pc::PushKeyWord('a');
  QueueLineInput("b");
  time_up = true;
  EXPECT_EQ(GetKey(), 0);
  EXPECT_EQ(waits, 0);
  EXPECT_TRUE(pc::KeyWordWaiting());
  EXPECT_EQ(CountRequests(0x0C), 0);
}

TEST_F(KeysTest, EveryPollRedrawsTheStatusLine) {
  status_line_on = true;
  user_name = "JANE";
  GetKey();
  EXPECT_EQ(ScreenRowText(24).substr(5, 4), "JANE");
  time_up = true;  // also when the session is over
  user_name = "MARY";
  GetKey();
  EXPECT_EQ(ScreenRowText(24).substr(5, 4), "MARY");
}

std::string PausePromptFor(bool colour) {
  auto code = [colour](const char* c) { return colour ? std::string(c) : std::string(); };
  return "\r\n" + code("\x1b[1m\x1b[35;40m") + "Please Press " + code("\x1b[0m\x1b[34;40m") + "[" +
         code("\x1b[1m\x1b[31;40m") + "SPACE" + code("\x1b[0m\x1b[34;40m") + "]" +
         code("\x1b[1m\x1b[35;40m") + " To Continue  " + code("\x1b[0m");
}

TEST_F(KeysTest, PressSpaceShowsThePromptAndWaitsForTheSpaceBar) {
  for (const char* graphics : {"GR", "NG"}) {
    BootSessionMachine();
    ConnectCaller();
    graphics_mode = graphics;
    QueueLineInput("typed ahead");
    fake_fossil.requests.clear();
    idle_minutes = 3;
    PushKeys({CharKey('x'), CharKey('\r'), CharKey(' '), CharKey('z')});
    PressSpace();
    EXPECT_EQ(fake_fossil.requests.front(), 0x0A) << graphics;
    EXPECT_TRUE(fake_fossil.input.empty()) << graphics;
    EXPECT_EQ(fake_fossil.sent, PausePromptFor(graphics == std::string("GR"))) << graphics;
    EXPECT_EQ(idle_minutes, 0) << graphics;
    EXPECT_EQ(GetKey(), 'z') << graphics;
  }
}

TEST_F(KeysTest, PressSpacePurgesTheLineInALocalSessionToo) {
  pc::PushKeyWord(' ');
  PressSpace();
  EXPECT_EQ(CountRequests(0x0A), 1);
  EXPECT_EQ(CountRequests(0x0B), 0);
}

TEST_F(KeysTest, PressSpaceEndsWithTheSessionAndLeavesTheIdleCount) {
  time_up = true;
  idle_minutes = 12;
  PressSpace();
  EXPECT_EQ(idle_minutes, 12);
  EXPECT_NE(ScreenRowText(1).find("SPACE"), std::string::npos);
}

}  // namespace
}  // namespace kit
