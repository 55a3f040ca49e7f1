// The limits that end a visit: the time allowed and the idle limit, counted by the tick handler.
// The clock here is driven by the caller's line: whenever the door looks at the line and finds
// nothing waiting, a whole minute of timer ticks goes by. A visit that would take half an hour
// runs in milliseconds, and the minute in which each key arrives is exact.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "books/banner.h"
#include "books/book_file.h"
#include "books/reading_place.h"
#include "door/caller_name.h"
#include "door/visit.h"
#include "kit/base/serial.h"
#include "kit/session/state.h"
#include "kit/session/time_keeping.h"
#include "pc/core/interrupts.h"
#include "pc/dos/dos.h"
#include "tests/support/door_caller.h"
#include "tests/support/session_machine.h"
#include "tests/support/test_directory.h"

namespace door {
namespace {

using kit::testing::fake_fossil;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using tests::TestDirectory;

// Keys the caller sends once the visit has counted that many minutes.
struct KeysAt {
  uint16_t minute;
  std::string bytes;
};
std::vector<KeysAt> keys_to_come;

void LetAMinutePass() {
  for (int32_t tick = 0; tick < kit::kTicksPerMinute; ++tick) {
    pc::Registers registers;
    pc::Intr(0x1C, registers);
  }
}

// The caller's line of these tests: a look-ahead that finds nothing waiting lets a minute pass,
// then hands the keys that are due by then.
void ClockedFossil(pc::Registers& registers) {
  if (registers.ah() == 0x0C && fake_fossil.input.empty()) {
    LetAMinutePass();
    while (!keys_to_come.empty() && keys_to_come.front().minute <= kit::minutes_used) {
      kit::testing::QueueLineInput(keys_to_come.front().bytes);
      keys_to_come.erase(keys_to_come.begin());
    }
  }
  kit::testing::FakeFossilRoutine(registers);
}

// A caller on COM1 as DOOR.SYS describes one, the tick handler on 1Ch, and no display files:
// a missing one shows nothing, which keeps the caller's side short.
class TimeLimitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::BootDoorMachine();
    ResetCallerName();  // a visit of an earlier test may have been asked to ask the name
    pc::SetVector(0x14, pc::RegisterRoutine(ClockedFossil));
    pc::SetDosClock(1995, 12, 25, 22, 5, 0);
    keys_to_come.clear();
    kit::door_directory = directory_.Dos();
    kit::program_directory = directory_.Dos() + "\\";
    kit::program_tag = "QLY";
    kit::comm_port = 1;
    kit::dte_rate = 19200;
    kit::user_name = "ADA LOVELACE";
    kit::user_location = "LONDON";
    kit::security_level = 10;
    kit::minutes_in_file = 60;
    kit::SetDoorMode(true);
    kit::SetStatusLine(true);
    kit::saved_tick_vector = pc::GetVector(0x1C);
    kit::InstallTickHandler();
    title_shown = false;
  }

  void RunVisitWith(std::vector<KeysAt> keys) {
    keys_to_come = std::move(keys);
    while (!keys_to_come.empty() && keys_to_come.front().minute == 0) {
      kit::testing::QueueLineInput(keys_to_come.front().bytes);
      keys_to_come.erase(keys_to_come.begin());
    }
    RunVisit();
  }

  void WriteGenesis(int lines) const {
    std::vector<std::string> texts;
    for (int r = 0; r < lines; ++r) texts.push_back("line " + std::to_string(r));
    directory_.Write("GEN.qly", door::testing::BookBytes(texts));
  }

  std::string Log() const { return directory_.Read("QLY.log"); }
  // The message of the line before the closing one, without its stamp.
  std::string LastReason() const {
    const std::vector<std::string> messages = door::testing::LogMessages(directory_);
    return messages.size() >= 2 ? messages[messages.size() - 2] : "";
  }

