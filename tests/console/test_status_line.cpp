/*
 * Draws status lines on a 25-row memory console and compares cells, window state and mouse zones.
 * Each fixture test starts from a marked bottom row and a snapshot of the screen; tests then push
 * labels, compare the row with one built by Expected, and pop them again. TearDown demands the old
 * screen, the old window state and depth 0, so whatever a test covers it must also give back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/backend.h"
#include "console/color_scheme.h"
#include "console/keyboard.h"
#include "console/status_line.h"
#include "console/window.h"
#include "support/screen_support.h"

namespace kelmo {
namespace {

using test::Snapshot;

constexpr int kRows = 25;
constexpr int kBottom = kRows - 1;  // 0-based

std::vector<Cell> Row(int row) {
  std::vector<Cell> cells;
  for (int c = 0; c < kScreenColumns; ++c) cells.push_back(Screen().At(row, c));
  return cells;
}

// The expected row: each piece is a text in one attribute, laid out from column 0.
struct Piece {
  std::string text;
  Attribute attr;
};
std::vector<Cell> Expected(const std::vector<Piece>& pieces, Attribute fill) {
  std::vector<Cell> row;
  for (const Piece& p : pieces)
    for (char c : p.text) row.push_back(Cell{static_cast<unsigned char>(c), p.attr});
  while (row.size() < kScreenColumns) row.push_back(Cell{' ', fill});
  row.resize(kScreenColumns);
  return row;
}

class StatusLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console_ = &UseMemoryBackend(kRows);
    SetSaveAreaBudgetForTesting(-1);
    SetMousePresent(false);
    ClearZones();
    for (int c = 0; c < kScreenColumns; ++c) {
      // Letter and attribute together mark the column, so a shifted restore is noticed: columns 1
      // and 27 both hold 'b', with attributes 1 and 27.
      PutText(c, kBottom, std::string(1, static_cast<char>('a' + c % 26)),
              static_cast<Attribute>(c));
    }
    // The window leaves out the status row, and push and pop have to give it back with cursor and
    // attribute unchanged.
    SetWindow(5, 3, 60, 20);
    MoveCursor(4, 7);
    SetCurrentAttr(0x1E);
    before_ = Snapshot(kRows);
    state_ = SaveState();
  }
  void TearDown() override {
    SetSaveAreaBudgetForTesting(-1);
    SetMousePresent(false);
    EXPECT_EQ(StatusDepth(), 0);
    EXPECT_TRUE(Snapshot(kRows) == before_) << "the screen differs from the screen before";
    const WindowState now = SaveState();
    EXPECT_EQ(now.left, state_.left);
    EXPECT_EQ(now.bottom, state_.bottom);
    EXPECT_EQ(now.cursor_x, state_.cursor_x);
    EXPECT_EQ(now.cursor_y, state_.cursor_y);
    EXPECT_EQ(now.attr, state_.attr);
  }

  MemoryConsole* console_ = nullptr;
  std::vector<Cell> before_;
  WindowState state_{};
};

TEST_F(StatusLineTest, LabelsDrawWithHighlightedKeysAndSeparators) {
  // The expected rows use fixed attributes: entry 1 is for plain text, entry 0 for highlighted
  // keys.
  ASSERT_EQ(Colors().status_bar_color[1], 0x70);
  ASSERT_EQ(Colors().status_bar_color[0], 0x74);
  StatusLine h = PushStatusLine("~F1~ help`~ESC~ cancel`");
  ASSERT_TRUE(h);
  EXPECT_EQ(StatusDepth(), 1);
  // A blank precedes the label and each backtick becomes blank, bar, blank: F1 is in columns 1 and
  // 2, its bar in 9, and ESC starts in 11.
  const std::vector<Cell> expect = Expected(
      {{" ", 0x70}, {"F1", 0x74}, {" help \xB3 ", 0x70}, {"ESC", 0x74}, {" cancel \xB3 ", 0x70}},
      0x70);
  EXPECT_TRUE(Row(kBottom) == expect) << console_->RowText(kBottom);
  // The row is flushed at once.
  for (int c = 0; c < kScreenColumns; ++c) {
    EXPECT_EQ(console_->ShownCellAt(kBottom, c), expect[static_cast<std::size_t>(c)]) << c;
  }
  PopStatusLine(h);
  EXPECT_FALSE(h);
}

TEST_F(StatusLineTest, SpecialCharactersAndCuts) {
  struct Case {
    const char* name;
    std::string label;
    std::vector<Piece> shown;
  };
  // The empty label must still repaint the whole row in 0x70. In the long case one leading blank
  // leaves 79 columns for the 100 letters.
  const Case cases[] = {
      // A missing second "~" leaves the rest of the label highlighted, not the padding.
      {"unclosed", "~F1 help`", {{" ", 0x70}, {"F1 help", 0x74}, {" \xB3 ", 0x70}}},
      // Zone codes and "|" are not drawn.
      {"codes",
       ZoneCode(kKeyF1) + "~F1~ he|lp`" + ZoneCode(kKeyEsc) + "~ESC~",
       {{" ", 0x70}, {"F1", 0x74}, {" help \xB3 ", 0x70}, {"ESC", 0x74}}},
      // Longer than the row: stops at column 80.
      {"long", std::string(100, 'x'), {{" ", 0x70}, {std::string(79, 'x'), 0x70}}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    StatusLine h = PushStatusLine(c.label);
    EXPECT_TRUE(Row(kBottom) == Expected(c.shown, 0x70))
        << c.name << ": " << console_->RowText(kBottom);
    PopStatusLine(h);
  }
}

TEST_F(StatusLineTest, DrawLabelAnswersTheColumnAfterItsText) {
  ScopedWindowState keep;
  SetWindow(1, kRows, 80, kRows);
  // "F1 help" takes 7 columns and the separator 3, so 2 + 10 = 12. The second label is cut after
  // column 80 and answers 81.
  EXPECT_EQ(DrawLabel(2, 1, "~F1~ help`", 0x70, 0x74), 12);
  EXPECT_EQ(DrawLabel(70, 1, std::string(30, 'y'), 0x70, 0x74), 81);
  EXPECT_EQ(console_->RowText(kBottom).substr(69), std::string(11, 'y'));
  // DrawLabel, unlike a push, gives nothing back, so the row is rewritten from the snapshot, where
  // it starts at cell 24 * 80 = 1920.
  for (int c = 0; c < kScreenColumns; ++c) {
    PutText(c, kBottom, std::string(1, static_cast<char>(before_[kBottom * 80 + c].ch)),
            before_[kBottom * 80 + c].attr);
  }
}

TEST_F(StatusLineTest, NestedPushesComeOffInReverseOrder) {
  StatusLine first = PushStatusLine("~A~ one`");
  const std::vector<Cell> first_row = Row(kBottom);
  {
    ScopedStatusLine second("~B~ two`");
    EXPECT_EQ(StatusDepth(), 2);
    EXPECT_EQ(console_->RowText(kBottom).substr(1, 5), "B two");
  }
  EXPECT_EQ(StatusDepth(), 1);
  EXPECT_TRUE(Row(kBottom) == first_row);
  PopStatusLine(first);
}

// After a resize the status lines move to the new bottom row, in stack order, and popping
// them gives back what lies under them there.
TEST_F(StatusLineTest, AResizeMovesTheStatusLinesToTheNewBottomRow) {
  BeginFullScreen();
  // RelayoutScreen runs this function again, and it reads ScreenRows() anew, so the dots reach
  // down to row 30.
  PaintedLayer background([] {
    SetWindow(1, 1, 80, ScreenRows());
    ClearWindow('.', 0x17);
  });
  StatusLine first = PushStatusLine("~A~ one`");
  StatusLine second = PushStatusLine("~B~ two`");
  console_->SetRows(30);
  // Read after SetRows, so only a flush by RelayoutScreen itself would count.
  const int flushes = console_->Flushes();
  RelayoutScreen();
  EXPECT_EQ(console_->Flushes(), flushes) << "nothing is shown half rebuilt";
  EXPECT_EQ(console_->RowText(29).substr(1, 5), "B two");
  EXPECT_EQ(console_->RowText(kBottom), std::string(80, '.'));
  PopStatusLine(second);
  EXPECT_EQ(console_->RowText(29).substr(1, 5), "A one");
  PopStatusLine(first);
  EXPECT_EQ(console_->RowText(29), std::string(80, '.'));
  EXPECT_EQ(Screen().At(29, 0).attr, 0x17);
  // TearDown compares 25 rows, so the height goes back before the full screen ends.
  console_->SetRows(kRows);
  EndFullScreen();
}

TEST_F(StatusLineTest, NoMemoryDrawsNothingAndPopOnlyRestoresState) {
  SetSaveAreaBudgetForTesting(0);
  // Without room to save the row the handle is false, but the push still counts and needs its pop
  // to bring the depth back.
  StatusLine h = PushStatusLine("~F1~ help`");
  EXPECT_FALSE(h);
  EXPECT_EQ(StatusDepth(), 1);
  EXPECT_TRUE(Snapshot(kRows) == before_);
  PopStatusLine(h);
  EXPECT_EQ(StatusDepth(), 0);
}

TEST_F(StatusLineTest, ZonesAreRecordedOnlyWithAMouseAndComeBackOnPop) {
  {
    ScopedStatusLine s(ZoneCode(kKeyF1) + "~F1~ help`");
    EXPECT_EQ(ZoneAt(1, kBottom), 0);  // no mouse: the map stays empty
  }
  SetMousePresent(true);
  // SetZone counts columns from 1, ZoneAt from 0: column 80 here is 79 below. The push has to
  // empty this older zone, also under the padding, and the pop to bring it back.
  SetZone(1, kRows, 80, kRows, 0x1234);
  {
    ScopedStatusLine s(ZoneCode(kKeyF1) + "~F1~ help`" + ZoneCode(kKeyEsc) + "~ESC~ cancel`");
    EXPECT_EQ(ZoneAt(0, kBottom), 0);       // the leading blank
    EXPECT_EQ(ZoneAt(1, kBottom), kKeyF1);  // F1
    EXPECT_EQ(ZoneAt(7, kBottom), kKeyF1);  // the last letter of help
    EXPECT_EQ(ZoneAt(9, kBottom), 0);       // the separator
    EXPECT_EQ(ZoneAt(11, kBottom), kKeyEsc);
    EXPECT_EQ(ZoneAt(60, kBottom), 0);  // the padding
  }
  EXPECT_EQ(ZoneAt(1, kBottom), 0x1234);
  EXPECT_EQ(ZoneAt(79, kBottom), 0x1234);
  ClearZones();
}

TEST(HotKeyLabels, HotLetterAndWidth) {
  struct Case {
    std::string label;
    unsigned char letter;
    int width;
  };
  // The letter comes back upper-cased, or 0 when none follows a "~", and the width leaves the "~"
  // signs out: "~G~lobal comment " has 17 characters and is 15 wide.
  const Case cases[] = {
      {"~", 0, 0},
      {"a~b~c", 'B', 3},
      {"abc", 0, 3},
      {"abc~", 0, 3},
      {"~G~lobal comment ", 'G', 15},
      {"\xA0\xAB~\xA1~", 0x81, 3},  // Cyrillic: upper-cased with the national table
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HotLetterOf(c.label), c.letter) << c.label;
    EXPECT_EQ(LabelWidth(c.label), c.width) << c.label;
  }
  EXPECT_EQ(AltKeyOf(HotLetterOf("~G~lobal comment ")), kKeyAltG);
}

}  // namespace
}  // namespace kelmo
