#include "pc/bios/ems_driver.h"

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "pc/core/interrupts.h"

namespace pc {

namespace {

constexpr uint16_t kRoutineOffset = 0x0012;  // just past the 18-byte device header
constexpr uint16_t kUnmapPage = 0xFFFF;

struct Handle {
  bool open = false;
  // Indices into the page pool.
  std::vector<uint32_t> pages;
};

struct Mapping {
  int handle = -1;  // -1: nothing mapped there
  uint16_t logical = 0;
};

uint32_t total_pages = 0;
uint32_t allocated_pages = 0;
// The pool's pages are made as they are allocated, and get their bytes the first time a page
// leaves the frame, so a driver that is never used costs no memory, however large.
std::vector<std::unique_ptr<uint8_t[]>> pool;
std::vector<uint32_t> free_pool_pages;  // pages given back, to be handed out again
// Grown as handles are first allocated (up to kEmsHandles), so that a driver never used holds
// none but the system handle. Never destroyed, so that a request made while the program's
// statics are destroyed at exit still finds it.
std::vector<Handle>& handles = *new std::vector<Handle>;
std::array<Mapping, kEmsPhysicalPages> mappings;
std::array<uint8_t, 256> failing{};
std::array<uint32_t, 256> request_counts{};

uint8_t* FrameAt(int physical) {
  return MemoryAt(Linear(kEmsFrameSegment, uint16_t(physical * kEmsPageBytes)));
}

uint8_t* PoolPage(uint32_t index) {
  if (!pool[index]) pool[index] = std::make_unique<uint8_t[]>(kEmsPageBytes);
  return pool[index].get();
}

// The frame's bytes go back to the page mapped there, if any.
void SaveFrame(int physical) {
  const Mapping& mapping = mappings[physical];
  if (mapping.handle < 0) return;
  const uint32_t index = handles[mapping.handle].pages[mapping.logical];
  std::memcpy(PoolPage(index), FrameAt(physical), kEmsPageBytes);
}

bool ValidHandle(uint16_t handle) {
  return handle < handles.size() && handles[handle].open;
}

uint8_t GetPageFrame(Registers& r) {
  r.bx = kEmsFrameSegment;
  return kEmsOk;
}

uint8_t GetPageCount(Registers& r) {
  r.bx = uint16_t(total_pages - allocated_pages);
  r.dx = uint16_t(total_pages);
  return kEmsOk;
}

uint8_t AllocatePages(Registers& r) {
  const uint32_t count = r.bx;
  if (count > total_pages) return kEmsMorePagesThanDriver;
  if (count > total_pages - allocated_pages) return kEmsMorePagesThanFree;
  if (count == 0) return kEmsZeroPages;
  size_t handle = 1;
  while (handle < handles.size() && handles[handle].open) ++handle;
  if (handle == size_t(kEmsHandles)) return kEmsNoMoreHandles;
  if (handle == handles.size()) handles.emplace_back();
  Handle& h = handles[handle];
  h.open = true;
  h.pages.clear();
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t index = uint32_t(pool.size());
    if (free_pool_pages.empty()) {
      pool.emplace_back();
    } else {
      index = free_pool_pages.back();
      free_pool_pages.pop_back();
      // A new page holds nothing of the pages given back before it.
      if (pool[index]) std::memset(pool[index].get(), 0, kEmsPageBytes);
    }
    h.pages.push_back(index);
  }
  allocated_pages += count;
  r.dx = uint16_t(handle);
  return kEmsOk;
}

uint8_t MapPage(Registers& r) {
  const int physical = r.al();
  const uint16_t logical = r.bx;
  if (!ValidHandle(r.dx)) return kEmsInvalidHandle;
  if (physical >= kEmsPhysicalPages) return kEmsPhysicalPageOutOfRange;
  if (logical != kUnmapPage && logical >= handles[r.dx].pages.size()) {
    return kEmsLogicalPageOutOfRange;
  }
  Mapping& mapping = mappings[physical];
  if (logical != kUnmapPage && mapping.handle == r.dx && mapping.logical == logical) {
    return kEmsOk;  // already there: the frame holds the page's bytes
  }
  SaveFrame(physical);
  if (logical == kUnmapPage) {
    mapping = Mapping{};
    return kEmsOk;
  }
  mapping = Mapping{r.dx, logical};
  std::memcpy(FrameAt(physical), PoolPage(handles[r.dx].pages[logical]), kEmsPageBytes);
  return kEmsOk;
}

uint8_t DeallocatePages(Registers& r) {
  if (!ValidHandle(r.dx) || r.dx == 0) return kEmsInvalidHandle;
  Handle& h = handles[r.dx];
  for (Mapping& mapping : mappings) {
    if (mapping.handle == r.dx) mapping = Mapping{};  // the frame's bytes are simply dropped
  }
  for (uint32_t index : h.pages) free_pool_pages.push_back(index);
  allocated_pages -= uint32_t(h.pages.size());
  h = Handle{};
  return kEmsOk;
}

void EmsRoutine(Registers& r) {
  const uint8_t function = r.ah();
  ++request_counts[function];
  uint8_t status = kEmsUndefinedFunction;
  if (failing[function] != 0) {
    status = failing[function];
  } else {
    switch (function) {
      case 0x41:  // get page frame address
        status = GetPageFrame(r);
        break;
      case 0x42:  // get unallocated page count
        status = GetPageCount(r);
        break;
      case 0x43:  // allocate pages
        status = AllocatePages(r);
        break;
      case 0x44:  // map/unmap handle page
        status = MapPage(r);
        break;
      case 0x45:  // deallocate pages
        status = DeallocatePages(r);
        break;
      default:
        break;
    }
  }
  r.set_ah(status);
}

// Next driver (none), attributes (character device), strategy and interrupt entries, name.
constexpr uint8_t kDeviceHeader[kRoutineOffset] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x80, kRoutineOffset, 0, kRoutineOffset, 0, 'E', 'M',
    'M',  'X',  'X',  'X',  'X',  '0'};
