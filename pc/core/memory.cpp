#include "pc/core/memory.h"

#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pc {

namespace {

// The space is a private anonymous mapping rather than a static array so that clearing it can
// hand its pages back: a page reads as zero and costs no memory until something writes to it,
// and a node writes to only a handful of the 256.
uint8_t* MapAddressSpace() {
  void* space =
      mmap(nullptr, kMemorySize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (space == MAP_FAILED) {
    std::perror("pc: no memory for the address space");
    std::abort();
  }
  return static_cast<uint8_t*>(space);
}

struct FileSpot {
  uintptr_t address = 0;
  off_t offset = -1;  // in the program file; -1 while not found
};

// The first object listed is the program itself; its read-only loaded segments lie in its file
// at offsets congruent to their addresses, so a page-aligned constant is a whole file page.
int FindInProgram(dl_phdr_info* info, size_t, void* data) {
  auto* spot = static_cast<FileSpot*>(data);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) != 0) continue;
    const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
    if (spot->address >= start && spot->address + kPageBytes <= start + segment.p_filesz) {
      spot->offset = off_t(segment.p_offset + (spot->address - start));
    }
  }
  return 1;
}

// Maps the program file's copy of `page` over each page of the range; false, with the range
// as it was or partly mapped, when any step fails or the file's page is not `page`.
bool MapProgramPage(uint8_t* to, uint32_t length, const ConstantPage& page) {
  FileSpot spot{reinterpret_cast<uintptr_t>(&page)};
  dl_iterate_phdr(FindInProgram, &spot);
  if (spot.offset < 0 || spot.offset % kPageBytes != 0) return false;
  const int file = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  bool mapped = true;
  for (uint32_t at = 0; mapped && at < length; at += kPageBytes) {
    void* view = mmap(to + at, kPageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, file,
                      spot.offset);
    mapped = view != MAP_FAILED && std::memcmp(view, page.bytes, kPageBytes) == 0;
  }
  close(file);
  return mapped;
}

}  // namespace

namespace memory_internal {
// Mapped before main, when nothing runs that uses the machine yet; a plain pointer rather than a
// function's static, whose guard every byte peeked or poked would pay for.
uint8_t* const base = MapAddressSpace();
VideoMemoryCatchUp video_memory_owed = nullptr;
}  // namespace memory_internal

// A fresh anonymous mapping in place drops every page, the program file's views among them,
// which then read back as zero; should the kernel refuse, the space is cleared by hand.
void ClearMemory() {
  void* space = mmap(memory_internal::base, kMemorySize, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  if (space == MAP_FAILED) std::memset(memory_internal::base, 0, kMemorySize);
  OweVideoMemory(nullptr);
}

void FillWithPage(uint32_t linear, uint32_t length, const ConstantPage& page) {
  uint8_t* to = MemoryAt(linear);
  if (MapProgramPage(to, length, page)) return;
  // A failed mmap MAP_FIXED may have left the old mapping or none; a writable anonymous one
  // in its place takes the copy either way.
  if (mmap(to, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) ==
      MAP_FAILED) {
    std::perror("pc: no memory for the address space");
    std::abort();
  }
  for (uint32_t at = 0; at < length; at += kPageBytes) {
    std::memcpy(to + at, page.bytes, kPageBytes);
  }
}

void WriteWithinPage(uint32_t linear, const uint8_t* bytes, uint32_t length,
                     const ConstantPage& page) {
  const uint32_t start = linear & ~(kPageBytes - 1);
  const uint32_t from = linear - start;
  const uint8_t* now = MemoryAt(start);
  if (std::memcmp(now, page.bytes, from) == 0 &&
      std::memcmp(now + from + length, page.bytes + from + length, kPageBytes - from - length) ==
          0 &&
      std::memcmp(bytes, page.bytes + from, length) == 0) {
    FillWithPage(start, kPageBytes, page);
  } else {
    std::memcpy(MemoryAt(linear), bytes, length);
  }
}

}  // namespace pc
