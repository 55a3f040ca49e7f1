/*
 * Checks the 80-byte book record in two layers: packing and unpacking of stored characters, and
 * the shown-line functions that add the encoding on top. Record counts by file size are checked
 * apart from both.
 */
#include "books/book_file.h"

#include <gtest/gtest.h>

#include <string>

#include "books/line_decoding.h"

namespace door {
namespace {

TEST(BookFileTest, RecordCountIgnoresATrailingPiece) {
  EXPECT_EQ(BookRecordCount(0), 0);
  EXPECT_EQ(BookRecordCount(79), 0);
  EXPECT_EQ(BookRecordCount(80), 1);
  // That is 8079 bytes: a hundred whole records and a 79-byte remainder.
  EXPECT_EQ(BookRecordCount(80 * 100 + 79), 100);
  EXPECT_EQ(BookRecordCount(-1), 0);
}

TEST(BookFileTest, PackedRecordHoldsLengthStoredBytesAndZeroPadding) {
  // A control byte and a high byte must come through packing unchanged, since it does no coding.
  kit::Text stored = "\x01\xFF stored";
  BookRecord record = PackBookRecord(stored);
  EXPECT_EQ(record[0], stored.size());
  for (size_t i = 0; i < stored.size(); ++i) EXPECT_EQ(record[1 + i], stored[i]);
  for (size_t i = 1 + stored.size(); i < kBookRecordSize; ++i) EXPECT_EQ(record[i], 0) << i;
  EXPECT_EQ(UnpackBookRecord(record), stored);
}

TEST(BookFileTest, LengthsRoundTripFromEmptyToSeventyNine) {
  for (size_t n : {0u, 1u, 78u, 79u}) {
    kit::Text line(std::string(n, 'x'));
    EXPECT_EQ(UnpackBookRecord(PackBookRecord(line)), line) << n;
    EXPECT_EQ(BookRecordLine(BookLineRecord(line)), line) << n;
  }
}

TEST(BookFileTest, LongerTextIsCutToSeventyNine) {
  kit::Text line(std::string(40, 'a') + std::string(60, 'b'));
  BookRecord record = BookLineRecord(line);
  EXPECT_EQ(record[0], 79);
  EXPECT_EQ(BookRecordLine(record), line.Cut(79));
  EXPECT_EQ(PackBookRecord(line)[0], 79);
}

TEST(BookFileTest, LengthByteAboveSeventyNineIsCutToTheRecord) {
  BookRecord record{};
  record[0] = 200;
  // Every text byte is filled, so stored[78] is the record's last byte, 'A' + 79 % 26 = 'B'; the
  // length byte shifts the text by one.
  for (size_t i = 1; i < kBookRecordSize; ++i) record[i] = uint8_t('A' + i % 26);
  kit::Text stored = UnpackBookRecord(record);
  ASSERT_EQ(stored.size(), 79u);
  EXPECT_EQ(stored[78], record[79]);
  EXPECT_EQ(BookRecordLine(record), DecodeBookLine(stored));
}

TEST(BookFileTest, RecordHoldsTheEncodedLine) {
  kit::Text line = "1 In the beginning God created the heaven and the earth.";
  BookRecord record = BookLineRecord(line);
  EXPECT_EQ(UnpackBookRecord(record), EncodeBookLine(line));
}

}  // namespace
}  // namespace door
