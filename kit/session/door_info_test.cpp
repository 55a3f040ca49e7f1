/*
 * Checks how a drop file becomes session state, both in single steps and as a whole. Helpers build
 * a standard file as numbered lines, a case replaces the few lines it is about, and the expected
 * values start from what the standard file gives. Parser tests work on lines and look at the
 * returned fields. Fixture tests write a real file, call the reader and look at the session
 * globals, the timer vector and port 1's line setting. Those are shared by the whole process, so
 * tests reset or reload them between reads and put the environment back at the end.
 */
#include "kit/session/door_info.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kit/base/serial.h"
#include "kit/session/output.h"
#include "kit/session/state.h"
#include "pc/core/interrupts.h"
#include "pc/core/settings.h"
#include "tests/support/session_machine.h"
#include "tests/support/test_directory.h"

namespace kit {
namespace {

using tests::TestDirectory;

// The 20 lines a BBS writes, as the sample file has them.
std::map<int, std::string> StandardLines() {
  return {{1, "COM1:"},
          {2, "0"},
          {3, "8"},
          {4, "1"},
          {5, "19200"},
          {6, "Y"},
          {7, "Y"},
          {8, "Y"},
          {9, "Y"},
          {10, "Ada Lovelace"},
          {11, "London, UK"},
          {12, "000-000-0000"},
          {13, "000-000-0000"},
          {14, "secret"},
          {15, "30"},
          {16, "1"},
          {17, "12-20-95"},
          {18, "3600"},
          {19, "60"},
          {20, "GR"}};
}

// The standard file with some lines replaced, keyed by line number from 1. A key outside 1 to 20
// has no effect, because the loop below writes those twenty alone. A replacement that holds a line
// end of its own would shift every line after it.
std::string DoorFile(const std::map<int, std::string>& changes,
                     const std::string& line_end = "\r\n") {
  std::map<int, std::string> lines = StandardLines();
  for (auto& [number, text] : changes) lines[number] = text;
  std::string file;
  for (int number = 1; number <= 20; ++number) file += lines[number] + line_end;
  return file + "24" + line_end + "Y" + line_end;  // lines past 20 are never looked at
}

// Only the first count lines of the standard file.
std::string FirstLines(int count) {
  // A count above 20 would add empty lines, since the map's operator[] creates what it lacks.
  std::map<int, std::string> lines = StandardLines();
  std::string file;
  for (int number = 1; number <= count; ++number) file += lines[number] + "\r\n";
  return file;
}

// The defaults are what StandardLines parses to, so a case states only its differences. Change one
// together with the other. The order of the members matters too: the one-line file's case fills
// them by position.
struct Fields {
  uint8_t comm_port = 1;
  uint16_t dte_rate = 19200;
  std::string user_name = "Ada Lovelace";
  std::string user_location = "London, UK";
  uint8_t security_level = 30;
  uint16_t minutes_in_file = 60;
  std::string graphics_mode = "GR";
};

// The text what names the case in a failure message through SCOPED_TRACE.
struct DoorCase {
  const char* what;
  std::string file;
  Fields expected;
};

// Takes a plain function pointer, to which only lambdas without captures convert. That is why the
// cases spell out their expected text again instead of using the locals of DoorCases.
Fields With(void (*change)(Fields&)) {
  Fields fields;
  change(fields);
  return fields;
}

std::vector<DoorCase> DoorCases() {
  // Longer than both limits: 300 characters are cut to 255 when the line is read and to 40 when
  // the field is stored.
  const std::string long_name(300, 'N');
  // The explicit length 3 keeps the NUL, at which a plain literal would end. The name is six bytes
  // long, and all of them must come through.
  std::string binary_name = std::string("A\0B", 3) + "\xff\x01" + "Z";
  std::string megabyte;
  for (size_t i = 0; megabyte.size() < (1u << 20); ++i) {
    const char c = char(i * 7 % 256);
    if (c != '\r' && c != '\n' && c != 26) megabyte.push_back(c);
  }
  // Worked numbers: 115200 - 65536 leaves a rate of 49664, and 300 - 256 a security level of 44.
  // 4294967296019200 is 2^32 times 1000000 plus 19200, so the wrapped value is 19200 again.
  // "COM10:" has '1' as its 4th character and so gives port 1, the same as the standard file.
  return {
      {"standard", DoorFile({}), Fields{}},
      {"COM0: is local", DoorFile({{1, "COM0:"}}), With([](Fields& f) { f.comm_port = 0; })},
      {"COM2:", DoorFile({{1, "COM2:"}}), With([](Fields& f) { f.comm_port = 2; })},
      {"COM10: counts only its 4th character", DoorFile({{1, "COM10:"}}), Fields{}},
      {"a first line shorter than 4", DoorFile({{1, "COM"}}),
       With([](Fields& f) { f.comm_port = 0; })},
      {"a letter as 4th character", DoorFile({{1, "COMx:"}}),
       With([](Fields& f) { f.comm_port = 0; })},
      {"a first line longer than 255", DoorFile({{1, "COM3:" + std::string(400, 'x')}}),
       With([](Fields& f) { f.comm_port = 3; })},
      {"name cut to 40, location still from line 11", DoorFile({{10, long_name}}),
       With([](Fields& f) { f.user_name = std::string(40, 'N'); })},
      {"location cut to 40", DoorFile({{11, long_name}}),
       With([](Fields& f) { f.user_location = std::string(40, 'N'); })},
      {"binary bytes in the name", DoorFile({{10, binary_name}}),
       With([](Fields& f) { f.user_name = std::string("A\0B", 3) + "\xff\x01" + "Z"; })},
      {"NG", DoorFile({{20, "NG"}}), With([](Fields& f) { f.graphics_mode = "NG"; })},
      {"7E", DoorFile({{20, "7E"}}), With([](Fields& f) { f.graphics_mode = "7E"; })},
      {"lower-case gr", DoorFile({{20, "gr"}}), With([](Fields& f) { f.graphics_mode = "gr"; })},
      {"graphics cut to 2", DoorFile({{20, "GRAPHICS"}}), Fields{}},
      {"rate above 65535 keeps its low 16 bits", DoorFile({{5, "115200"}}),
       With([](Fields& f) { f.dte_rate = uint16_t(115200 & 0xFFFF); })},
      {"rate of many digits wraps", DoorFile({{5, "4294967296019200"}}),
       With([](Fields& f) { f.dte_rate = uint16_t(4294967296019200ull & 0xFFFF); })},
      {"security above 255 keeps its low 8 bits", DoorFile({{15, "300"}}),
       With([](Fields& f) { f.security_level = 300 & 0xFF; })},
      {"blanks before a number and text after it", DoorFile({{5, "  9600 BPS"}, {19, "\t45min"}}),
       With([](Fields& f) {
         // Number skips the blanks or the tab, takes the digits and stops at the first other
         // character, here the blank before BPS and the m of min.
         f.dte_rate = 9600;
         f.minutes_in_file = 45;
       })},
      {"malformed numbers give 0", DoorFile({{5, "fast"}, {15, ""}, {19, "-"}}),
       With([](Fields& f) {
         // Three ways to have no digits: a letter first, an empty line and a sign alone, where 0 -
         // 0 is still 0.
         f.dte_rate = 0;
         f.security_level = 0;
         f.minutes_in_file = 0;
       })},
      {"LF alone ends lines", DoorFile({}, "\n"), Fields{}},
      {"CR alone ends lines", DoorFile({}, "\r"), Fields{}},
      {"short file: missing fields 0 or empty", FirstLines(12), With([](Fields& f) {
         f.security_level = 0;
         f.minutes_in_file = 0;
         f.graphics_mode = "";
       })},
      {"file of one line", "COM4:", With([](Fields& f) { f = Fields{4, 0, "", "", 0, 0, ""}; })},
      {"Ctrl-Z ends the file", DoorFile({{13, "\x1a"}}), With([](Fields& f) {
         f.security_level = 0;
         f.minutes_in_file = 0;
         f.graphics_mode = "";
       })},
      {"a megabyte-long line", DoorFile({{2, megabyte}}), Fields{}},
  };
}

// Gives each test a booted session machine and a directory of its own. googletest makes a new
// fixture object for every test, so a drop file one test writes is not there for the next.
class DoorInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::BootSessionMachine();
    // Set after the boot, so that the test's directory is what ReadDoorInfo finds whatever the
    // boot puts there.
    door_directory = directory_.Dos();
  }
  TestDirectory directory_;
};

