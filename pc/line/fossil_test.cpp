// The driver asked by registers, as the kit asks it, over real descriptors: socket pairs,
// pipes and pseudo-terminals standing in for the caller's side.
#include "pc/line/fossil.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "pc/core/interrupts.h"
#include "pc/core/memory.h"
#include "pc/core/program.h"
#include "pc/core/settings.h"
#include "pc/core/timer.h"
#include "pc/core/wait.h"
#include "pc/line/line.h"
#include "pc/machine.h"

namespace pc {
namespace {

constexpr int kPatience = 5000;  // ms a test waits for the caller's side before it fails

class FossilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    ResetMachine();
    for (int port = 0; port < kFossilPorts; ++port) settings_[port] = "none";
  }

  void TearDown() override {
    CloseFossilPorts();
    for (int fd : fds_) close(fd);
  }

  // Puts the setting behind the port and starts the driver afresh.
  void UseLine(int port, const std::string& setting) {
    settings_[port] = setting;
    for (int p = 0; p < kFossilPorts; ++p) {
      std::string name = "QUILL_COM" + std::to_string(p + 1);
      setenv(name.c_str(), settings_[p].c_str(), 1);
    }
    LoadMachineSettings();
    InstallFossilDriver();
  }

  // A socket pair: our end behind the port as fd:N (with the options), the caller's end
  // returned.
  int UseSocketLine(int port, const std::string& options = "") {
    int pair[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    Keep(pair[0]);
    Keep(pair[1]);
    UseLine(port, "fd:" + std::to_string(pair[0]) + options);
    return pair[1];
  }

  int Keep(int fd) {
    fds_.push_back(fd);
    return fd;
  }
  void Forget(int fd) {
    close(fd);
    std::erase(fds_, fd);
  }

  // A pseudo-terminal: the master end returned, the slave's path in slave_path.
  int OpenPty(std::string& slave_path) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    EXPECT_EQ(grantpt(master), 0);
    EXPECT_EQ(unlockpt(master), 0);
    slave_path = ptsname(master);
    return Keep(master);
  }

  static Registers Request(uint8_t function, int port = 0, uint8_t al = 0) {
    Registers registers;
    registers.set_ah(function);
    registers.set_al(al);
    registers.dx = uint16_t(port);
    Intr(0x14, registers);
    return registers;
  }
  static bool Open(int port = 0) { return Request(0x04, port).ax == kFossilSignature; }
  static bool Carrier(int port = 0) { return Request(0x03, port).al() & 0x80; }
  static bool Send(uint8_t byte, int port = 0) { return Request(0x0B, port, byte).al() == 1; }
  static void SendAll(const std::string& bytes, int port = 0) {
    for (char c : bytes) ASSERT_TRUE(Send(uint8_t(c), port));
  }
  // Every byte the driver has waiting, taken by peek and receive as the kit takes them.
  static std::string ReceiveAll(int port = 0) {
    std::string bytes;
    while (Request(0x0C, port).ax != 0xFFFF) bytes.push_back(char(Request(0x02, port).al()));
    return bytes;
  }

  // Reads from the caller's end until count bytes have come, or the patience runs out. The
  // program waits meanwhile, as it waits for the caller's answer: that is when the driver's
  // output goes to the line (these tests once relied on a writer thread sending at once).
  static std::string ReadPeer(int fd, size_t count) {
    std::string bytes;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatience);
    while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
      WaitForInput(0);
      pollfd ready{fd, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char buffer[65536];
      ssize_t n = read(fd, buffer, std::min(sizeof buffer, count - bytes.size()));
      if (n <= 0) break;
      bytes.append(buffer, size_t(n));
    }
    return bytes;
  }
  static void WritePeer(int fd, const std::string& bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  static bool PeerHasInput(int fd) {
    pollfd ready{fd, POLLIN, 0};
    return poll(&ready, 1, 0) > 0;
  }

  std::string settings_[kFossilPorts];
  std::vector<int> fds_;
};

TEST_F(FossilTest, InitialiseAnswersLikeAFossil) {
  UseSocketLine(0);
  Registers answer = Request(0x04);
  EXPECT_EQ(answer.ax, 0x1954);
  EXPECT_EQ(answer.bl(), kFossilMaxFunction);
  EXPECT_EQ(answer.bh(), kFossilRevision);
  // Fresh: nothing waiting, transmit buffer empty with room, carrier present.
  EXPECT_EQ(Request(0x03).ax,
            kStatusTransmitEmpty | kStatusTransmitRoom | kStatusCarrier | kStatusAlwaysSet);
  EXPECT_TRUE(Open());  // a second initialise keeps the line open
}

