#include "pc/memory.h"

#include <sys/mman.h>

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

}  // namespace

namespace memory_internal {
// Mapped before main, when nothing runs that uses the machine yet; a plain pointer rather than a
// function's static, whose guard every byte peeked or poked would pay for.
uint8_t* const base = MapAddressSpace();
}  // namespace memory_internal

// On Linux, MADV_DONTNEED on private anonymous memory drops the pages, which then read back as
// zero; should the kernel refuse, the space is cleared by hand.
void ClearMemory() {
  if (madvise(memory_internal::base, kMemorySize, MADV_DONTNEED) != 0) {
    std::memset(memory_internal::base, 0, kMemorySize);
  }
}

}  // namespace pc
