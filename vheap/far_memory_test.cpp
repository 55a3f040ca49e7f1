/*
 * Pins down how typed records lie in the emulated address space. The static assertions check at
 * compile time which views may read which fields and which conversions exist. The tests then write
 * through a view and compare the raw bytes, so that a matching mistake in reading and writing
 * cannot hide.
 */
#include "vheap/far_memory.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

#include "vheap/vheap_test_machine.h"

namespace vheap {
namespace {

// A view reads and writes the fields of its own kind of record, and no other's.
template <class View, class AnyField>
concept Reads = requires(View view, AnyField field) {
  // A field of another layout fails template deduction in Get, which makes the concept false
  // instead of stopping the build.
  view.Get(field);
};

static_assert(Reads<Block, decltype(kBlockSize)>);
static_assert(!Reads<Block, decltype(kRegionStart)>);
static_assert(!Reads<Region, decltype(kBlockSize)>);
static_assert(!Reads<SwapStore, decltype(kEmsPosition)>);
// An untyped address becomes a view of any kind; a view never becomes one of another kind.
static_assert(std::is_convertible_v<FarPtr, Block>);
static_assert(!std::is_convertible_v<Region, Block>);
// Going back to an untyped address takes an explicit at().
static_assert(!std::is_convertible_v<Block, FarPtr>);

std::vector<uint8_t> BytesOf(FarPtr at, uint32_t from, uint32_t count) {
  const uint8_t* bytes = BytesAt(at, from);
  return {bytes, bytes + count};
}

class FarMemoryTest : public ::testing::Test {
 protected:
  // The heap is not set up: the records are laid at fixed addresses, not allocated.
  void SetUp() override { testing::BootHeapMachine(); }
  // Const, yet the tests write through it: the view is const, not the record it points to.
  const Block block_{FarPtr{0x3000, 0x0004}};
};

TEST_F(FarMemoryTest, FieldsLieLittleEndianAndFarPointersOffsetFirst) {
  block_.Set(kBlockSize, 0x12345678);
  block_.Set(kBlockContents, FarPtr{0xABCD, 0x0102});
  block_.Set(kBlockSwapped, true);
  block_.Set(kBlockLevel, 7);
  EXPECT_EQ(BytesOf(block_.at(), 8, 4), (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12}));
  EXPECT_EQ(BytesOf(block_.at(), 12, 4), (std::vector<uint8_t>{0x02, 0x01, 0xCD, 0xAB}));
  EXPECT_EQ(BytesOf(block_.at(), 17, 1), (std::vector<uint8_t>{1}));
  EXPECT_EQ(BytesOf(block_.at(), 30, 1), (std::vector<uint8_t>{7}));
  EXPECT_EQ(block_.Get(kBlockSize), 0x12345678);
  EXPECT_EQ(block_.Get(kBlockContents), (FarPtr{0xABCD, 0x0102}));
  EXPECT_TRUE(block_.Get(kBlockSwapped));
  EXPECT_EQ(block_.Get(kBlockLevel), 7);
}

TEST_F(FarMemoryTest, AFieldThatPointsToARecordReadsAsAViewOfThatKind) {
  const Block older{FarPtr{0x3100, 0x0000}};
  block_.Set(kBlockOlder, older);
  EXPECT_EQ(BytesOf(block_.at(), 0, 4), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x31}));
  EXPECT_EQ(block_.Get(kBlockOlder), older);
  // Set does not deduce its value's type, so the untyped kNil converts to the field's Block here.
  block_.Set(kBlockOlder, kNil);
  EXPECT_TRUE(block_.Get(kBlockOlder).nil());
  // Where a field lies, normalised as every address the manager hands out.
  EXPECT_EQ(block_.AddressOf(kBlockLastAddress), Normalised(LinearOf(block_.at()) + 26));
}

TEST_F(FarMemoryTest, ATagIsALengthByteAndFourCharactersCutOrPaddedWithNothing) {
  const Region region{FarPtr{0x3000, 0x0100}};
  const struct {
    const char* tag;
    std::vector<uint8_t> bytes;
  } cases[] = {{"VDSP", {4, 'V', 'D', 'S', 'P'}},
               {"AB", {2, 'A', 'B', 0, 0}},
               {"LONGER", {4, 'L', 'O', 'N', 'G'}},
               {"", {0, 0, 0, 0, 0}}};
  for (const auto& c : cases) {
    // The filler shows that the padding zeros are really written, and that offset 17, just past
    // the tag's bytes 12 to 16, is left alone.
    std::fill_n(BytesAt(region.at()), RegionLayout::kBytes, 0xEE);
    region.Set(kRegionTag, RegionTag{c.tag});
    EXPECT_EQ(BytesOf(region.at(), 12, 5), c.bytes) << c.tag;
    // A tag that is too long reads back shortened: LONGER returns as LONG.
    EXPECT_EQ(region.Get(kRegionTag).text, kit::Text(c.tag).Cut(4)) << c.tag;
    EXPECT_EQ(BytesOf(region.at(), 17, 1), (std::vector<uint8_t>{0xEE})) << c.tag;
  }
}

}  // namespace
}  // namespace vheap
