// quillview: pages through one book on the local screen, with a bookmark.
#include "kit/session/startup.h"
#include "pc/core/program.h"
#include "pc/machine.h"
#include "viewer/viewer.h"

namespace {

// The bookmark sentence sums up ChooseBookmarkPlace and has to change with it; that function also
// turns down the directory of the programs' own books.
constexpr const char* kUsage =
    "usage: quillview BOOK\n"
    "\n"
    "The Quillery book viewer: pages through one book of the King James Bible on this\n"
    "terminal. BOOK is the book's three-letter abbreviation (gen, exo, ... rev); the book\n"
    "file BOOK.qly is read from the current directory, else the installed one. The\n"
    "bookmark is kept in BOOK.usr beside a book of the current directory when the viewer\n"
    "may write its own file there, else in $XDG_DATA_HOME/quillery (~/.local/share/quillery).\n"
    "\n"
    "Keys: F forward a page, B back a page, R to leave (the bookmark can be saved then).\n"
    "Set BLIND=Y in the environment for plain text without colours.\n"
    "\n"
    "See quillview(1).\n";

// Handed to RunProgram rather than called from main, so its result goes there. The kit is started
// before the viewer.
int Body() {
  kit::KitStartup();
  return viewer::ViewerMain();
}

}  // namespace

int main(int argc, char** argv) {
  // Help and version requests are answered before RunProgram is entered.
  if (pc::AnsweredHelpOrVersion(argc, argv, "quillview", kUsage)) return 0;
  pc::RunProgram(argc, argv, Body);
}
