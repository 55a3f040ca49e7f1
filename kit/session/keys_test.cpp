/*
 * Drives GetKey, PromptInput, PressSpace and SessionOver on a simulated machine: key words go into
 * the keyboard buffer, bytes onto a fake driver's line, and the checks read the returned key,
 * ext_key, idle_minutes and what the driver was sent or asked. Each poll clears ext_key, so it is
 * checked before the next GetKey. The reader keeps held bytes between polls, so tests that loop
 * over cases mostly boot the machine again for each one. Tests of the hold's length step the
 * timer's clock by hand instead of sleeping. The expectations are those of the door's form, where
 * ESC starts a caller's sequence.
 */
#include "kit/session/keys.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <ostream>
#include <string>
#include <vector>

#include "kit/session/output.h"
#include "kit/session/state.h"
#include "pc/bios/scan_codes.h"
#include "pc/core/control_characters.h"
#include "pc/core/program.h"
#include "pc/core/timer.h"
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

constexpr uint16_t kEnter = pc::KeyWord(pc::scan::kEnter, pc::ascii::kCr);
constexpr uint16_t kBackspace = pc::KeyWord(pc::scan::kBackspace, pc::ascii::kBackspace);
// A key word whose character is 0 makes GetKey return the scan code with ext_key set. F1's is 3Bh,
// which is also the character ";".
constexpr uint16_t kF1 = pc::KeyWord(pc::scan::kF1, 0);
constexpr uint16_t kUpArrow = pc::KeyWord(pc::scan::kUp, 0);  // scan code 48h is "H"

// Counts the waits that polls enter, through the hook below. It outlives a test, so SetUp sets it
// back to 0.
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
  // Door mode together with a port from 1 to 4 makes SessionOver ask the driver for carrier, as
  // long as local_override is off.
  SetDoorMode(true);
  comm_port = 1;
}

struct PromptCase {
  const char* name;
  std::vector<uint16_t> keys;
  bool masked;
  // Keys are compared after they are made upper case, so a lower-case letter in this set could
  // never be typed.
  const char* allowed;
  uint8_t max_len;
  const char* answer;
  const char* echo;  // what follows the prompt, before CR LF
};

// The keys end with Enter because only CR or the end of the session leaves the prompt's loop. In
// "max_len" 1 and 2 fill the answer, 3 is dropped without an echo, Backspace takes the 2 away and
// 4 fits again: "14", echoed as "12\b \b4". In "function key" the scan codes are "H" and ";", both
// allowed, and only ext_key keeps them out of the answer.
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
    // The bytes sent are compared whole, so nothing an earlier case sent may still be there.
    BootSessionMachine();
    ConnectCaller();
    PushKeys(c.keys);
    EXPECT_EQ(PromptInput("Q? ", c.masked, c.allowed, c.max_len), Text(c.answer)) << c.name;
    // The CR LF comes from PromptInput itself, after its loop; the Enter that ends the answer is
    // not echoed.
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
  // The literals are split after \x7f because a hex escape takes in every hex digit that follows:
  // "\x7f1" would be one escape too large for a char. With an empty answer DEL sends nothing, so
  // "delete twice" erases two characters and no more.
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

// The carrier is gone before the first poll. PromptInput still sends the prompt and polls once,
// but GetKey reads nothing when the session is over, so the answer is empty, the line is still
// ended and the "y" stays in the keyboard buffer.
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

// Outside door mode only time_up counts. In door mode a lost carrier counts too, but only for
// ports 1 to 4 and without local_override: ports 0 and 5 go on with no carrier, and so does port 1
// with the override, until the time is up.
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
    // All five inputs are set for every row, so no row depends on the one before it and one
    // connected caller serves them all.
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
  // 03h is the driver's status request, which carries the carrier bit. Two calls must make two
  // requests; a remembered answer would miss a caller who hangs up between them.
  EXPECT_EQ(CountRequests(0x03), 2);
}

