/*
 * Checks which variant of a display file is chosen and the exact bytes the caller is then sent.
 * Most tests write files into a test directory, show them through the real session output and
 * compare what the fake FOSSIL driver gathered. The colour prefix and the in-memory translation
 * are tested directly, without files. Caller mode, blindness and screen clearing are shared
 * session state, so tests set them after the fixture's SetUp and before showing a file.
 */
#include "kit/session/display_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kit/session/state.h"
#include "pc/bios/video_bios.h"
#include "pc/dos/dos.h"
#include "tests/support/session_machine.h"
#include "tests/support/test_directory.h"

namespace kit {
namespace {

using tests::TestDirectory;

// Spelt out apart from colours.h, so that a changed code there makes these tests fail.
const std::string kClear = "\x1b[2J";
const std::string kReset = "\x1b[0m";
const std::string kYellowOnBlue = "\x1b[1m\x1b[33;44m";

// The expected bytes rely on SetUp leaving a sighted "GR" caller with clear_before_display on.
// Sent() keeps growing until a test clears it, so tests that show several files clear it between
// them.
class DisplayFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::BootSessionMachine();
    testing::ConnectCaller();
  }
  Text Base() const { return Text(directory_.DosOf("qly1")); }
  const std::string& Sent() const { return testing::fake_fossil.sent; }

  TestDirectory directory_;
};

TEST(ColourPrefixTest, TranslatesPcColoursIntoAnsi) {
  struct Case {
    char b, f;
    std::string prefix;
  };
  // In 1E, the E is bright: it sends bold and becomes 6, which is ANSI 33, while background 1
  // becomes 44. A background of 8 or more sends the blink code and loses its high bit, so 9 also
  // gives 44. F8 keeps its blink because only the foreground comes down to 0.
  for (const Case& c :
       {Case{'1', 'E', "\x1b[1m\x1b[33;44m"}, Case{'0', '7', "\x1b[0m\x1b[37;40m"},
        Case{'0', '0', "\x1b[1m\x1b[30;40m"}, Case{'9', 'F', "\x1b[1m\x1b[5m\x1b[37;44m"},
        Case{'8', '0', "\x1b[1m\x1b[30;40m"},  // black on black drops the blink
        Case{'F', '8', "\x1b[1m\x1b[5m\x1b[30;47m"}, Case{'4', '2', "\x1b[0m\x1b[32;41m"},
        Case{'6', 'B', "\x1b[1m\x1b[36;43m"},
        Case{'1', 'e', "\x1b[0m\x1b[30;44m"},  // lower case counts as 0
        Case{'x', '3', "\x1b[0m\x1b[36;40m"}}) {
    SCOPED_TRACE((std::string{c.b, c.f}));
    EXPECT_EQ(ColourPrefix(uint8_t(c.b), uint8_t(c.f)).str(), c.prefix);
  }
}

TEST_F(DisplayFileTest, ThePipeCodeFileComesBeforeTheAtCodeFile) {
  directory_.Write("qly1.kmz", "K");
  directory_.Write("qly1.pcb", "P");
  directory_.Write("qly1.ans", "A");
  ShowDisplayFile(Base());
  // No colour code has been read yet, so K follows a bare reset; the last reset is sent after the
  // loop.
  EXPECT_EQ(Sent(), kClear + "\r\n" + kReset + "K" + kReset);
}

TEST_F(DisplayFileTest, TheAtCodeFileComesBeforeTheAnsiFile) {
  directory_.Write("qly1.pcb", "P");
  directory_.Write("qly1.ans", "A");
  graphics_mode = "NG";
  ShowDisplayFile(Base());
  EXPECT_EQ(Sent(), kClear + "\r\nP");
}

TEST_F(DisplayFileTest, ColourCodesBecomeAnsiForAColourCaller) {
  directory_.Write("qly1.kmz", "|C1EHi\r\n");
  ShowDisplayFile(Base());
  const std::string each = kReset + kYellowOnBlue;
  // The first pair comes from the code itself: the loop's reset, then the new prefix. After that
  // each character, CR and LF included, carries its own reset and prefix.
  EXPECT_EQ(Sent(),
            kClear + "\r\n" + each + each + "H" + each + "i" + each + "\r" + each + "\n" + kReset);
  // The console shows the same colours: bright yellow on blue.
  EXPECT_EQ(pc::ScreenCell(0, 1), 0x1E00 | 'H');
}

