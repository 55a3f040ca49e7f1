// The viewer's form of the zoom view, the screen sending and its screen copies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/base/keyboard_bios.h"
#include "kit/session/keys.h"
#include "kit/session/screen_copy.h"
#include "kit/session/state.h"
#include "kit/session/status_line.h"
#include "kit/session/zoom_view.h"
#include "kit/session/zoom_view_test_support.h"
#include "pc/bios/video_bios.h"
#include "tests/support/session_machine.h"

namespace kit {
namespace {

using testing::BootSessionMachine;
using testing::ConnectCaller;
using testing::fake_fossil;
using testing::FillWithPlaces;
using testing::PlaceCell;
using testing::ReadBlockLetter;
using testing::ScreenCells;
using testing::TypeIntoTheView;
using testing::WindowPlace;
using testing::zoom_keys;

using testing::keys::kBackspace;
using testing::keys::kCtrlR;
using testing::keys::kDown;
using testing::keys::kEnter;
using testing::keys::kEsc;
using testing::keys::kLeft;
using testing::keys::kPgDn;
using testing::keys::kPgUp;
using testing::keys::kRight;
using testing::keys::kUp;

// The high byte, where the scan code goes, stays 0. The cast through uint8_t keeps a negative char
// from spreading its sign into that byte.
uint16_t Key(char ch) {
  return uint8_t(ch);
}

// Column and row count from 0 here, while the cells of PutCell and GetCell count from 1: (39, 11)
// is the cell at column 40, row 12.
void PlaceCursorAt(int column, int row) {
  pc::SetCursorOnPage(0, pc::CursorPlace{column, row});
}

// Every test starts on a screen of FillWithPlaces, so the first block letter of the view is enough
// to tell where the window stands.
class ViewerZoomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BootSessionMachine();
    FillWithPlaces(25);
  }
  // The feeder is set for the whole process, so it is taken off before the next test boots its
  // machine.
  void TearDown() override { pc::SetKeyboardFeeder(nullptr); }

  // Ctrl-R at a prompt's poll, then the keys: the windows shown, one before each key.
  std::vector<WindowPlace> Zoom(std::vector<uint16_t> keys) {
    // The feeder goes in before Ctrl-R but types nothing until in_zoom is set, so Ctrl-R is the
    // first key read. The keys must end with one that closes the view: nothing is added here, and
    // a view left waiting runs on until the feeder sets time_up.
    TypeIntoTheView(std::move(keys));
    pc::PushKeyWord(kCtrlR);
    // The key that opens the view is used up by it; the prompt sees 0, as if no key had come.
    EXPECT_EQ(GetKey(), 0);
    EXPECT_FALSE(in_zoom);
    return zoom_keys.shown;
  }
};

TEST_F(ViewerZoomTest, CtrlROpensTheViewAndEscClosesItWithScreenAndCursorAsBefore) {
  PlaceCursorAt(39, 11);
  const std::vector<uint16_t> before = ScreenCells(25);
  EXPECT_EQ(Zoom({kEsc}), (std::vector<WindowPlace>{{1, 1}}));
  EXPECT_EQ(ScreenCells(25), before);
  EXPECT_EQ(CursorColumn(), 39);
  EXPECT_EQ(CursorRow(), 11);
  // ESC was taken by the view and does not reach the prompt after it.
  EXPECT_FALSE(pc::KeyWordWaiting());
}

// The list of windows is one longer than the list of keys, because the wait that gets the closing
// ESC records a window too.
struct MoveCase {
  const char* name;
  std::vector<uint16_t> keys;  // before the closing ESC
  std::vector<WindowPlace> shown;
};

