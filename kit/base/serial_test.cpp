/*
 * Tests the serial layer from two sides. SerialTest puts a recording routine on interrupt 14h and
 * checks exactly which requests go out, in what order and with which port. SerialLineTest uses the
 * machine's own driver over a socket pair and checks the bytes that reach the other end. Both
 * fixtures reset the machine and the kit first, since the open flag and port index are globals
 * that would carry over from one test to the next.
 */
#include "kit/base/serial.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <vector>

#include "kit/base/reset.h"
#include "pc/core/interrupts.h"
#include "pc/core/memory.h"
#include "pc/core/settings.h"
#include "pc/line/fossil.h"
#include "pc/machine.h"

namespace kit {
namespace {

// One request as the driver saw it. The comparison lets a test state a whole expected sequence at
// once, and the active flag shows whether fossil_active changed before or after the driver was
// asked.
struct Request {
  uint8_t ah;
  uint8_t al;
  uint16_t dx;
  bool active;  // fossil_active when the driver was asked
  friend bool operator==(const Request&, const Request&) = default;
};

// A FOSSIL driver of the test's own that records every request and answers as told.
struct FakeDriver {
  uint16_t init_answer = 0x1954;
  std::deque<uint8_t> input;
  bool carrier = true;
  int refusals = 0;  // transmit requests refused before one is taken; -1 for ever
  std::string sent;
  std::vector<Request> requests;
};
// Global, because the interrupt routine gets nothing but the registers.
FakeDriver driver;

// Answers the functions whose result the kit looks at. The others, such as set rate, deinitialise
// and purge, are recorded and leave the registers as they came.
void FakeRoutine(pc::Registers& registers) {
  driver.requests.push_back(Request{registers.ah(), registers.al(), registers.dx, fossil_active});
  switch (registers.ah()) {
    case 0x02:
      // Needs a waiting byte, as an empty queue has no front; FossilRead peeks with 0Ch first.
      registers.ax = driver.input.front();
      driver.input.pop_front();
      break;
    case 0x03:
      // The two answers differ in bit 7 alone, the carrier bit.
      registers.ax = driver.carrier ? 0x6088 : 0x6008;
      break;
    case 0x04:
      registers.ax = driver.init_answer;
      break;
    case 0x0B:
      if (driver.refusals != 0) {
        // Only a positive count runs down, so -1 stays and refuses for ever.
        if (driver.refusals > 0) --driver.refusals;
        registers.ax = 0;
      } else {
        driver.sent.push_back(char(registers.al()));
        registers.ax = 1;
      }
      break;
    case 0x0C:
      // A waiting byte FFh is answered as 00FFh, which keeps it apart from the word FFFFh for
      // nothing waiting.
      registers.ax = driver.input.empty() ? 0xFFFF : driver.input.front();
      break;
    default:
      break;
  }
}

std::vector<uint8_t> Functions() {
  std::vector<uint8_t> functions;
  for (const Request& request : driver.requests) functions.push_back(request.ah);
  return functions;
}

class SerialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::ResetMachine();
    // Clears the open flag without asking any driver, so no deinitialise request is made for a
    // line left open by the test before.
    ResetKitBase();
    driver = FakeDriver{};
    pc::SetVector(0x14, pc::RegisterRoutine(FakeRoutine));
  }

  static void OpenCom1() {
    // None of the result codes, so the check proves that FossilInit wrote one.
    uint8_t result = 0xEE;
    FossilInit(1, 9600, result);
    ASSERT_EQ(result, kLineOpened);
    // Drops the requests of the opening itself, so that a test counts just its own.
    driver.requests.clear();
  }
};

