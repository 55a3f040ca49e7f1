#include "books/reading_place.h"

#include <algorithm>
#include <cstring>
#include <memory>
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

// Open modes of the DOS open request: access in the low bits, sharing above. Lookups read with
// deny-none, since they run without the lock while other nodes add and write back.
constexpr uint8_t kReadDenyNone = 0x40;
constexpr uint8_t kReadWriteDenyNone = 0x42;
constexpr uint8_t kReadWrite = 0x02;
constexpr uint8_t kArchive = 0x20;
constexpr int32_t kPositionOffset = 41;

// The lookup reads a megabyte of whole records at a time: on a network file system each read
// is a round trip, and the client moves at most a megabyte or so in one (GlusterFS's FUSE
// client 128 KiB, NFS its rsize), so that fewer, bigger reads are what makes a lookup fast.
constexpr int32_t kRecordsPerRead = (1 << 20) / kReadingPlaceSize;
constexpr int32_t kBlockBytes = kRecordsPerRead * kReadingPlaceSize;

// The locks cover bytes past the records, which they never get in the way of: the adds' lock
// one byte, and each record one of its own for its write-back, so that write-backs of
// different callers neither wait for each other nor for an add.
constexpr int32_t kAddsLockOffset = 0x7FFFFFF0;
constexpr int32_t kRecordLocksOffset = 0x40000000;
// Another handle holds the region: worth waiting for. Any other failure (a file system
// without locks) will not pass by waiting.
constexpr uint16_t kLockViolation = 0x8020;

// The caller's record as this visit last read or wrote it: a write-back goes only over these
// very bytes, so that a newer place (the same caller's later visit, elsewhere) is kept.
uint8_t record_seen[kReadingPlaceSize];
// The whole records the last lookup went through: an add under the lock reads only those
// appended behind them.
int32_t records_looked_through = 0;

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

// One line in the log for each place the visit cannot keep, whatever the cause.
void LogNotKept(const char* why) {
  kit::WriteLog("Reading Place Not Kept: " + Text(current_book) + ".usr " + why);
}

void LogNotKept(const ReadingPlaceLock& lock) {
  LogNotKept(lock.opened() ? "Could Not Be Locked" : "Could Not Be Opened");
}

// The caller's record becomes the visit's, as found or written at that number.
void Keep(const uint8_t* record, int32_t index) {
  reading_place = UnpackReadingPlace(record);
  reading_place_index = index;
  std::copy_n(record, kReadingPlaceSize, record_seen);
}

// Looks for the caller among the whole records from number first to the end of the file:
// keeps the first that holds the caller; without one, *length is the file's length in bytes,
// as read to its end. Records are only ever appended or rewritten in place, so this needs no
// lock: one found stays the caller's first, and one not found can only come among those
// appended behind the records looked through. Read to the end rather than to a length asked
// for first: on a network file system that question is one more round trip.
bool FindFrom(uint16_t handle, int32_t first, int32_t* length) {
  *length = first * kReadingPlaceSize;
  records_looked_through = first;
  if (kit::FileSeek(handle, *length) != *length) return false;
  const Text key = ReadingPlaceKey(Text(kit::user_name));
  std::unique_ptr<uint8_t[]> block(new uint8_t[kBlockBytes]);
  for (;;) {
    const int32_t got = kit::FileReadBlock(handle, block.get(), kBlockBytes);
    if (got < 0) return false;
    *length += got;
    const int32_t records = got / kReadingPlaceSize;
    const int32_t found = FindReadingPlaceRecord(block.get(), size_t(records), key);
    if (found >= 0) {
      Keep(block.get() + size_t(found) * kReadingPlaceSize, records_looked_through + found);
      return true;
    }
    records_looked_through += records;
    // Short: the end of the file, perhaps behind a piece shorter than a record.
    if (got < kBlockBytes) return false;
  }
}

// The caller's new record: the name upper-cased, position 0.
ReadingPlace NewPlace() {
  ReadingPlace place;
  place.name = kit::UpperCase(Text(kit::user_name));
  return place;
}

// reading_place as a new record behind the last whole record of a file of length bytes,
// overwriting a trailing piece shorter than one.
void Append(uint16_t handle, int32_t length) {
  uint8_t record[kReadingPlaceSize];
  PackReadingPlace(reading_place, record);
  const int32_t index = length < 0 ? -1 : length / kReadingPlaceSize;
  if (index >= 0 && kit::FileSeek(handle, index * kReadingPlaceSize) == index * kReadingPlaceSize &&
      kit::FileWrite(handle, record, kReadingPlaceSize) == kReadingPlaceSize) {
    Keep(record, index);
  }
}

// Whether the record at number index still holds, byte for byte, what this visit saw there.
bool StillAsSeen(uint16_t handle, int32_t index) {
  const int32_t offset = index * kReadingPlaceSize;
  uint8_t record[kReadingPlaceSize];
  return kit::FileSeek(handle, offset) == offset &&
         kit::FileRead(handle, record, kReadingPlaceSize) == kReadingPlaceSize &&
         std::equal(record, record + kReadingPlaceSize, record_seen);
}

