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

FarPtr FirstChunk(FarPtr store) {
  return GetFar(store, kEmsChunkChain);
}

FarPtr NewChunk(uint16_t handle, uint16_t pages) {
  FarPtr chunk;
  vheapalloclow(chunk, kChunkRecordBytes);
  SetFar(chunk, kChunkNext, kNil);
  SetWord(chunk, kChunkHandle, handle);
  SetWord(chunk, kChunkPages, pages);
  return chunk;
}

// More pages for a position at or past the allocation's end.
void Grow(FarPtr store, uint16_t page) {
  uint16_t total = 0, unallocated = 0;
  emsstatus = emspagecount(total, unallocated);
  if (emsstatus != 0) return;
  const uint16_t held = GetWord(store, kEmsPagesHeld);
  const uint32_t need = uint32_t(page) + 1 - held;
  uint32_t request = need;
  if (need < emsgrowpages && emsgrowpages <= unallocated) {
    request = emsgrowpages;
  } else if (need < unallocated && unallocated < emsgrowpages) {
    request = unallocated;  // all that is left
  }
  uint16_t handle = 0;
  emsstatus = emsallocate(uint16_t(request), handle);
  if (emsstatus != 0) return;
  const FarPtr chunk = NewChunk(handle, uint16_t(request));
  FarPtr last = FirstChunk(store);
  while (GetFar(last, kChunkNext) != kNil) last = GetFar(last, kChunkNext);
  SetFar(last, kChunkNext, chunk);
  SetWord(store, kEmsPagesHeld, uint16_t(held + request));
}

enum class Direction { kIn, kOut };

// Copies between memory and the store in pieces that end at each page's end, mapping the next
// page after each.
void CopyPieces(FarPtr store, FarPtr memory, int32_t count, Direction direction) {
  int32_t position = GetLong(store, kEmsPosition);
  while (count > 0) {
    const uint16_t page_offset = GetWord(store, kEmsPageOffset);
    const int32_t piece = std::min<int32_t>(kEmsPageBytes - page_offset, count);
    const FarPtr frame{GetWord(store, kEmsFrameSegment), page_offset};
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
  FarPtr store;
  vheapalloclow(store, kEmsStoreRecordBytes);
  const FarPtr chunk = NewChunk(0, pages);
  SetWord(store, kEmsPageOffset, 0);
  SetWord(store, kEmsFrameSegment, 0);
  SetLong(store, kEmsPosition, 0);
  SetWord(store, kEmsPagesHeld, pages);
  SetFar(store, kEmsChunkChain, chunk);
  uint16_t frame_segment = 0;
  emsstatus = emsframe(frame_segment);
  if (emsstatus == 0) {
    SetWord(store, kEmsFrameSegment, frame_segment);
    uint16_t handle = 0;
    emsstatus = emsallocate(pages, handle);
    if (emsstatus == 0) {
      SetWord(chunk, kChunkHandle, handle);
      emsstatus = emsmap(handle, 0, 0);
      if (emsstatus == 0) return store;
      emsrelease(handle);  // the mapping's error is the one reported
    }
  }
  // A store that could not open keeps no records in the lower area.
  vheapfree(chunk, kChunkRecordBytes);
  vheapfree(store, kEmsStoreRecordBytes);
  return kNil;
}

void emsseek(FarPtr store, int32_t position) {
  emsstatus = 0;
  SetWord(store, kEmsPageOffset, uint16_t(position % kEmsPageBytes));
  SetLong(store, kEmsPosition, position);
  uint16_t page = uint16_t(position / kEmsPageBytes);
  if (page >= GetWord(store, kEmsPagesHeld)) {
    Grow(store, page);
    if (emsstatus != 0) return;
  }
  FarPtr chunk = FirstChunk(store);
  while (chunk != kNil && page >= GetWord(chunk, kChunkPages)) {
    page = uint16_t(page - GetWord(chunk, kChunkPages));
    if (GetFar(chunk, kChunkNext) == kNil) break;
    chunk = GetFar(chunk, kChunkNext);
  }
  emsstatus = emsmap(GetWord(chunk, kChunkHandle), page, 0);
}

void emswrite(FarPtr store, FarPtr source, int32_t count) {
  emsstatus = 0;
  const int32_t position = GetLong(store, kEmsPosition);
  emsseek(store, position + count);  // the allocation covers the whole range first
  if (emsstatus != 0) return;
  emsseek(store, position);
  if (emsstatus != 0) return;
  CopyPieces(store, source, count, Direction::kIn);
}

void emsread(FarPtr store, FarPtr destination, int32_t count) {
  emsstatus = 0;
  CopyPieces(store, destination, count, Direction::kOut);
}

void emsclose(FarPtr store) {
  emsstatus = 0;
  for (FarPtr chunk = FirstChunk(store); chunk != kNil; chunk = GetFar(chunk, kChunkNext)) {
    emsstatus = emsrelease(GetWord(chunk, kChunkHandle));
    if (emsstatus != 0) return;  // later handles stay allocated
  }
}

void ResetEms() {
  emsstatus = 0;
}

}  // namespace vheap
