/*
 * Sends requests through interrupt 67h as a program would, then checks the status in AH, the
 * registers handed back and the bytes in the frame and header. The fixture resets the machine
 * around each test, so a test that needs the driver installs it first, with a page count chosen to
 * bring out the case at hand. One register set often serves several requests in a row, so a result
 * such as the handle in DX can be the next request's input.
 */
#include "pc/bios/ems_driver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "pc/core/interrupts.h"
#include "pc/core/memory.h"
#include "pc/core/settings.h"
#include "pc/machine.h"

namespace pc {
namespace {

// AH carries the function in and the status out, so it is set anew for each request; the other
// registers stay as the caller or the last request left them.
uint8_t Call(uint8_t function, Registers& registers) {
  registers.set_ah(function);
  Intr(0x67, registers);
  return registers.ah();
}

class EmsDriverTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetMachine(); }
  void TearDown() override { ResetMachine(); }
};

TEST_F(EmsDriverTest, TheHeaderIsNamedInTheVectorsSegment) {
  InstallEmsDriver(8);
  const FarPtr vector = GetVector(0x67);
  std::string name;
  for (uint16_t i = 0; i < 8; ++i) name.push_back(char(PeekByte(vector.segment, 10 + i)));
  EXPECT_EQ(name, "EMMXXXX0");
  Registers r;
  EXPECT_EQ(Call(0x41, r), kEmsOk);
  EXPECT_EQ(r.bx, kEmsFrameSegment);
  // The frame lies above 640 KB and clear of the video memory and the BIOS.
  EXPECT_GE(Linear(kEmsFrameSegment, 0), 0xA0000u);
  EXPECT_GE(Linear(kEmsFrameSegment, 0), 0xC0000u);
  // Met with equality: 0xD0000 + 0x10000 is 0xE0000, where the driver's segment begins.
  EXPECT_LE(Linear(kEmsFrameSegment, 0) + 0x10000, Linear(kEmsDriverSegment, 0));
}

TEST_F(EmsDriverTest, TheHeadersPageHoldsTheDeviceHeaderAndNothingElse) {
  InstallEmsDriver(8);
  // Next driver (none), character device, strategy and interrupt entries, name.
  const uint8_t header[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x80, 0x12, 0x00, 0x12,
                            0x00, 'E',  'M',  'M',  'X',  'X',  'X',  'X',  '0'};
  for (uint16_t at = 0; at < 0x1000; ++at) {
    const uint8_t expected = at < sizeof header ? header[at] : uint8_t{0};
    ASSERT_EQ(PeekByte(kEmsDriverSegment, at), expected) << at;
  }
  // Something already in the page is kept beside the header.
  ResetMachine();
  PokeByte(kEmsDriverSegment, 0x0800, 0x5A);
  InstallEmsDriver(8);
  EXPECT_EQ(PeekByte(kEmsDriverSegment, 0x0800), 0x5A);
  EXPECT_EQ(PeekByte(kEmsDriverSegment, 10), 'E');
}

TEST_F(EmsDriverTest, NoPagesMeansNoDriver) {
  InstallEmsDriver(8);
  // Installing 0 pages over a live driver must blank the name and clear the vector, which still
  // points at the driver's entry.
  InstallEmsDriver(0);
  EXPECT_EQ(GetVector(0x67), FarPtr{});
  EXPECT_NE(PeekByte(kEmsDriverSegment, 10), 'E');
}

TEST_F(EmsDriverTest, TheSettingGivesTheDriversSize) {
  const std::pair<const char*, int> cases[] = {{"4096", 4096}, {"0", 0}, {"64", 64}, {"", 4096}};
  for (const auto& [value, kb] : cases) {
    setenv("QUILL_EMS_KB", value, 1);
    LoadMachineSettings();
    EXPECT_EQ(machine_settings().ems_kb, kb) << value;
  }
  // The environment outlives the test, so the last case's value is removed and the settings are
  // read again.
  unsetenv("QUILL_EMS_KB");
  LoadMachineSettings();
}