bool Rewrite(uint16_t handle, int32_t index, const ReadingPlace& place) {
  const int32_t offset = index * kReadingPlaceSize;
  uint8_t record[kReadingPlaceSize];
  PackReadingPlace(place, record);
  if (kit::FileSeek(handle, offset) != offset ||
      kit::FileWrite(handle, record, kReadingPlaceSize) != kReadingPlaceSize) {
    return false;
  }
  Keep(record, index);
  return true;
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
  records_looked_through = 0;
  // A file that cannot be opened holds no record of the caller.
  uint16_t handle = kit::FileOpen(file_name, kReadDenyNone);
  if (kit::IsFileError(handle)) return false;
  int32_t length = 0;
  const bool found = FindFrom(handle, 0, &length);
  kit::FileClose(handle);
  return found;
}

void AddReadingPlace(const Text& file_name) {
  kit::WriteLog("Adding A User");
  reading_place_index = -1;
  reading_place = NewPlace();
  // Opened as it stands, or made when missing: an existing file is never emptied.
  uint16_t handle = kit::FileOpenOrCreate(file_name, kReadWrite, kArchive);
  if (kit::IsFileError(handle)) return;
  Append(handle, kit::FileLength(handle));
  kit::FileClose(handle);
}

void OpenReadingPlace(const Text& file_name) {
  // One handle for the lookup and, for a new caller, the add: on a network file system every
  // open is several round trips.
  ReadingPlaceLock file(file_name, true, ReadingPlaceLock::kAddsLock, false);
  if (!file.opened()) {
    // A file this node may only read still opens the book at the page found there; the
    // write-back says whether the place is kept. A caller not found cannot be added.
    if (FindReadingPlace(file_name)) return;
    reading_place = ReadingPlace{};
    LogNotKept(file);
    return;
  }
  reading_place_index = -1;
  int32_t length = 0;
  if (FindFrom(file.handle(), 0, &length)) return;
  const int32_t looked_through = records_looked_through;
  if (!file.Take()) {
    reading_place = ReadingPlace{};
    LogNotKept(file);
    return;
  }
  // Another node may have added the same caller meanwhile: only the records appended since
  // the lookup can hold them now. Read from one record before them, so that a file shorter
  // than the lookup saw (replaced meanwhile, by a restore say) shows, and is read again whole.
  if (FindFrom(file.handle(), std::max(looked_through - 1, 0), &length)) return;
  if (length < looked_through * kReadingPlaceSize && FindFrom(file.handle(), 0, &length)) return;
  reading_place = NewPlace();
  Append(file.handle(), length);
  // Logged with the lock let go: on a network file system the log's open and write are round
  // trips that every other node adding a caller would wait for.
  file.Release();
  kit::WriteLog("Adding A User");
  if (reading_place_index < 0) LogNotKept("Could Not Be Written");
}

void WriteReadingPlace(const Text& file_name, int32_t position) {
  reading_place.position = position;
  if (reading_place_index < 0) return;
  // A file that has gone meanwhile is not made again: the place is lost.
  ReadingPlaceLock lock(file_name, false, reading_place_index);
  if (!lock.held()) {
    LogNotKept(lock);
    return;
  }
  // Another visit of the same caller wrote a newer place there since (a door the BBS failed to
  // end writing back late), or the file was replaced and someone else is there now.
  if (!StillAsSeen(lock.handle(), reading_place_index)) {
    LogNotKept("Has Changed");
    return;
  }
  if (!Rewrite(lock.handle(), reading_place_index, reading_place))
    LogNotKept("Could Not Be Written");
}

ReadingPlaceLock::ReadingPlaceLock(const Text& file_name, bool create_missing, int32_t record,
                                   bool take)
    : offset_(record == kAddsLock ? kAddsLockOffset : kRecordLocksOffset + record),
      create_missing_(create_missing) {
  // Made here when missing (never emptied), so that the first caller's add has a file to lock.
  // Read and write, deny-none: what is done under the lock goes through this handle, while
  // other nodes read.
  uint16_t handle = create_missing ? kit::FileOpenOrCreate(file_name, kReadWriteDenyNone, kArchive)
                                   : kit::FileOpen(file_name, kReadWriteDenyNone);
  if (kit::IsFileError(handle)) return;
  handle_ = handle;
  if (take) Take();
}

bool ReadingPlaceLock::Take() {
  if (handle_ < 0 || held_) return held_;
  for (int attempt = 0; attempt < kLockTries; ++attempt) {
    uint16_t result = kit::FileLock(uint16_t(handle_), offset_, 1);
    if (!kit::IsFileError(result)) {
      held_ = true;
      return true;
    }
    // A caller gone while waiting to be added (create_missing) has read nothing to keep;
    // the write-back waits on, since the page reached is the one thing to keep then.
    if (result != kLockViolation || (create_missing_ && pc::TerminationRequested())) return false;
    lock_retry_wait(kLockRetryMilliseconds);
  }
  return false;
}

void ReadingPlaceLock::Release() {
  if (held_) kit::FileUnlock(uint16_t(handle_), offset_, 1);
  held_ = false;
}

ReadingPlaceLock::~ReadingPlaceLock() {
  if (handle_ < 0) return;
  Release();
  kit::FileClose(uint16_t(handle_));
}

void ResetReadingPlace() {
  current_book = Text();
  reading_place = ReadingPlace{};
  reading_place_index = -1;
  std::fill_n(record_seen, kReadingPlaceSize, uint8_t{0});
  records_looked_through = 0;
  lock_retry_wait = kit::Delay;
}

}  // namespace door