TEST_F(FossilTest, NoLineConfiguredMeansNoDriverOnTheVector) {
  UseLine(0, "none");
  EXPECT_EQ(GetVector(0x14), FarPtr{});
  EXPECT_EQ(Request(0x04).ax, 0x0400);
}

TEST_F(FossilTest, LinesThatCannotBeOpenedLeaveTheRegistersAlone) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  Keep(pipe_ends[0]);
  Keep(pipe_ends[1]);
  UseSocketLine(3);  // a good line elsewhere, so the driver is there
  for (const std::string& setting :
       std::vector<std::string>{"none", "fd:987", "/nonexistent/ttyS9", "modem", "fd:x",
                                "fd:" + std::to_string(pipe_ends[0]), "stdio,parity"}) {
    SCOPED_TRACE(setting);
    UseLine(0, setting);
    Registers given;
    given.ax = 0x0400;
    given.bx = 0x1234;
    Registers answer = given;
    Intr(0x14, answer);
    EXPECT_EQ(answer.ax, given.ax);
    EXPECT_EQ(answer.bx, given.bx);
    for (uint8_t function : {0x00, 0x02, 0x03, 0x0A, 0x0B, 0x0C}) {
      Registers request;
      request.ax = uint16_t(function << 8 | 0x41);
      Registers after = request;
      Intr(0x14, after);
      EXPECT_EQ(after.ax, request.ax) << int(function);
    }
  }
}

TEST_F(FossilTest, PortsOutsideTheFourAreNotAnswered) {
  UseSocketLine(0);
  ASSERT_TRUE(Open());
  for (uint16_t port : {4, 0xFF, 0x8000}) EXPECT_EQ(Request(0x04, port).ax, 0x0400);
}

TEST_F(FossilTest, PeekLeavesTheByteReceiveTakesIt) {
  int caller = UseSocketLine(0);
  ASSERT_TRUE(Open());
  EXPECT_EQ(Request(0x0C).ax, 0xFFFF);
  EXPECT_FALSE(Request(0x03).ah() & 0x01);
  WritePeer(caller, "AB");
  EXPECT_TRUE(Request(0x03).ah() & 0x01);
  EXPECT_EQ(Request(0x0C).ax, 'A');
  EXPECT_EQ(Request(0x0C).ax, 'A');
  EXPECT_EQ(Request(0x02).ax, 'A');
  EXPECT_EQ(Request(0x0C).ax, 'B');
  EXPECT_EQ(Request(0x02).ax, 'B');
  EXPECT_EQ(Request(0x0C).ax, 0xFFFF);
}

TEST_F(FossilTest, ByteZeroAndHighBytesPassUnchanged) {
  int caller = UseSocketLine(0);
  ASSERT_TRUE(Open());
  WritePeer(caller, std::string("\0\xFF\x1B", 3));
  EXPECT_EQ(ReceiveAll(), std::string("\0\xFF\x1B", 3));
  SendAll(std::string("\0\xFF\r\n", 4));
  EXPECT_EQ(ReadPeer(caller, 4), std::string("\0\xFF\r\n", 4));
}

TEST_F(FossilTest, PurgeThrowsAwayWhatHasArrived) {
  int caller = UseSocketLine(0);
  ASSERT_TRUE(Open());
  WritePeer(caller, "typed ahead");
  EXPECT_EQ(Request(0x0C).ax, 't');
  WritePeer(caller, " and more");
  Request(0x0A);
  EXPECT_EQ(Request(0x0C).ax, 0xFFFF);
  WritePeer(caller, "k");
  EXPECT_EQ(ReceiveAll(), "k");
}

// With the timer running, as in a visit: the clock moves by hand, a tick at a time.
class FossilTimedTest : public FossilTest {
 protected:
  void SetUp() override {
    FossilTest::SetUp();
    unsetenv("QUILL_TIMER");
    clock_us = 0;
    SetTimerClock([] { return clock_us; });
    StartTimer();
  }
  void TearDown() override {
    StopTimer();
    SetTimerClock(nullptr);
    FossilTest::TearDown();
  }
  static void PassTick() {
    clock_us += 54926;
    RaiseDueTicks();
  }
  static bool DataWaiting() { return Request(0x03).ah() & 0x01; }
  static inline int64_t clock_us = 0;
};

