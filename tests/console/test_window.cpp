#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/backend.h"
#include "console/screen.h"
#include "console/window.h"
#include "support/screen_support.h"

namespace kelmo {
namespace {

using test::At;
using test::Snapshot;

constexpr int kRows = 25;

// A screen where every cell differs from its neighbours in character and attribute, so that a
// cell restored from the wrong place shows.
void PaintPattern() {
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kScreenColumns; ++c) {
      const char ch = static_cast<char>('A' + (r * 7 + c) % 26);
      const auto attr = static_cast<Attribute>(0x10 + (r * 3 + c) % 0x60);
      PutText(c, r, std::string(1, ch), attr);
    }
  }
}

struct Rect {
  int x1, y1, x2, y2;
};
Rect Current() {
  const WindowRect& w = OutputWindow();
  return {w.left + 1, w.top + 1, w.right + 1, w.bottom + 1};
}
void ExpectRect(const Rect& r, int x1, int y1, int x2, int y2) {
  EXPECT_EQ(r.x1, x1);
  EXPECT_EQ(r.y1, y1);
  EXPECT_EQ(r.x2, x2);
  EXPECT_EQ(r.y2, y2);
}

bool Inside(int x, int y, int x1, int y1, int x2, int y2) {
  return x >= x1 && x <= x2 && y >= y1 && y <= y2;
}

// Each test starts on the pattern and must leave exactly that screen and drawing state.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console_ = &UseMemoryBackend(kRows);
    WindowShadow() = true;
    SetSaveAreaBudgetForTesting(-1);
    SetFreeMemoryForTesting(std::nullopt);
    PaintPattern();
    SetWindow(1, 1, 80, kRows);
    before_ = Snapshot(kRows);
    state_ = SaveState();
  }
  void TearDown() override {
    SetSaveAreaBudgetForTesting(-1);
    SetFreeMemoryForTesting(std::nullopt);
    WindowShadow() = true;
    if (check_restored_) {
      EXPECT_TRUE(Snapshot(kRows) == before_) << "the screen differs from the screen before";
      const WindowState now = SaveState();
      EXPECT_EQ(now.left, state_.left);
      EXPECT_EQ(now.top, state_.top);
      EXPECT_EQ(now.right, state_.right);
      EXPECT_EQ(now.bottom, state_.bottom);
      EXPECT_EQ(now.cursor_shape, state_.cursor_shape);
      EXPECT_EQ(now.attr, state_.attr);
    }
  }
  Cell Before(int x, int y) const {
    return before_[static_cast<std::size_t>((y - 1) * kScreenColumns + (x - 1))];
  }

  MemoryConsole* console_ = nullptr;
  std::vector<Cell> before_;
  WindowState state_{};
  bool check_restored_ = true;
};

TEST_F(WindowTest, ShadowedFramedWindowCoversBodyShadowAndFrame) {
  SavedWindow w;
  ASSERT_TRUE(OpenFramedWindow(10, 5, 40, 12, 0x1F, 0x1E, SingleFrame, " Title ", w));
  ExpectRect(Current(), 12, 6, 41, 11);
  EXPECT_EQ(CursorShape(), kCursorHidden);

  for (int y = 1; y <= kRows; ++y) {
    for (int x = 1; x <= 80; ++x) {
      const Cell c = At(x, y);
      SCOPED_TRACE(testing::Message() << "cell " << x << "," << y);
      if (Inside(x, y, 10, 5, 43, 12)) {
        EXPECT_EQ(c.attr, (y == 5 && x >= 23 && x <= 29) ? 0x1E : 0x1F);
      } else if (Inside(x, y, 12, 6, 45, 13)) {
        EXPECT_EQ(c, (Cell{Before(x, y).ch, 0x08}));  // the shadow keeps the characters
      } else {
        EXPECT_EQ(c, Before(x, y));
      }
    }
  }
  // The frame sits one column inside the body on each side.
  EXPECT_EQ(At(11, 5).ch, 0xDA);
  EXPECT_EQ(At(42, 5).ch, 0xBF);
  EXPECT_EQ(At(11, 12).ch, 0xC0);
  EXPECT_EQ(At(42, 12).ch, 0xD9);
  EXPECT_EQ(At(11, 8).ch, 0xB3);
  EXPECT_EQ(At(42, 8).ch, 0xB3);
  EXPECT_EQ(At(20, 12).ch, 0xC4);
  EXPECT_EQ(At(10, 8), (Cell{' ', 0x1F}));
  EXPECT_EQ(At(43, 8), (Cell{' ', 0x1F}));
  // " Title " centred on the top line (frame width 32).
  EXPECT_EQ(console_->RowText(4).substr(22, 7), " Title ");
  CloseFramedWindow(w);
}