// Goes the whole way from file to session state, so it covers ApplyDropFile as well as the reader
// and the parser.
TEST_F(DoorInfoTest, ReadsTheFieldsOfEachLayout) {
  for (const DoorCase& c : DoorCases()) {
    SCOPED_TRACE(c.what);
    // Without the reset, a field that the reader failed to store could pass on the value of the
    // case before. The directory is assigned again afterwards so that the read does not depend on
    // what the reset leaves in it.
    ResetSessionState();
    door_directory = directory_.Dos();
    directory_.Write("door.sys", c.file);
    ReadDoorInfo();
    EXPECT_EQ(comm_port, c.expected.comm_port);
    EXPECT_EQ(dte_rate, c.expected.dte_rate);
    // Compared as std::string, which counts the length and so looks past the NUL in the binary
    // name.
    EXPECT_EQ(user_name.text().str(), c.expected.user_name);
    EXPECT_EQ(user_location.text().str(), c.expected.user_location);
    EXPECT_EQ(security_level, c.expected.security_level);
    EXPECT_EQ(minutes_in_file, c.expected.minutes_in_file);
    EXPECT_EQ(graphics_mode.text().str(), c.expected.graphics_mode);
    // StartDoorSession sets these, and it runs only once a drop file has been read and stored.
    EXPECT_TRUE(status_line_on);
    EXPECT_TRUE(door_mode);
  }
}