// X and Z step 10 columns, A and Q 3 rows, and a step past the edge stops at it: 61 + 10 gives 70,
// 22 + 3 gives 23, 2 - 3 gives 1. Enter and Backspace go to column 1 of the next or previous row,
// but Backspace on row 1 leaves the column alone too.
TEST_F(ViewerZoomTest, KeysMoveTheWindowWithinSeventyColumnsAndTwentyThreeRows) {
  const std::vector<MoveCase> cases = {
      {"X to 70",
       {Key('x'), Key('x'), Key('x'), Key('x'), Key('x'), Key('x'), Key('x'), Key('x')},
       {{1, 1}, {11, 1}, {21, 1}, {31, 1}, {41, 1}, {51, 1}, {61, 1}, {70, 1}, {70, 1}}},
      {"Z back to 1",
       {Key('x'), Key('k'), Key('z'), Key('z')},
       {{1, 1}, {11, 1}, {12, 1}, {2, 1}, {1, 1}}},
      {"A to 23",
       {Key('A'), Key('A'), Key('A'), Key('A'), Key('A'), Key('A'), Key('A'), Key('A'), Key('A')},
       {{1, 1}, {1, 4}, {1, 7}, {1, 10}, {1, 13}, {1, 16}, {1, 19}, {1, 22}, {1, 23}, {1, 23}}},
      {"Q",
       {Key('m'), Key('q'), Key('a'), Key('a'), Key('q')},
       {{1, 1}, {1, 2}, {1, 1}, {1, 4}, {1, 7}, {1, 4}}},
      {"I M J K",
       {Key('i'), Key('j'), Key('m'), Key('k'), Key('i'), Key('j')},
       {{1, 1}, {1, 1}, {1, 1}, {1, 2}, {2, 2}, {2, 1}, {1, 1}}},
      {"Enter and Backspace",
       {Key('k'), kEnter, kEnter, Key('k'), kBackspace, kBackspace},
       {{1, 1}, {2, 1}, {1, 2}, {1, 3}, {2, 3}, {1, 2}, {1, 1}}},
      {"Backspace at the top", {Key('k'), kBackspace}, {{1, 1}, {2, 1}, {2, 1}}},
      {"R", {Key('x'), Key('a'), Key('r')}, {{1, 1}, {11, 1}, {11, 4}, {1, 1}}},
      // A cursor key acts as the letter of its scan code: Right (4Dh) as M, PgDn (51h) as Q,
      // PgUp (49h) as I, Left (4Bh) as K; Up (48h, "H") and Down (50h, "P") do nothing.
      {"cursor keys",
       {kRight, kDown, kPgDn, kUp, kPgUp, kLeft},
       {{1, 1}, {1, 2}, {1, 2}, {1, 1}, {1, 1}, {1, 1}, {2, 1}}},
      {"E, C and Ctrl-R are no keys here",
       {Key('x'), Key('e'), Key('c'), kCtrlR},
       {{1, 1}, {11, 1}, {11, 1}, {11, 1}, {11, 1}}},
  };
  // The cases share one machine, so each relies on the view before it having put the screen back,
  // and on the view opening at (1, 1) again.
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint16_t> keys = c.keys;
    keys.push_back(kEsc);
    EXPECT_EQ(Zoom(keys), c.shown);
  }
}

// The first two block letters of the view, cell by cell, row by row; then ESC.
std::vector<uint16_t> first_picture;
// Takes the picture once: the ESC it pushes makes the next call return early while that key waits.
// The result goes through a global because the feeder takes no arguments.
void KeepTheFirstPictureAndClose() {
  if (!in_zoom || pc::KeyWordWaiting()) return;
  for (int row = 1; row <= 8; ++row) {
    for (int column = 1; column <= 16; ++column) first_picture.push_back(GetCell(column, row));
  }
  pc::PushKeyWord(kEsc);
}

TEST_F(ViewerZoomTest, EnlargesTheLow7BitsOfACharacterAndOnlyItsSetDots) {
  PutCell(1, 1, 0x1EC1);  // 0C1h is drawn as "A"
  PutCell(2, 1, 0x4FC9);  // a double-line corner, 0C9h, as "I"
  first_picture.clear();
  pc::SetKeyboardFeeder(KeepTheFirstPictureAndClose);
  pc::PushKeyWord(kCtrlR);
  GetKey();
  // Two letters of 8 x 8 cells make 128. The check stops the test on a mismatch, since the loop
  // below indexes up to 127.
  ASSERT_EQ(first_picture.size(), 128u);
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 16; ++j) {
      const uint8_t ch = j < 8 ? 'A' : 'I';
      // The top bit of a font byte is the leftmost dot: j = 9 tests 40h in row i of the "I".
      const bool set = (pc::RomFont()[ch * 8 + i] & (0x80 >> (j % 8))) != 0;
      const uint16_t clear = 0x0720;  // the cleared screen shows through
      // A set dot is the full block 0DBh in the attribute of the enlarged cell, 1Eh for the first
      // letter and 4Fh for the second.
      EXPECT_EQ(first_picture[size_t(i * 16 + j)], set ? (j < 8 ? 0x1EDB : 0x4FDB) : clear)
          << "row " << i << " column " << j;
    }
  }
}

TEST_F(ViewerZoomTest, AltEOpensTheViewToo) {
  TypeIntoTheView({kEsc});
  // Alt-E comes as scan code 12h with character 0.
  pc::PushKeyWord(0x1200);
  EXPECT_EQ(GetKey(), 0);
  EXPECT_EQ(zoom_keys.shown, (std::vector<WindowPlace>{{1, 1}}));
}

TEST_F(ViewerZoomTest, TheViewSendsNothingToACaller) {
  ConnectCaller();
  Zoom({Key('x'), kEsc});
  EXPECT_EQ(fake_fossil.sent, "");
}

// With no keys to give, the feeder only counts the waits and sets time_up at the 1001st. The view
// has to notice that by itself and still put the screen back.
TEST_F(ViewerZoomTest, TheEndOfTheSessionClosesTheView) {
  time_up = false;
  TypeIntoTheView({});
  pc::PushKeyWord(kCtrlR);
  const std::vector<uint16_t> before = ScreenCells(25);
  GetKey();
  EXPECT_FALSE(in_zoom);
  EXPECT_EQ(ScreenCells(25), before);
}

