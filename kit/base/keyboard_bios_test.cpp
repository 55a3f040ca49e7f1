/*
 * Tests the local screen, keyboard and environment helpers by putting the pc layer into a known
 * state and then comparing what a helper returns, or what it leaves in the BIOS data area, the
 * console attribute or a screen cell. One fixture boots that state before each test, and two
 * parameterised ones built on it run tables of colours and shift-flag bytes. The environment tests
 * work on the process's real environment through setenv, so each uses variable names of its own.
 */
#include "kit/base/keyboard_bios.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "kit/base/reset.h"
#include "pc/bios/console.h"
#include "pc/bios/keyboard.h"
#include "pc/bios/video_bios.h"
#include "pc/core/bios_data.h"
#include "pc/core/interrupts.h"
#include "pc/core/memory.h"
#include "pc/core/settings.h"
#include "pc/machine.h"
#include "tests/support/machine_boot.h"

namespace kit {
namespace {

class KeyboardBiosHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tests::BootVideoMachine("color:25");
    ResetKitBase();
    pc::InstallKeyboardBios();
    pc::SetKeyboardFeeder(nullptr);
    pc::ResetConsole();
    cursor_visible = 1;
  }
};

// Raises interrupt 10h with the function number in the high byte of ax. The registers that come
// back are dropped, so this serves for calls that set something, not for those that ask.
void Video(uint16_t ax, uint16_t bx = 0, uint16_t dx = 0) {
  pc::Registers r;
  r.ax = ax;
  r.bx = bx;
  r.dx = dx;
  pc::Intr(0x10, r);
}

TEST_F(KeyboardBiosHelpersTest, CursorAtTheTopLeftOfPage0) {
  EXPECT_EQ(ActivePage(), 0);
  EXPECT_EQ(CursorColumn(), 0);
  EXPECT_EQ(CursorRow(), 0);
}

TEST_F(KeyboardBiosHelpersTest, CursorIsReadOnTheActivePage) {
  Video(0x0200, 0x0000, 0x0304);  // page 0: row 3, column 4
  // Page 2's cursor moves while page 0 is still shown, so the next two checks must go on giving
  // page 0's position.
  Video(0x0200, 0x0200, 0x1433);  // page 2: row 20, column 51
  EXPECT_EQ(CursorColumn(), 4);
  EXPECT_EQ(CursorRow(), 3);
  // Function 05h shows page 2, whose stored 1433h now counts: row 14h = 20, column 33h = 51.
  Video(0x0502);
  EXPECT_EQ(ActivePage(), 2);
  EXPECT_EQ(CursorColumn(), 51);
  EXPECT_EQ(CursorRow(), 20);
}

TEST_F(KeyboardBiosHelpersTest, CursorFollowsTheConsole) {
  pc::ConsoleWrite('a');
  // A line feed goes down a row and keeps the column, so the cursor ends at column 1, not 0.
  pc::ConsoleWrite('\n');
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 1);
}

TEST_F(KeyboardBiosHelpersTest, CursorShapeHidesAndShowsAgain) {
  SetCursorShape(0);
  EXPECT_EQ(cursor_visible, 0);
  EXPECT_TRUE(pc::CursorHidden());
  // Bit 5 of the start line is the BIOS's cursor-off bit, hence 20h in the high byte.
  EXPECT_EQ(pc::CursorShape(), 0x2020);
  SetCursorShape(1);
  EXPECT_EQ(cursor_visible, 1);
  EXPECT_FALSE(pc::CursorHidden());
  EXPECT_EQ(pc::CursorShape(), 0x001F);
  SetCursorShape(0);
  // Hiding twice must leave the cursor hidden: the mode is stored, not toggled.
  SetCursorShape(0);
  EXPECT_EQ(cursor_visible, 0);
}

// One row of the colour table: the attribute has the foreground in bits 0-3, the background in
// bits 4-6 and blink in bit 7.
struct ColourCase {
  uint8_t foreground;
  uint8_t background;
  uint8_t attribute;
};

class LocalColoursTest : public KeyboardBiosHelpersTest,
                         public ::testing::WithParamInterface<ColourCase> {};

TEST_P(LocalColoursTest, MakeTheLocalTextAttribute) {
  const ColourCase& c = GetParam();
  SetLocalColours(c.foreground, c.background);
  EXPECT_EQ(pc::console_attribute, c.attribute);
}

// For 17 on 9, 17 is 16 + 1, so blink with foreground 1, and 9 keeps its low 3 bits, 1: 80h + 10h
// + 01h = 91h. For 14 on 15 the background is cut to 7 and no blink leaks in from it: 7Eh.
INSTANTIATE_TEST_SUITE_P(Colours, LocalColoursTest,
                         ::testing::Values(ColourCase{15, 0, 0x0F}, ColourCase{7, 0, 0x07},
                                           ColourCase{0, 7, 0x70}, ColourCase{11, 4, 0x4B},
                                           ColourCase{17, 9, 0x91}, ColourCase{16, 0, 0x80},
                                           ColourCase{31, 7, 0xFF}, ColourCase{14, 15, 0x7E}));

