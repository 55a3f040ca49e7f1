#include "vheap/virtual_blocks.h"

#include <vector>

#include "vheap/heap.h"
#include "vheap/swap.h"

namespace vheap {

FarPtr vblocklist;
uint8_t vaccesslevel = 0;

namespace {

bool Locked(FarPtr block) {
  return GetFlag(block, kBlockLocked);
}
bool Swapped(FarPtr block) {
  return GetFlag(block, kBlockSwapped);
}
bool Protected(FarPtr block) {
  return Locked(block) && GetByte(block, kBlockLevel) == vaccesslevel;
}
bool InMemory(FarPtr block) {
  return !Swapped(block) && BlockContents(block) != kNil;
}

void Unlink(FarPtr block) {
  const FarPtr older = GetFar(block, kBlockOlder);
  const FarPtr newer = GetFar(block, kBlockNewer);
  if (newer == kNil) {
    vblocklist = older;
  } else {
    SetFar(newer, kBlockOlder, older);
  }
  if (older != kNil) SetFar(older, kBlockNewer, newer);
  SetFar(block, kBlockOlder, kNil);
  SetFar(block, kBlockNewer, kNil);
}

void MakeNewest(FarPtr block) {
  SetFar(block, kBlockNewer, kNil);
  SetFar(block, kBlockOlder, vblocklist);
  if (vblocklist != kNil) SetFar(vblocklist, kBlockNewer, block);
  vblocklist = block;
}

// The blocks newest first, as they stand now: a pass may move blocks to the head.
std::vector<FarPtr> BlocksNewestFirst() {
  std::vector<FarPtr> blocks;
  for (FarPtr block = vblocklist; block != kNil; block = GetFar(block, kBlockOlder)) {
    blocks.push_back(block);
  }
  return blocks;
}

}  // namespace

FarPtr BlockContents(FarPtr block) {
  return GetFar(block, kBlockContents);
}

void vpnew(FarPtr& block, int32_t size) {
  vheapalloclow(block, kBlockRecordBytes);
  SetFar(block, kBlockOlder, kNil);
  SetFar(block, kBlockNewer, kNil);
  SetLong(block, kBlockSize, size);
  SetFar(block, kBlockContents, kNil);
  SetFlag(block, kBlockLocked, false);
  SetFlag(block, kBlockSwapped, false);
  SetLong(block, kBlockSwapHandle, 0);
  SetFar(block, kBlockBound, kNil);
  SetFar(block, kBlockLastAddress, kNil);
  SetByte(block, kBlockLevel, 0);
  // The record is in place (and not yet in the list) before the contents are asked for, which
  // may swap other blocks out.
  FarPtr contents;
  vheapalloc(contents, size);
  SetFar(block, kBlockContents, contents);
  MakeNewest(block);
}

void vpdispose(FarPtr block) {
  if (Swapped(block)) {
    swapfree(uint32_t(GetLong(block, kBlockSwapHandle)));
  } else if (BlockContents(block) != kNil) {
    vheapfree(BlockContents(block), GetLong(block, kBlockSize));
  }
  SetFlag(block, kBlockSwapped, false);
  SetFar(block, kBlockContents, kNil);
  Unlink(block);
  vheapfree(block, kBlockRecordBytes);
}

void vpswapout(FarPtr block) {
  if (Swapped(block) || BlockContents(block) == kNil) return;
  const FarPtr contents = BlockContents(block);
  const int32_t size = GetLong(block, kBlockSize);
  const uint32_t handle = swapwrite(contents, size);
  // No store took it (no expanded memory and no usable swap file, or a write error): it stays
  // in memory as it was, and its handle, which names nothing, is never kept.
  if (storeerror != 0) return;
  SetFar(block, kBlockLastAddress, contents);
  SetLong(block, kBlockSwapHandle, int32_t(handle));
  vheapfree(contents, size);
  SetFlag(block, kBlockSwapped, true);
  SetFar(block, kBlockContents, kNil);
}

void vpswapin(FarPtr block) {
  if (!Swapped(block)) return;
  FarPtr contents;
  vheapalloc(contents, GetLong(block, kBlockSize));
  SetFar(block, kBlockContents, contents);
  const uint32_t handle = uint32_t(GetLong(block, kBlockSwapHandle));
  swapread(contents, handle);
  swapfree(handle);
  SetFlag(block, kBlockSwapped, false);
  SetLong(block, kBlockSwapHandle, 0);
  Unlink(block);
  MakeNewest(block);
  const FarPtr variable = GetFar(block, kBlockBound);
  if (variable == kNil) return;
  if (GetFar(variable, 0) != GetFar(block, kBlockLastAddress)) {
    vheapfatal(218, "vpaccess variable contains a pointer that does not match virtual.");
  }
  SetFar(variable, 0, contents);
}

bool vpmakeroom(int32_t size) {
  // Kept, not simply cleared, so that a pass started from inside another leaves it running.
  const bool outer_pass = swappassrunning;
  swappassrunning = true;
  for (FarPtr block : BlocksNewestFirst()) {
    if (vheapmaxavail() >= size) break;
    if (InMemory(block) && !Protected(block)) vpswapout(block);
  }
  if (vheapmaxavail() < size) {
    for (FarPtr block : BlocksNewestFirst()) {
      if (InMemory(block)) vpswapout(block);
    }
    // The protected blocks come back packed at the bottom of the upper area.
    for (FarPtr block : BlocksNewestFirst()) {
      if (Protected(block)) vpswapin(block);
    }
  }
  swappassrunning = outer_pass;
  return vheapmaxavail() >= size;
}

void vpuse(FarPtr block) {
  vpswapin(block);
  SetFlag(block, kBlockLocked, true);
  SetByte(block, kBlockLevel, vaccesslevel);
}

void vpaccess(FarPtr block, FarPtr variable) {
  vpswapin(block);
  if (GetFar(block, kBlockBound) != kNil) {
    vheapfatal(219, "cannot have more than one vpaccess on the same variable.");
  }
  SetFar(block, kBlockBound, variable);
  SetByte(block, kBlockLevel, vaccesslevel);
  SetFlag(block, kBlockLocked, true);
  SetFar(variable, 0, BlockContents(block));
}

void vprelease(FarPtr block) {
  SetFlag(block, kBlockLocked, false);
  SetFar(block, kBlockBound, kNil);
  SetByte(block, kBlockLevel, 0);
}

void vpsetlevel(uint8_t level) {
  vaccesslevel = level;
  for (FarPtr block : BlocksNewestFirst()) {
    if (Locked(block) && Swapped(block) && GetByte(block, kBlockLevel) == level) vpswapin(block);
  }
}

void vpenterlevel() {
  ++vaccesslevel;
}

void vpleavelevel() {
  vpsetlevel(uint8_t(vaccesslevel - 1));
}

void ResetVirtualBlocks() {
  vblocklist = kNil;
  vaccesslevel = 0;
}

}  // namespace vheap