TEST(ViewerSendScreenTest, SendsRows1To24WithoutALineEndAfterTheLastAndWithoutAskingForTheCaller) {
  BootSessionMachine();
  ConnectCaller();
  SetDoorMode(true);
  comm_port = 1;
  fake_fossil.carrier = false;  // the viewer's form does not ask
  PutCell(1, 1, 0x1E41);
  // The last cell sent: column 80 and row 25 stay out.
  PutCell(79, 24, 0x0F5A);
  SendScreen();
  const std::string& sent = fake_fossil.sent;
  ASSERT_EQ(sent.substr(0, 4), "\x1b[2J");
  // Attribute 1Eh is bright PC colour 6 on colour 1, which ANSI numbers 3 and 4, hence 33 and 44
  // after the bold code.
  const std::string first = "\x1b[1m\x1b[33;44mA";
  const std::string blank = "\x1b[0m\x1b[37;40m ";
  EXPECT_EQ(sent.substr(4, first.size()), first);
  EXPECT_EQ(sent.substr(4 + first.size(), blank.size()), blank);
  size_t line_ends = 0;
  for (size_t at = sent.find("\r\n"); at != std::string::npos; at = sent.find("\r\n", at + 1)) {
    ++line_ends;
  }
  EXPECT_EQ(line_ends, 23u);
  EXPECT_TRUE(sent.ends_with("\x1b[1m\x1b[37;40mZ")) << sent.substr(sent.size() - 40);
  // Each cell costs 13 bytes, 4 for the intensity, 8 for the colours and 1 for the character, even
  // when its neighbour has the same colours: 4 + 46 + 1896 * 13 = 24698.
  EXPECT_EQ(sent.size(), 4 + 23 * 2 + size_t{24} * 79 * blank.size());
}

TEST(ViewerScreenCopyTest, HoldsTwentyFiveRowsAColumnAndTheCursor) {
  BootSessionMachine("color:50");
  FillWithPlaces(50);
  PlaceCursorAt(79, 24);
  ScreenHandle copy;
  savescreen(copy);
  EXPECT_EQ(copy[0], 80);
  EXPECT_EQ(copy[1], 25);
  // The cells lie column by column after the two size bytes, 25 rows of 2 bytes each. Column 5,
  // row 3 is at 2 + 4 * 50 + 2 * 2 = 206, with the character 25h first and the attribute 03h after
  // it.
  EXPECT_EQ(copy[2 + 4 * 50 + 2 * 2], PlaceCell(5, 3) & 0xFF);
  EXPECT_EQ(copy[2 + 4 * 50 + 2 * 2 + 1], PlaceCell(5, 3) >> 8);
  EXPECT_EQ(ScreenCopyCell(copy, 80, 25), PlaceCell(80, 25));
  // The copy keeps the cursor counted from 1, so (79, 24) reads back as 80 and 25.
  EXPECT_EQ(ScreenCopyCursorColumn(copy), 80);
  EXPECT_EQ(ScreenCopyCursorRow(copy), 25);

  // All 50 rows are overwritten, so the dots left in rows 26 to 50 show that the restore writes no
  // further than the copy holds.
  for (int row = 1; row <= 50; ++row) PutText(1, row, 7, 0, std::string(80, '.'));
  PlaceCursorAt(0, 0);
  restorescreen(copy);
  // Restoring uses the copy up and clears the handle.
  EXPECT_EQ(copy, nullptr);
  for (int row = 1; row <= 50; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const uint16_t expected = row <= 25 ? PlaceCell(column, row) : 0x072E;
      ASSERT_EQ(GetCell(column, row), expected) << column << "," << row;
    }
  }
  EXPECT_EQ(CursorColumn(), 79);
  EXPECT_EQ(CursorRow(), 24);
}

// Each handle must own its cells: were they shared, the second savescreen would overwrite the
// outer copy and "inner" would come back in place of the first screen.
TEST(ViewerScreenCopyTest, NestedCopiesComeBackInTurn) {
  BootSessionMachine();
  FillWithPlaces(25);
  PlaceCursorAt(3, 4);
  ScreenHandle outer;
  savescreen(outer);
  PutText(1, 1, 7, 0, "inner");
  PlaceCursorAt(5, 0);
  ScreenHandle inner;
  savescreen(inner);
  PutText(1, 1, 7, 0, "gone!");
  restorescreen(inner);
  // 69h is the "i" of "inner", the text on the screen when the inner copy was made.
  EXPECT_EQ(GetCell(1, 1), 0x0769);
  EXPECT_EQ(CursorColumn(), 5);
  restorescreen(outer);
  EXPECT_EQ(GetCell(1, 1), PlaceCell(1, 1));
  EXPECT_EQ(CursorColumn(), 3);
  EXPECT_EQ(CursorRow(), 4);
}

}  // namespace
}  // namespace kit
