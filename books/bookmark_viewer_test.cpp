// The viewer's bookmark file: its record, and the lookup, add and save on a headless machine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "books/bookmark.h"
#include "kit/session/state.h"
#include "tests/support/door_fixture.h"
#include "tests/support/session_machine.h"
#include "tests/support/test_directory.h"

namespace door {
namespace {

// Checks the viewer's 46-byte bookmark record byte by byte, then runs lookup, add and save on
// files in a test directory. A lookup that succeeds leaves the caller's record in the shared
// bookmark and bookmark_index, and an add fills them for a caller not found. A save writes that
// bookmark out with a new position, so the tests look up or add before they save. A save that
// fails shows in bookmark_not_saved.
static_assert(QUILL_KIT_VIEWER == 1, "the bookmark is the viewer's");

using kit::Text;
using kit::testing::ScreenRowText;
using tests::BookmarkBytes;
using tests::TestDirectory;

// ---- The bookmark record --------------------------------------------------------------------

// A record of the door's own file: 45 bytes, the position straight after the name.
std::string DoorRecordBytes(const std::string& name, int32_t position) {
  std::string bytes(45, '\0');
  // The name may have at most 40 characters: it fills bytes 1 to 40, and the position written next
  // starts at byte 41.
  bytes[0] = char(name.size());
  bytes.replace(1, name.size(), name);
  // Low byte first: position 36 gives 24h and three zeros. The shift is done unsigned so that a
  // negative position keeps its bit pattern.
  for (int i = 0; i < 4; ++i) bytes[41 + i] = char(uint32_t(position) >> (8 * i));
  return bytes;
}

TEST(BookmarkRecordTest, IsFortySixBytesWithTheFlagBeforeThePosition) {
  Bookmark place;
  place.name = "ORRINVALE";
  place.flag = 0;
  place.position = 0x01020304;
  // Left unset, so the comparison counts on PackBookmark writing all 46 bytes, the unused end of
  // the name included.
  uint8_t record[46];
  PackBookmark(place, record);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record), 46), BookmarkBytes(0x01020304));

  // A flag of A5h beside a position of FE FF FF FF shows up any mix-up of the two fields.
  place.flag = 0xA5;
  place.position = -2;
  PackBookmark(place, record);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record), 46), BookmarkBytes(-2, 0xA5));
}

TEST(BookmarkRecordTest, UnpacksNameFlagAndPosition) {
  std::string bytes = BookmarkBytes(123456, 7);
  Bookmark place = UnpackBookmark(reinterpret_cast<const uint8_t*>(bytes.data()));
  EXPECT_EQ(Text(place.name), Text("ORRINVALE"));
  EXPECT_EQ(place.flag, 7);
  EXPECT_EQ(place.position, 123456);
}

// ---- Lookup, add and save of the bookmark file ----------------------------------------------

class BookmarkFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::testing::BootSessionMachine();
    // In mixed case, while the records hold ORRINVALE: the tests rely on the name being put in
    // capitals before it is compared or stored.
    kit::user_name = "Orrinvale";
    ResetBookmark();
  }
  void TearDown() override { ResetBookmark(); }

  // The viewer run as "quillview gen": looked up under the parameter, saved under the book's
  // abbreviation.
  Text Lookup() const { return Text(dir_.DosOf("gen.usr")); }
  Text Save() const { return Text(dir_.DosOf("GEN.usr")); }

  // What the lookup sends, taken from a line that stands in for the local screen.
  std::string SentDuringLookup(bool& found) {
    // Connecting comes first and the clearing after it, so that nothing sent by the connection is
    // counted as the lookup's.
    kit::testing::ConnectCaller();
    kit::testing::fake_fossil.sent.clear();
    found = FindBookmark(Lookup());
    kit::remote_active = false;
    return kit::testing::fake_fossil.sent;
  }

  TestDirectory dir_;
};

TEST_F(BookmarkFileTest, MissingFileIsNotFoundAndTheAddCreatesIt) {
  EXPECT_FALSE(FindBookmark(Lookup()));
  AddBookmark(Lookup());
  EXPECT_EQ(dir_.Read("gen.usr"), BookmarkBytes(0));
  EXPECT_EQ(bookmark_index, 0);
  EXPECT_EQ(Text(bookmark.name), Text("ORRINVALE"));
  EXPECT_EQ(bookmark.position, 0);
}

