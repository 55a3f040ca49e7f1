/*
 * Tests the record file calls on real files in a temporary directory. Contents are mostly prepared
 * and checked through the C++ library with Linux paths, while the calls under test get DOS-style
 * names with a backslash and often another case, so the name lookup is exercised as well. Handles
 * and error results are then followed through create, open, seek, read, write, lock and close,
 * with a forked child playing the second process for the record lock.
 */
#include "kit/base/record_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "pc/dos/dos.h"
#include "tests/support/test_directory.h"

namespace kit {
namespace {

// DOS error codes plus 7FFFh: 2 gives 8001h, 6 gives 8005h and 21h gives 8020h.
constexpr uint16_t kFileNotFound = 0x8001;
constexpr uint16_t kInvalidHandle = 0x8005;
constexpr uint16_t kLockViolation = 0x8020;

// DOS is reset on both sides of a test, which matters since some tests end with a handle still
// open. TearDown runs before the members are destroyed, so the reset comes before directory_ goes.
class RecordFileTest : public ::testing::Test {
 protected:
  void SetUp() override { pc::ResetDos(); }
  void TearDown() override { pc::ResetDos(); }

  // Names as the door builds them: the directory, a backslash, the file.
  Text Name(const std::string& file) const { return Text(dir_ + "\\" + file); }
  // The same place in Linux form, for reaching the disk without going through the calls under
  // test.
  std::string Path(const std::string& file) const { return dir_ + "/" + file; }
  void WriteFile(const std::string& file, const std::string& content) {
    std::ofstream(Path(file), std::ios::binary) << content;
  }
  std::string ReadFile(const std::string& file) {
    std::ifstream in(Path(file), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Must stay declared before dir_, which is initialised from it.
  tests::TestDirectory directory_;
  const std::string dir_ = directory_.path();
};

TEST_F(RecordFileTest, FileExistsSeesHiddenReadOnlyAndPatternsButNoDirectory) {
  WriteFile(".hidden", "x");
  WriteFile("locked.usr", "x");
  chmod(Path("locked.usr").c_str(), 0444);
  WriteFile("gen.usr", "x");
  std::filesystem::create_directory(Path("books"));
  EXPECT_TRUE(FileExists(Name(".hidden")));
  EXPECT_TRUE(FileExists(Name("LOCKED.USR")));
  EXPECT_TRUE(FileExists(Name("*.USR")));
  EXPECT_TRUE(FileExists(Name("G?N.*")));
  EXPECT_FALSE(FileExists(Name("*.QLY")));
  // The directory is there, but the search mask of FileExists has no directory bit.
  EXPECT_FALSE(FileExists(Name("books")));
  EXPECT_FALSE(FileExists(Name("missing.usr")));
  // A missing directory in the path gives plain false too, like a missing file.
  EXPECT_FALSE(FileExists(Name("nowhere\\gen.usr")));
}

TEST_F(RecordFileTest, ExistenceAndSizeTakeTheWholeOfALongName) {
  std::string prefix = Path("");
  // Leaves room for at least 10 letters in the padded name below.
  ASSERT_LT(prefix.size(), 70u);
  // Pads directory and name to exactly 79 characters, the DOS limit.
  std::string file(79 - prefix.size(), 'n');
  WriteFile(file, std::string(45, 'r'));
  // Both files share their first 79 characters but differ in size. A name cut to 79 would find the
  // shorter one and give 45 instead of 90, and the missing name further down would seem to exist.
  WriteFile(file + "longer.usr", std::string(90, 'r'));
  EXPECT_TRUE(FileExists(Text(prefix + file + "longer.usr")));
  EXPECT_EQ(FileSize(Text(prefix + file + "longer.usr")), 90);
  // A name that only begins like an existing one is not that file.
  EXPECT_FALSE(FileExists(Text(prefix + file + "missing.usr")));
  EXPECT_EQ(FileSize(Text(prefix + file + "missing.usr")), -1);
}

TEST_F(RecordFileTest, FileSizeOfMissingEmptyDirectoryAndRecords) {
  WriteFile("empty.usr", "");
  WriteFile("gen.usr", std::string(90, 'r'));
  std::filesystem::create_directory(Path("books"));
  EXPECT_EQ(FileSize(Name("missing.usr")), -1);
  // 0 and -1 have to stay apart: an empty file exists.
  EXPECT_EQ(FileSize(Name("empty.usr")), 0);
  EXPECT_EQ(FileSize(Name("books")), 0);
  EXPECT_EQ(FileSize(Name("GEN.USR")), 90);
}

TEST_F(RecordFileTest, OpenOfAMissingFileFailsAndCreateMakesItEmpty) {
  // 20h as an open mode is read access with writing denied to others; in FileCreate below the same
  // number is the archive attribute.
  EXPECT_EQ(FileOpen(Name("gen.usr"), 0x20), kFileNotFound);
  EXPECT_TRUE(IsFileError(FileOpen(Name("gen.usr"), 0x20)));
  uint16_t handle = FileCreate(Name("gen.usr"), 0x20);
  EXPECT_FALSE(IsFileError(handle));
  EXPECT_EQ(FileClose(handle), 0);
  EXPECT_EQ(FileSize(Name("gen.usr")), 0);
}

TEST_F(RecordFileTest, CreateEmptiesAnExistingFileWhateverTheCase) {
  WriteFile("gen.usr", std::string(90, 'r'));
  uint16_t handle = FileCreate(Name("GEN.usr"), 0x20);
  ASSERT_FALSE(IsFileError(handle));
  FileClose(handle);
  EXPECT_EQ(ReadFile("gen.usr"), "");
  // The existing file was emptied under its own spelling, with no second one made beside it.
  EXPECT_FALSE(std::filesystem::exists(Path("GEN.usr")));
}

TEST_F(RecordFileTest, RecordsAreReachedBySeekingToTheirByte) {
  uint16_t handle = FileCreate(Name("gen.usr"), 0x20);
  for (char mark : {'a', 'b'}) {
    std::string record(45, mark);
    EXPECT_EQ(FileWrite(handle, record.data(), 45), 45);
  }
  FileClose(handle);

  handle = FileOpen(Name("gen.usr"), 0x02);
  ASSERT_FALSE(IsFileError(handle));
  char record[45];
  // Record n starts at byte n * 45, counting from 0, so this is the second of two.
  EXPECT_EQ(FileSeek(handle, 45), 45);
  EXPECT_EQ(FileRead(handle, record, 45), 45);  // the last whole record
  EXPECT_EQ(record[0], 'b');
  EXPECT_EQ(FileRead(handle, record, 45), 0);   // one record further
  // Moving past the end is no error; the read after it gives 0 bytes. The position needs more than
  // 16 bits, so both halves of the result are checked.
  EXPECT_EQ(FileSeek(handle, 450000), 450000);  // past the end
  EXPECT_EQ(FileRead(handle, record, 45), 0);
  EXPECT_EQ(FileClose(handle), 0);
}

TEST_F(RecordFileTest, OpenOrCreateMakesAMissingFileAndNeverEmptiesOne) {
  uint16_t handle = FileOpenOrCreate(Name("gen.usr"), 0x02, 0x20);
  ASSERT_FALSE(IsFileError(handle));
  EXPECT_EQ(FileWrite(handle, "abc", 3), 3);
  FileClose(handle);
  // Found whatever the case, opened as it is and at its start.
  handle = FileOpenOrCreate(Name("GEN.USR"), 0x02, 0x20);
  ASSERT_FALSE(IsFileError(handle));
  char bytes[3] = {};
  EXPECT_EQ(FileRead(handle, bytes, 3), 3);
  EXPECT_EQ(std::string(bytes, 3), "abc");
  FileClose(handle);
  EXPECT_EQ(ReadFile("gen.usr"), "abc");
  EXPECT_FALSE(std::filesystem::exists(Path("GEN.USR")));
  std::filesystem::create_directory(Path("books"));
  // A directory can be neither opened nor made as a file, and a file cannot be made in a directory
  // that is not there.
  EXPECT_TRUE(IsFileError(FileOpenOrCreate(Name("books"), 0x02, 0x20)));
  EXPECT_TRUE(IsFileError(FileOpenOrCreate(Name("nowhere\\gen.usr"), 0x02, 0x20)));
}

TEST_F(RecordFileTest, FileLengthIsTheOpenFilesSizeAndLeavesThePointerAtTheStart) {
  WriteFile("gen.usr", std::string(90, 'r') + "tail");
  uint16_t handle = FileOpen(Name("gen.usr"), 0x20);
  ASSERT_FALSE(IsFileError(handle));
  // Moves the pointer off the start, so that the read after FileLength shows it was put back.
  EXPECT_EQ(FileSeek(handle, 45), 45);
  // The name now stands for another file; the handle still measures its own.
  std::filesystem::remove(Path("gen.usr"));
  WriteFile("gen.usr", "x");
  // 90 + 4 bytes of the removed file, which Linux keeps for as long as it is held open; the new
  // one has a single byte.
  EXPECT_EQ(FileLength(handle), 94);
  char first = 0;
  EXPECT_EQ(FileRead(handle, &first, 1), 1);
  EXPECT_EQ(first, 'r');
  FileClose(handle);
  EXPECT_EQ(FileLength(handle), -1);
}

TEST_F(RecordFileTest, BadHandlesGiveTheErrorResult) {
  char record[45];
  EXPECT_EQ(FileClose(77), kInvalidHandle);
  EXPECT_EQ(FileRead(77, record, 45), kInvalidHandle);
  EXPECT_EQ(FileWrite(77, record, 45), kInvalidHandle);
  // The error is widened without a sign, so the expected value is 32773.
  EXPECT_EQ(FileSeek(77, 0), int32_t{kInvalidHandle});  // high half 0
  uint16_t handle = FileCreate(Name("gen.usr"), 0x20);
  EXPECT_EQ(FileClose(handle), 0);
  // A closed handle counts as invalid, the same as one that was not opened.
  EXPECT_EQ(FileClose(handle), kInvalidHandle);
}

TEST_F(RecordFileTest, AReadOnlyOpenRefusesWrites) {
  WriteFile("gen.usr", std::string(45, 'r'));
  uint16_t handle = FileOpen(Name("gen.usr"), 0x20);
  ASSERT_FALSE(IsFileError(handle));
  // Error 5 + 7FFFh.
  EXPECT_EQ(FileWrite(handle, "x", 1), 0x8004);  // access denied
}

TEST_F(RecordFileTest, ARecordLockedByAnotherProcessIsRefusedAtOnce) {
  WriteFile("gen.usr", std::string(90, 'r'));
  uint16_t handle = FileOpen(Name("gen.usr"), 0x02);
  ASSERT_EQ(FileLock(handle, 45, 45), 0);
  // The child opens the file for itself and asks for the locked record and for the free one before
  // it. It reports through its exit code and leaves by _exit, so that neither the test framework
  // nor the fixture's clean-up runs a second time in it.
  pid_t pid = fork();
  if (pid == 0) {
    uint16_t other = FileOpen(Name("gen.usr"), 0x02);
    bool refused = FileLock(other, 45, 45) == kLockViolation;
    bool free_elsewhere = FileLock(other, 0, 45) == 0;
    _exit(refused && free_elsewhere ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(FileUnlock(handle, 45, 45), 0);
  // The region is no longer locked, and unlocking it again is answered as a lock violation.
  EXPECT_EQ(FileUnlock(handle, 45, 45), kLockViolation);
}

}  // namespace
}  // namespace kit
