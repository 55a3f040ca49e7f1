/*
 * Times real waits on the steady clock: one given 5000 ms must end within half of that when input
 * or a wake arrives, and one given 60 ms must last at least 50 when nothing does.
 */
#include "pc/core/wait.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "pc/machine.h"

namespace pc {
namespace {

using Clock = std::chrono::steady_clock;

// How long a wait of timeout_ms lasted, in milliseconds.
long long TimedWait(int timeout_ms) {
  const auto start = Clock::now();
  WaitForInput(timeout_ms);
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class WaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetMachine();
    ASSERT_EQ(pipe(pipe_ends_), 0);
  }
  void TearDown() override {
    // Stops watching the pipe before it is closed, so no later wait polls a stale descriptor.
    ResetWait();
    for (int fd : pipe_ends_) {
      if (fd >= 0) close(fd);
    }
  }
  int pipe_ends_[2] = {-1, -1};
};

TEST_F(WaitTest, InputOnAWatchedDescriptorEndsTheWaitAndARemovedOneNoLonger) {
  AddWaitDescriptor(pipe_ends_[0]);
  ASSERT_EQ(write(pipe_ends_[1], "k", 1), 1);
  EXPECT_LT(TimedWait(5000), 2500);
  RemoveWaitDescriptor(pipe_ends_[0]);
  EXPECT_GE(TimedWait(60), 50);  // the byte is still there, but no longer watched
}

TEST_F(WaitTest, WakeWaiterEndsTheNextWaitOnce) {
  AddWaitDescriptor(pipe_ends_[0]);
  WakeWaiter();
  EXPECT_LT(TimedWait(5000), 2500);
  // The first wait cleared the flag and drained the wake pipe, so this one runs its time.
  EXPECT_GE(TimedWait(60), 50);
}

}  // namespace
}  // namespace pc
