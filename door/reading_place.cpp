#include "door/reading_place.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "kit/base/record_file.h"
#include "kit/form.h"
#include "kit/session/output.h"
#include "kit/session/startup.h"
#include "kit/session/state.h"
#include "pc/dos.h"
#include "pc/runtime_files.h"
#include "pc/settings.h"

namespace door {

using kit::kViewerForm;
using kit::Text;

kit::TextField<3> current_book;
ReadingPlace reading_place;
int32_t reading_place_index = 0;
Text bookmark_lookup_name;
Text bookmark_save_name;

void ResetReadingPlace() {
  current_book = "";
  reading_place = ReadingPlace{};
  reading_place_index = 0;
  bookmark_lookup_name = "";
  bookmark_save_name = "";
}

namespace {

constexpr int32_t kRecordSize = kViewerForm ? kBookmarkSize : kReadingPlaceSize;

// Open modes of the DOS open request: access in the low bits, sharing above.
constexpr uint8_t kReadDenyWrite = 0x20;
constexpr uint8_t kReadWrite = 0x02;
constexpr uint8_t kArchive = 0x20;

// Whole records in an open file, its size taken through the handle, so that the count is that
// of the very file being read or added to. The viewer's form never counts so.
[[maybe_unused]] int32_t RecordCount(uint16_t handle) {
  pc::DosResult end = pc::DosSeek(handle, 2, 0);
  kit::FileSeek(handle, 0);
  if (end.carry) return 0;
  return int32_t(uint32_t(end.dx) << 16 | end.ax) / kReadingPlaceSize;
}

int32_t PositionOffset() {
  return kViewerForm ? 42 : 41;
}

bool NamesMatch(const Text& stored, const Text& wanted) {
  if constexpr (kViewerForm) {
    return stored == kit::UpperCase(wanted);
  } else {
    return kit::UpperCase(kit::TrimRight(stored)) == kit::UpperCase(kit::TrimRight(wanted));
  }
}

Text ReaderName() {
  return kViewerForm ? Text(kViewerReaderName) : Text(kit::user_name);
}

// The lock covers a byte far past any record, so it stops other nodes' lookups and adds
// without getting in the way of anything that reads or writes the records themselves.
constexpr uint32_t kLockOffset = 0x7FFFFFF0;
constexpr int kLockAttempts = 500;  // 10 ms apart: another node's add never takes that long
constexpr uint8_t kOpenOrCreate = 0x11;
constexpr uint8_t kOpenExisting = 0x01;
// Read access and deny-none: the lock's handle must not stand in the way of the lookup's
// deny-write open, in this process or another.
constexpr uint8_t kLockHandleMode = 0x40;

}  // namespace

void PackReadingPlace(const ReadingPlace& place, uint8_t* record) {
  std::memset(record, 0, kRecordSize);
  const Text& name = place.name;
  record[0] = uint8_t(name.size());
  std::memcpy(record + 1, name.data(), name.size());
  if constexpr (kViewerForm) record[41] = place.flag;
  uint32_t position = uint32_t(place.position);
  for (int i = 0; i < 4; ++i) record[PositionOffset() + i] = uint8_t(position >> (8 * i));
}

ReadingPlace UnpackReadingPlace(const uint8_t* record) {
  ReadingPlace place;
  size_t length = record[0] > 40 ? 40 : record[0];
  place.name = Text(std::string_view(reinterpret_cast<const char*>(record + 1), length));
  if constexpr (kViewerForm) place.flag = record[41];
  uint32_t position = 0;
  for (int i = 0; i < 4; ++i) position |= uint32_t(record[PositionOffset() + i]) << (8 * i);
  place.position = int32_t(position);
  return place;
}

Text ReadingPlaceFileName() {
  if constexpr (kViewerForm) return bookmark_lookup_name;
  // QUILL_DATA gives every node pointed at one directory the same places; by default they lie
  // beside the drop file.
  const std::string& data_directory = pc::machine_settings().data_directory;
  const Text directory = data_directory.empty() ? Text(kit::door_directory) : Text(data_directory);
  return directory + "\\" + Text(current_book) + ".usr";
}

bool FindReadingPlace() {
  if constexpr (kViewerForm) {
    kit::SendText("\x1b[2J");
    pc::RecordFile file;
    file.Assign(ReadingPlaceFileName().str(), kBookmarkSize);
    uint8_t saved_mode = pc::file_mode;
    pc::file_mode = 0;
    file.Reset();
    pc::file_mode = saved_mode;
    if (pc::IoResult() != 0) return false;
    int32_t count = file.FileSize();
    uint8_t record[kBookmarkSize];
    for (int32_t k = 1; k <= count; ++k) {
      kit::SendText(kit::NumberText(k) + "\r");
      if (!file.Read(record)) break;
      ReadingPlace place = UnpackReadingPlace(record);
      if (NamesMatch(place.name, ReaderName())) {
        reading_place = place;
        reading_place_index = k - 1;
        return true;
      }
    }
    return false;
  } else {
    // A file that cannot be opened holds no record of the caller.
    uint16_t handle = kit::FileOpen(ReadingPlaceFileName(), kReadDenyWrite);
    if (kit::IsFileError(handle)) return false;
    int32_t last = RecordCount(handle) - 1;
    bool found = false;
    uint8_t record[kReadingPlaceSize];
    for (reading_place_index = 0; reading_place_index <= last; ++reading_place_index) {
      if (kit::FileRead(handle, record, kReadingPlaceSize) != kReadingPlaceSize) break;
      ReadingPlace place = UnpackReadingPlace(record);
      if (NamesMatch(place.name, ReaderName())) {
        reading_place = place;
        found = true;
        break;
      }
    }
    kit::FileClose(handle);
    return found;
  }
}

void AddReadingPlace() {
  ReadingPlace place;
  place.name = kit::UpperCase(ReaderName());
  place.position = 0;
  uint8_t record[kBookmarkSize];
  if constexpr (kViewerForm) {
    pc::RecordFile file;
    file.Assign(ReadingPlaceFileName().str(), kBookmarkSize);
    file.Reset();
    if (pc::IoResult() == 0) {
      reading_place_index = file.FileSize();
      file.Seek(reading_place_index);
    } else {
      file.Rewrite();
      pc::IoResult();
      reading_place_index = 0;
    }
    reading_place = place;
    PackReadingPlace(place, record);
    file.Write(record);
    file.Close();
    pc::IoResult();
  } else {
    kit::WriteLog("Adding A User");
    Text name = ReadingPlaceFileName();
    uint16_t handle = kit::FileOpen(name, kReadWrite);
    if (!kit::IsFileError(handle)) {
      reading_place_index = RecordCount(handle);
      // A trailing piece shorter than a record is overwritten.
      kit::FileSeek(handle, reading_place_index * kReadingPlaceSize);
    } else {
      handle = kit::FileCreate(name, kArchive);
      reading_place_index = 0;
    }
    reading_place = place;
    PackReadingPlace(place, record);
    if (!kit::IsFileError(handle)) {
      kit::FileWrite(handle, record, kReadingPlaceSize);
      kit::FileClose(handle);
    }
  }
}

void WriteReadingPlace(int32_t position) {
  reading_place.position = position;
  uint8_t record[kBookmarkSize];
  PackReadingPlace(reading_place, record);
  if constexpr (kViewerForm) {
    // The bookmark file is made anew and holds just this one record.
    pc::RecordFile file;
    file.Assign(bookmark_save_name.str(), kBookmarkSize);
    file.Rewrite();
    file.Write(record);
    file.Close();
    pc::IoResult();
  } else {
    // Under the lock, so that a write-back never meets another node's lookup, whose
    // deny-write open would then fail. A file that has gone meanwhile is not made again: the
    // place is lost.
    ReadingPlaceLock lock(false);
    uint16_t handle = kit::FileOpen(ReadingPlaceFileName(), kReadWrite);
    if (kit::IsFileError(handle)) return;
    kit::FileSeek(handle, reading_place_index * kReadingPlaceSize);
    kit::FileWrite(handle, record, kReadingPlaceSize);
    kit::FileClose(handle);
  }
}

ReadingPlaceLock::ReadingPlaceLock(bool create_missing) {
  if constexpr (kViewerForm) return;
  // Made here when missing (never emptied), so that a lock has a file to stand on before any
  // node looks into it.
  pc::DosResult opened =
      pc::DosExtendedOpen(ReadingPlaceFileName().view(), kLockHandleMode, kArchive,
                          create_missing ? kOpenOrCreate : kOpenExisting);
  if (opened.carry) return;
  handle_ = opened.ax;
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    if (!kit::IsFileError(kit::FileLock(uint16_t(handle_), int32_t(kLockOffset), 1))) {
      held_ = true;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

ReadingPlaceLock::~ReadingPlaceLock() {
  if (handle_ < 0) return;
  if (held_) kit::FileUnlock(uint16_t(handle_), int32_t(kLockOffset), 1);
  kit::FileClose(uint16_t(handle_));
}

}  // namespace door
