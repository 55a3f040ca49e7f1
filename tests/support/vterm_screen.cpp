/*
 * Runs a libvterm terminal and reads its cells back as text, colours and positions. Feed keeps the
 * raw bytes, converts them if needed and hands them to the emulator, whose callbacks update the
 * cursor and alternate-screen flags and collect replies during that call. Queries look at the
 * emulator's current cells, so they show whatever has been fed up to then.
 */
#include "tests/support/vterm_screen.h"

#include <vterm.h>

#include "pc/bios/cp437.h"

namespace tests {

// libvterm calls these with the VtermScreen pointer registered in the constructor, so the object
// must stay at its address.
struct VtermCallbacks {
  static int SetTermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<VtermScreen*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = value->boolean != 0;
    if (prop == VTERM_PROP_ALTSCREEN) self->alt_screen_ = value->boolean != 0;
    // Nonzero accepts the change; on 0 libvterm would refuse the new property value.
    return 1;
  }
  static void Output(const char* bytes, size_t length, void* user) {
    static_cast<VtermScreen*>(user)->replies_.append(bytes, length);
  }
};

namespace {

// libvterm keeps a pointer to this table, so it must outlive every screen. The entries go by
// position.
const VTermScreenCallbacks kScreenCallbacks = {
    nullptr,                      // damage
    nullptr,                      // moverect
    nullptr,                      // movecursor
    VtermCallbacks::SetTermProp,  // settermprop
    nullptr,                      // bell
    nullptr,                      // resize
    nullptr,                      // sb_pushline
    nullptr,                      // sb_popline
};

VtermScreen::Colour ColourOf(const VTermScreen* screen, VTermColor colour) {
  VtermScreen::Colour result;
  // The kind of colour is read before the conversion below, which overwrites the colour in place
  // and clears its default flags.
  result.is_default = VTERM_COLOR_IS_DEFAULT_FG(&colour) || VTERM_COLOR_IS_DEFAULT_BG(&colour);
  result.indexed = VTERM_COLOR_IS_INDEXED(&colour);
  if (result.indexed) result.index = colour.indexed.idx;
  vterm_screen_convert_color_to_rgb(screen, &colour);
  result.red = colour.rgb.red;
  result.green = colour.rgb.green;
  result.blue = colour.rgb.blue;
  return result;
}

}  // namespace

VtermScreen::VtermScreen(int columns, int rows, Encoding encoding, AlternateScreen alternate)
    : columns_(columns), rows_(rows), encoding_(encoding) {
  vterm_ = vterm_new(rows, columns);
  vterm_set_utf8(vterm_, 1);
  vterm_output_set_callback(vterm_, VtermCallbacks::Output, this);
  screen_ = vterm_obtain_screen(vterm_);
  state_ = vterm_obtain_state(vterm_);
  vterm_screen_set_callbacks(screen_, &kScreenCallbacks, this);
  vterm_screen_enable_altscreen(screen_, alternate == AlternateScreen::kFollow);
  // The reset comes before any input and after the callbacks are set, so that they hear of
  // properties it changes.
  vterm_screen_reset(screen_, 1);
}

VtermScreen::~VtermScreen() {
  // Frees the screen and state too, as both belong to the terminal.
  vterm_free(vterm_);
}

void VtermScreen::Feed(std::string_view bytes) {
  received_.append(bytes);
  // Code page 437 has one byte per character, so a chunk may end anywhere without splitting one.
  std::string text =
      encoding_ == Encoding::kCp437 ? pc::Cp437TextToUtf8(std::string(bytes)) : std::string(bytes);
  vterm_input_write(vterm_, text.data(), text.size());
  vterm_screen_flush_damage(screen_);
}

void VtermScreen::Resize(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
  vterm_set_size(vterm_, rows, columns);
}

std::string VtermScreen::RowText(int row) const {
  std::string text;
  // Length in bytes up to the last non-blank: "Hé" in 80 columns builds 81 bytes and is cut to 3.
  size_t kept = 0;
  for (int column = 0; column < columns_; ++column) {
    char32_t ch = CharAt(column, row);
    pc::AppendUtf8(text, ch);
    if (ch != U' ') kept = text.size();
  }
  text.resize(kept);
  return text;
}

std::string VtermScreen::Text() const {
  std::string text;
  for (int row = 0; row < rows_; ++row) text += RowText(row) + "\n";
  return text;
}

bool VtermScreen::Contains(std::string_view utf8) const {
  return Find(utf8).row >= 0;
}

// Rows are searched singly with their end blanks gone, so text that wraps, or that ends in a blank
// at the end of a row, is not found.
VtermScreen::Place VtermScreen::Find(std::string_view utf8) const {
  for (int row = 0; row < rows_; ++row) {
    std::string text = RowText(row);
    size_t at = text.find(utf8);
    if (at == std::string::npos) continue;
    // Columns count characters, not bytes.
    int column = 0;
    // UTF-8 continuation bytes are skipped: in "║ OK", "OK" is at byte 4 but column 2.
    for (size_t i = 0; i < at; ++i) column += (uint8_t(text[i]) & 0xC0) != 0x80;
    return Place{column, row};
  }
  return Place{-1, -1};
}

VtermScreen::Cell VtermScreen::CellAt(int column, int row) const {
  Cell result;
  VTermScreenCell cell{};
  // A place outside the screen gives a default blank cell.
  if (!vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell)) return result;
  // A cell never written holds 0 and reads as a space; combining characters after the first are
  // dropped.
  result.ch = cell.chars[0] == 0 ? U' ' : char32_t(cell.chars[0]);
  result.foreground = ColourOf(screen_, cell.fg);
  result.background = ColourOf(screen_, cell.bg);
  result.bold = cell.attrs.bold;
  result.blink = cell.attrs.blink;
  // Colours are not swapped for reverse, so a test must take both into account.
  result.reverse = cell.attrs.reverse;
  result.underline = cell.attrs.underline != 0;
  return result;
}

VtermScreen::Place VtermScreen::Cursor() const {
  VTermPos position{};
  vterm_state_get_cursorpos(state_, &position);
  return Place{position.col, position.row};
}

std::string VtermScreen::TakeReplies() {
  std::string replies;
  // The swap empties the store, so no reply is sent to the program twice.
  replies.swap(replies_);
  return replies;
}

}  // namespace tests