TEST_F(KeyboardBiosHelpersTest, ClearLocalScreenClearsInTheNewColoursAndGoesHome) {
  // A character on the screen and a cursor away from the corner, so that a clear that did nothing
  // would show.
  pc::ConsoleWrite('x');
  Video(0x0200, 0, 0x0A0A);
  ClearLocalScreen(15, 1);
  EXPECT_EQ(pc::console_attribute, 0x1F);
  // A cell is the attribute in the high byte and the character in the low one: 1Fh and a space,
  // 20h. The two cells checked are opposite corners of the 80 by 25 screen.
  EXPECT_EQ(pc::ScreenCell(0, 0), 0x1F20);
  EXPECT_EQ(pc::ScreenCell(79, 24), 0x1F20);
  EXPECT_EQ(CursorColumn(), 0);
  EXPECT_EQ(CursorRow(), 0);
}

TEST_F(KeyboardBiosHelpersTest, FlushKeyboardEmptiesTheBuffer) {
  FlushKeyboard();  // nothing waiting: back at once
  EXPECT_FALSE(pc::KeyWordWaiting());
  // Key words hold the scan code high and the character low. 4800h, cursor up, has character 0 and
  // must be taken out like the others.
  for (uint16_t key : {0x1E61, 0x4800, 0x1C0D, 0x011B}) pc::PushKeyWord(key);
  FlushKeyboard();
  EXPECT_FALSE(pc::KeyWordWaiting());
}

struct LockCase {
  uint8_t flags;
  bool caps, num, scroll, insert;
};

class LockKeysTest : public KeyboardBiosHelpersTest,
                     public ::testing::WithParamInterface<LockCase> {};

TEST_P(LockKeysTest, ReadTheirBitsOfTheShiftFlags) {
  const LockCase& c = GetParam();
  pc::PokeByte(pc::kBiosDataSegment, pc::kBdaShiftFlags, c.flags);
  EXPECT_EQ(CapsLockOn(), c.caps);
  EXPECT_EQ(NumLockOn(), c.num);
  EXPECT_EQ(ScrollLockOn(), c.scroll);
  EXPECT_EQ(InsertOn(), c.insert);
}

// The row 0Fh sets just the bits of held Shift, Ctrl and Alt keys, which must not read as any
// lock.
INSTANTIATE_TEST_SUITE_P(Flags, LockKeysTest,
                         ::testing::Values(LockCase{0x00, false, false, false, false},
                                           LockCase{0x40, true, false, false, false},
                                           LockCase{0x20, false, true, false, false},
                                           LockCase{0x10, false, false, true, false},
                                           LockCase{0x80, false, false, false, true},
                                           LockCase{0x0F, false, false, false, false},
                                           LockCase{0xFF, true, true, true, true}));

TEST_F(KeyboardBiosHelpersTest, SetInsertStateChangesBit7Only) {
  // F3h has all four lock bits and both Shift bits set; taking 80h away gives 73h, so a change to
  // any other bit would show.
  pc::PokeByte(pc::kBiosDataSegment, pc::kBdaShiftFlags, 0xF3);
  SetInsertState(0);
  EXPECT_EQ(pc::PeekByte(pc::kBiosDataSegment, pc::kBdaShiftFlags), 0x73);
  EXPECT_FALSE(InsertOn());
  EXPECT_TRUE(CapsLockOn());
  EXPECT_TRUE(NumLockOn());
  EXPECT_TRUE(ScrollLockOn());
  SetInsertState(1);
  EXPECT_EQ(pc::PeekByte(pc::kBiosDataSegment, pc::kBdaShiftFlags), 0xF3);
  SetInsertState(1);
  EXPECT_EQ(pc::PeekByte(pc::kBiosDataSegment, pc::kBdaShiftFlags), 0xF3);
}

TEST_F(KeyboardBiosHelpersTest, GetEnvValueReadsTheEnvironment) {
  setenv("QUILL_TEST_PLACE", "C:\\DOORS;D:\\BBS", 1);
  setenv("QUILL_TEST_EMPTY", "", 1);
  setenv("QUILL_TEST_EQUALS", "a=b", 1);
  // Removed first, in case the process was started with it.
  unsetenv("QUILL_TEST_MISSING");
  EXPECT_EQ(GetEnvValue("QUILL_TEST_PLACE"), Text("C:\\DOORS;D:\\BBS"));
  EXPECT_EQ(GetEnvValue("QUILL_TEST_EMPTY"), Text());
  EXPECT_EQ(GetEnvValue("QUILL_TEST_EQUALS"), Text("a=b"));
  EXPECT_EQ(GetEnvValue("QUILL_TEST_MISSING"), Text());
  EXPECT_EQ(GetEnvValue("QUILL_TEST"), Text());  // a prefix of a name is not the name
  EXPECT_EQ(GetEnvValue(""), Text());
}

TEST_F(KeyboardBiosHelpersTest, GetEnvValueFindsANameWrittenInAnotherCase) {
  setenv("QUILL_TEST_BLIND", "yes", 1);
  EXPECT_EQ(GetEnvValue("quill_test_blind"), Text("yes"));
}

// The value is 300 characters and the first 255 are kept.
TEST_F(KeyboardBiosHelpersTest, GetEnvValueCutsALongValueTo255) {
  setenv("QUILL_TEST_LONG", std::string(300, 'p').c_str(), 1);
  EXPECT_EQ(GetEnvValue("QUILL_TEST_LONG"), RepeatChar('p', 255));
}

}  // namespace
}  // namespace kit