TEST_F(DisplayFileTest, ColourCodesToAPlainCallerProduceNothing) {
  directory_.Write("qly1.kmz", "|C1E|C07Hi|C9F");
  graphics_mode = "NG";
  ShowDisplayFile(Base());
  EXPECT_EQ(Sent(), kClear + "\r\nHi");
}

// The mode stays "GR", so the prefix is still worked out; it is ColorCode that holds it back. The
// clear does not pass through ColorCode and still goes out.
TEST_F(DisplayFileTest, ABlindColourCallerGetsTheTextWithoutColour) {
  directory_.Write("qly1.kmz", "|C1EHi");
  blind_mode = true;
  ShowDisplayFile(Base());
  EXPECT_EQ(Sent(), kClear + "\r\nHi");
}

TEST_F(DisplayFileTest, OtherCodesAreShownAsText) {
  struct Case {
    const char* file_name;
    std::string content;
    std::string shown;
  };
  // A lead character takes the next one with it, so "|X" and "||" each go out as a pair. The other
  // format's lead is an ordinary character.
  for (const Case& c : {Case{"qly1.kmz", "|X@C1E||", "|X@C1E||"},
                        Case{"qly1.pcb", "|C1E@C", "|C1E@C"}, Case{"qly1.pcb", "@X1E!", "!"}}) {
    SCOPED_TRACE(c.content);
    // A .kmz left by an earlier case would be chosen before this case's .pcb.
    std::filesystem::remove(directory_.PathOf("qly1.kmz"));
    directory_.Write(c.file_name, c.content);
    testing::fake_fossil.sent.clear();
    graphics_mode = "NG";
    ShowDisplayFile(Base());
    EXPECT_EQ(Sent(), kClear + "\r\n" + c.shown);
  }
}

TEST_F(DisplayFileTest, AtCodesSetTheColourAsPipeCodesDo) {
  directory_.Write("qly1.pcb", "@X1EA@Y");
  ShowDisplayFile(Base());
  const std::string each = kReset + kYellowOnBlue;
  // "@Y" is sent as one piece, so its two characters share a single reset and prefix.
  EXPECT_EQ(Sent(), kClear + "\r\n" + each + each + "A" + each + "@Y" + kReset);
}

TEST_F(DisplayFileTest, TheColumnCodeMovesRightWithSpaces) {
  struct Case {
    int cursor_column;  // 0-based
    std::string content;
    std::string sent;
  };
  // From cursor column 0, which counts as 1, "|P20" sends 20 - 1 = 19 spaces. After "ab" the
  // column is 3, so "|P05" sends 2; this holds only if "ab" reaches the screen before the cursor
  // is asked for. "2x" is no number and counts as column 0, but both characters are still
  // swallowed.
  for (const Case& c : {Case{0, "|P20X", std::string(19, ' ') + "X"}, Case{19, "|P20X", "X"},
                        Case{40, "|P20X", "X"}, Case{0, "ab|P05X", "ab  X"}, Case{0, "|P2xX", "X"},
                        Case{0, "|P01X", "X"}}) {
    SCOPED_TRACE(c.content + " from column " + std::to_string(c.cursor_column));
    directory_.Write("codes.kmz", c.content);
    pc::SetCursorOnPage(0, {c.cursor_column, 3});
    testing::fake_fossil.sent.clear();
    graphics_mode = "NG";
    // Called directly, because ShowDisplayFile would first send a clear and a line end and so move
    // the cursor set above.
    EXPECT_TRUE(ShowPipeCodeFile(Text(directory_.DosOf("codes.kmz"))));
    EXPECT_EQ(Sent(), c.sent);
  }
}

TEST_F(DisplayFileTest, ACodeCutOffByTheEndIsCompletedWithCtrlZ) {
  directory_.Write("cut.kmz", "A|C1");
  EXPECT_TRUE(ShowPipeCodeFile(Text(directory_.DosOf("cut.kmz"))));
  // The missing foreground reads as Ctrl-Z, which is no hex digit and counts as 0: black on blue.
  EXPECT_EQ(Sent(), kReset + "A" + kReset + "\x1b[0m\x1b[30;44m" + kReset);

  directory_.Write("cut.kmz", "AB|");
  testing::fake_fossil.sent.clear();
  graphics_mode = "NG";
  EXPECT_TRUE(ShowPipeCodeFile(Text(directory_.DosOf("cut.kmz"))));
  EXPECT_EQ(Sent(), "AB|\x1a");
}

