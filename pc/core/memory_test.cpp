/*
 * Checks that constant pages read correctly and that they really are views of the program file
 * where they can be. Contents are compared through the emulated address space, while
 * /proc/self/maps tells which file, if any, backs a page, since a copy and a view read the same.
 * The first tests drive FillWithPage, ClearMemory and WriteWithinPage directly with a made-up
 * pattern. The last ones boot a machine for several adapters and look at its video memory and ROM
 * font page.
 */
#include "pc/core/memory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "pc/bios/rom_font.h"
#include "pc/bios/video_bios.h"
#include "pc/core/bios_data.h"
#include "pc/machine.h"
#include "tests/support/machine_boot.h"

namespace pc {
namespace {

// Byte i is (7i + 3) mod 256: byte 0 is 3, byte 1 is 10, byte 37 wraps to 6. As 7 is odd, each run
// of 256 bytes holds every value once, so zero comes first at byte 219.
constexpr ConstantPage Pattern() {
  ConstantPage page{};
  for (uint32_t i = 0; i < kPageBytes; ++i) page.bytes[i] = uint8_t(i * 7 + 3);
  return page;
}
constexpr ConstantPage kPattern = Pattern();

// The path of the file the mapping at `address` shows, "" for anonymous memory.
std::string MappedFile(const void* address) {
  // Each line of the maps file starts with a half-open range, hence the exclusive end below. The
  // fields before the path hold no slash, so the first slash starts the path; an anonymous mapping
  // has none.
  const auto at = reinterpret_cast<uintptr_t>(address);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    unsigned long start = 0;
    unsigned long end = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx", &start, &end) != 2) continue;
    if (at < start || at >= end) continue;
    const size_t slash = line.find('/');
    return slash == std::string::npos ? "" : line.substr(slash);
  }
  return "";
}

std::string ProgramFile() {
  char path[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the length it returns.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, size_t(length)) : "";
}

// Compares whole pages, so length has to be a multiple of kPageBytes.
bool ReadsAs(uint32_t linear, uint32_t length, const ConstantPage& page) {
  for (uint32_t at = 0; at < length; at += kPageBytes) {
    if (std::memcmp(MemoryAt(linear + at), page.bytes, kPageBytes) != 0) return false;
  }
  return true;
}

bool ReadsZero(uint32_t linear, uint32_t length) {
  for (uint32_t at = 0; at < length; ++at) {
    if (*MemoryAt(linear + at) != 0) return false;
  }
  return true;
}

// The tests share the process's one address space, so the machine is reset on both sides of each.
class ConstantPagesTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetMachine(); }
  void TearDown() override { ResetMachine(); }
};

TEST_F(ConstantPagesTest, FilledPagesAreViewsOfTheProgramFileThatAWriteDoesNotReachBeyondItsPage) {
  FillWithPage(0x20000, 4 * kPageBytes, kPattern);
  ASSERT_TRUE(ReadsAs(0x20000, 4 * kPageBytes, kPattern));
  EXPECT_EQ(MappedFile(MemoryAt(0x20000)), ProgramFile());
  EXPECT_EQ(MappedFile(MemoryAt(0x23000)), ProgramFile());
  EXPECT_EQ(MappedFile(MemoryAt(0x24000)), "");  // the page after the range is as it was

  // 2000:2010 is linear 22010h. The checks after it cover the neighbours on both sides: pages
  // 20000h and 21000h below, 23000h above.
  PokeByte(0x2000, 0x2010, 0xAA);  // a byte of the range's third page
  EXPECT_EQ(PeekByte(0x2000, 0x2010), 0xAA);
  EXPECT_TRUE(ReadsAs(0x20000, 2 * kPageBytes, kPattern));
  EXPECT_TRUE(ReadsAs(0x23000, kPageBytes, kPattern));
  // A fresh view, as another node would map it, does not see the write.
  FillWithPage(0x30000, kPageBytes, kPattern);
  EXPECT_TRUE(ReadsAs(0x30000, kPageBytes, kPattern));
  EXPECT_TRUE(ReadsZero(0x1F000, kPageBytes));
}

TEST_F(ConstantPagesTest, APageNotInTheProgramFileIsCopiedIn) {
  // The heap copy has the same bytes but lies in none of the program's loaded segments, so no file
  // offset is found for it and FillWithPage has to take its copying path.
  const auto copy = std::make_unique<ConstantPage>(kPattern);
  FillWithPage(0x40000, 2 * kPageBytes, *copy);
  EXPECT_TRUE(ReadsAs(0x40000, 2 * kPageBytes, kPattern));
  EXPECT_EQ(MappedFile(MemoryAt(0x40000)), "");
  PokeByte(0x4000, 0x0000, 0x55);
  EXPECT_EQ(PeekByte(0x4000, 0x0000), 0x55);
  EXPECT_TRUE(ReadsAs(0x41000, kPageBytes, kPattern));
}

TEST_F(ConstantPagesTest, ClearingTheSpaceDropsTheViewsAndEveryPageReadsZero) {
  FillWithPage(0x20000, 2 * kPageBytes, kPattern);
  // Leaves one page already written to and one still an untouched view, so the clearing has to
  // drop both kinds.
  PokeByte(0x2000, 0x0001, 0x11);
  ClearMemory();
  EXPECT_TRUE(ReadsZero(0x20000, 2 * kPageBytes));
  EXPECT_EQ(MappedFile(MemoryAt(0x20000)), "");
}

