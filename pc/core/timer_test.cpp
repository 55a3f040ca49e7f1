// The timer raises its ticks on the program's own thread: these tests step a clock of their own
// and look at the ticks raised at service entries and when waits end. (They once waited for a
// tick thread; the machine has none any more.)
#include "pc/core/timer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "pc/core/interrupts.h"
#include "pc/core/memory.h"
#include "pc/core/wait.h"
#include "pc/machine.h"

namespace pc {
namespace {

int ticks = 0;
int64_t clock_us = 0;
std::vector<int64_t> seen_at;  // the clock as each tick was raised

int64_t SteppedClock() {
  return clock_us;
}

void CountTick(Registers& registers) {
  registers.ax = 0xBEEF;  // a handler may change registers: the timer does not care
  ++ticks;
  seen_at.push_back(clock_us);
}

// A handler that calls a service itself: no ticks are raised inside it.
void ReenteringTick(Registers& registers) {
  ++ticks;
  Registers inner;
  Intr(0x16, inner);
  (void)registers;
}

void Nothing(Registers&) {}

constexpr int64_t kSecondUs = 1'000'000;

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("QUILL_TIMER");
    ResetMachine();
    ticks = 0;
    clock_us = 1000 * kSecondUs;
    seen_at.clear();
    SetTimerClock(SteppedClock);
    SetVector(0x1C, RegisterRoutine(CountTick));
    SetVector(0x16, RegisterRoutine(Nothing));
  }
  void TearDown() override {
    StopTimer();
    SetTimerClock(nullptr);
  }
};

TEST_F(TimerTest, RaiseTimerTickCallsTheRoutineOnVector1C) {
  RaiseTimerTick();
  RaiseTimerTick();
  EXPECT_EQ(ticks, 2);
}

TEST_F(TimerTest, AVectorWithNoRoutineIsHarmless) {
  SetVector(0x1C, FarPtr{0x1234, 0x5678});
  RaiseTimerTick();
  EXPECT_EQ(ticks, 0);
}

TEST_F(TimerTest, TicksFallDueAtThePitRate) {
  StartTimer();
  // 1193182 / 65536 ticks a second: 18 in the first second, 1092 in the first minute and the
  // 1093rd 60.03 seconds after the start.
  struct {
    int64_t at_us;
    int64_t ticks;
  } const cases[] = {{0, 0},
                     {54'925, 0},
                     {54'926, 1},
                     {kSecondUs, 18},
                     {60 * kSecondUs, 1092},
                     {60'034'000, 1093},
                     {3600 * kSecondUs, 65'543}};
  const int64_t start = clock_us;
  for (const auto& c : cases) {
    clock_us = start + c.at_us;
    RaiseDueTicks();
    EXPECT_EQ(ticks, c.ticks) << "at " << c.at_us << " us";
  }
}

TEST_F(TimerTest, DueTicksAreRaisedAtAServiceEntryAllOfThemInOrder) {
  StartTimer();
  const int64_t start = clock_us;
  clock_us += 2 * kSecondUs;
  EXPECT_EQ(ticks, 0);  // nothing runs behind the program's back
  Registers registers;
  Intr(0x16, registers);
  EXPECT_EQ(ticks, 36);
  EXPECT_EQ(TicksRaised(), 36);
  Intr(0x16, registers);
  EXPECT_EQ(ticks, 36);  // none twice
  clock_us = start + 2 * kSecondUs + 54'925;
  Intr(0x16, registers);
  EXPECT_EQ(ticks, 37);
}

TEST_F(TimerTest, RaisingOneTickByHandDoesNotRaiseTheOthersDue) {
  StartTimer();
  clock_us += kSecondUs;
  Registers registers;
  Intr(0x1C, registers);
  EXPECT_EQ(ticks, 1);
}

TEST_F(TimerTest, AHandlerThatCallsAServiceIsNotInterruptedByTheNextTick) {
  SetVector(0x1C, RegisterRoutine(ReenteringTick));
  StartTimer();
  clock_us += kSecondUs;
  RaiseDueTicks();
  EXPECT_EQ(ticks, 18);
}

TEST_F(TimerTest, AStoppedTimerRaisesNothingAndStartsAgainFromNow) {
  StartTimer();
  StartTimer();  // a second start keeps the first count
  clock_us += kSecondUs;
  RaiseDueTicks();
  EXPECT_EQ(ticks, 18);
  StopTimer();
  StopTimer();  // stopping twice is harmless
  clock_us += kSecondUs;
  RaiseDueTicks();
  EXPECT_EQ(ticks, 18);
  ticks = 0;
  StartTimer();
  clock_us += kSecondUs / 2;
  RaiseDueTicks();
  EXPECT_EQ(ticks, 9);
}

TEST_F(TimerTest, OffSettingKeepsTheTimerFromStarting) {
  setenv("QUILL_TIMER", "off", 1);
  StartTimer();
  EXPECT_FALSE(TimerRunning());
  clock_us += 10 * kSecondUs;
  RaiseDueTicks();
  EXPECT_EQ(ticks, 0);
  EXPECT_EQ(TickBoundedTimeout(60000), 60000);
}

TEST_F(TimerTest, WaitsLastASecondAtMostWhileTheTimerRuns) {
  StartTimer();
  EXPECT_EQ(TickBoundedTimeout(60000), 1000);
  EXPECT_EQ(TickBoundedTimeout(-1), 1000);
  EXPECT_EQ(TickBoundedTimeout(250), 250);
}

TEST_F(TimerTest, AStoppedTimerBoundsOnlyAWaitWithoutATimeout) {
  EXPECT_EQ(TickBoundedTimeout(-1), 1000);
  EXPECT_EQ(TickBoundedTimeout(5000), 5000);
}

// Tick n falls due at n * 65536 / 1193182 s from the start: tick 1093 at 60,033.4 ms.
TEST_F(TimerTest, AWaitSleepsUntilTheTickThatMattersTheEarliestSaid) {
  StartTimer();
  ClockMattersAt(1093);
  EXPECT_EQ(TickBoundedTimeout(-1), 60034);
  EXPECT_EQ(TickBoundedTimeout(250), 250);  // a wait's own timeout still holds
  ClockMattersAt(2000);                     // a later word does not put the earlier one off
  EXPECT_EQ(TickBoundedTimeout(-1), 60034);
  ClockMattersAt(19);  // a driver that must look at its line in about a second
  EXPECT_EQ(TickBoundedTimeout(-1), 1044);
  clock_us += 2 * kSecondUs;  // a tick already due: no sleep at all
  EXPECT_EQ(TickBoundedTimeout(-1), 0);
}

TEST_F(TimerTest, WhatWasSaidHoldsUntilTheNextWaitEnds) {
  StartTimer();
  for (void (*wait)() : {+[] { WaitForInput(0); }, +[] { SleepFor(0); }}) {
    ClockMattersAt(1093);
    ASSERT_EQ(TickBoundedTimeout(-1), 60034);
    wait();
    EXPECT_EQ(TickBoundedTimeout(-1), 1000);
  }
  ClockMattersAt(1093);
  StopTimer();
  StartTimer();
  EXPECT_EQ(TickBoundedTimeout(-1), 1000);
}

TEST_F(TimerTest, AWaitRaisesTheTicksDueWhenItEnds) {
  StartTimer();
  clock_us += 3 * kSecondUs;
  WaitForInput(0);
  EXPECT_EQ(ticks, 54);
}

}  // namespace
}  // namespace pc