TEST_F(DisplayFileTest, ACtrlZEndsACodeFile) {
  // The literal is split because C and D are hex digits and would otherwise be read as part of the
  // \x1a escape.
  directory_.Write("qly1.kmz",
                   "AB\x1a"
                   "CD");
  graphics_mode = "NG";
  ShowDisplayFile(Base());
  EXPECT_EQ(Sent(), kClear + "\r\nAB");
}

TEST_F(DisplayFileTest, AnAnsiFileIsSentRawEvenToABlindCaller) {
  const std::string ansi = "\x1b[1;31mRed\x1a\x1b[0m\r\n";
  directory_.Write("qly1.ans", ansi);
  blind_mode = true;
  ShowDisplayFile(Base());
  // The second clear is SendRawFile's own and has no line end. The Ctrl-Z inside the file does not
  // stop a raw file.
  EXPECT_EQ(Sent(), kClear + "\r\n" + kClear + ansi);
}

TEST_F(DisplayFileTest, AColourCallerWithoutAnAnsiFileGetsThePlainOne) {
  directory_.Write("qly1.asc", "Plain \x1b text\r\n");
  ShowDisplayFile(Base());
  // Three clears: one from the first call, one from the nested call made as "NG", and one from
  // SendRawFile once the .asc file is open.
  EXPECT_EQ(Sent(), kClear + "\r\n" + kClear + "\r\n" + kClear + "Plain \x1b text\r\n");
  EXPECT_EQ(graphics_mode.text(), Text("GR"));
}

TEST_F(DisplayFileTest, APlainCallerGetsNoAnsiFile) {
  directory_.Write("qly1.ans", "\x1b[1mcolour");
  graphics_mode = "NG";
  ShowDisplayFile(Base());
  EXPECT_EQ(Sent(), kClear + "\r\n");
}

TEST_F(DisplayFileTest, NoFileShowsNothingButTheClear) {
  ShowDisplayFile(Base());
  // The second clear comes from the nested "NG" attempt; SendRawFile clears only after a
  // successful open, so it adds none.
  EXPECT_EQ(Sent(), kClear + "\r\n" + kClear + "\r\n");
  EXPECT_EQ(graphics_mode.text(), Text("GR"));
  testing::fake_fossil.sent.clear();
  clear_before_display = false;
  directory_.Write("qly1.asc", "x");
  ShowDisplayFile(Base());
  EXPECT_EQ(Sent(), "x");
}

TEST_F(DisplayFileTest, TrailingBlanksOfTheBaseNameAreDropped) {
  directory_.Write("qly1.kmz", "K");
  graphics_mode = "NG";
  ShowDisplayFile(Base() + " \t ");
  EXPECT_EQ(Sent(), kClear + "\r\nK");
}

TEST_F(DisplayFileTest, ALockedCodeFileCountsAsMissing) {
  directory_.Write("qly1.kmz", "K");
  directory_.Write("qly1.pcb", "P");
  // While this handle is open, ShowPipeCodeFile cannot open the .kmz and returns false, which lets
  // the search go on to the .pcb. The handle must therefore stay open until the output has been
  // checked.
  const pc::DosResult lock =
      pc::DosOpen(directory_.DosOf("qly1.kmz"), pc::kAccessRead | pc::kShareDenyAll);
  ASSERT_FALSE(lock.carry);
  graphics_mode = "NG";
  ShowDisplayFile(Base());
  EXPECT_EQ(Sent(), kClear + "\r\nP");
  pc::DosClose(lock.ax);
}

// The translation alone, on content in memory and an output that only records.
struct RecordedOutput final : CodeFileOutput {
  void Send(const Text& text) override { sent += text.str(); }
  // Send does not move this column, so a test sets the position that a column code will see.
  unsigned CursorColumn() override { return column; }
  std::string sent;
  unsigned column = 1;
};

TEST(TranslateCodeFileTest, WorksOnContentInMemoryUpToItsCtrlZ) {
  // There is no fixture here, so state left by an earlier test, such as blind_mode, has to be
  // reset first.
  ResetSessionState();
  graphics_mode = "NG";
  RecordedOutput output;
  output.column = 3;
  TranslateCodeFile("a|P05@X1E\x1a|C1E", CodeFormat::kPipeCodes, output);
  // Column 5 from the fixed column 3 gives two spaces, and nothing after the Ctrl-Z is read.
  EXPECT_EQ(output.sent, "a  @X1E");
  output.sent.clear();
  TranslateCodeFile("@X1E|P05", CodeFormat::kAtCodes, output);
  EXPECT_EQ(output.sent, "|P05");
}

}  // namespace
}  // namespace kit
