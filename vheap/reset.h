// The memory manager put back to its start values: not set up, no stores, no blocks.
#pragma once

namespace vheap {

// Calls the reset of every module of the memory manager; a new one adds its reset here. The
// kit's door form calls it from kit::ResetKit.
void ResetVirtualHeap();

}  // namespace vheap
