#include "pc/core/settings.h"

#include <gtest/gtest.h>

namespace pc {
namespace {

struct LineCase {
  const char* value;
  LineKind kind;
  int descriptor;
  const char* device;
  bool telnet, utf8, rtscts;
  const char* error;
};

// The line and its options, split at commas: an empty part is no option, a comma at the very
// end starts none, and an empty first part is no line.
TEST(LineSettingTest, TheLineThenItsOptionsSplitAtCommas) {
  const LineCase cases[] = {
      {"stdio", LineKind::kStdio, -1, "", false, false, false, ""},
      {"fd:3,telnet,utf8", LineKind::kDescriptor, 3, "", true, true, false, ""},
      {"/dev/ttyS0,rtscts", LineKind::kDevice, -1, "/dev/ttyS0", false, false, true, ""},
      {"stdio,,telnet,", LineKind::kStdio, -1, "", true, false, false, ""},
      {"none", LineKind::kNone, -1, "", false, false, false, ""},
      {"fd:x,telnet", LineKind::kNone, -1, "", true, false, false, "not a descriptor number: fd:x"},
      {",stdio", LineKind::kNone, -1, "", false, false, false, "unknown line option: stdio"},
      {"stdio,loud", LineKind::kStdio, -1, "", false, false, false, "unknown line option: loud"},
  };
  for (const LineCase& c : cases) {
    const LineSetting line = ParseLineSetting(c.value);
    EXPECT_EQ(line.kind, c.kind) << c.value;
    EXPECT_EQ(line.descriptor, c.descriptor) << c.value;
    EXPECT_EQ(line.device, c.device) << c.value;
    EXPECT_EQ(line.telnet, c.telnet) << c.value;
    EXPECT_EQ(line.utf8, c.utf8) << c.value;
    EXPECT_EQ(line.rtscts, c.rtscts) << c.value;
    EXPECT_EQ(line.error, c.error) << c.value;
  }
}

}  // namespace
}  // namespace pc
