#include "pc/bios/video_bios.h"

#include "pc/bios/console.h"
#include "pc/bios/rom_font.h"
#include "pc/core/bios_data.h"
#include "pc/core/interrupts.h"
#include "pc/core/memory.h"
#include "pc/core/settings.h"

namespace pc {

namespace {

constexpr uint8_t kColourTextMode = 0x03;
constexpr uint16_t kEquipmentVideoMask = 0x0030;
constexpr uint16_t kEquipmentColour80 = 0x0020;
constexpr uint16_t kEquipmentMono80 = 0x0030;
// Start line 6, end line 7: the underline cursor of a colour card.
constexpr uint16_t kDefaultCursorShape = 0x0607;
constexpr uint16_t kCursorHiddenBit = 0x2000;
constexpr uint32_t kVideoWindowBytes = 0x8000;
constexpr uint16_t kBlankCell = 0x0720;

uint8_t Bda(uint16_t offset) {
  return PeekByte(kBiosDataSegment, offset);
}
uint16_t BdaWord(uint16_t offset) {
  return PeekWord(kBiosDataSegment, offset);
}
void SetBda(uint16_t offset, uint8_t value) {
  PokeByte(kBiosDataSegment, offset, value);
}
void SetBdaWord(uint16_t offset, uint16_t value) {
  PokeWord(kBiosDataSegment, offset, value);
}

uint16_t PageSize() {
  return BdaWord(kBdaPageSize);
}

// A page takes its rows of 80 cells, rounded up to 4 KB as the adapters lay pages out.
uint16_t PageSizeFor(int rows) {
  uint32_t bytes = uint32_t(rows) * kScreenColumns * 2;
  return uint16_t((bytes + 0xFFF) & ~0xFFFu);
}

constexpr ConstantPage BlankCells() {
  ConstantPage page{};
  for (uint32_t offset = 0; offset < kPageBytes; offset += 2) {
    page.bytes[offset] = uint8_t(kBlankCell & 0xFF);
    page.bytes[offset + 1] = uint8_t(kBlankCell >> 8);
  }
  return page;
}

// Shared by every node until a page is written: most nodes never write the pages they do not
// show.
constexpr ConstantPage kBlankCells = BlankCells();

// Pages are whole multiples of 4 KB (PageSizeFor), so the pages fill whole pages of the space.
void ClearVideoMemory() {
  FillWithPage(Linear(VideoSegment(), 0), uint32_t(DisplayPages()) * PageSize(), kBlankCells);
}

void SelectPage(uint8_t page) {
  if (page >= DisplayPages()) return;
  SetBda(kBdaActivePage, page);
  SetBdaWord(kBdaPageOffset, uint16_t(page * PageSize()));
}

void VideoRoutine(Registers& r) {
  switch (r.ah()) {
    case 0x01:  // set cursor shape: CH start line (bit 5 hides it), CL end line
      SetBdaWord(kBdaCursorShape, r.cx);
      break;
    case 0x02:  // set cursor position: BH page, DH row, DL column
      SetCursorOnPage(r.bh(), CursorPlace{r.dl(), r.dh()});
      break;
    case 0x03: {  // read cursor position and shape: BH page -> DH row, DL column, CX shape
      CursorPlace place = CursorOnPage(r.bh());
      r.set_dh(uint8_t(place.row));
      r.set_dl(uint8_t(place.column));
      r.cx = CursorShape();
      break;
    }
    case 0x05:  // select active display page: AL page
      SelectPage(r.al());
      break;
    case 0x0F:  // get video mode: AL mode, AH columns, BH active page
      r.set_al(Bda(kBdaVideoMode));
      r.set_ah(uint8_t(BdaWord(kBdaScreenColumns)));
      r.set_bh(ActiveDisplayPage());
      break;
    default:  // functions the programs never ask for: registers unchanged
      break;
  }
}

void EquipmentRoutine(Registers& r) {
  r.ax = BdaWord(kBdaEquipmentWord);
}

}  // namespace

void InstallVideoBios() {
  const VideoSetting& video = machine_settings().video;
  uint16_t equipment = BdaWord(kBdaEquipmentWord) & ~kEquipmentVideoMask;
  SetBdaWord(kBdaEquipmentWord,
             equipment | (video.monochrome ? kEquipmentMono80 : kEquipmentColour80));
  SetBda(kBdaVideoMode, video.monochrome ? kMonoTextMode : kColourTextMode);
  SetBdaWord(kBdaScreenColumns, kScreenColumns);
  SetBda(kBdaScreenRowsLess1, uint8_t(video.rows - 1));
  SetBdaWord(kBdaPageSize, PageSizeFor(video.rows));
  for (uint8_t page = 0; page < kDisplayPages; ++page) SetCursorOnPage(page, CursorPlace{});
  SelectPage(0);
  SetBdaWord(kBdaCursorShape, kDefaultCursorShape);
  ClearVideoMemory();
  InstallRomFont();
  SetVector(0x10, RegisterRoutine(VideoRoutine));
  SetVector(0x11, RegisterRoutine(EquipmentRoutine));
}

uint16_t VideoSegment() {
  return Bda(kBdaVideoMode) == kMonoTextMode ? kMonoVideoSegment : kColourVideoSegment;
}

int ScreenRows() {
  return Bda(kBdaScreenRowsLess1) + 1;
}

uint8_t ActiveDisplayPage() {
  return Bda(kBdaActivePage);
}

int DisplayPages() {
  uint16_t size = PageSize();
  if (size == 0) return 1;
  int pages = int(kVideoWindowBytes / size);
  return pages < kDisplayPages ? pages : kDisplayPages;
}

CursorPlace CursorOnPage(uint8_t page) {
  if (page >= kDisplayPages) return CursorPlace{};
  uint16_t word = BdaWord(uint16_t(kBdaCursorPositions + page * 2));
  return CursorPlace{word & 0xFF, word >> 8};
}

void SetCursorOnPage(uint8_t page, CursorPlace place) {
  if (page >= kDisplayPages) return;
  SetBdaWord(uint16_t(kBdaCursorPositions + page * 2),
             uint16_t((place.row & 0xFF) << 8 | (place.column & 0xFF)));
}

uint16_t CursorShape() {
  return BdaWord(kBdaCursorShape);
}

bool CursorHidden() {
  return (CursorShape() & kCursorHiddenBit) != 0;
}

uint16_t ScreenCell(int column, int row) {
  return PeekVideoWord(VideoSegment(),
                       uint16_t(BdaWord(kBdaPageOffset) + (row * kScreenColumns + column) * 2));
}

void SetScreenCell(int column, int row, uint16_t cell) {
  PokeVideoWord(VideoSegment(),
                uint16_t(BdaWord(kBdaPageOffset) + (row * kScreenColumns + column) * 2), cell);
}

uint16_t PeekVideoWord(uint16_t segment, uint16_t offset) {
  SettleVideoMemory();
  return PeekWord(segment, offset);
}

void PokeVideoWord(uint16_t segment, uint16_t offset, uint16_t cell) {
  SettleVideoMemory();
  PokeWord(segment, offset, cell);
}

uint8_t* VideoCellsAt(uint16_t segment, uint16_t offset) {
  SettleVideoMemory();
  return MemoryAt(segment, offset);
}

}  // namespace pc
