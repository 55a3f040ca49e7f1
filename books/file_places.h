// Where the programs find the files they are installed with: the books and the door's display
// files. Beside the program first, as a build tree or an installation in one directory holds
// them; else where the package puts them (the books in /usr/share/quillery, the display files,
// which the sysop edits, in /etc/quillery), in a build made for the package.
#pragma once

#include "kit/base/text.h"

namespace door {

// Each a directory in DOS form, ending in a backslash: the program's own directory unless it
// holds none of those files and the installed directory holds some.
kit::Text BookDirectory();
kit::Text DisplayFileDirectory();

}  // namespace door