// The match is exact, so another case or a trailing space is another name. Records 2 and 3 both
// match, and the first of them wins: position 61, not 81.
TEST_F(BookmarkFileTest, FindsTheRecordNamedInCapitalsOnly) {
  dir_.Write("gen.usr", BookmarkBytes(5, 0, "Orrinvale") + BookmarkBytes(6, 0, "ORRINVALE ") +
                            BookmarkBytes(61) + BookmarkBytes(81));
  EXPECT_TRUE(FindBookmark(Lookup()));
  EXPECT_EQ(bookmark_index, 2);
  EXPECT_EQ(bookmark.position, 61);
}

TEST_F(BookmarkFileTest, CounterRunsInPlaceUpToTheRecordFound) {
  dir_.Write("gen.usr", BookmarkBytes(1, 0, "SOMEONE") + BookmarkBytes(2, 0, "ELSE") +
                            BookmarkBytes(41) + BookmarkBytes(99, 0, "LATER"));
  bool found = false;
  // The counter runs from 1 and bookmark_index from 0, so the record found at index 2 shows as 3.
  // The fourth record is not counted.
  EXPECT_EQ(SentDuringLookup(found), "\x1b[2J1\r2\r3\r");
  EXPECT_TRUE(found);
  EXPECT_EQ(bookmark.position, 41);
}

TEST_F(BookmarkFileTest, CounterCountsEveryRecordWhenNoneMatches) {
  // 112 bytes are two whole records and 20 bytes over; the part record is not counted.
  dir_.Write("gen.usr", BookmarkBytes(1, 0, "A") + BookmarkBytes(2, 0, "B") + std::string(20, 'x'));
  bool found = true;
  EXPECT_EQ(SentDuringLookup(found), "\x1b[2J1\r2\r");
  EXPECT_FALSE(found);
  EXPECT_EQ(ScreenRowText(0).substr(0, 2), "2 ");
}

TEST_F(BookmarkFileTest, LookupOfAMissingFileOnlyClearsTheScreen) {
  bool found = true;
  EXPECT_EQ(SentDuringLookup(found), "\x1b[2J");
  EXPECT_FALSE(found);
}

// The door's 45-byte records do not line up with the viewer's: even a door record for the same
// name, second in its file, is not read as a bookmark, and the door's file is never written.
TEST_F(BookmarkFileTest, ADoorsReadingPlacesAreNotFoundAndNeitherAddNorSaveTouchesThem) {
  // The viewer's second record would start at byte 46, one past the length byte of the door's
  // second. It takes the O of ORRINVALE, 79, for its length, so the name cannot match.
  const std::string door_file = DoorRecordBytes("JOHN SMITH", 18) +
                                DoorRecordBytes("ORRINVALE", 36) +
                                DoorRecordBytes("MARY JONES", 54);
  dir_.Write("gen.usr", door_file);
  EXPECT_FALSE(FindBookmark(Lookup()));
  AddBookmark(Lookup());
  EXPECT_EQ(dir_.Read("gen.usr"), door_file);
  EXPECT_EQ(bookmark.position, 0);
  // GEN.usr has to reach the existing gen.usr here; a new file beside it would take the save and
  // leave bookmark_not_saved false.
  SaveBookmark(Save(), 61);
  EXPECT_TRUE(bookmark_not_saved);
  EXPECT_EQ(dir_.Read("gen.usr"), door_file);
}

TEST_F(BookmarkFileTest, ASaveThatCannotMakeItsFileSaysSo) {
  const Text nowhere(dir_.DosOf("missing/GEN.usr"));
  AddBookmark(nowhere);
  SaveBookmark(nowhere, 61);
  EXPECT_TRUE(bookmark_not_saved);
  SaveBookmark(Save(), 61);
  EXPECT_FALSE(bookmark_not_saved);
  // The record carries the caller's name, so the add filled the bookmark in memory even though it
  // could make no file.
  EXPECT_EQ(dir_.Read("GEN.usr"), BookmarkBytes(61));
}

// What a file must hold to take the viewer's bookmarks; a missing one may be made.
struct HoldsCase {
  // Also the end of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  std::string bytes;
  bool may;
};

