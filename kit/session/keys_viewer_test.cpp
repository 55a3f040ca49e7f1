// The viewer's form of the key reader and the end of the session.
#include <gtest/gtest.h>

#include <string>

#include "kit/session/keys.h"
#include "kit/session/state.h"
#include "tests/support/session_machine.h"

namespace kit {
namespace {

using testing::BootSessionMachine;
using testing::ConnectCaller;
using testing::fake_fossil;
using testing::QueueLineInput;

class ViewerKeysTest : public ::testing::Test {
 protected:
  void SetUp() override { BootSessionMachine(); }
};

// The carrier is the one thing changed between the two checks, so it alone decides while
// local_override stays on.
TEST_F(ViewerKeysTest, LocalOverrideDoesNotExemptTheCarrierTest) {
  ConnectCaller();
  SetDoorMode(true);
  comm_port = 1;
  local_override = true;
  fake_fossil.carrier = false;
  EXPECT_TRUE(SessionOver());
  fake_fossil.carrier = true;
  EXPECT_FALSE(SessionOver());
}

TEST_F(ViewerKeysTest, OutsideDoorModeTheSessionFollowsTimeUp) {
  EXPECT_FALSE(SessionOver());
  time_up = true;
  EXPECT_TRUE(SessionOver());
}

TEST_F(ViewerKeysTest, ARemoteTwoByteKeyStartsWithZero) {
  ConnectCaller();
  // Starts above zero so that the check below can show GetKey setting it back.
  idle_minutes = 4;
  // The length is passed because a string made from the literal alone would end at its leading
  // zero byte.
  QueueLineInput(std::string("\0K\x1b", 3));
  EXPECT_EQ(GetKey(), 'K');
  EXPECT_TRUE(ext_key);
  EXPECT_EQ(idle_minutes, 0);
  EXPECT_EQ(GetKey(), 27);
  EXPECT_FALSE(ext_key);
}

TEST_F(ViewerKeysTest, LocalKeysAreReadAsInTheDoor) {
  // The low byte is zero, so GetKey returns the high byte, 4Bh, and sets ext_key.
  pc::PushKeyWord(0x4B00);  // left arrow
  pc::PushKeyWord('k');
  EXPECT_EQ(GetKey(), 0x4B);
  EXPECT_TRUE(ext_key);
  EXPECT_EQ(GetKey(), 'k');
  EXPECT_FALSE(ext_key);
}

// Both scan codes are also characters the prompt allows, so a prompt that ignored ext_key would
// take them as answers before the real "2".
TEST_F(ViewerKeysTest, PromptInputIgnoresTwoByteKeys) {
  pc::PushKeyWord(0x3200);  // Alt+M: scan code 32h is "2"
  pc::PushKeyWord(0x3100);  // Alt+N: scan code 31h is "1"
  pc::PushKeyWord('2');
  pc::PushKeyWord('\r');
  EXPECT_EQ(PromptInput("Book? ", false, "123", 3), Text("2"));
}

}  // namespace
}  // namespace kit
