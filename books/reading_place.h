// The reading-place file: per book, the page at which each caller last left it, so that the
// next visit opens the book there. The door keeps one 45-byte record per caller; the viewer
// keeps its bookmark in a file of its own form (books/bookmark.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/base/text.h"
#include "kit/base/text_field.h"

namespace door {

struct ReadingPlace {
  kit::TextField<40> name;
  int32_t position = 0;  // record number of the first line of the page shown last
};

inline constexpr int32_t kReadingPlaceSize = 45;

// Field by field, least significant byte first; the name's bytes behind its length are zero.
void PackReadingPlace(const ReadingPlace& place, uint8_t* record);
ReadingPlace UnpackReadingPlace(const uint8_t* record);

// The name a lookup looks for: upper-cased, without trailing blanks and tabs, as a stored name
// is compared.
kit::Text ReadingPlaceKey(const kit::Text& name);
// The first of count records (45 bytes each, one after the other) whose name has that key, or
// -1 when none has.
int32_t FindReadingPlaceRecord(const uint8_t* records, size_t count, const kit::Text& key);

// The book last chosen; its reading-place and book text files are named after it.
extern kit::TextField<3> current_book;
extern ReadingPlace reading_place;
// The record's number in the file; -1 when the visit keeps no record for this book (none
// found or added, or the file could not be locked), so that nothing is written back.
extern int32_t reading_place_index;

// Where the reading-place files are: QUILL_DATA's directory, or else the door directory.
kit::Text ReadingPlaceDirectory();
// ReadingPlaceDirectory() + "\" + current_book + ".usr".
kit::Text ReadingPlaceFileName();
// The longest part a reading-place file's name adds to its directory: "\GEN.usr".
inline constexpr size_t kReadingPlaceNameLength = 8;
// Whether every book's reading-place file name fits in a text whole; a cut one would name
// another file (GEN.us, or JO for both John and Job).
bool ReadingPlaceNamesFit();

// Finds the caller's record (user_name) in file_name: reading_place and reading_place_index.
bool FindReadingPlace(const kit::Text& file_name);
// Appends a record for the caller with position 0 behind the last whole record, making the
// file when it is missing and never emptying it. Under the file's lock (ReadingPlaceLock), so
// that no other node appends at the same record number.
void AddReadingPlace(const kit::Text& file_name);
// The menus' step when a book is chosen: under the lock, the lookup and, when the caller has
// no record yet, the add. Without the lock the caller still opens at a page found, but the
// place is not kept for this visit, which the log says.
void OpenReadingPlace(const kit::Text& file_name);
// Stores the reader's position into the caller's record, under the lock, and only when the
// record still holds the caller's name.
void WriteReadingPlace(const kit::Text& file_name, int32_t position);

// Two nodes may look up and add callers in one file at the same moment: the door holds a
// record lock on the file from the lookup until its add is written, and around each
// write-back. A node waits a while for another's lock (a lookup of a big file takes some
// milliseconds); it gives up only when the lock cannot be had at all or a holder keeps it
// far longer than any add takes.
class ReadingPlaceLock {
 public:
  // create_missing: make the file when it is not there (never emptying it), for the lookup
  // and the add; the write-back leaves a file that has gone meanwhile alone.
  ReadingPlaceLock(const kit::Text& file_name, bool create_missing);
  ~ReadingPlaceLock();
  ReadingPlaceLock(const ReadingPlaceLock&) = delete;
  ReadingPlaceLock& operator=(const ReadingPlaceLock&) = delete;
  bool held() const { return held_; }
  // Whether the file could be opened (or made) to take the lock on.
  bool opened() const { return handle_ >= 0; }

 private:
  int handle_ = -1;
  bool held_ = false;
};

// How long the lock is waited for, in tries lock_retry_wait apart (10 ms each by default: ten
// seconds in all). A hook, so that tests of a stuck holder need not wait.
inline constexpr int kLockTries = 1000;
inline constexpr int32_t kLockRetryMilliseconds = 10;
using LockRetryWait = void (*)(int32_t milliseconds);
extern LockRetryWait lock_retry_wait;

// Back to the start values: no book chosen, no record kept, the real wait.
void ResetReadingPlace();

}  // namespace door