// Rates are matched exactly: 301 does not fall to 300, and 0 or 57600 get the same 23h as 38400.
TEST(SerialRates, TableByExactMatch) {
  const std::pair<uint16_t, uint8_t> table[] = {
      {300, 0x43},  {600, 0x63},   {1200, 0x83},  {2400, 0xA3},  {4800, 0xC3},
      {9600, 0xE3}, {19200, 0x03}, {38400, 0x23}, {57600, 0x23}, {14400, 0x23},
      {0, 0x23},    {65535, 0x23}, {301, 0x23},   {110, 0x23}};
  for (auto [rate, parameter] : table) EXPECT_EQ(RateParameter(rate), parameter) << rate;
}

TEST_F(SerialTest, SetRateSendsTheParameterByte) {
  fossil_port = 2;
  FossilSetRate(2400);
  // The flag is false and the request still goes out: setting the rate does not depend on an open
  // line, which FossilInit relies on.
  EXPECT_EQ(driver.requests, (std::vector<Request>{{0x00, 0xA3, 2, false}}));
}

TEST_F(SerialTest, InitOpensThePortAndSetsTheRate) {
  uint8_t result = 0xEE;
  FossilInit(2, 19200, result);
  EXPECT_EQ(result, kLineOpened);
  EXPECT_TRUE(fossil_active);
  EXPECT_EQ(fossil_port, 1);
  // COM2 is port index 1. Both requests are made with the flag still clear, since it is set last,
  // after the rate.
  EXPECT_EQ(driver.requests, (std::vector<Request>{{0x04, 0, 1, false}, {0x00, 0x03, 1, false}}));
}

TEST_F(SerialTest, InitTwiceReportsAlreadyOpenAndAsksNothing) {
  OpenCom1();
  uint8_t result = 0;
  FossilInit(3, 2400, result);
  EXPECT_EQ(result, kLineAlreadyOpen);
  // The open line keeps its port; COM3 would have stored 2.
  EXPECT_EQ(fossil_port, 0);
  EXPECT_TRUE(driver.requests.empty());
}

TEST_F(SerialTest, ComNumberOutOfRangeAsksNothingAndStoresNothing) {
  for (int com : {0, 5, -1, 127, -128}) {
    // A port that no valid call left here, so that an overwrite by a refused number would show.
    fossil_port = 3;
    uint8_t result = 0;
    FossilInit(int8_t(com), 9600, result);
    EXPECT_EQ(result, kComOutOfRange) << com;
    EXPECT_EQ(fossil_port, 3) << com;
    EXPECT_FALSE(fossil_active);
  }
  EXPECT_TRUE(driver.requests.empty());
}

TEST_F(SerialTest, DriverThatDoesNotAnswerMeansNoDriver) {
  driver.init_answer = 0x0400;  // the request as it was given
  uint8_t result = 0;
  FossilInit(3, 9600, result);
  EXPECT_EQ(result, kNoFossilDriver);
  EXPECT_FALSE(fossil_active);
  EXPECT_EQ(fossil_port, 2);  // stored before the driver was asked
  EXPECT_EQ(Functions(), std::vector<uint8_t>{0x04});
  // Every operation is silent now, except the purge, which goes to the stored port.
  EXPECT_FALSE(FossilCarrier());
  EXPECT_EQ(FossilRead(), 0);
  // With the flag clear, neither the direct path nor the request is tried.
  FossilSend('x');
  FossilDeinit();
  FossilPurgeInput();
  EXPECT_EQ(driver.requests.back(), (Request{0x0A, 0, 2, false}));
  EXPECT_EQ(Functions(), (std::vector<uint8_t>{0x04, 0x0A}));
}

TEST_F(SerialTest, NoDriverOnTheVectorAtAll) {
  pc::SetVector(0x14, pc::FarPtr{});
  uint8_t result = 0;
  FossilInit(1, 9600, result);
  EXPECT_EQ(result, kNoFossilDriver);
  EXPECT_FALSE(fossil_active);
}

TEST_F(SerialTest, PurgeIsIssuedInALocalSessionToo) {
  FossilPurgeInput();
  // Purging does not look at the flag, so even a line that was not opened gets its request, on
  // port 0.
  EXPECT_EQ(driver.requests, (std::vector<Request>{{0x0A, 0, 0, false}}));
}

