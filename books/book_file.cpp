#include "books/book_file.h"

#include <algorithm>
#include <string_view>

#include "books/line_decoding.h"

namespace door {

int32_t BookRecordCount(int64_t file_size) {
  if (file_size <= 0) return 0;
  return int32_t(std::min<int64_t>(file_size / int64_t(kBookRecordSize), INT32_MAX));
}

kit::Text UnpackBookRecord(const BookRecord& record) {
  size_t n = std::min<size_t>(record[0], kMaxBookLine);
  return kit::Text(std::string_view(reinterpret_cast<const char*>(record.data()) + 1, n));
}

BookRecord PackBookRecord(const kit::Text& stored) {
  BookRecord record{};
  size_t n = std::min(stored.size(), kMaxBookLine);
  record[0] = uint8_t(n);
  std::copy_n(stored.data(), n, record.begin() + 1);
  return record;
}

kit::Text BookRecordLine(const BookRecord& record) {
  return DecodeBookLine(UnpackBookRecord(record));
}

// Cut before encoding: the stored form of a longer line does not begin with the stored form
// of its first 79 characters.
BookRecord BookLineRecord(const kit::Text& line) {
  return PackBookRecord(EncodeBookLine(line.Cut(kMaxBookLine)));
}

}  // namespace door
