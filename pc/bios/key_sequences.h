// What terminals send for the PC's keys that have no character of their own: the escape
// sequences of xterm, VT100 and VT220, the Linux console, rxvt, PuTTY, SyncTERM and the ANSI-BBS
// terminals, for cursor, editing, keypad and function keys, with Shift, Ctrl and Alt. Read the
// same way for the sysop's terminal and for a caller's line; what a lone ESC or an ESC and
// another byte means is the reader's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pc {

struct KeySequence {
  enum class Kind {
    kNotASequence,  // ESC is not followed by "[" or "O" (nor by ESC and one of them)
    kIncomplete,    // a sequence has begun and more of it must come
    kKey,           // a key without a character: scan_code
    kCharacter,     // a keypad key that types a character: character
    kNoKey,         // a sequence, or the start of one broken off, that makes no key
  };
  Kind kind = Kind::kNotASequence;
  size_t length = 0;  // the bytes it takes up; for kNoKey, those to drop
  uint8_t scan_code = 0;
  uint8_t character = 0;
};

// Reads the sequence at the start of bytes, which begin with ESC. A sequence is ESC "[" and a
// control sequence (ECMA-48: parameters, intermediates, one final byte), or ESC "O" and a final
// byte (single shift 3), either of them once more after a second ESC for Alt. A sequence that
// names no key is used up whole, to its final byte; a byte that cannot belong to a sequence (a
// control character, say) breaks it off and is not used.
KeySequence ReadKeySequence(std::string_view bytes);

}  // namespace pc
