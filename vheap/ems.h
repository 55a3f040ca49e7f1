// Expanded memory: thin wrappers around the five driver functions the door uses, and the EMS
// page store, a byte-addressed store of any length built from 16 KB logical pages seen one at a
// time through physical page 0 of the page frame.
#pragma once

#include <cstdint>

#include "vheap/far_memory.h"

namespace vheap {

// Status of the last expanded-memory call of the page store: 0, or the driver's AH.
extern uint16_t emsstatus;
// The most pages the swap store asks for at open, and the pages added at a time on growth.
inline constexpr uint16_t emsmaxpages = 1024;
inline constexpr uint16_t emsgrowpages = 16;
inline constexpr int32_t kEmsPageBytes = 16384;

// Each returns the driver's AH (0 = success).
uint16_t emsframe(uint16_t& frame_segment);                            // 41h
uint16_t emspagecount(uint16_t& total, uint16_t& unallocated);         // 42h
uint16_t emsallocate(uint16_t pages, uint16_t& handle);                // 43h
uint16_t emsmap(uint16_t handle, uint16_t logical, uint8_t physical);  // 44h
uint16_t emsrelease(uint16_t handle);                                  // 45h

// True when the interrupt 67h vector points into a segment whose device header is named
// "EMMXXXX0".
bool emspresent();

// The page store's record (from the lower area), and its chain of handle chunks, one per
// allocation, in allocation order.
struct EmsStoreLayout {
  static constexpr int32_t kBytes = 14;
};
struct ChunkLayout {
  static constexpr int32_t kBytes = 8;
};
using EmsStore = Record<EmsStoreLayout>;
using Chunk = Record<ChunkLayout>;

inline constexpr Field<EmsStoreLayout, uint16_t, 0> kEmsPageOffset{};  // position mod 16384
inline constexpr Field<EmsStoreLayout, uint16_t, 2> kEmsFrameSegment{};
inline constexpr Field<EmsStoreLayout, int32_t, 4> kEmsPosition{};
inline constexpr Field<EmsStoreLayout, uint16_t, 8> kEmsPagesHeld{};  // over the whole chain
inline constexpr Field<EmsStoreLayout, Chunk, 10> kEmsChunkChain{};
static_assert(LaidEndToEnd(kEmsPageOffset, kEmsFrameSegment, kEmsPosition, kEmsPagesHeld,
                           kEmsChunkChain));

inline constexpr Field<ChunkLayout, Chunk, 0> kChunkNext{};
inline constexpr Field<ChunkLayout, uint16_t, 4> kChunkHandle{};
inline constexpr Field<ChunkLayout, uint16_t, 6> kChunkPages{};
static_assert(LaidEndToEnd(kChunkNext, kChunkHandle, kChunkPages));

// The store, or nil with emsstatus set.
FarPtr emsopen(uint16_t pages);
void emsseek(EmsStore store, int32_t position);
void emswrite(EmsStore store, FarPtr source, int32_t count);
void emsread(EmsStore store, FarPtr destination, int32_t count);
// Releases every handle of the store; its records stay for FreeEmsRecords.
void emsclose(EmsStore store);
// The store's record and its chunks given back to the lower area.
void FreeEmsRecords(EmsStore store);

void ResetEms();

}  // namespace vheap
