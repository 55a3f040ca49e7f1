// The heap under any sequence of allocations in either area and frees of what was allocated,
// in arenas and settings of every size. After every step the free list is sorted, merged and
// in bounds, and the live blocks, the free pieces and the border tile each area exactly; no
// block's bytes change while it is held; and nothing outside the arena changes.
//
// A fatal stop ends the program, so the fuzzer puts its own stop in the heap's hook, which
// unwinds to here instead. A stop is an expected outcome where the heap has no other answer
// (no room, a full free list, a lower area that cannot grow); a stop for corruption, or any
// stop while freeing a block that was allocated, is a fault.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "pc/core/memory.h"
#include "pc/core/settings.h"
#include "pc/dos/runtime_heap.h"
#include "pc/machine.h"
#include "tests/support/fuzz_check.h"
#include "vheap/heap.h"
#include "vheap/reset.h"

namespace {

using vheap::FarPtr;
using vheap::LinearOf;

struct FatalStopped {
  int code;
  const char* message;
};

[[noreturn]] void ThrowingStop(int code, const char* message) {
  throw FatalStopped{code, message};
}

// A stop that must be one of the heap's own answers.
void CheckStop(const FatalStopped& stop, std::initializer_list<int> expected) {
  if (std::find(expected.begin(), expected.end(), stop.code) != expected.end()) return;
  std::fprintf(stderr, "unexpected fatal stop %d: %s\n", stop.code, stop.message);
  FUZZ_CHECK(false);
}

// The hook that answers "give nil" when no room can be made.
uint16_t GiveNil(int32_t) {
  return 1;
}

struct Block {
  uint32_t start;
  int32_t size;
  uint8_t pattern;
};

std::vector<Block> blocks;

// The bytes a caller puts in its block, and finds there until it frees it.
void Fill(const Block& block) {
  std::memset(pc::MemoryAt(block.start), block.pattern, size_t(block.size));
}

bool Intact(const Block& block) {
  const uint8_t* bytes = pc::MemoryAt(block.start);
  return std::all_of(bytes, bytes + block.size, [&](uint8_t b) { return b == block.pattern; });
}

// Pieces that tile [from, to) exactly, once sorted: no gap, no overlap.
void CheckTiling(std::vector<std::pair<uint32_t, uint32_t>> pieces, uint32_t from, uint32_t to) {
  std::sort(pieces.begin(), pieces.end());
  uint32_t at = from;
  for (const auto& [start, end] : pieces) {
    FUZZ_CHECK(start == at);
    FUZZ_CHECK(end > start);
    at = end;
  }
  FUZZ_CHECK(at == to);
}

void CheckHeap() {
  const uint32_t org = LinearOf(vheap::vheaporg);
  const uint32_t split = LinearOf(vheap::vheapsplit);
  const uint32_t ptr = LinearOf(vheap::vheapptr);
  const uint32_t list = LinearOf(vheap::vfreelist);
  const uint32_t end = LinearOf(vheap::vheapend);
  FUZZ_CHECK(org < split && split < ptr && ptr <= list && list <= end);
  FUZZ_CHECK((end - list) % vheap::kFreeEntryBytes == 0);
  const uint32_t count = vheap::FreeEntryCount();
  FUZZ_CHECK(count <= vheap::kMaxFreeEntries);

  std::vector<std::pair<uint32_t, uint32_t>> lower, upper;
  uint32_t previous_end = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const vheap::FreePiece piece = vheap::FreeEntry(i);
    const uint32_t start = LinearOf(piece.start);
    const uint32_t stop = LinearOf(piece.end);
    // Sorted, and merged: two pieces that touch would be one.
    FUZZ_CHECK(i == 0 || start > previous_end);
    FUZZ_CHECK(start < stop);
    // The top piece of the upper area goes back to the bump pointer instead.
    FUZZ_CHECK(stop != ptr);
    (start < split ? lower : upper).emplace_back(start, stop);
    previous_end = stop;
  }
  for (const Block& block : blocks) {
    (block.start < split ? lower : upper)
        .emplace_back(block.start, block.start + uint32_t(block.size));
  }
  CheckTiling(lower, org, split);
  CheckTiling(upper, split + 1, ptr);
}

int32_t Size(uint8_t high, uint8_t low) {
  // Small requests mostly, some up to 32 KB.
  return high & 0x80 ? 1 + (int32_t(high & 0x7F) << 8 | low) : 1 + low % 64;
}

void Run(const uint8_t* data, size_t size) {
  // The arena and the settings.
  pc::ResetRunTimeHeap(20480 + uint32_t(data[0]) * 1024);
  vheap::lowsize = 1024 + int32_t(data[1]) * 128;
  vheap::freemin = uint16_t(data[2] * 16);
  vheap::lowreserve = int32_t(data[3] & 0x0F) * 1024;
  vheap::growstep = 1024 + int32_t(data[3] >> 4) * 2048;
  vheap::minlargest = 1 + int32_t(data[4]) * 16;
  if (data[5] & 1) vheap::heaperrorfunc = GiveNil;
  try {
    vheap::vheapsetup();
  } catch (const FatalStopped& stop) {
    // An arena too small for the settings.
    CheckStop(stop, {240, 213});
    return;
  }
  CheckHeap();
  // Everything outside the arena as it is now, the run-time's cut-back heap included.
  const uint32_t org = LinearOf(vheap::vheaporg);
  const uint32_t end = LinearOf(vheap::vheapend);
  static std::vector<uint8_t> outside(pc::kMemorySize);
  std::copy_n(pc::MemoryBase(), pc::kMemorySize, outside.begin());

  uint8_t next_pattern = 1;
  for (size_t at = 6; at + 3 <= size; at += 3) {
    const uint8_t op = data[at] % 4;
    if (op <= 1) {
      const int32_t request = Size(data[at + 1], data[at + 2]);
      FarPtr p;
      try {
        op == 0 ? vheap::vheapalloc(p, request) : vheap::vheapalloclow(p, request);
      } catch (const FatalStopped& stop) {
        // No room, a free list full while the lower area grows, or a lower area that cannot
        // grow: the heap's own answers. Corruption found (210, 211) is never one.
        CheckStop(stop, {204, 213, 214, 254});
        break;
      }
      if (p == vheap::kNil) {
        FUZZ_CHECK(vheap::heaperrorfunc == GiveNil);
      } else {
        const Block block{LinearOf(p), request, next_pattern++};
        FUZZ_CHECK(block.start >= org && block.start + uint32_t(request) <= end);
        blocks.push_back(block);
        Fill(block);
      }
    } else if (!blocks.empty()) {
      const size_t index = (size_t(data[at + 1]) << 8 | data[at + 2]) % blocks.size();
      const Block block = blocks[index];
      FUZZ_CHECK(Intact(block));
      blocks.erase(blocks.begin() + ptrdiff_t(index));
      try {
        vheap::vheapfree(vheap::Normalised(block.start), block.size);
      } catch (const FatalStopped& stop) {
        CheckStop(stop, {214});  // the free list is full
        break;
      }
    }
    CheckHeap();
  }
  for (const Block& block : blocks) FUZZ_CHECK(Intact(block));
  std::copy(pc::MemoryBase() + org, pc::MemoryBase() + end, outside.begin() + org);
  FUZZ_CHECK(std::equal(outside.begin(), outside.end(), pc::MemoryBase()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  vheap::ResetVirtualHeap();
  pc::ResetMachine();
  vheap::fatalstop = ThrowingStop;
  blocks.clear();
  Run(data, size);
  return 0;
}