TEST_F(KeysTest, NoDriverOnTheCallersPortEndsTheSessionAtOnce) {
  SetDoorMode(true);
  comm_port = 2;  // the line was never opened: no carrier
  PushKeys({CharKey('y'), kEnter});
  EXPECT_TRUE(SessionOver());
  // The prompt ends after its first poll, although a valid answer and its Enter are waiting.
  EXPECT_EQ(PromptInput("Q? ", false, "YN", 1), Text());
  EXPECT_TRUE(pc::KeyWordWaiting());
}

// Runs as the program of the child process below. The result tells the failures apart: 1 when the
// signal did not end the session, 2 when a key was still read after it. A signal left to its
// default action would kill the process, which is no exit with code 0 either.
int SessionOverAfterTermination() {
  raise(SIGTERM);
  if (!SessionOver()) return 1;
  // A waiting key is no longer read.
  pc::PushKeyWord('y');
  if (GetKey() != 0) return 2;
  return 0;
}

// EXPECT_EXIT runs the statement in a child process, so the raised signal does not end the session
// for the tests that follow.
TEST(KeysTerminationTest, ATerminationSignalEndsTheSession) {
  setenv("QUILL_CONSOLE", "none", 1);
  for (const char* port : {"QUILL_COM1", "QUILL_COM2", "QUILL_COM3", "QUILL_COM4"}) {
    setenv(port, "none", 1);
  }
  // The name is an array because argv needs writable characters, which a string literal does not
  // give; the list ends with a null pointer as main's does.
  static char name[] = "keys_test";
  static char* argv[] = {name, nullptr};
  EXPECT_EXIT(pc::RunProgram(1, argv, SessionOverAfterTermination), ::testing::ExitedWithCode(0),
              "");
}

TEST_F(KeysTest, LocalTwoByteKeyGivesItsScanCode) {
  idle_minutes = 5;
  // Reading F1 gives 0 and leaves 3Bh in pending_scan_code; the same poll then fetches it, so one
  // GetKey gives the whole key and "a" is left for the next.
  PushKeys({kF1, CharKey('a')});
  EXPECT_EQ(GetKey(), 0x3B);
  EXPECT_TRUE(ext_key);
  EXPECT_EQ(idle_minutes, 0);
  EXPECT_EQ(GetKey(), 'a');
  EXPECT_FALSE(ext_key);
}

TEST_F(KeysTest, LocalKeyResetsTheIdleCount) {
  // The word 0000h has no scan code to hand out either: GetKey returns 0 as if nothing had come,
  // yet a key was pressed and the idle count must start again.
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
  // Where a test lets the hold run out, this is the plain byte expected after the ESC, not a scan
  // code.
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
    // The "x" shows that the whole sequence was used: a "~" left over from "[5~" would be read
    // before it.
    QueueLineInput(std::string(c.bytes) + "x");
    // The message begins after the ESC, which would otherwise act on the terminal that shows the
    // failure.
    EXPECT_EQ(GetKey(), c.scan_code) << &c.bytes[1];
    EXPECT_TRUE(ext_key) << &c.bytes[1];
    EXPECT_EQ(idle_minutes, 0) << &c.bytes[1];
    EXPECT_EQ(GetKey(), 'x') << &c.bytes[1];
    EXPECT_FALSE(ext_key) << &c.bytes[1];
  }
}

// The keys one caller's terminal sends, each followed by an "x" typed after it.
struct TerminalFamily {
  const char* name;
  std::vector<SequenceCase> keys;
};

// googletest finds this by the type's namespace and prints the name where it would otherwise dump
// the object's bytes.
void PrintTo(const TerminalFamily& family, std::ostream* out) {
  *out << family.name;
}

// KeysTest brings the booted machine, WithParamInterface brings GetParam; only one of the two
// bases may derive from testing::Test.
class RemoteTerminalTest : public KeysTest, public ::testing::WithParamInterface<TerminalFamily> {};

// Every key of the family is one two-byte key of the console's scan code, and nothing of its
// sequence is left to be typed.
TEST_P(RemoteTerminalTest, EachKeyIsTheConsolesTwoByteKey) {
  for (const SequenceCase& c : GetParam().keys) {
    BootSessionMachine();
    ConnectCaller();
    QueueLineInput(std::string(c.bytes) + "x");
    EXPECT_EQ(GetKey(), c.scan_code) << &c.bytes[1];
    EXPECT_TRUE(ext_key) << &c.bytes[1];
    EXPECT_EQ(GetKey(), 'x') << &c.bytes[1];
    EXPECT_FALSE(ext_key) << &c.bytes[1];
  }
}

