#include "books/reader.h"

#include "books/banner.h"
#include "books/book_file.h"
#include "books/bookmark.h"
#include "books/reading_place.h"
#include "kit/form.h"
#include "kit/session/colours.h"
#include "kit/session/keys.h"
#include "kit/session/output.h"
#include "kit/session/startup.h"
#include "kit/session/state.h"
#include "pc/bios/console.h"
#include "pc/dos/dos.h"
#include "pc/dos/runtime_files.h"

namespace door {

using kit::ColorCode;
using kit::kViewerForm;
using kit::SendLine;
using kit::SendText;
using kit::Text;

namespace {

// The viewer pages by 20 lines, and counts its positions from 1: position p is the page that
// starts with record p - 1. So every record is on some page reached by paging (its first pages
// start at records 0, 20, 40, ...), and a bookmark stored as the page's position opens that page.
constexpr int32_t kViewerPageLines = 20;

// The book text file, open for reading only while the reader runs.
class BookFile {
 public:
  explicit BookFile(const Text& name) {
    file_.Assign(name.str(), kBookRecordSize);
    {
      const pc::FileModeScope read_only(pc::kAccessRead);
      file_.Reset();
    }
    open_ = pc::IoResult() == 0;
    count_ = open_ ? file_.FileSize() : 0;
  }
  ~BookFile() {
    if (open_) file_.Close();
    pc::IoResult();
  }
  int32_t count() const { return count_; }
  Text Line(int32_t record_number) {
    BookRecord record{};
    file_.Seek(record_number);
    if (!file_.Read(record.data())) {
      pc::IoResult();
      return Text();
    }
    return BookRecordLine(record);
  }

 private:
  pc::RecordFile file_;
  bool open_ = false;
  int32_t count_ = 0;
};

void ShowTitle(const Text& title) {
  if constexpr (kViewerForm) {
    SendLine(kit::kClearScreen + ColorCode(kit::kBrightRed) + title + "\r\n");
  } else {
    SendText(kit::kClearScreen);
    if (!title_shown) {
      SendLine(ColorCode(kit::kBrightCyan) + title + ColorCode(kit::kCyan));
      if (kit::blind_mode) title_shown = true;
    }
    SendLine("");
  }
}

void ShowPage(BookFile& book, const Text& title, int32_t position) {
  ShowTitle(title);
  const int32_t start = PageStart(position);
  for (int32_t i = 0; i < ReaderPagePlan().lines; ++i) {
    if (int64_t(start) + i >= book.count()) break;
    Text line = book.Line(start + i);
    if constexpr (!kViewerForm) line = kit::TrimRight(line);
    SendLine(ColorCode(kit::kBrightMagenta) + line);
  }
}

Text AskPageChoice() {
  SendText("\r\n" + ColorCode(kit::kBrightCyan) +
           "Please select: " + kit::ChoiceText("F", "Forward   "));
  SendText(kit::ChoiceText("B", "Back  "));
  return kit::PromptInput(kit::ChoiceText("R", "Return? ") + ColorCode(kit::kBrightRed), false,
                          "FBR", 1);
}

// The viewer asks before it stores the bookmark; only "Y" stores it. The door never asks.
[[maybe_unused]] void OfferToSaveBookmark(const Text& title, int32_t position,
                                          const Text& bookmark_file_name) {
  ShowTitle(title);
  Text answer = kit::PromptInput(ColorCode(kit::kBrightCyan) +
                                     "Do you wish to save your reading place (Y/N)? " +
                                     ColorCode(kit::kBrightMagenta),
                                 false, "YN", 1);
  // Only the viewer's build holds the bookmark file.
  if constexpr (kViewerForm) {
    if (answer == "Y") SaveBookmark(bookmark_file_name, position);
  }
}

}  // namespace

PagePlan ReaderPagePlan() {
  if constexpr (kViewerForm) return PagePlan{kViewerPageLines, kViewerPageLines};
  int32_t bottom = pc::WindowBottom();
  return PagePlan{bottom - 5, bottom - 6};
}

int32_t PageStart(int32_t position) {
  if constexpr (kViewerForm) return position > 1 ? position - 1 : 0;
  return position > 1 ? position : 0;
}

// Worked in 64 bits: a stored position may lie next to either 32-bit limit.
int32_t PositionAfterForward(int32_t position, int32_t record_count) {
  const int64_t step = ReaderPagePlan().step;
  int64_t moved = position;
  // The viewer's position 0 (a bookmark just made) is its first page, as 1 is.
  if (kViewerForm && moved < 1) moved = 1;
  moved += step;
  if constexpr (kViewerForm) {
    // The last page is a full one that ends with the last record.
    const int64_t last = int64_t(record_count) - step + 1;
    if (moved > last) moved = last;
    return int32_t(moved < 1 ? 1 : moved);
  } else {
    const int64_t last = int64_t(record_count) - step;
    return int32_t(moved > last ? last : moved);
  }
}

int32_t PositionAfterBack(int32_t position) {
  const int64_t moved = int64_t(position) - ReaderPagePlan().step;
  if constexpr (kViewerForm) return int32_t(moved < 1 ? 1 : moved);
  return int32_t(moved < 2 ? 0 : moved);
}

void ReadBook(const Text& title, const Text& file_name, int32_t start_position,
              const Text& place_file_name) {
  if constexpr (!kViewerForm) kit::WriteLog(title);
  BookFile book(file_name);
  int32_t position = start_position;
  if constexpr (!kViewerForm) title_shown = false;
  uint8_t last_answer = 0;
  bool returning = false;
  do {
    ShowPage(book, title, position);
    Text answer = AskPageChoice();
    // Enter alone repeats the last answer given here.
    uint8_t choice = answer.empty() ? last_answer : answer[0];
    // A prompt cut short by the end of the session is no Enter: the page shown is the one kept.
    if (answer.empty() && kit::SessionOver()) choice = 0;
    if (!answer.empty()) last_answer = choice;
    if (choice == 'F') {
      position = PositionAfterForward(position, book.count());
    } else if (choice == 'B') {
      position = PositionAfterBack(position);
    } else if (choice == 'R') {
      if constexpr (kViewerForm) OfferToSaveBookmark(title, position, place_file_name);
      returning = true;
    }
  } while (!returning && !kit::SessionOver());
  if constexpr (!kViewerForm) {
    // Also when the caller is gone: the page reached is kept for the next visit.
    WriteReadingPlace(place_file_name, position);
    SendLine(kit::kResetColour);
  }
}

}  // namespace door
