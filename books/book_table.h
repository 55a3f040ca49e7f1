// The 66 books both programs can open: the abbreviation that names a book's text and
// reading-place files, and the name shown in menus and titles. Books 1 to 39 are the Old
// Testament set, 40 to 66 the New Testament set; each set numbers its entries from 1.
#pragma once

#include <string_view>

namespace door {

enum class BookSet { kOld, kNew };

struct BookEntry {
  std::string_view abbreviation;  // 3 characters, upper case letters and digits
  std::string_view name;          // at most 16 characters
};

inline constexpr int kBookCount = 66;
inline constexpr int kOldTestamentSize = 39;
inline constexpr int kNewTestamentSize = 27;
inline constexpr size_t kBookNameMax = 16;

// Book n of the whole table (1 to 66); a number outside it gives an entry with empty fields.
const BookEntry& Book(int n);
// The set book n belongs to: Old up to 39, New from 40.
BookSet BookSetOf(int n);

// Entry k of a set (1 to its size); outside the set, an entry with empty fields.
const BookEntry& BookSetEntry(BookSet set, int k);
int BookSetSize(BookSet set);
// The number in the whole table of entry k of a set.
int BookNumber(BookSet set, int k);

// "Old Testament" or "New Testament".
std::string_view BookSetName(BookSet set);
// The set's title in the door's menus and log: "Books of The Old Testament".
std::string_view BookSetTitle(BookSet set);

// The first book (1 to 66) whose abbreviation equals the given text exactly, 0 for none.
int FindBook(std::string_view abbreviation);

}  // namespace door