// Every cell of the screen, character and attribute, for both styles, both frame sets and
// the three title placements.
TEST_F(WindowTest, FramedWindowsCellByCell) {
  struct Case {
    const char* name;
    bool shadow;
    FrameChars chars;
    int x1, y1, x2, y2;
    std::string title;
  };
  const Case cases[] = {
      {"shadowed single", true, SingleFrame, 10, 5, 40, 12, " Title "},
      {"plain double", false, DoubleFrame, 10, 5, 40, 12, " Title "},
      {"shadowed bar", true, DoubleFrame, 3, 2, 20, 9,
       "\x06"
       "Bar"},
      {"plain bar", false, SingleFrame, 30, 14, 70, 22,
       "\x06"
       "Head line"},
      {"shadowed foot", true, SingleFrame, 50, 3, 70, 8,
       "\x14"
       "Foot"},
      {"plain foot", false, DoubleFrame, 5, 15, 25, 24,
       "\x14"
       "Foot"},
  };
  constexpr Attribute kFrame = 0x1F;
  constexpr Attribute kTitle = 0x4E;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowShadow() = c.shadow;
    const Rect body = c.shadow ? Rect{c.x1, c.y1, c.x2 + 3, c.y2} : Rect{c.x1, c.y1, c.x2, c.y2};
    const Rect frame =
        c.shadow ? Rect{c.x1 + 1, c.y1, c.x2 + 2, c.y2} : Rect{c.x1 + 1, c.y1, c.x2 - 1, c.y2};
    const Rect shade{c.x1 + 2, c.y1 + 1, c.x2 + 5, c.y2 + 1};
    const char marker = c.title.front();
    const std::string shown = (marker == 6 || marker == 20) ? c.title.substr(1) : c.title;
    const int len = static_cast<int>(shown.size());
    // Where the title starts: centred on the body's width for the bar, on the frame's otherwise.
    const int title_x = marker == 6 ? body.x1 + (body.x2 - body.x1 + 1 - len) / 2
                                    : frame.x1 + (frame.x2 - frame.x1 + 1 - len) / 2;
    const int title_y = marker == 20 ? frame.y2 : frame.y1;

    SavedWindow w;
    ASSERT_TRUE(OpenFramedWindow(c.x1, c.y1, c.x2, c.y2, kFrame, kTitle, c.chars, c.title, w));
    ExpectRect(Current(), frame.x1 + 1, frame.y1 + 1, frame.x2 - 1, frame.y2 - 1);
    EXPECT_EQ(CurrentAttr(), kFrame);
    for (int y = 1; y <= kRows; ++y) {
      for (int x = 1; x <= 80; ++x) {
        Cell expect = Before(x, y);
        if (Inside(x, y, body.x1, body.y1, body.x2, body.y2)) {
          expect = Cell{' ', kFrame};
          const bool left = x == frame.x1, right = x == frame.x2;
          if (Inside(x, y, frame.x1, frame.y1, frame.x2, frame.y2)) {
            if (y == frame.y1) {
              expect.ch = c.chars[left ? 0 : right ? 2 : 1];
            } else if (y == frame.y2) {
              expect.ch = c.chars[left ? 5 : right ? 7 : 6];
            } else if (left || right) {
              expect.ch = c.chars[left ? 3 : 4];
            }
          }
          if (marker == 6 && y == body.y1) expect = Cell{' ', kTitle};
          if (y == title_y && x >= title_x && x < title_x + len) {
            expect = Cell{static_cast<unsigned char>(shown[static_cast<std::size_t>(x - title_x)]),
                          kTitle};
          }
        } else if (c.shadow && Inside(x, y, shade.x1, shade.y1, shade.x2, shade.y2)) {
          expect = Cell{Before(x, y).ch, kShadowAttr};
        }
        EXPECT_EQ(At(x, y), expect) << "cell " << x << "," << y;
      }
    }
    CloseFramedWindow(w);
    EXPECT_TRUE(Snapshot(kRows) == before_);
  }
}

