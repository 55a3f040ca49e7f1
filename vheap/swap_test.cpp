/*
 * Sends blocks of known bytes out through swapwrite and back through swapread, and compares the
 * region list, handles and error codes with worked values. SwapTest runs its cases once on
 * expanded memory and once on the swap file, while SwapFallbackTest covers refused opens, blocks
 * that do not fit, failed writes and taken names. The stores and storeerror are globals, so the
 * fixtures boot a machine before each test and call ResetSwap after it. Recording hooks show which
 * layer reported a failure, and in what order.
 */
#include "vheap/swap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "vheap/vheap_test_machine.h"

namespace vheap {
namespace {

using testing::BootHeapMachine;
using testing::CurrentDirectory;
using testing::RegionPicture;
using testing::RegionsOf;

// Operation numbers reported by the store layer: 1 alloc, 2 free, 3 get, 4 put, 5 close, 6 open.
// The list outlives a test, so SetUp has to clear it.
std::vector<int32_t> hook_calls;
uint16_t StoreHook(int32_t operation) {
  hook_calls.push_back(operation);
  return 1;
}
// The swap layer numbers its operations differently: 1 read, 2 write, 3 free, 4 close all. One
// failure can appear in both lists, as a double free does with 2 in hook_calls and 3 here.
std::vector<int32_t> swap_hook_calls;
uint16_t SwapHook(int32_t operation) {
  swap_hook_calls.push_back(operation);
  return 1;
}

// Byte i is i * 13 + seed modulo 256, so seed 1 gives 1, 14, 27. Different seeds differ at every
// offset, and because 13 is odd a shifted copy also shows, unless the shift is a multiple of 256.
FarPtr Pattern(int32_t size, uint8_t seed) {
  FarPtr p;
  vheapalloc(p, size);
  for (int32_t i = 0; i < size; ++i) SetByte(p, uint32_t(i), uint8_t(i * 13 + seed));
  return p;
}

bool SameBytes(FarPtr a, FarPtr b, int32_t size) {
  return std::memcmp(BytesAt(a), BytesAt(b), size_t(size)) == 0;
}

// The files this process holds open in directory, as /proc shows them (an erased one ends in
// " (deleted)").
std::vector<std::string> OpenFilesIn(const std::string& directory) {
  std::vector<std::string> files;
  // The iterator's own descriptor is listed too, but it points into /proc and fails the prefix
  // test below. The links hold resolved paths, so directory must be one as well, without a
  // trailing slash.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    // With the error_code overload an unreadable link is skipped instead of throwing.
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.rfind(directory + "/", 0) == 0) {
      files.push_back(target.substr(directory.size() + 1));
    }
  }
  return files;
}

// Writes past the limit fail instead of raising SIGXFSZ, as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    // The signal is ignored before the limit drops. A write that crosses the limit then stores
    // only the bytes up to it, and one that starts there fails.
    previous_ = ::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered; an unprivileged process could not raise the hard limit again
    // in the destructor.
    rlimit limit{bytes, saved_.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    // The limit goes back up before the old signal handler returns, the reverse of the
    // constructor's order.
    setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previous_);
  }
  // A copy would put the saved limit and handler back a second time, possibly in the middle of
  // another limit's life.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  sighandler_t previous_;
};

// The parameter picks the store: true boots with expanded memory pages, false with none, so that
// swapwrite goes straight to the swap file.
class SwapTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    BootHeapMachine(pc::kHeapArenaBytes, GetParam() ? testing::kDefaultEmsPages : 0);
    vheapsetup();
    hook_calls.clear();
    swap_hook_calls.clear();
    storeerrorhook = StoreHook;
    swaperrorhook = SwapHook;
  }
  // Runs before directory_ is destroyed, so the swap file is closed first.
  void TearDown() override { ResetSwap(); }

  bool ems() const { return GetParam(); }
  // Nil until the first swapwrite has opened the store, so tests ask for it only after one.
  FarPtr store() const { return ems() ? emsswapstore : swapfilestore; }
  uint32_t HandleOf(int32_t position) const {
    return uint32_t(position) | (ems() ? kEmsHandleBit : 0);
  }

  CurrentDirectory directory_;
};

