#include "kit/session/display_files.h"

#include "kit/base/keyboard_bios.h"
#include "kit/base/record_file.h"
#include "kit/session/output.h"
#include "kit/session/state.h"
#include "pc/runtime_files.h"

namespace kit {

namespace {

constexpr char kClearScreen[] = "\x1b[2J";
constexpr char kResetColour[] = "\x1b[0m";
constexpr std::string_view kHexDigits = "0123456789ABCDEF";

// What tells one code format from the other.
struct CodeSyntax {
  uint8_t lead;      // "|" or "@"
  uint8_t colour;    // "C" or "X"
  bool column_code;  // "|P" moves right to a column
};
constexpr CodeSyntax kPipeCodes{'|', 'C', true};
constexpr CodeSyntax kAtCodes{'@', 'X', false};

// Position of a hex digit counted from 1; 0 when it is none.
unsigned HexPosition(uint8_t ch) {
  const size_t position = kHexDigits.find(char(ch));
  return position == std::string_view::npos ? 0 : unsigned(position + 1);
}

// A colour digit's value; anything that is not a decimal digit counts as 0.
unsigned DigitValue(uint8_t ch) {
  return ch >= '0' && ch <= '9' ? unsigned(ch - '0') : 0;
}

// The two characters of a column code as a number; 0 unless both are decimal digits.
unsigned ColumnNumber(uint8_t tens, uint8_t ones) {
  const bool digits = tens >= '0' && tens <= '9' && ones >= '0' && ones <= '9';
  return digits ? DigitValue(tens) * 10 + DigitValue(ones) : 0;
}

// Sends spaces up to the 1-based column; nothing when the cursor is already there or beyond.
void MoveToColumn(unsigned column) {
  const unsigned current = unsigned(CursorColumn()) + 1;
  if (column > current) SendText(Spaces(uint8_t(column - current)));
}

// What follows a lead character: a column code, a colour code, or two characters shown as
// they are. Characters past the end of the file read as Ctrl-Z and count like any other.
void ShowCode(pc::TextFile& file, const CodeSyntax& syntax, Text& prefix) {
  const uint8_t d = file.ReadChar();
  if (syntax.column_code && d == 'P') {
    const uint8_t tens = file.ReadChar();
    MoveToColumn(ColumnNumber(tens, file.ReadChar()));
  } else if (d == syntax.colour) {
    const uint8_t b = file.ReadChar();
    const uint8_t f = file.ReadChar();
    // Without colour the code is swallowed and the prefix stays as it was.
    if (graphics_mode == Text("GR")) {
      prefix = ColourPrefix(b, f);
      SendText(ColorCode(prefix));
    }
  } else {
    SendText(ColorCode(prefix));
    SendChar(syntax.lead);
    SendChar(d);
  }
}

bool ShowCodeFile(const Text& name, const CodeSyntax& syntax) {
  pc::TextFile file;
  file.Assign(name.str());
  file.Reset();
  if (pc::IoResult() != 0) return false;
  // The first look ahead reads the file: one that cannot be read counts as missing too.
  bool at_end = file.Eof();
  if (pc::IoResult() != 0) {
    file.Close();
    return false;
  }
  Text prefix;  // the current colour, for every ordinary character
  while (!at_end) {
    SendText(ColorCode(kResetColour));
    if (const uint8_t c = file.ReadChar(); c == syntax.lead) {
      ShowCode(file, syntax, prefix);
    } else {
      SendText(ColorCode(prefix));
      SendChar(c);
    }
    at_end = file.Eof();
  }
  file.Close();
  SendText(ColorCode(kResetColour));
  return true;
}

// An .ans or .asc file goes out byte for byte, to its physical end.
bool SendRawFile(const Text& name) {
  pc::ByteFile file;
  file.Assign(name.str());
  file.Reset();
  if (pc::IoResult() != 0) return false;
  if (clear_before_display) SendText(kClearScreen);
  uint8_t block[512];
  for (;;) {
    const size_t got = file.BlockRead(block, sizeof block);
    if (pc::IoResult() != 0 || got == 0) break;
    for (size_t i = 0; i < got; ++i) SendChar(block[i]);
  }
  file.Close();
  return true;
}

}  // namespace

Text ColourPrefix(uint8_t b, uint8_t f) {
  Text prefix;
  if (const unsigned position = HexPosition(f); position >= 9) {
    f = uint8_t(kHexDigits[position - 9]);  // bright: the same colour without the high bit
    prefix = "\x1b[1m";
  } else {
    prefix = kResetColour;
  }
  if (const unsigned position = HexPosition(b); position >= 9) {
    b = uint8_t(kHexDigits[position - 9]);  // blinking background
    prefix += "\x1b[5m";
  }
  const unsigned fg = DigitValue(f);
  const unsigned bg = DigitValue(b);
  // Black on black is shown as dark grey on black, and a blink request is dropped.
  if (fg == 0 && bg == 0) prefix = "\x1b[1m";
  return prefix + "\x1b[3" + Text::Char(uint8_t(ansi_color_digit[fg])) + ";4" +
         Text::Char(uint8_t(ansi_color_digit[bg])) + "m";
}

bool ShowPipeCodeFile(const Text& name) {
  return ShowCodeFile(name, kPipeCodes);
}
bool ShowAtCodeFile(const Text& name) {
  return ShowCodeFile(name, kAtCodes);
}

void ShowDisplayFile(const Text& base) {
  if (clear_before_display) SendLine(kClearScreen);
  const Text name = TrimRight(base);
  if (FileExists(name + ".kmz") && ShowPipeCodeFile(name + ".kmz")) return;
  if (FileExists(name + ".pcb") && ShowAtCodeFile(name + ".pcb")) return;
  const bool colour = graphics_mode == Text("GR");
  if (SendRawFile(name + (colour ? ".ans" : ".asc"))) return;
  if (colour) {
    // A colour caller without an .ans file gets the plain one.
    graphics_mode = "NG";
    ShowDisplayFile(base);
    graphics_mode = "GR";
  }
}

}  // namespace kit
