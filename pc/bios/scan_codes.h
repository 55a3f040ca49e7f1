// The scan codes of the PC's keyboard as the keyboard BIOS gives them in the high byte of a key
// word (interrupt 16h), with the codes of the enhanced keyboard's grey and function keys when
// Shift, Ctrl or Alt is held. A key without a character (a cursor or function key) comes as
// character 0 and its scan code.
#pragma once

#include <cstdint>

namespace pc {

namespace scan {

inline constexpr uint8_t kEsc = 0x01;
inline constexpr uint8_t kBackspace = 0x0E;
inline constexpr uint8_t kTab = 0x0F;  // also Shift+Tab, as character 0
inline constexpr uint8_t kR = 0x13;
inline constexpr uint8_t kEnter = 0x1C;
inline constexpr uint8_t kF1 = 0x3B;
inline constexpr uint8_t kF2 = 0x3C;
inline constexpr uint8_t kF3 = 0x3D;
inline constexpr uint8_t kF4 = 0x3E;
inline constexpr uint8_t kF5 = 0x3F;
inline constexpr uint8_t kF6 = 0x40;
inline constexpr uint8_t kF7 = 0x41;
inline constexpr uint8_t kF8 = 0x42;
inline constexpr uint8_t kF9 = 0x43;
inline constexpr uint8_t kF10 = 0x44;
inline constexpr uint8_t kHome = 0x47;
inline constexpr uint8_t kUp = 0x48;
inline constexpr uint8_t kPgUp = 0x49;
inline constexpr uint8_t kLeft = 0x4B;
inline constexpr uint8_t kRight = 0x4D;
inline constexpr uint8_t kEnd = 0x4F;
inline constexpr uint8_t kDown = 0x50;
inline constexpr uint8_t kPgDn = 0x51;
inline constexpr uint8_t kIns = 0x52;
inline constexpr uint8_t kDel = 0x53;
inline constexpr uint8_t kF11 = 0x85;
inline constexpr uint8_t kF12 = 0x86;

}  // namespace scan

// A key word: the scan code in the high byte, the character in the low one.
constexpr uint16_t KeyWord(uint8_t scan_code, uint8_t character) {
  return uint16_t(scan_code << 8 | character);
}

// The keys that have no character of their own, which a terminal sends as escape sequences.
enum class NamedKey {
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPgUp,
  kPgDn,
  kIns,
  kDel,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12
};

// One key's scan codes alone and with each modifier held. Where the PC has no code of its own
// for a key with a modifier (Shift with a cursor key), it gives the key's plain code.
struct ModifiedScanCodes {
  uint8_t plain, shift, ctrl, alt;
};

// In the order of NamedKey.
inline constexpr ModifiedScanCodes kNamedKeyScanCodes[] = {
    {scan::kUp, scan::kUp, 0x8D, 0x98},     {scan::kDown, scan::kDown, 0x91, 0xA0},
    {scan::kLeft, scan::kLeft, 0x73, 0x9B}, {scan::kRight, scan::kRight, 0x74, 0x9D},
    {scan::kHome, scan::kHome, 0x77, 0x97}, {scan::kEnd, scan::kEnd, 0x75, 0x9F},
    {scan::kPgUp, scan::kPgUp, 0x84, 0x99}, {scan::kPgDn, scan::kPgDn, 0x76, 0xA1},
    {scan::kIns, scan::kIns, 0x92, 0xA2},   {scan::kDel, scan::kDel, 0x93, 0xA3},
    {scan::kF1, 0x54, 0x5E, 0x68},          {scan::kF2, 0x55, 0x5F, 0x69},
    {scan::kF3, 0x56, 0x60, 0x6A},          {scan::kF4, 0x57, 0x61, 0x6B},
    {scan::kF5, 0x58, 0x62, 0x6C},          {scan::kF6, 0x59, 0x63, 0x6D},
    {scan::kF7, 0x5A, 0x64, 0x6E},          {scan::kF8, 0x5B, 0x65, 0x6F},
    {scan::kF9, 0x5C, 0x66, 0x70},          {scan::kF10, 0x5D, 0x67, 0x71},
    {scan::kF11, 0x87, 0x89, 0x8B},         {scan::kF12, 0x88, 0x8A, 0x8C},
};

// The modifiers held with a key; the PC gives one code for a key, so Ctrl counts before Alt
// and Alt before Shift.
struct Modifiers {
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
};

constexpr uint8_t ScanCodeOf(NamedKey key, Modifiers held = {}) {
  const ModifiedScanCodes& codes = kNamedKeyScanCodes[int(key)];
  if (held.ctrl) return codes.ctrl;
  if (held.alt) return codes.alt;
  if (held.shift) return codes.shift;
  return codes.plain;
}

}  // namespace pc
