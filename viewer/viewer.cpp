#include "viewer/viewer.h"

#include "books/banner.h"
#include "books/book_table.h"
#include "books/bookmark.h"
#include "books/reader.h"
#include "kit/base/keyboard_bios.h"
#include "kit/session/colours.h"
#include "kit/session/keys.h"
#include "kit/session/output.h"
#include "kit/session/state.h"
#include "pc/core/arguments.h"
#include "pc/core/program.h"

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

bool LoadBookmarkWanted() {
  Text answer =
      kit::PromptInput(ColorCode(kit::kBrightCyan) + "Do you wish to load your Book Mark (Y/N)? " +
                           ColorCode(kit::kBrightRed),
                       false, "YN", 1);
  return answer == "Y";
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
  Text abbreviation(door::Book(book).abbreviation);
  kit::user_name = door::kViewerReaderName;
  // Looked up under the parameter as given, saved under the book's own abbreviation.
  const Text lookup_name = parameter + ".usr";
  if (!door::FindBookmark(lookup_name)) door::AddBookmark(lookup_name);

  ShowViewerBanner();
  int32_t start = LoadBookmarkWanted() ? door::bookmark.position : 1;
  door::ReadBook(ViewerTitle(book), abbreviation + ".qly", start, abbreviation + ".usr");
  return 0;
}

}  // namespace viewer