// A turn of the program's work reads the line once: a look that found nothing stands until
// the program waits or the clock ticks, and what came meanwhile is read then.
TEST_F(FossilTimedTest, ALookThatFoundNothingStandsUntilTheProgramWaitsOrTheClockTicks) {
  int caller = UseSocketLine(0);
  ASSERT_TRUE(Open());
  EXPECT_FALSE(DataWaiting());
  WritePeer(caller, "A");
  EXPECT_FALSE(DataWaiting());
  EXPECT_EQ(Request(0x0C).ax, 0xFFFF);
  WaitForInput(0);
  EXPECT_TRUE(DataWaiting());
  EXPECT_EQ(ReceiveAll(), "A");

  WritePeer(caller, "B");
  EXPECT_EQ(Request(0x0C).ax, 0xFFFF);
  PassTick();
  EXPECT_EQ(ReceiveAll(), "B");

  // A purge throws away what came since the look too, not only what the look took.
  WritePeer(caller, "typed ahead");
  Request(0x0A);
  WaitForInput(0);
  EXPECT_EQ(Request(0x0C).ax, 0xFFFF);
}

TEST_F(FossilTimedTest, AHangUpAfterALookThatFoundNothingIsSeenAtTheNextWait) {
  int caller = UseSocketLine(0);
  ASSERT_TRUE(Open());
  ASSERT_TRUE(Carrier());
  Forget(caller);
  WaitForInput(1000);  // ends at once: the line's end is ready to be read
  EXPECT_FALSE(Carrier());
}

TEST_F(FossilTest, TransmittedBytesReachTheCallerWhenTheProgramNextWaits) {
  int caller = UseSocketLine(0);
  ASSERT_TRUE(Open());
  SendAll("Hello");
  EXPECT_FALSE(PeerHasInput(caller));  // held in the transmit buffer, one write to come
  WaitForInput(0);
  char buffer[64];
  EXPECT_EQ(read(caller, buffer, sizeof buffer), 5);  // the whole of it in one piece
  EXPECT_EQ(std::string(buffer, 5), "Hello");
}

TEST_F(FossilTest, HeldOutputWaitsThroughOtherRequestsForTheProgramToWait) {
  int caller = UseSocketLine(0);
  ASSERT_TRUE(Open());
  SendAll("F");
  for (uint8_t function : {0x03, 0x0C, 0x0A}) Request(function);
  EXPECT_FALSE(PeerHasInput(caller));
  SendAll("\r\npage");
  WaitForInput(0);
  char buffer[16];
  EXPECT_EQ(read(caller, buffer, sizeof buffer), 7);  // the echo and the page in one write
}

TEST_F(FossilTest, ADelayGivesTheLineWhatIsHeld) {
  int caller = UseSocketLine(0);
  ASSERT_TRUE(Open());
  SendAll("wait");
  SleepFor(1);
  EXPECT_TRUE(PeerHasInput(caller));
}

TEST_F(FossilTest, AWaitEndsWhenOutputFailsSoThatTheProgramSeesTheCarrierGo) {
  int caller = UseSocketLine(0);
  ASSERT_TRUE(Open());
  shutdown(caller, SHUT_RD);  // takes nothing, but has not hung up: no end of input to see
  SendAll("to no one");
  auto before = std::chrono::steady_clock::now();
  WaitForInput(kPatience);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(kPatience));
  EXPECT_FALSE(Carrier());
}

TEST_F(FossilTest, FullTransmitBufferRefusesAndLosesNothing) {
  int caller = UseSocketLine(0);
  ASSERT_TRUE(Open());
  // The caller reads nothing: the kernel's buffer fills, then ours.
  size_t taken = 0;
  while (taken < (64u << 20) && Send(uint8_t(taken % 251))) ++taken;
  ASSERT_LT(taken, 64u << 20) << "the transmit buffer never filled";
  Registers status = Request(0x03);
  EXPECT_FALSE(status.ah() & 0x20);  // no room
  EXPECT_FALSE(status.ah() & 0x40);  // not empty
  EXPECT_TRUE(status.al() & 0x80);   // a slow caller is still a caller
  std::string got = ReadPeer(caller, taken);
  ASSERT_EQ(got.size(), taken);
  for (size_t i = 0; i < taken; ++i) ASSERT_EQ(uint8_t(got[i]), i % 251) << i;
  EXPECT_TRUE(Send('z'));
  EXPECT_EQ(ReadPeer(caller, 1), "z");
}

