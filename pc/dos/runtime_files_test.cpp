/*
 * Tests text, typed and untyped files against real files on disk, using standard streams to
 * prepare or inspect bytes apart from the classes under test. file_mode and the waiting I/O result
 * are global, so the fixture puts both in a known state before each test. IoResult clears the code
 * it returns, so a check covers what failed since the previous call, and moving one changes what
 * it proves.
 */
#include "pc/dos/runtime_files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "pc/dos/dos.h"
#include "tests/support/test_directory.h"

namespace pc {
namespace {

class RunTimeFilesTest : public ::testing::Test {
 protected:
  // Some tests leave file_mode at read-only, so it is set again here. The bare IoResult call
  // throws away a code left by an earlier test.
  void SetUp() override {
    ResetDos();
    file_mode = kAccessReadWrite;
    IoResult();
  }
  void TearDown() override { ResetDos(); }

  std::string Path(const std::string& relative) const { return dir_ + "/" + relative; }
  // Binary mode keeps CR, LF and Ctrl-Z bytes as given. The temporary stream closes at the end of
  // the statement, so the content is written out before a test opens the file.
  void WriteFile(const std::string& relative, const std::string& content) {
    std::ofstream(Path(relative), std::ios::binary) << content;
  }
  std::string ReadFile(const std::string& relative) {
    std::ifstream in(Path(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Asks Eof before each ReadLine, so an empty file gives no lines rather than one empty line.
  // Longer lines come back cut to max_length.
  std::vector<std::string> ReadLines(const std::string& relative, size_t max_length = 255) {
    TextFile file;
    file.Assign(Path(relative));
    file.Reset();
    EXPECT_EQ(IoResult(), 0);
    std::vector<std::string> lines;
    while (!file.Eof()) lines.push_back(file.ReadLine(max_length));
    file.Close();
    return lines;
  }

  tests::TestDirectory directory_;
  // Must stay below directory_: members are initialised in the order they are declared, and this
  // one asks directory_ for its path.
  const std::string dir_ = directory_.path();
};

using Lines = std::vector<std::string>;

struct LineCase {
  const char* name;
  std::string content;
  Lines lines;
};

TEST_F(RunTimeFilesTest, LinesEndAtCrLfLfOrCrAndTheFileAtCtrlZ) {
  // In the mixed case, "c\n\r\nd" has LF ending c and CR LF ending an empty line, so LF CR is not
  // taken as a pair. The Ctrl-Z strings are split in two because a hex escape takes in every hex
  // digit after it, and both c and a are hex digits.
  const LineCase cases[] = {
      {"CR LF", "COM1:\r\n19200\r\n", {"COM1:", "19200"}},
      {"LF", "COM1:\n19200\n", {"COM1:", "19200"}},
      {"CR", "COM1:\r19200\r", {"COM1:", "19200"}},
      {"mixed", "a\r\n\nb\r\rc\n\r\nd", {"a", "", "b", "", "c", "", "d"}},
      {"no last end", "a\r\nb", {"a", "b"}},
      {"Ctrl-Z",
       std::string("a\r\nb\x1a"
                   "c\r\nd\r\n"),
       {"a", "b"}},
      {"Ctrl-Z alone",
       std::string("\x1a"
                   "a"),
       {}},
      {"empty", "", {}},
  };
  for (const LineCase& c : cases) {
    WriteFile("door.sys", c.content);
    EXPECT_EQ(ReadLines("door.sys"), c.lines) << c.name;
  }
}

TEST_F(RunTimeFilesTest, LineEndsAreFoundAcrossEveryBufferBoundary) {
  // Lines of every length from 0 to 600 put the CR LF pairs at every offset of the read buffer.
  std::string content;
  Lines expected;
  for (size_t length = 0; length <= 600; ++length) {
    std::string line(length, char('a' + length % 26));
    expected.push_back(line);
    // Ends go round by length: 0 gets CR LF, 1 gets LF, 2 gets CR. The line after a lone CR has a
    // length divisible by 3 and at least 3, so it starts with a letter and that CR can't be taken
    // for half of a CR LF. The content comes to 181102 bytes, which takes several 64 KB reads.
    content += line + (length % 3 == 0 ? "\r\n" : length % 3 == 1 ? "\n" : "\r");
  }
  WriteFile("book.txt", content);
  EXPECT_EQ(ReadLines("book.txt", 1000), expected);
}

TEST_F(RunTimeFilesTest, ALongLineIsCutAndItsRestPassedOver) {
  // The long line is bigger than the 64 KB read block, so passing over its other 99960 bytes has
  // to go on through a refill before "next" is found.
  WriteFile("long.txt", std::string(100000, 'x') + "\r\nnext\r\n");
  EXPECT_EQ(ReadLines("long.txt", 40), (Lines{std::string(40, 'x'), "next"}));
}

TEST_F(RunTimeFilesTest, AMegabyteFileReadsToItsEnd) {
  std::string line(99, 'q');
  std::string content;
  for (int i = 0; i < 10000; ++i) content += line + "\r\n";
  WriteFile("big.txt", content);
  Lines lines = ReadLines("big.txt");
  // The file ends with a CR LF, which must not count as the start of one more empty line.
  EXPECT_EQ(lines.size(), 10000u);
  EXPECT_EQ(lines.back(), line);
}

TEST_F(RunTimeFilesTest, ReadCharGivesEveryByteThenCtrlZForEver) {
  std::string content;
  for (int b = 0; b < 256; ++b) {
    // Byte 26 would end the file early, so 255 values remain. Byte 255 is among them and must stay
    // distinct from the -1 that PeekByte gives at the physical end.
    if (b != 26) content.push_back(char(b));
  }
  WriteFile("bytes.bin", content);
  TextFile file;
  file.Assign(Path("bytes.bin"));
  file.Reset();
  std::string read;
  while (!file.Eof()) read.push_back(char(file.ReadChar()));
  EXPECT_EQ(read, content);
  EXPECT_EQ(file.ReadChar(), 26);
  EXPECT_EQ(file.ReadChar(), 26);
  EXPECT_TRUE(file.Eof());
  // Reading past the end of a text file is no error, unlike a typed file, which leaves 100.
  EXPECT_EQ(IoResult(), 0);
}

TEST_F(RunTimeFilesTest, ResetOfAMissingFileLeavesFileNotFound) {
  TextFile file;
  file.Assign(Path("door.sys"));
  file.Reset();
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(IoResult(), kDosFileNotFound);
  EXPECT_EQ(IoResult(), 0);  // reading it cleared it
}

TEST_F(RunTimeFilesTest, TextFilesKeepToTheirDirection) {
  TextFile file;
  file.Assign(Path("a.txt"));
  file.Close();
  EXPECT_EQ(IoResult(), kIoNotOpen);
  file.Rewrite();
  EXPECT_EQ(file.ReadChar(), 26);
  EXPECT_EQ(IoResult(), kIoNotForInput);
  file.Close();
  // Rewrite and Close have left an empty a.txt, so this Reset finds a file to open and the failure
  // below comes from the direction alone.
  file.Reset();
  file.Write("x");
  EXPECT_EQ(IoResult(), kIoNotForOutput);
}

TEST_F(RunTimeFilesTest, RewriteWritesTheBytesGivenAndEmptiesWhatWasThere) {
  WriteFile("Out.Txt", std::string(10000, 'o'));
  TextFile file;
  // The name differs in case from the file on disk and must still find it. The new text is 4890
  // bytes against the 10000 there before, so any old bytes left behind would show in the
  // comparison.
  file.Assign(Path("OUT.TXT"));
  file.Rewrite();
  std::string expected;
  for (int i = 0; i < 500; ++i) {
    std::string line = "line " + std::to_string(i) + "\r\n";
    file.Write(line);
    expected += line;
  }
  file.Close();
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EQ(ReadFile("Out.Txt"), expected);
}

TEST_F(RunTimeFilesTest, AppendNeedsAnExistingFile) {
  TextFile file;
  file.Assign(Path("qly.log"));
  file.Append();
  EXPECT_EQ(IoResult(), kDosFileNotFound);
  WriteFile("QLY.LOG", "first\r\n");
  // The same object is used again without a new Assign: a failed Append keeps the name, and the
  // name matches the file in upper case.
  file.Append();
  file.Write("second\r\n");
  file.Close();
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EQ(ReadFile("QLY.LOG"), "first\r\nsecond\r\n");
}

TEST_F(RunTimeFilesTest, AppendCreatingCreatesAMissingFileAndNeverEmptiesOne) {
  TextFile file;
  file.Assign(Path("QLY.log"));
  file.AppendCreating();
  file.Write("first\r\n");
  file.Close();
  file.AppendCreating();
  file.Write("second");
  file.Write("\r\n");
  file.Close();
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EQ(ReadFile("QLY.log"), "first\r\nsecond\r\n");
}

TEST_F(RunTimeFilesTest, LinesAppendedByTwoProcessesAtOnceNeverMix) {
  constexpr int kLinesEach = 300;
  constexpr size_t kLineLength = 200;
  std::vector<pid_t> children;
  for (char mark : {'A', 'B'}) {
    pid_t pid = fork();
    if (pid == 0) {
      ResetDos();
      for (int i = 0; i < kLinesEach; ++i) {
        TextFile log;
        log.Assign(Path("qly.log"));
        log.AppendCreating();
        // Each line is given in two halves, so a class that wrote on every call could let the
        // other process in between them.
        log.Write(std::string(kLineLength / 2, mark));
        log.Write(std::string(kLineLength / 2, mark) + "\r\n");
        log.Close();
      }
      // _exit leaves at once, so the child runs none of the destructors and test reporting that
      // belong to the parent. The status is non-zero if an operation failed in any of its rounds,
      // since nothing has cleared the code in between.
      _exit(IoResult());
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  Lines lines = ReadLines("qly.log", 1000);
  ASSERT_EQ(lines.size(), size_t(2 * kLinesEach));
  for (const std::string& line : lines) {
    ASSERT_EQ(line.size(), kLineLength);
    // The order in which A and B lines arrive is open, so each line is compared with a run of its
    // own first character.
    EXPECT_EQ(line, std::string(kLineLength, line[0]));
  }
}

TEST_F(RunTimeFilesTest, DestroyedFilesGiveTheirHandlesBack) {
  WriteFile("a", "x");
  {
    TextFile text;
    text.Assign(Path("a"));
    text.Reset();
    RecordFile records;
    records.Assign(Path("a"), 45);
    records.Reset();
    ByteFile bytes;
    bytes.Assign(Path("a"));
    bytes.Reset();
    ASSERT_TRUE(text.IsOpen() && records.IsOpen() && bytes.IsOpen());
  }
  // DOS hands out the lowest free handle. The text file was opened first, so getting
  // kFirstFileHandle here shows that its destructor closed it.
  EXPECT_EQ(DosOpen(Path("a"), kAccessRead).ax, kFirstFileHandle);
}

TEST_F(RunTimeFilesTest, ADestroyedTextFileWritesWhatItHeld) {
  {
    TextFile file;
    file.Assign(Path("a.txt"));
    file.Rewrite();
    file.Write("kept\r\n");
  }
  EXPECT_EQ(ReadFile("a.txt"), "kept\r\n");
}

// ---- Typed files ----

TEST_F(RunTimeFilesTest, RecordFilesCountWholeRecordsAndReadToTheLast) {
  RecordFile file;
  file.Assign(Path("gen.usr"), 46);
  file.Rewrite();
  char record[46];
  for (char mark : {'a', 'b', 'c'}) {
    std::fill(std::begin(record), std::end(record), mark);
    EXPECT_TRUE(file.Write(record));
  }
  file.Close();
  // Adds 7 bytes to three records of 46, making 145. FileSize must still give 3, and the fourth
  // Read must fail.
  std::ofstream(Path("gen.usr"), std::ios::binary | std::ios::app) << "partial";
  EXPECT_EQ(IoResult(), 0);

  file.Reset();
  EXPECT_EQ(file.FileSize(), 3);
  file.Seek(2);
  EXPECT_TRUE(file.Read(record));
  EXPECT_EQ(record[0], 'c');
  EXPECT_EQ(IoResult(), 0);
  EXPECT_FALSE(file.Read(record));  // only a partial record is left
  EXPECT_EQ(IoResult(), kIoDiskRead);
  file.Seek(1);
  EXPECT_TRUE(file.Read(record));
  // The last byte is checked, so the record must have been filled to its end.
  EXPECT_EQ(record[45], 'b');
  file.Close();
  EXPECT_EQ(IoResult(), 0);
}

TEST_F(RunTimeFilesTest, ResetOpensInTheRunTimesFileMode) {
  WriteFile("gen.usr", std::string(46, 'r'));
  RecordFile file;
  file.Assign(Path("GEN.USR"), 46);
  file_mode = kAccessRead;
  file.Reset();
  char record[46] = {};
  EXPECT_TRUE(file.Read(record));
  file.Seek(0);
  EXPECT_FALSE(file.Write(record));
  EXPECT_EQ(IoResult(), kDosAccessDenied);

  file_mode = kAccessReadWrite;
  // The file is still open from the read-only Reset. Opening it again takes up the new file_mode,
  // so the write refused above now succeeds.
  file.Reset();
  EXPECT_TRUE(file.Write(record));
  file.Close();
  EXPECT_EQ(IoResult(), 0);

  file.Assign(Path("missing.usr"), 46);
  file.Reset();
  EXPECT_EQ(IoResult(), kDosFileNotFound);
  EXPECT_EQ(file.FileSize(), 0);
  EXPECT_EQ(IoResult(), kIoNotOpen);
}

// Files opened for reading are read ahead in blocks; every seek and read still gives what the
// file holds there.
TEST_F(RunTimeFilesTest, ARecordFileReadAheadFollowsEverySeek) {
  constexpr int kRecords = 500;  // 40 KB: more than one block
  std::string content;
  for (int r = 0; r < kRecords; ++r) {
    std::string record(80, char('A' + r % 26));
    // Puts five digits and a zero byte over the first six letters, so each record can be told from
    // the others. Comparisons use explicit lengths, as the zero byte would end a C string.
    std::snprintf(record.data(), 8, "%05d", r);
    content += record;
  }
  WriteFile("gen.qly", content);
  RecordFile file;
  file.Assign(Path("gen.qly"), 80);
  file_mode = kAccessRead;
  file.Reset();
  ASSERT_EQ(file.FileSize(), kRecords);
  char record[80];
  // The order mixes steps forward, jumps back and the last record. 203 has to stay last, because
  // the read after the loop expects record 204.
  for (int r : {0, 1, 2, 204, 205, 499, 250, 0, 19, 38, 57, 203}) {
    SCOPED_TRACE(r);
    file.Seek(r);
    ASSERT_TRUE(file.Read(record));
    EXPECT_EQ(std::string(record, 80), content.substr(size_t(r) * 80, 80));
    EXPECT_EQ(IoResult(), 0);
  }
  // Reading on without a seek takes the next record.
  ASSERT_TRUE(file.Read(record));
  EXPECT_EQ(std::string(record, 5), "00204");
  // Seeking to just past the last record is allowed; only the read there fails.
  file.Seek(kRecords);
  EXPECT_FALSE(file.Read(record));
  EXPECT_EQ(IoResult(), kIoDiskRead);
  file.Seek(-1);
  EXPECT_EQ(IoResult(), kDosInvalidFunction);
  file.Close();
  file.Seek(0);
  EXPECT_EQ(IoResult(), kIoNotOpen);
}

TEST_F(RunTimeFilesTest, AFileOpenedForWritingSeesEveryWriteMadeBesideIt) {
  WriteFile("gen.usr", std::string(46, 'a') + std::string(46, 'b'));
  RecordFile file;
  file.Assign(Path("gen.usr"), 46);
  file.Reset();  // read-write: nothing is read ahead
  char record[46];
  ASSERT_TRUE(file.Read(record));
  {
    // Opening with both in and out keeps the existing content. The stream closes at the end of
    // this block, so its bytes are written out before the next Read.
    std::fstream other(Path("gen.usr"), std::ios::binary | std::ios::in | std::ios::out);
    other.seekp(46);
    other << std::string(46, 'z');
  }
  ASSERT_TRUE(file.Read(record));
  EXPECT_EQ(record[0], 'z');
  file.Close();
}

TEST_F(RunTimeFilesTest, AByteFileReadAheadGivesEveryBlockAcrossItsBuffers) {
  std::string content(200000, '\0');
  // The pattern repeats every 253 bytes, an odd number, so data taken from a place wrong by 512 or
  // 65536 bytes would not match.
  for (size_t i = 0; i < content.size(); ++i) content[i] = char(i * 13 % 253);
  WriteFile("qly1.ans", content);
  ByteFile file;
  file.Assign(Path("qly1.ans"));
  file_mode = kAccessRead;
  file.Reset();
  std::string back;
  char block[512];
  for (size_t got; (got = file.BlockRead(block, sizeof block)) > 0;) back.append(block, got);
  EXPECT_EQ(back, content);
  // These 20 bytes lie across offset 65536, and the seek goes back from the end of the file.
  file.Seek(65530);
  EXPECT_EQ(file.BlockRead(block, 20), 20u);
  EXPECT_EQ(std::string(block, 20), content.substr(65530, 20));
  EXPECT_EQ(IoResult(), 0);
  file.Close();
}

// ---- Untyped files ----

TEST_F(RunTimeFilesTest, BlocksLargerThanOneDosTransferMoveWhole) {
  std::string content(200000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = char(i * 7 % 251);
  ByteFile file;
  file.Assign(Path("ABCDEFGH.vmf"));
  file.Rewrite();
  // A DOS call takes a 16-bit count, at most 65535 bytes, so this one write has to be made in
  // several transfers.
  EXPECT_EQ(file.BlockWrite(content.data(), content.size()), content.size());
  EXPECT_EQ(file.FileSize(), 200000);
  file.Seek(0);
  std::string back(150000, ' ');
  EXPECT_EQ(file.BlockRead(back.data(), 150000), 150000u);
  EXPECT_EQ(back, content.substr(0, 150000));
  // Only 50000 bytes are left. The short count is the sole sign of the end, and the I/O result
  // stays 0.
  EXPECT_EQ(file.BlockRead(back.data(), 150000), 50000u);
  EXPECT_EQ(back.substr(0, 50000), content.substr(150000));
  EXPECT_EQ(file.BlockRead(back.data(), 10), 0u);
  file.Close();
  EXPECT_EQ(IoResult(), 0);

  file.Reset();
  file.Seek(199990);
  EXPECT_EQ(file.BlockRead(back.data(), 100), 10u);
  EXPECT_EQ(IoResult(), 0);
}

}  // namespace
}  // namespace pc
