// The book reader: one book's text a page at a time, forward and back, until the caller
// returns; then the page's position goes back into the caller's reading place.
#pragma once

#include <cstdint>

#include "kit/base/text.h"

namespace door {

// The door: the caller's reading place must have been found or added first (OpenReadingPlace),
// and the reader writes it back into place_file_name. The viewer: place_file_name is where the
// bookmark goes when the reader is asked to save it.
void ReadBook(const kit::Text& title, const kit::Text& file_name, int32_t start_position,
              const kit::Text& place_file_name);

// Where the reader's pages start, for a book of record_count records.
struct PagePlan {
  int32_t lines;  // lines on a page
  int32_t step;   // records moved by Forward and Back
};
PagePlan ReaderPagePlan();
// Positions are whatever a reading-place file held, up to the 32-bit limits: the moves never
// overflow and clamp as near the limits as anywhere else.
int32_t PageStart(int32_t position);
int32_t PositionAfterForward(int32_t position, int32_t record_count);
int32_t PositionAfterBack(int32_t position);

}  // namespace door