TEST_F(SerialTest, DeinitTwiceAsksOnceWithTheFlagAlreadyClear) {
  OpenCom1();
  FossilDeinit();
  FossilDeinit();
  // The flag is already false when 05h arrives because FossilDeinit clears it first; the second
  // call then returns early.
  EXPECT_EQ(driver.requests, (std::vector<Request>{{0x05, 0, 0, false}}));
  EXPECT_FALSE(fossil_active);
}

TEST_F(SerialTest, CarrierIsBitSevenOfTheStatus) {
  OpenCom1();
  EXPECT_TRUE(FossilCarrier());
  driver.carrier = false;
  EXPECT_FALSE(FossilCarrier());
  EXPECT_EQ(Functions(), (std::vector<uint8_t>{0x03, 0x03}));
}

TEST_F(SerialTest, ReadWithNothingWaitingOnlyPeeks) {
  OpenCom1();
  EXPECT_EQ(FossilRead(), 0);
  EXPECT_EQ(Functions(), std::vector<uint8_t>{0x0C});
}

TEST_F(SerialTest, ReadTakesTheWaitingByte) {
  OpenCom1();
  // FFh is ordinary data and must be read as a byte, not taken for an empty buffer.
  driver.input = {'y', 0xFF};
  EXPECT_EQ(FossilRead(), 'y');
  EXPECT_EQ(FossilRead(), 0xFF);
  EXPECT_EQ(FossilRead(), 0);
  EXPECT_EQ(Functions(), (std::vector<uint8_t>{0x0C, 0x02, 0x0C, 0x02, 0x0C}));
}

TEST_F(SerialTest, SendOffersARefusedByteAgainWhileCarrierHolds) {
  OpenCom1();
  // Four refusals make five offers, with a carrier check after each refused one. From the second
  // refusal on, the sender also pauses before offering again.
  driver.refusals = 4;
  // The recording routine is on 14h instead of the machine's own driver, so the byte goes by
  // request and can be counted.
  FossilSend('Q');
  EXPECT_EQ(driver.sent, "Q");
  EXPECT_EQ(Functions(),
            (std::vector<uint8_t>{0x0B, 0x03, 0x0B, 0x03, 0x0B, 0x03, 0x0B, 0x03, 0x0B}));
  for (const Request& request : driver.requests) {
    if (request.ah == 0x0B) {
      EXPECT_EQ(request.al, 'Q');
    }
  }
}

TEST_F(SerialTest, SendOnADeadLineReturns) {
  OpenCom1();
  driver.refusals = -1;
  driver.carrier = false;
  FossilSend('Q');
  // One offer and one carrier check, then the byte is dropped; with carrier this driver would keep
  // the loop going for ever.
  EXPECT_EQ(Functions(), (std::vector<uint8_t>{0x0B, 0x03}));
  EXPECT_EQ(driver.sent, "");
}

TEST_F(SerialTest, ClosedLineDoesNothing) {
  EXPECT_FALSE(FossilCarrier());
  EXPECT_EQ(FossilRead(), 0);
  FossilSend('x');
  FossilDeinit();
  EXPECT_TRUE(driver.requests.empty());
}

// The kit over the machine's own driver, on a socket standing in for the caller.
class SerialLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    pc::ResetMachine();
    ResetKitBase();
    // The first socket is the driver's end of the line, the second the caller's.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair_), 0);
    // COM1 is tied to the socket and the other ports to nothing; this has to be in place before
    // the settings are loaded below.
    setenv("QUILL_COM1", ("fd:" + std::to_string(pair_[0])).c_str(), 1);
    for (const char* name : {"QUILL_COM2", "QUILL_COM3", "QUILL_COM4"}) setenv(name, "none", 1);
    pc::LoadMachineSettings();
    pc::InstallFossilDriver();
  }
  void TearDown() override {
    // Does nothing when the test has closed the line itself; otherwise it must come before the
    // ports and sockets are closed.
    FossilDeinit();
    pc::CloseFossilPorts();
    close(pair_[0]);
    if (pair_[1] >= 0) close(pair_[1]);
  }
  int pair_[2] = {-1, -1};
};

