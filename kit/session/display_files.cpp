#include "kit/session/display_files.h"

#include <string>
#include <string_view>

#include "kit/base/keyboard_bios.h"
#include "kit/base/record_file.h"
#include "kit/session/colours.h"
#include "kit/session/output.h"
#include "kit/session/startup.h"
#include "kit/session/state.h"
#include "pc/core/control_characters.h"
#include "pc/dos/runtime_files.h"

namespace kit {

namespace {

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

// The characters of a code file, one at a time; at its end (the last byte, or a Ctrl-Z) every
// character reads as Ctrl-Z.
class CodeReader {
 public:
  explicit CodeReader(std::string_view content)
      : content_(content.substr(0, content.find(char(pc::ascii::kCtrlZ)))) {}
  bool AtEnd() const { return position_ == content_.size(); }
  uint8_t ReadChar() { return AtEnd() ? pc::ascii::kCtrlZ : uint8_t(content_[position_++]); }

 private:
  std::string_view content_;
  size_t position_ = 0;
};

// Sends spaces up to the 1-based column; nothing when the cursor is already there or beyond.
void MoveToColumn(CodeFileOutput& output, unsigned column) {
  const unsigned current = output.CursorColumn();
  if (column > current) output.Send(Spaces(uint8_t(column - current)));
}

// What follows a lead character: a column code, a colour code, or two characters shown as
// they are. Characters past the end of the file read as Ctrl-Z and count like any other.
void TranslateCode(CodeReader& reader, const CodeSyntax& syntax, Text& prefix,
                   CodeFileOutput& output) {
  const uint8_t d = reader.ReadChar();
  if (syntax.column_code && d == 'P') {
    const uint8_t tens = reader.ReadChar();
    MoveToColumn(output, ColumnNumber(tens, reader.ReadChar()));
  } else if (d == syntax.colour) {
    const uint8_t b = reader.ReadChar();
    const uint8_t f = reader.ReadChar();
    // Without colour the code is swallowed and the prefix stays as it was.
    if (graphics_mode == Text("GR")) {
      prefix = ColourPrefix(b, f);
      output.Send(ColorCode(prefix));
    }
  } else {
    output.Send(ColorCode(prefix) + Text::Char(syntax.lead) + Text::Char(d));
  }
}

// The session's own output: the local screen and the caller. What the translation sends is
// gathered and sent a span at a time: before the cursor is asked for, when a span is full,
// and at the end.
class SessionOutput final : public CodeFileOutput {
 public:
  SessionOutput() { gathered_.reserve(kMostGathered); }
  void Send(const Text& text) override {
    gathered_.append(text.view());
    if (gathered_.size() >= kSpanBytes) Flush();
  }
  unsigned CursorColumn() override {
    Flush();
    return unsigned(kit::CursorColumn()) + 1;
  }
  void Flush() {
    SendSpan(gathered_);
    gathered_.clear();
  }

 private:
  static constexpr size_t kSpanBytes = 1024;
  // A span and the text that filled it: made at once, the gathering never grows by steps,
  // each of which would leave a freed block the size of the last in the allocator's cache of
  // small blocks, where a waiting node could not give its page back.
  static constexpr size_t kMostGathered = kSpanBytes + Text::kMaxLength;
  std::string gathered_;
};

// A display file that is a FIFO or a device (a link to /dev/zero) may never end, and would hold
// the visit there: it counts as missing, and the sysop finds why in the log.
template <typename File>
bool SkippedAsNoFile(File& file, const Text& name) {
  if (!file.IsDevice()) return false;
  file.Close();
  std::string shown = name.str();
  for (char& c : shown) {
    if (c == '\\') c = '/';
  }
  WriteLog(Text("Display File Not Shown: " + shown + " Is Not A File"));
  return true;
}

// The whole content of a code file, to its end or a Ctrl-Z. False when it cannot be opened or
// its first look ahead cannot read it: it then counts as missing.
bool ReadCodeFile(const Text& name, std::string& content) {
  pc::TextFile file;
  file.Assign(name.str());
  file.Reset();
  if (pc::IoResult() != 0 || SkippedAsNoFile(file, name)) return false;
  bool at_end = file.Eof();
  if (pc::IoResult() != 0) {
    file.Close();
    return false;
  }
  // Room for a screen's file at once, as for the gathered spans: grown from nothing a byte at a
  // time, the content would leave a freed block of every size it passed through.
  constexpr size_t kScreenFileBytes = 4096;
  content.reserve(kScreenFileBytes);
  for (; !at_end; at_end = file.Eof()) content.push_back(char(file.ReadChar()));
  file.Close();
  return true;
}

bool ShowCodeFile(const Text& name, CodeFormat format) {
  std::string content;
  if (!ReadCodeFile(name, content)) return false;
  SessionOutput output;
  TranslateCodeFile(content, format, output);
  output.Flush();
  return true;
}

// An .ans or .asc file goes out byte for byte, to its physical end.
bool SendRawFile(const Text& name) {
  pc::ByteFile file;
  file.Assign(name.str());
  file.Reset();
  if (pc::IoResult() != 0 || SkippedAsNoFile(file, name)) return false;
  if (clear_before_display) SendText(kClearScreen);
  uint8_t block[512];
  for (;;) {
    const size_t got = file.BlockRead(block, sizeof block);
    if (pc::IoResult() != 0 || got == 0) break;
    SendSpan(std::string_view(reinterpret_cast<const char*>(block), got));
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

void TranslateCodeFile(std::string_view content, CodeFormat format, CodeFileOutput& output) {
  const CodeSyntax& syntax = format == CodeFormat::kPipeCodes ? kPipeCodes : kAtCodes;
  CodeReader reader(content);
  Text prefix;  // the current colour, for every ordinary character
  while (!reader.AtEnd()) {
    output.Send(ColorCode(kResetColour));
    if (const uint8_t c = reader.ReadChar(); c == syntax.lead) {
      TranslateCode(reader, syntax, prefix, output);
    } else {
      output.Send(ColorCode(prefix) + Text::Char(c));
    }
  }
  output.Send(ColorCode(kResetColour));
}

bool ShowPipeCodeFile(const Text& name) {
  return ShowCodeFile(name, CodeFormat::kPipeCodes);
}
bool ShowAtCodeFile(const Text& name) {
  return ShowCodeFile(name, CodeFormat::kAtCodes);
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
