// Whatever a program sends to the console, on every adapter, screen height and display page:
// the cursor stays in the window, and nothing changes in the interrupt table, the BIOS data
// area or video memory but the cells of the active page's window and the cursor positions.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pc/bios/console.h"
#include "pc/bios/video_bios.h"
#include "pc/core/bios_data.h"
#include "pc/core/interrupts.h"
#include "pc/core/memory.h"
#include "pc/core/settings.h"
#include "tests/support/fuzz_check.h"

namespace {

constexpr uint32_t kWatchedLow = 0x500;
constexpr uint32_t kVideoMemory = 0xA0000;
constexpr uint32_t kWatchedVideo = 0x20000;

constexpr const char* kVideoSettings[] = {"color:25", "mono:25", "color:43", "color:50"};

void Boot(const char* video_setting) {
  setenv("QUILL_VIDEO", video_setting, 1);
  pc::LoadMachineSettings();
  // Memory the console never touches is not cleared (a slow step): it is not looked at.
  pc::ClearRoutines();
  pc::InstallVideoBios();
  pc::ResetConsole();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  // The first bytes choose the screen, the page and where the cursor starts.
  Boot(kVideoSettings[data[0] % 4]);
  pc::Registers registers;
  registers.ax = uint16_t(0x0500 | data[1] % pc::DisplayPages());
  pc::Intr(0x10, registers);
  const uint8_t page = pc::ActiveDisplayPage();
  const int rows = pc::ScreenRows();
  pc::SetCursorOnPage(page, {data[2] % pc::kScreenColumns, data[3] % rows});
  pc::console_attribute = data[2];

  // The interrupt table and the BIOS data area, then the 128 KB of video memory.
  static std::vector<uint8_t> before(kWatchedLow + kWatchedVideo);
  uint8_t* memory = pc::MemoryBase();
  std::memcpy(before.data(), memory, kWatchedLow);
  std::memcpy(before.data() + kWatchedLow, memory + kVideoMemory, kWatchedVideo);
  for (size_t i = 4; i < size; ++i) pc::ConsoleWrite(data[i]);

  const pc::CursorPlace cursor = pc::CursorOnPage(page);
  FUZZ_CHECK(cursor.column >= 0 && cursor.column < pc::kScreenColumns);
  FUZZ_CHECK(cursor.row >= 0 && cursor.row <= pc::WindowBottom());
  FUZZ_CHECK(pc::ActiveDisplayPage() == page);

  // Every byte outside the window and the cursor words is as it was.
  const uint32_t window =
      pc::Linear(pc::VideoSegment(), pc::PeekWord(pc::kBiosDataSegment, pc::kBdaPageOffset));
  const uint32_t cursors = pc::Linear(pc::kBiosDataSegment, pc::kBdaCursorPositions);
  std::memcpy(before.data() + cursors, memory + cursors, 16);
  std::memcpy(before.data() + kWatchedLow + (window - kVideoMemory), memory + window,
              size_t(rows) * pc::kScreenColumns * 2);
  FUZZ_CHECK(std::equal(before.begin(), before.begin() + kWatchedLow, memory));
  FUZZ_CHECK(std::equal(before.begin() + kWatchedLow, before.end(), memory + kVideoMemory));
  return 0;
}
