// Virtual blocks: memory whose contents may be swapped out whenever the heap needs room and
// brought back on demand, possibly at another address. A lock holds at the current access level
// only; a pointer variable bound with vpaccess is rewritten whenever its block comes back.
#pragma once

#include <cstdint>

#include "vheap/far_memory.h"

namespace vheap {

// The block record (from the lower area):
inline constexpr uint32_t kBlockOlder = 0;         // far pointer
inline constexpr uint32_t kBlockNewer = 4;         // far pointer
inline constexpr uint32_t kBlockSize = 8;          // 32-bit signed
inline constexpr uint32_t kBlockContents = 12;     // far pointer; nil while swapped out
inline constexpr uint32_t kBlockLocked = 16;       // flag
inline constexpr uint32_t kBlockSwapped = 17;      // flag
inline constexpr uint32_t kBlockSwapHandle = 18;   // 32-bit
inline constexpr uint32_t kBlockBound = 22;        // far address of the bound pointer variable
inline constexpr uint32_t kBlockLastAddress = 26;  // far pointer
inline constexpr uint32_t kBlockLevel = 30;        // 8-bit
inline constexpr int32_t kBlockRecordBytes = 31;

// The newest block (head of the list) and the access level shared by all blocks.
extern FarPtr vblocklist;
extern uint8_t vaccesslevel;

void vpnew(FarPtr& block, int32_t size);
void vpdispose(FarPtr block);
void vpswapout(FarPtr block);
void vpswapin(FarPtr block);
bool vpmakeroom(int32_t size);
// Brings the block in and locks it at the current level.
void vpuse(FarPtr block);
// As vpuse, and binds the pointer variable that lies at the far address variable (in a record
// of the address space), setting it to the contents' address.
void vpaccess(FarPtr block, FarPtr variable);
void vprelease(FarPtr block);
void vpsetlevel(uint8_t level);
void vpenterlevel();
void vpleavelevel();

// Where the block's contents lie now; nil while swapped out.
FarPtr BlockContents(FarPtr block);

void ResetVirtualBlocks();

}  // namespace vheap
