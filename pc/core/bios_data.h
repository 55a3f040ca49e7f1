// Where things live in the address space: the BIOS data area, video memory and the ROM font.
#pragma once

#include <cstdint>

namespace pc {

inline constexpr uint16_t kBiosDataSegment = 0x0040;
inline constexpr uint16_t kBdaEquipmentWord = 0x10;  // word
inline constexpr uint16_t kBdaShiftFlags = 0x17;     // byte: bit 4 Scroll, 5 Num, 6 Caps, 7 Insert
inline constexpr uint16_t kBdaVideoMode = 0x49;      // byte
inline constexpr uint16_t kBdaScreenColumns = 0x4A;  // word
inline constexpr uint16_t kBdaPageSize = 0x4C;       // word: bytes of one display page
inline constexpr uint16_t kBdaPageOffset = 0x4E;     // word: offset of the active page
inline constexpr uint16_t kBdaCursorPositions = 0x50;  // 8 words: column low byte, row high byte
inline constexpr uint16_t kBdaCursorShape = 0x60;      // word: CL end line, CH start line
inline constexpr uint16_t kBdaActivePage = 0x62;       // byte
inline constexpr uint16_t kBdaScreenRowsLess1 = 0x84;  // byte: rows on screen minus one

inline constexpr uint8_t kMonoTextMode = 0x07;  // the video mode of the monochrome adapter
inline constexpr uint16_t kColourVideoSegment = 0xB800;
inline constexpr uint16_t kMonoVideoSegment = 0xB000;
inline constexpr int kScreenColumns = 80;
inline constexpr int kDisplayPages = 8;

// The 8x8 font for characters 0 to 127: 8 bytes a character, top row first, bit 7 leftmost.
inline constexpr uint16_t kRomFontSegment = 0xF000;
inline constexpr uint16_t kRomFontOffset = 0xFA6E;

// Entry points of the native routines that stand in for BIOS and driver code.
inline constexpr uint16_t kRoutineSegment = 0xF000;
inline constexpr uint16_t kRoutineFirstOffset = 0x1000;

}  // namespace pc
