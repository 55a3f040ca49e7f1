/*
 * Finds, adds and saves the viewer's reading place in a file of fixed-size records. FindBookmark
 * loads a match into the shared bookmark, and AddBookmark sets up a fresh one. SaveBookmark writes
 * that shared bookmark with a new position, so one of the other two has to run first to give it
 * the reader name. Both writers ask MayHoldBookmarks before they change the file.
 */
#include "books/bookmark.h"

#include <algorithm>
#include <cstring>

#include "kit/base/record_file.h"
#include "kit/session/colours.h"
#include "kit/session/output.h"

namespace door {

using kit::Text;

Bookmark bookmark;
int32_t bookmark_index = 0;
bool bookmark_not_saved = false;

namespace {

// One length byte and 40 name bytes put the flag at 41; the position takes bytes 42 to 45, which
// completes the 46.
constexpr int32_t kFlagOffset = 41;
constexpr int32_t kPositionOffset = 42;
// The run-time's modes for its typed files: the lookup reads, the add reads and writes; made
// files get no attribute.
constexpr uint8_t kRead = 0x00;
constexpr uint8_t kReadWrite = 0x02;
constexpr uint8_t kNoAttribute = 0x00;

Text StoredReaderName() {
  return kit::UpperCase(Text(kViewerReaderName));
}

// Whole records in an open file; its pointer is at the start again.
int32_t RecordCount(uint16_t handle) {
  const int32_t length = kit::FileLength(handle);
  return length > 0 ? length / kBookmarkSize : 0;
}

// A record as the viewer writes it: the name's length, at most 40, and zeros behind the name.
bool WellFormed(const uint8_t* record) {
  const int length = record[0];
  if (length > 40) return false;
  for (int i = 1 + length; i < kFlagOffset; ++i) {
    if (record[i] != 0) return false;
  }
  return true;
}

}  // namespace

bool MayHoldBookmarks(const Text& file_name) {
  // A missing file has nothing to lose, while one that exists but cannot be opened is refused
  // below.
  if (!kit::FileExists(file_name)) return true;
  uint16_t handle = kit::FileOpen(file_name, kRead);
  if (kit::IsFileError(handle)) return false;
  const int32_t length = kit::FileLength(handle);
  bool fits = length >= 0 && length % kBookmarkSize == 0;
  uint8_t record[kBookmarkSize];
  for (int32_t k = 0; fits && k < length / kBookmarkSize; ++k) {
    fits = kit::FileRead(handle, record, kBookmarkSize) == kBookmarkSize && WellFormed(record);
  }
  kit::FileClose(handle);
  return fits;
}

void PackBookmark(const Bookmark& place, uint8_t* record) {
  std::memset(record, 0, kBookmarkSize);
  const Text& name = place.name;
  record[0] = uint8_t(name.size());
  std::copy_n(name.data(), name.size(), record + 1);
  record[kFlagOffset] = place.flag;
  uint32_t position = uint32_t(place.position);
  // Shifting the unsigned value keeps a negative position's bit pattern: -2 is stored as FE FF FF
  // FF.
  for (int i = 0; i < 4; ++i) record[kPositionOffset + i] = uint8_t(position >> (8 * i));
}

Bookmark UnpackBookmark(const uint8_t* record) {
  Bookmark place;
  // A length byte above 40 is cut, or the flag and position bytes would be read as part of the
  // name.
  size_t length = record[0] > 40 ? 40 : record[0];
  place.name = Text(std::string_view(reinterpret_cast<const char*>(record + 1), length));
  place.flag = record[kFlagOffset];
  uint32_t position = 0;
  for (int i = 0; i < 4; ++i) position |= uint32_t(record[kPositionOffset + i]) << (8 * i);
  place.position = int32_t(position);
  return place;
}

bool FindBookmark(const Text& file_name) {
  kit::SendText(kit::kClearScreen);
  uint16_t handle = kit::FileOpen(file_name, kRead);
  // On this path bookmark and bookmark_index keep their earlier values, as they do when no record
  // matches.
  if (kit::IsFileError(handle)) return false;
  const int32_t count = RecordCount(handle);
  const Text wanted = StoredReaderName();
  bool found = false;
  uint8_t record[kBookmarkSize];
  for (int32_t k = 1; k <= count && !found; ++k) {
    kit::SendText(kit::NumberText(k) + "\r");
    if (kit::FileRead(handle, record, kBookmarkSize) != kBookmarkSize) break;
    Bookmark place = UnpackBookmark(record);
    if (place.name.text() == wanted) {
      bookmark = place;
      // k counts from 1 for the display; the index counts from 0.
      bookmark_index = k - 1;
      found = true;
    }
  }
  kit::FileClose(handle);
  return found;
}

void AddBookmark(const Text& file_name) {
  // Filled in before the file is checked, so the shared bookmark is ready even when nothing can be
  // written.
  bookmark = Bookmark{};
  bookmark.name = StoredReaderName();
  bookmark_index = 0;
  if (!MayHoldBookmarks(file_name)) return;
  uint16_t handle = kit::FileOpenOrCreate(file_name, kReadWrite, kNoAttribute);
  if (kit::IsFileError(handle)) return;
  // The count of existing records is the new record's index: with 3 records it is 3, written at
  // byte 138.
  bookmark_index = RecordCount(handle);
  uint8_t record[kBookmarkSize];
  PackBookmark(bookmark, record);
  kit::FileSeek(handle, bookmark_index * kBookmarkSize);
  kit::FileWrite(handle, record, kBookmarkSize);
  kit::FileClose(handle);
}

void SaveBookmark(const Text& file_name, int32_t position) {
  bookmark.position = position;
  uint8_t record[kBookmarkSize];
  PackBookmark(bookmark, record);
  // Failure is assumed first, so both early returns leave the flag set and only a complete write
  // clears it.
  bookmark_not_saved = true;
  if (!MayHoldBookmarks(file_name)) return;
  // Made anew: a bookmark file saved holds exactly the one record.
  uint16_t handle = kit::FileCreate(file_name, kNoAttribute);
  if (kit::IsFileError(handle)) return;
  bookmark_not_saved = kit::FileWrite(handle, record, kBookmarkSize) != kBookmarkSize;
  kit::FileClose(handle);
}

void ResetBookmark() {
  bookmark = Bookmark{};
  bookmark_index = 0;
  bookmark_not_saved = false;
}

}  // namespace door