// A byte sent one at a time goes into the driver's buffer without a request while the driver
// is on 14h; mixed with requests, the bytes still leave in the order they were sent.
TEST_F(FossilTest, BytesSentDirectlyAndByRequestLeaveInTheirOrder) {
  int caller = UseSocketLine(0);
  ASSERT_TRUE(Open());
  std::string bytes = "0123456789\xFFz";
  bytes.push_back('\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 3 == 0) {
      ASSERT_TRUE(Send(uint8_t(bytes[i])));
    } else {
      ASSERT_TRUE(FossilTransmitDirect(0, uint8_t(bytes[i])));
    }
  }
  EXPECT_FALSE(PeerHasInput(caller));  // held alike until the program waits
  EXPECT_EQ(ReadPeer(caller, bytes.size()), bytes);
}

// The direct path takes a byte only where the driver's request would take it at once: never
// on a closed port, an unknown one, or with another routine on 14h (which must see every byte).
TEST_F(FossilTest, DirectSendingStepsAsideForTheVectorsRoutineAndClosedPorts) {
  int caller = UseSocketLine(0);
  EXPECT_FALSE(FossilTransmitDirect(0, 'a'));  // not opened yet
  ASSERT_TRUE(Open());
  EXPECT_FALSE(FossilTransmitDirect(1, 'a'));  // no line behind COM2
  EXPECT_FALSE(FossilTransmitDirect(4, 'a'));
  const FarPtr driver = GetVector(0x14);
  SetVector(0x14, RegisterRoutine([](Registers&) {}));
  EXPECT_FALSE(FossilTransmitDirect(0, 'a'));
  SetVector(0x14, driver);
  ASSERT_TRUE(FossilTransmitDirect(0, 'b'));
  Request(0x05);
  EXPECT_FALSE(FossilTransmitDirect(0, 'c'));  // closed again
  EXPECT_EQ(ReadPeer(caller, 1), "b");
}

// Filled byte by byte without requests, the buffer refuses where the driver's request refuses,
// and nothing taken is lost.
TEST_F(FossilTest, DirectSendingStopsAtAFullBufferAndLosesNothing) {
  int caller = UseSocketLine(0);
  ASSERT_TRUE(Open());
  size_t taken = 0;
  for (;;) {
    const uint8_t byte = uint8_t(taken % 251);
    // Refused directly, the byte is offered by request, which drains what the line takes.
    if (!FossilTransmitDirect(0, byte) && !Send(byte)) break;
    ++taken;
    ASSERT_LT(taken, 64u << 20) << "the transmit buffer never filled";
  }
  EXPECT_FALSE(FossilTransmitDirect(0, 'x'));
  EXPECT_FALSE(Request(0x03).ah() & 0x20);  // no room
  std::string got = ReadPeer(caller, taken);
  ASSERT_EQ(got.size(), taken);
  for (size_t i = 0; i < taken; ++i) ASSERT_EQ(uint8_t(got[i]), i % 251) << i;
}

// A long output fills the transmit buffer's pages; once it has gone out, a wait gives back all
// but the first, so that a node waiting for its caller's key keeps a page of it, not 64 KB.
TEST_F(FossilTest, AWaitAfterALongOutputGivesTheBuffersPagesBack) {
  int caller = UseSocketLine(0);
  ASSERT_TRUE(Open());
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  const size_t bytes = kTransmitBufferSize - 100;
  for (size_t i = 0; i < bytes; ++i) ASSERT_TRUE(FossilTransmitDirect(0, uint8_t(i % 253)));
  uint8_t* const buffer = fossil_internal::transmit_windows[0].buffer;
  auto resident_pages = [&] {
    std::vector<unsigned char> residency(kTransmitBufferSize / page);
    EXPECT_EQ(mincore(buffer, kTransmitBufferSize, residency.data()), 0);
    return std::count_if(residency.begin(), residency.end(), [](unsigned char r) { return r & 1; });
  };
  EXPECT_EQ(resident_pages(), kTransmitBufferSize / page);
  const std::string got = ReadPeer(caller, bytes);  // the program waits meanwhile
  ASSERT_EQ(got.size(), bytes);
  for (size_t i = 0; i < bytes; ++i) ASSERT_EQ(uint8_t(got[i]), i % 253) << i;
  WaitForInput(0);
  EXPECT_LE(resident_pages(), 4096 / page);
  SendAll("after");  // and the buffer works on as before
  EXPECT_EQ(ReadPeer(caller, 5), "after");
}

