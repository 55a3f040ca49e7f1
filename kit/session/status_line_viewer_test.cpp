// The viewer's form of the status line.
#include <gtest/gtest.h>

#include <string>

#include "kit/session/session_test_machine.h"
#include "kit/session/state.h"
#include "kit/session/status_line.h"

namespace kit {
namespace {

using testing::BootSessionMachine;
using testing::ScreenRowText;

void StatusLineOn() {
  status_line_on = true;
  user_name = "READER";
}

TEST(ViewerStatusLineTest, AlwaysOnRow25) {
  BootSessionMachine("color:50");
  StatusLineOn();
  DrawStatusLine();
  EXPECT_EQ(ScreenRowText(24).substr(5, 6), "READER");
  EXPECT_EQ(ScreenRowText(49), std::string(80, ' '));
}

TEST(ViewerStatusLineTest, OrOnRow1) {
  BootSessionMachine();
  StatusLineOn();
  status_at_top = true;
  DrawStatusLine();
  EXPECT_EQ(ScreenRowText(0).substr(5, 6), "READER");
}

TEST(ViewerStatusLineTest, LocalOverrideDoesNotHideIt) {
  BootSessionMachine();
  StatusLineOn();
  local_override = true;
  DrawStatusLine();
  EXPECT_EQ(ScreenRowText(24).substr(5, 6), "READER");
}

TEST(ViewerStatusLineTest, OffByDefault) {
  BootSessionMachine();
  user_name = "READER";
  DrawStatusLine();
  EXPECT_EQ(ScreenRowText(24), std::string(80, ' '));
}

}  // namespace
}  // namespace kit
