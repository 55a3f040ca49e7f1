#include "pc/timer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "pc/interrupts.h"
#include "pc/machine.h"
#include "pc/memory.h"

namespace pc {
namespace {

std::atomic<int> ticks{0};
void CountTick(Registers& registers) {
  registers.ax = 0xBEEF;  // a handler may change registers: the timer does not care
  ++ticks;
}

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("QUILL_TIMER");
    ResetMachine();
    ticks = 0;
    SetVector(0x1C, RegisterRoutine(CountTick));
  }
  void TearDown() override { StopTimer(); }

  // Waits, up to a generous limit, until the thread has raised at least count ticks.
  static bool TicksArrive(int count) {
    for (int i = 0; i < 500 && ticks < count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ticks >= count;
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

TEST_F(TimerTest, ThreadRaisesTicksUntilStopped) {
  StartTimer();
  StartTimer();  // a second start keeps the one thread
  ASSERT_TRUE(TicksArrive(8));
  StopTimer();
  int stopped_at = ticks;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(ticks, stopped_at);
  StopTimer();  // stopping twice is harmless
}

TEST_F(TimerTest, ThreadCanStartAgainAfterAStop) {
  StartTimer();
  ASSERT_TRUE(TicksArrive(4));
  StopTimer();
  ticks = 0;
  StartTimer();
  EXPECT_TRUE(TicksArrive(4));
}

TEST_F(TimerTest, OffSettingKeepsTheThreadFromStarting) {
  setenv("QUILL_TIMER", "off", 1);
  StartTimer();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(ticks, 0);
}

}  // namespace
}  // namespace pc
