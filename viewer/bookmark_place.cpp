#include "viewer/bookmark_place.h"

#include <errno.h>
#include <sys/stat.h>

#include <cstdlib>

#include "books/bookmark.h"
#include "pc/core/diagnostics.h"
#include "pc/dos/dos.h"
#include "pc/dos/dos_names.h"

namespace viewer {

using kit::Text;

namespace {

// The directory's full name, links followed; "" when it cannot be found.
std::string TrueName(std::string dos_directory) {
  if (dos_directory.size() > 1 && dos_directory.back() == '\\') dos_directory.pop_back();
  std::string true_name;
  const bool failed = dos_directory.empty() || pc::DosTrueName(dos_directory, &true_name).carry;
  return failed ? std::string() : true_name;
}

// The base directory of the XDG Base Directory rules: XDG_DATA_HOME when it is an absolute path (a
// relative one is to be ignored), else ~/.local/share; "" without either.
std::string DataHome() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home != nullptr && data_home[0] == '/') return data_home;
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return "";
  return std::string(home) + "/.local/share";
}

// Each directory of the path made that is missing, as the XDG Base Directory rules ask: mode 0700.
std::string MakeDirectories(const std::string& path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      return "cannot make " + part + ": " + pc::SystemReason(errno);
    }
    if (slash == std::string::npos) return "";
  }
}

}  // namespace

BookmarkPlace UserBookmarkPlace() {
  const std::string data_home = DataHome();
  if (data_home.empty()) return {Text(), "neither XDG_DATA_HOME nor HOME names a directory"};
  const std::string directory = data_home + "/quillery";
  std::string problem = MakeDirectories(directory);
  if (problem.empty()) {
    const std::string write_problem = pc::DirectoryWriteProblem(directory);
    if (!write_problem.empty()) problem = directory + ": " + write_problem;
  }
  return {Text(pc::DosName(directory)) + "\\", problem};
}

BookmarkPlace ChooseBookmarkPlace(bool book_here, const Text& own_books, const Text& lookup_name,
                                  const Text& save_name) {
  const bool beside = book_here && TrueName(".") != TrueName(own_books.str()) &&
                      pc::DirectoryWriteProblem(".").empty() &&
                      door::MayHoldBookmarks(lookup_name) && door::MayHoldBookmarks(save_name);
  return beside ? BookmarkPlace{} : UserBookmarkPlace();
}

}  // namespace viewer
