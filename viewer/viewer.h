// The viewer's entry: one book, named on the command line, read on the local screen.
#pragma once

#include "kit/base/text.h"

namespace viewer {

// The program body; the viewer always ends with exit code 0.
int ViewerMain();
// The book (1 to 66) a parameter chooses by its last three characters, 0 for none.
int ChooseBook(const kit::Text& parameter);
// "Books Of The Old Testament: Genesis" and the like.
kit::Text ViewerTitle(int book);

}  // namespace viewer
