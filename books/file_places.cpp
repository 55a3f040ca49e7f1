#include "books/file_places.h"

#include "kit/base/record_file.h"
#include "kit/session/state.h"
#include "pc/dos/dos_names.h"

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

// Each test one look through the directory, with the DOS wildcards: a directory of the door's
// kind of files holds them under their own names, and any of them counts. (The program's own
// directory is /usr/bin for the package, where a name looked up one at a time would cost a
// look through the whole directory for each of the 66 books.)
bool HoldsBooks(const Text& directory) {
  return kit::FileExists(directory + "*.qly");
}

bool HoldsDisplayFiles(const Text& directory) {
  return kit::FileExists(directory + "qly?.*");
}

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
