/*
 * Pins the book list: set sizes and titles, shown spellings, the mapping between table numbers and
 * places in a set, and the answers when nothing matches. Sample cases run entries through both
 * lookup routes, while a separate pass over the whole table checks abbreviations and name widths.
 */
#include "books/book_table.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

namespace door {
namespace {

TEST(BookTableTest, SetsHoldThirtyNineAndTwentySevenBooks) {
  EXPECT_EQ(BookSetSize(BookSet::kOld), 39);
  EXPECT_EQ(BookSetSize(BookSet::kNew), 27);
  EXPECT_EQ(BookSetTitle(BookSet::kOld), "Books of The Old Testament");
  EXPECT_EQ(BookSetTitle(BookSet::kNew), "Books of The New Testament");
  EXPECT_EQ(BookSetName(BookSet::kOld), "Old Testament");
  EXPECT_EQ(BookSetName(BookSet::kNew), "New Testament");
}

TEST(BookTableTest, EntriesAsTheMenusShowThem) {
  struct Case {
    int book;
    BookSet set;
    int k;
    const char* abbreviation;
    const char* name;
  };
  // The cases cover both ends of each set, with books 39 and 40 on either side of the boundary,
  // and unusual spellings such as Ecclestastes, so that correcting one in the table fails here.
  const Case cases[] = {
      {1, BookSet::kOld, 1, "GEN", "Genesis"},
      {9, BookSet::kOld, 9, "SA1", "I Samuel"},
      {14, BookSet::kOld, 14, "CH2", "II Chronicles"},
      {21, BookSet::kOld, 21, "ECC", "Ecclestastes"},
      {22, BookSet::kOld, 22, "SOS", "Song of Solomon"},
      {24, BookSet::kOld, 24, "JER", "Jerimiah"},
      {26, BookSet::kOld, 26, "EZE", "Ezekial"},
      {35, BookSet::kOld, 35, "HAB", "Hababbuk"},
      {39, BookSet::kOld, 39, "MAL", "Malachi"},
      {40, BookSet::kNew, 1, "MAT", "Matthew"},
      {44, BookSet::kNew, 5, "ACT", "Acts"},
      {50, BookSet::kNew, 11, "PHI", "Phillipians"},
      {53, BookSet::kNew, 14, "TH2", "II Thessalonians"},
      {57, BookSet::kNew, 18, "PHM", "Philemon"},
      {64, BookSet::kNew, 25, "JO3", "III John"},
      {66, BookSet::kNew, 27, "REV", "Revelations"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Book(c.book).abbreviation, c.abbreviation) << c.book;
    EXPECT_EQ(Book(c.book).name, c.name) << c.book;
    EXPECT_EQ(BookSetOf(c.book), c.set) << c.book;
    EXPECT_EQ(BookNumber(c.set, c.k), c.book) << c.book;
    // Addresses are compared because both lookups must return the same table entry, not an equal
    // copy.
    EXPECT_EQ(&BookSetEntry(c.set, c.k), &Book(c.book)) << c.book;
  }
}

TEST(BookTableTest, EveryBookHasItsOwnThreeCharacterAbbreviation) {
  std::set<std::string_view> seen;
  for (int n = 1; n <= kBookCount; ++n) {
    const BookEntry& entry = Book(n);
    ASSERT_EQ(entry.abbreviation.size(), 3u) << n;
    for (char c : entry.abbreviation) {
      // The cast keeps the argument in the range isupper and isdigit accept; a negative char would
      // be undefined behaviour.
      EXPECT_TRUE(std::isupper(uint8_t(c)) || std::isdigit(uint8_t(c))) << entry.abbreviation;
    }
    EXPECT_FALSE(entry.name.empty()) << n;
    EXPECT_LE(entry.name.size(), kBookNameMax) << entry.name;
    // insert reports false for an abbreviation already seen. A duplicate would leave the later
    // book out of reach, as FindBook stops at the first match.
    EXPECT_TRUE(seen.insert(entry.abbreviation).second) << entry.abbreviation;
  }
  // The longest name fills the list's 16 columns exactly.
  EXPECT_EQ(Book(53).name.size(), 16u);
}

// Philemon must open its own files, not Philippians'.
TEST(BookTableTest, PhilemonAndPhilippiansAreFoundApart) {
  EXPECT_EQ(FindBook("PHI"), 50);
  EXPECT_EQ(FindBook("PHM"), 57);
  // Places 18 and 11 of the New set are books 39 + 18 = 57 and 39 + 11 = 50.
  EXPECT_NE(BookSetEntry(BookSet::kNew, 18).abbreviation,
            BookSetEntry(BookSet::kNew, 11).abbreviation);
}

TEST(BookTableTest, FindBookMatchesExactlyOrGivesZero) {
  EXPECT_EQ(FindBook("GEN"), 1);
  EXPECT_EQ(FindBook("REV"), 66);
  EXPECT_EQ(FindBook("JO1"), 62);
  // Wrong case and a mere prefix both count as no match.
  EXPECT_EQ(FindBook("gen"), 0);
  EXPECT_EQ(FindBook("GE"), 0);
  EXPECT_EQ(FindBook(""), 0);
  EXPECT_EQ(FindBook("XYZ"), 0);
}

TEST(BookTableTest, NumbersOutsideTheTableGiveAnEmptyEntry) {
  for (int n : {0, -1, 67}) {
    EXPECT_TRUE(Book(n).abbreviation.empty()) << n;
    EXPECT_TRUE(Book(n).name.empty()) << n;
  }
  // Book 40 exists in the whole table, but the Old set ends at 39 and must not run on into the
  // New.
  EXPECT_TRUE(BookSetEntry(BookSet::kOld, 40).abbreviation.empty());
  EXPECT_TRUE(BookSetEntry(BookSet::kNew, 0).abbreviation.empty());
  EXPECT_TRUE(BookSetEntry(BookSet::kNew, 28).abbreviation.empty());
  EXPECT_EQ(BookNumber(BookSet::kNew, 28), 0);
}

}  // namespace
}  // namespace door
