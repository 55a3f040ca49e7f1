// The viewer's bookmark file may hold anything, the door's records among it. Every record
// unpacks to a name of at most 40 characters; packed again and unpacked it is the same bookmark,
// flag byte included; and packing touches no byte past the record.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "books/bookmark.h"
#include "tests/support/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kRecordSize = door::kBookmarkSize;
  for (size_t at = 0; at < size; at += kRecordSize) {
    std::array<uint8_t, kRecordSize> record{};
    std::memcpy(record.data(), data + at, std::min(kRecordSize, size - at));
    const door::Bookmark bookmark = door::UnpackBookmark(record.data());
    FUZZ_CHECK(bookmark.name.size() <= 40);
    FUZZ_CHECK(bookmark.name.size() == std::min<size_t>(record[0], 40));
    FUZZ_CHECK(bookmark.flag == record[41]);

    std::array<uint8_t, kRecordSize + 1> packed;
    packed.fill(0xA5);
    door::PackBookmark(bookmark, packed.data());
    FUZZ_CHECK(packed[kRecordSize] == 0xA5);
    const door::Bookmark again = door::UnpackBookmark(packed.data());
    FUZZ_CHECK(again.name == bookmark.name && again.position == bookmark.position &&
               again.flag == bookmark.flag);
  }
  return 0;
}