TEST_F(DoorInfoTest, OnlyGrKeepsColour) {
  for (const char* mode : {"GR", "NG", "7E", "gr"}) {
    SCOPED_TRACE(mode);
    directory_.Write("door.sys", DoorFile({{20, mode}}));
    ReadDoorInfo();
    EXPECT_EQ(ColorCode("\x1b[0m").empty(), std::string(mode) != "GR");
  }
}

// ReadDoorInfo asks for door.sys in small letters, so on a host whose file names are
// case-sensitive the DOS layer has to find the capitals.
TEST_F(DoorInfoTest, FindsTheFileWrittenInCapitals) {
  directory_.Write("DOOR.SYS", DoorFile({{1, "COM3:"}}));
  ReadDoorInfo();
  EXPECT_EQ(comm_port, 3);
  EXPECT_EQ(user_name.text(), Text("Ada Lovelace"));
}

// ReadDoorInfo adds a backslash of its own, so the path has two in a row before door.sys and must
// still open.
TEST_F(DoorInfoTest, ADirectoryEndingInABackslashStillFindsTheFile) {
  directory_.Write("door.sys", DoorFile({{1, "COM2:"}}));
  door_directory = directory_.Dos() + "\\";
  ReadDoorInfo();
  EXPECT_EQ(comm_port, 2);
}

TEST_F(DoorInfoTest, ABinaryMegabyteIsReadSafely) {
  std::string noise;
  // A linear congruential generator with a fixed seed, so each run reads the same bytes. The top
  // byte is used because the low bits of such a generator repeat after short periods.
  for (uint32_t i = 0, x = 12345; i < (1u << 20); ++i) {
    x = x * 1103515245u + 12345u;
    noise.push_back(char(x >> 24));
  }
  directory_.Write("door.sys", noise);
  ReadDoorInfo();
  // PortNumber gives 0 to 9 at most, so 255 can only come from a file that could not be opened.
  EXPECT_NE(comm_port, 255);
  EXPECT_LE(user_name.size(), 40u);
  EXPECT_LE(graphics_mode.size(), 2u);
}

TEST_F(DoorInfoTest, PutsTheTickHandlerOnTheTimer) {
  // Interrupt 1Ch is the one the BIOS timer calls at each tick. The vector is taken before the
  // read, since StartDoorSession changes it through InstallTickHandler.
  const pc::FarPtr before = pc::GetVector(0x1C);
  directory_.Write("door.sys", DoorFile({}));
  ReadDoorInfo();
  EXPECT_NE(pc::GetVector(0x1C), before);
}

