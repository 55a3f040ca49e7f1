#include "vheap/swap.h"

#include <algorithm>

#include "kit/base/record_file.h"
#include "pc/bios/speaker.h"
#include "pc/core/random.h"
#include "pc/dos/dos.h"
#include "pc/dos/runtime_files.h"
#include "vheap/ems.h"
#include "vheap/heap.h"

namespace vheap {

FarPtr emsswapstore;
FarPtr swapfilestore;
bool emstried = false;
uint16_t storeerror = 0;

namespace {

constexpr uint16_t kTemporaryMode = 2;
constexpr int32_t kMaxDiskPiece = 32768;
constexpr uint16_t kSpeakerTickHz = 100;
// Names tried when another node creates the same name between our test and our create.
constexpr int kNameAttempts = 16;
const kit::Text kSwapTag = "VDSP";

// The swap file's own file variable. It owns a descriptor of the host, so it stays native;
// there is one swap file at most.
pc::ByteFile swap_file;

// Operation numbers for the hooks.
enum StoreOperation : int32_t {
  kOpAlloc = 1,
  kOpFree = 2,
  kOpGet = 3,
  kOpPut = 4,
  kOpClose = 5,
  kOpOpen = 6
};
enum SwapOperation : int32_t { kOpRead = 1, kOpWrite = 2, kOpSwapFree = 3, kOpCloseAll = 4 };

// Each region-layer operation works in read/write mode and puts back the mode it found, also
// when one calls another: the kit runs with read-only opening.
class ReadWriteMode {
 public:
  ReadWriteMode() : saved_(pc::file_mode) { pc::file_mode = pc::kAccessReadWrite; }
  ~ReadWriteMode() { pc::file_mode = saved_; }
  ReadWriteMode(const ReadWriteMode&) = delete;
  ReadWriteMode& operator=(const ReadWriteMode&) = delete;

 private:
  uint8_t saved_;
};

bool IsEms(FarPtr store) {
  return GetFlag(store, kStoreIsEms);
}

FarPtr EmsPages(FarPtr store) {
  return GetFar(store, kStoreBacking);
}

// A short tick of the speaker on the local machine for every expanded-memory access.
void SpeakerTick() {
  pc::Sound(kSpeakerTickHz);
  pc::NoSound();
}

enum class Direction { kRead, kWrite };

void FileTransfer(FarPtr memory, int32_t count, Direction direction) {
  pc::IoResult();
  int error = 0;
  while (count > 0 && error == 0) {
    const int32_t piece = std::min(count, kMaxDiskPiece);
    if (direction == Direction::kRead) {
      const size_t done = swap_file.BlockRead(BytesAt(memory), size_t(piece));
      error = pc::IoResult();
      if (error == 0 && done != size_t(piece)) error = pc::kIoDiskRead;
    } else {
      const size_t done = swap_file.BlockWrite(BytesAt(memory), size_t(piece));
      error = pc::IoResult();
      if (error == 0 && done != size_t(piece)) error = pc::kIoDiskWrite;
    }
    memory = Advance(memory, piece);
    count -= piece;
  }
  storeerror = uint16_t(error);
}

void FreeRegionRecords(FarPtr store) {
  FarPtr region = GetFar(store, kStoreRegionList);
  while (region != kNil) {
    const FarPtr next = GetFar(region, kRegionNext);
    vheapfree(region, kRegionRecordBytes);
    region = next;
  }
  SetFar(store, kStoreRegionList, kNil);
}

// Removes region from the list (prev is the record before it, nil at the head) and frees it.
void DropRegion(FarPtr store, FarPtr prev, FarPtr region) {
  const FarPtr next = GetFar(region, kRegionNext);
  if (prev == kNil) {
    SetFar(store, kStoreRegionList, next);
  } else {
    SetFar(prev, kRegionNext, next);
  }
  vheapfree(region, kRegionRecordBytes);
}

void WriteHeader(uint8_t* header, int32_t length, int32_t size, const kit::Text& tag) {
  for (int i = 0; i < 4; ++i) {
    header[i] = uint8_t(uint32_t(length) >> (8 * i));
    header[4 + i] = uint8_t(uint32_t(size) >> (8 * i));
  }
  const kit::Text cut = tag.Cut(4);
  header[8] = uint8_t(cut.size());
  for (int i = 0; i < 4; ++i) header[9 + i] = i < int(cut.size()) ? cut[i] : 0;
  header[13] = 0;  // not free
  uint16_t sum = 0;
  for (int i = 0; i < 14; ++i) sum = uint16_t(sum + header[i]);
  header[14] = uint8_t(sum);
  header[15] = uint8_t(sum >> 8);
}

// One region header as the program's own variable: in its data segment, below the heap, so
// that no store operation needs the heap (which may be making room when it calls us).
class HeaderBuffer {
 public:
  FarPtr at() const { return kHeaderScratch; }
  int32_t DataSize() const { return GetLong(kHeaderScratch, 4); }

