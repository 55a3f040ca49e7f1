// Video BIOS (interrupt 10h) and the equipment word (interrupt 11h), with the screen they
// describe: text video memory and the cursor kept in the BIOS data area.
#pragma once

#include <cstdint>

namespace pc {

// Sets the BIOS data area for the adapter and rows of QUILL_VIDEO, clears video memory, puts
// the ROM font in place and the routines on vectors 10h and 11h.
void InstallVideoBios();

uint16_t VideoSegment();  // B800h, or B000h on a monochrome adapter
int ScreenRows();         // 25, 43 or 50
uint8_t ActiveDisplayPage();
// The display pages that fit in the adapter's 32 KB: 8 of 25 rows, 4 of 43 or 50 rows.
int DisplayPages();

struct CursorPlace {
  int column = 0;  // 0-based
  int row = 0;     // 0-based
  friend bool operator==(CursorPlace, CursorPlace) = default;
};
CursorPlace CursorOnPage(uint8_t page);
void SetCursorOnPage(uint8_t page, CursorPlace place);
// The cursor shape: start line in the high byte, end line in the low byte.
uint16_t CursorShape();
// True when the cursor shape in the BIOS data area hides the cursor (bit 5 of its start line).
bool CursorHidden();

// A cell of the active page (0-based column and row): character low byte, attribute high byte.
uint16_t ScreenCell(int column, int row);
void SetScreenCell(int column, int row, uint16_t cell);

// Video memory's cells by address, for whatever reads or writes the screen directly (the status
// line, the screen copies): each settles what the console owes video memory first, so that the
// cells are the screen as the output so far left it. Nothing above the machine settles it itself.
uint16_t PeekVideoWord(uint16_t segment, uint16_t offset);
void PokeVideoWord(uint16_t segment, uint16_t offset, uint16_t cell);
// The first of a run of cells, to be read or written in place.
uint8_t* VideoCellsAt(uint16_t segment, uint16_t offset);

}  // namespace pc
