#include "vheap/virtual_blocks.h"

#include <vector>

#include "vheap/heap.h"
#include "vheap/swap.h"

namespace vheap {

FarPtr vblocklist;
uint8_t vaccesslevel = 0;

namespace {

bool Locked(Block block) {
  return block.Get(kBlockLocked);
}
bool Swapped(Block block) {
  return block.Get(kBlockSwapped);
}
bool Protected(Block block) {
  return Locked(block) && block.Get(kBlockLevel) == vaccesslevel;
}
bool InMemory(Block block) {
  return !Swapped(block) && BlockContents(block) != kNil;
}

void Unlink(Block block) {
  const Block older = block.Get(kBlockOlder);
  const Block newer = block.Get(kBlockNewer);
  if (newer.nil()) {
    vblocklist = older.at();
  } else {
    newer.Set(kBlockOlder, older);
  }
  if (!older.nil()) older.Set(kBlockNewer, newer);
  block.Set(kBlockOlder, kNil);
  block.Set(kBlockNewer, kNil);
}

void MakeNewest(Block block) {
  const Block newest = vblocklist;
  block.Set(kBlockNewer, kNil);
  block.Set(kBlockOlder, newest);
  if (!newest.nil()) newest.Set(kBlockNewer, block);
  vblocklist = block.at();
}

// The blocks newest first, as they stand now: a pass may move blocks to the head.
std::vector<Block> BlocksNewestFirst() {
  std::vector<Block> blocks;
  for (Block block = vblocklist; !block.nil(); block = block.Get(kBlockOlder)) {
    blocks.push_back(block);
  }
  return blocks;
}

// A bound variable must still hold the address its block had when it went out.
void RebindVariable(Block block, FarPtr contents) {
  const PointerVariable variable = block.Get(kBlockBound);
  if (variable.nil()) return;
  if (variable.Get(kPointerValue) != block.Get(kBlockLastAddress)) {
    vheapfatal(218, "vpaccess variable contains a pointer that does not match virtual.");
  }
  variable.Set(kPointerValue, contents);
}

}  // namespace

FarPtr BlockContents(Block block) {
  return block.Get(kBlockContents);
}

void vpnew(FarPtr& block, int32_t size) {
  const Block record = NewRecord<Block>();
  block = record.at();
  record.Set(kBlockOlder, kNil);
  record.Set(kBlockNewer, kNil);
  record.Set(kBlockSize, size);
  record.Set(kBlockContents, kNil);
  record.Set(kBlockLocked, false);
  record.Set(kBlockSwapped, false);
  record.Set(kBlockSwapHandle, 0);
  record.Set(kBlockBound, kNil);
  record.Set(kBlockLastAddress, kNil);
  record.Set(kBlockLevel, 0);
  // The record is in place (and not yet in the list) before the contents are asked for, which
  // may swap other blocks out.
  FarPtr contents;
  vheapalloc(contents, size);
  record.Set(kBlockContents, contents);
  MakeNewest(record);
}

void vpdispose(Block block) {
  if (Swapped(block)) {
    swapfree(block.Get(kBlockSwapHandle));
  } else if (BlockContents(block) != kNil) {
    vheapfree(BlockContents(block), block.Get(kBlockSize));
  }
  block.Set(kBlockSwapped, false);
  block.Set(kBlockContents, kNil);
  Unlink(block);
  FreeRecord(block);
}

void vpswapout(Block block) {
  if (Swapped(block) || BlockContents(block) == kNil) return;
  const FarPtr contents = BlockContents(block);
  const int32_t size = block.Get(kBlockSize);
  const uint32_t handle = swapwrite(contents, size);
  // No store took it (no expanded memory and no usable swap file, or a write error): it stays
  // in memory as it was, and its handle, which names nothing, is never kept.
  if (storeerror != 0) return;
  block.Set(kBlockLastAddress, contents);
  block.Set(kBlockSwapHandle, handle);
  vheapfree(contents, size);
  block.Set(kBlockSwapped, true);
  block.Set(kBlockContents, kNil);
}

void vpswapin(Block block) {
  if (!Swapped(block)) return;
  FarPtr contents;
  vheapalloc(contents, block.Get(kBlockSize));
  block.Set(kBlockContents, contents);
  const uint32_t handle = block.Get(kBlockSwapHandle);
  swapread(contents, handle);
  swapfree(handle);
  block.Set(kBlockSwapped, false);
  block.Set(kBlockSwapHandle, 0);
  Unlink(block);
  MakeNewest(block);
  RebindVariable(block, contents);
}

bool vpmakeroom(int32_t size) {
  // Kept, not simply cleared, so that a pass started from inside another leaves it running.
  const bool outer_pass = swappassrunning;
  swappassrunning = true;
  for (Block block : BlocksNewestFirst()) {
    if (vheapmaxavail() >= size) break;
    if (InMemory(block) && !Protected(block)) vpswapout(block);
  }
  if (vheapmaxavail() < size) {
    for (Block block : BlocksNewestFirst()) {
      if (InMemory(block)) vpswapout(block);
    }
    // The protected blocks come back packed at the bottom of the upper area.
    for (Block block : BlocksNewestFirst()) {
      if (Protected(block)) vpswapin(block);
    }
  }
  swappassrunning = outer_pass;
  return vheapmaxavail() >= size;
}

void vpuse(Block block) {
  vpswapin(block);
  block.Set(kBlockLocked, true);
  block.Set(kBlockLevel, vaccesslevel);
}

void vpaccess(Block block, PointerVariable variable) {
  vpswapin(block);
  if (!block.Get(kBlockBound).nil()) {
    vheapfatal(219, "cannot have more than one vpaccess on the same variable.");
  }
  block.Set(kBlockBound, variable);
  block.Set(kBlockLevel, vaccesslevel);
  block.Set(kBlockLocked, true);
  variable.Set(kPointerValue, BlockContents(block));
}

void vprelease(Block block) {
  block.Set(kBlockLocked, false);
  block.Set(kBlockBound, kNil);
  block.Set(kBlockLevel, 0);
}

void vpsetlevel(uint8_t level) {
  vaccesslevel = level;
  for (Block block : BlocksNewestFirst()) {
    if (Locked(block) && Swapped(block) && block.Get(kBlockLevel) == level) vpswapin(block);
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
