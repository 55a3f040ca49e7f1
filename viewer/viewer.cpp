#include "viewer/viewer.h"

#include <optional>

#include "books/banner.h"
#include "books/book_table.h"
#include "books/bookmark.h"
#include "books/file_places.h"
#include "books/reader.h"
#include "kit/base/keyboard_bios.h"
#include "kit/base/record_file.h"
#include "kit/session/colours.h"
#include "kit/session/keys.h"
#include "kit/session/output.h"
#include "kit/session/state.h"
#include "pc/core/arguments.h"
#include "pc/core/diagnostics.h"
#include "pc/core/program.h"
#include "viewer/bookmark_place.h"

namespace viewer {

using kit::ColorCode;
using kit::Text;

namespace {

void ShowViewerBanner() {
  door::ShowTitleBanner("Quillery: Book Viewer v1.00",
                        "One book of the King James Bible, on your own screen");
}

// A message of the viewer's own, before it ends: sent to the local screen as SendLine sends it,
// and kept for the shell, since the local screen goes with the viewer.
void SendMessageLine(const Text& colour, const Text& message) {
  kit::SendText(colour);
  pc::WriteOutputLine(message.view());
}

// A DOS name as the user knows it: with slashes.
std::string Shown(const Text& dos_name) {
  std::string name = dos_name.str();
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  return name;
}

std::string NotSavedReason(const BookmarkPlace& place, const Text& file_name) {
  if (!place.problem.empty()) return place.problem;
  if (!door::MayHoldBookmarks(file_name)) return "the file there is not a bookmark file";
  const std::string problem =
      pc::DirectoryWriteProblem(place.directory.empty() ? "." : place.directory.str());
  return problem.empty() ? "it could not be written" : problem;
}

bool LoadBookmarkWanted() {
  Text answer =
      kit::PromptInput(ColorCode(kit::kBrightCyan) + "Do you wish to load your Book Mark (Y/N)? " +
                           ColorCode(kit::kBrightRed),
                       false, "YN", 1);
  return answer == "Y";
}

// The book's file: the current directory's, as the viewer has always read it, else the one the
// programs were installed with; none when neither exists.
struct BookFile {
  Text name;
  bool here;  // in the current directory
};

std::optional<BookFile> FindBookFile(const Text& book_name, const Text& own_books) {
  if (kit::FileExists(book_name)) return BookFile{book_name, true};
  if (kit::FileExists(own_books + book_name)) return BookFile{own_books + book_name, false};
  return std::nullopt;
}

// The book read from its file, its bookmark looked up under the parameter as given and saved
// under the book's own abbreviation, in the place the viewer may keep it.
int ReadChosenBook(int book, const Text& parameter) {
  const Text abbreviation(door::Book(book).abbreviation);
  const Text own_books = door::BookDirectory();
  const std::optional<BookFile> book_file = FindBookFile(abbreviation + ".qly", own_books);
  if (!book_file) {
    pc::Diagnose("no book " + abbreviation.str() + ".qly in the current directory or in " +
                 Shown(own_books));
    return kExitNoBook;
  }
  kit::user_name = door::kViewerReaderName;
  const BookmarkPlace place =
      ChooseBookmarkPlace(book_file->here, own_books, parameter + ".usr", abbreviation + ".usr");
  const Text lookup_name = place.directory + parameter + ".usr";
  const Text save_name = place.directory + abbreviation + ".usr";
  if (!door::FindBookmark(lookup_name)) door::AddBookmark(lookup_name);

  ShowViewerBanner();
  int32_t start = LoadBookmarkWanted() ? door::bookmark.position : 1;
  door::ReadBook(ViewerTitle(book), book_file->name, start, save_name);
  if (door::bookmark_not_saved) {
    pc::Diagnose("the bookmark was not saved in " + Shown(save_name) + ": " +
                 NotSavedReason(place, save_name));
    return kExitBookmarkNotSaved;
  }
  return 0;
}

}  // namespace

int ChooseBook(const Text& parameter) {
  return door::FindBook(kit::RightPart(kit::UpperCase(parameter), 3).view());
}

Text ViewerTitle(int book) {
  return "Books Of The " + Text(door::BookSetName(door::BookSetOf(book))) + ": " +
         Text(door::Book(book).name);
}

int ViewerMain(bool (*terminal_shown)()) {
  kit::ClearLocalScreen(15, 0);
  kit::SetCursorShape(1);
  door::title_shown = false;
  kit::blind_mode = kit::LeftPart(kit::UpperCase(kit::GetEnvValue("BLIND")), 1) == "Y";

  if (pc::ParamCount() != 1) {
    SendMessageLine(ColorCode(kit::kResetColour), "Book name not given!");
    return 0;
  }
  Text parameter(pc::ParamStr(1));
  const int book = ChooseBook(parameter);
  if (book == 0) {
    SendMessageLine(
        "", "Unable to find proper book name!  Please check the spelling of the *.QLY file.");
    return 0;
  }
  // Its only keyboard is the local one: without a terminal nothing could ever end the reading.
  if (!terminal_shown()) {
    pc::WriteOutputLine(
        "quillview needs a terminal: run it at the console or in a terminal window");
    return kExitNoTerminal;
  }
  return ReadChosenBook(book, parameter);
}

}  // namespace viewer
