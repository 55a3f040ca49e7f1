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

RegionTag FarCodec<RegionTag>::Read(const uint8_t* at) {
  const size_t length = std::min<size_t>(at[0], kWidth - 1);
  return RegionTag{kit::Text(std::string_view(reinterpret_cast<const char*>(at + 1), length))};
}

void FarCodec<RegionTag>::Write(uint8_t* at, const RegionTag& tag) {
  const kit::Text cut = tag.text.Cut(kWidth - 1);
  at[0] = uint8_t(cut.size());
  for (uint32_t i = 0; i + 1 < kWidth; ++i) at[1 + i] = i < cut.size() ? cut[i] : 0;
}

namespace {

constexpr uint16_t kTemporaryMode = 2;
constexpr uint16_t kEmsMode = 0;
constexpr int32_t kMaxDiskPiece = 32768;
constexpr uint16_t kSpeakerTickHz = 100;
// Names tried when another node creates the same name between our test and our create.
constexpr int kNameAttempts = 16;
const kit::Text kSwapTag = "VDSP";

// One region header as the program's own variable: in its data segment, below the heap, so
// that no store operation needs the heap (which may be making room when it calls us).
constexpr RegionHeader kHeaderScratch{FarPtr{0x0F00, 0x0000}};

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
struct ReadWriteMode : pc::FileModeScope {
  ReadWriteMode() : pc::FileModeScope(pc::kAccessReadWrite) {}
};

// A short tick of the speaker on the local machine for every expanded-memory access.
void SpeakerTick() {
  pc::Sound(kSpeakerTickHz);
  pc::NoSound();
}

enum class Direction { kRead, kWrite };

// One piece of a disk transfer, read or written whole (a short transfer is an I/O error).
int FilePiece(FarPtr memory, int32_t piece, Direction direction) {
  const bool read = direction == Direction::kRead;
  const size_t done = read ? swap_file.BlockRead(BytesAt(memory), size_t(piece))
                           : swap_file.BlockWrite(BytesAt(memory), size_t(piece));
  const int error = pc::IoResult();
  if (error != 0 || done == size_t(piece)) return error;
  return read ? pc::kIoDiskRead : pc::kIoDiskWrite;
}

void FileTransfer(FarPtr memory, int32_t count, Direction direction) {
  pc::IoResult();
  int error = 0;
  while (count > 0 && error == 0) {
    const int32_t piece = std::min(count, kMaxDiskPiece);
    error = FilePiece(memory, piece, direction);
    memory = Advance(memory, piece);
    count -= piece;
  }
  storeerror = uint16_t(error);
}

// storeread and storewrite: the EMS page store, or the swap file.
void Transfer(SwapStore store, FarPtr memory, int32_t count, Direction direction) {
  const ReadWriteMode read_write;
  if (!store.Get(kStoreIsEms)) {
    FileTransfer(memory, count, direction);
    return;
  }
  SpeakerTick();
  if (direction == Direction::kRead) {
    emsread(store.Get(kStoreBacking), memory, count);
  } else {
    emswrite(store.Get(kStoreBacking), memory, count);
  }
  storeerror = emsstatus;
}

void FreeRegionRecords(SwapStore store) {
  for (Region region = store.Get(kStoreRegionList); !region.nil();) {
    const Region next = region.Get(kRegionNext);
    FreeRecord(region);
    region = next;
  }
  store.Set(kStoreRegionList, kNil);
}

// Removes region from the list (before is the record in front of it, nil at the head) and
// frees it.
void DropRegion(SwapStore store, Region before, Region region) {
  const Region next = region.Get(kRegionNext);
  if (before.nil()) {
    store.Set(kStoreRegionList, next);
  } else {
    before.Set(kRegionNext, next);
  }
  FreeRecord(region);
}

uint16_t CheckSum(RegionHeader header) {
  const uint8_t* bytes = BytesAt(header.at());
  uint16_t sum = 0;
  for (uint32_t i = 0; i < kHeaderCheckSum.offset(); ++i) sum = uint16_t(sum + bytes[i]);
  return sum;
}

void WriteHeader(RegionHeader header, int32_t length, int32_t size, const kit::Text& tag) {
  header.Set(kHeaderLength, length);
  header.Set(kHeaderDataSize, size);
  header.Set(kHeaderTag, RegionTag{tag});
  header.Set(kHeaderFree, false);
  header.Set(kHeaderCheckSum, CheckSum(header));
}

// Reuse: the first free region, from the top, that is long enough gives up its front, and the
// byte that separates regions; -1 when there is none.
int32_t ReuseFreeRegion(SwapStore store, int32_t length) {
  Region before;
  for (Region region = store.Get(kStoreRegionList); !region.nil();
       before = region, region = region.Get(kRegionNext)) {
    const int32_t start = region.Get(kRegionStart);
    const int32_t end = region.Get(kRegionEnd);
    if (!region.Get(kRegionFree) || end - start < length) continue;
    region.Set(kRegionStart, start + length + 1);
    if (start + length + 1 > end) DropRegion(store, before, region);
    return start;
  }
  return -1;
}

// A region at the store's end; expanded memory gets its pages first.
int32_t AppendRegion(SwapStore store, int32_t length) {
  const int32_t position = store.Get(kStoreEnd);
  if (store.Get(kStoreIsEms)) storeseek(store, position + length + 1);
  if (storeerror == 0) store.Set(kStoreEnd, position + length + 1);
  return position;
}

// The region's record, in its place in the list, highest first: before the first record whose
// end is not above its start.
void AddRegionRecord(SwapStore store, int32_t position, int32_t length, const kit::Text& tag) {
  const Region region = NewRecord<Region>();
  region.Set(kRegionStart, position);
  region.Set(kRegionEnd, position + length);
  region.Set(kRegionTag, RegionTag{tag});
  region.Set(kRegionFree, false);
  Region before;
  Region at = store.Get(kStoreRegionList);
  while (!at.nil() && at.Get(kRegionEnd) > position) {
    before = at;
    at = at.Get(kRegionNext);
  }
  region.Set(kRegionNext, at);
  if (before.nil()) {
    store.Set(kStoreRegionList, region);
  } else {
    before.Set(kRegionNext, region);
  }
}

Region FindRegion(SwapStore store, int32_t position) {
  Region region = store.Get(kStoreRegionList);
  while (!region.nil() && region.Get(kRegionStart) != position) region = region.Get(kRegionNext);
  return region;
}

// Free regions at the top are dropped: the store ends where they began.
void DropFreeTop(SwapStore store) {
  for (Region head = store.Get(kStoreRegionList);
       !head.nil() && head.Get(kRegionFree) && head.Get(kRegionEnd) + 1 >= store.Get(kStoreEnd);
       head = store.Get(kStoreRegionList)) {
    store.Set(kStoreEnd, head.Get(kRegionStart));
    DropRegion(store, kNil, head);
  }
}

// Whether lower, the region after upper in the list, is free and ends just below it.
bool MergesInto(Region upper, Region lower) {
  return !lower.nil() && upper.Get(kRegionFree) && lower.Get(kRegionFree) &&
         lower.Get(kRegionEnd) + 1 == upper.Get(kRegionStart);
}

// Neighbouring free regions merge, the upper one taking the lower one's start.
void MergeFreeNeighbours(SwapStore store) {
  for (bool merged = true; merged;) {
    merged = false;
    for (Region a = store.Get(kStoreRegionList); !a.nil(); a = a.Get(kRegionNext)) {
      for (Region b = a.Get(kRegionNext); MergesInto(a, b); b = a.Get(kRegionNext)) {
        a.Set(kRegionStart, b.Get(kRegionStart));
        DropRegion(store, a, b);
        merged = true;
      }
    }
  }
}

// The header at position, read into the scratch; what follows it is the region's data.
RegionHeader ReadHeader(SwapStore store, int32_t position) {
  storeseek(store, position);
  if (storeerror == 0) storeread(store, kHeaderScratch.at(), RegionHeader::kBytes);
  return kHeaderScratch;
}

SwapStore NewStoreRecord(uint16_t mode, bool ems) {
  const SwapStore store = NewRecord<SwapStore>();
  store.Set(kStoreRegionList, kNil);
  store.Set(kStoreEnd, 0);
  store.Set(kStoreMode, mode);
  store.Set(kStoreIsEms, ems);
  store.Set(kStoreBacking, kNil);
  return store;
}

FarPtr StoreOf(uint32_t handle) {
  return (handle & kEmsHandleBit) != 0 ? emsswapstore : swapfilestore;
}

int32_t PositionOf(uint32_t handle) {
  return int32_t(handle & ~kEmsHandleBit);
}

bool DriveHoldsSwapFile() {
  return pc::DosDiskTotalBytes(pc::DosGetDiskFree(0)) > kSwapFileDriveMinimum;
}

// Expanded memory is tried once, on the first swap-out that finds a driver.
void OpenEmsOnce() {
  if (emsswapstore != kNil || emstried || !emspresent()) return;
  emsswapstore = storeopenems();
  emstried = true;
}

void OpenSwapFile() {
  if (!DriveHoldsSwapFile()) {
    storeerror = kNoSwapFileDrive;
    return;
  }
  // A fresh name again when another node took ours between the test and the create.
  for (int attempt = 0; attempt < kNameAttempts && swapfilestore == kNil; ++attempt) {
    swapfilestore = storeopenfile(swapfilename(), kTemporaryMode);
    if (storeerror != pc::kDosFileExists) break;
  }
}

// The region for size bytes in store, if it is open and takes it: the store, or nil.
FarPtr ReserveIn(FarPtr store, int32_t size, uint32_t& handle) {
  if (store == kNil) return kNil;
  handle = uint32_t(storealloc(store, size, kSwapTag));
  return storeerror == 0 ? store : kNil;
}

// The block's bytes into the region; a region that could not be written is given back, and
// the write's error kept.
void FillRegion(FarPtr store, FarPtr source, uint32_t handle) {
  storeput(store, source, int32_t(handle));
  if (storeerror == 0) return;
  const uint16_t error = storeerror;
  storefree(store, int32_t(handle));
  storeerror = error;
}

}  // namespace