TEST_F(DoorInfoTest, AMissingFileSetsPort255AndChangesNothingElse) {
  door_directory = directory_.Dos() + "\\nowhere";
  // Known values put in beforehand, so that a failed read that cleared or overwrote a field would
  // show.
  dte_rate = 1234;
  user_name = "Before";
  user_location = "There";
  security_level = 7;
  minutes_in_file = 8;
  graphics_mode = "GR";
  const pc::FarPtr vector = pc::GetVector(0x1C);
  ReadDoorInfo();
  EXPECT_EQ(comm_port, 255);
  EXPECT_EQ(dte_rate, 1234);
  EXPECT_EQ(user_name.text(), Text("Before"));
  EXPECT_EQ(user_location.text(), Text("There"));
  EXPECT_EQ(security_level, 7);
  EXPECT_EQ(minutes_in_file, 8);
  EXPECT_EQ(graphics_mode.text(), Text("GR"));
  // The failing path returns before StartDoorSession, so the status line, door mode and the timer
  // vector all stay as they were.
  EXPECT_FALSE(status_line_on);
  EXPECT_FALSE(door_mode);
  EXPECT_EQ(pc::GetVector(0x1C), vector);
}

// The parser on lines alone, with no file and no change to the session.
TEST(ParseDoorSysTest, ReadsFieldsFromLinesAndCountsMissingLinesEmpty) {
  std::vector<Text> lines;
  // A std::map is walked in key order, so line n lands at index n - 1, where the parser looks for
  // it.
  for (auto& [number, text] : StandardLines()) lines.push_back(Text(text));
  DropFileFields fields = ParseDoorSys(lines);
  EXPECT_EQ(fields.comm_port, 1);
  EXPECT_EQ(fields.dte_rate, 19200);
  EXPECT_EQ(fields.user_name, Text("Ada Lovelace"));
  EXPECT_EQ(fields.user_location, Text("London, UK"));
  EXPECT_EQ(fields.security_level, 30);
  EXPECT_EQ(fields.minutes_in_file, 60);
  EXPECT_EQ(fields.graphics_mode, Text("GR"));

  lines.resize(11);
  fields = ParseDoorSys(lines);
  EXPECT_EQ(fields.user_location, Text("London, UK"));
  EXPECT_EQ(fields.security_level, 0);
  EXPECT_EQ(fields.graphics_mode, Text(""));

  fields = ParseDoorSys({});
  EXPECT_EQ(fields.comm_port, 0);
  EXPECT_EQ(fields.user_name, Text(""));
}

TEST_F(DoorInfoTest, ReadsNoMoreLinesThanAskedAndStopsAtTheEnd) {
  directory_.Write("door.sys", DoorFile({}));
  std::vector<Text> lines;
  ASSERT_TRUE(ReadDropFileLines(directory_.Dos() + "\\door.sys", 3, lines));
  EXPECT_EQ(lines, (std::vector<Text>{"COM1:", "0", "8"}));
  directory_.Write("door.sys", "COM2:\r\nA\x1a\r\nB\r\n");
  ASSERT_TRUE(ReadDropFileLines(directory_.Dos() + "\\door.sys", 20, lines));
  EXPECT_EQ(lines, (std::vector<Text>{"COM2:", "A"}));
  // lines still holds the two lines of the read above. ReadDropFileLines clears it before it tries
  // to open the file, so a failure leaves it empty.
  EXPECT_FALSE(ReadDropFileLines(directory_.Dos() + "\\nowhere.sys", 20, lines));
  EXPECT_TRUE(lines.empty());
}

// DOOR32.SYS's eleven lines, as a BBS writes them for a telnet caller on handle 5.
std::map<int, std::string> StandardDoor32Lines() {
  // The real name and the alias differ, so user_name tells which line it came from. The rate of
  // 38400 fits in 16 bits and comes through unchanged.
  return {
      {1, "2"},        {2, "5"},  {3, "38400"}, {4, "Quill BBS"}, {5, "17"}, {6, "Ada Lovelace"},
      {7, "Countess"}, {8, "30"}, {9, "60"},    {10, "1"},        {11, "3"}};
}