static_assert(kEmsNameOffset == 10);

// The header's page with the header written on zeros: shared by every node.
constexpr ConstantPage HeaderPage() {
  ConstantPage page{};
  for (uint32_t i = 0; i < sizeof kDeviceHeader; ++i) page.bytes[i] = kDeviceHeader[i];
  return page;
}
constexpr ConstantPage kHeaderPage = HeaderPage();

void WriteDeviceHeader() {
  WriteWithinPage(Linear(kEmsDriverSegment, 0), kDeviceHeader, sizeof kDeviceHeader, kHeaderPage);
}

}  // namespace

void InstallEmsDriver(uint32_t pages) {
  ResetEmsDriver();
  const FarPtr entry{kEmsDriverSegment, kRoutineOffset};
  if (pages == 0) {
    // No driver: no header's name, and a vector that points at none. A name already blank is
    // not written, so that the page stays one no node has written.
    for (int i = 0; i < 8; ++i) {
      const uint16_t at = uint16_t(kEmsNameOffset + i);
      if (PeekByte(kEmsDriverSegment, at) != 0) PokeByte(kEmsDriverSegment, at, 0);
    }
    if (GetVector(0x67) == entry) SetVector(0x67, FarPtr{});
    return;
  }
  // The page count is a 16-bit number in every request.
  total_pages = pages > 0xFFFF ? 0xFFFF : pages;
  handles.emplace_back().open = true;  // the system handle, with no pages
  WriteDeviceHeader();
  if (RoutineAt(entry) == nullptr) RegisterRoutineAt(entry, EmsRoutine);
  SetVector(0x67, entry);
}

void FailEmsFunction(uint8_t function, uint8_t status) {
  failing[function] = status;
}

uint32_t EmsAllocatedPages() {
  return allocated_pages;
}
int EmsOpenHandles() {
  int count = 0;
  for (size_t i = 1; i < handles.size(); ++i) count += handles[i].open;
  return count;
}
uint32_t EmsRequestCount(uint8_t function) {
  return request_counts[function];
}

void ResetEmsDriver() {
  total_pages = 0;
  allocated_pages = 0;
  pool.clear();
  pool.shrink_to_fit();
  free_pool_pages.clear();
  handles.clear();
  handles.shrink_to_fit();
  // Only what was used is written back: the untouched tables stay pages no node has written.
  mappings.fill(Mapping{});
  for (uint8_t& status : failing) {
    if (status != 0) status = 0;
  }
  for (uint32_t& count : request_counts) {
    if (count != 0) count = 0;
  }
}

}  // namespace pc
