// A reading-place record written byte by byte, as the door writes it, for tests and benchmarks
// that lay out files without the door's own packing.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace tests {

// 45 bytes: the name's length, the name, zero bytes to 40 (or filler, standing for whatever a
// record holds behind its name), the position low byte first.
inline std::string ReadingPlaceRecord(const std::string& name, int32_t position,
                                      char filler = '\0') {
  std::string record(45, '\0');
  record[0] = char(name.size());
  std::memcpy(&record[1], name.data(), name.size());
  for (size_t i = 1 + name.size(); i < 41; ++i) record[i] = filler;
  for (int i = 0; i < 4; ++i) record[41 + i] = char(uint32_t(position) >> (8 * i));
  return record;
}

}  // namespace tests