std::string Door32File(const std::map<int, std::string>& changes,
                       const std::string& line_end = "\r\n") {
  std::map<int, std::string> lines = StandardDoor32Lines();
  for (auto& [number, text] : changes) lines[number] = text;
  std::string file;
  for (int number = 1; number <= 11; ++number) file += lines[number] + line_end;
  return file;
}

// There is no member for hands_over_line, as it must be true exactly when comm_port is 1. Rate,
// level and minutes are missing because no case changes them.
struct Door32Case {
  const char* what;
  std::string file;
  uint8_t comm_port;
  int handle;
  bool telnet;
  std::string user_name;
  std::string graphics_mode;
};

TEST(ParseDoor32SysTest, FillsTheFieldsDoorSysFills) {
  const Door32Case cases[] = {
      {"telnet", Door32File({}), 1, 5, true, "Ada Lovelace", "GR"},
      {"serial", Door32File({{1, "1"}}), 1, 5, false, "Ada Lovelace", "GR"},
      {"local", Door32File({{1, "0"}}), 0, -1, false, "Ada Lovelace", "GR"},
      {"an unknown type is local", Door32File({{1, "7"}}), 0, -1, false, "Ada Lovelace", "GR"},
      {"the alias when the real name is empty", Door32File({{6, ""}}), 1, 5, true, "Countess",
       "GR"},
      {"the alias when the real name is blanks", Door32File({{6, "   "}}), 1, 5, true, "Countess",
       "GR"},
      {"ASCII is plain text", Door32File({{10, "0"}}), 1, 5, true, "Ada Lovelace", "NG"},
      {"Avatar takes colour", Door32File({{10, "2"}}), 1, 5, true, "Ada Lovelace", "GR"},
      {"RIP takes colour", Door32File({{10, "3"}}), 1, 5, true, "Ada Lovelace", "GR"},
      {"no emulation is plain text", Door32File({{10, ""}}), 1, 5, true, "Ada Lovelace", "NG"},
      {"LF alone ends lines", Door32File({}, "\n"), 1, 5, true, "Ada Lovelace", "GR"},
      {"CR alone ends lines", Door32File({}, "\r"), 1, 5, true, "Ada Lovelace", "GR"},
      {"a name cut to 40", Door32File({{6, std::string(60, 'N')}}), 1, 5, true,
       std::string(40, 'N'), "GR"},
      {"an empty file is a local visit", "", 0, -1, false, "", "NG"},
      {"handle -1 is still a caller", Door32File({{2, "-1"}}), 1, -1, true, "Ada Lovelace", "GR"},
      {"no handle is still a caller", Door32File({{1, "1"}, {2, ""}}), 1, 0, false, "Ada Lovelace",
       "GR"},
  };
  TestDirectory directory;
  for (const Door32Case& c : cases) {
    SCOPED_TRACE(c.what);
    directory.Write("door32.sys", c.file);
    std::vector<Text> lines;
    // The empty file opens as well and gives no lines; only a file that cannot be opened returns
    // false.
    ASSERT_TRUE(ReadDropFileLines(directory.DosOf("door32.sys"), kDoor32SysLines, lines));
    const DropFileFields fields = ParseDoor32Sys(lines);
    EXPECT_EQ(fields.comm_port, c.comm_port);
    EXPECT_EQ(fields.hands_over_line, c.comm_port == 1);
    EXPECT_EQ(fields.line_handle, c.handle);
    EXPECT_EQ(fields.line_telnet, c.telnet);
    EXPECT_EQ(fields.user_name.text().str(), c.user_name);
    EXPECT_EQ(fields.graphics_mode.text().str(), c.graphics_mode);
    EXPECT_EQ(fields.user_location.text().str(), "");
    if (!c.file.empty()) {
      EXPECT_EQ(fields.dte_rate, 38400);
      EXPECT_EQ(fields.security_level, 30);
      EXPECT_EQ(fields.minutes_in_file, 60);
    }
  }
}

