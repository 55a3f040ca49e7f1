// A reading-place file may hold anything. Every record unpacks to a name of at most 40
// characters; packed again and unpacked it is the same place; packing touches no byte past the
// record; and the lookup's in-place comparison finds a record exactly when its unpacked name,
// trimmed and upper-cased, is the key.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "door/reading_place.h"
#include "tests/support/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kRecordSize = door::kReadingPlaceSize;
  std::vector<uint8_t> records((size + kRecordSize - 1) / kRecordSize * kRecordSize, 0);
  if (size > 0) std::memcpy(records.data(), data, size);
  const size_t count = records.size() / kRecordSize;
  // The key is the first record's name, so that some lookups find something.
  const kit::Text key =
      count > 0 ? door::ReadingPlaceKey(door::UnpackReadingPlace(records.data()).name) : "";
  int32_t first_match = -1;
  for (size_t r = 0; r < count; ++r) {
    const uint8_t* record = records.data() + r * kRecordSize;
    const door::ReadingPlace place = door::UnpackReadingPlace(record);
    FUZZ_CHECK(place.name.size() <= 40);
    FUZZ_CHECK(place.name.size() == std::min<size_t>(record[0], 40));
    if (first_match < 0 && door::ReadingPlaceKey(place.name) == key) first_match = int32_t(r);

    std::array<uint8_t, kRecordSize + 1> packed;
    packed.fill(0xA5);
    door::PackReadingPlace(place, packed.data());
    FUZZ_CHECK(packed[kRecordSize] == 0xA5);
    const door::ReadingPlace again = door::UnpackReadingPlace(packed.data());
    FUZZ_CHECK(again.name == place.name && again.position == place.position);
  }
  FUZZ_CHECK(door::FindReadingPlaceRecord(records.data(), count, key) == first_match);
  return 0;
}