int32_t RegionLength(int32_t size) {
  return 16 * (size / 16 + 1) + (size % 16 != 0 ? 16 : 0);
}

void storeseek(SwapStore store, int32_t position) {
  const ReadWriteMode read_write;
  if (store.Get(kStoreIsEms)) {
    SpeakerTick();
    emsseek(store.Get(kStoreBacking), position);
    storeerror = emsstatus;
    return;
  }
  pc::IoResult();
  swap_file.Seek(position);
  storeerror = uint16_t(pc::IoResult());
}

void storeread(SwapStore store, FarPtr destination, int32_t count) {
  Transfer(store, destination, count, Direction::kRead);
}

void storewrite(SwapStore store, FarPtr source, int32_t count) {
  Transfer(store, source, count, Direction::kWrite);
}

FarPtr storeopenems() {
  const ReadWriteMode read_write;
  const SwapStore store = NewStoreRecord(kEmsMode, true);
  uint16_t total = 0, unallocated = 0;
  storeerror = emspagecount(total, unallocated);
  if (storeerror == 0) {
    const FarPtr pages = emsopen(std::min(unallocated, emsmaxpages));
    storeerror = emsstatus;
    if (storeerror == 0) {
      store.Set(kStoreBacking, pages);
      return store.at();
    }
  }
  FreeRecord(store);
  storeerrorhook(kOpOpen);
  return kNil;
}