  int32_t SavedGenesisPosition() const {
    const std::string file = directory_.Read("GEN.usr");
    if (file.size() < size_t(kReadingPlaceSize)) return INT32_MIN;
    uint32_t position = 0;
    for (int i = 0; i < 4; ++i) position |= uint32_t(uint8_t(file[41 + i])) << (8 * i);
    return int32_t(position);
  }

  TestDirectory directory_;
};

TEST_F(TimeLimitTest, TimeAllowedEndsTheVisitInTheMinuteAfterTheLastAndKeepsThePage) {
  WriteGenesis(100);
  kit::minutes_in_file = 3;
  // Into Genesis at once, a page forward in each of the first two minutes, then reading on.
  RunVisitWith({{0, "N\r O\r1\r"}, {1, "F\r"}, {2, "F\r"}});

  EXPECT_EQ(kit::minutes_used, 4);
  EXPECT_TRUE(kit::time_up);
  EXPECT_LT(kit::idle_minutes,
            kit::idle_limit);  // the time allowed ended it, not the idle one
  EXPECT_THAT(Log(), HasSubstr("Books of The Old Testament: Genesis\r\n"));
  EXPECT_THAT(Log(), EndsWith(" End Of Operations: 4 Minutes Used\r\n"));
  EXPECT_EQ(LastReason(), "Visit Ended: Time Limit");
  // The third page was on the caller's screen when the time ran out.
  EXPECT_EQ(SavedGenesisPosition(), 36);
  EXPECT_THAT(fake_fossil.sent, Not(HasSubstr("line 55")));
  EXPECT_EQ(kit::testing::CountRequests(0x05), 1);  // the line closed at the end of the visit
}

TEST_F(TimeLimitTest, NoTimeAllowedEndsTheVisitInItsFirstMinute) {
  kit::minutes_in_file = 0;
  RunVisitWith({});
  EXPECT_EQ(kit::minutes_used, 1);
  EXPECT_THAT(Log(), EndsWith(" End Of Operations: 1 Minutes Used\r\n"));
  EXPECT_EQ(LastReason(), "Visit Ended: Time Limit");
}

TEST_F(TimeLimitTest, ACallerWhoSendsNothingIsEndedAtTheTenthIdleMinute) {
  RunVisitWith({});
  EXPECT_EQ(kit::minutes_used, 10);
  EXPECT_EQ(kit::idle_minutes, 10);
  EXPECT_TRUE(kit::time_up);
  EXPECT_THAT(fake_fossil.sent, HasSubstr("Are you blind (Y/N)? "));
  EXPECT_THAT(fake_fossil.sent, Not(HasSubstr("Please Select A Book Set? ")));
  EXPECT_THAT(Log(), EndsWith(" End Of Operations: 10 Minutes Used\r\n"));
  EXPECT_EQ(LastReason(), "Visit Ended: Idle Limit");
}

TEST_F(TimeLimitTest, EveryKeyStartsTheIdleCountAgain) {
  // Eight idle minutes at the first question, eight at the press-space screen, then nothing.
  RunVisitWith({{8, "N\r"}, {16, " "}});
  EXPECT_EQ(kit::minutes_used, 26);
  EXPECT_EQ(kit::idle_minutes, 10);
  EXPECT_THAT(fake_fossil.sent, HasSubstr("Please Select A Book Set? "));
  EXPECT_THAT(Log(), EndsWith(" End Of Operations: 26 Minutes Used\r\n"));
}

TEST_F(TimeLimitTest, LocalOverrideLeavesOnlyTheTimeAllowed) {
  kit::local_override = true;
  kit::minutes_in_file = 12;
  RunVisitWith({});
  EXPECT_EQ(kit::minutes_used, 13);
  EXPECT_EQ(kit::idle_minutes, 13);
  EXPECT_THAT(Log(), EndsWith(" End Of Operations: 13 Minutes Used\r\n"));
  EXPECT_EQ(LastReason(), "Visit Ended: Time Limit");
}

}  // namespace
}  // namespace door