TEST_F(WindowTest, PlainFramedWindowIsThreeColumnsNarrower) {
  WindowShadow() = false;
  SavedWindow w;
  ASSERT_TRUE(OpenFramedWindow(10, 5, 40, 12, 0x1F, 0x1E, DoubleFrame, "", w));
  ExpectRect(Current(), 12, 6, 38, 11);
  EXPECT_EQ(At(11, 5).ch, 0xC9);
  EXPECT_EQ(At(39, 5).ch, 0xBB);
  EXPECT_EQ(At(11, 12).ch, 0xC8);
  EXPECT_EQ(At(39, 12).ch, 0xBC);
  EXPECT_EQ(At(40, 8), (Cell{' ', 0x1F}));
  EXPECT_EQ(At(41, 8), Before(41, 8));
  EXPECT_EQ(At(12, 13), Before(12, 13));  // no shadow
  CloseFramedWindow(w);
}

TEST_F(WindowTest, LongTitleIsCutSoBothCornersStay) {
  SavedWindow w;
  const std::string title(100, 'T');
  ASSERT_TRUE(OpenFramedWindow(10, 5, 20, 8, 0x70, 0x74, SingleFrame, title, w));
  // Frame columns 11..22: corners stay, the title fills the ten cells between.
  EXPECT_EQ(At(11, 5), (Cell{0xDA, 0x70}));
  EXPECT_EQ(At(22, 5), (Cell{0xBF, 0x70}));
  for (int x = 12; x <= 21; ++x) EXPECT_EQ(At(x, 5), (Cell{'T', 0x74})) << x;
  CloseFramedWindow(w);
}

TEST_F(WindowTest, TitleMarkersPlaceTheTitle) {
  {
    SavedWindow w;
    ASSERT_TRUE(OpenFramedWindow(10, 5, 40, 12, 0x1F, 0x4E, SingleFrame,
                                 "\x06"
                                 "Bar",
                                 w));
    // A solid bar across the body's whole top row; no frame characters on it.
    for (int x = 10; x <= 43; ++x) {
      const auto expect = static_cast<unsigned char>((x >= 25 && x <= 27) ? "Bar"[x - 25] : ' ');
      EXPECT_EQ(At(x, 5), (Cell{expect, 0x4E})) << x;
    }
    EXPECT_EQ(At(11, 6).ch, 0xB3);  // the sides are still drawn
    EXPECT_EQ(At(11, 12).ch, 0xC0);
    ExpectRect(Current(), 12, 6, 41, 11);
    CloseFramedWindow(w);
  }
  {
    SavedWindow w;
    ASSERT_TRUE(OpenFramedWindow(10, 5, 40, 12, 0x1F, 0x4E, SingleFrame,
                                 "\x14"
                                 "Foot",
                                 w));
    EXPECT_EQ(console_->RowText(11).substr(24, 4), "Foot");
    EXPECT_EQ(At(25, 12).attr, 0x4E);
    EXPECT_EQ(At(24, 12), (Cell{0xC4, 0x1F}));
    EXPECT_EQ(console_->RowText(4).substr(11, 30), std::string(30, '\xC4'));
    ExpectRect(Current(), 12, 6, 41, 11);
    CloseFramedWindow(w);
  }
}

TEST_F(WindowTest, TitleBarOnTheTopScreenRowStaysOnScreen) {
  WindowShadow() = false;
  SavedWindow w;
  ASSERT_TRUE(OpenFramedWindow(1, 1, 80, 10, 0x1F, 0x4E, SingleFrame,
                               "\x06"
                               "Top",
                               w));
  for (int x = 1; x <= 80; ++x) EXPECT_EQ(At(x, 1).attr, 0x4E) << x;
  EXPECT_EQ(console_->RowText(0).substr(38, 3), "Top");
  EXPECT_EQ(At(1, 11), Before(1, 11));
  ExpectRect(Current(), 3, 2, 78, 9);
  CloseFramedWindow(w);
}

