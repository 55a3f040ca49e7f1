/*
 * Drives TickHandler by raising interrupt 1Ch directly, so minutes pass without real time, and
 * checks the counts, the time_up verdict and the chain to the previous handler. The kit's state is
 * global, so the fixture resets machine and kit before each test and then sets up a running door
 * session. A second fixture adds a started timer on a frozen clock, to turn what
 * SayWhenTheClockMatters announces into an exact wait in milliseconds. The last tests check that a
 * tick wakes a waiting prompt.
 */
#include "kit/session/time_keeping.h"

#include <gtest/gtest.h>

#include <chrono>

#include "kit/base/serial.h"
#include "kit/session/reset.h"
#include "kit/session/state.h"
#include "pc/core/interrupts.h"
#include "pc/core/memory.h"
#include "pc/core/timer.h"
#include "pc/core/wait.h"
#include "pc/machine.h"

namespace kit {
namespace {

int chained = 0;
pc::Registers chained_with;
// Spoils the registers on purpose, so that a test can tell whether TickHandler puts them back
// after the chain.
void PreviousHandler(pc::Registers& registers) {
  ++chained;
  chained_with = registers;
  registers.ax = 0xDEAD;
  registers.carry = true;
}

class TimeKeepingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::ResetMachine();
    ResetKit();
    chained = 0;
    saved_tick_vector = pc::RegisterRoutine(PreviousHandler);
    pc::SetVector(0x1C, TickHandlerAddress());
    timer_on = true;
    // Outside door mode time_up is never set, so the limit tests depend on this.
    SetDoorMode(true);
    minutes_allowed = 30;
  }
};

void Ticks(int count) {
  for (int i = 0; i < count; ++i) {
    pc::Registers registers;
    pc::Intr(0x1C, registers);
  }
}

TEST_F(TimeKeepingTest, AMinuteIs1093Ticks) {
  Ticks(1092);
  EXPECT_EQ(minutes_used, 0);
  EXPECT_EQ(idle_minutes, 0);
  EXPECT_EQ(tick_count, 1092);
  Ticks(1);
  EXPECT_EQ(minutes_used, 1);
  EXPECT_EQ(idle_minutes, 1);
  EXPECT_EQ(tick_count, 0);
}

// The preset time_up must survive: with the timer off the handler skips the judging as well as the
// counting, and only chains.
TEST_F(TimeKeepingTest, NothingIsCountedOrJudgedWhileTheTimerIsOff) {
  timer_on = false;
  time_up = true;
  tick_count = 1092;
  Ticks(5);
  EXPECT_EQ(tick_count, 1092);
  EXPECT_EQ(minutes_used, 0);
  EXPECT_TRUE(time_up);
}

TEST_F(TimeKeepingTest, ThePartialMinuteCarriesOver) {
  tick_count = 1000;
  timer_on = false;
  Ticks(50);
  timer_on = true;
  // 1000 + 93 = 1093 completes the minute; the 50 ticks with the timer off add nothing.
  Ticks(93);
  EXPECT_EQ(minutes_used, 1);
}

TEST_F(TimeKeepingTest, TimeIsUpInTheMinuteAfterTheLimitAndStaysUp) {
  minutes_used = 30;
  tick_count = 1091;
  // Tick 1092 leaves 30 minutes used, and 30 > 30 is false. The next tick makes it 31, and
  // clearing the idle count cannot undo that.
  Ticks(1);
  EXPECT_FALSE(time_up);
  Ticks(1);
  EXPECT_EQ(minutes_used, 31);
  EXPECT_TRUE(time_up);
  idle_minutes = 0;
  Ticks(3);
  EXPECT_TRUE(time_up);
}

TEST_F(TimeKeepingTest, IdleLimitIsALevelThatAKeyClears) {
  // The comparison is strict: 9 idle minutes are still within the limit the reset leaves, 10 are
  // past it.
  idle_minutes = 9;
  Ticks(1);
  EXPECT_FALSE(time_up);
  idle_minutes = 10;
  Ticks(1);
  EXPECT_TRUE(time_up);
  idle_minutes = 0;  // a key
  Ticks(1);
  EXPECT_FALSE(time_up);
}

TEST_F(TimeKeepingTest, LocalOverrideExemptsOnlyTheIdleLimit) {
  local_override = true;
  idle_minutes = 200;
  Ticks(1);
  EXPECT_FALSE(time_up);
  minutes_used = 31;
  Ticks(1);
  EXPECT_TRUE(time_up);
}

// The tick clears a time_up that was already set, because the verdict is assigned afresh each time
// and not only raised.
TEST_F(TimeKeepingTest, OutsideDoorModeTimeIsNeverUp) {
  SetDoorMode(false);
  time_up = true;
  minutes_used = 100;
  idle_minutes = 100;
  Ticks(1);
  EXPECT_FALSE(time_up);
}

TEST_F(TimeKeepingTest, IdleMinutesWrapInEightBits) {
  idle_minutes = 255;
  tick_count = 1092;
  Ticks(1);
  EXPECT_EQ(idle_minutes, 0);
}

TEST_F(TimeKeepingTest, ChainsToThePreviousHandlerAndKeepsTheRegisters) {
  // The chain must run whether or not the handler is counting. The previous handler sees the
  // caller's registers, and its own changes to AX and carry must not come back.
  for (bool counting : {true, false}) {
    timer_on = counting;
    pc::Registers registers;
    registers.ax = 0x1234;
    registers.dx = 0x5678;
    const int before = chained;
    pc::Intr(0x1C, registers);
    EXPECT_EQ(chained, before + 1);
    EXPECT_EQ(chained_with.ax, 0x1234);
    EXPECT_EQ(registers.ax, 0x1234);
    EXPECT_EQ(registers.dx, 0x5678);
    EXPECT_FALSE(registers.carry);
  }
}

