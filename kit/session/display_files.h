// Display files that dress the menus: one base name stands for up to four variants, and the
// richest one that exists is shown.
#pragma once

#include <string_view>

#include "kit/base/text.h"

namespace kit {

// Clears the screen first (when clear_before_display), then shows base.kmz, else base.pcb,
// else base.ans for a "GR" caller or base.asc for everyone else; a "GR" caller without an
// .ans file gets the .asc one. Shows nothing when no variant is there.
void ShowDisplayFile(const Text& base);

// One code file: pipe codes (|Cbf colour, |Pnn column) or @X codes (@Xbf colour), translated
// into ANSI colour for a colour caller and swallowed for everyone else. False, with nothing
// sent, when the file cannot be opened or read: it then counts as missing.
bool ShowPipeCodeFile(const Text& name);
bool ShowAtCodeFile(const Text& name);

// Where the translation of a code file sends what it makes, and asks where the cursor is.
class CodeFileOutput {
 public:
  virtual void Send(const Text& text) = 0;
  virtual unsigned CursorColumn() = 0;  // counted from 1

 protected:
  ~CodeFileOutput() = default;
};

enum class CodeFormat { kPipeCodes, kAtCodes };

// A code file's characters translated into what the caller is sent: colour codes into ANSI
// colour for a "GR" caller (through ColorCode), column codes into spaces, everything else as
// it stands. The content ends at its end or at a Ctrl-Z; a code cut off by the end is
// completed with Ctrl-Z characters.
void TranslateCodeFile(std::string_view content, CodeFormat format, CodeFileOutput& output);

// The ANSI text for colour code b (background) f (foreground), each a PC colour digit 0-F.
Text ColourPrefix(uint8_t b, uint8_t f);

}  // namespace kit