TEST(ParseDoor32SysTest, KeepsTheLowBitsOfLargeNumbers) {
  std::vector<Text> lines;
  for (auto& [number, text] : StandardDoor32Lines()) lines.push_back(Text(text));
  lines[2] = "115200";
  lines[7] = "300";
  const DropFileFields fields = ParseDoor32Sys(lines);
  EXPECT_EQ(fields.dte_rate, uint16_t(115200 & 0xFFFF));
  EXPECT_EQ(fields.security_level, 300 & 0xFF);
}

TEST(DropFileKindTest, Door32SysByItsNameInAnyCase) {
  for (const char* name :
       {"DOOR32.SYS", "door32.sys", "/bbs/node3/Door32.Sys", "C:\\BBS\\DOOR32.SYS"}) {
    EXPECT_EQ(DropFileKindOf(name), DropFileKind::kDoor32Sys) << name;
  }
  // Only the last name of the path counts, and all of it: a directory called door32.sys does not
  // make a DOOR32.SYS, nor does a name that merely begins with it.
  for (const char* name :
       {"DOOR.SYS", "/bbs/node3/door.sys", "/bbs/door32.sys/DOOR.SYS", "DOOR32.SYS.bak"}) {
    EXPECT_EQ(DropFileKindOf(name), DropFileKind::kDoorSys) << name;
  }
}

TEST_F(DoorInfoTest, ADirectoryWithoutDoorSysIsReadFromItsDoor32SysInAnyCase) {
  for (const char* name : {"door32.sys", "DOOR32.SYS", "Door32.Sys"}) {
    SCOPED_TRACE(name);
    // A new directory for each spelling, so that a file from an earlier round cannot be the one
    // found.
    TestDirectory node;
    node.Write(name, Door32File({{6, "Grace Hopper"}}));
    ResetSessionState();
    door_directory = node.Dos();
    ReadDoorInfo();
    EXPECT_EQ(comm_port, 1);
    EXPECT_EQ(user_name.text(), Text("Grace Hopper"));
    EXPECT_TRUE(door_mode);
  }
}

// Each file carries a different caller, so the name shows which was read. ReadDoorInfo turns to
// door32.sys only when door.sys is not there.
TEST_F(DoorInfoTest, DoorSysComesBeforeDoor32SysInOneDirectory) {
  directory_.Write("DOOR.SYS", DoorFile({{10, "From DOOR.SYS"}}));
  directory_.Write("DOOR32.SYS", Door32File({{6, "From DOOR32.SYS"}}));
  ReadDoorInfo();
  EXPECT_EQ(user_name.text(), Text("From DOOR.SYS"));
}

TEST_F(DoorInfoTest, ADropFileNamedByItsPathIsReadAsItsNameSays) {
  directory_.Write("DOOR32.SYS", Door32File({{6, "Door32 Caller"}}));
  directory_.Write("DOOR.SYS", DoorFile({{10, "DoorSys Caller"}}));
  directory_.Write("node7.sys", DoorFile({{10, "Renamed Caller"}}));
  const std::pair<const char*, const char*> cases[] = {{"DOOR32.SYS", "Door32 Caller"},
                                                       {"door32.sys", "Door32 Caller"},
                                                       {"DOOR.SYS", "DoorSys Caller"},
                                                       {"node7.sys", "Renamed Caller"}};
  for (const auto& [name, caller] : cases) {
    SCOPED_TRACE(name);
    ResetSessionState();
    ReadDoorInfoFile(directory_.DosOf(name));
    EXPECT_NE(comm_port, 255);
    EXPECT_EQ(user_name.text(), Text(caller));
  }
  // The reset makes sure that the 255 comes from this call. The drop files in the same directory
  // are no substitute for a path that names a missing one.
  ResetSessionState();
  ReadDoorInfoFile(directory_.DosOf("DOOR33.SYS"));
  EXPECT_EQ(comm_port, 255);
}

