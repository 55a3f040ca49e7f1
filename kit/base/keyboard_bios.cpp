/*
 * Reads and sets the local console's state: cursor, colours, waiting keys and lock keys, and looks
 * up environment values. Most functions load registers, raise the video or keyboard interrupt and
 * return one register of the answer. Colours go through the console attribute, and the insert
 * state is written straight into the BIOS data area.
 */
#include "kit/base/keyboard_bios.h"

#include <string>
#include <vector>

#include "pc/bios/console.h"
#include "pc/core/bios_data.h"
#include "pc/core/interrupts.h"
#include "pc/core/memory.h"
#include "pc/dos/dos.h"

namespace kit {

// The mode last given to SetCursorShape; SetCursorShapeWord leaves it alone.
uint8_t cursor_visible = 1;

namespace {

constexpr uint8_t kVideoInterrupt = 0x10;
constexpr uint8_t kKeyboardInterrupt = 0x16;

constexpr uint8_t kScrollLockBit = 0x10;
constexpr uint8_t kNumLockBit = 0x20;
constexpr uint8_t kCapsLockBit = 0x40;
constexpr uint8_t kInsertBit = 0x80;

// One call returns row, column and shape together, for the page now active.
pc::Registers CursorRegisters() {
  pc::Registers r;
  r.set_ah(0x03);
  r.set_bh(ActivePage());
  pc::Intr(kVideoInterrupt, r);
  return r;
}

bool ShiftFlag(uint8_t bit) {
  pc::Registers r;
  r.set_ah(0x02);
  pc::Intr(kKeyboardInterrupt, r);
  return (r.al() & bit) != 0;
}

}  // namespace

uint8_t ActivePage() {
  pc::Registers r;
  r.set_ah(0x0F);
  pc::Intr(kVideoInterrupt, r);
  return r.bh();
}

uint8_t CursorColumn() {
  return CursorRegisters().dl();
}

uint8_t CursorRow() {
  return CursorRegisters().dh();
}

void SetCursorShape(uint8_t mode) {
  cursor_visible = mode;
  // Start line 0, end line 31: a full block. Bit 5 of the start line hides the cursor.
  SetCursorShapeWord(mode == 1 ? 0x001F : 0x2020);
}

uint16_t CursorShapeWord() {
  return CursorRegisters().cx;
}

void SetCursorShapeWord(uint16_t shape) {
  pc::Registers r;
  r.set_ah(0x01);
  r.cx = shape;
  pc::Intr(kVideoInterrupt, r);
}

void SetLocalColours(uint8_t foreground, uint8_t background) {
  // Foregrounds from 16 up blink: 20 on background 1 gives 0x80 | 0x10 | 0x04 = 0x94.
  uint8_t blink = foreground >= 16 ? 0x80 : 0x00;
  pc::console_attribute = uint8_t(blink | (background & 0x07) << 4 | (foreground & 0x0F));
}

void ClearLocalScreen(uint8_t foreground, uint8_t background) {
  SetLocalColours(foreground, background);
  pc::ConsoleClearScreen();
}

void FlushKeyboard() {
  for (;;) {
    pc::Registers r;
    r.set_ah(0x01);
    pc::Intr(kKeyboardInterrupt, r);
    // The zero flag means no key is waiting. Reading without this check would block until one is
    // pressed.
    if (r.zero) return;
    r.set_ah(0x00);
    pc::Intr(kKeyboardInterrupt, r);
  }
}

bool CapsLockOn() {
  return ShiftFlag(kCapsLockBit);
}
bool NumLockOn() {
  return ShiftFlag(kNumLockBit);
}
bool ScrollLockOn() {
  return ShiftFlag(kScrollLockBit);
}
bool InsertOn() {
  return ShiftFlag(kInsertBit);
}

void SetInsertState(uint8_t on) {
  // The other shift flags are kept; any value but 1 turns insert off.
  uint8_t flags = pc::PeekByte(pc::kBiosDataSegment, pc::kBdaShiftFlags) & ~kInsertBit;
  if (on == 1) flags |= kInsertBit;
  pc::PokeByte(pc::kBiosDataSegment, pc::kBdaShiftFlags, flags);
}

Text GetEnvValue(const Text& name) {
  // DOS keeps the names in capitals; a name written otherwise still finds its entry, but an
  // entry spelt exactly as asked comes first.
  if (name.empty()) return Text();
  const std::vector<std::string> environment = pc::DosEnvironment();
  const Text wanted = UpperCase(name);
  Text found;
  bool found_any = false;
  for (const std::string& entry : environment) {
    size_t equals = entry.find('=');
    if (equals == std::string::npos || equals == 0) continue;
    std::string_view entry_name = std::string_view(entry).substr(0, equals);
    Text value(std::string_view(entry).substr(equals + 1));
    if (entry_name == name.view()) return value;
    // Only the first loose match is kept, and the search goes on in case an exact one follows.
    if (!found_any && UpperCase(Text(entry_name)) == wanted) {
      found = value;
      found_any = true;
    }
  }
  return found;
}

void ResetKeyboardBiosHelpers() {
  cursor_visible = 1;
}

}  // namespace kit
