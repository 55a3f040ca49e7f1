// The door's zoom view and screen sending, with its screen copies in the virtual heap.
#include "kit/session/zoom_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/base/keyboard_bios.h"
#include "kit/base/text.h"
#include "kit/session/keys.h"
#include "kit/session/screen_copy.h"
#include "kit/session/state.h"
#include "kit/session/status_line.h"
#include "kit/session/zoom_view_test_support.h"
#include "pc/bios/ems_driver.h"
#include "pc/bios/video_bios.h"
#include "tests/support/session_machine.h"
#include "vheap/heap.h"
#include "vheap/virtual_blocks.h"

namespace kit {
namespace {

using testing::BootSessionMachine;
using testing::ConnectCaller;
using testing::fake_fossil;
using testing::FillWithPlaces;
using testing::PlaceCell;
using testing::QueueLineInput;
using testing::ReadBlockLetter;
using testing::ScreenCells;
using testing::SendableCells;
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

uint16_t Key(char ch) {
  return uint8_t(ch);
}

// The machine, the kit and the virtual heap from their resets, with expanded memory for the
// swapped-out copies, and a screen whose every cell tells where it stands.
void BootDoorMachine(const char* video = "color:25") {
  BootSessionMachine(video);
  pc::InstallEmsDriver(64);
  vheap::vheapsetup();
  FillWithPlaces(pc::ScreenRows());
}

// The screens a caller was sent: each begins with a clear-screen code, then every cell as its
// intensity code, its colour code and its character; a line end after each row.
struct SentScreen {
  std::vector<uint16_t> cells;  // rows 1 to 23, columns 1 to 79, blink left out
  bool line_ends = true;        // a CR LF after every row
};

int PcColour(int ansi) {
  for (int colour = 0; colour < 8; ++colour) {
    if (ansi_color_number[colour] == ansi) return colour;
  }
  return -1;
}

std::vector<SentScreen> SentScreens(const std::string& sent, size_t rows = 23) {
  std::vector<SentScreen> screens;
  const std::string clear = "\x1b[2J";
  for (size_t at = sent.find(clear); at != std::string::npos; at = sent.find(clear, at)) {
    at += clear.size();
    SentScreen screen;
    for (size_t row = 0; row < rows && at < sent.size(); ++row) {
      for (int column = 0; column < 79 && at + 13 <= sent.size(); ++column) {
        // ESC [ b m ESC [ 3 f ; 4 g m ch
        const std::string cell = sent.substr(at, 13);
        if (cell.compare(0, 2, "\x1b[") != 0 || cell.compare(3, 3, "m\x1b[") != 0) break;
        const int bright = cell[2] == '1' ? 8 : 0;
        const int foreground = PcColour(cell[7] - '0') + bright;
        const int background = PcColour(cell[10] - '0');
        screen.cells.push_back(uint16_t((background << 4 | foreground) << 8 | uint8_t(cell[12])));
        at += 13;
      }
      if (sent.compare(at, 2, "\r\n") == 0) {
        at += 2;
      } else {
        screen.line_ends = false;
      }
    }
    screens.push_back(screen);
  }
  return screens;
}

class ZoomTest : public ::testing::Test {
 protected:
  void SetUp() override { BootDoorMachine(); }

