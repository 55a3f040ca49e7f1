// Swap stores: where the contents of swapped-out virtual blocks go. A store is a sequence of
// regions, each a 16-byte header and a block's bytes, reserved, written, read back and given
// back by position; it lives in expanded memory (the EMS page store) or in a swap file in the
// current directory. The swap layer on top picks the store and hands out 32-bit swap handles:
// the region's position, with bit 31 set for expanded memory.
#pragma once

#include <cstdint>
#include <string>

#include "kit/base/text.h"
#include "vheap/ems.h"
#include "vheap/far_memory.h"

namespace vheap {

// A region's tag as its header and its record keep it: a length byte, then 4 characters, the
// unused ones 0; a longer tag is cut.
struct RegionTag {
  kit::Text text;
};
template <>
struct FarCodec<RegionTag> {
  static constexpr uint32_t kWidth = 5;
  static RegionTag Read(const uint8_t* at);
  static void Write(uint8_t* at, const RegionTag& tag);
};

// The swap store record and its region records, highest position first (from the lower area).
struct SwapStoreLayout {
  static constexpr int32_t kBytes = 15;
};
struct RegionLayout {
  static constexpr int32_t kBytes = 18;
};
using SwapStore = Record<SwapStoreLayout>;
using Region = Record<RegionLayout>;

inline constexpr Field<SwapStoreLayout, Region, 0> kStoreRegionList{};
inline constexpr Field<SwapStoreLayout, int32_t, 4> kStoreEnd{};  // where the next region goes
inline constexpr Field<SwapStoreLayout, uint16_t, 8>
    kStoreMode{};  // 2 swap file (temporary), 0 EMS
inline constexpr Field<SwapStoreLayout, bool, 10> kStoreIsEms{};
inline constexpr Field<SwapStoreLayout, EmsStore, 11> kStoreBacking{};  // nil for the swap file
static_assert(LaidEndToEnd(kStoreRegionList, kStoreEnd, kStoreMode, kStoreIsEms, kStoreBacking));

inline constexpr Field<RegionLayout, Region, 0> kRegionNext{};    // the next lower region
inline constexpr Field<RegionLayout, int32_t, 4> kRegionStart{};  // position of the region header
inline constexpr Field<RegionLayout, int32_t, 8> kRegionEnd{};    // start + region length
inline constexpr Field<RegionLayout, RegionTag, 12> kRegionTag{};
inline constexpr Field<RegionLayout, bool, 17> kRegionFree{};
static_assert(LaidEndToEnd(kRegionNext, kRegionStart, kRegionEnd, kRegionTag, kRegionFree));

// The header in the store in front of each region's data, in the swap file and in expanded
// memory alike.
struct RegionHeaderLayout {
  static constexpr int32_t kBytes = 16;
};
using RegionHeader = Record<RegionHeaderLayout>;
inline constexpr Field<RegionHeaderLayout, int32_t, 0> kHeaderLength{};  // RegionLength(size)
inline constexpr Field<RegionHeaderLayout, int32_t, 4> kHeaderDataSize{};
inline constexpr Field<RegionHeaderLayout, RegionTag, 8> kHeaderTag{};
inline constexpr Field<RegionHeaderLayout, bool, 13> kHeaderFree{};  // false when written
// The 16-bit wrapping sum of the header's bytes before it.
inline constexpr Field<RegionHeaderLayout, uint16_t, 14> kHeaderCheckSum{};
static_assert(LaidEndToEnd(kHeaderLength, kHeaderDataSize, kHeaderTag, kHeaderFree,
                           kHeaderCheckSum));

inline constexpr uint32_t kEmsHandleBit = 0x80000000u;
// Codes of storeerror besides the EMS status and the run-time's I/O results.
inline constexpr uint16_t kRegionNotReserved = 189;
inline constexpr uint16_t kNoSwapFileDrive = 299;
// A drive of this total size or less gets no swap file.
inline constexpr uint32_t kSwapFileDriveMinimum = 5242880;

// The stores, nil until opened, and the error of the last store operation.
extern FarPtr emsswapstore;
extern FarPtr swapfilestore;
extern bool emstried;
extern uint16_t storeerror;

// The length of the region that holds size bytes of data, header included.
int32_t RegionLength(int32_t size);

FarPtr storeopenems();
FarPtr storeopenfile(const kit::Text& name, uint16_t mode);
void storeclose(SwapStore store);
void storeseek(SwapStore store, int32_t position);
void storeread(SwapStore store, FarPtr destination, int32_t count);
void storewrite(SwapStore store, FarPtr source, int32_t count);
int32_t storealloc(SwapStore store, int32_t size, const kit::Text& tag);
void storefree(SwapStore store, int32_t position);
void storeget(SwapStore store, FarPtr destination, int32_t position);
void storeput(SwapStore store, FarPtr source, int32_t position);

uint32_t swapwrite(FarPtr source, int32_t size);
void swapread(FarPtr destination, uint32_t handle);
void swapfree(uint32_t handle);
void swapcloseall();
kit::Text swapfilename();

// The stores as before the first swap (their records and the file are simply forgotten).
void ResetSwap();

}  // namespace vheap