// GoogleTest finds this by the argument's type, so it stays in the namespace of HoldsCase; a
// failure then shows the case's name.
void PrintTo(const HoldsCase& c, std::ostream* out) {
  *out << c.name;
}

class MayHoldBookmarksTest : public BookmarkFileTest,
                             public ::testing::WithParamInterface<HoldsCase> {};

TEST_P(MayHoldBookmarksTest, OnlyWholeRecordsOfTheViewersForm) {
  dir_.Write("gen.usr", GetParam().bytes);
  EXPECT_EQ(MayHoldBookmarks(Lookup()), GetParam().may);
}

std::string DoorRecords(int count) {
  std::string bytes;
  for (int k = 0; k < count; ++k) bytes += DoorRecordBytes("CALLER " + std::to_string(k), k);
  return bytes;
}

// Length alone refuses 45 and 135 bytes, but 46 door records make 2070, a multiple of 46. The
// first 46 bytes even look right, with length 8 and zeros behind CALLER 0; the next record starts
// with the C of a name, 67, over the limit of 40. The x text fails likewise with 120.
INSTANTIATE_TEST_SUITE_P(
    Files, MayHoldBookmarksTest,
    ::testing::Values(
        HoldsCase{"Empty", "", true}, HoldsCase{"TheViewersOwn", BookmarkBytes(61), true},
        HoldsCase{"OtherNamesToo", BookmarkBytes(1, 0, "SOMEONE") + BookmarkBytes(41, 9), true},
        HoldsCase{"OneDoorRecord", DoorRecords(1), false},
        HoldsCase{"ThreeDoorRecords", DoorRecords(3), false},
        // 46 door records are 45 whole bookmark records long.
        HoldsCase{"FortySixDoorRecords", DoorRecords(46), false},
        HoldsCase{"APartRecordBehind", BookmarkBytes(61) + std::string(20, 'x'), false},
        HoldsCase{"BytesBehindTheName", BookmarkBytes(61).replace(20, 1, "x"), false},
        HoldsCase{"Text", std::string(46, 'x'), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BookmarkFileTest, AMissingFileMayBeMade) {
  EXPECT_TRUE(MayHoldBookmarks(Lookup()));
}

TEST_F(BookmarkFileTest, AddAppendsAfterTheLastRecord) {
  const std::string earlier = BookmarkBytes(3, 1, "SOMEONE") + BookmarkBytes(4, 2, "ELSE");
  dir_.Write("gen.usr", earlier);
  EXPECT_FALSE(FindBookmark(Lookup()));
  AddBookmark(Lookup());
  EXPECT_EQ(dir_.Read("gen.usr"), earlier + BookmarkBytes(0));
  // Two records stand before the new one, so its index counted from 0 is 2.
  EXPECT_EQ(bookmark_index, 2);
}

TEST_F(BookmarkFileTest, SaveMakesTheFileAnewWithTheOneRecordAndItsFlag) {
  dir_.Write("gen.usr", BookmarkBytes(1, 0, "SOMEONE") + BookmarkBytes(21, 9) + BookmarkBytes(41));
  // The save takes its flag from the record found here, so the test stops if there is none.
  ASSERT_TRUE(FindBookmark(Lookup()));
  EXPECT_EQ(bookmark.flag, 9);
  SaveBookmark(Save(), 61);
  // Flag 9 comes from the second record, the first to match; SOMEONE's record and the later
  // duplicate are gone.
  EXPECT_EQ(dir_.Read("gen.usr"), BookmarkBytes(61, 9));
}

TEST_F(BookmarkFileTest, SaveGoesToTheAbbreviationsFileNotTheLookedUpOne) {
  const Text lookup(dir_.DosOf("xyzgen.usr"));
  EXPECT_FALSE(FindBookmark(lookup));
  AddBookmark(lookup);
  SaveBookmark(Save(), 41);
  // The looked-up file keeps the position 0 the add gave it; the bookmark in memory carries the
  // name over to the other file.
  EXPECT_EQ(dir_.Read("xyzgen.usr"), BookmarkBytes(0));
  EXPECT_EQ(dir_.Read("GEN.usr"), BookmarkBytes(41));
}

}  // namespace
}  // namespace door