TEST(RegionLengthTest, HeaderAndDataTakenToSixteens) {
  // For 8002 the whole sixteens give 16 * 501 = 8016, header included, and the remainder of 2 adds
  // 16 more: 8032. A multiple of 16 adds nothing, so 16 gives 32 and 0 leaves the header alone.
  const std::pair<int32_t, int32_t> cases[] = {{8002, 8032}, {16, 32}, {0, 16}, {1, 32},
                                               {15, 32},     {17, 48}, {32, 48}};
  for (const auto& [size, length] : cases) EXPECT_EQ(RegionLength(size), length) << size;
}

TEST(SwapFileNameTest, EightCapitalsAndVmfNeverAnExistingName) {
  BootHeapMachine();
  CurrentDirectory directory;
  const kit::Text first = swapfilename();
  EXPECT_TRUE(std::regex_match(first.str(), std::regex("[A-Z]{8}\\.vmf"))) << first;
  // The same draw again, with that name taken (hidden and read-only files count too).
  std::ofstream(first.str()) << "another node's";
  std::filesystem::permissions(first.str(), std::filesystem::perms::owner_read);
  // The generator starts over, so swapfilename first draws the taken name again, finds the file
  // and goes round its loop for eight more letters.
  pc::ResetRandom();
  const kit::Text second = swapfilename();
  EXPECT_NE(second, first);
  EXPECT_TRUE(std::regex_match(second.str(), std::regex("[A-Z]{8}\\.vmf"))) << second;
}

TEST_P(SwapTest, TheFirstSwapWriteOpensTheStoreAtPositionZero) {
  const FarPtr data = Pattern(8002, 1);
  const uint32_t handle = swapwrite(data, 8002);
  EXPECT_EQ(storeerror, 0);
  EXPECT_EQ(handle, HandleOf(0));
  ASSERT_NE(store(), kNil);
  // The region takes 8032 bytes from position 0, and the separating byte puts the next one at
  // 8033.
  EXPECT_EQ(SwapStore(store()).Get(kStoreEnd), 8033);
  EXPECT_EQ(RegionsOf(store()), (std::vector<RegionPicture>{{0, 8032, false}}));
  if (ems()) {
    EXPECT_EQ(swapfilestore, kNil);
    // storeopenems takes all unallocated pages at once, up to emsmaxpages, however small the first
    // block is.
    EXPECT_EQ(pc::EmsAllocatedPages(), testing::kDefaultEmsPages);
  } else {
    EXPECT_EQ(emsswapstore, kNil);
    // The file was made in the current directory and its name erased at once: nothing is
    // left to see there, though the store holds it open.
    EXPECT_THAT(directory_.Entries(), ::testing::IsEmpty());
    const auto open = OpenFilesIn(directory_.path());
    ASSERT_EQ(open.size(), 1u);
    EXPECT_TRUE(std::regex_match(open[0], std::regex("[A-Z]{8}\\.vmf \\(deleted\\)"))) << open[0];
  }
  FarPtr back;
  vheapalloc(back, 8002);
  swapread(back, handle);
  EXPECT_EQ(storeerror, 0);
  EXPECT_TRUE(SameBytes(back, data, 8002));
}

TEST_P(SwapTest, RegionsFollowOneAnotherWithOneByteBetween) {
  const uint32_t a = swapwrite(Pattern(8002, 1), 8002);
  const uint32_t b = swapwrite(Pattern(16, 2), 16);
  // A block of size 0 still gets a region of 16 bytes for its header, here 8066 to 8082.
  const uint32_t c = swapwrite(Pattern(1, 3), 0);
  EXPECT_EQ(a, HandleOf(0));
  EXPECT_EQ(b, HandleOf(8033));
  EXPECT_EQ(c, HandleOf(8033 + 33));
  EXPECT_EQ(RegionsOf(store()), (std::vector<RegionPicture>{
                                    {8066, 8082, false}, {8033, 8065, false}, {0, 8032, false}}));
}

