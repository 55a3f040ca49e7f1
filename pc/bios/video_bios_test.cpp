#include "pc/bios/video_bios.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "pc/bios/rom_font.h"
#include "pc/core/bios_data.h"
#include "pc/core/interrupts.h"
#include "pc/core/memory.h"
#include "pc/core/settings.h"
#include "pc/machine.h"
#include "tests/support/machine_boot.h"

namespace pc {
namespace {

void BootVideo(const char* video_setting) {
  tests::BootVideoMachine(video_setting);
}

Registers Video(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  Registers r;
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  Intr(0x10, r);
  return r;
}

struct AdapterCase {
  const char* setting;
  uint16_t equipment_video_bits;
  uint8_t mode;
  uint16_t segment;
  int rows;
  int pages;
};

class VideoAdapterTest : public ::testing::TestWithParam<AdapterCase> {};

TEST_P(VideoAdapterTest, BiosDataAreaDescribesTheConfiguredAdapter) {
  const AdapterCase& c = GetParam();
  BootVideo(c.setting);
  Registers equipment;
  Intr(0x11, equipment);
  EXPECT_EQ(equipment.ax & 0x30, c.equipment_video_bits);

  Registers mode = Video(0x0F00);
  EXPECT_EQ(mode.al(), c.mode);
  EXPECT_EQ(mode.ah(), 80);
  EXPECT_EQ(mode.bh(), 0);

  EXPECT_EQ(PeekByte(kBiosDataSegment, kBdaScreenRowsLess1), c.rows - 1);
  EXPECT_EQ(ScreenRows(), c.rows);
  EXPECT_EQ(VideoSegment(), c.segment);
  EXPECT_EQ(DisplayPages(), c.pages);
  EXPECT_GE(PeekWord(kBiosDataSegment, kBdaPageSize), c.rows * 160);

  Registers cursor = Video(0x0300);
  EXPECT_EQ(cursor.cx, 0x0607);
  EXPECT_EQ(cursor.dx, 0);
  EXPECT_FALSE(CursorHidden());
}

INSTANTIATE_TEST_SUITE_P(Settings, VideoAdapterTest,
                         ::testing::Values(AdapterCase{"", 0x20, 3, 0xB800, 25, 8},
                                           AdapterCase{"color:25", 0x20, 3, 0xB800, 25, 8},
                                           AdapterCase{"mono:25", 0x30, 7, 0xB000, 25, 8},
                                           AdapterCase{"color:43", 0x20, 3, 0xB800, 43, 4},
                                           AdapterCase{"color:50", 0x20, 3, 0xB800, 50, 4}));

TEST(VideoBiosTest, EveryPageStartsBlankInLightGrey) {
  setenv("QUILL_VIDEO", "color:25", 1);
  ResetMachine();
  LoadMachineSettings();
  for (uint32_t offset = 0; offset < 0x8000; ++offset) PokeByte(0xB800, uint16_t(offset), 0xAA);
  InstallVideoBios();
  for (uint32_t offset = 0; offset < 0x8000; offset += 2) {
    ASSERT_EQ(PeekWord(0xB800, uint16_t(offset)), 0x0720) << "offset " << offset;
  }
}

TEST(VideoBiosTest, VectorsPointAtRoutinesInTheBiosSegment) {
  BootVideo("color:25");
  for (uint8_t vector : {0x10, 0x11}) {
    FarPtr address = GetVector(vector);
    EXPECT_EQ(address.segment, kRoutineSegment);
    EXPECT_NE(RoutineAt(address), nullptr);
  }
  EXPECT_NE(GetVector(0x10), GetVector(0x11));
}

TEST(VideoBiosTest, CursorPositionIsKeptPerPage) {
  BootVideo("color:25");
  Video(0x0200, 0x0000, 0, 0x0C05);  // page 0: row 12, column 5
  Video(0x0200, 0x0300, 0, 0x1840);  // page 3: row 24, column 64
  Registers page0 = Video(0x0300, 0x0000);
  Registers page3 = Video(0x0300, 0x0300);
  EXPECT_EQ(page0.dh(), 12);
  EXPECT_EQ(page0.dl(), 5);
  EXPECT_EQ(page3.dh(), 24);
  EXPECT_EQ(page3.dl(), 64);
  EXPECT_EQ(CursorOnPage(3), (CursorPlace{64, 24}));
  // Kept in the BIOS data area as programs read it: column low byte, row high byte.
  EXPECT_EQ(PeekWord(kBiosDataSegment, kBdaCursorPositions + 6), 0x1840);
}

TEST(VideoBiosTest, CursorShapeIsStoredAndBit5OfTheStartLineHidesIt) {
  BootVideo("color:25");
  Video(0x0100, 0, 0x2020);
  EXPECT_TRUE(CursorHidden());
  EXPECT_EQ(Video(0x0300).cx, 0x2020);
  Video(0x0100, 0, 0x001F);
  EXPECT_FALSE(CursorHidden());
  EXPECT_EQ(PeekWord(kBiosDataSegment, kBdaCursorShape), 0x001F);
  EXPECT_EQ(CursorShape(), 0x001F);
}

TEST(VideoBiosTest, SelectedPageIsWhereScreenCellsLive) {
  BootVideo("color:25");
  Video(0x0502);
  EXPECT_EQ(ActiveDisplayPage(), 2);
  EXPECT_EQ(Video(0x0F00).bh(), 2);
  EXPECT_EQ(PeekWord(kBiosDataSegment, kBdaPageOffset), 0x2000);
  SetScreenCell(1, 1, 0x1E41);
  EXPECT_EQ(PeekWord(0xB800, 0x2000 + (80 + 1) * 2), 0x1E41);
  EXPECT_EQ(ScreenCell(1, 1), 0x1E41);
  Video(0x0500);
  EXPECT_EQ(ScreenCell(1, 1), 0x0720);
}

TEST(VideoBiosTest, PageBeyondTheAdaptersIsIgnored) {
  BootVideo("color:50");
  Video(0x0503);
  Video(0x0504);
  EXPECT_EQ(ActiveDisplayPage(), 3);
}

TEST(VideoBiosTest, MonochromeCellsLiveAtB000) {
  BootVideo("mono:25");
  SetScreenCell(79, 24, 0x7058);
  EXPECT_EQ(PeekWord(0xB000, (24 * 80 + 79) * 2), 0x7058);
}

TEST(VideoBiosTest, FunctionsNotProvidedLeaveRegistersUnchanged) {
  BootVideo("color:25");
  for (uint8_t function : {0x00, 0x04, 0x06, 0x08, 0x0E, 0x10, 0x12, 0x1A, 0xFF}) {
    Registers before;
    before.ax = uint16_t(function << 8 | 0x34);
    before.bx = 0x1234;
    before.cx = 0x5678;
    before.dx = 0x9ABC;
    before.si = 1;
    before.di = 2;
    before.ds = 3;
    before.es = 4;
    before.carry = true;
    Registers after = before;
    Intr(0x10, after);
    EXPECT_EQ(after.ax, before.ax) << int(function);
    EXPECT_EQ(after.bx, before.bx) << int(function);
    EXPECT_EQ(after.cx, before.cx) << int(function);
    EXPECT_EQ(after.dx, before.dx) << int(function);
    EXPECT_EQ(after.carry, before.carry) << int(function);
  }
}

// The font is read by address, as the block letters read it.
uint8_t FontRow(int ch, int row) {
  return PeekByte(kRomFontSegment, uint16_t(kRomFontOffset + ch * 8 + row));
}

TEST(RomFontTest, LiesAtF000FA6EAfterTheVideoBiosIsInstalled) {
  BootVideo("color:25");
  for (int i = 0; i < kRomFontBytes; ++i) {
    ASSERT_EQ(PeekByte(kRomFontSegment, uint16_t(kRomFontOffset + i)), RomFont()[i]) << i;
  }
}

TEST(RomFontTest, NulAndSpaceAreBlankAndEveryVisibleCharacterHasItsOwnGlyph) {
  BootVideo("color:25");
  for (int row = 0; row < 8; ++row) {
    EXPECT_EQ(FontRow(0, row), 0);
    EXPECT_EQ(FontRow(' ', row), 0);
  }
  std::set<std::string> glyphs;
  for (int ch = 1; ch < kRomFontCharacters; ++ch) {
    if (ch == ' ') continue;
    std::string glyph;
    for (int row = 0; row < 8; ++row) glyph.push_back(char(FontRow(ch, row)));
    EXPECT_NE(glyph, std::string(8, '\0')) << "character " << ch;
    EXPECT_TRUE(glyphs.insert(glyph).second) << "character " << ch << " repeats a glyph";
  }
}

TEST(RomFontTest, GlyphsAreDrawnTopRowFirstWithBit7Leftmost) {
  // The underscore is the one glyph on the bottom row alone; the vertical bar stands in the
  // middle columns; the left-pointing triangle reaches the rightmost column only at its tip.
  EXPECT_EQ(RomFont()['_' * 8 + 7], 0xFF);
  EXPECT_EQ(RomFont()['_' * 8 + 0], 0x00);
  EXPECT_EQ(RomFont()['|' * 8 + 0], 0x18);
  EXPECT_EQ(RomFont()[0x11 * 8 + 0], 0x01);
  EXPECT_EQ(RomFont()[0x10 * 8 + 0], 0x80);
}

}  // namespace
}  // namespace pc