TEST_F(EmsDriverTest, StatusCodesAsTheDriverGivesThem) {
  InstallEmsDriver(4);
  Registers r;
  EXPECT_EQ(Call(0x42, r), kEmsOk);
  EXPECT_EQ(r.bx, 4);
  EXPECT_EQ(r.dx, 4);
  r.bx = 5;
  EXPECT_EQ(Call(0x43, r), kEmsMorePagesThanDriver);
  r.bx = 3;
  ASSERT_EQ(Call(0x43, r), kEmsOk);
  const uint16_t handle = r.dx;
  EXPECT_NE(handle, 0);
  // With 3 of 4 pages taken, 2 is within the driver's total but above the 1 still free.
  r.bx = 2;
  EXPECT_EQ(Call(0x43, r), kEmsMorePagesThanFree);
  r = Registers{};
  r.dx = handle;
  // The handle's three pages are logical 0 to 2, so 3 is the first one out of range.
  r.bx = 3;
  EXPECT_EQ(Call(0x44, r), kEmsLogicalPageOutOfRange);
  r.bx = 0;
  r.set_al(4);
  EXPECT_EQ(Call(0x44, r), kEmsPhysicalPageOutOfRange);
  r.dx = 77;
  r.set_al(0);
  EXPECT_EQ(Call(0x44, r), kEmsInvalidHandle);
  EXPECT_EQ(Call(0x46, r), kEmsUndefinedFunction);
  r.dx = handle;
  EXPECT_EQ(Call(0x45, r), kEmsOk);
  EXPECT_EQ(Call(0x45, r), kEmsInvalidHandle);
  EXPECT_EQ(EmsAllocatedPages(), 0u);
}

TEST_F(EmsDriverTest, HandlesRunOut) {
  InstallEmsDriver(1000);
  Registers r;
  // Handle 0 is already open, so 254 allocations use up handles 1 to 254; 1000 pages ensure that
  // handles run out before pages do.
  for (int i = 1; i < kEmsHandles; ++i) {
    r.bx = 1;
    ASSERT_EQ(Call(0x43, r), kEmsOk) << i;
  }
  r.bx = 1;
  EXPECT_EQ(Call(0x43, r), kEmsNoMoreHandles);
}

TEST_F(EmsDriverTest, AFunctionMadeToFailFailsUntilLetGo) {
  InstallEmsDriver(4);
  FailEmsFunction(0x42, kEmsInternalError);
  Registers r;
  EXPECT_EQ(Call(0x42, r), kEmsInternalError);
  EXPECT_EQ(Call(0x41, r), kEmsOk);
  FailEmsFunction(0x42, 0);
  EXPECT_EQ(Call(0x42, r), kEmsOk);
  // Requests are counted before the forced failure is looked up, so the failed one counts too.
  EXPECT_EQ(EmsRequestCount(0x42), 2u);
}

TEST_F(EmsDriverTest, PagesGivenBackComeAgainEmpty) {
  // With a single page, the second allocation has to reuse the one given back.
  InstallEmsDriver(1);
  Registers r;
  r.bx = 1;
  ASSERT_EQ(Call(0x43, r), kEmsOk);
  uint16_t handle = r.dx;
  r = Registers{};
  r.dx = handle;
  ASSERT_EQ(Call(0x44, r), kEmsOk);
  PokeByte(kEmsFrameSegment, 100, 0x77);
  // Deallocating while still mapped would drop the 0x77, and the page would never have held it.
  r.bx = 0xFFFF;  // unmap: the frame's bytes go to the page
  ASSERT_EQ(Call(0x44, r), kEmsOk);
  ASSERT_EQ(Call(0x45, r), kEmsOk);
  r = Registers{};
  r.bx = 1;
  ASSERT_EQ(Call(0x43, r), kEmsOk);
  handle = r.dx;
  r = Registers{};
  r.dx = handle;
  ASSERT_EQ(Call(0x44, r), kEmsOk);
  EXPECT_EQ(PeekByte(kEmsFrameSegment, 100), 0);
}

}  // namespace
}  // namespace pc
