/*
 * Resets users before what they use: blocks, swap stores, expanded memory, then heap.
 */
#include "vheap/reset.h"

#include "vheap/ems.h"
#include "vheap/heap.h"
#include "vheap/swap.h"
#include "vheap/virtual_blocks.h"

namespace vheap {

void ResetVirtualHeap() {
  ResetVirtualBlocks();
  ResetSwap();
  ResetEms();
  ResetHeap();
}

}  // namespace vheap
