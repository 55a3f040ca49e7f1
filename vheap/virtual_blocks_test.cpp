/*
 * Takes virtual blocks through allocation, swapping, locking, rebinding and disposal on a bare
 * machine, checking both the block records and the bytes. The parameterized cases run twice, with
 * expanded memory as the store and with the swap file alone. Fill writes a pattern before a block
 * goes out and Holds compares it after the return, so a lost or misplaced copy fails even when the
 * flags look right. Each fixture enters its own directory before booting, and resets the swap
 * before that directory is removed.
 */
#include "vheap/virtual_blocks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <vector>

#include "vheap/ems.h"
#include "vheap/swap.h"
#include "vheap/vheap_test_machine.h"

namespace vheap {
namespace {

using testing::BlockList;
using testing::BootHeapMachine;
using testing::CurrentDirectory;
using ::testing::ElementsAre;
using ::testing::ExitedWithCode;
using testing::StopsOnStandardError;

// The block must be in memory, since its contents address is nil while it is out. Byte i is i * 3
// + seed modulo 256: seed 1 gives 1, 4, 7, and 0 at byte 85. The pattern repeats only after 256
// bytes, so a copy shifted by less shows up.
void Fill(FarPtr block, uint8_t seed) {
  const FarPtr contents = BlockContents(block);
  const int32_t size = Block(block).Get(kBlockSize);
  for (int32_t i = 0; i < size; ++i) SetByte(contents, uint32_t(i), uint8_t(i * 3 + seed));
}

bool Holds(FarPtr block, uint8_t seed) {
  const FarPtr contents = BlockContents(block);
  // A swapped-out block answers false here, before anything is read through nil.
  if (contents == kNil) return false;
  const int32_t size = Block(block).Get(kBlockSize);
  for (int32_t i = 0; i < size; ++i) {
    if (GetByte(contents, uint32_t(i)) != uint8_t(i * 3 + seed)) return false;
  }
  return true;
}

bool IsSwapped(FarPtr block) {
  return Block(block).Get(kBlockSwapped);
}

// A pointer variable in the address space, as a record's field would be.
FarPtr NewVariable() {
  FarPtr variable;
  // The variable needs an address in the lower area because the block record keeps that far
  // address, not a host pointer. It lies outside the upper area, where contents come and go.
  vheapalloclow(variable, 4);
  SetFar(variable, 0, kNil);
  return variable;
}

class VirtualBlocksTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    BootHeapMachine(pc::kHeapArenaBytes, GetParam() ? testing::kDefaultEmsPages : 0);
    vheapsetup();
  }
  void TearDown() override { ResetSwap(); }
  CurrentDirectory directory_;
};

TEST_P(VirtualBlocksTest, NewBlocksGoToTheHeadAndDisposeUnlinksThem) {
  FarPtr a, b, c;
  vpnew(a, 100);
  vpnew(b, 200);
  vpnew(c, 300);
  EXPECT_THAT(BlockList(), ElementsAre(c, b, a));
  EXPECT_EQ(Block(b).Get(kBlockSize), 200);
  EXPECT_GE(LinearOf(BlockContents(b)), LinearOf(vheapsplit));
  EXPECT_LT(LinearOf(b), LinearOf(vheapsplit));
  // With a out and b in memory, the disposals take both paths: b gives back heap memory, a gives
  // back its swap handle. They also unlink from the middle, the old end, and finally a list of
  // one.
  vpswapout(a);
  vpdispose(b);
  vpdispose(a);
  EXPECT_THAT(BlockList(), ElementsAre(c));
  vpdispose(c);
  EXPECT_THAT(BlockList(), ::testing::IsEmpty());
  // Only the store's own records stay in the lower area.
  const int32_t store_records =
      SwapStore::kBytes + (GetParam() ? EmsStore::kBytes + Chunk::kBytes : 0);
  EXPECT_EQ(vheaplowavail(), 10240 - store_records);
  EXPECT_EQ(LinearOf(vheapptr), LinearOf(vheapsplit) + 1);
}

