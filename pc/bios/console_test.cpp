#include "pc/bios/console.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pc/bios/video_bios.h"
#include "pc/core/interrupts.h"
#include "pc/core/memory.h"
#include "pc/core/settings.h"
#include "pc/core/wait.h"
#include "pc/machine.h"
#include "tests/support/machine_boot.h"

namespace pc {
namespace {

void Boot(const char* video_setting) {
  tests::BootVideoMachine(video_setting);
}

void Write(const std::string& bytes) {
  for (char ch : bytes) ConsoleWrite(uint8_t(ch));
}

// The characters of one row from a column on, as many as asked.
std::string Characters(int column, int row, int count) {
  std::string text;
  for (int c = column; c < column + count; ++c) text.push_back(char(ScreenCell(c, row) & 0xFF));
  return text;
}

uint8_t AttributeAt(int column, int row) {
  return uint8_t(ScreenCell(column, row) >> 8);
}

CursorPlace Cursor() {
  return CursorOnPage(ActiveDisplayPage());
}

const std::string esc = "\x1b";

// What one piece of output leaves on the screen: text starting at a cell, with the attribute
// of that text's first cell, and where the cursor ends.
struct ScreenCase {
  const char* name;
  std::string output;
  int column;
  int row;
  std::string text;
  uint8_t attribute;
  CursorPlace cursor;
};

void PrintTo(const ScreenCase& c, std::ostream* os) {
  *os << c.name;
}

class ConsoleOutputTest : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(ConsoleOutputTest, LeavesTextAttributeAndCursor) {
  const ScreenCase& c = GetParam();
  Boot("color:25");
  Write(c.output);
  EXPECT_EQ(Characters(c.column, c.row, int(c.text.size())), c.text);
  EXPECT_EQ(AttributeAt(c.column, c.row), c.attribute);
  EXPECT_EQ(Cursor(), c.cursor) << "cursor at " << Cursor().column << "," << Cursor().row;
}

INSTANTIATE_TEST_SUITE_P(
    Colours, ConsoleOutputTest,
    ::testing::Values(
        ScreenCase{"PlainText", "Hi", 0, 0, "Hi", 0x07, {2, 0}},
        ScreenCase{"BrightRed", esc + "[1;31mA", 0, 0, "A", 0x0C, {1, 0}},
        ScreenCase{"BlueOnWhite", esc + "[34;47mA", 0, 0, "A", 0x71, {1, 0}},
        ScreenCase{"BlinkYellowOnRed", esc + "[5;33;41mA", 0, 0, "A", 0xC6, {1, 0}},
        ScreenCase{"BrightMagentaOnBlack", esc + "[1m" + esc + "[35;40mA", 0, 0, "A", 0x0D, {1, 0}},
        ScreenCase{"CyanOnGreen", esc + "[36;42mA", 0, 0, "A", 0x23, {1, 0}},
        ScreenCase{
            "ResetIsLightGreyOnBlack", esc + "[1;5;32;44m" + esc + "[0mA", 0, 0, "A", 0x07, {1, 0}},
        ScreenCase{"EmptySgrResets", esc + "[31m" + esc + "[mA", 0, 0, "A", 0x07, {1, 0}},
        ScreenCase{"ReverseSwapsColours", esc + "[34;43m" + esc + "[7mA", 0, 0, "A", 0x16, {1, 0}},
        ScreenCase{
            "ReverseTwiceStaysReversed", esc + "[7m" + esc + "[7mA", 0, 0, "A", 0x70, {1, 0}},
        ScreenCase{
            "ColourWhileReversedShowsBehind", esc + "[7m" + esc + "[31mA", 0, 0, "A", 0x40, {1, 0}},
        ScreenCase{"UnknownSgrIgnoredRestApplied", esc + "[4;31;22mA", 0, 0, "A", 0x04, {1, 0}},
        ScreenCase{"ColoursStayForLaterText", esc + "[32mAB\r\nC", 0, 1, "C", 0x02, {1, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Positioning, ConsoleOutputTest,
    ::testing::Values(
        ScreenCase{"RowAndColumn", esc + "[5;10HX", 9, 4, "X", 0x07, {10, 4}},
        ScreenCase{"BothMissingIsHome", "abc" + esc + "[HX", 0, 0, "Xbc", 0x07, {1, 0}},
        ScreenCase{"RowMissing", esc + "[;5HX", 4, 0, "X", 0x07, {5, 0}},
        ScreenCase{"ColumnMissing", "   " + esc + "[3HX", 0, 2, "X", 0x07, {1, 2}},
        ScreenCase{"ZeroIsOne", esc + "[0;0HX", 0, 0, "X", 0x07, {1, 0}},
        ScreenCase{"FFinalIsTheSame", esc + "[12;5fX", 4, 11, "X", 0x07, {5, 11}},
        ScreenCase{"ClippedToTheScreen", esc + "[99;99H", 79, 24, " ", 0x07, {79, 24}},
        ScreenCase{"Up", esc + "[10;10H" + esc + "[3AX", 9, 6, "X", 0x07, {10, 6}},
        ScreenCase{"UpStopsAtTheTop", esc + "[2;2H" + esc + "[5AX", 1, 0, "X", 0x07, {2, 0}},
        ScreenCase{"DownByOneByDefault", esc + "[BX", 0, 1, "X", 0x07, {1, 1}},
        ScreenCase{"DownStopsAtTheBottom", esc + "[30B", 0, 24, " ", 0x07, {0, 24}},
        ScreenCase{"Right", esc + "[4CX", 4, 0, "X", 0x07, {5, 0}},
        ScreenCase{"RightByZeroIsOne", esc + "[0CX", 1, 0, "X", 0x07, {2, 0}},
        ScreenCase{"RightStopsAtTheEdge", esc + "[200C", 79, 0, " ", 0x07, {79, 0}},
        ScreenCase{"Left", "abcdef" + esc + "[2DX", 0, 0, "abcdXf", 0x07, {5, 0}},
        ScreenCase{"LeftStopsAtTheEdge", "ab" + esc + "[9DX", 0, 0, "Xb", 0x07, {1, 0}},
        ScreenCase{"SaveAndRestore",
                   esc + "[5;5H" + esc + "[s" + esc + "[1;1HAB" + esc + "[uX",
                   4,
                   4,
                   "X",
                   0x07,
                   {5, 4}},
        ScreenCase{
            "RestoreWithoutSaveIsHome", esc + "[5;5H" + esc + "[uX", 0, 0, "X", 0x07, {1, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    ControlCharacters, ConsoleOutputTest,
    ::testing::Values(
        ScreenCase{"CarriageReturn", "abc\rX", 0, 0, "Xbc", 0x07, {1, 0}},
        ScreenCase{"LineFeedKeepsTheColumn", "ab\nX", 2, 1, "X", 0x07, {3, 1}},
        ScreenCase{"BackspaceDoesNotErase", "ab\bX", 0, 0, "aX", 0x07, {2, 0}},
        ScreenCase{"BackspaceStopsAtColumn0", "\b\bX", 0, 0, "X", 0x07, {1, 0}},
        ScreenCase{"BellLeavesNoGlyph", "a\aB", 0, 0, "aB", 0x07, {2, 0}},
        ScreenCase{"TabToNextStop", "a\tX", 0, 0, "a       X", 0x07, {9, 0}},
        ScreenCase{"TabFromAStop", "\t\tX", 16, 0, "X", 0x07, {17, 0}},
        ScreenCase{"TabStopsAtTheLastColumn", esc + "[1;75H\t", 79, 0, " ", 0x07, {79, 0}},
        ScreenCase{"FormFeedIsAGlyph", "\x0c", 0, 0, "\x0c", 0x07, {1, 0}},
        ScreenCase{
            "NulIsAGlyph", std::string("a\0b", 3), 0, 0, std::string("a\0b", 3), 0x07, {3, 0}},
        ScreenCase{"BoxDrawingAreGlyphs",
                   "\xda\xc4\xbf\xb3\xdb",
                   0,
                   0,
                   "\xda\xc4\xbf\xb3\xdb",
                   0x07,
                   {5, 0}},
        ScreenCase{"DeleteIsAGlyph", "\x7f", 0, 0, "\x7f", 0x07, {1, 0}},
        ScreenCase{"WrapPastColumn80", std::string(80, 'a') + "X", 0, 1, "X", 0x07, {1, 1}},
        ScreenCase{"LastColumnWrapsAtOnce", std::string(80, 'a'), 79, 0, "a", 0x07, {0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    BrokenSequences, ConsoleOutputTest,
    ::testing::Values(
        ScreenCase{"UnknownFinalDroppedWhole", esc + "[31xHello", 0, 0, "Hello", 0x07, {5, 0}},
        ScreenCase{"EscapeWithoutBracketDropsBoth", esc + "QHello", 0, 0, "Hello", 0x07, {5, 0}},
        ScreenCase{"EscapeEscapeDropsBoth", esc + esc + "[31mX", 0, 0, "[31mX", 0x07, {5, 0}},
        ScreenCase{"PrivateModeDropped", esc + "[?25lHi", 0, 0, "Hi", 0x07, {2, 0}},
        ScreenCase{"DosModeSetDropped", esc + "[=7hHi", 0, 0, "Hi", 0x07, {2, 0}},
        ScreenCase{"IntermediateByteDropped", esc + "[1 qHi", 0, 0, "Hi", 0x07, {2, 0}},
        ScreenCase{
            "ControlCharacterBreaksOffAndActs", "ab" + esc + "[3\rHi", 0, 0, "Hi", 0x07, {2, 0}},
        ScreenCase{"GlyphBreaksOffAndShows", esc + "[3\xc4X", 0, 0, "\xc4X", 0x07, {2, 0}},
        ScreenCase{
            "NewEscapeStartsAnewSequence", esc + "[3" + esc + "[32mX", 0, 0, "X", 0x02, {1, 0}},
        ScreenCase{"ParametersPastTheLimitIgnored",
                   esc + "[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;31mX",
                   0,
                   0,
                   "X",
                   0x0F,
                   {1, 0}},
        ScreenCase{
            "HugeParameterIsBounded", esc + "[99999999999999999999mX", 0, 0, "X", 0x07, {1, 0}},
        ScreenCase{"HugePositionIsClipped", esc + "[99999999999;5HX", 4, 24, "X", 0x07, {5, 24}}),
    [](const auto& info) { return std::string(info.param.name); });

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { Boot("color:25"); }
};

TEST_F(ConsoleTest, ClearScreenFillsWithTheCurrentAttributeAndGoesHome) {
  Write(esc + "[10;10Hsome text");
  Write(esc + "[37;44m" + esc + "[2J");
  EXPECT_EQ(Cursor(), (CursorPlace{0, 0}));
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) {
      ASSERT_EQ(ScreenCell(column, row), 0x1720) << column << "," << row;
    }
  }
}

TEST_F(ConsoleTest, EraseLineClearsFromTheCursorToTheEnd) {
  Write(std::string(80, 'x'));
  Write(esc + "[1;4H" + esc + "[41m" + esc + "[K");
  EXPECT_EQ(Characters(0, 0, 5), "xxx  ");
  EXPECT_EQ(ScreenCell(79, 0), 0x4720);
  EXPECT_EQ(AttributeAt(2, 0), 0x07);
  EXPECT_EQ(Cursor(), (CursorPlace{3, 0}));
}

TEST_F(ConsoleTest, LineFeedOnTheBottomRowScrollsTheScreenUp) {
  Write("top line\r\nsecond line");
  Write(esc + "[25;1Hbottom" + esc + "[44m\nX");
  EXPECT_EQ(Characters(0, 0, 11), "second line");
  EXPECT_EQ(Characters(0, 23, 6), "bottom");
  EXPECT_EQ(Characters(6, 24, 1), "X");
  EXPECT_EQ(ScreenCell(0, 24), 0x1720);  // the new line is blank in the current attribute
  EXPECT_EQ(ScreenCell(79, 24), 0x1720);
  EXPECT_EQ(Cursor(), (CursorPlace{7, 24}));
}

TEST_F(ConsoleTest, WritingTheLastCellOfTheScreenScrollsIt) {
  Write(esc + "[1;1HA" + esc + "[25;80HZ");
  EXPECT_EQ(Characters(79, 23, 1), "Z");
  EXPECT_EQ(Characters(0, 0, 1), " ");
  EXPECT_EQ(Cursor(), (CursorPlace{0, 24}));
}

TEST(ConsoleScreenSizeTest, TallScreensScrollAtTheirOwnBottom) {
  for (const char* setting : {"color:43", "color:50"}) {
    Boot(setting);
    int bottom = ScreenRows() - 1;
    EXPECT_EQ(WindowBottom(), bottom) << setting;
    Write(esc + "[99;1Hend\n");
    EXPECT_EQ(Characters(0, bottom - 1, 3), "end") << setting;
    EXPECT_EQ(Cursor(), (CursorPlace{3, bottom})) << setting;
  }
}

TEST_F(ConsoleTest, MovesTheBiosCursorThatInt10Reports) {
  Write(esc + "[7;12Hab");
  Registers r;
  r.set_ah(0x03);
  Intr(0x10, r);
  EXPECT_EQ(r.dh(), 6);
  EXPECT_EQ(r.dl(), 13);
}

TEST_F(ConsoleTest, WritesWhereInt10PutTheCursor) {
  Registers r;
  r.set_ah(0x02);
  r.dx = 0x0510;  // row 5, column 16
  Intr(0x10, r);
  Write("X");
  EXPECT_EQ(Characters(16, 5, 1), "X");
}

TEST_F(ConsoleTest, WritesOnTheActivePageOnly) {
  Write("zero");
  Registers r;
  r.ax = 0x0501;
  Intr(0x10, r);
  Write(esc + "[2;3HONE");
  EXPECT_EQ(Characters(2, 1, 3), "ONE");
  EXPECT_EQ(CursorOnPage(0), (CursorPlace{4, 0}));
  EXPECT_EQ(CursorOnPage(1), (CursorPlace{5, 1}));
  r.ax = 0x0500;
  Intr(0x10, r);
  EXPECT_EQ(Characters(0, 0, 4), "zero");
  EXPECT_EQ(Characters(2, 1, 3), "   ");
}

TEST_F(ConsoleTest, ScrollsTheActivePageOnly) {
  Write("zero");
  Registers r;
  r.ax = 0x0507;  // the last page, at the top of the adapter's memory
  Intr(0x10, r);
  Write(esc + "[2;1HSEVEN" + esc + "[25;1Hlast" + esc + "[42m\n");
  EXPECT_EQ(Characters(0, 0, 5), "SEVEN");
  EXPECT_EQ(Characters(0, 23, 4), "last");
  EXPECT_EQ(ScreenCell(79, 24), 0x2720);
  r.ax = 0x0500;
  Intr(0x10, r);
  EXPECT_EQ(Characters(0, 0, 4), "zero");
  EXPECT_EQ(ScreenCell(0, 24), 0x0720);
}

TEST_F(ConsoleTest, AttributeSetDirectlyIsUsed) {
  console_attribute = 0x9E;
  Write("Y");
  EXPECT_EQ(ScreenCell(0, 0), 0x9E59);
  Write(esc + "[32mZ");  // a colour code changes only the foreground
  EXPECT_EQ(AttributeAt(1, 0), 0x9A);
}

TEST_F(ConsoleTest, ConsoleClearScreenUsesTheAttribute) {
  Write("abc");
  console_attribute = 0x4F;
  ConsoleClearScreen();
  EXPECT_EQ(ScreenCell(0, 0), 0x4F20);
  EXPECT_EQ(ScreenCell(79, 24), 0x4F20);
  EXPECT_EQ(Cursor(), (CursorPlace{0, 0}));
}

TEST_F(ConsoleTest, ResetForgetsAHalfReadSequenceTheSavedCursorAndTheColours) {
  Write(esc + "[10;10H" + esc + "[s" + esc + "[1;31m" + esc + "[3");
  ResetConsole();
  EXPECT_EQ(console_attribute, 0x07);
  Write("1mX");
  EXPECT_EQ(Characters(9, 9, 3), "1mX");
  EXPECT_EQ(AttributeAt(9, 9), 0x07);
  Write(esc + "[u");
  EXPECT_EQ(Cursor(), (CursorPlace{0, 0}));
}

// The glyph written in place (ConsoleWrite's own path) leaves the whole address space as the
// console's full path for a byte leaves it, from machine states that test each of its reads:
// the adapter, the active page, the rows, a cursor at the edges or poked beyond the screen, an
// attribute with blink, a glyph that looks like a control byte; and so do CR and LF, which
// have an inline path of their own.
struct GlyphCase {
  const char* name;
  const char* video;
  uint8_t page;
  uint8_t column;
  uint8_t row;
  uint8_t attribute;
  uint8_t glyph;
};

void PrintTo(const GlyphCase& c, std::ostream* os) {
  *os << c.name;
}

class ConsoleGlyphPathTest : public ::testing::TestWithParam<GlyphCase> {};

TEST_P(ConsoleGlyphPathTest, LeavesMemoryAsTheFullPathDoes) {
  const GlyphCase& c = GetParam();
  std::vector<uint8_t> in_place;
  for (bool full_path : {false, true}) {
    Boot(c.video);
    Registers r;
    r.set_ah(0x05);
    r.set_al(c.page);
    Intr(0x10, r);
    Write("text before the glyph");
    PokeByte(kBiosDataSegment, uint16_t(kBdaCursorPositions + c.page * 2), c.column);
    PokeByte(kBiosDataSegment, uint16_t(kBdaCursorPositions + c.page * 2 + 1), c.row);
    console_attribute = c.attribute;
    full_path ? console_internal::WriteByte(c.glyph) : ConsoleWrite(c.glyph);
    SettleVideoMemory();
    std::vector<uint8_t> memory(MemoryBase(), MemoryBase() + kMemorySize);
    if (!full_path) {
      in_place = std::move(memory);
    } else {
      ASSERT_TRUE(memory == in_place);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    States, ConsoleGlyphPathTest,
    ::testing::Values(GlyphCase{"Home", "color:25", 0, 0, 0, 0x07, 'A'},
                      GlyphCase{"BeforeTheLastColumn", "color:25", 0, 78, 24, 0x1E, 'B'},
                      GlyphCase{"LastColumnWraps", "color:25", 0, 79, 10, 0x07, 'C'},
                      GlyphCase{"LastCellScrolls", "color:25", 0, 79, 24, 0x4F, 'D'},
                      GlyphCase{"CursorPokedPastTheScreen", "color:25", 0, 200, 40, 0x07, 'E'},
                      GlyphCase{"RowPokedPastTheBottom", "color:25", 0, 5, 30, 0x07, 'F'},
                      GlyphCase{"AnotherPage", "color:25", 3, 12, 7, 0x9C, 'G'},
                      GlyphCase{"LastPage", "color:25", 7, 78, 24, 0x07, 'H'},
                      GlyphCase{"Monochrome", "mono:25", 0, 40, 12, 0x70, 'I'},
                      GlyphCase{"TallScreen", "color:50", 0, 3, 49, 0x07, 'J'},
                      GlyphCase{"ControlLookingGlyph", "color:25", 0, 1, 1, 0x07, 0x1A},
                      GlyphCase{"HighGlyph", "color:25", 0, 1, 1, 0x07, 0xDB},
                      GlyphCase{"CarriageReturn", "color:25", 0, 40, 7, 0x07, '\r'},
                      GlyphCase{"CarriageReturnPokedPast", "color:25", 2, 120, 60, 0x07, '\r'},
                      GlyphCase{"LineFeed", "color:25", 0, 40, 7, 0x07, '\n'},
                      GlyphCase{"LineFeedPokedPast", "color:25", 0, 90, 7, 0x07, '\n'},
                      GlyphCase{"LineFeedScrolls", "color:25", 0, 40, 24, 0x1F, '\n'},
                      GlyphCase{"LineFeedPokedBelow", "color:43", 1, 3, 60, 0x07, '\n'},
                      GlyphCase{"LineFeedOnATallScreen", "color:50", 0, 3, 49, 0x07, '\n'}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Scrolls owed to video memory -------------------------------------------------------

// Lines of text for a long output: lengths that end short, exactly at the last column (the
// line feed then comes after the wrap) and past it, with colours changed between some of them
// so that the rows blanked by the scrolls differ.
std::string LongText(int lines, bool colours) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    if (colours && i % 7 == 3) {
      text += esc + "[3" + std::to_string(i % 8) + ";4" + std::to_string((i / 7) % 8) + "m";
    }
    // Now and then the cursor leaves the bottom row and comes back, and a line is erased.
    if (i % 13 == 12) text += "\x1b[5;10H\x1b[Kup here\x1b[25;4H";
    if (i % 17 == 16) text += esc + "[1K";
    if (i % 97 == 96) text += esc + "[1J";
    const int length = std::vector<int>{11, 79, 80, 93, 160, 0, 45}[size_t(i % 7)];
    std::string line = "Line " + std::to_string(i) + " ";
    while (int(line.size()) < length) line += char('a' + (line.size() + size_t(i)) % 26);
    line.resize(size_t(length));
    text += line;
    if (i % 11 != 10) text += "\r\n";  // now and then a line runs into the next
  }
  return text;
}

// Something the program does between two pieces of output that reads or writes what the
// console drew; what it read is kept to be compared.
using Between = uint32_t (*)();

uint32_t Nothing() {
  return 0;
}
uint32_t CursorReadThroughInt10() {
  Registers r;
  r.set_ah(0x03);
  Intr(0x10, r);
  return r.dx;
}
uint32_t CellsReadThroughTheBios() {
  uint32_t sum = 0;
  for (int row = 0; row <= WindowBottom(); ++row) sum = sum * 31 + ScreenCell(row % 80, row);
  return sum;
}
uint32_t TopRowWrittenThroughTheBios() {
  SetScreenCell(3, 0, 0x4F41);  // as the status line at the top draws, over the text
  return 0;
}
uint32_t TopRowWrittenInMemory() {
  // A program that writes video memory itself enters some service first; a wait will do.
  SleepFor(0);
  PokeWord(VideoSegment(), uint16_t(PeekWord(kBiosDataSegment, kBdaPageOffset) + 8), 0x2E42);
  return 0;
}
// A routine on an interrupt of its own that reads video memory where it lies.
void SumVideoMemory(Registers& r) {
  const uint8_t* cells = MemoryAt(VideoSegment(), PeekWord(kBiosDataSegment, kBdaPageOffset));
  uint16_t sum = 0;
  for (int i = 0; i < ScreenRows() * kScreenColumns * 2; ++i) sum = uint16_t(sum * 31 + cells[i]);
  r.ax = sum;
}
uint32_t VideoMemoryReadByARoutine() {
  SetVector(0x60, RegisterRoutine(SumVideoMemory));
  Registers r;
  Intr(0x60, r);
  return r.ax;
}
uint32_t PageSelected() {
  Registers r;
  r.ax = 0x0502;
  Intr(0x10, r);
  return 0;
}

struct LongOutputCase {
  const char* name;
  const char* video;
  int lines;
  bool colours;
  int pieces;  // the output cut into this many pieces, with the action between them
  Between between;
};

void PrintTo(const LongOutputCase& c, std::ostream* os) {
  *os << c.name;
}

class ConsoleOwedScrollTest : public ::testing::TestWithParam<LongOutputCase> {};

// Video memory and the BIOS data area after the output, and what the actions between its
// pieces read, once with the scrolls left owed as the console leaves them and once with them
// paid after every byte, which is video memory moved at each line feed, as a screen scrolls.
// Both must be the same, byte for byte.
TEST_P(ConsoleOwedScrollTest, LeavesMemoryAsAScrollAtEveryLineFeedDoes) {
  const LongOutputCase& c = GetParam();
  const std::string text = LongText(c.lines, c.colours);
  std::vector<uint8_t> owed_memory;
  std::vector<uint32_t> owed_reads;
  for (bool pay_at_once : {false, true}) {
    Boot(c.video);
    std::vector<uint32_t> reads;
    const size_t piece = text.size() / size_t(c.pieces) + 1;
    for (size_t start = 0; start < text.size(); start += piece) {
      for (char ch : text.substr(start, piece)) {
        ConsoleWrite(uint8_t(ch));
        if (pay_at_once) SettleVideoMemory();
      }
      reads.push_back(c.between());
    }
    SettleVideoMemory();
    std::vector<uint8_t> memory(MemoryBase(), MemoryBase() + kMemorySize);
    if (!pay_at_once) {
      owed_memory = std::move(memory);
      owed_reads = std::move(reads);
    } else {
      EXPECT_EQ(reads, owed_reads);
      ASSERT_TRUE(memory == owed_memory);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, ConsoleOwedScrollTest,
    ::testing::Values(
        LongOutputCase{"FewerScrollsThanTheWindow", "color:25", 40, false, 1, Nothing},
        LongOutputCase{"ManyWindowsOfScrolls", "color:25", 2000, false, 1, Nothing},
        LongOutputCase{"ColoursBetweenScrolls", "color:25", 500, true, 1, Nothing},
        LongOutputCase{"TallScreen", "color:50", 700, true, 1, Nothing},
        LongOutputCase{"MidHeightScreen", "color:43", 90, false, 1, Nothing},
        LongOutputCase{"Monochrome", "mono:25", 300, true, 1, Nothing},
        LongOutputCase{"CursorReadBetween", "color:25", 600, false, 97, CursorReadThroughInt10},
        LongOutputCase{"CellsReadBetween", "color:25", 600, true, 41, CellsReadThroughTheBios},
        LongOutputCase{"StatusDrawnBetween", "color:25", 600, false, 53,
                       TopRowWrittenThroughTheBios},
        LongOutputCase{"MemoryWrittenAfterAWait", "color:25", 600, true, 29, TopRowWrittenInMemory},
        LongOutputCase{"PageChangedBetween", "color:25", 300, false, 3, PageSelected},
        LongOutputCase{"ReadByAnInterruptRoutine", "color:25", 600, true, 37,
                       VideoMemoryReadByARoutine}),
    [](const auto& info) { return std::string(info.param.name); });

// A program that puts the cursor in the BIOS data area itself, off the bottom row, and goes on
// writing there finds its glyphs where it put them, over the screen as it scrolled.
TEST_F(ConsoleTest, AGlyphOffTheBottomRowFindsTheScrollsMade) {
  for (int i = 0; i < 60; ++i) Write("Row " + std::to_string(i) + "\r\n");
  PokeByte(kBiosDataSegment, kBdaCursorPositions + 1, 6);
  Write("poked");
  EXPECT_EQ(Characters(0, 6, 12), "poked2      ");
  EXPECT_EQ(Characters(0, 5, 7), "Row 41 ");
  EXPECT_EQ(Characters(0, 23, 7), "Row 59 ");
}

// A reader through the video BIOS sees the screen as it is, with scrolls owed.
TEST_F(ConsoleTest, OwedScrollsAreSeenByEveryReaderOfTheScreen) {
  for (int i = 0; i < 100; ++i) Write("Row " + std::to_string(i) + "\r\n");
  Write("last words");
  EXPECT_EQ(Characters(0, 24, 10), "last words");
  EXPECT_EQ(Characters(0, 23, 7), "Row 99 ");
  EXPECT_EQ(Characters(0, 0, 7), "Row 76 ");
  EXPECT_EQ(Cursor(), (CursorPlace{10, 24}));
}

}  // namespace
}  // namespace pc