// A modifier number is 1 plus bits: 1 for Shift, 2 or 8 for Alt, 4 for Ctrl. So "[1;5A" is
// Ctrl-Up, 8Dh; "[1;6A" adds Shift and stays 8Dh; "[1;9A" is Alt-Up, 98h, the same as a doubled
// ESC before "[A". Shift changes the code of a function key ("[1;2P" gives 54h) but not of a
// cursor key. Rxvt puts the modifier in the final byte instead: "$" Shift, "^" Ctrl, "@" both.
const TerminalFamily kTerminalFamilies[] = {
    {"Xterm", {{"\x1b[A", pc::scan::kUp},    {"\x1b[D", pc::scan::kLeft},
               {"\x1bOB", pc::scan::kDown},  {"\x1bOC", pc::scan::kRight},
               {"\x1b[H", pc::scan::kHome},  {"\x1bOF", pc::scan::kEnd},
               {"\x1b[2~", pc::scan::kIns},  {"\x1b[3~", pc::scan::kDel},
               {"\x1b[5~", pc::scan::kPgUp}, {"\x1b[6~", pc::scan::kPgDn},
               {"\x1bOP", pc::scan::kF1},    {"\x1bOS", pc::scan::kF4},
               {"\x1b[15~", pc::scan::kF5},  {"\x1b[17~", pc::scan::kF6},
               {"\x1b[21~", pc::scan::kF10}, {"\x1b[23~", pc::scan::kF11},
               {"\x1b[24~", pc::scan::kF12}, {"\x1b[Z", pc::scan::kTab},
               {"\x1b[1;5A", 0x8D},          {"\x1b[1;2B", pc::scan::kDown},
               {"\x1b[1;3C", 0x9D},          {"\x1b[1;5D", 0x73},
               {"\x1b[1;9A", 0x98},          {"\x1b[1;6A", 0x8D},
               {"\x1b[1;5H", 0x77},          {"\x1b[1;2F", pc::scan::kEnd},
               {"\x1b[5;5~", 0x84},          {"\x1b[6;3~", 0xA1},
               {"\x1b[1;2P", 0x54},          {"\x1b[1;5R", 0x60},
               {"\x1b[15;5~", 0x62},         {"\x1b[17;2~", 0x59},
               {"\x1b[24;3~", 0x8C},         {"\x1b[23;2~", 0x87}}},
    {"Vt100AndVt220",
     {{"\x1bOA", pc::scan::kUp},
      {"\x1bOD", pc::scan::kLeft},
      {"\x1bOP", pc::scan::kF1},
      {"\x1bOQ", pc::scan::kF2},
      {"\x1bOR", pc::scan::kF3},
      {"\x1b[1~", pc::scan::kHome},
      {"\x1b[4~", pc::scan::kEnd},
      {"\x1b[2~", pc::scan::kIns},
      {"\x1b[18~", pc::scan::kF7},
      {"\x1b[19~", pc::scan::kF8},
      {"\x1b[20~", pc::scan::kF9}}},
    {"LinuxConsole",
     {{"\x1b[[A", pc::scan::kF1},
      {"\x1b[[B", pc::scan::kF2},
      {"\x1b[[E", pc::scan::kF5},
      {"\x1b[17~", pc::scan::kF6},
      {"\x1b[1~", pc::scan::kHome},
      {"\x1b[4~", pc::scan::kEnd},
      {"\x1b[25~", 0x56},
      {"\x1b[34~", 0x5D},
      {"\x1b[B", pc::scan::kDown}}},
    {"Rxvt",
     {{"\x1b[7~", pc::scan::kHome},
      {"\x1b[8~", pc::scan::kEnd},
      {"\x1b[11~", pc::scan::kF1},
      {"\x1b[14~", pc::scan::kF4},
      {"\x1b[a", pc::scan::kUp},
      {"\x1b[d", pc::scan::kLeft},
      {"\x1bOa", 0x8D},
      {"\x1bOd", 0x73},
      {"\x1b[5$", pc::scan::kPgUp},
      {"\x1b[5^", 0x84},
      {"\x1b[11^", 0x5E},
      {"\x1b[2@", 0x92},
      {"\x1b[23$", 0x87},
      {"\x1b[28~", 0x58},
      {"\x1b\x1b[A", 0x98}}},
    {"Putty",
     {{"\x1b[11~", pc::scan::kF1},
      {"\x1b[12~", pc::scan::kF2},
      {"\x1b[13~", pc::scan::kF3},
      {"\x1b[1~", pc::scan::kHome},
      {"\x1b[4~", pc::scan::kEnd},
      {"\x1bOA", pc::scan::kUp},
      {"\x1b[C", pc::scan::kRight},
      {"\x1b\x1b[A", 0x98},
      {"\x1b\x1b[5~", 0x99},
      {"\x1b\x1bOP", 0x68}}},
    {"Syncterm",
     {{"\x1b[A", pc::scan::kUp},
      {"\x1b[H", pc::scan::kHome},
      {"\x1b[K", pc::scan::kEnd},
      {"\x1b[V", pc::scan::kPgUp},
      {"\x1b[U", pc::scan::kPgDn},
      {"\x1b[@", pc::scan::kIns},
      {"\x1bOP", pc::scan::kF1},
      {"\x1bOS", pc::scan::kF4},
      {"\x1bOt", pc::scan::kF5},
      {"\x1b[17~", pc::scan::kF6},
      {"\x1b[24~", pc::scan::kF12}}},
    {"AnsiBbs",
     {{"\x1b[D", pc::scan::kLeft},
      {"\x1b[H", pc::scan::kHome},
      {"\x1b[K", pc::scan::kEnd},
      {"\x1b[V", pc::scan::kPgUp},
      {"\x1b[U", pc::scan::kPgDn},
      {"\x1b[@", pc::scan::kIns},
      {"\x1bOQ", pc::scan::kF2},
      {"\x1b[5D", 0x73}}},
};

