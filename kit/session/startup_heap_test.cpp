// The kit's start and shutdown steps for the door's memory manager: the hooks at their
// defaults, the random generator seeded, and at the end the swap stores closed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kit/session/startup.h"
#include "pc/bios/ems_driver.h"
#include "pc/core/program.h"
#include "pc/core/random.h"
#include "pc/dos/runtime_heap.h"
#include "tests/support/session_machine.h"
#include "tests/support/test_directory.h"
#include "vheap/heap.h"
#include "vheap/screen_copy.h"
#include "vheap/swap.h"

namespace kit {
namespace {

// How many files of directory this process holds open.
int OpenFilesIn(const std::string& directory) {
  int count = 0;
  // Each entry is a link to what a descriptor has open; the descriptor of this listing itself
  // leads into /proc and so is not counted.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    // The error argument keeps a descriptor that vanishes during the walk from throwing; such an
    // entry counts as 0.
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    // The slash after the directory keeps a sibling whose name starts the same, such as "ab" next
    // to "a", from matching.
    count += !error && target.rfind(directory + "/", 0) == 0;
  }
  return count;
}

// A hook that differs from the default, so a comparison tells whether start-up or shutdown
// replaced it.
uint16_t Other(int32_t) {
  return 7;
}

class StartupHeapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::BootSessionMachine();
    pc::ResetRunTimeHeap();
    pc::InstallEmsDriver(16);
    pc::exit_proc = nullptr;
    // The swap file is made in the current directory, so each test runs in its own; TearDown moves
    // back before directory_ is destroyed.
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(directory_.path());
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    pc::exit_proc = nullptr;
  }
  tests::TestDirectory directory_;
  std::filesystem::path previous_;
};

TEST_F(StartupHeapTest, StartupSetsTheFourHooksAndSeedsTheGenerator) {
  vheap::heaperrorfunc = vheap::heaperrorcode = vheap::storeerrorhook = vheap::swaperrorhook =
      Other;
  pc::rand_seed = 0;
  KitStartup();
  EXPECT_EQ(vheap::heaperrorfunc, vheap::vheapdefaulthook);
  EXPECT_EQ(vheap::heaperrorcode, vheap::vheapdefaulthook);
  EXPECT_EQ(vheap::storeerrorhook, vheap::vheapdefaulthook);
  EXPECT_EQ(vheap::swaperrorhook, vheap::vheapdefaulthook);
  EXPECT_NE(pc::rand_seed, 0u);
}

TEST_F(StartupHeapTest, ShutdownPutsThreeHooksBackAndClosesTheStores) {
  KitStartup();
  vheap::vheapsetup();
  pc::FarPtr handle;
  vheap::savescreen(handle);  // opens the EMS page store
  // Without pages held here, the zero after the shutdown would prove nothing.
  ASSERT_GT(pc::EmsAllocatedPages(), 0u);
  // Set after KitStartup, which would put the defaults back over them.
  vheap::heaperrorfunc = vheap::heaperrorcode = vheap::storeerrorhook = vheap::swaperrorhook =
      Other;
  KitShutdown();
  EXPECT_EQ(pc::EmsAllocatedPages(), 0u);
  EXPECT_EQ(vheap::heaperrorfunc, vheap::vheapdefaulthook);
  EXPECT_EQ(vheap::storeerrorhook, vheap::vheapdefaulthook);
  EXPECT_EQ(vheap::swaperrorhook, vheap::vheapdefaulthook);
  EXPECT_EQ(vheap::heaperrorcode, Other);  // the exit code's hook is not one of them
}

TEST_F(StartupHeapTest, ShutdownClosesTheSwapFile) {
  // Takes the place of the driver from SetUp: with no EMS to be had, savescreen falls back to a
  // swap file.
  pc::InstallEmsDriver(0);
  KitStartup();
  vheap::vheapsetup();
  pc::FarPtr handle;
  vheap::savescreen(handle);
  ASSERT_NE(vheap::swapfilestore, pc::FarPtr{});
  EXPECT_EQ(OpenFilesIn(directory_.path()), 1);
  KitShutdown();
  EXPECT_EQ(OpenFilesIn(directory_.path()), 0);
  // The file is deleted as well as closed.
  EXPECT_TRUE(std::filesystem::is_empty(directory_.path()));
}

}  // namespace
}  // namespace kit
