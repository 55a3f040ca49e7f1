// The viewer's entry: one book, named on the command line, read on the local screen.
#pragma once

#include "kit/base/text.h"
#include "pc/terminal/terminal.h"

namespace viewer {

// The program body: exit code 0, also when the book name is missing or unknown;
// kExitNoTerminal when terminal_shown finds no terminal to read the book on, kExitNoBook when
// the book's file is neither in the current directory nor where the books were installed, and
// kExitBookmarkNotSaved when the reader asked for a bookmark that could not be saved (each
// told on standard error, naming the path).
inline constexpr int kExitNoTerminal = 1;
inline constexpr int kExitNoBook = 2;
inline constexpr int kExitBookmarkNotSaved = 3;
int ViewerMain(bool (*terminal_shown)() = pc::TerminalShown);
// The book (1 to 66) a parameter chooses by its last three characters, 0 for none.
int ChooseBook(const kit::Text& parameter);
// "Books Of The Old Testament: Genesis" and the like.
kit::Text ViewerTitle(int book);

}  // namespace viewer