// The family's name becomes part of the test's name, so it must be unique and hold only letters
// and digits, or underscores.
INSTANTIATE_TEST_SUITE_P(Families, RemoteTerminalTest, ::testing::ValuesIn(kTerminalFamilies),
                         [](const auto& info) { return std::string(info.param.name); });

// The application keypad types its characters, as the console's keypad does with Num Lock.
TEST_F(KeysTest, RemoteApplicationKeypadTypesItsCharacters) {
  ConnectCaller();
  // After ESC O the letters from "j" to "y" stand 40h above their characters: "p" is 70h and types
  // 30h, "0"; "j" is 6Ah and types 2Ah, "*". "M" is the keypad's Enter and gives CR.
  QueueLineInput("\x1bOp\x1bOq\x1bOy\x1bOj\x1bOk\x1bOl\x1bOm\x1bOn\x1bOo\x1bOM");
  for (uint8_t expected : std::string("019*+,-./\r")) {
    EXPECT_EQ(GetKey(), expected);
    EXPECT_FALSE(ext_key) << expected;
  }
}

struct FallThroughCase {
  std::string bytes;
  // Has as many entries as ext, since the tests index both by the poll.
  std::vector<uint8_t> keys;  // GetKey's results, one a poll
  std::vector<bool> ext;      // ext_key after each
};

