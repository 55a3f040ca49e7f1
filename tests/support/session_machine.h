// For the tests of the kit's session and of the programs: the machine pieces a session needs,
// booted without a terminal or a timer, and a FOSSIL driver of the tests' own on interrupt 14h
// that records what it is asked, as a driver is reached on a PC. Header-only, so that each test
// binary has it in its own form of the kit.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "kit/base/serial.h"
#include "kit/session/reset.h"
#include "kit/session/state.h"
#include "pc/bios/console.h"
#include "pc/bios/keyboard.h"
#include "pc/bios/video_bios.h"
#include "pc/core/bios_data.h"
#include "pc/core/interrupts.h"
#include "pc/core/memory.h"
#include "pc/core/settings.h"
#include "pc/core/wait.h"
#include "pc/dos/dos.h"
#include "pc/machine.h"
#include "tests/support/machine_boot.h"
#include "tests/support/test_directory.h"

namespace kit::testing {

struct FakeFossil {
  std::deque<uint8_t> input;  // bytes the caller has sent, waiting
  std::string sent;           // bytes the driver took for the caller
  bool carrier = true;
  std::vector<uint8_t> requests;  // AH of every request, in order
};
inline FakeFossil fake_fossil;

inline void FakeFossilRoutine(pc::Registers& registers) {
  FakeFossil& fake = fake_fossil;
  fake.requests.push_back(registers.ah());
  switch (registers.ah()) {
    case 0x02:  // receive a byte
      registers.ax = fake.input.empty() ? 0 : fake.input.front();
      if (!fake.input.empty()) fake.input.pop_front();
      break;
    case 0x03:  // status: bit 7 of AL is carrier detect
      registers.ax = fake.carrier ? 0x0080 : 0x0000;
      break;
    case 0x04:  // initialise
      registers.ax = 0x1954;
      break;
    case 0x0A:  // purge input
      fake.input.clear();
      break;
    case 0x0B:  // transmit without waiting
      fake.sent.push_back(char(registers.al()));
      registers.ax = 1;
      break;
    case 0x0C:  // peek
      registers.ax = fake.input.empty() ? 0xFFFF : fake.input.front();
      break;
    default:
      break;
  }
}

inline int CountRequests(uint8_t function) {
  int count = 0;
  for (uint8_t request : fake_fossil.requests) count += request == function;
  return count;
}

inline void QueueLineInput(const std::string& bytes) {
  for (char c : bytes) fake_fossil.input.push_back(uint8_t(c));
}

// A wait whose descriptor always has input: an empty poll gives the processor back and gets it
// again at once, so no test sleeps. One pipe serves every boot of the process.
inline void MakeWaitsReturnAtOnce() {
  static const int ready_fd = [] {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    if (write(fds[1], "w", 1) != 1) std::abort();
    return fds[0];
  }();
  pc::AddWaitDescriptor(ready_fd);
}

// The machine and the kit from their resets; memory, the video and keyboard BIOS, the console
// and DOS; the fake driver on 14h; the screen segment of the adapter.
inline void BootSessionMachine(const char* video = "color:25") {
  tests::BootVideoMachine(video);
  ResetKit();
  pc::InstallKeyboardBios();
  screen_segment = pc::VideoSegment();
  fake_fossil = FakeFossil{};
  pc::SetVector(0x14, pc::RegisterRoutine(FakeFossilRoutine));
  MakeWaitsReturnAtOnce();
}

// The caller's line open on COM1 and the caller connected.
inline void ConnectCaller() {
  uint8_t result = 0;
  FossilInit(1, 9600, result);
  remote_active = true;
  fake_fossil.requests.clear();
}

// The characters of one screen row (0-based) as the console shows them.
inline std::string ScreenRowText(int row) {
  std::string text;
  for (int column = 0; column < pc::kScreenColumns; ++column) {
    text.push_back(char(pc::ScreenCell(column, row) & 0xFF));
  }
  return text;
}

inline void PushKeys(const std::vector<uint16_t>& key_words) {
  for (uint16_t key_word : key_words) pc::PushKeyWord(key_word);
}

// A key word for a character key (scan code left 0: the kit reads only the character).
inline uint16_t CharKey(char ch) {
  return uint8_t(ch);
}

}  // namespace kit::testing
