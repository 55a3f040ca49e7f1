#include "books/reading_place.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "kit/base/record_file.h"
#include "kit/session/output.h"
#include "kit/session/startup.h"
#include "kit/session/state.h"
#include "pc/core/program.h"
#include "pc/core/settings.h"

namespace door {

using kit::Text;

kit::TextField<3> current_book;
ReadingPlace reading_place;
int32_t reading_place_index = -1;
LockRetryWait lock_retry_wait = kit::Delay;

namespace {

// Open modes of the DOS open request: access in the low bits, sharing above.
constexpr uint8_t kReadDenyWrite = 0x20;
constexpr uint8_t kReadWrite = 0x02;
constexpr uint8_t kArchive = 0x20;
constexpr int32_t kPositionOffset = 41;

// The lookup reads this many records at a time: as many as one read can move while its count
// stays clear of the error results (8000h and up).
constexpr size_t kRecordsPerRead = 0x7FFF / kReadingPlaceSize;

// The lock covers a byte far past any record, so it stops other nodes' lookups and adds
// without getting in the way of anything that reads or writes the records themselves.
constexpr int32_t kLockOffset = 0x7FFFFFF0;
// Read access and deny-none: the lock's handle must not stand in the way of the lookup's
// deny-write open, in this process or another.
constexpr uint8_t kLockHandleMode = 0x40;
// Another handle holds the region: worth waiting for. Any other failure (a file system
// without locks) will not pass by waiting.
constexpr uint16_t kLockViolation = 0x8020;

// As TrimRight takes them off.
bool IsTrailingBlank(uint8_t ch) {
  return ch == ' ' || ch == '\t';
}

// Whether a record's stored name has the key: compared in place, since a lookup may go
// through millions of records.
bool RecordHasKey(const uint8_t* record, const Text& key) {
  size_t length = record[0] > 40 ? 40 : record[0];
  const uint8_t* name = record + 1;
  while (length > 0 && IsTrailingBlank(name[length - 1])) --length;
  if (length != key.size()) return false;
  for (size_t i = 0; i < length; ++i) {
    if (kit::UpperChar(name[i]) != key[i]) return false;
  }
  return true;
}

// One line in the log for a place the visit cannot keep.
void LogNotKept(const ReadingPlaceLock& lock) {
  kit::WriteLog("Reading Place Not Kept: " + Text(current_book) + ".usr " +
                (lock.opened() ? "Could Not Be Locked" : "Could Not Be Opened"));
}

}  // namespace

void PackReadingPlace(const ReadingPlace& place, uint8_t* record) {
  std::memset(record, 0, kReadingPlaceSize);
  const Text& name = place.name;
  record[0] = uint8_t(name.size());
  std::copy_n(name.data(), name.size(), record + 1);
  uint32_t position = uint32_t(place.position);
  for (int i = 0; i < 4; ++i) record[kPositionOffset + i] = uint8_t(position >> (8 * i));
}

ReadingPlace UnpackReadingPlace(const uint8_t* record) {
  ReadingPlace place;
  size_t length = record[0] > 40 ? 40 : record[0];
  place.name = Text(std::string_view(reinterpret_cast<const char*>(record + 1), length));
  uint32_t position = 0;
  for (int i = 0; i < 4; ++i) position |= uint32_t(record[kPositionOffset + i]) << (8 * i);
  place.position = int32_t(position);
  return place;
}

Text ReadingPlaceKey(const Text& name) {
  return kit::UpperCase(kit::TrimRight(name));
}

int32_t FindReadingPlaceRecord(const uint8_t* records, size_t count, const Text& key) {
  for (size_t r = 0; r < count; ++r) {
    if (RecordHasKey(records + r * kReadingPlaceSize, key)) return int32_t(r);
  }
  return -1;
}

Text ReadingPlaceDirectory() {
  // QUILL_DATA gives every node pointed at one directory the same places; by default they lie
  // beside the drop file.
  const std::string& data_directory = pc::machine_settings().data_directory;
  return data_directory.empty() ? Text(kit::door_directory) : Text(data_directory);
}

Text ReadingPlaceFileName() {
  return ReadingPlaceDirectory() + "\\" + Text(current_book) + ".usr";
}

bool ReadingPlaceNamesFit() {
  return ReadingPlaceDirectory().size() + kReadingPlaceNameLength <= Text::kMaxLength;
}

bool FindReadingPlace(const Text& file_name) {
  reading_place_index = -1;
  // A file that cannot be opened holds no record of the caller.
  uint16_t handle = kit::FileOpen(file_name, kReadDenyWrite);
  if (kit::IsFileError(handle)) return false;
  const int32_t length = kit::FileLength(handle);
  const int64_t count = length > 0 ? length / kReadingPlaceSize : 0;
  const Text key = ReadingPlaceKey(Text(kit::user_name));
  // No bigger than the file: every byte of the block is touched when it is made, and a page
  // of the heap once touched stays with the node while it waits.
  std::vector<uint8_t> block(size_t(std::min<int64_t>(count, int64_t(kRecordsPerRead))) *
                             kReadingPlaceSize);
  for (int64_t first = 0; first < count;) {
    const size_t wanted = size_t(std::min<int64_t>(count - first, int64_t(kRecordsPerRead)));
    const uint16_t got =
        kit::FileRead(handle, block.data(), uint16_t(wanted * size_t(kReadingPlaceSize)));
    if (kit::IsFileError(got) || got == 0) break;
    const size_t records = got / size_t(kReadingPlaceSize);
    const int32_t found = FindReadingPlaceRecord(block.data(), records, key);
    if (found >= 0) {
      reading_place = UnpackReadingPlace(block.data() + size_t(found) * kReadingPlaceSize);
      reading_place_index = int32_t(first) + found;
      break;
    }
    // A short read that cut a record in two: the rest of the file is not where it was.
    if (got % kReadingPlaceSize != 0) break;
    first += int64_t(records);
  }
  kit::FileClose(handle);
  return reading_place_index >= 0;
}

void AddReadingPlace(const Text& file_name) {
  kit::WriteLog("Adding A User");
  reading_place_index = -1;
  reading_place = ReadingPlace{};
  reading_place.name = kit::UpperCase(Text(kit::user_name));
  // Opened as it stands, or made when missing: an existing file is never emptied.
  uint16_t handle = kit::FileOpenOrCreate(file_name, kReadWrite, kArchive);
  if (kit::IsFileError(handle)) return;
  const int32_t length = kit::FileLength(handle);
  uint8_t record[kReadingPlaceSize];
  PackReadingPlace(reading_place, record);
  // A trailing piece shorter than a record is overwritten.
  const int32_t index = length < 0 ? -1 : length / kReadingPlaceSize;
  if (index >= 0 && kit::FileSeek(handle, index * kReadingPlaceSize) == index * kReadingPlaceSize &&
      kit::FileWrite(handle, record, kReadingPlaceSize) == kReadingPlaceSize) {
    reading_place_index = index;
  }
  kit::FileClose(handle);
}

void OpenReadingPlace(const Text& file_name) {
  ReadingPlaceLock lock(file_name, true);
  const bool found = FindReadingPlace(file_name);
  if (!lock.held()) {
    // The page found still opens the book; nothing is added or written back.
    if (!found) reading_place = ReadingPlace{};
    reading_place_index = -1;
    LogNotKept(lock);
    return;
  }
  if (!found) AddReadingPlace(file_name);
}

void WriteReadingPlace(const Text& file_name, int32_t position) {
  reading_place.position = position;
  if (reading_place_index < 0) return;
  // Under the lock, so that a write-back never meets another node's lookup, whose deny-write
  // open would then fail. A file that has gone meanwhile is not made again: the place is lost.
  ReadingPlaceLock lock(file_name, false);
  if (!lock.held()) {
    LogNotKept(lock);
    return;
  }
  uint16_t handle = kit::FileOpen(file_name, kReadWrite);
  if (kit::IsFileError(handle)) return;
  const int32_t offset = reading_place_index * kReadingPlaceSize;
  uint8_t record[kReadingPlaceSize];
  // The record must still be the caller's: a file replaced meanwhile holds someone else there.
  const bool ours = kit::FileSeek(handle, offset) == offset &&
                    kit::FileRead(handle, record, kReadingPlaceSize) == kReadingPlaceSize &&
                    UnpackReadingPlace(record).name.text() == reading_place.name.text();
  if (ours) {
    PackReadingPlace(reading_place, record);
    if (kit::FileSeek(handle, offset) == offset) kit::FileWrite(handle, record, kReadingPlaceSize);
  } else {
    kit::WriteLog("Reading Place Not Kept: " + Text(current_book) + ".usr Has Changed");
  }
  kit::FileClose(handle);
}

ReadingPlaceLock::ReadingPlaceLock(const Text& file_name, bool create_missing) {
  // Made here when missing (never emptied), so that a lock has a file to stand on before any
  // node looks into it.
  uint16_t handle = create_missing ? kit::FileOpenOrCreate(file_name, kLockHandleMode, kArchive)
                                   : kit::FileOpen(file_name, kLockHandleMode);
  if (kit::IsFileError(handle)) return;
  handle_ = handle;
  for (int attempt = 0; attempt < kLockTries; ++attempt) {
    uint16_t result = kit::FileLock(handle, kLockOffset, 1);
    if (!kit::IsFileError(result)) {
      held_ = true;
      return;
    }
    // A caller gone while waiting to be looked up (create_missing) has read nothing to keep;
    // the write-back waits on, since the page reached is the one thing to keep then.
    if (result != kLockViolation || (create_missing && pc::TerminationRequested())) return;
    lock_retry_wait(kLockRetryMilliseconds);
  }
}

ReadingPlaceLock::~ReadingPlaceLock() {
  if (handle_ < 0) return;
  if (held_) kit::FileUnlock(uint16_t(handle_), kLockOffset, 1);
  kit::FileClose(uint16_t(handle_));
}

void ResetReadingPlace() {
  current_book = Text();
  reading_place = ReadingPlace{};
  reading_place_index = -1;
  lock_retry_wait = kit::Delay;
}

}  // namespace door
