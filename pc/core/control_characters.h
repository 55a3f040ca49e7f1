// The ASCII control characters that the programs and the machine give a meaning to, by their
// names: what the console does with them, what a key sends, where a text file ends. In the
// lowest room, so that every layer spells them the same way.
#pragma once

#include <cstdint>

namespace pc::ascii {

inline constexpr uint8_t kNul = 0x00;
inline constexpr uint8_t kBell = 0x07;
inline constexpr uint8_t kBackspace = 0x08;
inline constexpr uint8_t kTab = 0x09;
inline constexpr uint8_t kLf = 0x0A;
inline constexpr uint8_t kFormFeed = 0x0C;
inline constexpr uint8_t kCr = 0x0D;
inline constexpr uint8_t kCtrlR = 0x12;
// The end of a DOS text file, wherever it stands.
inline constexpr uint8_t kCtrlZ = 0x1A;
inline constexpr uint8_t kEsc = 0x1B;
inline constexpr uint8_t kSpace = 0x20;
// What the Backspace key of most terminals sends.
inline constexpr uint8_t kDelete = 0x7F;

}  // namespace pc::ascii