TEST_P(SwapTest, TheHeaderHoldsLengthSizeTagAndCheckSum) {
  swapwrite(Pattern(100, 1), 100);
  FarPtr header;
  vheapalloc(header, 16);
  storeseek(store(), 0);
  storeread(store(), header, 16);
  ASSERT_EQ(storeerror, 0);
  EXPECT_EQ(GetLong(header, 0), 128);
  EXPECT_EQ(GetLong(header, 4), 100);
  // The tag field is a length byte of 4 and then the four characters, which fill its 5 bytes
  // exactly.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(BytesAt(header, 8)), 5), "\x04VDSP");
  EXPECT_EQ(GetByte(header, 13), 0);
  uint16_t sum = 0;
  for (uint32_t i = 0; i < 14; ++i) sum = uint16_t(sum + GetByte(header, i));
  EXPECT_EQ(GetWord(header, 14), sum);
}

TEST_P(SwapTest, GivingBackTheTopRegionDropsFreeOnesBelowIt) {
  const uint32_t a = swapwrite(Pattern(100, 1), 100);
  const uint32_t b = swapwrite(Pattern(100, 2), 100);
  const uint32_t c = swapwrite(Pattern(100, 3), 100);
  swapfree(b);
  // Each region takes 128 bytes and a separator. The free region b lies below c, which is still in
  // use, so the end cannot move yet.
  EXPECT_EQ(SwapStore(store()).Get(kStoreEnd), 3 * 129);
  // DropFreeTop removes c, which brings the end to 258, then finds b free with its end at 257 and
  // removes it too.
  swapfree(c);
  EXPECT_EQ(storeerror, 0);
  EXPECT_EQ(SwapStore(store()).Get(kStoreEnd), 129);  // back to where b began
  EXPECT_EQ(RegionsOf(store()), (std::vector<RegionPicture>{{0, 128, false}}));
  swapfree(a);
  EXPECT_EQ(SwapStore(store()).Get(kStoreEnd), 0);
  EXPECT_THAT(RegionsOf(store()), ::testing::IsEmpty());
}

TEST_P(SwapTest, AFreeRegionInTheMiddleIsReusedByTheNextThatFits) {
  const uint32_t a = swapwrite(Pattern(300, 1), 300);
  swapwrite(Pattern(100, 2), 100);
  swapfree(a);
  // 300 bytes need a region of 320, so the second block starts at 321. The freed region stays
  // listed because it is not at the top.
  EXPECT_EQ(RegionsOf(store()), (std::vector<RegionPicture>{{321, 449, false}, {0, 320, true}}));
  const FarPtr data = Pattern(100, 7);
  const uint32_t reused = swapwrite(data, 100);
  EXPECT_EQ(reused, HandleOf(0));
  // The free region gives up the reused bytes and the byte between.
  EXPECT_EQ(RegionsOf(store()),
            (std::vector<RegionPicture>{{321, 449, false}, {129, 320, true}, {0, 128, false}}));
  FarPtr back;
  vheapalloc(back, 100);
  swapread(back, reused);
  EXPECT_TRUE(SameBytes(back, data, 100));
}

TEST_P(SwapTest, NeighbouringFreeRegionsMerge) {
  const uint32_t a = swapwrite(Pattern(100, 1), 100);
  const uint32_t b = swapwrite(Pattern(100, 2), 100);
  swapwrite(Pattern(100, 3), 100);
  swapfree(a);
  swapfree(b);
  // The upper region b, 129 to 257, takes over the start of a, whose end of 128 is just below it,
  // and the record of a is dropped.
  EXPECT_EQ(RegionsOf(store()), (std::vector<RegionPicture>{{258, 386, false}, {0, 257, true}}));
}