FarPtr storeopenfile(const kit::Text& name, uint16_t mode) {
  const ReadWriteMode read_write;
  const SwapStore store = NewStoreRecord(mode, false);
  pc::IoResult();
  storeerror = 0;
  swap_file.Assign(name.str());
  // Create-new: a name another node has just taken is never emptied.
  swap_file.RewriteNew();
  storeerror = uint16_t(pc::IoResult());
  if (storeerror != 0) {
    FreeRegionRecords(store);
    FreeRecord(store);
    storeerrorhook(kOpOpen);
    return kNil;
  }
  // The name goes at once and the open handle stays: however the door ends, even killed, the
  // file is gone with it.
  pc::DosErase(name.str());
  return store.at();
}

void storeclose(SwapStore store) {
  const ReadWriteMode read_write;
  if (store.Get(kStoreIsEms)) {
    emsclose(store.Get(kStoreBacking));
    storeerror = emsstatus;
    FreeEmsRecords(store.Get(kStoreBacking));
  } else {
    pc::IoResult();
    swap_file.Close();
    storeerror = uint16_t(pc::IoResult());
    // Its name was erased when it was opened; erasing by name now could only hit another
    // node's new file of the same name.
  }
  FreeRegionRecords(store);
  FreeRecord(store);
  if (storeerror != 0) storeerrorhook(kOpClose);
}

int32_t storealloc(SwapStore store, int32_t size, const kit::Text& tag) {
  const ReadWriteMode read_write;
  storeerror = 0;
  const int32_t length = RegionLength(size);
  WriteHeader(kHeaderScratch, length, size, tag);
  int32_t position = ReuseFreeRegion(store, length);
  if (position < 0) position = AppendRegion(store, length);
  if (storeerror == 0) storeseek(store, position);
  if (storeerror == 0) storewrite(store, kHeaderScratch.at(), RegionHeader::kBytes);
  if (storeerror == 0) AddRegionRecord(store, position, length, tag);
  if (storeerror != 0) storeerrorhook(kOpAlloc);
  return position;
}

void storefree(SwapStore store, int32_t position) {
  const ReadWriteMode read_write;
  storeerror = 0;
  const Region region = FindRegion(store, position);
  if (region.nil() || region.Get(kRegionFree)) {
    storeerror = kRegionNotReserved;
    storeerrorhook(kOpFree);
    return;
  }
  region.Set(kRegionFree, true);
  DropFreeTop(store);
  MergeFreeNeighbours(store);
}

void storeget(SwapStore store, FarPtr destination, int32_t position) {
  const ReadWriteMode read_write;
  const RegionHeader header = ReadHeader(store, position);
  if (storeerror == 0) storeread(store, destination, header.Get(kHeaderDataSize));
  if (storeerror != 0) storeerrorhook(kOpGet);
}

void storeput(SwapStore store, FarPtr source, int32_t position) {
  const ReadWriteMode read_write;
  const RegionHeader header = ReadHeader(store, position);
  if (storeerror == 0) storewrite(store, source, header.Get(kHeaderDataSize));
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
  uint32_t handle = 0;
  OpenEmsOnce();
  FarPtr chosen = ReserveIn(emsswapstore, size, handle);
  if (chosen == kNil && swapfilestore == kNil) OpenSwapFile();
  if (chosen == kNil) chosen = ReserveIn(swapfilestore, size, handle);
  if (chosen != kNil) {
    FillRegion(chosen, source, handle);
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