// Writes the pattern's bytes 100..149 of page 50000h over what the page held before.
struct WithinPageCase {
  const char* what;
  uint32_t other_byte;  // a byte outside the written ones that differs from the pattern first;
                        // kPageBytes for none
  bool shared;
};

class WriteWithinPageTest : public ::testing::TestWithParam<WithinPageCase> {
 protected:
  void SetUp() override { ResetMachine(); }
  void TearDown() override { ResetMachine(); }
};

TEST_P(WriteWithinPageTest, ThePageReadsAsBeforeWithTheBytesWrittenShareWhenItCan) {
  const WithinPageCase& c = GetParam();
  ConstantPage before = kPattern;
  // Flipping all bits makes the byte differ from the pattern whatever its value is.
  if (c.other_byte < kPageBytes) before.bytes[c.other_byte] ^= 0xFF;
  // The pattern has no zero among bytes 100 to 149, so each of the 50 bytes is wrong until
  // WriteWithinPage writes it.
  std::memset(before.bytes + 100, 0, 50);
  std::memcpy(MemoryAt(0x50000), before.bytes, kPageBytes);

  WriteWithinPage(0x50000 + 100, kPattern.bytes + 100, 50, kPattern);

  // Built from the earlier contents and not from the pattern, so a differing byte outside the
  // written range must survive the write.
  ConstantPage expected = before;
  std::memcpy(expected.bytes + 100, kPattern.bytes + 100, 50);
  EXPECT_TRUE(ReadsAs(0x50000, kPageBytes, expected));
  // The page was filled by memcpy into anonymous memory, so it shows the program file only if
  // WriteWithinPage turned it into a view.
  EXPECT_EQ(MappedFile(MemoryAt(0x50000)) == ProgramFile(), c.shared);
}

// With 50 bytes written at 100, WriteWithinPage compares bytes 0 to 99 and 150 to 4095 with the
// pattern. The differing bytes sit at the edges of those two stretches, where a comparison off by
// one would miss them.
INSTANTIATE_TEST_SUITE_P(Pages, WriteWithinPageTest,
                         ::testing::Values(WithinPageCase{"matching", kPageBytes, true},
                                           WithinPageCase{"first byte differs", 0, false},
                                           WithinPageCase{"byte after differs", 150, false},
                                           WithinPageCase{"last byte differs", 4095, false}),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so the
                           // spaces are replaced.
                           std::string name = info.param.what;
                           for (char& c : name) {
                             if (c == ' ') c = '_';
                           }
                           return name;
                         });

// What the programs read of the machine's constant pages after start, on every adapter, with
// each page shared by the nodes until written.
class StartedMachineMemoryTest : public ::testing::TestWithParam<const char*> {
 protected:
  void TearDown() override { ResetMachine(); }
};

TEST_P(StartedMachineMemoryTest, VideoPagesReadBlankAndAWriteStaysOnItsPage) {
  tests::BootVideoMachine(GetParam());
  const uint32_t video = Linear(VideoSegment(), 0);
  // 8000h bytes are the eight pages checked below. Each word is a character in the low byte and
  // its attribute in the high byte, so 0720h is a space with attribute 07h.
  for (uint32_t offset = 0; offset < 0x8000; offset += 2) {
    ASSERT_EQ(PeekWord(VideoSegment(), uint16_t(offset)), 0x0720) << "offset " << offset;
  }
  for (uint32_t page = 0; page < 8; ++page) {
    EXPECT_EQ(MappedFile(MemoryAt(video + page * kPageBytes)), ProgramFile()) << page;
  }
  // Offset 300Ah lies in the fourth page; the loop after it shows that this one word changed and
  // no other.
  PokeWord(VideoSegment(), uint16_t(3 * kPageBytes + 10), 0x1E41);
  for (uint32_t offset = 0; offset < 0x8000; offset += 2) {
    const uint16_t expected = offset == 3 * kPageBytes + 10 ? 0x1E41 : 0x0720;
    ASSERT_EQ(PeekWord(VideoSegment(), uint16_t(offset)), expected) << "offset " << offset;
  }
  // The next start, as another node's, is blank again.
  tests::BootVideoMachine(GetParam());
  EXPECT_EQ(PeekWord(VideoSegment(), uint16_t(3 * kPageBytes + 10)), 0x0720);
}

TEST_P(StartedMachineMemoryTest, TheRomPageHoldsTheFontAndNothingElse) {
  tests::BootVideoMachine(GetParam());
  const uint32_t font = Linear(kRomFontSegment, kRomFontOffset);
  // The font starts at linear FFA6Eh, so its page is FF000h, the last of the space. The loop's
  // end, 100000h, still fits the counter, and no address in it wraps.
  const uint32_t page = font & ~(kPageBytes - 1);
  for (uint32_t at = page; at < page + kPageBytes; ++at) {
    const uint8_t expected =
        at >= font && at < font + kRomFontBytes ? RomFont()[at - font] : uint8_t{0};
    ASSERT_EQ(*MemoryAt(at), expected) << std::hex << at;
  }
  EXPECT_EQ(MappedFile(MemoryAt(page)), ProgramFile());
}

INSTANTIATE_TEST_SUITE_P(Adapters, StartedMachineMemoryTest,
                         ::testing::Values("color:25", "color:43", "color:50", "mono:25"),
                         [](const auto& info) {
                           std::string name = info.param;
                           // Turns "color:25" into "color_25", as a colon is not allowed in a test
                           // name. Every value in the list needs a colon, since the result of find
                           // is used as an index unchecked.
                           name[name.find(':')] = '_';
                           return name;
                         });

}  // namespace
}  // namespace pc