TEST_P(SwapTest, GivingBackTwiceSays189AndChangesNothing) {
  swapwrite(Pattern(100, 1), 100);
  const uint32_t b = swapwrite(Pattern(100, 2), 100);
  swapwrite(Pattern(100, 3), 100);
  swapfree(b);
  const auto regions = RegionsOf(store());
  swapfree(b);
  EXPECT_EQ(storeerror, kRegionNotReserved);
  EXPECT_EQ(RegionsOf(store()), regions);
  // The first swapfree succeeded and called no hook, so both entries come from the second.
  EXPECT_EQ(hook_calls, (std::vector<int32_t>{2}));
  EXPECT_EQ(swap_hook_calls, (std::vector<int32_t>{3}));
}

TEST_P(SwapTest, TheOpenModeIsPutBackAfterEveryOperation) {
  // Neither mode is read/write, so a scope that failed to restore would show. The scopes nest, as
  // when storealloc calls storeseek, and each puts back the mode it found.
  for (uint8_t mode : {pc::kAccessRead, uint8_t(pc::kAccessWrite | pc::kShareDenyWrite)}) {
    pc::file_mode = mode;
    const uint32_t h = swapwrite(Pattern(50, 1), 50);
    EXPECT_EQ(pc::file_mode, mode);
    FarPtr back;
    vheapalloc(back, 50);
    swapread(back, h);
    EXPECT_EQ(pc::file_mode, mode);
    swapfree(h);
    EXPECT_EQ(pc::file_mode, mode);
  }
  swapcloseall();
  EXPECT_EQ(pc::file_mode, uint8_t(pc::kAccessWrite | pc::kShareDenyWrite));
}

TEST_P(SwapTest, CloseAllGivesThePagesBackAndClosesTheFile) {
  swapwrite(Pattern(100, 1), 100);
  // Measured while the store is open, so its records still occupy the lower area.
  const int32_t lower = vheaplowavail();
  swapcloseall();
  EXPECT_EQ(storeerror, 0);
  EXPECT_EQ(pc::EmsAllocatedPages(), 0u);
  EXPECT_THAT(OpenFilesIn(directory_.path()), ::testing::IsEmpty());
  EXPECT_THAT(directory_.Entries(), ::testing::IsEmpty());
  EXPECT_GT(vheaplowavail(), lower);  // the store's records are given back
  EXPECT_THAT(swap_hook_calls, ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Stores, SwapTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Ems" : "SwapFile"; });

// These tests are not parameterized; those that need a different expanded memory setup arrange it
// themselves before the first swapwrite.
class SwapFallbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BootHeapMachine();
    vheapsetup();
    hook_calls.clear();
    swap_hook_calls.clear();
    storeerrorhook = StoreHook;
    swaperrorhook = SwapHook;
  }
  void TearDown() override { ResetSwap(); }
  CurrentDirectory directory_;
};

TEST_F(SwapFallbackTest, ExpandedMemoryIsTriedOnceThenTheSwapFileServes) {
  pc::FailEmsFunction(0x43, 0x80);
  const uint32_t a = swapwrite(Pattern(100, 1), 100);
  EXPECT_EQ(a, 0u);  // the swap file's first region
  EXPECT_TRUE(emstried);
  EXPECT_EQ(emsswapstore, kNil);
  EXPECT_NE(swapfilestore, kNil);
  // Only the failed storeopenems reported; opening the swap file cleared storeerror, so the write
  // as a whole succeeded.
  EXPECT_EQ(hook_calls, (std::vector<int32_t>{6}));
  pc::FailEmsFunction(0x43, 0);
  swapwrite(Pattern(100, 2), 100);
  swapwrite(Pattern(100, 3), 100);
  // Two more writes send no further requests, because OpenEmsOnce returns as soon as emstried is
  // set, even though no store was opened.
  EXPECT_EQ(pc::EmsRequestCount(0x43), 1u);
  EXPECT_EQ(pc::EmsRequestCount(0x42), 1u);
}