TEST_F(KeysTest, EscapeFollowedByAByteThatStartsNoSequenceIsThatByteAsATwoByteKey) {
  // A doubled ESC may begin an Alt key, so it is held until the "x" rules that out; the second ESC
  // is then the two-byte key and "x" an ordinary one. ESC and 12h comes back as 18 and opens no
  // zoom view, because ext_key is set. A closing 0 is a poll that found the line empty.
  const std::vector<FallThroughCase> cases = {
      {"\x1bx", {'x', 0}, {true, false}},
      {"\x1b\x12", {18, 0}, {true, false}},
      {"\x1b\x1bx", {27, 'x'}, {true, false}},
      {"\x1b\x7f", {127, 0}, {true, false}},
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

// A sequence that names no key, however long, is used up to its final byte; a byte that cannot
// belong to a sequence breaks it off and is a key of its own.
TEST_F(KeysTest, ASequenceThatIsNoKeyIsSwallowedWhole) {
  // The long case reaches the 16 bytes that may be held at ESC, "[" and 14 digits. Those are
  // dropped, the other 26 digits and ";5" go as parameter bytes, and "A" ends it, so "x" is the
  // first key. In "[5xy" the "x" is itself a final byte. In the last case the second ESC breaks
  // off the first sequence and starts a whole one of its own, Up.
  const std::vector<FallThroughCase> cases = {
      {"\x1b[99~x", {'x'}, {false}},
      {"\x1b[?1;2cx", {'x'}, {false}},
      {"\x1b[<0;1;2Mx", {'x'}, {false}},
      {"\x1b[200~x", {'x'}, {false}},
      {"\x1b[27;5;9~x", {'x'}, {false}},
      {"\x1bOZx", {'x'}, {false}},
      {"\x1b[5xy", {'y'}, {false}},
      {"\x1b[[Zx", {'x'}, {false}},
      {"\x1b[" + std::string(40, '1') + ";5Ax", {'x'}, {false}},
      {"\x1b[1\rx", {'\r', 'x'}, {false, false}},
      {"\x1b[\x1b[A", {0x48}, {true}},
  };
  for (const FallThroughCase& c : cases) {
    BootSessionMachine();
    ConnectCaller();
    idle_minutes = 5;
    QueueLineInput(c.bytes);
    for (size_t i = 0; i < c.keys.size(); ++i) {
      EXPECT_EQ(GetKey(), c.keys[i]) << &c.bytes[1] << " poll " << i;
      EXPECT_EQ(ext_key, c.ext[i]) << &c.bytes[1] << " poll " << i;
    }
    EXPECT_EQ(GetKey(), 0) << &c.bytes[1];
    EXPECT_EQ(idle_minutes, 0) << &c.bytes[1];
  }
}

TEST_F(KeysTest, ASequenceCutShortIsCompletedOnTheNextPoll) {
  ConnectCaller();
  QueueLineInput("\x1b[");
  EXPECT_EQ(GetKey(), 0);
  // This tells the 0 of a poll that is still holding bytes from the 0 of a lone ESC, which sets
  // ext_key.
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

// A sequence cut anywhere is still one key, however many polls find it unfinished.
TEST_F(KeysTest, ASequenceSplitAtEveryOffsetIsOneKey) {
  const std::vector<SequenceCase> cases = {
      {"\x1b[1;5A", 0x8D},        {"\x1b[15~", pc::scan::kF5}, {"\x1bOR", pc::scan::kF3},
      {"\x1b[[E", pc::scan::kF5}, {"\x1b\x1b[A", 0x98},        {"\x1b[5$", pc::scan::kPgUp},
  };
  for (const SequenceCase& c : cases) {
    const std::string bytes = c.bytes;
    // Cuts run from 1 to one short of the length, so both parts hold at least one byte.
    for (size_t cut = 1; cut < bytes.size(); ++cut) {
      BootSessionMachine();
      ConnectCaller();
      QueueLineInput(bytes.substr(0, cut));
      EXPECT_EQ(GetKey(), 0) << &c.bytes[1] << " cut at " << cut;
      EXPECT_FALSE(ext_key) << &c.bytes[1] << " cut at " << cut;
      // A second poll with nothing new on the line must neither give up what is held nor hand it
      // out early.
      EXPECT_EQ(GetKey(), 0) << &c.bytes[1] << " cut at " << cut;
      QueueLineInput(bytes.substr(cut) + "x");
      EXPECT_EQ(GetKey(), c.scan_code) << &c.bytes[1] << " cut at " << cut;
      EXPECT_TRUE(ext_key) << &c.bytes[1] << " cut at " << cut;
      EXPECT_EQ(GetKey(), 'x') << &c.bytes[1] << " cut at " << cut;
    }
  }
}

// The timer runs on a clock the test steps, from its start.
int64_t clock_us = 0;
int64_t SteppedClock() {
  return clock_us;
}
// A wait's bound as the timer gives it, seen from inside the wait.
int said_wait_ms = 0;
// Passes the same -1 that GetKey waits with. It has to run inside the wait, because the poll tells
// the timer about the hold's last tick just before waiting.
bool NoteTheWaitsBound() {
  said_wait_ms = pc::TickBoundedTimeout(-1);
  return false;
}

class KeysHoldTest : public KeysTest {
 protected:
  void SetUp() override {
    KeysTest::SetUp();
    unsetenv("QUILL_TIMER");
    clock_us = 0;
    // The stepped clock is set to 0 and handed over before the timer starts, so that ticks count
    // from 0 and the bounds below can be given as exact numbers.
    pc::SetTimerClock(SteppedClock);
    pc::StartTimer();
    ConnectCaller();
  }
  void TearDown() override {
    pc::StopTimer();
    pc::SetTimerClock(nullptr);
  }
  // The clock moves on by whole ticks (tick n falls due at n times 54.9254 ms).
  static void PassTicks(int ticks) { clock_us += int64_t{ticks} * 54926; }
};

// Pauses on the line inside the bound (9 ticks, about 0.49 s) keep the sequence one key.
TEST_F(KeysHoldTest, ASequenceWithPausesWithinTheBoundIsOneKey) {
  // Each byte starts the bound anew. The five pauses add up to 45 ticks, far beyond the 10 allowed
  // after any one byte, and the sequence is still whole.
  for (const char* part : {"\x1b", "[", "1", ";", "5"}) {
    QueueLineInput(part);
    EXPECT_EQ(GetKey(), 0) << part;
    PassTicks(9);
    EXPECT_EQ(GetKey(), 0) << part;
    EXPECT_FALSE(ext_key) << part;
  }
  QueueLineInput("A");
  EXPECT_EQ(GetKey(), 0x8D);
  EXPECT_TRUE(ext_key);
}

// Once the bound has passed, what came counts as it stands: ESC and the byte after it as the
// line's two-byte key (a lone ESC as one of nothing), the rest of an unfinished sequence gone.
TEST_F(KeysHoldTest, WhatCameOfASequenceCountsAsItStandsAfterTheBound) {
  const std::vector<SequenceCase> cases = {
      {"\x1b", 0}, {"\x1b[", '['}, {"\x1b[1;", '['}, {"\x1bO", 'O'}, {"\x1b\x1b", 27},
  };
  for (const SequenceCase& c : cases) {
    // Only the reader's state is cleared; the clock runs on from case to case, as the bound counts
    // from the tick at which the last byte was read.
    ResetKeys();
    QueueLineInput(c.bytes);
    EXPECT_EQ(GetKey(), 0) << &c.bytes[1];
    EXPECT_FALSE(ext_key) << &c.bytes[1];
    PassTicks(10);
    EXPECT_EQ(GetKey(), c.scan_code) << &c.bytes[1];
    EXPECT_TRUE(ext_key) << &c.bytes[1];
    // After "[1;" a "1" or ";" would come here if the rest had been kept, and a held ESC would
    // take the "x" as its second byte.
    QueueLineInput("x");
    EXPECT_EQ(GetKey(), 'x') << &c.bytes[1];
    EXPECT_FALSE(ext_key) << &c.bytes[1];
  }
}

// A held ESC does not make the wait spin: the poll gives the processor back until the bound
// ends, at the tick 10 ticks on (549 ms at the clock's start).
TEST_F(KeysHoldTest, TheWaitOfAPollHoldingAnEscEndsWithTheBound) {
  pc::AddBeforeWaitHook(NoteTheWaitsBound);
  QueueLineInput("\x1b");
  EXPECT_EQ(GetKey(), 0);
  // The tenth tick falls at 549.254 ms and the timeout is in whole milliseconds, so it is rounded
  // up: a wait of 549 would end before the tick and find the sequence still held.
  EXPECT_EQ(said_wait_ms, 550);
  ResetKeys();
  EXPECT_EQ(GetKey(), 0);
  EXPECT_EQ(said_wait_ms, 1000) << "a wait with nothing held lasts as long as the timer allows";
}

TEST_F(KeysTest, PromptInputIgnoresACallersCursorKeys) {
  StartRemoteVisit();
  QueueLineInput("\x1b[D\x1b[Cn\x1bOA\x1b[B\x1b[5~y\r");
  // The allowed set holds the letters and the digit that the cursor sequences are spelled with, so
  // any byte that leaked out of one would show up in the answer.
  EXPECT_EQ(PromptInput("Q? ", false, "YNABCD5", 3), Text("NY"));
  EXPECT_EQ(fake_fossil.sent, "Q? NY\r\n");
}

TEST_F(KeysTest, PressSpaceDropsASequenceBegunBeforeIt) {
  ConnectCaller();
  QueueLineInput("\x1b[");
  // This poll moves "ESC [" from the line into the reader, where purging the driver's input no
  // longer reaches it; PressSpace has to clear it separately.
  EXPECT_EQ(GetKey(), 0);
  QueueLineInput("A ");
  // The purge takes "A " too; a space typed afterwards ends the prompt.
  pc::PushKeyWord(' ');
  PressSpace();
  // Had the "ESC [" survived, "z" would be its final byte and the sequence would be swallowed as
  // no key.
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

// With nothing after the ESC the second byte is 0, and ext_key alone shows that something came.
// Unlike a local key word of 0, it leaves the idle count as it was.
TEST_F(KeysHoldTest, LoneEscapeIsATwoByteKeyOfNothing) {
  idle_minutes = 5;
  QueueLineInput("\x1b");
  EXPECT_EQ(GetKey(), 0);
  PassTicks(10);
  EXPECT_EQ(GetKey(), 0);
  EXPECT_TRUE(ext_key);
  EXPECT_EQ(idle_minutes, 5);
}

TEST_F(KeysTest, TheLineIsReadOnlyForARemoteCaller) {
  ConnectCaller();
  remote_active = false;
  QueueLineInput("x");
  EXPECT_EQ(GetKey(), 0);
  // 0Ch is the driver's look-ahead request: without a remote caller the line is not even asked
  // whether a byte waits.
  EXPECT_EQ(CountRequests(0x0C), 0);
}

TEST_F(KeysTest, TheLocalKeyboardComesFirst) {
  ConnectCaller();
  QueueLineInput("r");
  pc::PushKeyWord('l');
  // One poll reads one side only, so the caller's byte stays on the line until a poll finds no
  // local key.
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
  // Both later polls found a key, one on each side, and returned without waiting.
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
  // GetKey draws the line before it asks whether the session is over, so the last state still
  // reaches the screen.
  time_up = true;  // also when the session is over
  user_name = "MARY";
  GetKey();
  EXPECT_EQ(ScreenRowText(24).substr(5, 4), "MARY");
}

// The expected bytes are spelled out instead of built with ColorCode, so a change there shows up
// here. Bright colours turn bold on; blue needs a reset first, or it would stay bold from the
// colour before it.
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
    // These bytes contain a space, which would end the pause at once if the purge did not come
    // before the first poll.
    QueueLineInput("typed ahead");
    // Clearing the record makes its first entry PressSpace's own first request, which must be 0Ah,
    // the purge of the input.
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
  // 0Bh sends a character: the purge is made whether or not a caller is there, but the prompt
  // stays off the line.
  EXPECT_EQ(CountRequests(0x0B), 0);
}

TEST_F(KeysTest, PressSpaceEndsWithTheSessionAndLeavesTheIdleCount) {
  time_up = true;
  idle_minutes = 12;
  PressSpace();
  // The count is reset only when the space bar ended the pause; the end of the session is no
  // activity.
  EXPECT_EQ(idle_minutes, 12);
  // The prompt is shown even though the session is already over, and its leading CR LF puts it on
  // row 1.
  EXPECT_NE(ScreenRowText(1).find("SPACE"), std::string::npos);
}

}  // namespace
}  // namespace kit