TEST_F(TimeKeepingTest, AChainToNoRoutineIsHarmless) {
  saved_tick_vector = pc::FarPtr{0x1234, 0x5678};
  Ticks(1);
  EXPECT_EQ(tick_count, 1);
}

TEST_F(TimeKeepingTest, TickHandlerOnAndOff) {
  // InstallTickHandler does not save the old vector itself, so RestoreTickVector puts back
  // whatever saved_tick_vector holds.
  saved_tick_vector = pc::FarPtr{0xF000, 0xFEA5};
  InstallTickHandler();
  EXPECT_EQ(pc::GetVector(0x1C), TickHandlerAddress());
  EXPECT_EQ(pc::RoutineAt(pc::GetVector(0x1C)), &TickHandler);
  RestoreTickVector();
  EXPECT_EQ(pc::GetVector(0x1C), (pc::FarPtr{0xF000, 0xFEA5}));
}

TEST_F(TimeKeepingTest, TheHandlerLivesAtOneAddressPerMachine) {
  const pc::FarPtr address = TickHandlerAddress();
  EXPECT_EQ(TickHandlerAddress(), address);
  EXPECT_EQ(pc::RoutineAt(address), &TickHandler);
  // A machine started afresh, where something else now lives at the handler's old address.
  pc::ClearRoutines();
  // SetUp registered PreviousHandler first and TickHandler second, so it takes two registrations
  // to fill the old address again. TickHandlerAddress must then notice the stranger there and
  // register anew.
  pc::RegisterRoutine(PreviousHandler);
  pc::RegisterRoutine(PreviousHandler);
  ASSERT_EQ(pc::RoutineAt(address), &PreviousHandler);
  EXPECT_EQ(pc::RoutineAt(TickHandlerAddress()), &TickHandler);
}

// With the clock held still at the timer's start, a wait may last until the tick said.
class TimeKeepingWordTest : public TimeKeepingTest {
 protected:
  void SetUp() override {
    TimeKeepingTest::SetUp();
    unsetenv("QUILL_TIMER");
    // The clock is fixed before the timer starts, so no time passes and the waits come out exact.
    pc::SetTimerClock(+[] { return int64_t{5'000'000}; });
    pc::StartTimer();
  }
  void TearDown() override {
    pc::StopTimer();
    pc::SetTimerClock(nullptr);
  }
  // The tick the handler said matters, as the wait's bound shows it (tick n at n * 54.9254 ms).
  static int SaidWaitMs() {
    SayWhenTheClockMatters();
    // -1 asks for a wait with no limit of its own, so the result is the timer's bound alone.
    // Forgetting the announcement keeps it out of the next call.
    const int ms = pc::TickBoundedTimeout(-1);
    pc::ForgetWhenClockMatters();
    return ms;
  }
};

TEST_F(TimeKeepingWordTest, AnIdleWaitSleepsUntilTheMinuteIsCounted) {
  tick_count = 0;
  // Waits round up to whole milliseconds: 1093 * 54.9254 is about 60033.5, giving 60034, and 93 *
  // 54.9254 is about 5108.1, giving 5109.
  EXPECT_EQ(SaidWaitMs(), 60034);  // tick 1093
  tick_count = 1000;
  EXPECT_EQ(SaidWaitMs(), 5109);  // tick 93
  tick_count = 1092;
  EXPECT_EQ(SaidWaitMs(), 55);  // the very next tick counts the minute
}

TEST_F(TimeKeepingWordTest, ALimitJustPassedIsJudgedAtTheNextTick) {
  tick_count = 0;
  minutes_used = 31;  // past the 30 allowed, with time_up not yet set by a tick
  EXPECT_EQ(SaidWaitMs(), 55);
  Ticks(1);
  ASSERT_TRUE(time_up);
  EXPECT_GT(SaidWaitMs(), 55 * 1000);  // judged: nothing changes before the minute
}

TEST_F(TimeKeepingWordTest, NothingIsSaidWhenTheHandlerCannotSpeakForEveryTick) {
  for (auto setup : {+[] { timer_on = false; },
                     +[] { pc::SetVector(0x1C, pc::RegisterRoutine(PreviousHandler)); }}) {
    // The previous setup may have changed either of these, so both are restored before the next
    // one.
    timer_on = true;
    pc::SetVector(0x1C, TickHandlerAddress());
    setup();
    // SayWhenTheClockMatters returned without announcing a tick, so the wait keeps its ordinary
    // bound of one second.
    EXPECT_EQ(SaidWaitMs(), 1000);
  }
}

TEST_F(TimeKeepingTest, ACountedMinuteEndsAWaitingPrompt) {
  pc::WaitForInput(0);  // the waiter exists before the tick
  tick_count = 1092;
  Ticks(1);
  const auto start = std::chrono::steady_clock::now();
  // The tick came before this wait, so its wake must be remembered. Returning well before the 60
  // seconds proves it was.
  pc::WaitForInput(60000);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST_F(TimeKeepingTest, TimeRunningOutEndsAWaitingPrompt) {
  pc::WaitForInput(0);
  // No minute is completed here; the change of time_up alone has to wake the waiter.
  idle_minutes = 10;
  Ticks(1);
  ASSERT_TRUE(time_up);
  const auto start = std::chrono::steady_clock::now();
  pc::WaitForInput(60000);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

}  // namespace
}  // namespace kit