TEST_F(WindowTest, CentredWindows) {
  struct Case {
    int x1, y1, x2, y2;
    CentredRect expect;
  };
  const Case cases[] = {
      {1, 13, 40, 19, {20, 9, 59, 15}},  // (79 - 39) / 2, (25 - 6) / 2
      {1, 1, 80, 10, {1, 8, 80, 17}},    // 80 wide: starts at column 1
      {5, 5, 83, 6, {1, 12, 79, 13}},    // 79 - d = 1 gives 0: moved to 1
      {1, 1, 120, 40, {1, 1, 120, 40}},  // larger than the screen
  };
  for (const Case& c : cases) {
    const CentredRect r = CentredRectFor(c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(r.x1, c.expect.x1);
    EXPECT_EQ(r.y1, c.expect.y1);
    EXPECT_EQ(r.x2, c.expect.x2);
    EXPECT_EQ(r.y2, c.expect.y2);
  }
  SavedWindow w;
  ASSERT_TRUE(OpenCentredWindow(1, 1, 80, 10, 0x70, 0x74, SingleFrame, "", w));
  EXPECT_EQ(At(1, 8), (Cell{' ', 0x70}));
  EXPECT_EQ(At(2, 8).ch, 0xDA);
  EXPECT_EQ(At(1, 7), Before(1, 7));
  CloseFramedWindow(w);
}

TEST_F(WindowTest, NestedWindowsRestoreEveryCellIncludingShadows) {
  SavedWindow a;
  ASSERT_TRUE(OpenFramedWindow(5, 3, 40, 15, 0x1F, 0x1E, SingleFrame, " A ", a));
  SetCurrentAttr(0x2A);
  MoveCursor(3, 4);
  const std::vector<Cell> with_a = Snapshot(kRows);
  const WindowState inside_a = SaveState();
  {
    // Overlaps A's body and its shadow.
    SavedWindow b;
    ASSERT_TRUE(OpenFramedWindow(30, 10, 60, 20, 0x4F, 0x4E, DoubleFrame, " B ", b));
    EXPECT_EQ(At(44, 12).attr, 0x4F);
    CloseFramedWindow(b);
  }
  EXPECT_TRUE(Snapshot(kRows) == with_a);
  const WindowState back = SaveState();
  EXPECT_EQ(back.left, inside_a.left);
  EXPECT_EQ(back.bottom, inside_a.bottom);
  EXPECT_EQ(back.cursor_x, 3);
  EXPECT_EQ(back.cursor_y, 4);
  EXPECT_EQ(back.attr, 0x2A);
  CloseFramedWindow(a);
}

TEST_F(WindowTest, NoMemoryForTheBackgroundDrawsNothing) {
  SetSaveAreaBudgetForTesting(0);
  SavedWindow w;
  EXPECT_FALSE(OpenFramedWindow(10, 5, 40, 12, 0x1F, 0x1E, SingleFrame, " T ", w));
  EXPECT_FALSE(w.HasBackground());
  EXPECT_TRUE(Snapshot(kRows) == before_);
  ExpectRect(Current(), 10, 5, 45, 13);  // the opened rectangle stays the window
  CloseFramedWindow(w);                  // only the state comes back

  SavedWindow area;
  EXPECT_FALSE(OpenShadowedArea(10, 5, 40, 12, area));
  EXPECT_TRUE(Snapshot(kRows) == before_);
  CloseWindow(area);
}

TEST_F(WindowTest, ClosingAWindowWithoutBackgroundLeavesItsContents) {
  SetSaveAreaBudgetForTesting(0);
  SavedWindow w;
  EXPECT_FALSE(OpenWindow(10, 5, 20, 6, w));
  ClearWindow(' ', 0x40);
  CloseWindow(w);
  EXPECT_EQ(At(10, 5), (Cell{' ', 0x40}));
  ExpectRect(Current(), 1, 1, 80, kRows);
  check_restored_ = false;
}

TEST_F(WindowTest, LowMemoryGivesAWindowWithoutShadow) {
  SetFreeMemoryForTesting(10);
  SavedWindow w;
  ASSERT_TRUE(OpenFramedWindow(10, 5, 40, 12, 0x1F, 0x1E, SingleFrame, "", w));
  EXPECT_EQ(At(44, 8), Before(44, 8));
  EXPECT_EQ(At(20, 13), Before(20, 13));
  EXPECT_EQ(At(43, 8).attr, 0x1F);
  CloseFramedWindow(w);
}

TEST_F(WindowTest, ShadowedAreaShadesButDoesNotFill) {
  SavedWindow w;
  ASSERT_TRUE(OpenShadowedArea(10, 5, 20, 8, w));
  ExpectRect(Current(), 10, 5, 22, 9);
  for (int y = 5; y <= 9; ++y) {
    for (int x = 10; x <= 22; ++x) {
      if (Inside(x, y, 12, 6, 22, 9) && !Inside(x, y, 10, 5, 20, 8)) {
        EXPECT_EQ(At(x, y), (Cell{Before(x, y).ch, 0x08})) << x << "," << y;
      } else if (Inside(x, y, 10, 5, 20, 8)) {
        // The body is the caller's; the shading below it is drawn over by the caller.
        EXPECT_EQ(At(x, y).ch, Before(x, y).ch);
      } else {
        EXPECT_EQ(At(x, y), Before(x, y));
      }
    }
  }
  {
    ScopedWindowShadow off(false);
    SavedWindow plain;
    ASSERT_TRUE(OpenShadowedArea(40, 5, 50, 8, plain));
    EXPECT_EQ(At(52, 9), Before(52, 9));
    CloseWindow(plain);
  }
  EXPECT_TRUE(WindowShadow());
  CloseWindow(w);
}

TEST_F(WindowTest, ScopedWindowClosesOnScopeEnd) {
  {
    auto w = ScopedWindow::Centred(1, 13, 40, 19, 0x70, 0x74, SingleFrame, " X ");
    EXPECT_TRUE(w.Saved());
    EXPECT_NE(Snapshot(kRows), before_);
    {
      auto inner = ScopedWindow::Plain(1, 1, 5, 5);
      ClearWindow('#', 0x07);
    }
    auto area = ScopedWindow::ShadowedArea(2, 2, 6, 6);
    area.Close();
    EXPECT_FALSE(area.IsOpen());
  }
}

TEST_F(WindowTest, DrawSeparatorJunctionsMeetTheFrameButStayOnScreen) {
  struct Case {
    int x1, x2;
    int left_junction, right_junction;  // 1-based columns
  };
  const Case cases[] = {
      {10, 30, 9, 31},   // inside: widened on both sides
      {1, 30, 1, 31},    // left edge at column 0: not widened there
      {50, 80, 49, 80},  // right edge at column 79
  };
  for (const Case& c : cases) {
    SavedWindow w;
    ASSERT_TRUE(OpenWindow(c.x1 > 1 ? c.x1 - 1 : 1, 4, c.x2 < 80 ? c.x2 + 1 : 80, 8, w));
    SetWindow(c.x1, 5, c.x2, 7);
    DrawSeparator(2, "\xC3\xC4\xB4", 0x1E);
    EXPECT_EQ(At(c.left_junction, 6), (Cell{0xC3, 0x1E})) << c.x1;
    EXPECT_EQ(At(c.right_junction, 6), (Cell{0xB4, 0x1E})) << c.x2;
    for (int x = c.left_junction + 1; x < c.right_junction; ++x) EXPECT_EQ(At(x, 6).ch, 0xC4);
    if (c.left_junction > 1) {
      EXPECT_EQ(At(c.left_junction - 1, 6), Before(c.left_junction - 1, 6));
    }
    ExpectRect(Current(), c.x1, 5, c.x2, 7);
    CloseWindow(w);
  }
}

TEST_F(WindowTest, TextPlacement) {
  SavedWindow w;
  ASSERT_TRUE(OpenWindow(11, 3, 30, 10, w));  // 20 columns
  ClearWindow(' ', 0x07);
  struct Case {
    std::string text;
    int start;  // 1-based window column
    std::string shown;
    Attribute attr;
  };
  const Case cases[] = {
      {"\x03"
       "abcd",
       9, "abcd", 0x1E},          // centred: (20 - 4) / 2 + 1
      {"abcd", 9, "abcd", 0x1E},  // no code: centred whole
      {"\x0C"
       "abcd",
       4, "abcd", 0x70},  // left at column x in 0x70
      {"\x12"
       "abcd",
       12, "abcd", 0x1E},                                              // right: 20 - 4 - 4
      {"\x12" + std::string(19, 'r'), 1, std::string(19, 'r'), 0x1E},  // kept in the window
  };
  int row = 1;
  for (const Case& c : cases) {
    WriteAligned(4, row, c.text, 0x1E);
    const std::string line = console_->RowText(row + 1).substr(10, 20);
    EXPECT_EQ(line.substr(static_cast<std::size_t>(c.start - 1), c.shown.size()), c.shown) << row;
    EXPECT_EQ(At(10 + c.start, row + 2).attr, c.attr) << row;
    EXPECT_EQ(At(10, row + 2), Before(10, row + 2));
    ++row;
  }
  TitleLine(7, "Head", 0x4F);
  for (int x = 11; x <= 30; ++x) EXPECT_EQ(At(x, 9).attr, 0x4F);
  EXPECT_EQ(console_->RowText(8).substr(10, 20), "        Head        ");
  CentreText(8, std::string(30, 'c'), 0x2F);  // cut to the window
  EXPECT_EQ(At(31, 10), Before(31, 10));
  EXPECT_EQ(At(11, 10).ch, 'c');
  CloseWindow(w);
}

TEST_F(WindowTest, FullScreenSwitchSavesAndRestoresTheScreen) {
  ASSERT_FALSE(IsFullScreen());
  NormalCursor();
  state_ = SaveState();
  BeginFullScreen();
  EXPECT_TRUE(IsFullScreen());
  EXPECT_TRUE(FullScreenMode());
  EXPECT_EQ(CursorShape(), kCursorHidden);
  {
    ScopedFullScreen nested;  // already on: nothing to do either way
    ClearWindow(' ', 0x17);
  }
  EXPECT_TRUE(IsFullScreen());
  EndFullScreen();
  EXPECT_FALSE(IsFullScreen());
  EXPECT_FALSE(FullScreenMode());
  EXPECT_EQ(CursorShape(), kCursorNormal);
  EndFullScreen();  // off already: nothing happens
}

TEST_F(WindowTest, FullScreenWithoutMemoryClearsTheScreenAtTheEnd) {
  SetSaveAreaBudgetForTesting(0);
  SetCurrentAttr(0x07);
  BeginFullScreen();
  ClearWindow('x', 0x4F);
  EndFullScreen();
  EXPECT_EQ(At(1, 1), (Cell{' ', 0x07}));
  EXPECT_EQ(At(80, kRows), (Cell{' ', 0x07}));
  check_restored_ = false;
}

TEST_F(WindowTest, EndFullScreenKeepsTheCursorOnAShorterScreen) {
  MoveCursor(7, kRows);
  BeginFullScreen();
  console_->SetRows(20);  // the terminal shrank while the interface was on
  EndFullScreen();
  EXPECT_EQ(AbsCursorRow(), 19);
  EXPECT_EQ(AbsCursorColumn(), 6);
  ExpectRect(Current(), 1, 1, 80, kRows);

  // On a screen of the same height the cursor stays where it was.
  console_->SetRows(kRows);
  MoveCursor(9, 12);
  BeginFullScreen();
  EndFullScreen();
  EXPECT_EQ(AbsCursorRow(), 11);
  EXPECT_EQ(AbsCursorColumn(), 8);
}

// After a resize every open window is built again over a screen painted anew: a centred one
// is centred for the new height, any other stays where it was, each shows what it showed,
// and closing them in order gives back exactly the screen below.
TEST_F(WindowTest, AResizeBuildsEveryOpenWindowAgainForTheNewHeight) {
  NormalCursor();
  state_ = SaveState();
  BeginFullScreen();
  // Each row of the background its own letter: a cell brought from another row shows.
  const auto under = [](int y) { return Cell{static_cast<unsigned char>('a' + y % 26), 0x17}; };
  PaintedLayer background([&] {
    for (int y = 1; y <= ScreenRows(); ++y) {
      SetWindow(1, y, 80, y);
      ClearWindow(static_cast<char>(under(y).ch), 0x17);
    }
  });
  SavedWindow plain;
  OpenWindow(5, 3, 20, 6, plain);
  ClearWindow('p', 0x2F);
  SavedWindow centred;
  OpenCentredWindow(1, 1, 30, 8, 0x70, 0x74, SingleFrame, " Centred ", centred);
  WriteAt(1, 1, "inside", 0x70);
  int rebuilt = 0;
  centred.SetRebuilt([&] {
    ++rebuilt;
    WriteAt(1, 2, "again", 0x70);  // the owner draws more in its working area
  });
  EXPECT_EQ(LayerCount(), 3u);
  const CentredRect at25 = CentredRectFor(1, 1, 30, 8);

  console_->SetRows(40);
  RelayoutScreen();
  const CentredRect at40 = CentredRectFor(1, 1, 30, 8);
  ASSERT_NE(at40.y1, at25.y1);
  EXPECT_EQ(rebuilt, 1);
  for (int y = 1; y <= 40; ++y) {
    for (int x = 1; x <= 80; ++x) {
      const bool in_plain = Inside(x, y, 5, 3, 20, 6);
      const bool in_body = Inside(x, y, at40.x1, at40.y1, at40.x2 + 3, at40.y2);
      const bool in_shadow =
          !in_body && Inside(x, y, at40.x1 + 2, at40.y1 + 1, at40.x2 + 5, at40.y2 + 1);
      if (in_body) continue;
      // The shadow darkens what lies under it now, not what lay under it before.
      const Cell want = in_plain    ? Cell{'p', 0x2F}
                        : in_shadow ? Cell{under(y).ch, kShadowAttr}
                                    : under(y);
      ASSERT_EQ(At(x, y), want) << x << "," << y;
    }
  }
  // The interior starts two columns and a row in: its text came along.
  EXPECT_EQ(At(at40.x1 + 2, at40.y1 + 1).ch, 'i');
  EXPECT_EQ(At(at40.x1 + 2, at40.y1 + 2).ch, 'a');
  EXPECT_EQ(At(at40.x1 + 1, at40.y1).ch, 0xDA);
  // The working area is the output window after the rebuild, as after opening.
  ExpectRect(Current(), at40.x1 + 2, at40.y1 + 1, at40.x2 + 1, at40.y2 - 1);

  CloseFramedWindow(centred);
  CloseWindow(plain);
  for (int y = 1; y <= 40; ++y)
    for (int x = 1; x <= 80; ++x) ASSERT_EQ(At(x, y), under(y)) << x << "," << y;
  EXPECT_EQ(LayerCount(), 1u);
  console_->SetRows(kRows);
  EndFullScreen();
}

// Outside the full-screen interface nothing is laid out; a window that its owner builds
// itself keeps its place in the stack.
TEST_F(WindowTest, OwnersMayBuildTheirWindowsThemselves) {
  SavedWindow outside;
  OpenWindow(1, 1, 10, 2, outside);
  ClearWindow('o', 0x1F);
  RelayoutScreen();
  EXPECT_EQ(At(1, 1), (Cell{'o', 0x1F}));
  CloseWindow(outside);

  NormalCursor();
  state_ = SaveState();
  BeginFullScreen();
  SavedWindow own;
  SavedWindow above;
  const auto open_own = [&] {
    OpenWindow(1, ScreenRows() - 1, 80, ScreenRows(), own);
    ClearWindow('b', 0x4F);  // kept on the bottom two rows
    own.SetRebuild([&] {
      OpenWindow(1, ScreenRows() - 1, 80, ScreenRows(), own);
      ClearWindow('b', 0x4F);
    });
  };
  open_own();
  OpenWindow(1, kRows - 2, 10, kRows, above);  // above it in the stack
  ClearWindow('a', 0x5F);
  console_->SetRows(30);
  RelayoutScreen();
  EXPECT_EQ(At(20, 29), (Cell{'b', 0x4F}));
  EXPECT_EQ(At(20, 30), (Cell{'b', 0x4F}));
  EXPECT_EQ(At(5, kRows), (Cell{'a', 0x5F})) << "kept where it was";
  EXPECT_EQ(LayerCount(), 2u);
  CloseWindow(above);
  CloseWindow(own);
  EXPECT_EQ(LayerCount(), 0u);
  console_->SetRows(kRows);
  EndFullScreen();
}

HelpTopic g_seen_topic = 0;
void RecordTopic(HelpTopic* topic) {
  g_seen_topic = *topic;
}

TEST_F(WindowTest, HelpHookIsReplaceable) {
  const HelpProcedure old = HelpHook();
  HelpTopic topic = 42;
  CallHelpHook(&topic);  // the default does nothing
  EXPECT_TRUE(Snapshot(kRows) == before_);
  HelpHook() = &RecordTopic;
  CallHelpHook(&topic);
  EXPECT_EQ(g_seen_topic, 42u);
  HelpHook() = nullptr;
  CallHelpHook(&topic);  // an empty hook is not called
  HelpHook() = old;
}

}  // namespace
}  // namespace kelmo
