/*
 * Checks the line and EMS parsers against tables of input and expected results, then checks
 * through full loads that a command-line line wins over the environment. The table tests call the
 * parsers alone and leave nothing behind. The load test changes the process's environment and the
 * shared settings, so it unsets its variables and resets the settings on its way out.
 */
#include "pc/core/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace pc {
namespace {

// Rows are filled by position, so the three neighbouring bools must keep the order telnet, utf8,
// rtscts.
struct LineCase {
  const char* value;
  LineKind kind;
  int descriptor;
  const char* device;
  bool telnet, utf8, rtscts;
  const char* error;
  // Last and with defaults, so that rows without a TCP address can stop at the error and still
  // check that host and port stayed empty and 0.
  const char* host = "";
  int tcp_port = 0;
};

// The line and its options, split at commas: an empty part is no option, a comma at the very
// end starts none, and an empty first part is no line.
TEST(LineSettingTest, TheLineThenItsOptionsSplitAtCommas) {
  // In ",stdio" the empty first part already sets an error, then "stdio" is judged as an option
  // and its message replaces that one. "fd:x,telnet" shows that options are read after a bad line.
  // Ports 0, 65535 and 65536 test the edges of the range.
  const LineCase cases[] = {
      {"stdio", LineKind::kStdio, -1, "", false, false, false, ""},
      {"fd:3,telnet,utf8", LineKind::kDescriptor, 3, "", true, true, false, ""},
      {"/dev/ttyS0,rtscts", LineKind::kDevice, -1, "/dev/ttyS0", false, false, true, ""},
      {"stdio,,telnet,", LineKind::kStdio, -1, "", true, false, false, ""},
      {"none", LineKind::kNone, -1, "", false, false, false, ""},
      {"fd:x,telnet", LineKind::kNone, -1, "", true, false, false, "not a descriptor number: fd:x"},
      {",stdio", LineKind::kNone, -1, "", false, false, false, "unknown line option: stdio"},
      {"stdio,loud", LineKind::kStdio, -1, "", false, false, false, "unknown line option: loud"},
      {"tcp:127.0.0.1:2323,telnet", LineKind::kTcp, -1, "", true, false, false, "", "127.0.0.1",
       2323},
      {"tcp:bbs.example:23", LineKind::kTcp, -1, "", false, false, false, "", "bbs.example", 23},
      {"tcp:[::1]:65535", LineKind::kTcp, -1, "", false, false, false, "", "::1", 65535},
      {"tcp:::1:23", LineKind::kNone, -1, "", false, false, false, "not tcp:HOST:PORT: tcp:::1:23"},
      {"tcp:localhost", LineKind::kNone, -1, "", false, false, false,
       "not tcp:HOST:PORT: tcp:localhost"},
      {"tcp::23", LineKind::kNone, -1, "", false, false, false, "not tcp:HOST:PORT: tcp::23"},
      {"tcp:host:0", LineKind::kNone, -1, "", false, false, false, "not tcp:HOST:PORT: tcp:host:0"},
      {"tcp:host:65536", LineKind::kNone, -1, "", false, false, false,
       "not tcp:HOST:PORT: tcp:host:65536"},
      {"tcp:[::1]23", LineKind::kNone, -1, "", false, false, false,
       "not tcp:HOST:PORT: tcp:[::1]23"},
  };
  for (const LineCase& c : cases) {
    const LineSetting line = ParseLineSetting(c.value);
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed
    // value tells which row failed.
    EXPECT_EQ(line.kind, c.kind) << c.value;
    EXPECT_EQ(line.descriptor, c.descriptor) << c.value;
    EXPECT_EQ(line.device, c.device) << c.value;
    EXPECT_EQ(line.telnet, c.telnet) << c.value;
    EXPECT_EQ(line.utf8, c.utf8) << c.value;
    EXPECT_EQ(line.rtscts, c.rtscts) << c.value;
    EXPECT_EQ(line.error, c.error) << c.value;
    EXPECT_EQ(line.host, c.host) << c.value;
    EXPECT_EQ(line.tcp_port, c.tcp_port) << c.value;
  }
}

// The driver hands out 16 KB pages: a value between pages is rounded up and the sysop told so;
// 0 stays no expanded memory.
TEST(EmsSettingTest, AWholeNumberOfPagesAndTheSysopToldOfARoundedValue) {
  // 15, 16 and 100 lie below, on and between page limits: 100 + 15 = 115, which holds 7 whole
  // pages, so 112.
  const struct {
    const char* value;
    int kb;
    const char* note;
  } cases[] = {
      {"", 4096, ""},
      {"0", 0, ""},
      {"16", 16, ""},
      {"64", 64, ""},
      {"1", 16, "1 KB is not a whole number of 16 KB pages: 16 KB offered"},
      {"15", 16, "15 KB is not a whole number of 16 KB pages: 16 KB offered"},
      {"100", 112, "100 KB is not a whole number of 16 KB pages: 112 KB offered"},
      {"lots", 4096, "not a number of KB: lots"},
  };
  for (const auto& c : cases) {
    // The filler text proves that the parser clears the note when it has nothing to say.
    std::string note = "unchanged";
    EXPECT_EQ(ParseEmsSetting(c.value, &note), c.kb) << c.value;
    EXPECT_EQ(note, c.note) << c.value;
  }
}

// A line the program's command line gives stands over the environment's, and names itself so.
TEST(LineArgumentTest, StandsOverTheEnvironment) {
  // Cleared first, so that values from the shell running the tests cannot make port 2 look given.
  for (const char* port : {"QUILL_COM3", "QUILL_COM4"}) unsetenv(port);
  setenv("QUILL_COM1", "stdio", 1);
  setenv("QUILL_COM2", "fd:4", 1);
  // Port 0 is the one QUILL_COM1 names, so the two conflict on purpose; it is set before the load
  // that reads it.
  SetLineArgument(0, "tcp:127.0.0.1:2323,telnet");
  LoadMachineSettings();
  EXPECT_EQ(machine_settings().lines[0].kind, LineKind::kTcp);
  EXPECT_EQ(machine_settings().lines[0].named_by, "--line");
  EXPECT_EQ(machine_settings().lines[1].named_by, "QUILL_COM2");
  EXPECT_FALSE(machine_settings().lines[2].given());
  unsetenv("QUILL_COM1");
  unsetenv("QUILL_COM2");
  // Unsetting the variables is not enough: without the reset the stored argument would win again
  // in the next load.
  ResetMachineSettings();
  LoadMachineSettings();
  EXPECT_EQ(machine_settings().lines[0].kind, LineKind::kStdio);
  // The kind alone proves little, since QUILL_COM1 had also said stdio; given() being false shows
  // that this is the default.
  EXPECT_FALSE(machine_settings().lines[0].given());
}

}  // namespace
}  // namespace pc