  // Ctrl-R at a prompt's poll, then the keys: the windows shown, one before each key.
  std::vector<WindowPlace> Zoom(std::vector<uint16_t> keys) {
    TypeIntoTheView(std::move(keys));
    pc::PushKeyWord(kCtrlR);
    EXPECT_EQ(GetKey(), 0);
    EXPECT_FALSE(in_zoom);
    return zoom_keys.shown;
  }
};

TEST_F(ZoomTest, CtrlRThenEGivesScreenCursorAndHeapBackAsTheyWere) {
  pc::SetCursorOnPage(0, pc::CursorPlace{39, 11});
  const std::vector<uint16_t> before = ScreenCells(25);
  EXPECT_EQ(Zoom({Key('e')}), (std::vector<WindowPlace>{{1, 1}}));
  EXPECT_EQ(ScreenCells(25), before);
  EXPECT_EQ(CursorColumn(), 39);
  EXPECT_EQ(CursorRow(), 11);
  EXPECT_EQ(vheap::vblocklist, vheap::kNil);  // the snapshot is freed
  EXPECT_EQ(fake_fossil.sent, "");            // no caller, nothing sent
}

struct MoveCase {
  const char* name;
  std::vector<uint16_t> keys;  // before the closing E
  std::vector<WindowPlace> shown;
};

TEST_F(ZoomTest, EveryKeyOfTheTable) {
  const std::vector<MoveCase> cases = {
      {"X seven times from 1",
       {Key('x'), Key('x'), Key('x'), Key('x'), Key('x'), Key('x'), Key('x'), Key('x')},
       {{1, 1}, {11, 1}, {21, 1}, {31, 1}, {41, 1}, {51, 1}, {61, 1}, {70, 1}, {70, 1}}},
      {"Z", {Key('x'), Key('k'), Key('z'), Key('z')}, {{1, 1}, {11, 1}, {12, 1}, {2, 1}, {1, 1}}},
      {"A to 23",
       {Key('a'), Key('a'), Key('a'), Key('a'), Key('a'), Key('a'), Key('a'), Key('a')},
       {{1, 1}, {1, 4}, {1, 7}, {1, 10}, {1, 13}, {1, 16}, {1, 19}, {1, 22}, {1, 23}}},
      {"Q from 2 to 1", {Key('m'), Key('q'), Key('q')}, {{1, 1}, {1, 2}, {1, 1}, {1, 1}}},
      {"I M J K",
       {Key('i'), Key('j'), Key('m'), Key('k'), Key('i'), Key('j')},
       {{1, 1}, {1, 1}, {1, 1}, {1, 2}, {2, 2}, {2, 1}, {1, 1}}},
      {"K stops at 70",
       {Key('x'), Key('x'), Key('x'), Key('x'), Key('x'), Key('x'), Key('k'), Key('k'), Key('k'),
        Key('k')},
       {{1, 1},
        {11, 1},
        {21, 1},
        {31, 1},
        {41, 1},
        {51, 1},
        {61, 1},
        {62, 1},
        {63, 1},
        {64, 1},
        {65, 1}}},
      {"M stops at 23",
       {Key('a'), Key('a'), Key('a'), Key('a'), Key('a'), Key('a'), Key('a'), Key('m'), Key('m')},
       {{1, 1}, {1, 4}, {1, 7}, {1, 10}, {1, 13}, {1, 16}, {1, 19}, {1, 22}, {1, 23}, {1, 23}}},
      {"Enter and Backspace",
       {Key('k'), kEnter, kEnter, Key('k'), kBackspace, kBackspace, kBackspace},
       {{1, 1}, {2, 1}, {1, 2}, {1, 3}, {2, 3}, {1, 2}, {1, 1}, {1, 1}}},
      {"R", {Key('x'), Key('a'), Key('r')}, {{1, 1}, {11, 1}, {11, 4}, {1, 1}}},
      // A cursor key acts as the letter of its scan code: Right (4Dh) as M, PgDn (51h) as Q,
      // PgUp (49h) as I, Left (4Bh) as K; Up (48h, "H") and Down (50h, "P") do nothing.
      {"cursor keys",
       {kRight, kRight, kDown, kPgDn, kUp, kLeft, kPgUp},
       {{1, 1}, {1, 2}, {1, 3}, {1, 3}, {1, 1}, {1, 1}, {2, 1}, {2, 1}}},
      {"ESC and Ctrl-R are no keys here",
       {Key('x'), kEsc, kCtrlR},
       {{1, 1}, {11, 1}, {11, 1}, {11, 1}}},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint16_t> keys = c.keys;
    keys.push_back(Key('E'));
    EXPECT_EQ(Zoom(keys), c.shown);
  }
}

struct CentreCase {
  int column, row;  // where the cursor stood, 1-based
  WindowPlace window;
};

TEST_F(ZoomTest, CCentresOnTheSavedCursor) {
  const std::vector<CentreCase> cases = {
      {5, 2, {1, 1}},     {75, 20, {70, 18}}, {10, 3, {1, 1}},    {9, 4, {1, 2}},
      {69, 25, {60, 23}}, {70, 1, {70, 1}},   {80, 25, {70, 23}},
  };
  for (const CentreCase& c : cases) {
    BootDoorMachine();
    pc::SetCursorOnPage(0, pc::CursorPlace{c.column - 1, c.row - 1});
    EXPECT_EQ(Zoom({Key('x'), Key('c'), Key('e')}),
              (std::vector<WindowPlace>{{1, 1}, {11, 1}, c.window}))
        << c.column << "," << c.row;
  }
}

struct TallCase {
  const char* video;
  int enlarged_rows;
  int last_y;
};

// On taller screens the window has more enlarged rows and stops where the last of them shows
// the screen's last row.
TEST_F(ZoomTest, TallerScreensKeepTheWindowOnTheScreen) {
  for (const TallCase& c :
       {TallCase{"color:25", 3, 23}, TallCase{"color:43", 5, 39}, TallCase{"color:50", 6, 45}}) {
    SCOPED_TRACE(c.video);
    BootDoorMachine(c.video);
    // C centres on the bottom row as far as the window can go; A and M go no further.
    pc::SetCursorOnPage(0, pc::CursorPlace{0, pc::ScreenRows() - 1});
    EXPECT_EQ(Zoom({Key('c'), Key('a'), Key('m'), Key('e')}),
              (std::vector<WindowPlace>{{1, 1}, {1, c.last_y}, {1, c.last_y}, {1, c.last_y}}));
  }
}

TEST_F(ZoomTest, TheLowestEnlargedRowShowsTheScreensLastRowOnTallerScreens) {
  for (const TallCase& c :
       {TallCase{"color:25", 3, 23}, TallCase{"color:43", 5, 39}, TallCase{"color:50", 6, 45}}) {
    SCOPED_TRACE(c.video);
    BootDoorMachine(c.video);
    pc::SetCursorOnPage(0, pc::CursorPlace{0, pc::ScreenRows() - 1});
    std::vector<std::optional<testing::BlockLetter>> lowest;
    static std::vector<std::optional<testing::BlockLetter>>* out = nullptr;
    out = &lowest;
    static int rows = 0;
    rows = c.enlarged_rows;
    static int waits = 0;
    waits = 0;
    pc::SetKeyboardFeeder([] {
      if (!in_zoom || pc::KeyWordWaiting()) return;
      if (++waits == 2) {
        out->push_back(ReadBlockLetter(0, rows - 1));
        out->push_back(ReadBlockLetter(0, rows));
      }
      pc::PushKeyWord(waits == 1 ? 'c' : 'e');
    });
    pc::PushKeyWord(kCtrlR);
    GetKey();
    ASSERT_EQ(lowest.size(), 2u);
    ASSERT_TRUE(lowest[0].has_value());
    EXPECT_EQ(lowest[0]->ch, PlaceCell(1, pc::ScreenRows()) & 0xFF);
    EXPECT_EQ(lowest[0]->attribute, pc::ScreenRows());
    EXPECT_FALSE(lowest[1].has_value());  // below the window the screen is clear
  }
}

struct MappingCase {
  uint8_t ch;
  uint8_t shown;  // the block letter drawn; 0 for a blank block
};

TEST_F(ZoomTest, BoxDrawingIsEnlargedAsLinesAndStarsAndTheRestAsItself) {
  const std::vector<MappingCase> cases = {
      {179, '|'}, {186, '|'}, {196, '-'}, {205, '-'}, {169, '*'}, {170, '*'}, {180, '*'},
      {185, '*'}, {187, '*'}, {195, '*'}, {197, '*'}, {201, '*'}, {204, '*'}, {206, '*'},
      {218, '*'}, {'A', 'A'}, {'z', 'z'}, {178, 0},   {219, 0},   {128, 0},
  };
  for (const MappingCase& c : cases) {
    BootDoorMachine();
    PutCell(1, 1, uint16_t(0x1E00 | c.ch));
    static std::optional<testing::BlockLetter> shown;
    static bool blank = false;
    shown.reset();
    pc::SetKeyboardFeeder([] {
      if (!in_zoom || pc::KeyWordWaiting()) return;
      shown = ReadBlockLetter(0, 0);
      blank = true;
      for (int i = 0; i < 64; ++i) blank = blank && GetCell(1 + i % 8, 1 + i / 8) == 0x1E20;
      pc::PushKeyWord('e');
    });
    pc::PushKeyWord(kCtrlR);
    GetKey();
    if (c.shown == 0) {
      EXPECT_TRUE(blank) << int(c.ch);
    } else {
      ASSERT_TRUE(shown.has_value()) << int(c.ch);
      EXPECT_EQ(shown->ch, c.shown) << int(c.ch);
      EXPECT_EQ(shown->attribute, 0x1E) << int(c.ch);
    }
  }
}

// A caller on COM1 in door mode, who sees every picture and then the screen as it was.
class RemoteZoomTest : public ZoomTest {
 protected:
  void SetUp() override {
    ZoomTest::SetUp();
    ConnectCaller();
    SetDoorMode(true);
    comm_port = 1;
  }
};

TEST_F(RemoteZoomTest, TheCallerReceivesEachPictureThenTheRepaintAndTheCursor) {
  pc::SetCursorOnPage(0, pc::CursorPlace{74, 19});
  const std::vector<uint16_t> screen = SendableCells();
  EXPECT_EQ(Zoom({Key('x'), Key('a'), Key('c'), kLeft, Key('e')}),
            (std::vector<WindowPlace>{{1, 1}, {11, 1}, {11, 4}, {70, 18}, {70, 18}}));
  const std::vector<SentScreen> sent = SentScreens(fake_fossil.sent);
  ASSERT_EQ(sent.size(), 6u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(sent[i].cells, zoom_keys.screens[i]) << "picture " << i;
    EXPECT_TRUE(sent[i].line_ends) << "picture " << i;
  }
  EXPECT_EQ(sent[5].cells, screen);
  EXPECT_TRUE(fake_fossil.sent.ends_with("\r\n\x1b[20;75H"));
  EXPECT_EQ(CursorColumn(), 74);
  EXPECT_EQ(CursorRow(), 19);
  EXPECT_EQ(vheap::vblocklist, vheap::kNil);
}

TEST_F(RemoteZoomTest, CtrlRFromTheCallerOpensTheViewAndItsCursorKeysMoveIt) {
  QueueLineInput("\x12");
  TypeIntoTheView({});
  // The caller's keys come while the view waits: Left (as K), then E.
  static int waits = 0;
  waits = 0;
  pc::SetKeyboardFeeder([] {
    if (!in_zoom) return;
    testing::TypeWhenTheViewWaits();
    if (++waits == 1) QueueLineInput("\x1b[D");
    if (waits == 2) QueueLineInput("e");
  });
  EXPECT_EQ(GetKey(), 0);
  EXPECT_FALSE(in_zoom);
  EXPECT_EQ(zoom_keys.shown, (std::vector<WindowPlace>{{1, 1}, {2, 1}}));
}

TEST_F(RemoteZoomTest, CtrlRAfterEscapeFromTheCallerOpensNothing) {
  QueueLineInput("\x1b\x12");
  EXPECT_EQ(GetKey(), 18);
  EXPECT_TRUE(ext_key);
  EXPECT_EQ(fake_fossil.sent, "");
}

TEST_F(RemoteZoomTest, AHangUpClosesTheViewAndGivesEverythingBack) {
  const std::vector<uint16_t> before = ScreenCells(25);
  static int waits = 0;
  waits = 0;
  TypeIntoTheView({});
  pc::SetKeyboardFeeder([] {
    if (!in_zoom || pc::KeyWordWaiting()) return;
    if (++waits == 1) pc::PushKeyWord('x');
    if (waits == 2) fake_fossil.carrier = false;
  });
  pc::PushKeyWord(kCtrlR);
  EXPECT_EQ(GetKey(), 0);
  EXPECT_FALSE(in_zoom);
  EXPECT_EQ(ScreenCells(25), before);
  EXPECT_EQ(vheap::vblocklist, vheap::kNil);
  // Two pictures went out; the repaint stopped at once.
  const std::vector<SentScreen> sent = SentScreens(fake_fossil.sent);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_TRUE(sent[2].cells.empty());
}

TEST_F(RemoteZoomTest, SendScreenSendsRows1To23AndColumns1To79InTheirColours) {
  PutCell(1, 1, 0x1E41);  // yellow on blue
  PutCell(2, 1, 0x9C42);  // blinking light red on blue: the blink is not sent
  PutCell(80, 1, 0x0758);
  const std::vector<uint16_t> screen = SendableCells();
  SendScreen();
  const std::string& sent = fake_fossil.sent;
  EXPECT_EQ(sent.substr(0, 4 + 26), "\x1b[2J\x1b[1m\x1b[33;44mA\x1b[1m\x1b[31;44mB");
  const std::vector<SentScreen> screens = SentScreens(sent);
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_EQ(screens[0].cells, screen);
  EXPECT_TRUE(screens[0].line_ends);
  EXPECT_EQ(sent.size(), 4 + 23 * (79 * 13 + 2));
  EXPECT_EQ(GetCell(1, 1), 0x1E41);  // the local screen as it was
  EXPECT_EQ(vheap::vblocklist, vheap::kNil);
}

TEST_F(RemoteZoomTest, SendScreenStopsWhenTheCallerHangsUpAndGivesTheCopyBack) {
  pc::SetCursorOnPage(0, pc::CursorPlace{9, 9});
  const std::vector<uint16_t> before = ScreenCells(25);
  // The caller hangs up once some cells have gone.
  pc::SetVector(0x14, pc::RegisterRoutine([](pc::Registers& registers) {
                  if (registers.ah() == 0x03 && fake_fossil.sent.size() > 500) {
                    fake_fossil.carrier = false;
                  }
                  testing::FakeFossilRoutine(registers);
                }));
  SendScreen();
  EXPECT_LT(fake_fossil.sent.size(), 600u);
  EXPECT_EQ(ScreenCells(25), before);
  EXPECT_EQ(CursorColumn(), 9);
  EXPECT_EQ(CursorRow(), 9);
  EXPECT_EQ(vheap::vblocklist, vheap::kNil);
}

TEST_F(RemoteZoomTest, SendScreenOnATallerScreenSendsAllButItsLastTwoRows) {
  BootDoorMachine("color:43");
  ConnectCaller();
  SendScreen();
  const std::vector<SentScreen> screens = SentScreens(fake_fossil.sent, 41);
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_EQ(screens[0].cells.size(), 41u * 79u);
  EXPECT_EQ(screens[0].cells.back(), PlaceCell(79, 41));
  EXPECT_EQ(fake_fossil.sent.size(), 4 + 41 * (79 * 13 + 2));
}

}  // namespace
}  // namespace kit
