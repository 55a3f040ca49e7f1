// The screen of a real terminal emulator (libvterm), fed with what a program writes, so that
// tests assert what the sysop or the caller actually sees.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;
struct VTermState;

namespace tests {

class VtermScreen {
 public:
  // What the bytes fed are: UTF-8, as the sysop's terminal gets it, or code page 437, as a
  // caller's BBS terminal gets it (turned into UTF-8 first, as such a terminal draws it).
  enum class Encoding { kUtf8, kCp437 };

  struct Colour {
    bool is_default = true;  // the terminal's default foreground or background
    bool indexed = false;    // a palette colour: index holds its number
    int index = -1;
    uint8_t red = 0, green = 0, blue = 0;  // as the terminal shows it
  };

  struct Cell {
    char32_t ch = U' ';
    Colour foreground, background;
    bool bold = false, blink = false, reverse = false, underline = false;
  };

  struct Place {
    int column = 0;  // 0-based
    int row = 0;
  };

  // Without an alternate screen everything is drawn on the one screen, as such a terminal
  // does, so that what a program showed last stays readable after it has ended.
  enum class AlternateScreen { kFollow, kIgnore };

  explicit VtermScreen(int columns = 80, int rows = 25, Encoding encoding = Encoding::kUtf8,
                       AlternateScreen alternate = AlternateScreen::kFollow);
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  void Feed(std::string_view bytes);
  void Resize(int columns, int rows);
  int columns() const { return columns_; }
  int rows() const { return rows_; }

  // A row's text in UTF-8, blanks at its end left off.
  std::string RowText(int row) const;
  // All rows, each ended with a newline.
  std::string Text() const;
  bool Contains(std::string_view utf8) const;
  // Where a text first appears, row by row; column and row -1 when nowhere.
  Place Find(std::string_view utf8) const;

  Cell CellAt(int column, int row) const;
  char32_t CharAt(int column, int row) const { return CellAt(column, row).ch; }

  Place Cursor() const;
  bool CursorVisible() const { return cursor_visible_; }
  bool AltScreen() const { return alt_screen_; }

  // What the terminal answered (reports asked for by the program), to be written back to it.
  std::string TakeReplies();
  // Every byte fed so far, as it came.
  const std::string& received() const { return received_; }

 private:
  friend struct VtermCallbacks;

  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermState* state_ = nullptr;
  int columns_;
  int rows_;
  Encoding encoding_;
  bool cursor_visible_ = true;
  bool alt_screen_ = false;
  std::string replies_;
  std::string received_;
};

}  // namespace tests
