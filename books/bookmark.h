// The viewer's bookmark file: its reading place, kept under the reading-place file's name
// pattern in a record of its own, 46 bytes: the name's length and 40 bytes, a byte set to 0
// when the record is made and carried unchanged after, and the position. The door's 45-byte
// records do not line up with it. Built into the viewer only.
#pragma once

#include <cstdint>

#include "kit/base/text.h"
#include "kit/base/text_field.h"

namespace door {

struct Bookmark {
  kit::TextField<40> name;
  uint8_t flag = 0;
  int32_t position = 0;  // the viewer's position of the page shown last
};

inline constexpr int32_t kBookmarkSize = 46;
// The viewer keeps its bookmarks under this fixed reader name, upper-cased.
inline constexpr const char* kViewerReaderName = "Orrinvale";

// Field by field, least significant byte first; the name's bytes behind its length are zero.
void PackBookmark(const Bookmark& place, uint8_t* record);
Bookmark UnpackBookmark(const uint8_t* record);

// The bookmark found or added, and its record's number in the file.
extern Bookmark bookmark;
extern int32_t bookmark_index;

// Looks for the record named exactly "ORRINVALE" in file_name, showing a counter of the
// records read, running in place, on a cleared screen.
bool FindBookmark(const kit::Text& file_name);
// Whether file_name may take the viewer's bookmarks: it is missing, or holds whole 46-byte
// records only, each a name of at most 40 with zeros behind it. A door's reading-place file,
// of 45-byte records, does not: its second record's name would stand where a length belongs.
// Nothing else is ever written, emptied or made anew by the add and the save.
bool MayHoldBookmarks(const kit::Text& file_name);
// Appends a bookmark at position 0 behind the last record, making the file when it is missing;
// leaves a file that may not hold bookmarks as it is.
void AddBookmark(const kit::Text& file_name);
// Makes file_name anew, holding just the bookmark with this position; bookmark_not_saved tells
// whether it could not (a file that may not hold bookmarks, or one that cannot be made).
void SaveBookmark(const kit::Text& file_name, int32_t position);
extern bool bookmark_not_saved;

// Back to the start values.
void ResetBookmark();

}  // namespace door
