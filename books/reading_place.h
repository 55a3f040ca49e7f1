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
// Without the lock: records are only ever appended or rewritten in place.
bool FindReadingPlace(const kit::Text& file_name);
// Appends a record for the caller with position 0 behind the last whole record, making the
// file when it is missing and never emptying it. Under the file's lock (ReadingPlaceLock), so
// that no other node appends at the same record number.
void AddReadingPlace(const kit::Text& file_name);
// The menus' step when a book is chosen: the lookup, and when the caller has no record yet,
// under the lock, a look at the records appended since and the add. A new caller who cannot
// be added (no lock, a file that cannot be written) still opens the book, at its first page,
// but the place is not kept for this visit, which the log says.
void OpenReadingPlace(const kit::Text& file_name);
// Stores the reader's position into the caller's record, under the lock, and only when the
// record still holds what this visit read or last wrote there: a newer place or another
// caller's record is left as it is. Every place not kept is one line in the log.
void WriteReadingPlace(const kit::Text& file_name, int32_t position);

// Two nodes may add callers to one file, or write back, at the same moment: the door holds the
// adds' record lock on the file from the look at the records appended since its lookup until
// its add is written, and the record's own lock around its write-back; lookups take no lock.
// A node waits a while for another's lock (an add takes some milliseconds, on a network file
// system some round trips); it gives up only when the lock cannot be had at all or a holder
// keeps it far longer than any add takes.
class ReadingPlaceLock {
 public:
  static constexpr int32_t kAddsLock = -1;
  // create_missing: make the file when it is not there (never emptying it), for the add; the
  // write-back leaves a file that has gone meanwhile alone. record: kAddsLock, or the number
  // of the record to be written back.
  // take: take the lock at once; else the file is only opened, for Take later.
  ReadingPlaceLock(const kit::Text& file_name, bool create_missing, int32_t record = kAddsLock,
                   bool take = true);
  ~ReadingPlaceLock();
  // Waits for the lock as long as its patience lasts: whether it is held.
  bool Take();
  // Lets the lock go before the end; the file stays open.
  void Release();
  ReadingPlaceLock(const ReadingPlaceLock&) = delete;
  ReadingPlaceLock& operator=(const ReadingPlaceLock&) = delete;
  bool held() const { return held_; }
  // Whether the file could be opened (or made) for reading and writing, to take the lock on.
  bool opened() const { return handle_ >= 0; }
  // The handle the lock is held by, open for reading and writing: what is done under the lock
  // goes through it.
  uint16_t handle() const { return uint16_t(handle_); }

 private:
  int32_t offset_;
  bool create_missing_;
  int handle_ = -1;
  bool held_ = false;
};

// How long a lock is waited for, in tries lock_retry_wait apart (10 ms each by default: ten
// seconds of waiting for the lock itself; the lookup before an add is not counted). A hook, so
// that tests of a stuck holder need not wait.
inline constexpr int kLockTries = 1000;
inline constexpr int32_t kLockRetryMilliseconds = 10;
using LockRetryWait = void (*)(int32_t milliseconds);
extern LockRetryWait lock_retry_wait;

// Back to the start values: no book chosen, no record kept, the real wait.
void ResetReadingPlace();

}  // namespace door