TEST_F(SwapFallbackTest, ABlockExpandedMemoryCannotHoldGoesToTheSwapFile) {
  BootHeapMachine(pc::kHeapArenaBytes, 1);  // one page of 16 KB
  vheapsetup();
  const uint32_t small = swapwrite(Pattern(100, 1), 100);
  const FarPtr big = Pattern(20000, 2);
  // The region needs 20016 bytes from position 129, more than the 16384 of the single page. The
  // seek in AppendRegion fails, the store's end stays put, and swapwrite turns to the swap file.
  const uint32_t large = swapwrite(big, 20000);
  EXPECT_EQ(small, kEmsHandleBit);
  EXPECT_EQ(large, 0u);
  EXPECT_EQ(storeerror, 0);
  FarPtr back;
  vheapalloc(back, 20000);
  swapread(back, large);
  EXPECT_TRUE(SameBytes(back, big, 20000));
}

TEST_F(SwapFallbackTest, AWriteErrorIsReportedAndTheRegionGivenBack) {
  pc::InstallEmsDriver(0);
  FileSizeLimit limit(4096);
  // The 16-byte header fits under the limit, so storealloc succeeds and the data write in storeput
  // fails. FillRegion then frees the region but keeps the write's error; the returned handle names
  // a region already given back, so callers must check storeerror.
  const uint32_t h = swapwrite(Pattern(8002, 1), 8002);
  (void)h;
  EXPECT_EQ(storeerror, pc::kIoDiskWrite);
  EXPECT_EQ(hook_calls, (std::vector<int32_t>{4}));
  EXPECT_EQ(swap_hook_calls, (std::vector<int32_t>{2}));
  ASSERT_NE(swapfilestore, kNil);
  EXPECT_THAT(RegionsOf(swapfilestore), ::testing::IsEmpty());
  EXPECT_EQ(SwapStore(swapfilestore).Get(kStoreEnd), 0);
  // What fits still goes.
  const FarPtr data = Pattern(1000, 2);
  const uint32_t small = swapwrite(data, 1000);
  EXPECT_EQ(storeerror, 0);
  FarPtr back;
  vheapalloc(back, 1000);
  swapread(back, small);
  EXPECT_TRUE(SameBytes(back, data, 1000));
}

TEST_F(SwapFallbackTest, ANameTakenBetweenTheTestAndTheCreateIsLeftAloneForAFreshOne) {
  pc::InstallEmsDriver(0);
  // What the first draw will be; a directory of that name is no file to the existence test,
  // but the create-new finds the name taken, as when another node got there first.
  const uint32_t seed = pc::rand_seed;
  const kit::Text first = swapfilename();
  // With the seed put back, OpenSwapFile draws this same name on its first attempt.
  pc::rand_seed = seed;
  std::filesystem::create_directory(first.str());
  const FarPtr data = Pattern(100, 1);
  const uint32_t handle = swapwrite(data, 100);
  EXPECT_EQ(storeerror, 0);
  ASSERT_NE(swapfilestore, kNil);
  // The one report is the first attempt's refusal; the loop in OpenSwapFile went on because the
  // error was kDosFileExists.
  EXPECT_EQ(hook_calls, (std::vector<int32_t>{6}));
  EXPECT_TRUE(std::filesystem::is_directory(first.str()));
  EXPECT_EQ(directory_.Entries(), (std::vector<std::string>{first.str()}));
  FarPtr back;
  vheapalloc(back, 100);
  swapread(back, handle);
  EXPECT_TRUE(SameBytes(back, data, 100));
}

TEST_F(SwapFallbackTest, AHandleOfAStoreNeverOpenedReadsNothing) {
  FarPtr back;
  vheapalloc(back, 16);
  // Bit 31 selects the expanded memory store, which is still nil, so swapread sets the error
  // itself and storeget is not called.
  swapread(back, kEmsHandleBit | 32);
  EXPECT_EQ(storeerror, kRegionNotReserved);
  EXPECT_EQ(swap_hook_calls, (std::vector<int32_t>{1}));
}

TEST_F(SwapFallbackTest, TheSpeakerTicksForEveryExpandedMemoryAccess) {
  swapwrite(Pattern(100, 1), 100);
  EXPECT_GT(pc::SpeakerClicks(), 0u);
  // SpeakerTick ends with NoSound, so no tone is left on after the last access.
  EXPECT_EQ(pc::SpeakerFrequency(), 0);
}

}  // namespace
}  // namespace vheap