TEST_P(VirtualBlocksTest, ABlockSwappedOutComesBackWholeAsTheNewest) {
  FarPtr a, b;
  vpnew(a, 5000);
  vpnew(b, 100);
  Fill(a, 1);
  vpswapout(a);
  EXPECT_TRUE(IsSwapped(a));
  EXPECT_EQ(BlockContents(a), kNil);
  EXPECT_THAT(BlockList(), ElementsAre(b, a));  // it keeps its place
  // Coming back relinks the block at the head, so the order turns from b, a to a, b.
  vpuse(a);
  EXPECT_FALSE(IsSwapped(a));
  EXPECT_EQ(Block(a).Get(kBlockSwapHandle), 0);
  EXPECT_TRUE(Holds(a, 1));
  EXPECT_TRUE(Block(a).Get(kBlockLocked));
  EXPECT_THAT(BlockList(), ElementsAre(a, b));
}

TEST_P(VirtualBlocksTest, ABoundVariableFollowsItsBlockToANewAddress) {
  FarPtr block;
  vpnew(block, 1000);
  Fill(block, 4);
  const FarPtr variable = NewVariable();
  vpaccess(block, variable);
  const FarPtr first = GetFar(variable, 0);
  EXPECT_EQ(first, BlockContents(block));
  vpswapout(block);
  FarPtr squatter;
  // The equal size fills the hole just left. Without it the block could return to its old address,
  // and an unchanged variable would pass.
  vheapalloc(squatter, 1000);  // takes the old place
  EXPECT_EQ(squatter, first);
  vpswapin(block);
  EXPECT_NE(BlockContents(block), first);
  EXPECT_EQ(GetFar(variable, 0), BlockContents(block));
  EXPECT_TRUE(Holds(block, 4));
}

TEST_P(VirtualBlocksTest, MakingRoomThatIsThereSwapsNothing) {
  FarPtr a;
  vpnew(a, 1000);
  // The pass tests the room before each block and stops at once, so no store is ever set up.
  EXPECT_TRUE(vpmakeroom(1000));
  EXPECT_FALSE(IsSwapped(a));
  EXPECT_EQ(emsswapstore, kNil);
  EXPECT_EQ(swapfilestore, kNil);
}

TEST_P(VirtualBlocksTest, ALockedBlockSurvivesThePassThatFindsRoomAndIsPackedWhenRoomIsShort) {
  // A small arena: the upper area holds a few blocks only.
  BootHeapMachine(10248 + 60000, GetParam() ? testing::kDefaultEmsPages : 0);
  vheapsetup();
  FarPtr low, locked, newest;
  vpnew(low, 12000);
  vpnew(locked, 12000);
  vpnew(newest, 12000);
  Fill(locked, 9);
  const FarPtr variable = NewVariable();
  vpaccess(locked, variable);
  const int32_t room = vheapmaxavail();
  // Pass 1 swaps the newest unlocked block out and finds the room.
  EXPECT_TRUE(vpmakeroom(room + 12000));
  EXPECT_TRUE(IsSwapped(newest));
  EXPECT_FALSE(IsSwapped(locked));
  EXPECT_FALSE(IsSwapped(low));
  // Room that cannot be had: everything goes out, and the locked block comes back at the
  // bottom of the upper area, still locked, its variable following it.
  EXPECT_FALSE(vpmakeroom(655360));
  EXPECT_TRUE(IsSwapped(low));
  EXPECT_FALSE(IsSwapped(locked));
  EXPECT_TRUE(Block(locked).Get(kBlockLocked));
  EXPECT_EQ(LinearOf(BlockContents(locked)), LinearOf(vheapsplit) + 1);
  EXPECT_EQ(GetFar(variable, 0), BlockContents(locked));
  EXPECT_TRUE(Holds(locked, 9));
}

TEST_P(VirtualBlocksTest, GrowingTheLowerAreaBringsLockedBlocksBackAtTheirNewAddress) {
  FarPtr a, b;
  vpnew(a, 3000);
  vpnew(b, 3000);
  Fill(a, 2);
  Fill(b, 3);
  const FarPtr variable = NewVariable();
  vpaccess(a, variable);
  const int32_t before = lowsize;
  vheapgrowlow(1024, 640000, 16384);
  EXPECT_EQ(lowsize, before + 16384);
  EXPECT_FALSE(IsSwapped(a));  // locked before the growth: back in memory
  EXPECT_TRUE(IsSwapped(b));
  EXPECT_GT(LinearOf(BlockContents(a)), LinearOf(vheapsplit));
  EXPECT_EQ(GetFar(variable, 0), BlockContents(a));
  EXPECT_TRUE(Holds(a, 2));
  EXPECT_EQ(vaccesslevel, 0);
  vpuse(b);
  EXPECT_TRUE(Holds(b, 3));
  EXPECT_EQ(lowfree, vheaplowavail());
}

