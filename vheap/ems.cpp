#include "vheap/ems.h"

#include <algorithm>
#include <string_view>

#include "pc/core/interrupts.h"
#include "pc/dos/dos.h"
#include "vheap/heap.h"

namespace vheap {

uint16_t emsstatus = 0;

namespace {

constexpr uint8_t kEmsVector = 0x67;
constexpr std::string_view kDriverName = "EMMXXXX0";
constexpr uint16_t kDriverNameOffset = 10;

uint16_t Request(pc::Registers& registers) {
  pc::Intr(kEmsVector, registers);
  return registers.ah();
}

Chunk NewChunk(uint16_t handle, uint16_t pages) {
  const Chunk chunk = NewRecord<Chunk>();
  chunk.Set(kChunkNext, kNil);
  chunk.Set(kChunkHandle, handle);
  chunk.Set(kChunkPages, pages);
  return chunk;
}

Chunk LastChunk(EmsStore store) {
  Chunk last = store.Get(kEmsChunkChain);
  while (!last.Get(kChunkNext).nil()) last = last.Get(kChunkNext);
  return last;
}

// The pages to ask for when page lies past the allocation: at least emsgrowpages while the
// driver has them, all it has left when that is fewer but still enough, else just enough.
uint32_t GrowthRequest(uint32_t need, uint16_t unallocated) {
  if (need < emsgrowpages && emsgrowpages <= unallocated) return emsgrowpages;
  if (need < unallocated && unallocated < emsgrowpages) return unallocated;
  return need;
}

// More pages for a position at or past the allocation's end.
void Grow(EmsStore store, uint16_t page) {
  uint16_t total = 0, unallocated = 0;
  emsstatus = emspagecount(total, unallocated);
  if (emsstatus != 0) return;
  const uint16_t held = store.Get(kEmsPagesHeld);
  const uint32_t request = GrowthRequest(uint32_t(page) + 1 - held, unallocated);
  uint16_t handle = 0;
  emsstatus = emsallocate(uint16_t(request), handle);
  if (emsstatus != 0) return;
  // The record first: making it may swap, and a swap may grow this store by a chunk of its own.
  const Chunk chunk = NewChunk(handle, uint16_t(request));
  LastChunk(store).Set(kChunkNext, chunk);
  store.Set(kEmsPagesHeld, uint16_t(held + request));
}

// The chunk that holds store page, and page made relative to it.
Chunk ChunkOf(EmsStore store, uint16_t& page) {
  Chunk chunk = store.Get(kEmsChunkChain);
  while (!chunk.nil() && page >= chunk.Get(kChunkPages)) {
    page = uint16_t(page - chunk.Get(kChunkPages));
    if (chunk.Get(kChunkNext).nil()) break;
    chunk = chunk.Get(kChunkNext);
  }
  return chunk;
}

enum class Direction { kIn, kOut };

// Copies between memory and the store in pieces that end at each page's end, mapping the next
// page after each.
void CopyPieces(EmsStore store, FarPtr memory, int32_t count, Direction direction) {
  int32_t position = store.Get(kEmsPosition);
  while (count > 0) {
    const uint16_t page_offset = store.Get(kEmsPageOffset);
    const int32_t piece = std::min<int32_t>(kEmsPageBytes - page_offset, count);
    const FarPtr frame{store.Get(kEmsFrameSegment), page_offset};
    if (direction == Direction::kIn) {
      CopyBytes(frame, memory, uint32_t(piece));
    } else {
      CopyBytes(memory, frame, uint32_t(piece));
    }
    memory = Advance(memory, piece);
    position += piece;
    emsseek(store, position);
    if (emsstatus != 0) return;
    count -= piece;
  }
}

// The frame, the pages and the first page mapped; on a failed mapping the pages go back, and
// the mapping's error is the one reported.
void OpenPages(EmsStore store, Chunk chunk, uint16_t pages) {
  uint16_t frame_segment = 0;
  emsstatus = emsframe(frame_segment);
  if (emsstatus != 0) return;
  store.Set(kEmsFrameSegment, frame_segment);
  uint16_t handle = 0;
  emsstatus = emsallocate(pages, handle);
  if (emsstatus != 0) return;
  chunk.Set(kChunkHandle, handle);
  emsstatus = emsmap(handle, 0, 0);
  if (emsstatus != 0) emsrelease(handle);
}

}  // namespace

uint16_t emsframe(uint16_t& frame_segment) {
  pc::Registers registers;
  registers.set_ah(0x41);
  const uint16_t status = Request(registers);
  frame_segment = registers.bx;
  return status;
}

uint16_t emspagecount(uint16_t& total, uint16_t& unallocated) {
  pc::Registers registers;
  registers.set_ah(0x42);
  const uint16_t status = Request(registers);
  total = registers.dx;
  unallocated = registers.bx;
  return status;
}

uint16_t emsallocate(uint16_t pages, uint16_t& handle) {
  pc::Registers registers;
  registers.set_ah(0x43);
  registers.bx = pages;
  const uint16_t status = Request(registers);
  // On failure the caller's handle keeps its value.
  if (status == 0) handle = registers.dx;
  return status;
}

uint16_t emsmap(uint16_t handle, uint16_t logical, uint8_t physical) {
  pc::Registers registers;
  registers.set_ah(0x44);
  registers.set_al(physical);
  registers.bx = logical;
  registers.dx = handle;
  return Request(registers);
}

uint16_t emsrelease(uint16_t handle) {
  pc::Registers registers;
  registers.set_ah(0x45);
  registers.dx = handle;
  return Request(registers);
}

bool emspresent() {
  // Only the vector's segment matters: the device header starts at its offset 0, with the name at
  // offset 10.
  const FarPtr vector = pc::DosGetVector(kEmsVector);
  for (size_t i = 0; i < kDriverName.size(); ++i) {
    if (pc::PeekByte(vector.segment, uint16_t(kDriverNameOffset + i)) != uint8_t(kDriverName[i])) {
      return false;
    }
  }
  return true;
}

FarPtr emsopen(uint16_t pages) {
  emsstatus = 0;
  const EmsStore store = NewRecord<EmsStore>();
  const Chunk chunk = NewChunk(0, pages);
  store.Set(kEmsPageOffset, 0);
  store.Set(kEmsFrameSegment, 0);
  store.Set(kEmsPosition, 0);
  store.Set(kEmsPagesHeld, pages);
  store.Set(kEmsChunkChain, chunk);
  OpenPages(store, chunk, pages);
  if (emsstatus == 0) return store.at();
  // A store that could not open keeps no records in the lower area.
  FreeRecord(chunk);
  FreeRecord(store);
  return kNil;
}

void emsseek(EmsStore store, int32_t position) {
  emsstatus = 0;
  store.Set(kEmsPageOffset, uint16_t(position % kEmsPageBytes));
  store.Set(kEmsPosition, position);
  uint16_t page = uint16_t(position / kEmsPageBytes);
  if (page >= store.Get(kEmsPagesHeld)) {
    Grow(store, page);
    if (emsstatus != 0) return;
  }
  const Chunk chunk = ChunkOf(store, page);
  emsstatus = emsmap(chunk.Get(kChunkHandle), page, 0);
}

void emswrite(EmsStore store, FarPtr source, int32_t count) {
  emsstatus = 0;
  const int32_t position = store.Get(kEmsPosition);
  emsseek(store, position + count);  // the allocation covers the whole range first
  if (emsstatus != 0) return;
  emsseek(store, position);
  if (emsstatus != 0) return;
  CopyPieces(store, source, count, Direction::kIn);
}

void emsread(EmsStore store, FarPtr destination, int32_t count) {
  emsstatus = 0;
  CopyPieces(store, destination, count, Direction::kOut);
}

void emsclose(EmsStore store) {
  emsstatus = 0;
  for (Chunk chunk = store.Get(kEmsChunkChain); !chunk.nil(); chunk = chunk.Get(kChunkNext)) {
    emsstatus = emsrelease(chunk.Get(kChunkHandle));
    if (emsstatus != 0) return;  // later handles stay allocated
  }
}

void FreeEmsRecords(EmsStore store) {
  for (Chunk chunk = store.Get(kEmsChunkChain); !chunk.nil();) {
    const Chunk next = chunk.Get(kChunkNext);
    FreeRecord(chunk);
    chunk = next;
  }
  FreeRecord(store);
}

void ResetEms() {
  emsstatus = 0;
}

}  // namespace vheap
