// Book text file: a plain sequence of 80-byte records, record r being line r of the book.
// A record holds a length byte n (0 to 79), then the line's n characters in stored (encoded)
// form, then padding that means nothing. A trailing piece shorter than a record is no record.
#pragma once

#include <array>
#include <cstdint>

#include "kit/base/text.h"

namespace door {

inline constexpr size_t kBookRecordSize = 80;
inline constexpr size_t kMaxBookLine = kBookRecordSize - 1;

using BookRecord = std::array<uint8_t, kBookRecordSize>;

// Records in a file of that many bytes.
int32_t BookRecordCount(int64_t file_size);

// The stored characters of a record. A length byte above 79 cannot be honoured from one
// record, so the line is cut to the 79 characters the record holds.
kit::Text UnpackBookRecord(const BookRecord& record);
// A record holding the stored characters, cut to 79, padded with zero bytes.
BookRecord PackBookRecord(const kit::Text& stored);

// The shown line of a record: unpacked, then decoded.
kit::Text BookRecordLine(const BookRecord& record);
// The record of a shown line: encoded, then packed; a line is cut to 79 first.
BookRecord BookLineRecord(const kit::Text& line);

}  // namespace door
