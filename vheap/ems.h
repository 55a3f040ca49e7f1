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

// The page store's record (from the lower area):
inline constexpr uint32_t kEmsPageOffset = 0;    // 16-bit: position mod 16384
inline constexpr uint32_t kEmsFrameSegment = 2;  // 16-bit
inline constexpr uint32_t kEmsPosition = 4;      // 32-bit signed
inline constexpr uint32_t kEmsPagesHeld = 8;     // 16-bit
inline constexpr uint32_t kEmsChunkChain = 10;   // far pointer
inline constexpr int32_t kEmsStoreRecordBytes = 14;
// A handle chunk, one per allocation, chained in allocation order:
inline constexpr uint32_t kChunkNext = 0;    // far pointer
inline constexpr uint32_t kChunkHandle = 4;  // 16-bit
inline constexpr uint32_t kChunkPages = 6;   // 16-bit
inline constexpr int32_t kChunkRecordBytes = 8;

// The store, or nil with emsstatus set.
FarPtr emsopen(uint16_t pages);
void emsseek(FarPtr store, int32_t position);
void emswrite(FarPtr store, FarPtr source, int32_t count);
void emsread(FarPtr store, FarPtr destination, int32_t count);
void emsclose(FarPtr store);

void ResetEms();

}  // namespace vheap
