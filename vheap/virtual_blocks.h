// Virtual blocks: memory whose contents may be swapped out whenever the heap needs room and
// brought back on demand, possibly at another address. A lock holds at the current access level
// only; a pointer variable bound with vpaccess is rewritten whenever its block comes back.
#pragma once

#include <cstdint>

#include "vheap/far_memory.h"

namespace vheap {

// A pointer variable in the address space, as a record's field would be: what vpaccess binds.
struct PointerVariableLayout {
  static constexpr int32_t kBytes = 4;
};
using PointerVariable = Record<PointerVariableLayout>;
inline constexpr Field<PointerVariableLayout, FarPtr, 0> kPointerValue{};
static_assert(LaidEndToEnd(kPointerValue));

// The block record (from the lower area), in the list of blocks, newest first.
struct BlockLayout {
  static constexpr int32_t kBytes = 31;
};
using Block = Record<BlockLayout>;
inline constexpr Field<BlockLayout, Block, 0> kBlockOlder{};
inline constexpr Field<BlockLayout, Block, 4> kBlockNewer{};
inline constexpr Field<BlockLayout, int32_t, 8> kBlockSize{};
inline constexpr Field<BlockLayout, FarPtr, 12> kBlockContents{};  // nil while swapped out
inline constexpr Field<BlockLayout, bool, 16> kBlockLocked{};
inline constexpr Field<BlockLayout, bool, 17> kBlockSwapped{};
inline constexpr Field<BlockLayout, uint32_t, 18> kBlockSwapHandle{};    // 0 unless swapped
inline constexpr Field<BlockLayout, PointerVariable, 22> kBlockBound{};  // nil: none bound
// Where the contents lay when the block last went out, which the bound variable must still hold.
inline constexpr Field<BlockLayout, FarPtr, 26> kBlockLastAddress{};
inline constexpr Field<BlockLayout, uint8_t, 30> kBlockLevel{};  // the access level of its lock
static_assert(LaidEndToEnd(kBlockOlder, kBlockNewer, kBlockSize, kBlockContents, kBlockLocked,
                           kBlockSwapped, kBlockSwapHandle, kBlockBound, kBlockLastAddress,
                           kBlockLevel));

// The newest block (head of the list) and the access level shared by all blocks.
extern FarPtr vblocklist;
extern uint8_t vaccesslevel;

void vpnew(FarPtr& block, int32_t size);
void vpdispose(Block block);
void vpswapout(Block block);
void vpswapin(Block block);
bool vpmakeroom(int32_t size);
// Brings the block in and locks it at the current level.
void vpuse(Block block);
// As vpuse, and binds the pointer variable (in a record of the address space), setting it to
// the contents' address.
void vpaccess(Block block, PointerVariable variable);
void vprelease(Block block);
void vpsetlevel(uint8_t level);
void vpenterlevel();
void vpleavelevel();

// Where the block's contents lie now; nil while swapped out.
FarPtr BlockContents(Block block);

void ResetVirtualBlocks();

}  // namespace vheap
