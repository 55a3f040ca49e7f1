// The book reader: one book's text a page at a time, forward and back, until the caller
// returns; then the page's position goes back into the caller's reading place.
#pragma once

#include <cstdint>

#include "kit/base/text.h"

namespace door {

// The caller's reading place must have been found or added first: the reader writes it back.
void ReadBook(const kit::Text& title, const kit::Text& file_name, int32_t start_position);

// Where the reader's pages start, for a book of record_count records.
struct PagePlan {
  int32_t lines;  // lines on a page
  int32_t step;   // records moved by Forward and Back
};
PagePlan ReaderPagePlan();
int32_t PageStart(int32_t position);
int32_t PositionAfterForward(int32_t position, int32_t record_count);
int32_t PositionAfterBack(int32_t position);

}  // namespace door
