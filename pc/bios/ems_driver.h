// The expanded-memory driver on interrupt 67h, in the manner of a LIM EMS 4.0 driver: a device
// header named "EMMXXXX0", a 64 KB page frame of four 16 KB physical pages above 640 KB, handles
// of logical pages, and the driver's status codes in AH. Mapping a logical page exchanges the
// frame's bytes with the page's, so what was written through the frame is there when the page
// is mapped again.
#pragma once

#include <cstdint>

#include "pc/core/memory.h"

namespace pc {

inline constexpr uint16_t kEmsFrameSegment = 0xD000;
inline constexpr uint16_t kEmsDriverSegment = 0xE000;  // the device header, then the routine
inline constexpr uint16_t kEmsNameOffset = 10;         // the device name in the header
inline constexpr uint32_t kEmsPageBytes = 16384;
inline constexpr int kEmsPhysicalPages = 4;
inline constexpr int kEmsHandles = 255;  // handle 0 is the system's, as on a LIM driver

// Status codes in AH.
inline constexpr uint8_t kEmsOk = 0x00;
inline constexpr uint8_t kEmsInternalError = 0x80;
inline constexpr uint8_t kEmsInvalidHandle = 0x83;
inline constexpr uint8_t kEmsUndefinedFunction = 0x84;
inline constexpr uint8_t kEmsNoMoreHandles = 0x85;
inline constexpr uint8_t kEmsMorePagesThanDriver = 0x87;
inline constexpr uint8_t kEmsMorePagesThanFree = 0x88;
inline constexpr uint8_t kEmsZeroPages = 0x89;
inline constexpr uint8_t kEmsLogicalPageOutOfRange = 0x8A;
inline constexpr uint8_t kEmsPhysicalPageOutOfRange = 0x8B;

// Installs the driver with pages of 16 KB on vector 67h; 0 pages installs nothing and leaves the
// vector pointing at no header. The machine's start installs QUILL_EMS_KB / 16 pages.
void InstallEmsDriver(uint32_t pages);
// Makes every later request of function (41h..45h) fail with status, until
// InstallEmsDriver runs again; status 0 lets the function work again.
void FailEmsFunction(uint8_t function, uint8_t status);

// What the driver holds, for tests: pages allocated, handles open, and how many requests of a
// function it has served (failed ones included).
uint32_t EmsAllocatedPages();
int EmsOpenHandles();
uint32_t EmsRequestCount(uint8_t function);

// Removes the driver and gives its pages back (the vector is left as it is).
void ResetEmsDriver();

}  // namespace pc