TEST_F(SerialLineTest, CallerWhoStopsReadingAndHangsUpDoesNotHoldTheDoor) {
  uint8_t result = 0xEE;
  FossilInit(1, 38400, result);
  ASSERT_EQ(result, kLineOpened);
  ASSERT_TRUE(FossilCarrier());
  // The caller reads nothing until every buffer on the way is full ...
  int taken = 0;
  while (taken < (64 << 20) && pc::FossilTransmit(0, 'x')) ++taken;
  // The loop above stops at 64 MiB, so that buffers which do not fill fail the test instead of
  // running on.
  ASSERT_LT(taken, 64 << 20);
  // ... and then goes.
  shutdown(pair_[1], SHUT_WR);
  // No buffer has room and nobody reads, so this returns only because the carrier is found gone.
  FossilSend('y');
  EXPECT_FALSE(FossilCarrier());
}

// Bytes go into the machine's own driver without requests; a routine put on 14h in front of it
// sees every byte sent while it is there, and the caller gets them all in their order.
pc::FarPtr driver_entry;
int bytes_seen_in_front = 0;

// Counts transmit requests and hands each request on to the saved driver with the same registers,
// so the driver's answer gets back to the sender.
void CountingRoutine(pc::Registers& registers) {
  if (registers.ah() == 0x0B) ++bytes_seen_in_front;
  pc::CallFar(driver_entry, registers);
}

TEST_F(SerialLineTest, ARoutineInFrontOfTheDriverSeesEveryByteInItsTurn) {
  uint8_t result = 0xEE;
  FossilInit(1, 38400, result);
  ASSERT_EQ(result, kLineOpened);
  for (char c : std::string("ab")) FossilSend(uint8_t(c));
  // Saved while the driver is still alone on the vector: the counting routine calls it through
  // this, and it is put back later.
  driver_entry = pc::GetVector(0x14);
  bytes_seen_in_front = 0;
  pc::SetVector(0x14, pc::RegisterRoutine(CountingRoutine));
  // With another routine on the vector the direct path refuses, and each byte becomes a request
  // that the routine counts.
  for (char c : std::string("cde")) FossilSend(uint8_t(c));
  EXPECT_EQ(bytes_seen_in_front, 3);
  pc::SetVector(0x14, driver_entry);
  for (char c : std::string("fg")) FossilSend(uint8_t(c));
  // Still 3: with the driver back on the vector, the bytes go straight into its buffer again.
  EXPECT_EQ(bytes_seen_in_front, 3);
  FossilDeinit();  // drains what is buffered
  char buffer[16] = {};
  EXPECT_EQ(read(pair_[1], buffer, sizeof buffer), 7);
  // The bytes sent directly and those sent by request come out in the order they were sent, none
  // lost or doubled.
  EXPECT_EQ(std::string(buffer, 7), "abcdefg");
}

TEST_F(SerialLineTest, KeysArriveAndTextGoesOut) {
  uint8_t result = 0xEE;
  FossilInit(1, 2400, result);
  ASSERT_EQ(result, kLineOpened);
  EXPECT_EQ(FossilRead(), 0);
  ASSERT_EQ(write(pair_[1], "N", 1), 1);
  EXPECT_EQ(FossilRead(), 'N');
  EXPECT_EQ(FossilRead(), 0);
  for (char c : std::string("Ok\r\n")) FossilSend(uint8_t(c));
  FossilDeinit();  // drains what is buffered
  char buffer[8] = {};
  EXPECT_EQ(read(pair_[1], buffer, sizeof buffer), 4);
  // Carriage return and line feed pass through unchanged.
  EXPECT_EQ(std::string(buffer, 4), "Ok\r\n");
}

}  // namespace
}  // namespace kit
