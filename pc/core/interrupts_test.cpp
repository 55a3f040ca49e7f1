#include "pc/core/interrupts.h"

#include <gtest/gtest.h>

#include <vector>

#include "pc/core/bios_data.h"
#include "pc/core/memory.h"
#include "pc/machine.h"

namespace pc {
namespace {

// What the handlers of the chaining tests did, in order, and the vector the new one saved.
std::vector<char> calls;
FarPtr saved_vector;

class InterruptsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetMachine();
    calls.clear();
    saved_vector = FarPtr{};
  }
};

TEST_F(InterruptsTest, VectorIsStoredAsOffsetThenSegment) {
  SetVector(0x1C, FarPtr{0x1234, 0x5678});
  EXPECT_EQ(PeekWord(0x0000, 0x1C * 4), 0x5678);
  EXPECT_EQ(PeekWord(0x0000, 0x1C * 4 + 2), 0x1234);
  EXPECT_EQ(GetVector(0x1C), (FarPtr{0x1234, 0x5678}));
  // A vector written into the table by address reads back the same way.
  PokeWord(0x0000, 0x21 * 4, 0x0100);
  PokeWord(0x0000, 0x21 * 4 + 2, 0xC800);
  EXPECT_EQ(GetVector(0x21), (FarPtr{0xC800, 0x0100}));
  EXPECT_EQ(GetVector(0xFF), (FarPtr{0, 0}));
}

void SetsAxTo42(Registers& r) {
  r.ax = 42;
}
void SetsBxTo7(Registers& r) {
  r.bx = 7;
}

TEST_F(InterruptsTest, RoutinesLiveAtFarAddressesOfTheirOwn) {
  FarPtr first = RegisterRoutine(SetsAxTo42);
  FarPtr second = RegisterRoutine(SetsBxTo7);
  EXPECT_EQ(first.segment, kRoutineSegment);
  EXPECT_NE(first, second);
  EXPECT_EQ(RoutineAt(first), &SetsAxTo42);
  EXPECT_EQ(RoutineAt(second), &SetsBxTo7);
  EXPECT_EQ(RoutineAt(FarPtr{0x1234, 0x0000}), nullptr);

  Registers r;
  CallFar(second, r);
  EXPECT_EQ(r.bx, 7);
  EXPECT_EQ(r.ax, 0);
}

TEST_F(InterruptsTest, AnotherSpellingOfTheSameAddressReachesTheRoutine) {
  FarPtr address = RegisterRoutine(SetsAxTo42);
  // F000:1000 and F100:0000 are one linear address.
  FarPtr alias{uint16_t(address.segment + address.offset / 16), uint16_t(address.offset % 16)};
  Registers r;
  CallFar(alias, r);
  EXPECT_EQ(r.ax, 42);
}

TEST_F(InterruptsTest, IntrCallsTheRoutineTheVectorPointsAt) {
  SetVector(0x60, RegisterRoutine(SetsAxTo42));
  Registers r;
  Intr(0x60, r);
  EXPECT_EQ(r.ax, 42);
  // Pointing the vector elsewhere changes what the interrupt reaches.
  SetVector(0x60, RegisterRoutine(SetsBxTo7));
  Registers s;
  Intr(0x60, s);
  EXPECT_EQ(s.ax, 0);
  EXPECT_EQ(s.bx, 7);
}

TEST_F(InterruptsTest, VectorPointingAtNoRoutineLeavesRegistersUnchanged) {
  RegisterRoutine(SetsAxTo42);
  for (FarPtr target : {FarPtr{0, 0}, FarPtr{0xF000, 0x1001}, FarPtr{0x9000, 0x0000}}) {
    SetVector(0x61, target);
    Registers r;
    r.ax = 1;
    r.bx = 2;
    r.cx = 3;
    r.dx = 4;
    r.si = 5;
    r.di = 6;
    r.ds = 7;
    r.es = 8;
    r.carry = true;
    r.zero = true;
    Intr(0x61, r);
    EXPECT_EQ(r.ax, 1);
    EXPECT_EQ(r.bx, 2);
    EXPECT_EQ(r.cx, 3);
    EXPECT_EQ(r.dx, 4);
    EXPECT_EQ(r.si, 5);
    EXPECT_EQ(r.di, 6);
    EXPECT_EQ(r.ds, 7);
    EXPECT_EQ(r.es, 8);
    EXPECT_TRUE(r.carry);
    EXPECT_TRUE(r.zero);
  }
}

void OldHandler(Registers& r) {
  calls.push_back('o');
  r.cx = uint16_t(r.cx + 1);
}

// A handler hooked in front of another, as a program hooks the timer tick: it does its part and
// then calls the vector it found.
void NewHandler(Registers& r) {
  calls.push_back('n');
  r.cx = uint16_t(r.cx * 10);
  CallFar(saved_vector, r);
}

