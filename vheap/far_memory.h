// Records of the memory manager live in the address space, at normalised far addresses, laid out
// as the PC keeps them: little-endian, far pointers offset first. Each kind of record is a
// layout (its size) and its fields (offset, width and the C++ type the field reads as); a
// Record<Layout> is a far pointer that reads and writes the fields of its own layout only, so
// that a block record cannot be read with a region's offset.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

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

inline uint8_t* BytesAt(FarPtr p, uint32_t offset = 0) {
  return pc::MemoryAt(LinearOf(p) + offset);
}

inline void CopyBytes(FarPtr destination, FarPtr source, uint32_t count) {
  std::memmove(BytesAt(destination), BytesAt(source), count);
}

template <class Layout>
class Record;

// How a field's value lies in memory: its width in bytes, and how it is read and written.
template <class Value>
struct FarCodec;

template <>
struct FarCodec<uint8_t> {
  static constexpr uint32_t kWidth = 1;
  static uint8_t Read(const uint8_t* at) { return at[0]; }
  static void Write(uint8_t* at, uint8_t value) { at[0] = value; }
};

template <>
struct FarCodec<bool> {
  static constexpr uint32_t kWidth = 1;
  static bool Read(const uint8_t* at) { return at[0] != 0; }
  static void Write(uint8_t* at, bool value) { at[0] = value ? 1 : 0; }
};

template <>
struct FarCodec<uint16_t> {
  static constexpr uint32_t kWidth = 2;
  static uint16_t Read(const uint8_t* at) { return uint16_t(at[0] | at[1] << 8); }
  static void Write(uint8_t* at, uint16_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
  }
};

template <>
struct FarCodec<uint32_t> {
  static constexpr uint32_t kWidth = 4;
  static uint32_t Read(const uint8_t* at) {
    return uint32_t(FarCodec<uint16_t>::Read(at)) | uint32_t(FarCodec<uint16_t>::Read(at + 2))
                                                        << 16;
  }
  static void Write(uint8_t* at, uint32_t value) {
    FarCodec<uint16_t>::Write(at, uint16_t(value));
    FarCodec<uint16_t>::Write(at + 2, uint16_t(value >> 16));
  }
};

template <>
struct FarCodec<int32_t> {
  static constexpr uint32_t kWidth = 4;
  static int32_t Read(const uint8_t* at) { return int32_t(FarCodec<uint32_t>::Read(at)); }
  static void Write(uint8_t* at, int32_t value) { FarCodec<uint32_t>::Write(at, uint32_t(value)); }
};

template <>
struct FarCodec<FarPtr> {
  static constexpr uint32_t kWidth = 4;
  static FarPtr Read(const uint8_t* at) {
    return FarPtr{FarCodec<uint16_t>::Read(at + 2), FarCodec<uint16_t>::Read(at)};
  }
  static void Write(uint8_t* at, FarPtr value) {
    FarCodec<uint16_t>::Write(at, value.offset);
    FarCodec<uint16_t>::Write(at + 2, value.segment);
  }
};

// A field that points to another record is a far pointer that knows what it points to.
template <class Layout>
struct FarCodec<Record<Layout>> {
  static constexpr uint32_t kWidth = 4;
  static Record<Layout> Read(const uint8_t* at) { return FarCodec<FarPtr>::Read(at); }
  static void Write(uint8_t* at, Record<Layout> value) { FarCodec<FarPtr>::Write(at, value.at()); }
};

// One field of the records of Layout: it holds a Value at Offset.
template <class Layout, class Value, uint32_t Offset>
struct Field {
  constexpr uint32_t offset() const { return Offset; }
};

// A record of Layout at a far address; nil is no record. A view, as a pointer is: it copies
// freely, and a const view still writes the record it points to. An untyped far address becomes
// a view of any kind, as a C pointer from void* does (that is where the address space hands
// records in); a view of one kind never becomes one of another.
template <class Layout>
class Record {
 public:
  static constexpr int32_t kBytes = Layout::kBytes;

  constexpr Record() = default;
  constexpr Record(FarPtr at) : at_(at) {}  // NOLINT(google-explicit-constructor)

  constexpr FarPtr at() const { return at_; }
  constexpr bool nil() const { return at_ == kNil; }
  friend constexpr bool operator==(Record, Record) = default;

  template <class Value, uint32_t Offset>
  Value Get(Field<Layout, Value, Offset> /*field*/) const {
    return FarCodec<Value>::Read(BytesAt(at_, Offset));
  }
  template <class Value, uint32_t Offset>
  void Set(Field<Layout, Value, Offset> /*field*/, const std::type_identity_t<Value>& value) const {
    FarCodec<Value>::Write(BytesAt(at_, Offset), value);
  }
  // Where the field lies, for a variable that is bound by its address.
  template <class Value, uint32_t Offset>
  FarPtr AddressOf(Field<Layout, Value, Offset> /*field*/) const {
    return Advance(at_, Offset);
  }

 private:
  FarPtr at_;
};

// What each record's static_assert checks: the fields, listed in order, follow one another from
// offset 0 with no gap and no overlap, and the last one ends where the record does.
template <class Layout, class... Values, uint32_t... Offsets>
constexpr bool LaidEndToEnd(Field<Layout, Values, Offsets>... /*fields*/) {
  uint32_t end = 0;
  bool touching = true;
  ((touching = touching && Offsets == end, end = Offsets + FarCodec<Values>::kWidth), ...);
  return touching && end == uint32_t(Layout::kBytes);
}

}  // namespace vheap
