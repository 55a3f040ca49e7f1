// The viewer's form of the kit's start-up and exit procedure.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/base/keyboard_bios.h"
#include "kit/base/serial.h"
#include "kit/session/startup.h"
#include "kit/session/state.h"
#include "kit/session/time_keeping.h"
#include "pc/bios/video_bios.h"
#include "pc/core/arguments.h"
#include "pc/core/bios_data.h"
#include "pc/core/interrupts.h"
#include "pc/core/memory.h"
#include "pc/core/program.h"
#include "pc/dos/runtime_files.h"
#include "tests/support/session_machine.h"
#include "tests/support/test_directory.h"

namespace kit {
namespace {

// The viewer's form starts with other values and shuts down differently, so these expectations
// fail against the other form of the kit; a wrong build setting stops here at compile time.
static_assert(QUILL_KIT_VIEWER == 1, "this test is for the viewer's form of the kit");

void SetBiosCursor(uint16_t shape) {
  pc::Registers registers;
  // Function 01h of the video interrupt takes the cursor's first and last scan line in CH and CL.
  registers.set_ah(0x01);
  registers.cx = shape;
  pc::Intr(0x10, registers);
}

class ViewerStartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::BootSessionMachine();
    pc::exit_proc = nullptr;
  }
};

TEST_F(ViewerStartupTest, SetsTheViewersValuesAndHidesTheCursor) {
  SetBiosCursor(0x0607);
  // These values differ from the initial ones, so the checks tell what start-up wrote from what it
  // left alone.
  pc::file_mode = pc::kAccessReadWrite;
  status_line_on = true;
  door_directory = "elsewhere";
  KitStartup();
  EXPECT_EQ(door_directory.text(), Text("."));
  EXPECT_EQ(program_tag.text(), Text("logfile"));
  EXPECT_FALSE(status_line_on);
  EXPECT_EQ(graphics_mode.text(), Text("GR"));
  EXPECT_EQ(comm_port, 0);
  EXPECT_EQ(cursor_visible, 0);
  EXPECT_TRUE(pc::CursorHidden());
  EXPECT_EQ(saved_cursor_shape, 0);                // never read
  EXPECT_EQ(pc::file_mode, pc::kAccessReadWrite);  // left as it was
  EXPECT_EQ(screen_segment, 0xB800);
}

TEST_F(ViewerStartupTest, FindsTheProgramDirectory) {
  tests::TestDirectory directory;
  directory.Write("viewer/quill-view", "x");
  // Not const, because argv needs a writable pointer into it.
  std::string program = directory.PathOf("viewer/quill-view");
  std::vector<char*> argv{program.data(), nullptr};
  pc::SetArguments(1, argv.data());
  KitStartup();
  EXPECT_EQ(program_directory.text().str(),
            tests::TestDirectory::DosForm(
                std::filesystem::canonical(directory.PathOf("viewer")).string()) +
                "\\");
}

const pc::FarPtr kTickBeforeStartup{0x1234, 0x0056};

// The serial module's exit step closes the line; the fake driver sees it close.
void ReportDeinitialise(pc::Registers& registers) {
  // Function 05h is the driver's request to close the port. The vector is looked at in that
  // moment, which shows whether it was restored before the line closed.
  if (registers.ah() == 0x05) {
    std::fprintf(stderr, "serial closed with vector %s; ",
                 pc::GetVector(0x1C) == kTickBeforeStartup ? "restored" : "not restored");
  }
  // Every request goes on to the fake, so that it answers and records as usual.
  testing::FakeFossilRoutine(registers);
}

void ReportPrevious() {
  std::fprintf(stderr, "previous ran, cursor %s, sent [%s]\n",
               pc::CursorHidden() ? "hidden" : "shown", testing::fake_fossil.sent.c_str());
  std::fflush(stderr);
}

// Runs in the child of the exit test. The reporting driver, the old vector and the older exit
// procedure go in before KitStartup; the tick handler follows, so that the vector has changed by
// the time of the exit.
void StartAndHalt() {
  testing::BootSessionMachine();
  pc::SetVector(0x14, pc::RegisterRoutine(ReportDeinitialise));
  pc::SetVector(0x1C, kTickBeforeStartup);
  pc::exit_proc = ReportPrevious;
  KitStartup();
  InstallTickHandler();
  testing::ConnectCaller();  // the viewer opens no line; here one is open to see it closed
  pc::Halt(0);
}

TEST(ViewerShutdownTest, RestoresTheTickVectorThenClosesTheLineThenRunsThePrevious) {
  // Both reports go to the same stream, so their order in the text is the order of the exit steps.
  EXPECT_EXIT(StartAndHalt(), ::testing::ExitedWithCode(0),
              "serial closed with vector restored; previous ran, cursor hidden, sent \\[\\]");
}

TEST_F(ViewerStartupTest, ShutdownOnlyRestoresTheTickVector) {
  pc::SetVector(0x1C, kTickBeforeStartup);
  KitStartup();
  InstallTickHandler();
  testing::ConnectCaller();
  // Called directly and not through Halt, so the exit steps of other modules do not run.
  KitShutdown();
  EXPECT_EQ(pc::GetVector(0x1C), kTickBeforeStartup);
  EXPECT_TRUE(fossil_active);  // the serial module's own step closes it
  EXPECT_EQ(testing::fake_fossil.sent, "");
  EXPECT_TRUE(pc::CursorHidden());
}

}  // namespace
}  // namespace kit