TEST_F(DoorInfoTest, Door32SysHandsItsConnectionToPort1UnlessTheEnvironmentNamedOne) {
  int ends[2];
  // A real socket, so that the handle in the drop file is an open connection. ends[1] plays the
  // descriptor the door inherits, and ends[0] keeps the other side open.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  const std::string handle = std::to_string(ends[1]);
  directory_.Write("door32.sys", Door32File({{2, handle}}));
  unsetenv("QUILL_COM1");
  // The settings have to be loaded after each change to QUILL_COM1 and before the read, which
  // settles port 1's line against them.
  pc::LoadMachineSettings();
  ReadDoorInfo();
  const pc::LineSetting& line = pc::machine_settings().lines[0];
  EXPECT_EQ(line.kind, pc::LineKind::kDescriptor);
  EXPECT_EQ(line.descriptor, ends[1]);
  EXPECT_TRUE(line.telnet);
  EXPECT_EQ(HandedOverLineNote(), "Line: Handle " + handle + " From DOOR32.SYS");

  // Now the environment names the line itself. It wins over the handle, its utf8 option is kept,
  // and the note says that the handle was passed over.
  setenv("QUILL_COM1", "stdio,utf8", 1);
  pc::LoadMachineSettings();
  ReadDoorInfo();
  EXPECT_EQ(pc::machine_settings().lines[0].kind, pc::LineKind::kStdio);
  EXPECT_TRUE(pc::machine_settings().lines[0].utf8);
  EXPECT_EQ(HandedOverLineNote(),
            "Line: As QUILL_COM1 Names It, Not Handle " + handle + " From DOOR32.SYS");
  // The environment outlives the test, so the variable is removed and the settings loaded afresh
  // before the sockets are closed.
  unsetenv("QUILL_COM1");
  pc::LoadMachineSettings();
  close(ends[0]);
  close(ends[1]);
}

// A handle that is no open descriptor of its kind (-1 from a BBS that runs its doors over
// standard input and output, a closed one, a file): the line the sysop named, else standard
// input and output; a caller all the same, never a local visit.
TEST_F(DoorInfoTest, Door32SysWithAHandleThatCarriesNoConnection) {
  // An open descriptor of the wrong kind: a regular file, no socket. It stays open through the
  // loop, so its number is valid when the last case hands it over.
  const int file =
      open(directory_.PathOf("door32.sys").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(file, 0);
  const std::string file_handle = std::to_string(file);
  // The expected note depends on the type: for type 1 it says that neither a socket nor a terminal
  // was found, for type 2 it speaks of a socket alone.
  struct Case {
    std::string type, handle;
    const char* environment;  // QUILL_COM1, nullptr for unset
    pc::LineKind kind;
    std::string note;
  } cases[] = {
      {"2", "-1", nullptr, pc::LineKind::kStdio,
       "Line: Standard Input And Output; Handle -1 From DOOR32.SYS Is No Open Socket"},
      {"2", "-1", "tcp:127.0.0.1:2323,telnet", pc::LineKind::kTcp,
       "Line: As QUILL_COM1 Names It; Handle -1 From DOOR32.SYS Is No Open Socket"},
      {"1", "999", nullptr, pc::LineKind::kStdio,
       "Line: Standard Input And Output; Handle 999 From DOOR32.SYS Is No Open Socket Or "
       "Terminal"},
      {"2", file_handle, nullptr, pc::LineKind::kStdio,
       "Line: Standard Input And Output; Handle " + file_handle +
           " From DOOR32.SYS Is No Open Socket"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + " " + c.handle);
    directory_.Write("door32.sys", Door32File({{1, c.type}, {2, c.handle}}));
    if (c.environment != nullptr) {
      setenv("QUILL_COM1", c.environment, 1);
    } else {
      unsetenv("QUILL_COM1");
    }
    pc::LoadMachineSettings();
    ResetSessionState();
    door_directory = directory_.Dos();
    ReadDoorInfo();
    EXPECT_EQ(comm_port, 1);
    EXPECT_EQ(pc::machine_settings().lines[0].kind, c.kind);
    // Telnet is expected only from the environment, whose one value here asks for it. The type 2
    // cases that fall back to standard input and output have it off, although their drop file says
    // telnet. A new case whose environment leaves telnet out would need its own expected value.
    EXPECT_EQ(pc::machine_settings().lines[0].telnet, c.environment != nullptr);
    EXPECT_EQ(HandedOverLineNote(), c.note);
  }
  unsetenv("QUILL_COM1");
  pc::LoadMachineSettings();
  close(file);
}

}  // namespace
}  // namespace kit