TEST_F(FossilTest, CallerClosingTheSocketIsLossOfCarrier) {
  int caller = UseSocketLine(0);
  ASSERT_TRUE(Open());
  EXPECT_TRUE(Carrier());
  WritePeer(caller, "bye");
  Forget(caller);
  EXPECT_FALSE(Carrier());
  EXPECT_EQ(ReceiveAll(), "bye");       // what came before the hang-up is still there
  EXPECT_EQ(Request(0x02).ax, 0x8000);  // a waiting receive does not wait for ever
}

TEST_F(FossilTest, OutputFailingIsLossOfCarrier) {
  int caller = UseSocketLine(0);
  ASSERT_TRUE(Open());
  shutdown(caller, SHUT_RD);  // the caller still sends but takes nothing
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatience);
  while (Carrier() && std::chrono::steady_clock::now() < deadline) {
    Send('x');
    WaitForInput(1);
  }
  EXPECT_FALSE(Carrier());
  // The dead line swallows output rather than filling up.
  for (int i = 0; i < 100000; ++i) ASSERT_TRUE(Send('x'));
  EXPECT_TRUE(Request(0x03).ah() & 0x40);
}

TEST_F(FossilTest, AHangUpEndsTheNextWaitOnlyAndThenNoLongerEndsWaits) {
  int caller = UseSocketLine(0);
  ASSERT_TRUE(Open());
  Forget(caller);
  ASSERT_FALSE(Carrier());
  // Found just before a wait, the hang-up ends it: the program must not sleep with its caller
  // gone.
  auto before = std::chrono::steady_clock::now();
  WaitForInput(kPatience);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(kPatience / 2));
  before = std::chrono::steady_clock::now();
  WaitForInput(100);
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(80));
}

TEST_F(FossilTest, AWaitEndsWhenTheCallerTypes) {
  int caller = UseSocketLine(0);
  ASSERT_TRUE(Open());
  WritePeer(caller, "q");
  auto before = std::chrono::steady_clock::now();
  WaitForInput(kPatience);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(kPatience));
  EXPECT_EQ(ReceiveAll(), "q");
}

TEST_F(FossilTest, DeinitialiseGivesAnInheritedDescriptorBack) {
  int caller = UseSocketLine(0);
  int ours = fds_[0];
  ASSERT_TRUE(Open());
  SendAll("last words");
  Request(0x05);
  EXPECT_FALSE(FossilPortOpen(0));
  EXPECT_EQ(ReadPeer(caller, 10), "last words");  // drained before it let go
  EXPECT_NE(fcntl(ours, F_GETFD), -1);            // still open
  EXPECT_FALSE(PeerHasInput(caller));             // and not shut down: no end of file
  WritePeer(ours, "bbs");                         // the BBS can go on using it
  EXPECT_EQ(ReadPeer(caller, 3), "bbs");
  EXPECT_EQ(Request(0x03).ax, 0x0300);  // a closed port answers nothing
  EXPECT_TRUE(Open());                  // and opens again
}

TEST_F(FossilTest, TelnetNegotiationsNeverBecomeKeys) {
  int caller = UseSocketLine(0, ",telnet");
  ASSERT_TRUE(Open());
  EXPECT_EQ(ReadPeer(caller, 6), "\xFF\xFB\x01\xFF\xFB\x03");  // WILL ECHO, WILL SGA
  static constexpr char kFromCaller[] =
      "\xFF\xFD\x01"  // DO ECHO
      "\xFF\xFB\x1F"  // WILL NAWS
      "\xFF\xFF"      // a 0FFh key
      "\r\0"          // Enter
      "a\r\n";        // a, Enter
  WritePeer(caller, std::string(kFromCaller, sizeof kFromCaller - 1));
  EXPECT_EQ(ReceiveAll(), "\xFF\ra\r");
  EXPECT_EQ(ReadPeer(caller, 3), "\xFF\xFE\x1F");  // DONT NAWS
  SendAll("\xFF!");
  EXPECT_EQ(ReadPeer(caller, 3), "\xFF\xFF!");
}

