// A reading-place file may hold anything. Every record unpacks to a name of at most 40
// characters; packed again and unpacked it is the same place, and packing touches no byte past
// the record; and the lookup, which compares names in place, finds the first record whose
// unpacked name has the key.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "books/reading_place.h"
#include "tests/support/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kRecordSize = door::kReadingPlaceSize;
  if (size == 0) return 0;
  const size_t choice = data[0];
  ++data;
  --size;
  // The records, the last one completed with zero bytes.
  const size_t count = (size + kRecordSize - 1) / kRecordSize;
  std::vector<uint8_t> records(count * kRecordSize);
  std::copy_n(data, size, records.begin());

  std::vector<kit::Text> keys;
  for (size_t r = 0; r < count; ++r) {
    const uint8_t* record = records.data() + r * kRecordSize;
    const door::ReadingPlace place = door::UnpackReadingPlace(record);
    FUZZ_CHECK(place.name.size() == std::min<size_t>(record[0], 40));

    std::array<uint8_t, kRecordSize + 1> packed;
    packed.fill(0xA5);
    door::PackReadingPlace(place, packed.data());
    FUZZ_CHECK(packed[kRecordSize] == 0xA5);
    const door::ReadingPlace again = door::UnpackReadingPlace(packed.data());
    FUZZ_CHECK(again.name == place.name && again.position == place.position);
    keys.push_back(door::ReadingPlaceKey(place.name));
  }

  // A key that one of the records has (when there are any), or one that none may have.
  const kit::Text key = count > 0 && choice % 4 != 0 ? keys[choice % count] : kit::Text("ADA");
  const auto first = std::find(keys.begin(), keys.end(), key);
  const int32_t expected = first == keys.end() ? -1 : int32_t(first - keys.begin());
  FUZZ_CHECK(door::FindReadingPlaceRecord(records.data(), count, key) == expected);
  return 0;
}
