// Records of the memory manager live in the address space, at normalised far addresses; these
// read and write their fields (little-endian, far pointers offset first, as the PC keeps them).
#pragma once

#include <cstdint>
#include <cstring>

#include "pc/core/memory.h"
#include "pc/dos/runtime_heap.h"

namespace vheap {

using pc::FarPtr;

inline constexpr FarPtr kNil{};

inline uint32_t LinearOf(FarPtr p) {
  return pc::Linear(p);
}
inline FarPtr Normalised(uint32_t linear) {
  return pc::NormalisedAddress(linear);
}
inline FarPtr Normalised(FarPtr p) {
  return Normalised(LinearOf(p));
}
// p moved on by count bytes, normalised, so that blocks over 64 KB are walked correctly.
inline FarPtr Advance(FarPtr p, int32_t count) {
  return Normalised(LinearOf(p) + uint32_t(count));
}

inline uint8_t* BytesAt(FarPtr p, uint32_t field = 0) {
  return pc::MemoryAt(LinearOf(p) + field);
}

inline uint8_t GetByte(FarPtr record, uint32_t field) {
  return *BytesAt(record, field);
}
inline void SetByte(FarPtr record, uint32_t field, uint8_t value) {
  *BytesAt(record, field) = value;
}
inline uint16_t GetWord(FarPtr record, uint32_t field) {
  const uint8_t* at = BytesAt(record, field);
  return uint16_t(at[0] | at[1] << 8);
}
inline void SetWord(FarPtr record, uint32_t field, uint16_t value) {
  uint8_t* at = BytesAt(record, field);
  at[0] = uint8_t(value);
  at[1] = uint8_t(value >> 8);
}
inline int32_t GetLong(FarPtr record, uint32_t field) {
  return int32_t(uint32_t(GetWord(record, field)) | uint32_t(GetWord(record, field + 2)) << 16);
}
inline void SetLong(FarPtr record, uint32_t field, int32_t value) {
  SetWord(record, field, uint16_t(uint32_t(value)));
  SetWord(record, field + 2, uint16_t(uint32_t(value) >> 16));
}
inline FarPtr GetFar(FarPtr record, uint32_t field) {
  return FarPtr{GetWord(record, field + 2), GetWord(record, field)};
}
inline void SetFar(FarPtr at, uint32_t field, FarPtr value) {
  SetWord(at, field, value.offset);
  SetWord(at, field + 2, value.segment);
}
inline bool GetFlag(FarPtr record, uint32_t field) {
  return GetByte(record, field) != 0;
}
inline void SetFlag(FarPtr record, uint32_t field, bool value) {
  SetByte(record, field, value ? 1 : 0);
}

inline void CopyBytes(FarPtr destination, FarPtr source, uint32_t count) {
  std::memmove(BytesAt(destination), BytesAt(source), count);
}

}  // namespace vheap
