/*
 * Serves the fixed book list by whole-table number, by place within a set, or by abbreviation.
 * Lookups by set turn the place into a table number and then go through Book, so both routes end
 * at the same entry. Numbers count from 1, which leaves 0 free to mean no book: BookNumber and
 * FindBook return it, and Book answers it with the empty entry. Field widths and set sizes are
 * checked at compile time.
 */
#include "books/book_table.h"

#include <array>

namespace door {
namespace {

// The names keep the spellings the door has always shown. Philemon has "PHM": it once shared
// "PHI" with Philippians, which opened Philippians' text and reading place for both.
constexpr std::array<BookEntry, kBookCount> kBooks = {{
    {"GEN", "Genesis"},
    {"EXO", "Exodus"},
    {"LEV", "Leviticus"},
    {"NUM", "Numbers"},
    {"DEU", "Deuteronomy"},
    {"JOS", "Joshua"},
    {"JDG", "Judges"},
    {"RTH", "Ruth"},
    {"SA1", "I Samuel"},
    {"SA2", "II Samuel"},
    {"KI1", "I Kings"},
    {"KI2", "II Kings"},
    {"CH1", "I Chronicles"},
    {"CH2", "II Chronicles"},
    {"EZR", "Ezra"},
    {"NEH", "Nehemiah"},
    {"EST", "Esther"},
    {"JOB", "Job"},
    {"PSA", "Psalms"},
    {"PRO", "Proverbs"},
    {"ECC", "Ecclestastes"},
    {"SOS", "Song of Solomon"},
    {"ISA", "Isaiah"},
    {"JER", "Jerimiah"},
    {"LAM", "Lamentations"},
    {"EZE", "Ezekial"},
    {"DAN", "Daniel"},
    {"HOS", "Hosea"},
    {"JOE", "Joel"},
    {"AMO", "Amos"},
    {"OBA", "Obadiah"},
    {"JON", "Jonah"},
    {"MIC", "Micah"},
    {"NAH", "Nahum"},
    {"HAB", "Hababbuk"},
    {"ZEP", "Zephaniah"},
    {"HAG", "Haggai"},
    {"ZEC", "Zechariah"},
    {"MAL", "Malachi"},
    {"MAT", "Matthew"},
    {"MAR", "Mark"},
    {"LUK", "Luke"},
    {"JOH", "John"},
    {"ACT", "Acts"},
    {"ROM", "Romans"},
    {"CO1", "I Corinthians"},
    {"CO2", "II Corinthians"},
    {"GAL", "Galatians"},
    {"EPH", "Ephesians"},
    {"PHI", "Phillipians"},
    {"COL", "Colossians"},
    {"TH1", "I Thessalonians"},
    {"TH2", "II Thessalonians"},
    {"TI1", "I Timothy"},
    {"TI2", "II Timothy"},
    {"TIT", "Titus"},
    {"PHM", "Philemon"},
    {"HEB", "Hebrews"},
    {"JAM", "James"},
    {"PE1", "I Peter"},
    {"PE2", "II Peter"},
    {"JO1", "I John"},
    {"JO2", "II John"},
    {"JO3", "III John"},
    {"JUD", "Jude"},
    {"REV", "Revelations"},
}};

// Book returns a reference, so its empty answer needs an object that outlives the call.
constexpr BookEntry kNoBook = {"", ""};

// A list with too few books fails here as well: the array's remaining entries would be empty, and
// their abbreviations not 3 characters long.
constexpr bool FieldsFit() {
  for (const BookEntry& entry : kBooks) {
    if (entry.abbreviation.size() != 3 || entry.name.size() > kBookNameMax) return false;
  }
  return true;
}
static_assert(FieldsFit(), "an abbreviation is 3 characters and a name at most 16");
static_assert(kOldTestamentSize + kNewTestamentSize == kBookCount);

}  // namespace

const BookEntry& Book(int n) {
  if (n < 1 || n > kBookCount) return kNoBook;
  return kBooks[n - 1];
}

BookSet BookSetOf(int n) {
  // Only the boundary is tested, so 0 or less gives kOld and a number above 66 gives kNew.
  return n <= kOldTestamentSize ? BookSet::kOld : BookSet::kNew;
}

int BookSetSize(BookSet set) {
  return set == BookSet::kOld ? kOldTestamentSize : kNewTestamentSize;
}

int BookNumber(BookSet set, int k) {
  if (k < 1 || k > BookSetSize(set)) return 0;
  // New Testament entry 11 becomes 39 + 11 = 50.
  return set == BookSet::kOld ? k : kOldTestamentSize + k;
}

const BookEntry& BookSetEntry(BookSet set, int k) {
  // A place outside the set becomes 0 first, so entry 40 of the Old set gives the empty entry and
  // not Matthew.
  return Book(BookNumber(set, k));
}

std::string_view BookSetName(BookSet set) {
  return set == BookSet::kOld ? "Old Testament" : "New Testament";
}

std::string_view BookSetTitle(BookSet set) {
  return set == BookSet::kOld ? "Books of The Old Testament" : "Books of The New Testament";
}

int FindBook(std::string_view abbreviation) {
  for (int n = 1; n <= kBookCount; ++n) {
    if (kBooks[n - 1].abbreviation == abbreviation) return n;
  }
  return 0;
}

}  // namespace door
