#include "books/reading_place.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "kit/base/record_file.h"
#include "kit/session/state.h"
#include "pc/dos/dos.h"
#include "tests/support/door_caller.h"
#include "tests/support/processes_at_once.h"
#include "tests/support/reading_place_record.h"
#include "tests/support/session_machine.h"
#include "tests/support/test_directory.h"

namespace door {
namespace {

using kit::Text;
using ::testing::HasSubstr;
using ::testing::Not;
using tests::TestDirectory;

using tests::ReadingPlaceRecord;

std::string Packed(const ReadingPlace& place) {
  uint8_t bytes[kReadingPlaceSize];
  PackReadingPlace(place, bytes);
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// The book's file, as the menus name it.
Text Name() {
  return ReadingPlaceFileName();
}

// The menus' step: look the caller up under the lock, add when missing.
void FindOrAdd() {
  OpenReadingPlace(Name());
}

// Records for callers "CALLER 0", "CALLER 1", ..., each at a position of its own.
std::string ManyRecords(int count) {
  std::string bytes;
  bytes.reserve(size_t(count) * 45);
  for (int r = 0; r < count; ++r) bytes += ReadingPlaceRecord("CALLER " + std::to_string(r), r * 7);
  return bytes;
}

int lock_waits = 0;
void CountLockWait(int32_t) {
  ++lock_waits;
}

class ReadingPlaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::BootDoorMachine();
    kit::door_directory = directory_.Dos();
    kit::program_tag = "QLY";
    kit::user_name = "Ada Lovelace";
    pc::SetDosClock(1995, 12, 25, 22, 5, 0);
    ResetReadingPlace();
    current_book = "GEN";
    lock_waits = 0;
  }
  void TearDown() override { ResetReadingPlace(); }
  std::string File() const { return directory_.Read("GEN.usr"); }
  TestDirectory directory_;
};

TEST(ReadingPlaceRecordTest, HoldsLengthNameAndPositionLowByteFirst) {
  ReadingPlace place;
  place.name = "ADA LOVELACE";
  place.position = 0x01020304;
  std::string expected =
      "\x0c"
      "ADA LOVELACE" +
      std::string(28, '\0') + "\x04\x03\x02\x01";
  EXPECT_EQ(Packed(place), expected);

  place.position = -2;
  EXPECT_EQ(Packed(place).substr(41), "\xfe\xff\xff\xff");
  place.name = std::string(40, 'N');
  place.position = 82;
  EXPECT_EQ(Packed(place), ReadingPlaceRecord(std::string(40, 'N'), 82));
}

TEST(ReadingPlaceRecordTest, UnpacksWhatItPacks) {
  for (const auto& [name, position] : std::vector<std::pair<std::string, int32_t>>{
           {"ADA LOVELACE", 82}, {"", 0}, {std::string(40, 'Z'), -1}, {"X", INT32_MAX}}) {
    ReadingPlace place;
    place.name = Text(name);
    place.position = position;
    std::string bytes = Packed(place);
    ReadingPlace back = UnpackReadingPlace(reinterpret_cast<const uint8_t*>(bytes.data()));
    EXPECT_EQ(back.name.text(), Text(name));
    EXPECT_EQ(back.position, position);
  }
}

TEST(ReadingPlaceRecordTest, ALengthByteAboveFortyReadsFortyCharacters) {
  std::string bytes = ReadingPlaceRecord(std::string(40, 'Q'), 7);
  bytes[0] = char(200);
  ReadingPlace place = UnpackReadingPlace(reinterpret_cast<const uint8_t*>(bytes.data()));
  EXPECT_EQ(place.name.text(), Text(std::string(40, 'Q')));
  EXPECT_EQ(place.position, 7);
}

TEST_F(ReadingPlaceTest, TheFileIsNamedAfterTheBookInTheDoorDirectory) {
  EXPECT_EQ(ReadingPlaceFileName(), Text(directory_.Dos() + "\\GEN.usr"));
}

TEST_F(ReadingPlaceTest, TheFirstCallerCreatesTheFileWithOneRecordAtPositionZero) {
  ASSERT_FALSE(FindReadingPlace(Name()));
  EXPECT_FALSE(directory_.Exists("GEN.usr"));
  AddReadingPlace(Name());
  EXPECT_EQ(File(), ReadingPlaceRecord("ADA LOVELACE", 0));
  EXPECT_EQ(reading_place_index, 0);
  EXPECT_EQ(reading_place.name.text(), Text("ADA LOVELACE"));
  EXPECT_EQ(reading_place.position, 0);
  EXPECT_EQ(directory_.Read("QLY.log"), "12/25/95 10:05 PM Adding A User\r\n");
}

TEST_F(ReadingPlaceTest, TheFirstCallerUnderTheLockGetsTheSameFile) {
  FindOrAdd();
  EXPECT_EQ(File(), ReadingPlaceRecord("ADA LOVELACE", 0));
  EXPECT_EQ(reading_place_index, 0);
}

TEST_F(ReadingPlaceTest, OnlyLettersAToZAreUpperCased) {
  kit::user_name = "ada o'neill-\x82t\xa4 ";
  AddReadingPlace(Name());
  EXPECT_EQ(File(), ReadingPlaceRecord("ADA O'NEILL-\x82T\xa4 ", 0));
}

TEST_F(ReadingPlaceTest, ANewCallerIsAppended) {
  const std::string earlier = ReadingPlaceRecord("BOB", 5) + ReadingPlaceRecord("CAROL", 9);
  directory_.Write("GEN.usr", earlier);
  FindOrAdd();
  EXPECT_EQ(File(), earlier + ReadingPlaceRecord("ADA LOVELACE", 0));
  EXPECT_EQ(reading_place_index, 2);
  EXPECT_THAT(directory_.Read("QLY.log"), HasSubstr("Adding A User"));
}

TEST_F(ReadingPlaceTest, NamesMatchWithoutTrailingBlanksAndWhateverTheirCase) {
  struct Case {
    std::string stored;
    char filler;
    std::string user;
    bool found;
  };
  for (const Case& c : {Case{"ADA LOVELACE", '\0', "Ada Lovelace ", true},
                        Case{"ADA LOVELACE", '\0', "ada lovelace\t", true},
                        Case{"ADA LOVELACE  ", '\0', "ADA LOVELACE", true},
                        Case{"Ada Lovelace", '\0', "ADA LOVELACE", true},
                        Case{"ADA LOVELACE", 'x', "Ada Lovelace", true},
                        Case{"ADA LOVELACE", '\0', " Ada Lovelace", false},
                        Case{"ADA LOVELAC", '\0', "Ada Lovelace", false},
                        Case{"ADA LOVELACE", '\0', "Ada Lovelace B", false}}) {
    SCOPED_TRACE("stored \"" + c.stored + "\", user \"" + c.user + "\"");
    directory_.Write("GEN.usr",
                     ReadingPlaceRecord("BOB", 5) + ReadingPlaceRecord(c.stored, 36, c.filler));
    kit::user_name = Text(c.user);
    reading_place_index = -1;
    ASSERT_EQ(FindReadingPlace(Name()), c.found);
    if (c.found) {
      EXPECT_EQ(reading_place_index, 1);
      EXPECT_EQ(reading_place.position, 36);
    }
  }
}

TEST_F(ReadingPlaceTest, TheFirstOfTwoRecordsWithTheSameNameIsUsed) {
  directory_.Write("GEN.usr", ReadingPlaceRecord("CAROL", 1) +
                                  ReadingPlaceRecord("ADA LOVELACE", 7) +
                                  ReadingPlaceRecord("ADA LOVELACE", 9));
  FindOrAdd();
  EXPECT_EQ(reading_place_index, 1);
  EXPECT_EQ(reading_place.position, 7);
  WriteReadingPlace(Name(), 50);
  EXPECT_EQ(File(), ReadingPlaceRecord("CAROL", 1) + ReadingPlaceRecord("ADA LOVELACE", 50) +
                        ReadingPlaceRecord("ADA LOVELACE", 9));
  EXPECT_TRUE(FindReadingPlace(Name()));
  EXPECT_EQ(reading_place_index, 1);
  EXPECT_EQ(reading_place.position, 50);
  EXPECT_FALSE(directory_.Exists("QLY.log"));  // nobody was added
}

TEST_F(ReadingPlaceTest, ATrailingPieceIsNoRecordAndTheNextAddOverwritesIt) {
  const std::string piece = ReadingPlaceRecord("ADA LOVELACE", 9).substr(0, 20);
  directory_.Write("GEN.usr", ReadingPlaceRecord("BOB", 5) + piece);
  EXPECT_FALSE(FindReadingPlace(Name()));
  AddReadingPlace(Name());
  EXPECT_EQ(reading_place_index, 1);
  EXPECT_EQ(File(), ReadingPlaceRecord("BOB", 5) + ReadingPlaceRecord("ADA LOVELACE", 0));
}

TEST_F(ReadingPlaceTest, TheWriteBackRewritesOnlyTheCallersRecord) {
  // Behind the names: bytes some other program left there, which must survive.
  const std::string first = ReadingPlaceRecord("BOB", 5, '#');
  const std::string third = ReadingPlaceRecord("CAROL", 9, '%');
  directory_.Write("GEN.usr", first + ReadingPlaceRecord("ADA LOVELACE", 0) + third);
  ASSERT_TRUE(FindReadingPlace(Name()));
  WriteReadingPlace(Name(), -3);
  EXPECT_EQ(File(), first + ReadingPlaceRecord("ADA LOVELACE", -3) + third);
}

TEST_F(ReadingPlaceTest, AFileGoneBeforeTheWriteBackLosesThePlace) {
  directory_.Write("GEN.usr", ReadingPlaceRecord("BOB", 5) + ReadingPlaceRecord("CAROL", 6) +
                                  ReadingPlaceRecord("ADA LOVELACE", 0));
  ASSERT_TRUE(FindReadingPlace(Name()));
  ASSERT_EQ(reading_place_index, 2);
  std::filesystem::remove(directory_.PathOf("GEN.usr"));
  WriteReadingPlace(Name(), 18);
  // No file of empty records in front of a lone place.
  EXPECT_FALSE(directory_.Exists("GEN.usr"));
  EXPECT_EQ(directory_.Read("QLY.log"),
            "12/25/95 10:05 PM Reading Place Not Kept: GEN.usr Could Not Be Opened\r\n");
}

TEST_F(ReadingPlaceTest, AFileThatCannotBeOpenedKeepsNoPlaceAndTheVisitGoesOn) {
  std::filesystem::create_directory(directory_.PathOf("GEN.usr"));
  FindOrAdd();
  EXPECT_EQ(reading_place_index, -1);
  EXPECT_EQ(reading_place.position, 0);
  WriteReadingPlace(Name(), 18);
  EXPECT_TRUE(std::filesystem::is_directory(directory_.PathOf("GEN.usr")));
  EXPECT_EQ(directory_.Read("QLY.log"),
            "12/25/95 10:05 PM Reading Place Not Kept: GEN.usr Could Not Be Opened\r\n");
}

TEST_F(ReadingPlaceTest, KeepsEveryCallerInADeepDoorDirectory) {
  // The file's name is far longer than the 79 characters a DOS name had room for.
  const std::string deep = "node1/" + std::string(80, 'd');
  std::filesystem::create_directories(directory_.PathOf(deep));
  kit::door_directory = directory_.DosOf(deep);
  for (const char* name : {"ADA", "BOB", "ADA"}) {
    kit::user_name = name;
    FindOrAdd();
  }
  EXPECT_EQ(reading_place_index, 0);
  WriteReadingPlace(Name(), 18);
  EXPECT_EQ(directory_.Read(deep + "/GEN.usr"),
            ReadingPlaceRecord("ADA", 18) + ReadingPlaceRecord("BOB", 0));
}

// Nodes that add callers to one file at the same moment never take the same record number:
// every caller is there once, at the place its own write-back went to.
TEST_F(ReadingPlaceTest, NodesAddingAtOnceLoseNoCaller) {
  struct Case {
    int nodes, callers;
  };
  for (const Case& c : {Case{2, 300}, Case{4, 150}}) {
    SCOPED_TRACE(std::to_string(c.nodes) + " nodes");
    std::filesystem::remove(directory_.PathOf("GEN.usr"));
    std::filesystem::remove(directory_.PathOf("QLY.log"));
    std::vector<pid_t> children;
    for (int node = 0; node < c.nodes; ++node) {
      pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        int failures = 0;
        for (int caller = 0; caller < c.callers; ++caller) {
          kit::user_name =
              Text("NODE " + std::to_string(node) + " CALLER " + std::to_string(caller));
          {
            ReadingPlaceLock lock(Name(), true);
            failures += !lock.held();
            if (FindReadingPlace(Name())) ++failures;  // nobody added this caller before
            AddReadingPlace(Name());
          }
          WriteReadingPlace(Name(), node * 1000 + caller);
        }
        _exit(failures == 0 ? 0 : 1);
      }
      children.push_back(child);
    }
    for (pid_t child : children) {
      int status = -1;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const std::string file = File();
    const size_t count = size_t(c.nodes) * size_t(c.callers);
    ASSERT_EQ(file.size(), count * 45);
    std::map<std::string, int32_t> places;
    for (size_t r = 0; r < count; ++r) {
      ReadingPlace place =
          UnpackReadingPlace(reinterpret_cast<const uint8_t*>(file.data() + r * 45));
      EXPECT_TRUE(places.emplace(place.name.text().str(), place.position).second)
          << "twice: " << place.name.text();
    }
    ASSERT_EQ(places.size(), count);
    for (int node = 0; node < c.nodes; ++node) {
      for (int caller = 0; caller < c.callers; ++caller) {
        const std::string name =
            "NODE " + std::to_string(node) + " CALLER " + std::to_string(caller);
        ASSERT_EQ(places.count(name), 1u) << name;
        EXPECT_EQ(places[name], node * 1000 + caller) << name;
      }
    }
  }
}

TEST_F(ReadingPlaceTest, NamesFitForADirectoryOfUpTo247Characters) {
  for (const auto& [length, fits] :
       std::vector<std::pair<size_t, bool>>{{1, true}, {247, true}, {248, false}, {255, false}}) {
    kit::door_directory = Text(std::string(length, 'd'));
    EXPECT_EQ(ReadingPlaceNamesFit(), fits) << length;
  }
  // 247 characters and "\GEN.usr" make the 255 a text holds.
  kit::door_directory = Text(std::string(247, 'd'));
  EXPECT_EQ(ReadingPlaceFileName().size(), 255u);
  EXPECT_EQ(ReadingPlaceFileName().view().substr(247), "\\GEN.usr");
}

// The lookup reads the file a block of records at a time: a caller is found in any block, at
// either edge of one, and not in the piece behind the last whole record.
TEST_F(ReadingPlaceTest, TheLookupFindsACallerInAnyBlockOfRecords) {
  const int kPerBlock = (1 << 20) / 45;
  const int kRecords = 2 * kPerBlock + 100;
  for (int at : {0, kPerBlock - 1, kPerBlock, 2 * kPerBlock + 5, kRecords - 1}) {
    SCOPED_TRACE(at);
    std::string bytes = ManyRecords(kRecords);
    bytes.replace(size_t(at) * 45, 45, ReadingPlaceRecord("ada lovelace  ", 123));
    directory_.Write("GEN.usr", bytes + ReadingPlaceRecord("ADA LOVELACE", 9).substr(0, 44));
    ASSERT_TRUE(FindReadingPlace(Name()));
    EXPECT_EQ(reading_place_index, at);
    EXPECT_EQ(reading_place.position, 123);
  }
  directory_.Write("GEN.usr",
                   ManyRecords(kRecords) + ReadingPlaceRecord("ADA LOVELACE", 9).substr(0, 44));
  EXPECT_FALSE(FindReadingPlace(Name()));
  EXPECT_EQ(reading_place_index, -1);
}

TEST(ReadingPlaceRecordTest, TheFirstRecordWithTheKeyIsFound) {
  const std::string records =
      ReadingPlaceRecord("BOB", 1) + ReadingPlaceRecord("Ada\t ", 2) + ReadingPlaceRecord("ADA", 3);
  const auto* bytes = reinterpret_cast<const uint8_t*>(records.data());
  EXPECT_EQ(FindReadingPlaceRecord(bytes, 3, ReadingPlaceKey("ada ")), 1);
  EXPECT_EQ(FindReadingPlaceRecord(bytes, 1, ReadingPlaceKey("ada")), -1);
  EXPECT_EQ(FindReadingPlaceRecord(bytes, 3, ReadingPlaceKey("BOB")), 0);
  EXPECT_EQ(FindReadingPlaceRecord(bytes, 3, ReadingPlaceKey("AD")), -1);
  EXPECT_EQ(FindReadingPlaceRecord(bytes, 0, ReadingPlaceKey("")), -1);
  // A length byte above 40 stands for the 40 bytes the record holds.
  std::string long_name = ReadingPlaceRecord(std::string(40, 'Q'), 4);
  long_name[0] = char(255);
  EXPECT_EQ(FindReadingPlaceRecord(reinterpret_cast<const uint8_t*>(long_name.data()), 1,
                                   ReadingPlaceKey(Text(std::string(40, 'q')))),
            0);
}

// Another node's add holds the adds' lock and keeps it: a caller with a record still opens the
// book at its page, without waiting, and keeps the place; a new caller is not added. The same
// caller's other visit holds its record's lock and keeps it: this visit's write-back is not
// kept. The log says so once for each, and no record changes.
TEST_F(ReadingPlaceTest, ALockHeldElsewhereKeepsNoPlaceAndChangesNothing) {
  directory_.Write("GEN.usr",
                   ReadingPlaceRecord("BOB", 5) + ReadingPlaceRecord("ADA LOVELACE", 36));
  lock_retry_wait = CountLockWait;
  {
    ReadingPlaceLock adding_elsewhere(Name(), false);
    ASSERT_TRUE(adding_elsewhere.held());
    FindOrAdd();
    EXPECT_EQ(reading_place.position, 36);
    EXPECT_EQ(reading_place_index, 1);
    WriteReadingPlace(Name(), 54);
    EXPECT_EQ(lock_waits, 0);
    kit::user_name = "CAROL";
    FindOrAdd();
    EXPECT_EQ(reading_place.position, 0);
    EXPECT_EQ(reading_place_index, -1);
    EXPECT_EQ(lock_waits, kLockTries);
    WriteReadingPlace(Name(), 18);
  }
  const std::string kept = ReadingPlaceRecord("BOB", 5) + ReadingPlaceRecord("ADA LOVELACE", 54);
  EXPECT_EQ(File(), kept);
  {
    kit::user_name = "Ada Lovelace";
    FindOrAdd();
    ReadingPlaceLock writing_back_elsewhere(Name(), false, 1);
    ASSERT_TRUE(writing_back_elsewhere.held());
    WriteReadingPlace(Name(), 72);
    EXPECT_EQ(lock_waits, 2 * kLockTries);
  }
  EXPECT_EQ(File(), kept);
  EXPECT_EQ(directory_.Read("QLY.log"),
            "12/25/95 10:05 PM Reading Place Not Kept: GEN.usr Could Not Be Locked\r\n"
            "12/25/95 10:05 PM Reading Place Not Kept: GEN.usr Could Not Be Locked\r\n");
  // Once the holders let go, places are kept again.
  kit::user_name = "CAROL";
  FindOrAdd();
  WriteReadingPlace(Name(), 18);
  EXPECT_EQ(File(), kept + ReadingPlaceRecord("CAROL", 18));
}

// A caller whose file cannot be opened for the add (another program holds it open, denying
// writes) is not kept: the file is not emptied, and no record 0 is written back.
TEST_F(ReadingPlaceTest, AnAddThatCannotOpenTheFileEmptiesNothingAndWritesNothingBack) {
  const std::string earlier = ReadingPlaceRecord("BOB", 5) + ReadingPlaceRecord("CAROL", 9);
  directory_.Write("GEN.usr", earlier);
  uint16_t reader = kit::FileOpen(Name(), 0x20);  // read, deny write
  ASSERT_FALSE(kit::IsFileError(reader));
  FindOrAdd();
  EXPECT_EQ(reading_place_index, -1);
  EXPECT_EQ(File(), earlier);
  kit::FileClose(reader);
  WriteReadingPlace(Name(), 82);
  EXPECT_EQ(File(), earlier);
}

// A file this node may read but not write (another program holds it open, denying writes):
// a caller with a record still opens the book at its page, and the write-back that cannot be
// made is logged once; once the file may be written again, places are kept.
TEST_F(ReadingPlaceTest, AFileThatCannotBeWrittenStillOpensTheBookAtItsPlace) {
  const std::string earlier = ReadingPlaceRecord("BOB", 5) + ReadingPlaceRecord("ADA LOVELACE", 36);
  directory_.Write("GEN.usr", earlier);
  uint16_t reader = kit::FileOpen(Name(), 0x20);  // read, deny write
  ASSERT_FALSE(kit::IsFileError(reader));
  FindOrAdd();
  EXPECT_EQ(reading_place.position, 36);
  EXPECT_EQ(reading_place_index, 1);
  WriteReadingPlace(Name(), 54);
  EXPECT_EQ(File(), earlier);
  EXPECT_EQ(directory_.Read("QLY.log"),
            "12/25/95 10:05 PM Reading Place Not Kept: GEN.usr Could Not Be Opened\r\n");
  kit::FileClose(reader);
  WriteReadingPlace(Name(), 72);
  EXPECT_EQ(File(), ReadingPlaceRecord("BOB", 5) + ReadingPlaceRecord("ADA LOVELACE", 72));
}

// The write-back goes only to a record that still holds the caller's name: a file replaced
// while the caller read (restored from a backup, say) keeps its records as they are.
TEST_F(ReadingPlaceTest, TheWriteBackNeverLandsOnAnotherCallersRecord) {
  directory_.Write("GEN.usr", ReadingPlaceRecord("BOB", 5) + ReadingPlaceRecord("ADA LOVELACE", 9));
  FindOrAdd();
  ASSERT_EQ(reading_place_index, 1);
  const std::string replaced = ReadingPlaceRecord("BOB", 5) + ReadingPlaceRecord("CAROL", 7) +
                               ReadingPlaceRecord("ADA LOVELACE", 9);
  directory_.Write("GEN.usr", replaced);
  WriteReadingPlace(Name(), 82);
  EXPECT_EQ(File(), replaced);
  EXPECT_THAT(directory_.Read("QLY.log"), HasSubstr("Reading Place Not Kept: GEN.usr Has Changed"));
}

// Between the lookup, which takes no lock, and the add, another node holds the lock and
// appends records: the add sees what that node appended and never puts the caller in twice
// or over another's record.
TEST_F(ReadingPlaceTest, AnAddSeesWhatAnotherNodeAppendedSinceTheLookup) {
  struct Case {
    std::string appended;  // by the other node while this one waits for the lock
    std::string file;      // then
    int32_t index, position;
  };
  const std::string earlier = ReadingPlaceRecord("BOB", 5) + ReadingPlaceRecord("CAROL", 9);
  const std::string piece = ReadingPlaceRecord("DAN", 1).substr(0, 30);
  for (const Case& c : {
           Case{ReadingPlaceRecord("ADA LOVELACE", 77),
                earlier + ReadingPlaceRecord("ADA LOVELACE", 77), 2, 77},
           Case{ReadingPlaceRecord("DAN", 3) + ReadingPlaceRecord("ada lovelace ", 8),
                earlier + ReadingPlaceRecord("DAN", 3) + ReadingPlaceRecord("ada lovelace ", 8), 3,
                8},
           Case{ReadingPlaceRecord("DAN", 3),
                earlier + ReadingPlaceRecord("DAN", 3) + ReadingPlaceRecord("ADA LOVELACE", 0), 3,
                0},
           Case{piece, earlier + ReadingPlaceRecord("ADA LOVELACE", 0), 2, 0},
           Case{"", earlier + ReadingPlaceRecord("ADA LOVELACE", 0), 2, 0},
       }) {
    SCOPED_TRACE(c.file.size() / 45);
    directory_.Write("GEN.usr", earlier);
    static uint16_t holder;
    static const std::string* appended;
    static TestDirectory* directory;
    holder = kit::FileOpen(Name(), 0x40);
    ASSERT_EQ(kit::FileLock(holder, 0x7FFFFFF0, 1), 0);
    appended = &c.appended;
    directory = &directory_;
    // The other node: its records go in while it holds the lock, which it then lets go.
    lock_retry_wait = [](int32_t) {
      if (holder == 0) return;
      directory->Write("GEN.usr", directory->Read("GEN.usr") + *appended);
      kit::FileClose(holder);
      holder = 0;
    };
    FindOrAdd();
    EXPECT_EQ(holder, 0) << "the add did not wait for the lock";
    EXPECT_EQ(File(), c.file);
    EXPECT_EQ(reading_place_index, c.index);
    EXPECT_EQ(reading_place.position, c.position);
    WriteReadingPlace(Name(), 400);
    EXPECT_EQ(
        UnpackReadingPlace(reinterpret_cast<const uint8_t*>(File().data()) + size_t(c.index) * 45)
            .position,
        400);
    std::filesystem::remove(directory_.PathOf("QLY.log"));
  }
}

// The file is replaced by a shorter one (a restore from a backup) between the lookup and the
// add: the caller goes behind its last record, with no gap of empty records in front, and is
// not added twice when the restored file already holds them.
TEST_F(ReadingPlaceTest, AnAddIntoAFileReplacedSinceTheLookupGoesBehindItsLastRecord) {
  for (const auto& [restored, index] :
       std::vector<std::pair<std::string, int32_t>>{{ReadingPlaceRecord("BOB", 5), 1},
                                                    {ReadingPlaceRecord("ADA LOVELACE", 44), 0},
                                                    {"", 0}}) {
    SCOPED_TRACE(restored.size() / 45);
    directory_.Write("GEN.usr", ReadingPlaceRecord("BOB", 5) + ReadingPlaceRecord("CAROL", 9) +
                                    ReadingPlaceRecord("DAN", 2));
    static uint16_t holder;
    static const std::string* replacement;
    static TestDirectory* directory;
    holder = kit::FileOpen(Name(), 0x40);
    ASSERT_EQ(kit::FileLock(holder, 0x7FFFFFF0, 1), 0);
    replacement = &restored;
    directory = &directory_;
    lock_retry_wait = [](int32_t) {
      if (holder == 0) return;
      directory->Write("GEN.usr", *replacement);
      kit::FileClose(holder);
      holder = 0;
    };
    FindOrAdd();
    EXPECT_EQ(reading_place_index, index);
    const bool had = restored.find("ADA") != std::string::npos;
    EXPECT_EQ(File(), had ? restored : restored + ReadingPlaceRecord("ADA LOVELACE", 0));
    EXPECT_EQ(reading_place.position, had ? 44 : 0);
  }
}

// The write-back goes only over the record as this visit last read or wrote it: when the same
// caller's other visit has since written a newer place there (a door the BBS failed to end
// writing back late), that place is kept.
TEST_F(ReadingPlaceTest, TheWriteBackKeepsANewerPlace) {
  struct Case {
    std::string meanwhile;  // the caller's record as the other visit left it; empty: untouched
    bool written;
  };
  for (const Case& c : {Case{"", true}, Case{ReadingPlaceRecord("ADA LOVELACE", 50), false},
                        Case{ReadingPlaceRecord("ADA LOVELACE", 9), true},
                        Case{ReadingPlaceRecord("ADA LOVELACEX", 9), false},
                        Case{ReadingPlaceRecord("ADA LOVELACE", 9, 'x'), false}}) {
    SCOPED_TRACE(c.meanwhile.empty() ? "untouched" : c.meanwhile);
    directory_.Write("GEN.usr",
                     ReadingPlaceRecord("BOB", 5) + ReadingPlaceRecord("ADA LOVELACE", 9));
    std::filesystem::remove(directory_.PathOf("QLY.log"));
    FindOrAdd();
    ASSERT_EQ(reading_place_index, 1);
    const std::string left =
        c.meanwhile.empty() ? ReadingPlaceRecord("ADA LOVELACE", 9) : c.meanwhile;
    directory_.Write("GEN.usr", ReadingPlaceRecord("BOB", 5) + left);
    WriteReadingPlace(Name(), 82);
    EXPECT_EQ(File(), ReadingPlaceRecord("BOB", 5) +
                          (c.written ? ReadingPlaceRecord("ADA LOVELACE", 82) : left));
    EXPECT_EQ(directory_.Exists("QLY.log"), !c.written);
    if (!c.written) {
      EXPECT_EQ(directory_.Read("QLY.log"),
                "12/25/95 10:05 PM Reading Place Not Kept: GEN.usr Has Changed\r\n");
    }
  }
}

// A visit that writes back more than once (the caller leaves the book, then opens it again)
// goes over what it wrote itself, and a newer place written meanwhile still stops it.
TEST_F(ReadingPlaceTest, AVisitWritesOverItsOwnWriteBack) {
  directory_.Write("GEN.usr", ReadingPlaceRecord("ADA LOVELACE", 9));
  FindOrAdd();
  WriteReadingPlace(Name(), 18);
  WriteReadingPlace(Name(), 36);
  EXPECT_EQ(File(), ReadingPlaceRecord("ADA LOVELACE", 36));
  directory_.Write("GEN.usr", ReadingPlaceRecord("ADA LOVELACE", 90));
  WriteReadingPlace(Name(), 54);
  EXPECT_EQ(File(), ReadingPlaceRecord("ADA LOVELACE", 90));
  EXPECT_THAT(directory_.Read("QLY.log"), HasSubstr("Reading Place Not Kept: GEN.usr Has Changed"));
}

// The lookup waits for no lock: another node holding it (for an add that takes long) does not
// stop a caller with a record from opening the book there, nor from keeping the place once it
// lets go.
TEST_F(ReadingPlaceTest, TheLookupTakesNoLock) {
  directory_.Write("GEN.usr", ManyRecords(3000) + ReadingPlaceRecord("ADA LOVELACE", 63));
  uint16_t holder = kit::FileOpen(Name(), 0x40);
  ASSERT_EQ(kit::FileLock(holder, 0x7FFFFFF0, 1), 0);
  lock_retry_wait = CountLockWait;
  FindOrAdd();
  EXPECT_EQ(lock_waits, 0);
  EXPECT_EQ(reading_place_index, 3000);
  EXPECT_EQ(reading_place.position, 63);
  kit::FileClose(holder);
  WriteReadingPlace(Name(), 81);
  EXPECT_EQ(File(), ManyRecords(3000) + ReadingPlaceRecord("ADA LOVELACE", 81));
  EXPECT_FALSE(directory_.Exists("QLY.log"));
}

// 64 callers choose one book at the same moment, on 64 nodes, while its file already holds
// 100,000 records: every one of them is added once and keeps its own place, and no record that
// was there changes.
TEST_F(ReadingPlaceTest, SixtyFourCallersAtOnceOverAHundredThousandRecordsLoseNobody) {
  constexpr int kRecords = 100000;
  constexpr int kCallers = 64;
  const std::string earlier = ManyRecords(kRecords);
  directory_.Write("GEN.usr", earlier);
  tests::ProcessesAtOnce callers(kCallers, [&](int caller) {
    kit::user_name = Text("NEW CALLER " + std::to_string(caller));
    OpenReadingPlace(Name());
    const bool added = reading_place_index >= kRecords;
    WriteReadingPlace(Name(), 1000 + caller);
    return added ? 0 : 1;
  });
  const auto began = std::chrono::steady_clock::now();
  callers.Start();
  // Bounded: callers still running after a minute are stopped and the test fails.
  const std::vector<int> results = callers.Wait(std::chrono::seconds(60));
  const int failed = int(results.size()) - int(std::count(results.begin(), results.end(), 0));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - began)
                        .count();
  // Flushed at once: a process forked later must not inherit the line and print it again.
  std::cout << kCallers << " callers over " << kRecords << " records: " << took << " ms"
            << std::endl;
  RecordProperty("milliseconds", int(took));
  EXPECT_EQ(failed, 0);

  const std::string file = File();
  ASSERT_EQ(file.size(), size_t(kRecords + kCallers) * 45);
  EXPECT_TRUE(file.compare(0, earlier.size(), earlier) == 0) << "an earlier record changed";
  std::map<std::string, int32_t> added;
  for (size_t r = kRecords; r < size_t{kRecords} + size_t{kCallers}; ++r) {
    ReadingPlace place = UnpackReadingPlace(reinterpret_cast<const uint8_t*>(file.data() + r * 45));
    EXPECT_TRUE(added.emplace(place.name.text().str(), place.position).second)
        << "twice: " << place.name.text();
  }
  for (int caller = 0; caller < kCallers; ++caller) {
    const std::string name = "NEW CALLER " + std::to_string(caller);
    ASSERT_EQ(added.count(name), 1u) << name;
    EXPECT_EQ(added[name], 1000 + caller) << name;
  }
  EXPECT_THAT(directory_.Read("QLY.log"), Not(HasSubstr("Not Kept")));
}

}  // namespace
}  // namespace door
