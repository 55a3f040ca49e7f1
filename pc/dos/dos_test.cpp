/*
 * Checks the DOS services against real files in a temporary directory, from handles and byte
 * transfer to names, sharing, record locks, the clock and disk space. The fixture resets the DOS
 * state around each test, so handle numbers and locks start afresh, and its helpers prepare and
 * inspect files through the host's streams, independently of the services under test. Checks that
 * need a second process, another user or a lowered limit run in a forked child, which reports a
 * failure by number. Larger sets of cases sit in tables that one loop walks.
 */
#include "pc/dos/dos.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "pc/core/arguments.h"
#include "pc/core/interrupts.h"
#include "pc/core/program.h"
#include "pc/machine.h"
#include "tests/support/test_directory.h"

namespace pc {
namespace {

// Runs body in a child process; its result (0 for success, else the number of the check that
// failed) is the child's exit status.
template <typename Body>
int InChild(Body body) {
  // The child starts with a copy of the parent's DOS state, open handles included. It leaves
  // through _exit, so that exit handlers and buffers copied from the parent do not run or flush
  // twice. A failed expectation in the child would never reach the parent's results, hence the
  // numbered returns. A child killed by a signal counts as 255, never as 0.
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

class DosTest : public ::testing::Test {
 protected:
  // Open handles outlive a test unless they are reset, and many tests here leave some open;
  // without this the next test would not get handle 5 first.
  void SetUp() override { ResetDos(); }
  void TearDown() override { ResetDos(); }

  std::string Path(const std::string& relative) const { return dir_ + "/" + relative; }
  // The stream is a temporary that closes at the end of the statement, so the content is on the
  // file before a DOS call opens it.
  void WriteFile(const std::string& relative, const std::string& content) {
    std::ofstream(Path(relative), std::ios::binary) << content;
  }
  std::string ReadFile(const std::string& relative) {
    std::ifstream in(Path(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // When the open fails, the value returned is the error code, not a handle; the expectation
  // records that but lets the test run on.
  uint16_t Open(const std::string& relative, uint8_t mode) {
    DosResult result = DosOpen(Path(relative), mode);
    EXPECT_FALSE(result.carry) << relative << " error " << result.ax;
    return result.ax;
  }
  // Counts names that begin with a dot too, but does not descend into subdirectories.
  size_t EntriesInDirectory() {
    return size_t(std::distance(std::filesystem::directory_iterator(dir_), {}));
  }

  // Has to stay declared before dir_, which is initialised from it; members are built in the order
  // of declaration.
  tests::TestDirectory directory_;
  const std::string dir_ = directory_.path();
};

// ---- Handles ----

TEST_F(DosTest, HandlesStartAtFiveAndTheLowestFreeIsReused) {
  // Handles 0 to 4 are the standard devices, so files get 5 and 6. Closing 5 leaves a gap below 6,
  // and the next open must fill it rather than take 7.
  DosResult a = DosCreate(Path("a"), 0);
  DosResult b = DosCreate(Path("b"), 0);
  EXPECT_EQ(a.ax, 5);
  EXPECT_EQ(b.ax, 6);
  EXPECT_FALSE(DosClose(a.ax).carry);
  EXPECT_EQ(Open("b", kAccessRead), 5);
}

TEST_F(DosTest, RequestsOnABadHandleGiveInvalidHandle) {
  char buffer[4] = {};
  // None of these numbers has been opened here. They run from a small one to one far beyond a
  // byte, so both a free slot and a number outside the table have to be refused.
  for (uint16_t handle : {uint16_t(9), uint16_t(254), uint16_t(255), uint16_t(1000)}) {
    EXPECT_EQ(DosRead(handle, buffer, 4).ax, kDosInvalidHandle) << handle;
    EXPECT_TRUE(DosWrite(handle, buffer, 4).carry) << handle;
    EXPECT_EQ(DosSeek(handle, 0, 0).ax, kDosInvalidHandle) << handle;
    EXPECT_EQ(DosLock(handle, 0, 1).ax, kDosInvalidHandle) << handle;
    EXPECT_EQ(DosClose(handle).ax, kDosInvalidHandle) << handle;
  }
}

TEST_F(DosTest, ClosingTwiceGivesInvalidHandle) {
  uint16_t handle = DosCreate(Path("a"), 0).ax;
  EXPECT_FALSE(DosClose(handle).carry);
  // Nothing is opened in between, so the number is still free; an open in between could reuse it,
  // and the second close would then hit the wrong file.
  DosResult again = DosClose(handle);
  EXPECT_TRUE(again.carry);
  EXPECT_EQ(again.ax, kDosInvalidHandle);
}

TEST_F(DosTest, TheHandleTableRunsFull) {
  WriteFile("a", "x");
  int opened = 0;
  // The loop ends at the first refusal and leaves it in result. Only handles from kFirstFileHandle
  // up count, because the standard devices hold the slots below.
  DosResult result;
  while (!(result = DosOpen(Path("a"), kAccessRead)).carry) ++opened;
  EXPECT_EQ(result.ax, kDosTooManyOpenFiles);
  EXPECT_EQ(opened, kHandleCount - kFirstFileHandle);
}

TEST_F(DosTest, StandardDevicesTakeWritesAndReadNothing) {
  char buffer[3] = {'a', 'b', 'c'};
  EXPECT_EQ(DosWrite(1, buffer, 3).ax, 3);
  EXPECT_EQ(DosWrite(4, buffer, 3).ax, 3);
  // Reading standard input gives end of file, no carry and a count of 0, so a program that polls
  // it does not wait.
  DosResult read = DosRead(0, buffer, 3);
  EXPECT_FALSE(read.carry);
  EXPECT_EQ(read.ax, 0);
  EXPECT_FALSE(DosClose(3).carry);
  EXPECT_EQ(DosWrite(3, buffer, 3).ax, kDosInvalidHandle);
  // Handle 3 was closed above; the reset has to bring the standard devices back as well as close
  // files.
  ResetDos();
  EXPECT_EQ(DosWrite(3, buffer, 3).ax, 3);
}

TEST_F(DosTest, DisplayOutputAnswersWithTheCharacter) {
  // Only the low byte, AL, carries the answer, so the high byte is masked off.
  EXPECT_EQ(DosDisplayOutput('Q').ax & 0xFF, 'Q');
}

// ---- Reading, writing, seeking ----

TEST_F(DosTest, WrittenBytesReadBackFromWhereTheyWereSought) {
  uint16_t handle = DosCreate(Path("a"), 0).ax;
  EXPECT_EQ(DosWrite(handle, "hello world", 11).ax, 11);
  DosResult start = DosSeek(handle, 0, 0);
  EXPECT_EQ(start.ax, 0);
  EXPECT_EQ(start.dx, 0);
  char buffer[16] = {};
  EXPECT_EQ(DosRead(handle, buffer, 5).ax, 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  // Origin 1 counts from the current position: 5 after reading "hello", plus 1 skips the blank and
  // gives 6. The next read asks for 16 but only 5 of the 11 bytes are left. Origin 2 counts from
  // the end, so 11 - 5 gives 6 again.
  EXPECT_EQ(DosSeek(handle, 1, 1).ax, 6);
  EXPECT_EQ(DosRead(handle, buffer, 16).ax, 5);
  EXPECT_EQ(std::string(buffer, 5), "world");
  EXPECT_EQ(DosSeek(handle, 2, -5).ax, 6);
}

TEST_F(DosTest, SeekPastTheEndSucceedsAndTheReadThereGivesNothing) {
  WriteFile("a", std::string(90, 'r'));
  uint16_t handle = Open("a", kAccessRead);
  DosResult seek = DosSeek(handle, 0, 100000);
  EXPECT_FALSE(seek.carry);
  // The new position comes back in two halves, DX high and AX low: 100000 is 1 * 65536 + 34464, so
  // a test of AX alone would miss the upper part.
  EXPECT_EQ(uint32_t(seek.dx) << 16 | seek.ax, 100000u);
  char buffer[45];
  DosResult read = DosRead(handle, buffer, 45);
  EXPECT_FALSE(read.carry);
  EXPECT_EQ(read.ax, 0);
}

TEST_F(DosTest, SeekBeforeTheStartOrFromABadOriginIsRefused) {
  uint16_t handle = DosCreate(Path("a"), 0).ax;
  // The new file stands at 0, so one byte back would be -1. Origins run from 0 to 2, which makes 3
  // invalid; both cases give the same error.
  EXPECT_EQ(DosSeek(handle, 1, -1).ax, kDosInvalidFunction);
  EXPECT_EQ(DosSeek(handle, 3, 0).ax, kDosInvalidFunction);
}

TEST_F(DosTest, AWriteOfNoBytesCutsTheFileAtThePosition) {
  uint16_t handle = DosCreate(Path("a"), 0).ax;
  DosWrite(handle, "0123456789", 10);
  // A count of zero is a request to truncate, not an empty write: with 10 bytes in the file and
  // the position at 4, the bytes from 4 on go.
  DosSeek(handle, 0, 4);
  EXPECT_FALSE(DosWrite(handle, "", 0).carry);
  DosClose(handle);
  EXPECT_EQ(ReadFile("a"), "0123");
}

TEST_F(DosTest, EachHandleKeepsToItsAccessMode) {
  WriteFile("a", "abc");
  char buffer[3];
  // The refused write must leave the position alone, since the read after it still expects all
  // three bytes from the start.
  uint16_t reader = Open("a", kAccessRead);
  EXPECT_EQ(DosWrite(reader, "x", 1).ax, kDosAccessDenied);
  EXPECT_EQ(DosRead(reader, buffer, 3).ax, 3);
  uint16_t writer = Open("a", kAccessWrite);
  EXPECT_EQ(DosRead(writer, buffer, 3).ax, kDosAccessDenied);
  EXPECT_EQ(DosWrite(writer, "x", 1).ax, 1);
}

TEST_F(DosTest, AnAppendingHandleWritesAtTheEndWhereverItWasSought) {
  WriteFile("log", "first\r\n");
  uint16_t handle = Open("log", kAccessWrite);
  EXPECT_FALSE(DosSetAppending(handle).carry);
  // This seek would make an ordinary handle overwrite "first"; appending has to win over it at the
  // moment of writing.
  DosSeek(handle, 0, 0);
  DosWrite(handle, "second\r\n", 8);
  DosClose(handle);
  EXPECT_EQ(ReadFile("log"), "first\r\nsecond\r\n");
}

// A full disk, made cheaply and exactly by the file size limit: a write that would cross it
// goes out only in part, as on a disk with a few bytes left.
TEST_F(DosTest, AnAppendingHandleWritesWholeOrNothingOnAFullDisk) {
  WriteFile("log", std::string(90, 'a'));
  const std::string path = Path("log");
  // The limit is lowered in a child because it holds for a whole process, and a lowered hard limit
  // cannot be raised again without privilege.
  EXPECT_EQ(InChild([&] {
              signal(SIGXFSZ, SIG_IGN);  // past the limit a write fails, as on a full disk
              // The file holds 90 bytes and may grow to 100. Twenty more would reach 110, so only
              // 10 could go out; the write must answer 0 and take those 10 back. Then 10 bytes fit
              // exactly, and one more is refused. A full disk shows as a short count without
              // carry.
              const rlimit limit{100, 100};
              if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
              const DosResult opened = DosOpen(path, kAccessWrite);
              if (opened.carry || DosSetAppending(opened.ax).carry) return 2;
              const DosResult torn = DosWrite(opened.ax, std::string(20, 'b').data(), 20);
              if (torn.carry || torn.ax != 0) return 3;
              const DosResult fits = DosWrite(opened.ax, std::string(10, 'c').data(), 10);
              if (fits.carry || fits.ax != 10) return 4;
              const DosResult full = DosWrite(opened.ax, "d", 1);
              if (full.carry || full.ax != 0) return 5;
              DosClose(opened.ax);
              return 0;
            }),
            0);
  // Had any part of the torn write stayed, a 'b' would stand between the two runs or the ten 'c'
  // would not have fitted.
  EXPECT_EQ(ReadFile("log"), std::string(90, 'a') + std::string(10, 'c'));
}

TEST_F(DosTest, DeviceInformationTellsAFileFromADeviceOrAFifo) {
  WriteFile("plain", "x");
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
  std::filesystem::create_symlink("/dev/zero", Path("zero"));
  const struct {
    const char* name;
    bool device;
  } cases[] = {{"plain", false}, {"fifo", true}, {"zero", true}};
  // Bit 7 of DX marks a character device. The FIFO counts as one, and the link is followed to its
  // target, so "zero" does too.
  for (const auto& c : cases) {
    // A FIFO with no writer opens at once, for reading as for writing.
    const uint16_t handle = Open(c.name, kAccessRead);
    const DosResult information = DosGetDeviceInformation(handle);
    EXPECT_FALSE(information.carry) << c.name;
    EXPECT_EQ((information.dx & 0x80) != 0, c.device) << c.name;
    DosClose(handle);
  }
  EXPECT_NE(DosGetDeviceInformation(1).dx & 0x80, 0) << "standard output";
  EXPECT_TRUE(DosGetDeviceInformation(77).carry);
}

// A FIFO that nobody reads or writes any more: once the program has been asked to end, a read
// of it ends and a write to it does not wait, so that the program's own end is not held there.
std::string fifo_for_the_end;

// Runs as the program's main function inside RunProgram. Its result becomes the exit code, so each
// return number names the step that failed.
int ReadAndWriteAFifoAfterTheRequestToEnd() {
  alarm(5);  // a hang is a failure, not a test that never ends
  const DosResult opened = DosOpen(fifo_for_the_end, kAccessReadWrite);
  if (opened.carry) return 1;
  // The signal is handled before raise returns, so the request can be tested on the next line.
  // With the default action still in place the process would die here.
  raise(SIGTERM);
  if (!TerminationRequested()) return 2;
  char byte = 0;
  // The handle itself is open for writing, so the FIFO never looks abandoned and a plain read
  // would wait for ever. The expected answer is end of file, with no error.
  const DosResult read = DosRead(opened.ax, &byte, 1);
  if (read.carry || read.ax != 0) return 3;
  // Far more than a pipe holds.
  const std::string block(60000, 'x');
  // Eight blocks make 480000 bytes that nobody takes out. The results are ignored on purpose: what
  // counts is that the loop comes to its end before the alarm.
  for (int i = 0; i < 8; ++i) DosWrite(opened.ax, block.data(), uint16_t(block.size()));
  DosClose(opened.ax);
  return 0;
}

TEST_F(DosTest, AFifoNeverHoldsTheProgramOnceItIsAskedToEnd) {
  // The function run by RunProgram takes no arguments, so the path reaches it through this
  // variable, set before the test process splits.
  fifo_for_the_end = Path("fifo");
  ASSERT_EQ(mkfifo(fifo_for_the_end.c_str(), 0644), 0);
  // Set in the parent so that the process started by EXPECT_EXIT inherits the settings; they are
  // removed below to keep them from later tests.
  setenv("QUILL_CONSOLE", "none", 1);
  for (const char* port : {"QUILL_COM1", "QUILL_COM2", "QUILL_COM3", "QUILL_COM4"}) {
    setenv(port, "none", 1);
  }
  static char name[] = "dos_test";
  static char* argv[] = {name, nullptr};
  // RunProgram has to end its process, which is why it runs in one of its own. Death by the alarm
  // is a signal and not an exit, so a hang fails the check.
  EXPECT_EXIT(RunProgram(1, argv, ReadAndWriteAFifoAfterTheRequestToEnd),
              ::testing::ExitedWithCode(0), "");
  for (const char* setting :
       {"QUILL_CONSOLE", "QUILL_COM1", "QUILL_COM2", "QUILL_COM3", "QUILL_COM4"}) {
    unsetenv(setting);
  }
}

// ---- Names ----

struct OpenError {
  const char* name;
  uint8_t mode;
  uint16_t error;
};

TEST_F(DosTest, OpenFailsWithTheDosErrorOfItsCause) {
  WriteFile("a", "x");
  std::filesystem::create_directory(Path("sub"));
  // Only a missing last component is "file not found"; a missing directory, or a plain file used
  // as one as in "a/b", is "path not found". Directories cannot be opened in either mode. The last
  // two modes are malformed: 3 in the access bits, and 5 in the sharing bits 4 to 6.
  const OpenError cases[] = {
      {"missing.usr", kAccessRead, kDosFileNotFound},
      {"nowhere/a", kAccessRead, kDosPathNotFound},
      {"a/b", kAccessRead, kDosPathNotFound},
      {"sub", kAccessRead, kDosAccessDenied},
      {"sub", kAccessReadWrite, kDosAccessDenied},
      {"a", 0x03, kDosInvalidAccessCode},
      {"a", 0x50, kDosInvalidAccessCode},
  };
  // The table's names are relative, and each goes through Path. No case succeeds, so no handle is
  // left behind.
  for (const OpenError& c : cases) {
    DosResult result = DosOpen(Path(c.name), c.mode);
    EXPECT_TRUE(result.carry) << c.name;
    EXPECT_EQ(result.ax, c.error) << c.name;
  }
}

TEST_F(DosTest, NamesAreFoundWithoutRegardToCaseComponentByComponent) {
  std::filesystem::create_directories(Path("X/node1"));
  WriteFile("X/node1/gen.usr", "record");
  WriteFile("DOOR.SYS", "COM1:");
  char buffer[8] = {};
  // Both the directory "node1" and the file differ in case from the disk, so matching only the
  // last component would not find it.
  uint16_t handle = Open("x/NODE1/Gen.USR", kAccessRead);
  EXPECT_EQ(DosRead(handle, buffer, 8).ax, 6);
  EXPECT_EQ(std::string(buffer, 6), "record");
  Open("door.sys", kAccessRead);
}

TEST_F(DosTest, BackslashesAndSlashesBothSeparate) {
  std::filesystem::create_directory(Path("sub"));
  std::string dos_dir = dir_;
  std::replace(dos_dir.begin(), dos_dir.end(), '/', '\\');
  // Drive letter and backslashes together must lead to the same place as the host path. "SUB"
  // matches the existing "sub", while the new file keeps the capitals it was given, as the read
  // below shows.
  DosResult created = DosCreate("C:" + dos_dir + "\\SUB\\BOOK.USR", 0);
  ASSERT_FALSE(created.carry);
  DosWrite(created.ax, "45", 2);
  DosClose(created.ax);
  EXPECT_EQ(ReadFile("sub/BOOK.USR"), "45");
  // No drive letter this time, and both separators in one name.
  EXPECT_FALSE(DosOpen(dos_dir + "/sub\\book.usr", kAccessRead).carry);
}

TEST_F(DosTest, CreateEmptiesAnExistingFileAlsoWhenTheCaseDiffers) {
  WriteFile("gen.usr", std::string(90, 'r'));
  DosResult created = DosCreate(Path("GEN.usr"), kAttributeArchive);
  ASSERT_FALSE(created.carry);
  DosClose(created.ax);
  EXPECT_EQ(ReadFile("gen.usr"), "");
  // A second entry would mean that "GEN.usr" was created beside "gen.usr" instead of emptying it.
  EXPECT_EQ(EntriesInDirectory(), 1u);
}

TEST_F(DosTest, CreateKeepsTheSpellingGiven) {
  DosResult created = DosCreate(Path("NewBook.Usr"), 0);
  ASSERT_FALSE(created.carry);
  EXPECT_TRUE(std::filesystem::exists(Path("NewBook.Usr")));
}

TEST_F(DosTest, CreateOfADirectoryIsRefused) {
  std::filesystem::create_directory(Path("sub"));
  EXPECT_EQ(DosCreate(Path("sub"), 0).ax, kDosAccessDenied);
  // Nothing named "a" exists here; the directory bit in the attribute is enough for the refusal,
  // because create makes files only.
  EXPECT_EQ(DosCreate(Path("a"), kAttributeDirectory).ax, kDosAccessDenied);
  EXPECT_EQ(DosCreate(Path("nowhere/a"), 0).ax, kDosPathNotFound);
}

TEST_F(DosTest, CreateNewRefusesAFileThatExistsInAnyCase) {
  WriteFile("qly.log", "line");
  // The existing file differs in case, so an exclusive create by the host's exact spelling would
  // succeed and leave two files that DOS names cannot tell apart.
  DosResult again = DosCreateNew(Path("QLY.LOG"), 0);
  EXPECT_TRUE(again.carry);
  EXPECT_EQ(again.ax, kDosFileExists);
  EXPECT_EQ(ReadFile("qly.log"), "line");
  EXPECT_FALSE(DosCreateNew(Path("other.log"), 0).carry);
}

struct ExtendedOpenCase {
  bool exists;
  // The low four bits say what to do when the file exists (0 fail, 1 open, 2 empty it), the high
  // four when it is missing (0 fail, 1 create). So 0x11 opens or creates, and 0x10 only creates.
  uint8_t action;
  uint16_t error;       // 0 for success
  // 1 for opened, 2 for created, 3 for emptied.
  uint16_t done;        // CX on success
  const char* content;  // afterwards
};

TEST_F(DosTest, ExtendedOpenDoesWhatItsActionSays) {
  const ExtendedOpenCase cases[] = {
      {false, 0x11, 0, 2, ""},    // created
      {true, 0x11, 0, 1, "old"},  // opened, never emptied
      {true, 0x12, 0, 3, ""},     // emptied
      {false, 0x01, kDosFileNotFound, 0, nullptr},
      {true, 0x10, kDosFileExists, 0, "old"},
  };
  for (const ExtendedOpenCase& c : cases) {
    // Closes the handle that the round before left open, before its file is removed and the name
    // used again.
    ResetDos();
    std::filesystem::remove(Path("x.log"));
    // The file on disk is in capitals and the request in small letters, so an existing file counts
    // only if it is found without regard to case.
    if (c.exists) WriteFile("X.LOG", "old");
    DosResult result = DosExtendedOpen(Path("x.log"), kAccessReadWrite, 0, c.action);
    std::string what = "action " + std::to_string(c.action) + (c.exists ? " existing" : " missing");
    EXPECT_EQ(result.carry, c.error != 0) << what;
    // On success AX holds the new handle, so it is compared only when an error is expected; CX has
    // a meaning only on success.
    if (c.error) {
      EXPECT_EQ(result.ax, c.error) << what;
    }
    if (!c.error) {
      EXPECT_EQ(result.cx, c.done) << what;
    }
    if (c.content) {
      // Reading by the exact host name also shows which file was used: the existing one in
      // capitals, or a new one spelled as requested.
      EXPECT_EQ(ReadFile(c.exists ? "X.LOG" : "x.log"), c.content) << what;
    }
    std::filesystem::remove(Path("X.LOG"));
  }
}

TEST_F(DosTest, EraseRemovesTheFileItNames) {
  WriteFile("Swap.VMF", "x");
  std::filesystem::create_directory(Path("sub"));
  EXPECT_FALSE(DosErase(Path("SWAP.vmf")).carry);
  EXPECT_FALSE(std::filesystem::exists(Path("Swap.VMF")));
  // The same name again, now gone: it gives "file not found" while its directory exists, and "path
  // not found" when the directory is missing too.
  EXPECT_EQ(DosErase(Path("SWAP.vmf")).ax, kDosFileNotFound);
  EXPECT_EQ(DosErase(Path("nowhere/x")).ax, kDosPathNotFound);
  EXPECT_EQ(DosErase(Path("sub")).ax, kDosAccessDenied);
}

// ---- Find first ----

struct FindCase {
  const char* name;
  // The mask admits hidden (0x02), system (0x04) and directory (0x10) entries; ordinary files are
  // found even with 0.
  uint8_t mask;
  uint16_t error;  // 0 when found
  const char* found;
};

TEST_F(DosTest, FindFirstHonoursTheAttributeMask) {
  WriteFile("visible.usr", std::string(90, 'r'));
  WriteFile(".hidden", "x");
  std::filesystem::create_directory(Path("sub"));
  // 0x27 lacks the directory bit and 0x37 adds it, which is why "sub" appears only with the
  // latter. Where several names match, the first in sorted order is expected: ".hidden", then
  // "sub", then "visible.usr". With 0x30 the hidden bit is off, so "*" gives "sub". A missing name
  // gives "no more files" rather than "file not found".
  const FindCase cases[] = {
      {"visible.usr", 0x27, 0, "visible.usr"},
      {"VISIBLE.USR", 0x00, 0, "visible.usr"},
      {".hidden", 0x27, 0, ".hidden"},
      {".hidden", 0x20, kDosNoMoreFiles, nullptr},
      {"sub", 0x27, kDosNoMoreFiles, nullptr},
      {"sub", 0x37, 0, "sub"},
      {"*.USR", 0x27, 0, "visible.usr"},
      {"*.*", 0x27, 0, ".hidden"},
      {"*.*", 0x20, 0, "visible.usr"},
      {"*", 0x37, 0, ".hidden"},
      {"*", 0x30, 0, "sub"},
      {"*.TXT", 0x37, kDosNoMoreFiles, nullptr},
      {"missing.usr", 0x37, kDosNoMoreFiles, nullptr},
      {"nowhere/*.*", 0x37, kDosPathNotFound, nullptr},
      {"nowhere/x", 0x37, kDosPathNotFound, nullptr},
  };
  for (const FindCase& c : cases) {
    // A fresh entry for each case, so that a name found earlier cannot pass for this one's result.
    DosDirectoryEntry entry;
    DosResult result = DosFindFirst(Path(c.name), c.mask, &entry);
    std::string what = std::string(c.name) + " mask " + std::to_string(c.mask);
    EXPECT_EQ(result.carry, c.error != 0) << what;
    if (c.error) {
      EXPECT_EQ(result.ax, c.error) << what;
    }
    if (c.found) {
      EXPECT_EQ(entry.name, c.found) << what;
    }
  }
}

TEST_F(DosTest, FindFirstReportsAttributesSizeAndTimeStamp) {
  WriteFile("gen.usr", std::string(90, 'r'));
  WriteFile(".hidden", "x");
  std::filesystem::create_directory(Path("sub"));
  std::tm local{};
  // tm_year counts from 1900 and tm_mon from 0, so this is 25 December 1995, 22:05:08 local time.
  // With tm_isdst at -1, mktime works out daylight saving itself.
  local.tm_year = 95;
  local.tm_mon = 11;
  local.tm_mday = 25;
  local.tm_hour = 22;
  local.tm_min = 5;
  local.tm_sec = 8;
  local.tm_isdst = -1;
  timeval stamps[2] = {{mktime(&local), 0}, {mktime(&local), 0}};
  ASSERT_EQ(utimes(Path("gen.usr").c_str(), stamps), 0);

  DosDirectoryEntry entry;
  ASSERT_FALSE(DosFindFirst(Path("gen.usr"), 0x27, &entry).carry);
  EXPECT_EQ(entry.attribute, kAttributeArchive);
  EXPECT_EQ(entry.size, 90u);
  // Seconds are stored halved: 8 becomes 4, and an odd second could not be told from the even one
  // before it.
  EXPECT_EQ(entry.time, 22 << 11 | 5 << 5 | 4);
  // The year counts from 1980, so 1995 is 15; months count from 1 here, unlike in tm.
  EXPECT_EQ(entry.date, 15 << 9 | 12 << 5 | 25);
  ASSERT_FALSE(DosFindFirst(Path(".hidden"), 0x27, &entry).carry);
  EXPECT_EQ(entry.attribute, kAttributeArchive | kAttributeHidden);
  ASSERT_FALSE(DosFindFirst(Path("sub"), 0x37, &entry).carry);
  EXPECT_EQ(entry.attribute, kAttributeDirectory);
  // The host gives a directory a size of its own, which must not show through.
  EXPECT_EQ(entry.size, 0u);
}

TEST_F(DosTest, AFileWeMayNotWriteIsReadOnly) {
  WriteFile("locked.usr", "x");
  chmod(Path("locked.usr").c_str(), 0444);
  // The child may become another user, who needs to be able to search the directory to reach the
  // file at all.
  chmod(dir_.c_str(), 0755);
  // Root may write any file, so the checks run as nobody.
  int failed = InChild([&] {
    // The group goes first: once the user is no longer root, setgid would be refused.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 1;
    DosDirectoryEntry entry;
    if (DosFindFirst(Path("LOCKED.USR"), 0x27, &entry).carry) return 2;
    if (entry.attribute != (kAttributeArchive | kAttributeReadOnly)) return 3;
    if (DosOpen(Path("locked.usr"), kAccessReadWrite).ax != kDosAccessDenied) return 4;
    if (DosOpen(Path("locked.usr"), kAccessRead).carry) return 5;
    if (DosCreate(Path("locked.usr"), 0).ax != kDosAccessDenied) return 6;
    // The host ties deletion to the directory's permissions, not the file's, so an owner could
    // remove this file. The refusal has to come from the read-only attribute.
    if (DosErase(Path("locked.usr")).ax != kDosAccessDenied) return 7;
    return 0;
  });
  EXPECT_EQ(failed, 0);
}

// ---- Sharing ----

struct SharingCase {
  uint8_t first;
  uint8_t second;
  // Whether the second open succeeds while the first handle is still held.
  bool allowed;
};

// The rule works both ways: the second open must not ask for what the first denies, nor deny what
// the first already has. Read with deny write, then read and write, fails on the first count; the
// same pair in reverse fails on the second. Two readers that both deny writing get along.
const SharingCase kSharingCases[] = {
    {kAccessRead | kShareDenyWrite, kAccessReadWrite, false},
    {kAccessReadWrite, kAccessRead | kShareDenyWrite, false},
    {kAccessRead | kShareDenyWrite, kAccessRead | kShareDenyWrite, true},
    {kAccessRead | kShareDenyWrite, kAccessRead | kShareDenyNone, true},
    {kAccessRead | kShareDenyAll, kAccessRead | kShareDenyNone, false},
    {kAccessRead | kShareDenyNone, kAccessRead | kShareDenyAll, false},
    {kAccessReadWrite | kShareDenyRead, kAccessWrite | kShareDenyNone, true},
    {kAccessReadWrite | kShareDenyRead, kAccessRead | kShareDenyNone, false},
    {kAccessReadWrite, kAccessReadWrite, true},
    {kAccessWrite | kShareDenyNone, kAccessRead | kShareDenyWrite, false},
};

std::string Modes(const SharingCase& c) {
  return "first " + std::to_string(c.first) + " second " + std::to_string(c.second);
}

TEST_F(DosTest, SharingModesHoldBetweenHandlesOfThisProcess) {
  WriteFile("gen.usr", "x");
  for (const SharingCase& c : kSharingCases) {
    ResetDos();
    Open("gen.usr", c.first);
    // The different case makes sure that the modes are tied to the file and not to the spelling of
    // its name.
    DosResult second = DosOpen(Path("GEN.USR"), c.second);
    EXPECT_EQ(!second.carry, c.allowed) << Modes(c);
    if (!c.allowed) {
      EXPECT_EQ(second.ax, kDosSharingViolation) << Modes(c);
    }
  }
}

TEST_F(DosTest, SharingModesHoldAgainstOtherProcesses) {
  WriteFile("gen.usr", "x");
  for (const SharingCase& c : kSharingCases) {
    ResetDos();
    Open("gen.usr", c.first);
    int failed = InChild([&] {
      // Drops the handles copied by fork, so the child meets the file like an unrelated process.
      // Doing so must not end the parent's own hold on it.
      ResetDos();
      DosResult second = DosOpen(Path("GEN.USR"), c.second);
      // Carry means refused, so it should be the opposite of allowed; equal values are the
      // failure.
      if (second.carry != !c.allowed) return 1;
      if (!c.allowed && second.ax != kDosSharingViolation) return 2;
      return 0;
    });
    EXPECT_EQ(failed, 0) << Modes(c);
  }
}

TEST_F(DosTest, ARefusedCreateLeavesTheFileAsItWas) {
  WriteFile("gen.usr", "record");
  uint16_t holder = Open("gen.usr", kAccessRead | kShareDenyWrite);
  // The sharing check has to come before the file is emptied, or the refusal would arrive with the
  // record already lost.
  EXPECT_EQ(DosCreate(Path("gen.usr"), 0).ax, kDosSharingViolation);
  EXPECT_EQ(ReadFile("gen.usr"), "record");
  DosClose(holder);
  EXPECT_FALSE(DosCreate(Path("gen.usr"), 0).carry);
}

// ---- Record locks ----

TEST_F(DosTest, RecordLocksBelongToTheirHandle) {
  WriteFile("gen.usr", std::string(135, 'r'));
  uint16_t first = Open("gen.usr", kAccessReadWrite);
  uint16_t second = Open("gen.usr", kAccessReadWrite);
  // Arguments are offset and length: this covers bytes 0 to 44. A request for 44 and 45 fails on
  // its first byte, while one that starts at 45 only touches the edge and is granted.
  EXPECT_FALSE(DosLock(first, 0, 45).carry);
  EXPECT_EQ(DosLock(second, 0, 45).ax, kDosLockViolation);
  EXPECT_EQ(DosLock(second, 44, 2).ax, kDosLockViolation);
  EXPECT_FALSE(DosLock(second, 45, 45).carry);
  EXPECT_EQ(DosLock(first, 10, 10).ax, kDosLockViolation);    // overlaps its own lock
  EXPECT_EQ(DosUnlock(second, 0, 45).ax, kDosLockViolation);  // not its lock
  EXPECT_EQ(DosUnlock(first, 0, 44).ax, kDosLockViolation);   // not exactly the region
  EXPECT_FALSE(DosUnlock(first, 0, 45).carry);
  EXPECT_FALSE(DosLock(second, 0, 45).carry);
  // The second handle holds both halves by now, 0 to 44 and 45 to 89. The lock over all 90 bytes
  // can succeed only if closing released the two of them.
  DosClose(second);
  EXPECT_FALSE(DosLock(first, 0, 90).carry);  // closing let the locks go
}

TEST_F(DosTest, ARecordLockedByAnotherProcessGivesLockViolation) {
  WriteFile("gen.usr", std::string(135, 'r'));
  // Open for reading only, and still able to lock: a lock does not depend on write access.
  uint16_t holder = Open("gen.usr", kAccessRead | kShareDenyNone);
  ASSERT_FALSE(DosLock(holder, 45, 45).carry);
  int failed = InChild([&] {
    DosResult other = DosOpen(Path("gen.usr"), kAccessReadWrite);
    if (other.carry) return 1;
    // The same record is refused, and its neighbour before it, bytes 0 to 44, is free, so the lock
    // covers no more than was asked.
    if (DosLock(other.ax, 45, 45).ax != kDosLockViolation) return 2;
    if (DosLock(other.ax, 0, 45).carry) return 3;
    return 0;
  });
  EXPECT_EQ(failed, 0);
}

TEST_F(DosTest, ALockOutlivesAnotherHandleOfTheSameFileClosing) {
  WriteFile("gen.usr", std::string(90, 'r'));
  uint16_t holder = Open("gen.usr", kAccessReadWrite);
  ASSERT_FALSE(DosLock(holder, 0, 45).carry);
  // Ordinary POSIX record locks vanish when a process closes any descriptor of the file. Here the
  // closing of an unrelated reader must leave the holder's lock standing.
  DosClose(Open("gen.usr", kAccessRead));
  // Gives 0 when the lock is granted, 1 when it is refused and 2 when the file cannot even be
  // opened. It takes a new process each time, because the question is what others see.
  auto other_process_can_lock = [&] {
    return InChild([&] {
      DosResult other = DosOpen(Path("gen.usr"), kAccessReadWrite);
      return other.carry ? 2 : DosLock(other.ax, 0, 45).carry ? 1 : 0;
    });
  };
  EXPECT_EQ(other_process_can_lock(), 1);
  DosClose(holder);
  EXPECT_EQ(other_process_can_lock(), 0);
}

// ---- Clock ----

struct DateCase {
  int year, month, day, weekday;
};

TEST_F(DosTest, TheSetClockGivesItsDateAndTime) {
  SetDosClock(1995, 12, 25, 22, 5, 9);
  DosResult date = DosGetDate();
  EXPECT_EQ(date.cx, 1995);
  // DX packs the month above the day. The time below does likewise: hours over minutes in CX,
  // seconds over hundredths in DX, with the hundredths at 0 for a set clock.
  EXPECT_EQ(date.dx, 12 << 8 | 25);
  EXPECT_EQ(date.ax & 0xFF, 1);  // a Monday
  DosResult time = DosGetTime();
  EXPECT_EQ(time.cx, 22 << 8 | 5);
  EXPECT_EQ(time.dx, 9 << 8 | 0);

  // Weekdays count from 0 for Sunday. The dates include the first day DOS can express, 1 January
  // 1980, and a leap day.
  const DateCase weekdays[] = {
      {2000, 1, 1, 6}, {1980, 1, 1, 2}, {2024, 2, 29, 4}, {2016, 7, 31, 0}};
  for (const DateCase& c : weekdays) {
    SetDosClock(c.year, c.month, c.day, 0, 0, 0);
    EXPECT_EQ(DosGetDate().ax & 0xFF, c.weekday) << c.year << "-" << c.month << "-" << c.day;
  }
}

TEST_F(DosTest, TheSystemClockComesBackAfterUseSystemClockAndReset) {
  // Packs the date as dos_today does, year above month above day, so the two compare as plain
  // numbers.
  auto today = [] {
    time_t now = time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return uint32_t(local.tm_year + 1900) << 16 | (local.tm_mon + 1) << 8 | local.tm_mday;
  };
  auto dos_today = [] {
    DosResult date = DosGetDate();
    return uint32_t(date.cx) << 16 | date.dx;
  };
  for (void (*back)() : {UseSystemClock, ResetDos}) {
    SetDosClock(1995, 12, 25, 22, 5, 9);
    back();
    // Taken on both sides of the DOS call, so that the test also holds when midnight falls between
    // them.
    uint32_t before = today();
    uint32_t dos = dos_today();
    uint32_t after = today();
    EXPECT_TRUE(dos == before || dos == after);
  }
}

// ---- The rest of the machine ----

TEST_F(DosTest, VectorsAreTheMachinesVectors) {
  ClearMemory();
  // Set through DOS and read back both ways: the two interfaces must share one table, or a handler
  // installed through one would be missed through the other.
  DosSetVector(0x67, FarPtr{0x1234, 0x0010});
  EXPECT_EQ(DosGetVector(0x67), (FarPtr{0x1234, 0x0010}));
  EXPECT_EQ(GetVector(0x67), (FarPtr{0x1234, 0x0010}));
}

TEST_F(DosTest, DiskSpaceIsCountedInSixteenBitClusters) {
  // AX holds sectors per cluster, BX free clusters, CX bytes per sector and DX total clusters. A
  // number without bits in common with the number below it is a power of two. The largest disk
  // this can express is 65535 * 64 * 512 = 2147450880 bytes, just short of 2 GB.
  DosResult disk = DosGetDiskFree(0);
  EXPECT_EQ(disk.cx, 512);
  EXPECT_TRUE(disk.ax >= 1 && disk.ax <= 64 && (disk.ax & (disk.ax - 1)) == 0) << disk.ax;
  EXPECT_GT(disk.dx, 0);
  EXPECT_LE(disk.bx, disk.dx);
  EXPECT_EQ(DosDiskTotalBytes(disk), uint32_t(disk.ax) * 512 * disk.dx);
  EXPECT_EQ(DosDiskFreeBytes(disk), uint32_t(disk.ax) * 512 * disk.bx);
  EXPECT_LE(DosDiskTotalBytes(disk), 65535u * 64 * 512);
  // 0xFFFF in AX is how DOS marks an invalid drive.
  EXPECT_EQ(DosGetDiskFree(3).ax, 0xFFFF);
}

TEST_F(DosTest, TheEnvironmentHoldsNameValueEntries) {
  // The value has a blank and a second '=' in it, so only the first '=' may separate name from
  // value.
  setenv("QUILL_DOS_TEST", "a b=c", 1);
  std::vector<std::string> entries = DosEnvironment();
  unsetenv("QUILL_DOS_TEST");
  EXPECT_NE(std::find(entries.begin(), entries.end(), "QUILL_DOS_TEST=a b=c"), entries.end());
}

TEST_F(DosTest, TheProgramPathIsParameterZeroInDosForm) {
  char arg0[] = "/opt/q/quillery";
  char* argv[] = {arg0, nullptr};
  SetArguments(1, argv);
  EXPECT_EQ(DosProgramPath(), "\\opt\\q\\quillery");
}

TEST_F(DosTest, TheProgramPathIsTheProgramsOwnFileWhateverParameterZeroSays) {
  char arg0[] = "quill-not-on-any-path";
  char* argv[] = {arg0, nullptr};
  SetArguments(1, argv);
  // Once noted, the program's own file takes precedence over parameter zero, which here names
  // nothing that could be found.
  NoteProgramFile();
  std::string file = std::filesystem::read_symlink("/proc/self/exe").string();
  std::replace(file.begin(), file.end(), '/', '\\');
  EXPECT_EQ(DosProgramPath(), file);
  ResetArguments();
}

TEST_F(DosTest, TrueNameFollowsLinksAndKeepsAMissingLastComponent) {
  std::filesystem::create_directory(Path("real"));
  WriteFile("real/Gen.usr", "x");
  std::filesystem::create_directory_symlink(Path("real"), Path("link"));
  // The temporary directory may itself lie behind a link, so the expected path starts from its
  // resolved form.
  char real_dir[PATH_MAX];
  ASSERT_NE(realpath(dir_.c_str(), real_dir), nullptr);
  std::string expected_dir = std::string(real_dir) + "/real/";
  std::replace(expected_dir.begin(), expected_dir.end(), '/', '\\');

  std::string name;
  // The link gives way to its target and the file name takes the spelling on disk. A last
  // component that does not exist keeps the spelling given, but a missing directory is an error.
  EXPECT_FALSE(DosTrueName(Path("LINK/gen.USR"), &name).carry);
  EXPECT_EQ(name, expected_dir + "Gen.usr");
  EXPECT_FALSE(DosTrueName(Path("link/New.Usr"), &name).carry);
  EXPECT_EQ(name, expected_dir + "New.Usr");
  EXPECT_EQ(DosTrueName(Path("nowhere/x"), &name).ax, kDosPathNotFound);

  std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(Path("real"));
  EXPECT_FALSE(DosTrueName("gen.usr", &name).carry);
  // The current directory belongs to the whole process and would otherwise stay inside a directory
  // that goes away with the test. The expectation above does not stop the test, so this line is
  // reached.
  std::filesystem::current_path(here);
  EXPECT_EQ(name, expected_dir + "Gen.usr");
}

}  // namespace
}  // namespace pc