TEST_F(InterruptsTest, HookedHandlerChainsToTheSavedVector) {
  SetVector(0x1C, RegisterRoutine(OldHandler));
  saved_vector = GetVector(0x1C);
  SetVector(0x1C, RegisterRoutine(NewHandler));
  Registers r;
  r.cx = 4;
  Intr(0x1C, r);
  EXPECT_EQ(calls, (std::vector<char>{'n', 'o'}));
  EXPECT_EQ(r.cx, 41);

  // Unhooked: the saved vector goes back and only the old handler runs.
  SetVector(0x1C, saved_vector);
  calls.clear();
  Intr(0x1C, r);
  EXPECT_EQ(calls, (std::vector<char>{'o'}));
}

TEST_F(InterruptsTest, ChainingToAnEmptyVectorEndsQuietly) {
  saved_vector = GetVector(0x1C);  // 0000:0000, nothing there
  SetVector(0x1C, RegisterRoutine(NewHandler));
  Registers r;
  r.cx = 3;
  Intr(0x1C, r);
  EXPECT_EQ(calls, (std::vector<char>{'n'}));
  EXPECT_EQ(r.cx, 30);
}

TEST_F(InterruptsTest, RoutineAtAnAddressChosenByItsDriver) {
  FarPtr entry{0xE000, 0x0012};
  RegisterRoutineAt(entry, SetsBxTo7);
  SetVector(0x67, entry);
  Registers r;
  Intr(0x67, r);
  EXPECT_EQ(r.bx, 7);
  EXPECT_EQ(RoutineAt(entry), &SetsBxTo7);
}

TEST_F(InterruptsTest, ClearRoutinesForgetsThemAndStartsTheAddressesAgain) {
  FarPtr first = RegisterRoutine(SetsAxTo42);
  SetVector(0x60, first);
  ClearRoutines();
  EXPECT_EQ(RoutineAt(first), nullptr);
  Registers r;
  Intr(0x60, r);
  EXPECT_EQ(r.ax, 0);
  EXPECT_EQ(RegisterRoutine(SetsBxTo7), first);
}

TEST(RegistersTest, HalvesReadAndWriteTheirByteOnly) {
  Registers r;
  r.ax = 0x1234;
  EXPECT_EQ(r.ah(), 0x12);
  EXPECT_EQ(r.al(), 0x34);
  r.set_ah(0xAB);
  EXPECT_EQ(r.ax, 0xAB34);
  r.set_al(0xCD);
  EXPECT_EQ(r.ax, 0xABCD);
  r.dx = 0;
  r.set_dh(24);
  r.set_dl(79);
  EXPECT_EQ(r.dx, 0x184F);
  r.set_bl(1);
  r.set_ch(0x20);
  EXPECT_EQ(r.bx, 0x0001);
  EXPECT_EQ(r.cx, 0x2000);
}

TEST(MemoryTest, SegmentAndOffsetMeetInOneLinearAddress) {
  ClearMemory();
  PokeByte(0xB800, 0x0010, 0x5A);
  EXPECT_EQ(PeekByte(0xB801, 0x0000), 0x5A);
  EXPECT_EQ(Linear(0xB800, 0x0010), 0xB8010u);
  EXPECT_EQ(*MemoryAt(0xB8010), 0x5A);
}

TEST(MemoryTest, AddressesPastOneMegabyteWrapToTheBottom) {
  ClearMemory();
  EXPECT_EQ(Linear(0xFFFF, 0x0010), 0u);
  PokeByte(0xFFFF, 0x0010, 0x77);
  EXPECT_EQ(PeekByte(0x0000, 0x0000), 0x77);
  // A word on the last byte of the space has its high byte at the bottom.
  PokeWord(0xFFFF, 0x000F, 0x1234);
  EXPECT_EQ(PeekByte(0xF000, 0xFFFF), 0x34);
  EXPECT_EQ(PeekByte(0x0000, 0x0000), 0x12);
  EXPECT_EQ(PeekWord(0xFFFF, 0x000F), 0x1234);
}

TEST(MemoryTest, WordsAreLittleEndianAndWrapWithinTheirSegment) {
  ClearMemory();
  PokeWord(0x0040, 0x0017, 0xBEEF);
  EXPECT_EQ(PeekByte(0x0040, 0x0017), 0xEF);
  EXPECT_EQ(PeekByte(0x0040, 0x0018), 0xBE);
  // Offset FFFFh: the high byte is at offset 0 of the same segment, as an 8086 has it.
  PokeWord(0x2000, 0xFFFF, 0x4321);
  EXPECT_EQ(PeekByte(0x2000, 0xFFFF), 0x21);
  EXPECT_EQ(PeekByte(0x2000, 0x0000), 0x43);
  EXPECT_EQ(PeekWord(0x2000, 0xFFFF), 0x4321);
}

TEST(MemoryTest, ClearMemoryEmptiesTheWholeSpace) {
  PokeByte(0x0000, 0x0000, 1);
  PokeByte(0x9FFF, 0x000F, 2);
  PokeByte(0xF000, 0xFFFF, 3);
  ClearMemory();
  for (uint32_t linear = 0; linear < kMemorySize; ++linear) {
    ASSERT_EQ(*MemoryAt(linear), 0) << linear;
  }
}

}  // namespace
}  // namespace pc
