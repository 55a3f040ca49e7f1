// The bytes a terminal sends for its keys, turned into the key words a PC keyboard gives:
// the character in the low byte, the scan code in the high byte, function and cursor keys as
// character 0 with their scan codes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

// What has come of a key that is not complete yet: an escape sequence begun, or the first
// bytes of a UTF-8 character.
struct KeyDecoder {
  std::string pending;
};

// Decodes what the terminal sent, appending the keys to keys; an unfinished key stays pending.
void DecodeTerminalBytes(KeyDecoder& decoder, std::string_view bytes, std::vector<uint16_t>& keys);
// Nothing more came within the wait: a lone ESC is the Esc key, ESC and one character an Alt key,
// and what else is pending cannot become a key and is dropped.
void DecodeTerminalPause(KeyDecoder& decoder, std::vector<uint16_t>& keys);

// The key word of one byte typed on its own: a printable character with the scan code of its
// key, Enter, Backspace, Tab, Esc or a Ctrl key.
uint16_t KeyWordOfByte(uint8_t byte);
// The key word of a byte typed with Alt held (ESC followed by the byte): character 0 and the
// scan code of the Alt key.
uint16_t AltKeyWordOfByte(uint8_t byte);

}  // namespace pc
