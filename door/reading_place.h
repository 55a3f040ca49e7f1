// The reading-place file: per book, the page at which each caller last left it, so that the
// next visit opens the book there. The door keeps one 45-byte record per caller; the viewer
// keeps its bookmark in a 46-byte record of its own under the same file name.
#pragma once

#include <cstdint>

#include "kit/base/text.h"
#include "kit/base/text_field.h"

namespace door {

struct ReadingPlace {
  kit::TextField<40> name;
  uint8_t flag = 0;      // the viewer's record only: 0 when made, carried unchanged after
  int32_t position = 0;  // record number of the first line of the page shown last
};

inline constexpr int32_t kReadingPlaceSize = 45;  // the door's record
inline constexpr int32_t kBookmarkSize = 46;      // the viewer's record
// The viewer keeps its bookmarks under this fixed reader name.
inline constexpr const char* kViewerReaderName = "Orrinvale";

// Field by field, least significant byte first; the name's bytes behind its length are zero.
void PackReadingPlace(const ReadingPlace& place, uint8_t* record);
ReadingPlace UnpackReadingPlace(const uint8_t* record);

// The book last chosen; its reading-place and book text files are named after it.
extern kit::TextField<3> current_book;
extern ReadingPlace reading_place;
extern int32_t reading_place_index;

// The door: door_directory + "\" + current_book + ".usr". The viewer: its parameter + ".usr"
// for the lookup and the add, the abbreviation + ".usr" for the save.
kit::Text ReadingPlaceFileName();

// Finds the caller's record (the door: user_name; the viewer: its fixed reader name).
bool FindReadingPlace();
// Appends a record for the caller with position 0.
void AddReadingPlace();
// Stores the reader's position: the door rewrites the caller's record; the viewer makes its
// bookmark file anew with the one record.
void WriteReadingPlace(int32_t position);

// The viewer's bookmark file names: set by the viewer from its parameter and its book.
extern kit::Text bookmark_lookup_name;
extern kit::Text bookmark_save_name;

// No book chosen and no reading place found, as at start.
void ResetReadingPlace();

// Two nodes may look up and add callers in one file at the same moment: the door holds a
// record lock on the file from the lookup until its add is written, so that no two nodes
// append at the same record number, and around each write-back. A node that cannot have the
// lock within a few seconds goes on without it rather than keep its caller waiting.
class ReadingPlaceLock {
 public:
  // create_missing: make the file when it is not there, for the lookup and the add; the
  // write-back leaves a file that has gone meanwhile alone.
  explicit ReadingPlaceLock(bool create_missing = true);
  ~ReadingPlaceLock();
  ReadingPlaceLock(const ReadingPlaceLock&) = delete;
  ReadingPlaceLock& operator=(const ReadingPlaceLock&) = delete;
  bool held() const { return held_; }

 private:
  int handle_ = -1;
  bool held_ = false;
};

}  // namespace door
