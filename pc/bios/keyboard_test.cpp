#include "pc/bios/keyboard.h"

#include <gtest/gtest.h>

#include "pc/core/bios_data.h"
#include "pc/core/interrupts.h"
#include "pc/core/memory.h"
#include "pc/core/wait.h"
#include "pc/machine.h"

namespace pc {
namespace {

class KeyboardBiosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetMachine();
    InstallKeyboardBios();
  }
};

Registers Keyboard(uint8_t function) {
  Registers r;
  r.set_ah(function);
  Intr(0x16, r);
  return r;
}

TEST_F(KeyboardBiosTest, ReadKeyReturnsKeyWordsInTheOrderTheyCame) {
  PushKeyWord(0x1E61);  // a
  PushKeyWord(0x4800);  // cursor up: 0 and its scan code
  PushKeyWord(0x1C0D);  // Enter
  EXPECT_EQ(Keyboard(0x00).ax, 0x1E61);
  EXPECT_EQ(Keyboard(0x00).ax, 0x4800);
  EXPECT_EQ(Keyboard(0x00).ax, 0x1C0D);
  EXPECT_FALSE(KeyWordWaiting());
}

TEST_F(KeyboardBiosTest, KeyWaitingSetsZeroFlagWhenThereIsNone) {
  Registers r;
  r.set_ah(0x01);
  r.ax = 0x01AB;
  Intr(0x16, r);
  EXPECT_TRUE(r.zero);
  EXPECT_EQ(r.ax, 0x01AB);
}

TEST_F(KeyboardBiosTest, KeyWaitingShowsTheKeyWithoutTakingIt) {
  PushKeyWord(0x1071);
  Registers first = Keyboard(0x01);
  EXPECT_FALSE(first.zero);
  EXPECT_EQ(first.ax, 0x1071);
  EXPECT_FALSE(Keyboard(0x01).zero);
  EXPECT_EQ(Keyboard(0x00).ax, 0x1071);
  EXPECT_TRUE(Keyboard(0x01).zero);
}

TEST_F(KeyboardBiosTest, FullBufferDropsNewKeysAndKeepsTheOld) {
  for (int i = 0; i < kKeyBufferSize; ++i) ASSERT_TRUE(PushKeyWord(uint16_t(i + 1)));
  EXPECT_FALSE(PushKeyWord(0xFFFF));
  for (int i = 0; i < kKeyBufferSize; ++i) ASSERT_EQ(Keyboard(0x00).ax, i + 1);
  EXPECT_TRUE(Keyboard(0x01).zero);
  // The ring goes round: the buffer takes a full load again.
  for (int i = 0; i < kKeyBufferSize; ++i) ASSERT_TRUE(PushKeyWord(uint16_t(i)));
  EXPECT_EQ(Keyboard(0x00).ax, 0);
}

TEST_F(KeyboardBiosTest, ClearKeyWordsEmptiesTheBuffer) {
  PushKeyWord(0x1E61);
  PushKeyWord(0x1F73);
  ClearKeyWords();
  EXPECT_FALSE(KeyWordWaiting());
  EXPECT_TRUE(Keyboard(0x01).zero);
}

TEST_F(KeyboardBiosTest, ShiftFlagsComeFromTheBiosDataArea) {
  PokeByte(kBiosDataSegment, kBdaShiftFlags, 0xD0);
  Registers r;
  r.ax = 0x02FF;
  Intr(0x16, r);
  EXPECT_EQ(r.al(), 0xD0);
}

int feeder_calls = 0;

void FeedOneKeyOnSecondCall() {
  ++feeder_calls;
  if (feeder_calls == 1) WakeWaiter();  // the first look finds nothing; end its wait at once
  if (feeder_calls == 2) PushKeyWord(0x2C7A);
}

TEST_F(KeyboardBiosTest, ReadKeyWaitsAndAsksTheFeederAgain) {
  WaitForInput(0);  // the waiter's wake-up pipe exists from its first wait on
  feeder_calls = 0;
  SetKeyboardFeeder(FeedOneKeyOnSecondCall);
  EXPECT_EQ(Keyboard(0x00).ax, 0x2C7A);
  EXPECT_EQ(feeder_calls, 2);
}

void FeedOneKey() {
  PushKeyWord(0x3062);
}

TEST_F(KeyboardBiosTest, KeyWaitingAsksTheFeederFirst) {
  SetKeyboardFeeder(FeedOneKey);
  Registers r = Keyboard(0x01);
  EXPECT_FALSE(r.zero);
  EXPECT_EQ(r.ax, 0x3062);
}

TEST_F(KeyboardBiosTest, FunctionsNotProvidedLeaveRegistersUnchanged) {
  PushKeyWord(0x1E61);
  for (uint8_t function : {0x03, 0x05, 0x10, 0x11, 0x12, 0xFF}) {
    Registers r;
    r.ax = uint16_t(function << 8 | 0x77);
    r.bx = 0x1111;
    r.zero = true;
    Intr(0x16, r);
    EXPECT_EQ(r.ax, uint16_t(function << 8 | 0x77)) << int(function);
    EXPECT_EQ(r.bx, 0x1111);
    EXPECT_TRUE(r.zero);
  }
  EXPECT_TRUE(KeyWordWaiting());
}

}  // namespace
}  // namespace pc