TEST_F(FossilTest, Utf8LineBothWays) {
  int caller = UseSocketLine(0, ",utf8");
  ASSERT_TRUE(Open());
  SendAll("\xC9\x82\r\n");
  EXPECT_EQ(ReadPeer(caller, 7), "\xE2\x95\x94\xC3\xA9\r\n");
  WritePeer(caller,
            "\xC3\xA9\xE2\x82\xAC"
            "x");  // é, the euro sign (none in 437), x
  EXPECT_EQ(ReceiveAll(), "\x82x");
}

TEST_F(FossilTest, TelnetAndUtf8Together) {
  int caller = UseSocketLine(0, ",telnet,utf8");
  ASSERT_TRUE(Open());
  ReadPeer(caller, 6);
  SendAll("\xFF\xB0");
  EXPECT_EQ(ReadPeer(caller, 5), "\xC2\xA0\xE2\x96\x91");
  WritePeer(caller, "\xFF\xFB\x1F\xC3\xA9\r\n");
  EXPECT_EQ(ReceiveAll(), "\x82\r");
}

TEST_F(FossilTest, PortsAreIndependent) {
  int first = UseSocketLine(0);
  int second = UseSocketLine(2);
  ASSERT_TRUE(Open(0));
  ASSERT_TRUE(Open(2));
  EXPECT_EQ(Request(0x04, 1).ax, 0x0400);
  WritePeer(second, "2");
  EXPECT_EQ(ReceiveAll(0), "");
  EXPECT_EQ(ReceiveAll(2), "2");
  SendAll("1", 0);
  EXPECT_EQ(ReadPeer(first, 1), "1");
  EXPECT_FALSE(PeerHasInput(second));
}

TEST_F(FossilTest, InheritedTerminalIsNonBlockingOnlyWhileOpen) {
  std::string slave_path;
  OpenPty(slave_path);
  int slave = Keep(open(slave_path.c_str(), O_RDWR | O_NOCTTY));
  int flags = fcntl(slave, F_GETFL);
  UseLine(0, "fd:" + std::to_string(slave));
  ASSERT_TRUE(Open());
  EXPECT_TRUE(fcntl(slave, F_GETFL) & O_NONBLOCK);
  Request(0x05);
  EXPECT_EQ(fcntl(slave, F_GETFL), flags);
}

