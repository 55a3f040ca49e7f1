// A book text file may hold anything. Every record gives a line of at most 79 characters; the
// record made again from that line holds the same stored characters; and a file of any size
// counts whole records only.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "books/book_file.h"
#include "tests/support/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 8) {
    int64_t file_size;
    std::memcpy(&file_size, data, sizeof file_size);
    const int32_t count = door::BookRecordCount(file_size);
    FUZZ_CHECK(count >= 0);
    if (file_size <= 0) FUZZ_CHECK(count == 0);
    if (file_size > 0 && file_size / 80 <= INT32_MAX) FUZZ_CHECK(count == file_size / 80);
    if (file_size > 0 && file_size / 80 > INT32_MAX) FUZZ_CHECK(count == INT32_MAX);
  }
  for (size_t at = 0; at < size; at += door::kBookRecordSize) {
    door::BookRecord record{};
    std::memcpy(record.data(), data + at, std::min(door::kBookRecordSize, size - at));
    const kit::Text stored = door::UnpackBookRecord(record);
    FUZZ_CHECK(stored.size() == std::min<size_t>(record[0], door::kMaxBookLine));
    const kit::Text line = door::BookRecordLine(record);
    FUZZ_CHECK(line.size() == stored.size());
    const door::BookRecord again = door::BookLineRecord(line);
    FUZZ_CHECK(door::UnpackBookRecord(again) == stored);
    FUZZ_CHECK(std::all_of(again.begin() + 1 + stored.size(), again.end(),
                           [](uint8_t b) { return b == 0; }));
  }
  return 0;
}
