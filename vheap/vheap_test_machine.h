// For the memory manager's tests: the machine pieces it uses (memory, video BIOS and console,
// DOS, the run-time's heap, the expanded-memory driver), booted bare, in a directory of the
// test's own, which is the current one, since the swap file goes there.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pc/bios/console.h"
#include "pc/bios/ems_driver.h"
#include "pc/bios/speaker.h"
#include "pc/bios/video_bios.h"
#include "pc/core/interrupts.h"
#include "pc/core/memory.h"
#include "pc/core/program.h"
#include "pc/core/random.h"
#include "pc/core/settings.h"
#include "pc/dos/dos.h"
#include "pc/dos/runtime_files.h"
#include "pc/dos/runtime_heap.h"
#include "pc/machine.h"
#include "tests/support/test_directory.h"
#include "vheap/ems.h"
#include "vheap/heap.h"
#include "vheap/reset.h"
#include "vheap/swap.h"
#include "vheap/virtual_blocks.h"

namespace vheap {

// Plain values at an address, for what the tests look at byte by byte: a block's contents, a
// region header as the store holds it, a pointer variable, a guard byte.
inline uint8_t GetByte(FarPtr at, uint32_t offset) {
  return *BytesAt(at, offset);
}
inline void SetByte(FarPtr at, uint32_t offset, uint8_t value) {
  *BytesAt(at, offset) = value;
}
inline uint16_t GetWord(FarPtr at, uint32_t offset) {
  const uint8_t* bytes = BytesAt(at, offset);
  return uint16_t(bytes[0] | bytes[1] << 8);
}
inline int32_t GetLong(FarPtr at, uint32_t offset) {
  return int32_t(uint32_t(GetWord(at, offset)) | uint32_t(GetWord(at, offset + 2)) << 16);
}
inline FarPtr GetFar(FarPtr at, uint32_t offset) {
  return FarPtr{GetWord(at, offset + 2), GetWord(at, offset)};
}
inline void SetFar(FarPtr at, uint32_t offset, FarPtr value) {
  uint8_t* bytes = BytesAt(at, offset);
  bytes[0] = uint8_t(value.offset);
  bytes[1] = uint8_t(value.offset >> 8);
  bytes[2] = uint8_t(value.segment);
  bytes[3] = uint8_t(value.segment >> 8);
}

}  // namespace vheap

namespace vheap::testing {

inline constexpr uint32_t kDefaultEmsPages = 256;

// The machine and the memory manager from their resets, then the video BIOS, the run-time's
// heap with an arena of arena_bytes and a driver of ems_pages (0: none).
inline void BootHeapMachine(uint32_t arena_bytes = pc::kHeapArenaBytes,
                            uint32_t ems_pages = kDefaultEmsPages) {
  ResetVirtualHeap();
  pc::ResetMachine();
  setenv("QUILL_CONSOLE", "none", 1);
  pc::LoadMachineSettings();
  pc::InstallVideoBios();
  pc::ResetRunTimeHeap(arena_bytes);
  pc::InstallEmsDriver(ems_pages);
  pc::file_mode = pc::kAccessRead;  // as the kit runs
}

// A fresh current directory, removed at the end with what it holds; the one before comes back.
using tests::CurrentDirectory;

// Fatal stops in death tests: the line goes to standard error, where the test can see it.
inline void StopsOnStandardError() {
  pc::SetStandardOutputCarriesLine(true);
}

// The upper area's used part and free pieces, the lower area's free pieces: what a test
// compares before and after.
struct HeapPicture {
  uint32_t ptr;
  std::vector<std::pair<uint32_t, uint32_t>> pieces;
  int32_t lowfree;
  friend bool operator==(const HeapPicture&, const HeapPicture&) = default;
};

inline HeapPicture PictureOfHeap() {
  HeapPicture picture{LinearOf(vheapptr), {}, lowfree};
  for (uint32_t i = 0; i < FreeEntryCount(); ++i) {
    const FreePiece piece = FreeEntry(i);
    picture.pieces.emplace_back(LinearOf(piece.start), LinearOf(piece.end));
  }
  return picture;
}

// The regions of a store: start, end, free.
struct RegionPicture {
  int32_t start;
  int32_t end;
  bool free;
  friend bool operator==(const RegionPicture&, const RegionPicture&) = default;
};

inline std::vector<RegionPicture> RegionsOf(SwapStore store) {
  std::vector<RegionPicture> regions;
  for (Region region = store.Get(kStoreRegionList); !region.nil();
       region = region.Get(kRegionNext)) {
    regions.push_back(
        RegionPicture{region.Get(kRegionStart), region.Get(kRegionEnd), region.Get(kRegionFree)});
  }
  return regions;
}

inline std::vector<FarPtr> BlockList() {
  std::vector<FarPtr> blocks;
  for (Block block = vblocklist; !block.nil(); block = block.Get(kBlockOlder)) {
    blocks.push_back(block.at());
  }
  return blocks;
}

}  // namespace vheap::testing