TEST_F(FossilTest, DeviceLineOnAPseudoTerminal) {
  std::string slave_path;
  int master = OpenPty(slave_path);
  UseLine(1, slave_path);
  ASSERT_TRUE(Open(1));
  Request(0x00, 1, 0xE3);  // 9600 8N1
  int slave = open(slave_path.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios mode{};
  tcgetattr(slave, &mode);
  close(slave);
  EXPECT_EQ(cfgetospeed(&mode), speed_t(B9600));
  EXPECT_EQ(mode.c_cflag & CSIZE, tcflag_t(CS8));
  EXPECT_FALSE(mode.c_cflag & PARENB);
  EXPECT_TRUE(mode.c_cflag & CLOCAL);
  EXPECT_FALSE(mode.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_TRUE(Carrier(1));  // no modem lines: carrier is the other side being there
  WritePeer(master, "\r\x03");
  EXPECT_EQ(ReceiveAll(1), "\r\x03");
  SendAll("\n", 1);
  EXPECT_EQ(ReadPeer(master, 1), "\n");  // no CR added on the way out
  Forget(master);
  EXPECT_FALSE(Carrier(1));
}

TEST_F(FossilTest, DeviceRateTable) {
  std::string slave_path;
  OpenPty(slave_path);
  UseLine(0, slave_path);
  ASSERT_TRUE(Open());
  const std::pair<uint8_t, speed_t> rates[] = {{0x43, B300},   {0x63, B600},  {0x83, B1200},
                                               {0xA3, B2400},  {0xC3, B4800}, {0xE3, B9600},
                                               {0x03, B19200}, {0x23, B38400}};
  for (auto [parameter, speed] : rates) {
    Request(0x00, 0, parameter);
    int slave = open(slave_path.c_str(), O_RDWR | O_NOCTTY);
    termios mode{};
    tcgetattr(slave, &mode);
    close(slave);
    EXPECT_EQ(cfgetospeed(&mode), speed) << int(parameter);
  }
}

// Standard input and output replaced by a pseudo-terminal for one test.
class FossilStdioTest : public FossilTest {
 protected:
  void SetUp() override {
    FossilTest::SetUp();
    saved_in_ = dup(STDIN_FILENO);
    saved_out_ = dup(STDOUT_FILENO);
    std::fflush(stdout);
  }
  void TearDown() override {
    CloseFossilPorts();
    std::fflush(stdout);
    dup2(saved_in_, STDIN_FILENO);
    dup2(saved_out_, STDOUT_FILENO);
    close(saved_in_);
    close(saved_out_);
    SetStandardOutputCarriesLine(false);
    FossilTest::TearDown();
  }
  void PutOnStandardStreams(int in, int out) {
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
  }
  int saved_in_ = -1;
  int saved_out_ = -1;
};

TEST_F(FossilStdioTest, TerminalIsRawWhileTheLineIsOpen) {
  std::string slave_path;
  int master = OpenPty(slave_path);
  int slave = Keep(open(slave_path.c_str(), O_RDWR | O_NOCTTY));
  termios cooked{};
  tcgetattr(slave, &cooked);
  ASSERT_TRUE(cooked.c_lflag & ICANON);
  PutOnStandardStreams(slave, slave);
  UseLine(0, "stdio");
  ASSERT_TRUE(Open());
  EXPECT_TRUE(StandardOutputCarriesLine());
  termios raw{};
  tcgetattr(slave, &raw);
  EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
  EXPECT_FALSE(raw.c_iflag & (ICRNL | IXON | ISTRIP));
  EXPECT_FALSE(raw.c_oflag & OPOST);
  // Every byte passes unchanged: Ctrl-C is a key, CR stays CR, LF goes out alone.
  WritePeer(master, "\x03\r\x7F\x11");
  EXPECT_EQ(ReceiveAll(), "\x03\r\x7F\x11");
  EXPECT_FALSE(PeerHasInput(master));  // nothing echoed
  SendAll("\n\xFF");
  EXPECT_EQ(ReadPeer(master, 2), "\n\xFF");
  Request(0x05);
  termios after{};
  tcgetattr(slave, &after);
  EXPECT_EQ(after.c_lflag, cooked.c_lflag);
  EXPECT_EQ(after.c_iflag, cooked.c_iflag);
  EXPECT_EQ(after.c_oflag, cooked.c_oflag);
}

TEST_F(FossilStdioTest, CrashStepGivesTheTerminalBack) {
  std::string slave_path;
  OpenPty(slave_path);
  int slave = Keep(open(slave_path.c_str(), O_RDWR | O_NOCTTY));
  termios cooked{};
  tcgetattr(slave, &cooked);
  int flags = fcntl(slave, F_GETFL);
  PutOnStandardStreams(slave, slave);
  UseLine(0, "stdio");
  ASSERT_TRUE(Open());
  RestoreAllDescriptorStates();  // what the crash handler runs
  termios after{};
  tcgetattr(slave, &after);
  EXPECT_EQ(after.c_lflag, cooked.c_lflag);
  EXPECT_EQ(fcntl(STDOUT_FILENO, F_GETFL), flags);
}

TEST_F(FossilStdioTest, EndOfInputIsLossOfCarrier) {
  int input[2];
  int output[2];
  ASSERT_EQ(pipe(input), 0);
  ASSERT_EQ(pipe(output), 0);
  for (int fd : {input[0], input[1], output[0], output[1]}) Keep(fd);
  PutOnStandardStreams(input[0], output[1]);
  UseLine(0, "stdio");
  ASSERT_TRUE(Open());
  WritePeer(input[1], "k");
  SendAll("ok");
  EXPECT_EQ(ReadPeer(output[0], 2), "ok");
  Forget(input[1]);
  EXPECT_FALSE(Carrier());
  EXPECT_EQ(ReceiveAll(), "k");
}

}  // namespace
}  // namespace pc
