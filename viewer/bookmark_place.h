// Where the viewer keeps its bookmark: beside the book, in the current directory, when the book
// lies there and the viewer may write its file there; else in the user's own data directory,
// $XDG_DATA_HOME/quillery (~/.local/share/quillery by default), so that a book read where the
// reader may not write, or in a door's directory, or where the package keeps its books, still
// gets its bookmark and nothing there is touched.
#pragma once

#include <string>

#include "kit/base/text.h"

namespace viewer {

struct BookmarkPlace {
  kit::Text directory;  // DOS form ending in a backslash; empty for the current directory
  std::string problem;  // why the directory cannot be used, "" when it can
};

// book_here: the book was found in the current directory; own_books: the directory the
// programs' own books lie in (DOS form), never the reader's. names: the bookmark files that
// will be read and written, which must all be the viewer's own to be used beside the book.
BookmarkPlace ChooseBookmarkPlace(bool book_here, const kit::Text& own_books,
                                  const kit::Text& lookup_name, const kit::Text& save_name);

// The user's data directory for the viewer, made (mode 0700) when missing.
BookmarkPlace UserBookmarkPlace();

}  // namespace viewer
