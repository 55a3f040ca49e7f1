/*
 * Chooses where the books and the display files are read from by probing for the files themselves.
 * The program's own directory wins when it holds one, then the installed directory, and failing
 * both the program's own is returned anyway. Nothing is remembered between calls.
 */
#include "door/file_places.h"

#include "door/book_table.h"
#include "kit/base/record_file.h"
#include "kit/session/state.h"
#include "pc/dos_names.h"

// The build for the package names the installed directories; a build tree's programs have none
// and look beside themselves alone.
#ifndef QUILL_BOOK_DIR
#define QUILL_BOOK_DIR ""
#endif
#ifndef QUILL_DISPLAY_DIR
#define QUILL_DISPLAY_DIR ""
#endif

namespace door {

using kit::Text;

namespace {

bool HoldsBooks(const Text& directory) {
  for (int n = 1; n <= kBookCount; ++n) {
    if (kit::FileExists(directory + Text(Book(n).abbreviation) + ".qly")) return true;
  }
  return false;
}

bool HoldsDisplayFiles(const Text& directory) {
  for (const char* base : {"qly1", "qly2", "qly3"}) {
    for (const char* extension : {".kmz", ".pcb", ".ans", ".asc"}) {
      if (kit::FileExists(directory + Text(base) + extension)) return true;
    }
  }
  return false;
}

// Takes the probe as a parameter so both kinds of file follow one order. The result must end in a
// separator, because file names are appended to it directly.
Text Chosen(const char* installed_path, bool (*holds)(const Text&)) {
  Text beside = Text(kit::program_directory);
  if (*installed_path == '\0' || holds(beside)) return beside;
  const Text installed = Text(pc::DosName(installed_path)) + "\\";
  return holds(installed) ? installed : beside;
}

}  // namespace

Text BookDirectory() {
  return Chosen(QUILL_BOOK_DIR, HoldsBooks);
}

Text DisplayFileDirectory() {
  return Chosen(QUILL_DISPLAY_DIR, HoldsDisplayFiles);
}

}  // namespace door