 private:
  static constexpr FarPtr kHeaderScratch{0x0F00, 0x0000};
};

FarPtr StoreOf(uint32_t handle) {
  return (handle & kEmsHandleBit) != 0 ? emsswapstore : swapfilestore;
}

int32_t PositionOf(uint32_t handle) {
  return int32_t(handle & ~kEmsHandleBit);
}

bool DriveHoldsSwapFile() {
  return pc::DosDiskTotalBytes(pc::DosGetDiskFree(0)) > kSwapFileDriveMinimum;
}

FarPtr NewStoreRecord(uint16_t mode, bool ems) {
  FarPtr store;
  vheapalloclow(store, kStoreRecordBytes);
  SetFar(store, kStoreRegionList, kNil);
  SetLong(store, kStoreEnd, 0);
  SetWord(store, kStoreMode, mode);
  SetFlag(store, kStoreIsEms, ems);
  SetFar(store, kStoreBacking, kNil);
  return store;
}

}  // namespace

int32_t RegionLength(int32_t size) {
  return 16 * (size / 16 + 1) + (size % 16 != 0 ? 16 : 0);
}

void storeseek(FarPtr store, int32_t position) {
  ReadWriteMode mode;
  if (IsEms(store)) {
    SpeakerTick();
    emsseek(EmsPages(store), position);
    storeerror = emsstatus;
    return;
  }
  pc::IoResult();
  swap_file.Seek(position);
  storeerror = uint16_t(pc::IoResult());
}

void storeread(FarPtr store, FarPtr destination, int32_t count) {
  ReadWriteMode mode;
  if (IsEms(store)) {
    SpeakerTick();
    emsread(EmsPages(store), destination, count);
    storeerror = emsstatus;
    return;
  }
  FileTransfer(destination, count, Direction::kRead);
}

void storewrite(FarPtr store, FarPtr source, int32_t count) {
  ReadWriteMode mode;
  if (IsEms(store)) {
    SpeakerTick();
    emswrite(EmsPages(store), source, count);
    storeerror = emsstatus;
    return;
  }
  FileTransfer(source, count, Direction::kWrite);
}

FarPtr storeopenems() {
  ReadWriteMode mode;
  FarPtr store = NewStoreRecord(0, true);
  uint16_t total = 0, unallocated = 0;
  storeerror = emspagecount(total, unallocated);
  if (storeerror == 0) {
    const FarPtr pages = emsopen(std::min(unallocated, emsmaxpages));
    storeerror = emsstatus;
    if (storeerror == 0) {
      SetFar(store, kStoreBacking, pages);
      return store;
    }
  }
  vheapfree(store, kStoreRecordBytes);
  storeerrorhook(kOpOpen);
  return kNil;
}

FarPtr storeopenfile(const kit::Text& name, uint16_t file_mode) {
  ReadWriteMode mode;
  FarPtr store = NewStoreRecord(file_mode, false);
  pc::IoResult();
  storeerror = 0;
  swap_file.Assign(name.str());
  // Create-new: a name another node has just taken is never emptied.
  swap_file.RewriteNew();
  storeerror = uint16_t(pc::IoResult());
  if (storeerror != 0) {
    FreeRegionRecords(store);
    vheapfree(store, kStoreRecordBytes);
    storeerrorhook(kOpOpen);
    return kNil;
  }
  // The name goes at once and the open handle stays: however the door ends, even killed, the
  // file is gone with it.
  pc::DosErase(name.str());
  return store;
}

void storeclose(FarPtr store) {
  ReadWriteMode mode;
  if (IsEms(store)) {
    const FarPtr pages = EmsPages(store);
    emsclose(pages);
    storeerror = emsstatus;
    for (FarPtr chunk = GetFar(pages, kEmsChunkChain); chunk != kNil;) {
      const FarPtr next = GetFar(chunk, kChunkNext);
      vheapfree(chunk, kChunkRecordBytes);
      chunk = next;
    }
    vheapfree(pages, kEmsStoreRecordBytes);
  } else {
    pc::IoResult();
    swap_file.Close();
    storeerror = uint16_t(pc::IoResult());
    // Its name was erased when it was opened; erasing by name now could only hit another
    // node's new file of the same name.
  }
  FreeRegionRecords(store);
  vheapfree(store, kStoreRecordBytes);
  if (storeerror != 0) storeerrorhook(kOpClose);
}

int32_t storealloc(FarPtr store, int32_t size, const kit::Text& tag) {
  ReadWriteMode mode;
  storeerror = 0;
  const int32_t length = RegionLength(size);
  HeaderBuffer header;
  WriteHeader(BytesAt(header.at()), length, size, tag);
  int32_t position = -1;
  // Reuse: the first free region, from the top, that is long enough.
  FarPtr prev = kNil;
  for (FarPtr region = GetFar(store, kStoreRegionList); region != kNil;
       prev = region, region = GetFar(region, kRegionNext)) {
    const int32_t start = GetLong(region, kRegionStart);
    const int32_t end = GetLong(region, kRegionEnd);
    if (!GetFlag(region, kRegionFree) || end - start < length) continue;
    position = start;
    // The free region gives up the reused bytes and the byte that separates regions.
    SetLong(region, kRegionStart, position + length + 1);
    if (position + length + 1 > end) DropRegion(store, prev, region);
    break;
  }
  if (position < 0) {
    position = GetLong(store, kStoreEnd);
    if (IsEms(store)) storeseek(store, position + length + 1);  // so that the pages exist
    if (storeerror == 0) SetLong(store, kStoreEnd, position + length + 1);
  }
  if (storeerror == 0) storeseek(store, position);
  if (storeerror == 0) storewrite(store, header.at(), kRegionHeaderBytes);
  if (storeerror == 0) {
    FarPtr region;
    vheapalloclow(region, kRegionRecordBytes);
    SetLong(region, kRegionStart, position);
    SetLong(region, kRegionEnd, position + length);
    const kit::Text cut = tag.Cut(4);
    SetByte(region, kRegionTag, uint8_t(cut.size()));
    for (int i = 0; i < 4; ++i) {
      SetByte(region, kRegionTag + 1 + i, i < int(cut.size()) ? cut[i] : 0);
    }
    SetFlag(region, kRegionFree, false);
    // Sorted highest first: before the first record whose end is not above its start.
    FarPtr before = kNil;
    FarPtr at = GetFar(store, kStoreRegionList);
    while (at != kNil && GetLong(at, kRegionEnd) > position) {
      before = at;
      at = GetFar(at, kRegionNext);
    }
    SetFar(region, kRegionNext, at);
    if (before == kNil) {
      SetFar(store, kStoreRegionList, region);
    } else {
      SetFar(before, kRegionNext, region);
    }
  }
  if (storeerror != 0) storeerrorhook(kOpAlloc);
  return position;
}

void storefree(FarPtr store, int32_t position) {
  ReadWriteMode mode;
  storeerror = 0;
  FarPtr region = GetFar(store, kStoreRegionList);
  while (region != kNil && GetLong(region, kRegionStart) != position) {
    region = GetFar(region, kRegionNext);
  }
  if (region == kNil || GetFlag(region, kRegionFree)) {
    storeerror = kRegionNotReserved;
    storeerrorhook(kOpFree);
    return;
  }
  SetFlag(region, kRegionFree, true);
  // Free regions at the top are dropped: the store ends where they began.
  for (FarPtr head = GetFar(store, kStoreRegionList);
       head != kNil && GetFlag(head, kRegionFree) &&
       GetLong(head, kRegionEnd) + 1 >= GetLong(store, kStoreEnd);
       head = GetFar(store, kStoreRegionList)) {
    SetLong(store, kStoreEnd, GetLong(head, kRegionStart));
    DropRegion(store, kNil, head);
  }
  // Neighbouring free regions merge, the upper one taking the lower one's start.
  for (bool merged = true; merged;) {
    merged = false;
    for (FarPtr a = GetFar(store, kStoreRegionList); a != kNil; a = GetFar(a, kRegionNext)) {
      for (FarPtr b = GetFar(a, kRegionNext);
           b != kNil && GetFlag(a, kRegionFree) && GetFlag(b, kRegionFree) &&
           GetLong(b, kRegionEnd) + 1 == GetLong(a, kRegionStart);
           b = GetFar(a, kRegionNext)) {
        SetLong(a, kRegionStart, GetLong(b, kRegionStart));
        DropRegion(store, a, b);
        merged = true;
      }
    }
  }
}

void storeget(FarPtr store, FarPtr destination, int32_t position) {
  ReadWriteMode mode;
  HeaderBuffer header;
  storeseek(store, position);
  if (storeerror == 0) storeread(store, header.at(), kRegionHeaderBytes);
  if (storeerror == 0) storeread(store, destination, header.DataSize());
  if (storeerror != 0) storeerrorhook(kOpGet);
}

void storeput(FarPtr store, FarPtr source, int32_t position) {
  ReadWriteMode mode;
  HeaderBuffer header;
  storeseek(store, position);
  if (storeerror == 0) storeread(store, header.at(), kRegionHeaderBytes);
  if (storeerror == 0) storewrite(store, source, header.DataSize());
  if (storeerror != 0) storeerrorhook(kOpPut);
}

kit::Text swapfilename() {
  for (;;) {
    std::string name;
    for (int i = 0; i < 8; ++i) name.push_back(char('A' + pc::Random(26)));
    if (!kit::FileExists(name + ".vmf")) return kit::Text(name + ".vmf");
  }
}

uint32_t swapwrite(FarPtr source, int32_t size) {
  FarPtr chosen = kNil;
  uint32_t handle = 0;
  if (emsswapstore == kNil && !emstried && emspresent()) {
    emsswapstore = storeopenems();
    emstried = true;
  }
  if (emsswapstore != kNil) {
    handle = uint32_t(storealloc(emsswapstore, size, kSwapTag));
    if (storeerror == 0) chosen = emsswapstore;
  }
  if (chosen == kNil && swapfilestore == kNil) {
    if (DriveHoldsSwapFile()) {
      // A fresh name again when another node took ours between the test and the create.
      for (int attempt = 0; attempt < kNameAttempts && swapfilestore == kNil; ++attempt) {
        swapfilestore = storeopenfile(swapfilename(), kTemporaryMode);
        if (storeerror != pc::kDosFileExists) break;
      }
    } else {
      storeerror = kNoSwapFileDrive;
    }
  }
  if (chosen == kNil && swapfilestore != kNil) {
    handle = uint32_t(storealloc(swapfilestore, size, kSwapTag));
    if (storeerror == 0) chosen = swapfilestore;
  }
  if (chosen != kNil) {
    storeput(chosen, source, int32_t(handle));
    if (storeerror != 0) {
      // The region was reserved but holds nothing: give it back, keeping the write's error.
      const uint16_t error = storeerror;
      storefree(chosen, int32_t(handle));
      storeerror = error;
    }
    if (chosen == emsswapstore) handle |= kEmsHandleBit;
  }
  if (storeerror != 0) swaperrorhook(kOpWrite);
  return handle;
}

void swapread(FarPtr destination, uint32_t handle) {
  const FarPtr store = StoreOf(handle);
  if (store == kNil) {
    storeerror = kRegionNotReserved;
  } else {
    storeget(store, destination, PositionOf(handle));
  }
  if (storeerror != 0) swaperrorhook(kOpRead);
}

void swapfree(uint32_t handle) {
  const FarPtr store = StoreOf(handle);
  if (store == kNil) {
    storeerror = kRegionNotReserved;
  } else {
    storefree(store, PositionOf(handle));
  }
  if (storeerror != 0) swaperrorhook(kOpSwapFree);
}

void swapcloseall() {
  storeerror = 0;
  uint16_t error = 0;
  if (emsswapstore != kNil) {
    storeclose(emsswapstore);
    error = storeerror;
  }
  if (swapfilestore != kNil) {
    storeclose(swapfilestore);
    if (error == 0) error = storeerror;
  }
  storeerror = error;
  if (storeerror != 0) swaperrorhook(kOpCloseAll);
}

void ResetSwap() {
  emsswapstore = swapfilestore = kNil;
  emstried = false;
  storeerror = 0;
  if (swap_file.IsOpen()) swap_file.Close();
  pc::IoResult();
}

}  // namespace vheap
