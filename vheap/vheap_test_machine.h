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

inline std::vector<RegionPicture> RegionsOf(FarPtr store) {
  std::vector<RegionPicture> regions;
  for (FarPtr region = GetFar(store, kStoreRegionList); region != kNil;
       region = GetFar(region, kRegionNext)) {
    regions.push_back(RegionPicture{GetLong(region, kRegionStart), GetLong(region, kRegionEnd),
                                    GetFlag(region, kRegionFree)});
  }
  return regions;
}

inline std::vector<FarPtr> BlockList() {
  std::vector<FarPtr> blocks;
  for (FarPtr block = vblocklist; block != kNil; block = GetFar(block, kBlockOlder)) {
    blocks.push_back(block);
  }
  return blocks;
}

}  // namespace vheap::testing
