/*
 * Checks how a reader's place is kept in a per-book file, down to the single byte. Record builds
 * the expected 45 bytes without the packing code, so an error there cannot hide on both sides of a
 * comparison. The fixture sets the globals that lookup, add and write-back share; its tests then
 * put bytes into GEN.usr, call those functions and read the file again. Order matters: a
 * successful lookup or an add must come first, since it sets the place and index the write-back
 * uses. The last test runs several processes against one file.
 */
#include "door/reading_place.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "door/door_test_support.h"
#include "kit/session/session_test_machine.h"
#include "kit/session/state.h"
#include "kit/session/test_directory.h"
#include "pc/dos.h"

namespace door {
namespace {

using kit::Text;
using kit::testing::TestDirectory;
using ::testing::HasSubstr;

// A 45-byte record as the door writes it: length, name, zero bytes to 40, position low byte
// first. filler stands for whatever a record holds behind its name.
std::string Record(const std::string& name, int32_t position, char filler = '\0') {
  std::string record(45, '\0');
  record[0] = char(name.size());
  std::memcpy(&record[1], name.data(), name.size());
  // Filler covers offsets 1 + name.size() to 40, so a name of 40 leaves none. A longer name would
  // run into the position at 41.
  for (size_t i = 1 + name.size(); i < 41; ++i) record[i] = filler;
  // Unsigned before the shift, so negative positions split into plain bytes: -3 becomes FD FF FF
  // FF, 82 becomes 52 00 00 00.
  for (int i = 0; i < 4; ++i) record[41 + i] = char(uint32_t(position) >> (8 * i));
  return record;
}

std::string Packed(const ReadingPlace& place) {
  uint8_t bytes[kReadingPlaceSize];
  PackReadingPlace(place, bytes);
  // The explicit size keeps the zero bytes behind the name, where a plain C string would end.
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// The menus' order: look the caller up under the lock, add when missing.
void FindOrAdd() {
  // Lives to the end of the function, so lookup and add are one step to other nodes. It also makes
  // a missing file, so the lookup then meets an empty one.
  ReadingPlaceLock lock;
  if (!FindReadingPlace()) AddReadingPlace();
}

class ReadingPlaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::BootDoorMachine();
    kit::door_directory = directory_.Dos();
    kit::program_tag = "QLY";
    kit::user_name = "Ada Lovelace";
    // Fixed so that the log's stamp can be compared exactly: 22:05 is logged as 10:05 PM.
    pc::SetDosClock(1995, 12, 25, 22, 5, 0);
    current_book = "GEN";
    reading_place = ReadingPlace{};
    // Neither a lookup nor an add leaves -1 behind it when it sets the index, so an expected 0
    // proves that it was set.
    reading_place_index = -1;
  }
  std::string File() const { return directory_.Read("GEN.usr"); }
  TestDirectory directory_;
};

TEST(ReadingPlaceRecordTest, HoldsLengthNameAndPositionLowByteFirst) {
  ReadingPlace place;
  place.name = "ADA LOVELACE";
  place.position = 0x01020304;
  // The length byte has a literal of its own because A and D are hex digits and would be read as
  // part of the escape. 12 letters and 28 zeros fill the 40 name bytes.
  std::string expected =
      "\x0c"
      "ADA LOVELACE" +
      std::string(28, '\0') + "\x04\x03\x02\x01";
  EXPECT_EQ(Packed(place), expected);

  place.position = -2;
  EXPECT_EQ(Packed(place).substr(41), "\xfe\xff\xff\xff");
  place.name = std::string(40, 'N');
  place.position = 82;
  EXPECT_EQ(Packed(place), Record(std::string(40, 'N'), 82));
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
  std::string bytes = Record(std::string(40, 'Q'), 7);
  // Uncapped, a length of 200 would read far past the 45 bytes. The position has a fixed offset,
  // so it still reads 7.
  bytes[0] = char(200);
  ReadingPlace place = UnpackReadingPlace(reinterpret_cast<const uint8_t*>(bytes.data()));
  EXPECT_EQ(place.name.text(), Text(std::string(40, 'Q')));
  EXPECT_EQ(place.position, 7);
}

TEST_F(ReadingPlaceTest, TheFileIsNamedAfterTheBookInTheDoorDirectory) {
  EXPECT_EQ(ReadingPlaceFileName(), Text(directory_.Dos() + "\\GEN.usr"));
}

TEST_F(ReadingPlaceTest, TheFirstCallerCreatesTheFileWithOneRecordAtPositionZero) {
  ASSERT_FALSE(FindReadingPlace());
  // A lookup without the lock must not make the file; here the add creates it.
  EXPECT_FALSE(directory_.Exists("GEN.usr"));
  AddReadingPlace();
  EXPECT_EQ(File(), Record("ADA LOVELACE", 0));
  EXPECT_EQ(reading_place_index, 0);
  EXPECT_EQ(reading_place.name.text(), Text("ADA LOVELACE"));
  EXPECT_EQ(reading_place.position, 0);
  EXPECT_EQ(directory_.Read("QLY.log"), "12/25/95 10:05 PM Adding A User\r\n");
}

TEST_F(ReadingPlaceTest, TheFirstCallerUnderTheLockGetsTheSameFile) {
  FindOrAdd();
  EXPECT_EQ(File(), Record("ADA LOVELACE", 0));
  EXPECT_EQ(reading_place_index, 0);
}

TEST_F(ReadingPlaceTest, OnlyLettersAToZAreUpperCased) {
  // Bytes above 7F stay as they are, and the trailing blank is stored too: the add only
  // upper-cases, while trimming belongs to the comparison.
  kit::user_name = "ada o'neill-\x82t\xa4 ";
  AddReadingPlace();
  EXPECT_EQ(File(), Record("ADA O'NEILL-\x82T\xa4 ", 0));
}

TEST_F(ReadingPlaceTest, ANewCallerIsAppended) {
  const std::string earlier = Record("BOB", 5) + Record("CAROL", 9);
  directory_.Write("GEN.usr", earlier);
  FindOrAdd();
  EXPECT_EQ(File(), earlier + Record("ADA LOVELACE", 0));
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
  // Blanks and tabs at the end are ignored, but a leading blank counts. The 'x' filler lies behind
  // the stored length and so takes no part in the match.
  for (const Case& c : {Case{"ADA LOVELACE", '\0', "Ada Lovelace ", true},
                        Case{"ADA LOVELACE", '\0', "ada lovelace\t", true},
                        Case{"ADA LOVELACE  ", '\0', "ADA LOVELACE", true},
                        Case{"Ada Lovelace", '\0', "ADA LOVELACE", true},
                        Case{"ADA LOVELACE", 'x', "Ada Lovelace", true},
                        Case{"ADA LOVELACE", '\0', " Ada Lovelace", false},
                        Case{"ADA LOVELAC", '\0', "Ada Lovelace", false},
                        Case{"ADA LOVELACE", '\0', "Ada Lovelace B", false}}) {
    SCOPED_TRACE("stored \"" + c.stored + "\", user \"" + c.user + "\"");
    directory_.Write("GEN.usr", Record("BOB", 5) + Record(c.stored, 36, c.filler));
    kit::user_name = Text(c.user);
    reading_place_index = -1;
    ASSERT_EQ(FindReadingPlace(), c.found);
    if (c.found) {
      EXPECT_EQ(reading_place_index, 1);
      EXPECT_EQ(reading_place.position, 36);
    }
  }
}

TEST_F(ReadingPlaceTest, TheFirstOfTwoRecordsWithTheSameNameIsUsed) {
  directory_.Write("GEN.usr",
                   Record("CAROL", 1) + Record("ADA LOVELACE", 7) + Record("ADA LOVELACE", 9));
  FindOrAdd();
  EXPECT_EQ(reading_place_index, 1);
  EXPECT_EQ(reading_place.position, 7);
  // The scan stopped at index 1, so the write goes to offset 45 and the later duplicate keeps its
  // 9.
  WriteReadingPlace(50);
  EXPECT_EQ(File(), Record("CAROL", 1) + Record("ADA LOVELACE", 50) + Record("ADA LOVELACE", 9));
  EXPECT_TRUE(FindReadingPlace());
  EXPECT_EQ(reading_place_index, 1);
  EXPECT_EQ(reading_place.position, 50);
  EXPECT_FALSE(directory_.Exists("QLY.log"));  // nobody was added
}

TEST_F(ReadingPlaceTest, ATrailingPieceIsNoRecordAndTheNextAddOverwritesIt) {
  const std::string piece = Record("ADA LOVELACE", 9).substr(0, 20);
  // 45 + 20 = 65 bytes count as one whole record. The add therefore seeks to 45, covers the piece
  // and leaves 90 bytes.
  directory_.Write("GEN.usr", Record("BOB", 5) + piece);
  EXPECT_FALSE(FindReadingPlace());
  AddReadingPlace();
  EXPECT_EQ(reading_place_index, 1);
  EXPECT_EQ(File(), Record("BOB", 5) + Record("ADA LOVELACE", 0));
}

TEST_F(ReadingPlaceTest, TheWriteBackRewritesOnlyTheCallersRecord) {
  // Behind the names: bytes some other program left there, which must survive.
  const std::string first = Record("BOB", 5, '#');
  const std::string third = Record("CAROL", 9, '%');
  directory_.Write("GEN.usr", first + Record("ADA LOVELACE", 0) + third);
  ASSERT_TRUE(FindReadingPlace());
  WriteReadingPlace(-3);
  EXPECT_EQ(File(), first + Record("ADA LOVELACE", -3) + third);
}

TEST_F(ReadingPlaceTest, AFileGoneBeforeTheWriteBackLosesThePlace) {
  directory_.Write("GEN.usr", Record("BOB", 5) + Record("CAROL", 6) + Record("ADA LOVELACE", 0));
  ASSERT_TRUE(FindReadingPlace());
  ASSERT_EQ(reading_place_index, 2);
  std::filesystem::remove(directory_.PathOf("GEN.usr"));
  // The write-back takes its lock without creating the file, and its own open then fails, so it
  // returns before writing at offset 90.
  WriteReadingPlace(18);
  // No file of empty records in front of a lone place.
  EXPECT_FALSE(directory_.Exists("GEN.usr"));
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
  // The third caller is ADA again, found at record 0, so the write-back below changes her record
  // and not BOB's.
  EXPECT_EQ(reading_place_index, 0);
  WriteReadingPlace(18);
  EXPECT_EQ(directory_.Read(deep + "/GEN.usr"), Record("ADA", 18) + Record("BOB", 0));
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
      // Separate processes, because user_name, reading_place and the index are globals: each node
      // needs its own copy.
      pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        int failures = 0;
        for (int caller = 0; caller < c.callers; ++caller) {
          kit::user_name =
              Text("NODE " + std::to_string(node) + " CALLER " + std::to_string(caller));
          {
            ReadingPlaceLock lock;
            // A node that cannot get the lock goes on without it, so a missed lock has to be
            // counted as a failure here.
            failures += !lock.held();
            if (FindReadingPlace()) ++failures;  // nobody added this caller before
            AddReadingPlace();
          }
          // Outside the block, as the write-back takes a lock of its own. Callers stay below 1000,
          // so positions are unique: node 3, caller 149 stores 3149.
          WriteReadingPlace(node * 1000 + caller);
        }
        // Leaves without unwinding into the test runner. The exit status carries the result, since
        // a check failing in a child would not reach the parent.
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
    const size_t count = size_t(c.nodes * c.callers);
    // Both cases make 600 records, 27000 bytes; two adds at one record number would leave the file
    // short.
    ASSERT_EQ(file.size(), count * 45);
    std::map<std::string, int32_t> places;
    for (size_t r = 0; r < count; ++r) {
      ReadingPlace place =
          UnpackReadingPlace(reinterpret_cast<const uint8_t*>(file.data() + r * 45));
      // emplace reports false for a name already in the map, which exposes a caller stored twice.
      EXPECT_TRUE(places.emplace(place.name.text().str(), place.position).second)
          << "twice: " << place.name.text();
    }
    ASSERT_EQ(places.size(), count);
    for (int node = 0; node < c.nodes; ++node) {
      for (int caller = 0; caller < c.callers; ++caller) {
        const std::string name =
            "NODE " + std::to_string(node) + " CALLER " + std::to_string(caller);
        // Checked before the map is indexed, because indexing would insert a missing name with
        // position 0.
        ASSERT_EQ(places.count(name), 1u) << name;
        EXPECT_EQ(places[name], node * 1000 + caller) << name;
      }
    }
  }
}

}  // namespace
}  // namespace door
