// A reading-place file may hold anything. Every record unpacks to a name of at most 40
// characters; packed again and unpacked it is the same place; and packing touches no byte
// past the form's record.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "door/reading_place.h"
#include "kit/form.h"
#include "tests/support/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kRecordSize = kit::kViewerForm ? door::kBookmarkSize : door::kReadingPlaceSize;
  for (size_t at = 0; at < size; at += kRecordSize) {
    std::array<uint8_t, kRecordSize> record{};
    std::memcpy(record.data(), data + at, std::min(kRecordSize, size - at));
    const door::ReadingPlace place = door::UnpackReadingPlace(record.data());
    FUZZ_CHECK(place.name.size() <= 40);
    FUZZ_CHECK(place.name.size() == std::min<size_t>(record[0], 40));

    std::array<uint8_t, kRecordSize + 1> packed;
    packed.fill(0xA5);
    door::PackReadingPlace(place, packed.data());
    FUZZ_CHECK(packed[kRecordSize] == 0xA5);
    const door::ReadingPlace again = door::UnpackReadingPlace(packed.data());
    FUZZ_CHECK(again.name == place.name && again.position == place.position &&
               again.flag == place.flag);
  }
  return 0;
}
