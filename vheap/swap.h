// Swap stores: where the contents of swapped-out virtual blocks go. A store is a sequence of
// regions, each a 16-byte header and a block's bytes, reserved, written, read back and given
// back by position; it lives in expanded memory (the EMS page store) or in a swap file in the
// current directory. The swap layer on top picks the store and hands out 32-bit swap handles:
// the region's position, with bit 31 set for expanded memory.
#pragma once

#include <cstdint>
#include <string>

#include "kit/base/text.h"
#include "vheap/far_memory.h"

namespace vheap {

// The swap store record (from the lower area):
inline constexpr uint32_t kStoreRegionList = 0;  // far pointer: highest position first
inline constexpr uint32_t kStoreEnd = 4;         // 32-bit: where the next region goes
inline constexpr uint32_t kStoreMode = 8;        // 16-bit: 2 swap file (temporary), 0 EMS
inline constexpr uint32_t kStoreIsEms = 10;      // flag
inline constexpr uint32_t kStoreBacking = 11;    // far pointer to the EMS page store
inline constexpr int32_t kStoreRecordBytes = 15;
// The region record:
inline constexpr uint32_t kRegionNext = 0;   // far pointer: the next lower region
inline constexpr uint32_t kRegionStart = 4;  // 32-bit: position of the region header
inline constexpr uint32_t kRegionEnd = 8;    // 32-bit: start + region length
inline constexpr uint32_t kRegionTag = 12;   // length byte and 4 characters
inline constexpr uint32_t kRegionFree = 17;  // flag
inline constexpr int32_t kRegionRecordBytes = 18;

inline constexpr int32_t kRegionHeaderBytes = 16;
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
void storeclose(FarPtr store);
void storeseek(FarPtr store, int32_t position);
void storeread(FarPtr store, FarPtr destination, int32_t count);
void storewrite(FarPtr store, FarPtr source, int32_t count);
int32_t storealloc(FarPtr store, int32_t size, const kit::Text& tag);
void storefree(FarPtr store, int32_t position);
void storeget(FarPtr store, FarPtr destination, int32_t position);
void storeput(FarPtr store, FarPtr source, int32_t position);

uint32_t swapwrite(FarPtr source, int32_t size);
void swapread(FarPtr destination, uint32_t handle);
void swapfree(uint32_t handle);
void swapcloseall();
kit::Text swapfilename();

// The stores as before the first swap (their records and the file are simply forgotten).
void ResetSwap();

}  // namespace vheap
