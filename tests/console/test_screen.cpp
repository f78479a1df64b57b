/*
 * Draws into the stored screen and checks both the cells and dirty ranges this leaves behind and
 * the bytes that a flush sends to the terminal. Drawing changes stored cells; Flush or FlushRow
 * sends the difference, and the memory console records what the terminal then shows. TeletypeWrite
 * flushes by itself at its end. Window corners and window positions count from 1, while PutText,
 * Screen().At and the shown cells count from 0. Further tests cover colour codes, code pages, line
 * input and the plain stream backend.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console/backend.h"
#include "console/codepage.h"
#include "console/screen.h"
#include "console/stdio.h"

namespace kelmo {
namespace {

// Reads characters from the stored screen, not from what was flushed, with row and column counted
// from 0. Attributes are left out.
std::string Row(int row, int from, int count) {
  std::string s;
  for (int c = from; c < from + count; ++c) s.push_back(static_cast<char>(Screen().At(row, c).ch));
  return s;
}

TEST(ScreenDrawing, PutTextIsCutAtColumn79) {
  UseMemoryBackend();
  PutText(75, 3, "0123456789", 0x1F);
  EXPECT_EQ(Row(3, 75, 5), "01234");
  EXPECT_EQ(Screen().At(3, 80).ch, ' ');  // the stored columns beyond 79 stay untouched
  EXPECT_EQ(Screen().At(3, 79).attr, 0x1F);
  // DirtyEnd is the last changed column itself, not one past it.
  EXPECT_EQ(Screen().DirtyEnd(3), 79);
  // Text that starts past the edge or is empty must not mark the row, or a flush would visit it
  // for nothing.
  PutText(80, 4, "x", 7);
  EXPECT_FALSE(Screen().RowDirty(4));
  PutText(0, 4, "", 7);
  EXPECT_FALSE(Screen().RowDirty(4));
}

TEST(ScreenDrawing, WriteAtClipsToTheWindow) {
  UseMemoryBackend();
  // Both corners belong to the window: columns 11 to 20 and rows 6 to 8 are stored columns 10 to
  // 19 and rows 5 to 7.
  SetWindow(11, 6, 20, 8);    // 10 x 3
  WriteAt(1, 4, "below", 7);  // y one more than the height
  for (int r = 0; r < 25; ++r) EXPECT_FALSE(Screen().RowDirty(r)) << r;
  // Window column 10 is stored column 10 + 10 - 1 = 19, the last one inside. The rest is cut off,
  // not wrapped to the next row.
  WriteAt(10, 1, "xyz", 0x70);  // x equal to the width: one character
  EXPECT_EQ(Row(5, 19, 3), "x  ");
  WriteAt(11, 2, "no", 7);  // start beyond the right edge
  EXPECT_EQ(Row(6, 10, 12), std::string(12, ' '));
  // From window column 2 there is room for 10 - 1 = 9 characters, so 300 becomes 9 and the cells
  // on both sides stay blank.
  WriteRepeated(2, 3, 300, 0x1E, '=');  // count is cut to the window
  EXPECT_EQ(Row(7, 10, 11), " ========= ");
}

TEST(ScreenDrawing, FillWindowAndTheBlinkMask) {
  UseMemoryBackend();
  SetWindow(2, 2, 4, 3);
  FillWindow('#', 0x9F);
  EXPECT_EQ(Row(1, 0, 5), " ### ");
  EXPECT_EQ(Row(2, 0, 5), " ### ");
  EXPECT_EQ(Screen().At(2, 3).attr, 0x9F);
  ClearWindow('.', 0x9F);  // mask off: attribute passes unchanged
  EXPECT_EQ(Screen().At(1, 1).attr, 0x9F);
  // From here on ClearWindow, DrawText and DrawRepeated clear the top attribute bit: 0x9F becomes
  // 0x1F and 0xCE becomes 0x4E.
  SetBlinkMask(true);
  ClearWindow('.', 0x9F);
  EXPECT_EQ(Screen().At(1, 1).attr, 0x1F);
  DrawText(1, 1, "A", 0xCE);
  EXPECT_EQ(Screen().At(1, 1).attr, 0x4E);
  DrawRepeated(1, 2, 2, 0xF0, '-');
  EXPECT_EQ(Screen().At(2, 2).attr, 0x70);
  WriteAt(1, 1, "B", 0xCE);  // the plain operations never mask
  EXPECT_EQ(Screen().At(1, 1).attr, 0xCE);
}

TEST(ScreenWindow, ShrinkGrowCentreAndRegionSize) {
  UseMemoryBackend();
  SetWindow(11, 6, 20, 8);
  // Two bytes per cell, character and attribute: 10 * 3 * 2 = 60.
  EXPECT_EQ(RegionSize(), 60);
  EXPECT_EQ(CentreColumn(), 5);
  // Takes one cell off each side, so 10 x 3 becomes 8 x 1.
  ShrinkWindow();
  EXPECT_EQ(OutputWindow().left, 11);
  EXPECT_EQ(OutputWindow().bottom, 6);
  EXPECT_EQ(RegionSize(), 8 * 1 * 2);
  // Two steps out after one step in: the left edge goes 10, 11, 9 and the right edge 19, 18, 20.
  GrowWindow();
  GrowWindow();
  EXPECT_EQ(OutputWindow().left, 9);
  EXPECT_EQ(OutputWindow().top, 4);
  EXPECT_EQ(OutputWindow().right, 20);
  SetWindow(1, 1, 80, 25);
  GrowWindow();  // already at the border: stays there
  EXPECT_EQ(OutputWindow().left, 0);
}

TEST(ScreenWindow, SaveAndRestoreRegion) {
  UseMemoryBackend();
  SetWindow(11, 6, 20, 8);
  // Each row gets its own text and attribute (0x11, 0x21, 0x31), so a mix-up of rows or of the two
  // bytes in a pair would show.
  for (int y = 1; y <= 3; ++y) {
    WriteAt(1, y, std::string("abcdefghij").substr(static_cast<std::size_t>(y - 1)),
            static_cast<Attribute>(0x10 * y + 1));
  }
  const std::vector<std::uint8_t> saved = SaveRegion();
  ASSERT_EQ(saved.size(), 60u);
  EXPECT_EQ(saved[0], 'a');
  EXPECT_EQ(saved[1], 0x11);
  EXPECT_EQ(saved[20], 'b');  // row 2 starts after 10 pairs
  Flush();
  FillWindow('X', 0x4F);
  // Empties the dirty ranges left by FillWindow, so the DirtyEnd values below can come only from
  // RestoreRegion.
  Flush();
  ASSERT_TRUE(RestoreRegion(saved));
  for (int r = 5; r <= 7; ++r) EXPECT_EQ(Screen().DirtyEnd(r), 19);
  EXPECT_EQ(Row(5, 10, 10), "abcdefghij");
  EXPECT_EQ(Row(7, 10, 10), "cdefghij  ");
  EXPECT_EQ(Screen().At(7, 12).attr, 0x31);
  // One byte short of the 60 needed. Both directions must refuse the buffer as a whole.
  std::vector<std::uint8_t> small(59);
  EXPECT_FALSE(RestoreRegion(small));
  EXPECT_FALSE(SaveRegion(std::span<std::uint8_t>(small)));
}

TEST(ScreenWindow, RestoreStateBringsBackWindowCursorAttrShape) {
  UseMemoryBackend();
  SetWindow(5, 5, 30, 10);
  MoveCursor(3, 2);
  SetCurrentAttr(0x1E);
  BlockCursor();
  // The state holds the cursor relative to the window. With the window's left and top at 4,
  // position 3, 2 is absolute column 4 + 3 - 1 = 6 and row 5.
  const WindowState inner = SaveState();
  EXPECT_EQ(inner.cursor_x, 3);
  EXPECT_EQ(inner.cursor_y, 2);
  SetWindow(1, 1, 80, 25);
  MoveCursor(70, 20);
  SetCurrentAttr(7);
  HideCursor();
  RestoreState(inner);
  EXPECT_EQ(OutputWindow().left, 4);
  EXPECT_EQ(OutputWindow().bottom, 9);
  EXPECT_EQ(CursorColumn(), 3);
  EXPECT_EQ(CursorRow(), 2);
  EXPECT_EQ(AbsCursorColumn(), 6);
  EXPECT_EQ(AbsCursorRow(), 5);
  EXPECT_EQ(CurrentAttr(), 0x1E);
  EXPECT_EQ(CursorShape(), kCursorBlock);
}

TEST(Teletype, WrapsScrollsAndHandlesControls) {
  MemoryConsole& con = UseMemoryBackend();
  SetWindow(1, 1, 80, 25);
  // The 80 characters fill row 0, and the next one lands at the start of row 1.
  TeletypeWrite(std::string(80, 'a') + "b");
  EXPECT_EQ(Screen().At(1, 0).ch, 'b');
  EXPECT_EQ(AbsCursorColumn(), 1);
  EXPECT_EQ(AbsCursorRow(), 1);
  EXPECT_EQ(con.ShownRowText(1).substr(0, 2), "b ");  // flushed at the end of the write

  // After 'z' the cursor is in column 1. The first backspace brings it to 0 and the second to
  // column 79 of the same row, where 'q' is written.
  TeletypeWrite("\r\x07z\b\bq");  // bell ignored; backspace at the left edge goes right
  EXPECT_EQ(Screen().At(1, 0).ch, 'z');
  EXPECT_EQ(Screen().At(1, 79).ch, 'q');
  EXPECT_EQ(AbsCursorRow(), 2);  // 'q' in the last column wrapped the cursor
  EXPECT_EQ(AbsCursorColumn(), 0);

  SetWindow(1, 1, 80, 25);
  // On the bottom row, so the line feed has no row to move to and must scroll.
  MoveCursor(1, 25);
  SetCurrentAttr(0x1F);
  PutText(0, 1, "second", 7);
  TeletypeWrite("last\r\nnew");
  EXPECT_EQ(Row(0, 0, 6), "second");  // scrolled up one row
  EXPECT_EQ(Row(23, 0, 4), "last");
  EXPECT_EQ(Row(24, 0, 4), "new ");
  EXPECT_EQ(Screen().At(24, 50).attr, 0x1F);  // the new bottom row in CurrentAttr
  EXPECT_EQ(AbsCursorRow(), 24);

  TeletypeWrite("\n");  // line feed keeps the column
  EXPECT_EQ(AbsCursorColumn(), 3);
}

TEST(Teletype, ScrollsOnlyTheWindow) {
  UseMemoryBackend();
  PutText(0, 0, "outside", 7);
  SetWindow(1, 2, 10, 3);
  MoveCursor(1, 1);
  // Three lines in a window of two rows: "one" scrolls out, and row 0 above the window must keep
  // its text.
  TeletypeWrite("one\r\ntwo\r\nthree");
  EXPECT_EQ(Row(0, 0, 7), "outside");
  EXPECT_EQ(Row(1, 0, 5), "two  ");
  EXPECT_EQ(Row(2, 0, 5), "three");
}

TEST(Flushing, WritesOnlyChangedCellsAndRepaintsAfterReload) {
  MemoryConsole& con = UseMemoryBackend();
  FillWindow(' ', 7);
  Flush();
  // The first flush has brought the terminal in line with the stored cells, so the count must not
  // move in the second.
  const int flushes = con.Flushes();
  Flush();  // nothing changed: nothing written
  EXPECT_EQ(con.Flushes(), flushes);

  PutText(0, 5, "Q", 0x70);  // a single change in column 0 still goes out
  Flush();
  EXPECT_EQ(con.ShownCellAt(5, 0).ch, 'Q');
  EXPECT_EQ(con.ShownCellAt(5, 0).attr, 0x70);
  EXPECT_NE(con.LastFlushOutput().find('Q'), std::string::npos);
  EXPECT_LT(con.LastFlushBytes(), 40u);

  PutText(0, 5, "Q", 0x70);  // rewritten unchanged: no cell goes out
  Flush();
  EXPECT_EQ(con.LastFlushOutput().find('Q'), std::string::npos);

  ReloadFromConsole();  // contents unknown: every row is written again
  Flush();
  const std::string all = con.LastFlushOutput();
  EXPECT_NE(all.find('Q'), std::string::npos);
  for (int r = 1; r <= 25; ++r) {
    // Looks for the cursor move to the start of each row; terminal rows count from 1.
    EXPECT_NE(all.find("\x1b[" + std::to_string(r) + "H"), std::string::npos) << r;
  }
}

TEST(Flushing, FlushRowWritesThatRowOnly) {
  MemoryConsole& con = UseMemoryBackend();
  PutText(0, 2, "two", 7);
  PutText(0, 24, "status", 0x70);
  FlushRow(24);
  EXPECT_EQ(con.ShownRowText(24).substr(0, 6), "status");
  EXPECT_EQ(con.ShownCellAt(2, 0).ch, ' ');
  // Row 2 has to stay marked, or the later Flush would not send it.
  EXPECT_TRUE(Screen().RowDirty(2));
  Flush();
  EXPECT_EQ(con.ShownRowText(2).substr(0, 3), "two");
}

TEST(Flushing, CursorShapesReachTheTerminal) {
  MemoryConsole& con = UseMemoryBackend();
  HideCursor();
  Flush();
  EXPECT_NE(con.LastFlushOutput().find("\x1b[?25l"), std::string::npos);
  BlockCursor();
  // Coming back from a hidden cursor takes two sequences, one to show it and one to set the block
  // shape.
  Flush();
  EXPECT_NE(con.LastFlushOutput().find("\x1b[?25h"), std::string::npos);
  EXPECT_NE(con.LastFlushOutput().find("\x1b[2 q"), std::string::npos);
  NormalCursor();
  MoveCursor(10, 3);
  Flush();
  EXPECT_NE(con.LastFlushOutput().find("\x1b[4 q"), std::string::npos);
  EXPECT_EQ(con.ShownCursorColumn(), 9);
  EXPECT_EQ(con.ShownCursorRow(), 2);
}

TEST(Colours, EveryPcColourMapsToItsAnsiCode) {
  // PC order: black blue green cyan red magenta brown grey; ANSI swaps blue/red, cyan/brown.
  const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int fg = 0; fg < 16; ++fg) {
    // Colours 8 to 15 use the bright codes from 90: light red, 12, is 90 + ansi[4] = 91.
    const std::string want = "0;" + std::to_string((fg < 8 ? 30 : 90) + ansi[fg & 7]) + ";40";
    EXPECT_EQ(SgrFor(static_cast<Attribute>(fg)), want) << fg;
  }
  for (int bg = 0; bg < 8; ++bg) {
    EXPECT_EQ(SgrFor(static_cast<Attribute>(bg << 4 | 7)), "0;37;" + std::to_string(40 + ansi[bg]));
    // The top attribute bit selects a bright background, 100 and up, and not blinking.
    EXPECT_EQ(SgrFor(static_cast<Attribute>(0x80 | bg << 4 | 7)),
              "0;37;" + std::to_string(100 + ansi[bg]));
  }
  EXPECT_EQ(SgrFor(0x1F), "0;97;44");
}

TEST(Colours, OnlyChangedAttributesAreSent) {
  MemoryConsole& con = UseMemoryBackend();
  Flush();
  PutText(0, 0, "aaaa", 0x1F);
  PutText(0, 1, "bbbb", 0x1F);
  Flush();
  const std::string out = con.LastFlushOutput();
  // find and rfind agree when the sequence occurs no more than once, so the second row must not
  // repeat the colour.
  EXPECT_EQ(out.find("0;97;44m"), out.rfind("0;97;44m"));
}

// Once the terminal's colours are known, only the colour that changed is sent.
TEST(Colours, ChangedColourAloneIsSent) {
  struct Case {
    Attribute from, to;
    const char* sgr;
  } cases[] = {
      {0x1F, 0x1E, "93"},     // foreground only: white to yellow
      {0x1F, 0x4F, "41"},     // background only: blue to red
      {0x1F, 0x70, "30;47"},  // both
      {0x07, 0x87, "100"},    // the bright-background bit is a background change
      {0x87, 0x07, "40"},    {0x0C, 0x04, "31"},  // light red to red: the bright foreground goes
  };
  for (const Case& c : cases) {
    MemoryConsole& con = UseMemoryBackend();
    PutText(0, 0, "a", c.from);
    // Makes the first colour known to the flush code; without this step the second would be sent
    // whole.
    Flush();
    PutText(1, 0, "b", c.to);
    Flush();
    // The 'b' directly after the 'm' ties the colour to its cell and rules out further parameters
    // behind it.
    EXPECT_NE(con.LastFlushOutput().find(std::string("\x1b[") + c.sgr + "mb"), std::string::npos)
        << int(c.from) << " -> " << int(c.to) << ": " << con.LastFlushOutput();
    EXPECT_EQ(con.LastFlushOutput().find("\x1b[0;"), std::string::npos);
  }
  // Contents unknown again: the next colour is sent whole.
  MemoryConsole& con = UseMemoryBackend();
  PutText(0, 0, "a", 0x1F);
  Flush();
  ReloadFromConsole();
  Flush();
  EXPECT_NE(con.LastFlushOutput().find("\x1b[0;97;44ma"), std::string::npos);
}

TEST(CodePage, GlyphsOfBothCodePages) {
  struct Case {
    unsigned char oem;
    CodePage cp;
    char32_t want;
  };
  const Case cases[] = {
      {0xC4, CodePage::k866, U'\u2500'}, {0xCD, CodePage::k866, U'\u2550'},
      {0xC9, CodePage::k866, U'\u2554'}, {0xB3, CodePage::k866, U'\u2502'},
      {0xDB, CodePage::k866, U'\u2588'}, {0x80, CodePage::k866, U'\u0410'},
      {0xAF, CodePage::k866, U'\u043F'}, {0xE0, CodePage::k866, U'\u0440'},
      {0xF0, CodePage::k866, U'\u0401'}, {0x80, CodePage::k437, U'\u00C7'},
      {0xC4, CodePage::k437, U'\u2500'}, {0xE1, CodePage::k437, U'\u00DF'},
      {16, CodePage::k866, U'\u25BA'},   {17, CodePage::k866, U'\u25C4'},
      {24, CodePage::k866, U'\u2191'},   {25, CodePage::k866, U'\u2193'},
      {30, CodePage::k437, U'\u25B2'},   {31, CodePage::k437, U'\u25BC'},
      {1, CodePage::k866, U'\u263A'},    {127, CodePage::k866, U'\u2302'},
      {0, CodePage::k866, U' '},         {'A', CodePage::k437, U'A'},
  };
  for (const Case& c : cases) EXPECT_EQ(CellCodePoint(c.oem, c.cp), c.want) << int(c.oem);
  EXPECT_EQ(CellGlyph(0xC4, CodePage::k866), "\xe2\x94\x80");
  EXPECT_EQ(CellGlyph(0x80, CodePage::k866), "\xd0\x90");
  for (CodePage cp : {CodePage::k866, CodePage::k437}) {
    for (int b = 128; b < 256; ++b) {
      // Going to Unicode and back must give the same byte, so no two bytes of the upper half may
      // share a code point within a code page.
      EXPECT_EQ(OemOfCodePoint(CellCodePoint(static_cast<unsigned char>(b), cp), cp), b);
    }
  }
  // The euro sign has no byte in this code page; -1 lies outside the byte range and cannot be
  // mistaken for one.
  EXPECT_EQ(OemOfCodePoint(U'\u20AC', CodePage::k866), -1);
}

TEST(LineInput, EditsEchoesAndLimits) {
  MemoryConsole& con = UseMemoryBackend();
  // The literal is split after \x7f because a following 'c' would be read as part of the hex
  // escape. Backspace removes the 'b' from both text and echo, and Up is ignored.
  con.PushBytes(
      "ab\x7f"
      "c\x1b[A\r");
  EXPECT_EQ(LineInput(), "ac");
  EXPECT_EQ(Row(0, 0, 3), "ac ");
  EXPECT_EQ(AbsCursorRow(), 1);
  con.PushText(std::string(130, 'x') + "\r");
  // Of the 130 characters the last 4 are dropped, and Enter still ends the line.
  EXPECT_EQ(LineInput().size(), 126u);

  // Other control characters are neither stored nor echoed; backspace on nothing does nothing.
  MemoryConsole& fresh = UseMemoryBackend();
  fresh.PushBytes("\x7f\x01q\x1b[1;5A\tw\r");
  EXPECT_EQ(LineInput(), "qw");
  EXPECT_EQ(Row(0, 0, 3), "qw ");
}

// Sends stream output into a pipe so that a test can compare the exact bytes. The test writes
// everything before Drain reads, so the output has to fit the pipe's buffer.
class StreamOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe(fds_), 0);
    UseStreamBackend(fds_[1]);
  }
  void TearDown() override {
    // Moves output off the pipe before the descriptors are closed.
    UseMemoryBackend();
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  std::string Drain() {
    std::string s;
    char buf[4096];
    ::close(fds_[1]);
    fds_[1] = ::dup(2);  // keeps TearDown's close harmless
    UseMemoryBackend();
    // read returns 0 only when no write end of the pipe is open, so the close above has to come
    // before this loop, or it would block.
    ssize_t n;
    while ((n = ::read(fds_[0], buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
    return s;
  }
  int fds_[2] = {-1, -1};
};

TEST_F(StreamOutput, PlainLinesKeepProgressCarriageReturns) {
  Out("\rReading 1");
  // Must add no bytes here: a plain stream has no cursor line to clear.
  ClearToEol();
  Out("\rReading 2");
  OutLine(" done");
  OutLine("\x80\x1b[31m");  // Cyrillic A, and an escape byte that must not reach a terminal
  // The carriage return before a line feed is dropped, while the one that starts a progress
  // message is kept.
  Out("a\nb\r\n");
  EXPECT_EQ(Drain(), "\rReading 1\rReading 2 done\n\xd0\x90\xe2\x86\x90[31m\na\nb\n");
}

}  // namespace
}  // namespace kelmo