TEST_P(VirtualBlocksTest, SetLevelBringsBackTheBlocksLockedAtIt) {
  FarPtr a, b;
  vpnew(a, 100);
  vpnew(b, 100);
  vpenterlevel();
  vpuse(a);  // locked at level 1
  vpleavelevel();
  vpuse(b);  // locked at level 0
  // Swapping out directly ignores locks and leaves the lock flag and level in the record. Those
  // are what vpsetlevel looks for: level 1 brings back a, level 0 brings back b.
  vpswapout(a);
  vpswapout(b);
  vpsetlevel(1);
  EXPECT_FALSE(IsSwapped(a));
  EXPECT_TRUE(IsSwapped(b));
  vpsetlevel(0);
  EXPECT_FALSE(IsSwapped(b));
  vprelease(a);
  EXPECT_FALSE(Block(a).Get(kBlockLocked));
  EXPECT_EQ(Block(a).Get(kBlockLevel), 0);
}

INSTANTIATE_TEST_SUITE_P(Stores, VirtualBlocksTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Ems" : "SwapFile"; });

class VirtualBlocksFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BootHeapMachine(pc::kHeapArenaBytes, 0);
    vheapsetup();
  }
  void TearDown() override { ResetSwap(); }
  CurrentDirectory directory_;
};

TEST_F(VirtualBlocksFailureTest, ABlockNoStoreTookStaysInMemory) {
  FarPtr block;
  vpnew(block, 8002);
  Fill(block, 6);
  const FarPtr contents = BlockContents(block);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  // A write past the limit raises SIGXFSZ, which would end the process by default; ignored, it
  // becomes a plain write error. The hard limit is kept so that the soft one can be raised again
  // afterwards.
  const auto previous = ::signal(SIGXFSZ, SIG_IGN);
  rlimit none{0, saved.rlim_max};  // a disk with no room at all
  setrlimit(RLIMIT_FSIZE, &none);
  vpswapout(block);
  setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous);
  EXPECT_NE(storeerror, 0);
  EXPECT_FALSE(IsSwapped(block));
  EXPECT_EQ(BlockContents(block), contents);
  EXPECT_EQ(Block(block).Get(kBlockSwapHandle), 0);
  EXPECT_TRUE(Holds(block, 6));
  vpuse(block);  // nothing to read back from
  EXPECT_TRUE(Holds(block, 6));
  // Later swaps go out as usual once the disk has room.
  vprelease(block);
  vpswapout(block);
  EXPECT_TRUE(IsSwapped(block));
  vpuse(block);
  EXPECT_TRUE(Holds(block, 6));
}

TEST_F(VirtualBlocksFailureTest, AChangedBoundVariableEndsTheProgramWith218) {
  // The stop happens in a child process, so the test itself goes on. The address is overwritten
  // while the block is out, and the mismatch is found as it comes back.
  EXPECT_EXIT(
      {
        StopsOnStandardError();
        FarPtr block;
        vpnew(block, 100);
        const FarPtr variable = NewVariable();
        vpaccess(block, variable);
        vpswapout(block);
        SetFar(variable, 0, FarPtr{0x1234, 5});
        vpswapin(block);
      },
      ExitedWithCode(218), "^vpaccess variable contains a pointer that does not match virtual.\n$");
}

TEST_F(VirtualBlocksFailureTest, ASecondAccessWithoutReleaseEndsTheProgramWith219) {
  // The check is on the block, not the variable: two different variables still stop the program,
  // because the first binding was never released.
  EXPECT_EXIT(
      {
        StopsOnStandardError();
        FarPtr block;
        vpnew(block, 100);
        vpaccess(block, NewVariable());
        vpaccess(block, NewVariable());
      },
      ExitedWithCode(219), "^cannot have more than one vpaccess on the same variable.\n$");
}

}  // namespace
}  // namespace vheap
