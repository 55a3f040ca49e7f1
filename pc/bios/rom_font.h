// The 8x8 character font the video BIOS keeps in ROM at F000h:FA6Eh, for characters 0 to 127:
// 8 bytes a character, top row first, bit 7 the leftmost dot.
#pragma once

#include <array>
#include <cstdint>

namespace pc {

inline constexpr int kRomFontCharacters = 128;
inline constexpr int kRomFontBytes = kRomFontCharacters * 8;

const std::array<uint8_t, kRomFontBytes>& RomFont();
// Copies the font into the address space at F000h:FA6Eh.
void InstallRomFont();

}  // namespace pc
