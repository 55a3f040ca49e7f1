/*
 * Leads the caller from the opening display file to a book set, from there to a numbered list, and
 * from the list into the reader. BookSetMenu calls BookListMenu, which calls OpenBook, and each
 * returns to the one before it. Each loop also tests SessionOver, so a lost caller unwinds the
 * whole chain.
 */
#include "door/menus.h"

#include <charconv>

#include "books/file_places.h"
#include "books/reader.h"
#include "books/reading_place.h"
#include "door/visit.h"
#include "kit/session/colours.h"
#include "kit/session/display_files.h"
#include "kit/session/keys.h"
#include "kit/session/output.h"
#include "kit/session/startup.h"
#include "kit/session/state.h"

namespace door {

using kit::ColorCode;
using kit::SendLine;
using kit::SendText;
using kit::Text;

namespace {

Text DisplayFile(const char* name) {
  return DisplayFileDirectory() + name;
}

void WaitForSpaceBar() {
  // Other keys are read and dropped here, so nothing typed ahead of the space bar reaches the
  // first prompt.
  while (kit::GetKey() != ' ' && !kit::SessionOver()) {
  }
}

void ShowBookList(BookSet set) {
  ShowBanner();
  SendLine(ColorCode(kit::kBrightCyan) + kit::CentreText(Text(BookSetTitle(set))) + "\r\n");
  for (int k = 1; k <= BookSetSize(set); ++k) {
    Text name(BookSetEntry(set, k).name);
    // Padding with 16 blanks and then cutting to 16 fixes the width: Genesis gets nine blanks
    // after it. An entry is then 26 columns and a row of three is 78.
    SendText(kit::Spaces(4) +
             kit::ChoiceText(kit::NumberRight(k, 2), kit::LeftPart(name + kit::Spaces(16), 16)));
    if (k % 3 == 0) SendLine("");
  }
  // Leaves a blank line under the list when the last row is full, as with 39 or 27 books.
  SendLine("");
}

Text AskBookNumber(BookSet set) {
  return kit::PromptInput(ColorCode(kit::kBrightCyan) + "Please enter the book number or " +
                              ColorCode(kit::kBrightMagenta) + "R" + ColorCode(kit::kBrightCyan) +
                              " to return to previous menu " + ColorCode(kit::kResetColour) + "(" +
                              ColorCode(kit::kBrightRed) + "1" + ColorCode(kit::kResetColour) +
                              "-" + ColorCode(kit::kBrightRed) + kit::NumberText(BookSetSize(set)) +
                              ColorCode(kit::kResetColour) + " or " + ColorCode(kit::kBrightRed) +
                              "R" + ColorCode(kit::kResetColour) + ")" +
                              ColorCode(kit::kBrightCyan) + "? " + ColorCode(kit::kBrightRed),
                          false, "0123456789R", 2);
}

// The answer's decimal value; anything that is not a whole number gives 0.
int BookNumberOf(const Text& answer) {
  int value = 0;
  const char* first = answer.data();
  const char* last = first + answer.size();
  auto [end, error] = std::from_chars(first, last, value);
  // Requiring the whole answer to be used up makes 5R give 0 while 05 gives 5. No list has an
  // entry 0, so the range check in BookListMenu refuses it.
  if (answer.empty() || error != std::errc() || end != last) return 0;
  return value;
}

void OpenBook(BookSet set, int k) {
  const BookEntry& entry = BookSetEntry(set, k);
  // Set before the file names are built, since the reading place's file is named after the current
  // book.
  current_book = Text(entry.abbreviation);
  const Text place_file_name = ReadingPlaceFileName();
  // Must come before ReadBook, which starts at reading_place.position and writes the same record
  // back at the end.
  OpenReadingPlace(place_file_name);
  Text title = Text(BookSetTitle(set)) + ": " + Text(entry.name);
  ReadBook(title, BookDirectory() + Text(current_book) + ".qly", reading_place.position,
           place_file_name);
}

}  // namespace

void BookSetMenu() {
  kit::ShowDisplayFile(DisplayFile("qly1"));
  WaitForSpaceBar();
  uint8_t last_letter = 0;
  bool quitting = false;
  while (!quitting && !kit::SessionOver()) {
    kit::ShowDisplayFile(DisplayFile("qly2"));
    Text answer = kit::PromptInput(kit::Spaces(27) + ColorCode(kit::kBrightCyan) +
                                       "Please Select A Book Set? " + ColorCode(kit::kCyan),
                                   false, "ONQ", 1);
    // Enter alone repeats the last set chosen here; before any, it shows the menu again.
    uint8_t letter = answer.empty() ? last_letter : answer[0];
    // A prompt cut short by the end of the session is no Enter: no book set is opened again.
    if (answer.empty() && kit::SessionOver()) letter = 0;
    if (letter == 'O') BookListMenu(BookSet::kOld);
    if (letter == 'N') BookListMenu(BookSet::kNew);
    if (letter == 'Q') quitting = true;
    // Kept across a visit to the list, so O, R and then Enter alone opens the Old Testament again.
    last_letter = letter;
  }
  kit::ShowDisplayFile(DisplayFile("qly3"));
}

void BookListMenu(BookSet set) {
  // Stands before the loop so that redrawing the list after a wrong number adds no further log
  // line.
  kit::WriteLog(Text(BookSetTitle(set)));
  while (!kit::SessionOver()) {
    ShowBookList(set);
    Text answer = AskBookNumber(set);
    if (kit::TrimLeft(answer) == "R") return;
    int k = BookNumberOf(answer);
    if (k < 1 || k > BookSetSize(set)) continue;
    OpenBook(set, k);
  }
}

}  // namespace door
