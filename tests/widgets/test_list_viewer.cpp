/*
 * Runs a ListViewer on an in-memory console with scripted keys, mouse positions and resizes, and
 * checks the item it answers, the event it leaves and the cells it paints. The whole script is
 * queued before Run or RunAt, which read keys until one accepts or cancels, so a script has to end
 * with such a key. Items count from 1, and an answer of 0 means cancelled or empty. The list stays
 * on the screen after Run, where RowText and RowCell read it; destroying the viewer at the end of
 * a test body gives the screen back before TearDown compares it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "console/backend.h"
#include "console/color_scheme.h"
#include "console/control_file.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/status_line.h"
#include "console/window.h"
#include "support/screen_support.h"
#include "widgets/event.h"
#include "widgets/list_viewer.h"

namespace kelmo {
namespace {

using test::CharKey;
using test::Snapshot;

constexpr int kRows = 25;
// The list used by most tests: title on row 3, item rows 4..13, scroll bar in column 50.
constexpr int kX1 = 10, kY1 = 3, kX2 = 50, kY2 = 13;
// The colours expected with the settings that SetUp resets. The marked colours apply to the text
// of a row only; its triangles keep the plain or selected row colour.
constexpr Attribute kRowColour = 0x1B, kSelectedColour = 0x30, kMarkedColour = 0x7F,
                    kMarkedSelectedColour = 0x2F;

class ListViewerTest : public ::testing::Test {
 protected:
  // WindowShadow is set before a test makes its viewer, because the viewer copies it at
  // construction.
  void SetUp() override {
    console_ = &UseMemoryBackend(kRows);
    ResetControlSettings();
    WindowShadow() = true;
    ClearEvent();
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kScreenColumns; ++c)
        PutText(c, r, std::string(1, static_cast<char>('a' + (r + c) % 26)),
                static_cast<Attribute>(0x07 + r % 5));
    SetWindow(1, 1, 80, kRows);
    before_ = Snapshot(kRows);
  }
  // Settings and the help hook are global and would carry over into the next test. The viewer, a
  // local of the test body, is already gone, so the screen and the full-screen state must be back.
  void TearDown() override {
    ResetControlSettings();
    HelpHook() = nullptr;
    EXPECT_FALSE(IsFullScreen());
    EXPECT_TRUE(Snapshot(kRows) == before_) << "the screen differs from the screen before";
  }

  // The marks stay the caller's; tests declare them before the viewer so that they outlive it.
  // Two-digit numbers keep the text at seven characters up to item 99, the length RowText reads by
  // default.
  std::unique_ptr<ListViewer> MakeList(int items, MarkBits* marks = nullptr) {
    auto v = ListViewer::Create(kX1, kY1, kX2, kY2, "Areas", marks);
    EXPECT_TRUE(v);
    char buf[32];
    for (int i = 1; i <= items; ++i) {
      std::snprintf(buf, sizeof buf, "Item %02d", i);
      EXPECT_NE(v->AddLine(buf), nullptr);
    }
    return v;
  }

  // Item row r of the test list: the text from its first text column, and cells.
  std::string RowText(int r, std::size_t n = 7) const {
    // RowText of the console counts from 0. Item row 1 is screen row 4, index kY1 = 3, and the
    // text starts at index kX1 + 1 = 11, after a blank column and the column of the left triangle.
    return console_->RowText(kY1 + r - 1).substr(kX1 + 1, n);
  }
  // Column 1 holds the left triangle, column 2 the first character, and column kX2 - kX1 - 1 = 39
  // the right triangle. Column 40 is the scroll bar.
  Cell RowCell(int r, int window_col) const {
    return Screen().At(kY1 + r - 1, kX1 + window_col - 1);
  }

  MemoryConsole* console_ = nullptr;
  std::vector<Cell> before_;
  char buf_[32] = {};
};

// Run must return before it opens the window or reads a key, so the queued Enter is still there
// afterwards.
TEST_F(ListViewerTest, EmptyListAnswersZeroWithoutDrawing) {
  auto v = MakeList(0);
  const std::vector<Cell> shown = Snapshot(kRows);
  console_->PushKey(kKeyEnter);
  EXPECT_EQ(v->Run(), 0);
  EXPECT_EQ(v->Current(), 0);
  EXPECT_FALSE(v->IsOpen());
  EXPECT_TRUE(Snapshot(kRows) == shown);
  EXPECT_EQ(console_->ScriptLeft(), 1u);  // no key was read
}

TEST_F(ListViewerTest, PgDnFrom25Of30ShowsTheLastSixWithTheBarOnRow6) {
  auto v = MakeList(30);
  // The selection goes 1, 11, 21, then by four Downs to 25. The last PgDn cannot move ten items
  // on, so it stops at 30 and puts item 25 on the top row.
  console_->PushKeys({kKeyPgDn, kKeyPgDn, kKeyDown, kKeyDown, kKeyDown, kKeyDown});
  console_->PushKeys({kKeyPgDn, kKeyEnter});
  EXPECT_EQ(v->Run(), 30);
  EXPECT_EQ(v->bar_row, 6);
  for (int r = 1; r <= 6; ++r) EXPECT_EQ(RowText(r), "Item " + std::to_string(24 + r));
  for (int r = 7; r <= 10; ++r) EXPECT_EQ(RowText(r), "       ") << "row " << r;
  EXPECT_EQ(RowCell(6, 3).attr, kSelectedColour);
  EXPECT_EQ(RowCell(5, 3).attr, kRowColour);
  // Title bar, and the scroll bar's thumb at its last inner row for the last item.
  EXPECT_EQ(console_->RowText(kY1 - 1).substr(kX1, 6), "Areas ");
  EXPECT_EQ(Screen().At(kY1 - 1, kX1 - 1).attr, 0xF0);
  EXPECT_EQ(Screen().At(kY1, kX2 - 1).ch, 30);
  EXPECT_EQ(Screen().At(kY2 - 1, kX2 - 1).ch, 31);
  EXPECT_EQ(Screen().At(kY2 - 2, kX2 - 1).ch, 254);
  EXPECT_EQ(Screen().At(kY1 + 1, kX2 - 1).ch, 177);
  EXPECT_EQ(CurrentEvent().event_command, CMD_SELECT);
}

// One key, after an optional prelude, on a list of 30 items started at item start. top_item is the
// item expected on row 1.
struct MoveCase {
  const char* name;
  std::int32_t start;
  KeyCode prelude;  // 0 = none
  KeyCode key;
  std::int32_t current;
  int bar_row;
  int top_item;
};

// A full page keeps the bar on its row, a short one stops at the end of the list. In "PgUp from
// the bottom row" item 25 stands on row 10; the key goes to 15, still on row 10, with item 6 on
// top.
TEST_F(ListViewerTest, MovesAndPagesKeepBarAndTopConsistent) {
  const MoveCase cases[] = {
      {"PgDn from the top", 1, 0, kKeyPgDn, 11, 1, 11},
      {"PgDn near the end", 25, 0, kKeyPgDn, 30, 6, 25},
      {"PgDn at the end", 30, 0, kKeyPgDn, 30, 10, 21},
      {"PgUp near the top", 5, 0, kKeyPgUp, 1, 1, 1},
      {"PgUp from the bottom row", 25, 0, kKeyPgUp, 15, 10, 6},
      {"PgUp into the first page", 12, 0, kKeyPgUp, 2, 2, 1},
      {"Home", 17, 0, kKeyHome, 1, 1, 1},
      {"End", 3, 0, kKeyEnd, 30, 10, 21},
      {"Down scrolls at the bottom row", 10, 0, kKeyDown, 11, 10, 2},
      {"Up scrolls at the top row", 1, kKeyPgDn, kKeyUp, 10, 1, 10},
      {"Up at the first item", 1, 0, kKeyUp, 1, 1, 1},
      {"Down at the last item", 30, 0, kKeyDown, 30, 10, 21},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = MakeList(30);
    // PgDn first brings item 11 to the top row with the bar on it, the state in which Up has to
    // scroll.
    if (c.prelude) console_->PushKey(c.prelude);
    console_->PushKeys({c.key, kKeyEnter});
    const std::int32_t answer = v->RunAt(c.start);
    EXPECT_EQ(answer, c.current);
    EXPECT_EQ(v->bar_row, c.bar_row);
    char buf[32];
    for (int r = 1; r <= 10; ++r) {
      // Past the last item the row must be blank: with item 25 on top, rows 7 to 10 would be items
      // 31 to 34.
      const int item = c.top_item + r - 1;
      std::snprintf(buf, sizeof buf, "Item %02d", item);
      EXPECT_EQ(RowText(r), item <= 30 ? std::string(buf) : std::string(7, ' ')) << "row " << r;
    }
    std::snprintf(buf, sizeof buf, "Item %02d", c.current);
    EXPECT_EQ(RowText(c.bar_row), buf);
    EXPECT_EQ(RowCell(c.bar_row, 2).attr, kSelectedColour);
  }
}

TEST_F(ListViewerTest, FirstLetterSearchWithAndWithoutCase) {
  auto v = ListViewer::Create(kX1, kY1, kX2, kY2, "Fruit", nullptr);
  ASSERT_TRUE(v);
  v->AddLine("apple");
  v->AddLine("Banana");
  v->AddLine("berry");
  // The second and third run start with "Banana" already selected. They still answer 2, so the
  // search takes the first match in the list and does not go on to "berry".
  for (const char key : {'b', 'B', 'b'}) {
    SCOPED_TRACE(key);
    console_->PushKeys({CharKey(key), kKeyEnter});
    EXPECT_EQ(v->Run(), 2);
  }
  v->letter_search_ignore_case = false;
  console_->PushKeys({CharKey('b'), kKeyEnter});
  EXPECT_EQ(v->Run(), 3);
  console_->PushKeys({CharKey('B'), kKeyEnter});
  EXPECT_EQ(v->Run(), 2);
  // No match leaves the selection; letter search off ignores letters.
  console_->PushKeys({CharKey('z'), kKeyEnter});
  EXPECT_EQ(v->Run(), 2);
  v->letter_search = false;
  console_->PushKeys({CharKey('a'), kKeyEnter});
  EXPECT_EQ(v->Run(), 2);
}

TEST_F(ListViewerTest, EscEnterAndCtrlEnterResults) {
  struct Case {
    KeyCode key;
    std::int32_t answer;
    Command command;
    KeyCode event_key;
  };
  const Case cases[] = {{kKeyEsc, 0, CMD_CANCEL, kKeyEsc},
                        {kKeyEnter, 3, CMD_SELECT, kEventDoneKey},
                        {kKeyCtrlEnter, 3, CMD_SELECT_ALT, kEventDoneKey}};
  // Cancelling clears the selection as well as the answer, and the event keeps the Esc key. Both
  // ways of accepting put kEventDoneKey in its place and differ only in the command.
  for (const Case& c : cases) {
    auto v = MakeList(5);
    console_->PushKeys({kKeyDown, kKeyDown, c.key});
    EXPECT_EQ(v->Run(), c.answer);
    EXPECT_EQ(v->Current(), c.answer);
    EXPECT_EQ(CurrentEvent().event_command, c.command);
    EXPECT_EQ(CurrentEvent().event_key, c.event_key);
  }
}

TEST_F(ListViewerTest, RunAgainAfterCancelStartsFromAValidItem) {
  auto v = MakeList(5);
  console_->PushKey(kKeyEsc);
  EXPECT_EQ(v->Run(), 0);
  // The cancelled run left the selection at 0, so this one has to begin at item 1 for Down to
  // reach 2.
  console_->PushKeys({kKeyDown, kKeyEnter});
  EXPECT_EQ(v->Run(), 2);
  // Items taken away between runs: the selection stays on the list.
  v->SetCurrent(5);
  // The items are taken from the collection behind the viewer's back, the last one first so that
  // index 4 is still valid. Run then has to pull the selection from 5 back to the last item, 3.
  v->Items()->DestroyAt(5);
  v->Items()->DestroyAt(4);
  console_->PushKey(kKeyEnter);
  EXPECT_EQ(v->Run(), 3);
  EXPECT_EQ(RowText(v->bar_row), "Item 03");
  EXPECT_EQ(RowText(v->bar_row + 1), "       ");
  EXPECT_EQ(RowCell(v->bar_row, 2).attr, kSelectedColour);
}

// Without mark bits Ins has nothing to toggle: it does not move the bar, and SetMarked reports
// false.
TEST_F(ListViewerTest, InsWithoutMarksDoesNothing) {
  auto v = MakeList(5);
  console_->PushKeys({kKeyIns, kKeyEnter});
  EXPECT_EQ(v->Run(), 1);
  EXPECT_EQ(RowCell(1, 1).ch, ' ');
  EXPECT_FALSE(v->IsMarked());
  EXPECT_FALSE(v->SetMarked(true));
}

// Item n is bit (n - 1) % 8 of byte (n - 1) / 8, so item 2 is 0x02 in byte 0. Run clears the marks
// when it starts, which removes the 0xFF, and Ins moves down after marking.
TEST_F(ListViewerTest, InsMarksDrawsBothTrianglesAndMovesDown) {
  MarkBits marks{};
  marks[0] = 0xFF;  // cleared by Run
  auto v = MakeList(12, &marks);
  const int width = kX2 - kX1 - 1;
  console_->PushKeys({kKeyDown, kKeyIns, kKeyEnter});
  EXPECT_EQ(v->Run(), 3);
  EXPECT_EQ(marks[0], 0x02);
  // Item 2, no longer selected: the marked row colours.
  EXPECT_EQ(RowCell(2, 1), (Cell{16, kRowColour}));
  EXPECT_EQ(RowCell(2, width), (Cell{17, kRowColour}));
  EXPECT_EQ(RowCell(2, 2).attr, kMarkedColour);
  EXPECT_EQ(RowCell(1, 1).ch, ' ');
  // Back on it: the marked selected colours; Ins again clears and moves on.
  v->clear_marks_on_run = false;
  // Up returns from item 3 to item 2. Its mark is still set only because the clearing at the start
  // of Run was switched off.
  console_->PushKeys({kKeyUp, kKeyEnter});
  EXPECT_EQ(v->Run(), 2);
  EXPECT_TRUE(v->IsMarked());
  EXPECT_EQ(RowCell(2, 1), (Cell{16, kSelectedColour}));
  EXPECT_EQ(RowCell(2, width), (Cell{17, kSelectedColour}));
  EXPECT_EQ(RowCell(2, 2).attr, kMarkedSelectedColour);
  console_->PushKeys({kKeyIns, kKeyEnter});
  EXPECT_EQ(v->Run(), 3);
  EXPECT_EQ(marks[0], 0);
  EXPECT_EQ(RowCell(2, 1), (Cell{' ', kRowColour}));
  // Item 11 is bit 2 of the second byte; Ins on the last item marks without moving.
  console_->PushKeys({kKeyEnd, kKeyIns, kKeyUp, kKeyIns, kKeyEnter});
  EXPECT_EQ(v->Run(), 12);
  // End and Ins mark item 12 and stay there; Up and Ins mark 11 and move down to 12. Bits 2 and 3
  // give 0x04 + 0x08 = 0x0C.
  EXPECT_EQ(marks[1], 0x0C);
}

// Item 64000 is the last that can be marked: 63999 / 8 = 7999 with remainder 7, which is bit 0x80
// of byte 7999. The list itself goes beyond that and beyond 16-bit positions.
TEST_F(ListViewerTest, MarksStopAt64000AndPositionsPass65535) {
  MarkBits marks{};
  auto v = ListViewer::Create(kX1, kY1, kX2, kY2, "Many", &marks);
  ASSERT_TRUE(v);
  for (int i = 1; i <= 66010; ++i) ASSERT_NE(v->AddLine("line " + std::to_string(i)), nullptr);
  console_->PushKeys({kKeyIns, kKeyDown, kKeyEnter});
  // Ins on item 66000 must neither mark nor move; if it moved, Down would end on 66002.
  EXPECT_EQ(v->RunAt(66000), 66001);
  EXPECT_EQ(RowText(10, 10), "line 66001");
  EXPECT_EQ(RowText(1, 10), "line 65992");
  Text t;
  v->TextOf(64000, t);
  EXPECT_EQ(t, "line 64000");
  EXPECT_EQ(v->Current(), 66001);
  v->DrawAllRows();
  EXPECT_EQ(v->Current(), 66001);
  EXPECT_FALSE(v->IsMarked());
  for (std::uint8_t b : marks) ASSERT_EQ(b, 0);
  v->SetCurrent(64000);
  EXPECT_TRUE(v->SetMarked(true));
  EXPECT_EQ(marks[7999], 0x80);
  v->SetCurrent(64001);
  EXPECT_FALSE(v->SetMarked(true));
  ClearEvent();
}

// The limit belongs to the text handed out, while the item keeps its 255 characters. Reading item
// 2 with TextOf does not move the selection.
TEST_F(ListViewerTest, CurrentTextIsCutTo250) {
  auto v = MakeList(0);
  v->AddLine(std::string(255, 'x'));
  v->AddLine("short");
  Text t;
  v->CurrentText(t);
  EXPECT_EQ(t.size(), 250u);
  v->TextOf(2, t);
  EXPECT_EQ(t, "short");
  EXPECT_EQ(v->Current(), 1);
  EXPECT_EQ(v->CurrentItem()->Length(), 255u);
}

// The frame's bottom line takes one of the ten item rows, and visible_rows says so before the
// first Run. The second round opens the list again after Close, when the frame must not shrink the
// rows or shift the text a second time.
TEST_F(ListViewerTest, OldWindowStyleFramesTheListAndReopensInPlace) {
  MutableSettings().old_window_style = true;
  auto v = MakeList(30);
  EXPECT_EQ(v->visible_rows, 9);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    console_->PushKeys({kKeyDown, kKeyEnter});
    EXPECT_EQ(v->RunAt(1), 2);
    EXPECT_EQ(Screen().At(kY1 - 1, kX1 - 1).ch, 0xDA);
    EXPECT_EQ(Screen().At(kY2 - 1, kX1 - 1).ch, 0xC0);
    EXPECT_EQ(Screen().At(kY1 - 1, kX2 - 1).ch, 0xBF);
    EXPECT_NE(console_->RowText(kY1 - 1).find(" Areas "), std::string::npos);
    // The text moves one column right; nine rows; the scroll bar on the right frame side.
    EXPECT_EQ(console_->RowText(kY1).substr(kX1 + 2, 7), "Item 01");
    EXPECT_EQ(console_->RowText(kY1 + 8).substr(kX1 + 2, 7), "Item 09");
    EXPECT_EQ(Screen().At(kY1, kX2 - 1).ch, 30);
    EXPECT_EQ(Screen().At(kY2 - 2, kX2 - 1).ch, 31);
    v->Close();
    EXPECT_FALSE(v->IsOpen());
  }
}

TEST_F(ListViewerTest, ViewerBeginsAndEndsTheFullScreenItNeeds) {
  {
    // The full screen begins when the viewer is made, before Run, and ends when it is destroyed.
    auto v = MakeList(3);
    EXPECT_TRUE(IsFullScreen());
    console_->PushKey(kKeyEnter);
    EXPECT_EQ(v->Run(), 1);
  }
  EXPECT_FALSE(IsFullScreen());
  // Inside a full screen begun by someone else it leaves the screen alone.
  BeginFullScreen();
  {
    auto v = MakeList(3);
    console_->PushKey(kKeyEsc);
    EXPECT_EQ(v->Run(), 0);
  }
  EXPECT_TRUE(IsFullScreen());
  // Begun by the test and therefore ended by it; TearDown expects no full screen.
  EndFullScreen();
}

HelpTopic g_help_seen = 0;
// Only the topic is noted, in a global, since a plain function has no other state to keep it in.
void RecordHelp(HelpTopic* topic) {
  g_help_seen = *topic;
}

TEST_F(ListViewerTest, F1CallsTheHelpHookOnlyWithAContext) {
  HelpHook() = &RecordHelp;
  g_help_seen = 0;
  auto v = MakeList(3);
  console_->PushKeys({kKeyF1, kKeyEnter});
  v->Run();
  EXPECT_EQ(g_help_seen, 0u);
  v->help_context = 42;
  // F1 does not end the run: the Down after it still moves to item 2.
  console_->PushKeys({kKeyF1, kKeyDown, kKeyEnter});
  EXPECT_EQ(v->Run(), 2);
  EXPECT_EQ(g_help_seen, 42u);
}

TEST_F(ListViewerTest, MouseClickMovesOrAccepts) {
  auto v = MakeList(30);
  v->accept_command = 999;
  MousePosition() = {kX1 + 3, kY1 + 4};  // item row 4
  // The first click moves the bar from item 1 to 4. The second hits the selected row and accepts,
  // so no Enter is needed, and the event carries the viewer's own accept_command.
  console_->PushKeys({kMouseZoneKey, kMouseZoneKey});
  EXPECT_EQ(v->Run(), 4);
  EXPECT_EQ(CurrentEvent().event_command, 999);
  EXPECT_EQ(v->bar_row, 4);
  MousePosition() = {kX1 + 3, kY1 + 2};
  console_->PushKeys({kMouseZoneKey, kKeyEnter});
  EXPECT_EQ(v->Run(), 2);
  MousePosition() = {};
}

TEST_F(ListViewerTest, SetListAndForgetListHandOwnershipBackAndForth) {
  auto v = MakeList(2);
  std::unique_ptr<SortedCollection> other = SortedCollection::Create(10, 10, true);
  ASSERT_TRUE(other);
  for (const char* t : {"zeta", "alpha", "mid"}) {
    // The collection owns the item from here on, hence the release.
    other->Append(static_cast<Object*>(TextItem::Create(t).release()));
  }
  v->SetList(std::move(other));
  // Sorting turns zeta, alpha, mid into alpha, mid, zeta, so End finds "zeta" on item 3. After
  // ForgetList the viewer has no items, and Run answers 0 without a key in the script.
  v->SortLines();
  console_->PushKeys({kKeyEnd, kKeyEnter});
  EXPECT_EQ(v->Run(), 3);
  Text t;
  v->CurrentText(t);
  EXPECT_EQ(t, "zeta");
  std::unique_ptr<Collection> back = v->ForgetList();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Count(), 3);
  EXPECT_EQ(v->Run(), 0);
}

// The first position belongs to row 2 and the last to row 9; position 0 is shown like position 1.
// With a single item there is nothing to scroll and no thumb.
TEST_F(ListViewerTest, ScrollBarThumbFollowsThePosition) {
  struct Case {
    std::uint32_t total, position;
    int thumb;  // row within the bar, 0 = none
  };
  // A ten-row bar: arrows on rows 1 and 10, the thumb on rows 2..9.
  const Case cases[] = {{30, 1, 2}, {30, 15, 5}, {30, 30, 9}, {30, 0, 2}, {1, 1, 0}};
  // The bar paints straight onto the screen. This window covers the same cells until the test
  // ends, so the screen can be given back.
  ScopedWindow keep = ScopedWindow::Plain(60, 5, 60, 14);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    PanelRect r;
    SetRect(r, 60, 5, 60, 14);
    ScrollBar bar(r);
    bar.SetState(c.total, c.position);
    bar.Draw();
    for (int row = 2; row <= 9; ++row) {
      EXPECT_EQ(Screen().At(4 + row - 1, 59).ch, row == c.thumb ? 254 : 177) << "row " << row;
    }
    EXPECT_EQ(Screen().At(4, 59), (Cell{30, Colors().scroll_bar_color[0]}));
    EXPECT_EQ(Screen().At(13, 59).ch, 31);
  }
  PanelRect r;
  SetRect(r, 60, 5, 60, 14);
  ScrollBar zero(r);
  // A total of 0 is raised to 1.
  zero.SetState(0, 0);
  EXPECT_EQ(zero.total(), 1u);
}

// GetEvent is called alone here, without Run, to see which command a key becomes before anything
// acts on it. A letter search needs both a character and a scan code; having only one of them
// gives CMD_NONE.
TEST_F(ListViewerTest, KeyTranslationTable) {
  struct Case {
    const char* name;
    KeyCode key;
    bool with_marks;
    Command command;
  };
  const Case cases[] = {
      {"Esc", kKeyEsc, false, CMD_CANCEL},
      {"Ctrl-Enter", kKeyCtrlEnter, false, CMD_SELECT_ALT},
      {"Enter", kKeyEnter, false, CMD_SELECT},
      {"F1", kKeyF1, false, CMD_HELP},
      {"Home", kKeyHome, false, CMD_FIRST},
      {"Up", kKeyUp, false, CMD_LINE_UP},
      {"PgUp", kKeyPgUp, false, CMD_PAGE_UP},
      {"End", kKeyEnd, false, CMD_LAST},
      {"Down", kKeyDown, false, CMD_LINE_DOWN},
      {"PgDn", kKeyPgDn, false, CMD_PAGE_DOWN},
      {"Ins without marks", kKeyIns, false, CMD_NONE},
      {"Ins with marks", kKeyIns, true, CMD_TOGGLE_MARK},
      {"mouse zone", kMouseZoneKey, false, CMD_MOUSE_CLICK},
      {"the keyboard's FF00", kKeyFF00, false, CMD_KEY_FF00},
      {"Left is not a list key", kKeyLeft, false, CMD_NONE},
      {"Del is not a list key", kKeyDel, false, CMD_NONE},
      {"a letter with a match", CharKey('i'), false, CMD_JUMP_FOUND},
      {"a letter without a match", CharKey('q'), false, CMD_NONE},
      {"a character without a scan code", KeyCode{'i'}, false, CMD_NONE},
      {"a scan code without a character", kKeyAltI, false, CMD_NONE},
  };
  MarkBits marks{};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = MakeList(3, c.with_marks ? &marks : nullptr);
    ClearEvent();
    console_->PushKey(c.key);
    v->GetEvent();
    EXPECT_TRUE(CurrentEvent().event_pending);
    EXPECT_EQ(CurrentEvent().event_key, c.key);
    EXPECT_EQ(LastKey(), c.key);
    EXPECT_EQ(CurrentEvent().event_command, c.command);
    ClearEvent();
  }
}

TEST_F(ListViewerTest, CyrillicFirstLetterThroughTheNationalTable) {
  // Code page 866: 0x80 is capital A, 0xA0 small a, 0x81 capital Be, 0xA1 small be.
  auto v = ListViewer::Create(kX1, kY1, kX2, kY2, "Cyrillic", nullptr);
  ASSERT_TRUE(v);
  v->AddLine("\xA0\xAF\xE0\xA5\xAB\xEC");  // small a...
  v->AddLine("\x81\xA5\xE0\xA5\xA7\xA0");  // capital Be...
  v->AddLine("\xA1\xA0\xAD\xAA");          // small be...
  const unsigned char small_be = 0xA1, capital_be = 0x81, capital_a = 0x80;
  // A key without a scan code does not start a letter search, so the runs below need the table to
  // supply one.
  ASSERT_NE(ScanOfChar(small_be), 0);
  // Without regard to case both keys must find item 2, the capital, because it comes before the
  // small letter on item 3.
  for (const unsigned char key : {small_be, capital_be}) {
    SCOPED_TRACE(static_cast<int>(key));
    console_->PushKeys({CharKey(static_cast<char>(key)), kKeyEnter});
    EXPECT_EQ(v->Run(), 2);
  }
  console_->PushKeys({CharKey(static_cast<char>(capital_a)), kKeyEnter});
  EXPECT_EQ(v->Run(), 1);
  v->letter_search_ignore_case = false;
  console_->PushKeys({CharKey(static_cast<char>(small_be)), kKeyEnter});
  EXPECT_EQ(v->Run(), 3);
  console_->PushKeys({CharKey(static_cast<char>(capital_a)), kKeyEnter});
  EXPECT_EQ(v->Run(), 3);  // no capital A: the selection stays
}

TEST_F(ListViewerTest, LetterJumpPutsTheFoundItemOnTheTopRow) {
  auto v = ListViewer::Create(kX1, kY1, kX2, kY2, "Tags", nullptr);
  ASSERT_TRUE(v);
  char buf[16];
  for (int i = 0; i < 26; ++i) {
    std::snprintf(buf, sizeof buf, "%c-tag", 'a' + i);
    v->AddLine(buf);
  }
  console_->PushKeys({CharKey('p'), kKeyEnter});
  EXPECT_EQ(v->Run(), 16);
  EXPECT_EQ(v->bar_row, 1);
  // Item 16 is on top, so the rows run from p to 'p' + 9 = y.
  for (int r = 1; r <= 10; ++r) {
    std::snprintf(buf, sizeof buf, "%c-tag", 'p' + r - 1);
    EXPECT_EQ(RowText(r, 5), r <= 11 ? std::string(buf) : std::string(5, ' ')) << "row " << r;
  }
  EXPECT_EQ(RowCell(1, 2).attr, kSelectedColour);
  EXPECT_EQ(RowCell(2, 2).attr, kRowColour);
}

// A jump that lands one row further scrolls the rows and draws the row that comes into view.
TEST_F(ListViewerTest, AJumpOneRowFurtherDrawsTheRowThatComesIntoView) {
  auto v = ListViewer::Create(kX1, kY1, kX2, kY2, "Tags", nullptr);
  ASSERT_TRUE(v);
  char buf[16];
  for (int i = 0; i < 26; ++i) {
    std::snprintf(buf, sizeof buf, "%c-tag", 'a' + i);
    v->AddLine(buf);
  }
  // Item 2 is already visible on row 2, yet the jump brings it to the top row. The rows move up by
  // one, and "k-tag" comes in on row 10.
  console_->PushKeys({CharKey('b'), kKeyEnter});
  EXPECT_EQ(v->Run(), 2);
  for (int r = 1; r <= 10; ++r) {
    std::snprintf(buf, sizeof buf, "%c-tag", 'b' + r - 1);
    EXPECT_EQ(RowText(r, 5), std::string(buf)) << "row " << r;
  }
  EXPECT_EQ(RowCell(1, 2).attr, kSelectedColour);
  EXPECT_EQ(RowCell(10, 2).attr, kRowColour);
}

// A list with a placement is laid out again when the screen's height changes while it runs:
// the same item stays selected, the bar stays on its row while that fits, and as many items
// show as there are rows.
TEST_F(ListViewerTest, AResizeLaysTheListOutAgainWithTheSameItemSelected) {
  // What the viewer looked like when a key nothing handles was read.
  struct Seen {
    int screen_rows, visible_rows, bar_row, current;
  };
  // Static because the on_key lambda captures nothing, and static locals need no capture. The
  // client is static too, so the registered address stays valid.
  static std::vector<Seen> seen;
  static ListViewer* viewer;
  // Queued wherever the script wants a look at the layout; on_key records the viewer when it sees
  // this key.
  constexpr KeyCode kLook = 0xFE00;
  seen.clear();
  static IdleClient client;
  client = IdleClient{};
  client.on_key = [](IdleClient&) {
    if (LastKey() == kLook)
      seen.push_back({ScreenRows(), viewer->visible_rows, viewer->bar_row, viewer->Current()});
  };
  RegisterIdleClient(&client);
  for (const bool old_style : {false, true}) {
    SCOPED_TRACE(old_style ? "old window style" : "new window style");
    seen.clear();
    MutableSettings().old_window_style = old_style;
    auto v = MakeList(30);
    viewer = v.get();
    // The bottom edge follows the height of the screen: row 20 on 25 rows, 10 on 15 rows, 30 on 35
    // rows.
    v->SetPlacement([](PanelRect& r) { SetRect(r, kX1, kY1, kX2, ScreenRows() - 5); });
    const int frame = old_style ? 1 : 0;  // the frame's bottom line takes a row
    console_->PushKeys({kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown});
    console_->PushResize(15);
    console_->PushKeys({kLook, kKeyEnd, kLook});
    console_->PushResize(35);
    console_->PushKeys({kKeyUp, kKeyEnter});
    EXPECT_EQ(v->Run(), 29);
    // 15 rows: item 8 keeps the bar, on the last of the rows left; End stays on screen.
    const int small = 15 - 5 - kY1 - frame;
    // On 15 rows there are 10 - 3 = 7 item rows, or 6 inside the frame. Item 8 was on row 8, which
    // no longer exists, so the bar goes to the last row.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].screen_rows, 15);
    EXPECT_EQ(seen[0].visible_rows, small);
    EXPECT_EQ(seen[0].current, 8);
    EXPECT_EQ(seen[0].bar_row, small);
    EXPECT_EQ(seen[1].current, 30);
    EXPECT_EQ(seen[1].bar_row, small);
    // 35 rows at the end of the list: items 30 - rows + 1 .. 30 fill the rows.
    const int rows = 35 - 5 - kY1 - frame;
    // On 35 rows there are 27 item rows, or 26 inside the frame, and item 30 stands on the last.
    // Up moves the bar one row higher without scrolling, hence rows - 1.
    EXPECT_EQ(v->visible_rows, rows);
    EXPECT_EQ(v->bar_row, rows - 1);
    const int text_column = kX1 + (old_style ? 2 : 1);
    for (int r = 1; r <= rows; ++r) {
      std::snprintf(buf_, sizeof buf_, "Item %02d", 30 - rows + r);
      EXPECT_EQ(console_->RowText(kY1 + r - 1).substr(static_cast<std::size_t>(text_column), 7),
                buf_)
          << "row " << r;
    }
    EXPECT_EQ(Screen().At(kY1 + rows - 2, text_column).attr, kSelectedColour);
    // Below the list the screen shows nothing of the old layout.
    EXPECT_EQ(console_->RowText(31 + frame).substr(kX1 - 1, 30), std::string(30, ' '));
    // The viewer has to close before the height changes back, which the next round and the
    // snapshot in TearDown rely on.
    v.reset();
    console_->SetRows(kRows);
  }
  EXPECT_EQ(LayerCount(), 0u);
}

TEST_F(ListViewerTest, MorePagingCases) {
  struct Case {
    const char* name;
    int items;
    std::int32_t start;
    KeyCode key;
    std::int32_t current;
    int bar_row;
  };
  const Case cases[] = {
      {"PgDn in a list shorter than the page", 5, 2, kKeyPgDn, 5, 5},
      {"End in a list shorter than the page", 5, 1, kKeyEnd, 5, 5},
      {"PgDn in the middle keeps the bar row", 40, 15, kKeyPgDn, 25, 10},
      {"PgUp from row 3 of a later page", 40, 0, kKeyPgUp, 13, 3},
      {"PgUp at the first item", 40, 1, kKeyPgUp, 1, 1},
      {"Home at the first item", 40, 1, kKeyHome, 1, 1},
      {"End at the last item", 40, 40, kKeyEnd, 40, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = MakeList(c.items);
    // A start of 0 lets RunAt keep the selection and bar row set here. Item 23 on row 3 has item
    // 21 on top; PgUp goes to 13, again on row 3.
    if (c.start == 0) {
      v->SetCurrent(23);
      v->bar_row = 3;
    }
    console_->PushKeys({c.key, kKeyEnter});
    EXPECT_EQ(v->RunAt(c.start), c.current);
    EXPECT_EQ(v->bar_row, c.bar_row);
    char buf[16];
    std::snprintf(buf, sizeof buf, "Item %02d", c.current);
    EXPECT_EQ(RowText(c.bar_row), buf);
    EXPECT_EQ(RowCell(c.bar_row, 2).attr, kSelectedColour);
  }
}

TEST_F(ListViewerTest, ColoursComeFromTheListWindowSet) {
  // By index: 0 is the title, 1 the old style's frame, 2 a row, 3 the selected row, 6 a marked row
  // and 7 a marked selected one. The values used differ, so a wrong index shows up.
  MutableColors().menu_win_color = {0x4E, 0x5D, 0x17, 0x61, 0x00, 0x00, 0x2A, 0x3C};
  MutableColors().scroll_bar_color = {0x5A};
  MarkBits marks{};
  auto v = MakeList(12, &marks);
  v->empty_row_text = "(end)";
  v->clear_marks_on_run = false;
  marks[0] = 0x06;  // items 2 and 3
  const int width = kX2 - kX1 - 1;
  // PgDn brings item 11 to row 1 and Down moves to 12 on row 2, which leaves rows 3 to 10 for the
  // empty text.
  console_->PushKeys({kKeyPgDn, kKeyDown, kKeyEnter});
  EXPECT_EQ(v->Run(), 12);
  // Title bar from the first column to the scroll bar column.
  EXPECT_EQ(Screen().At(kY1 - 1, kX1 - 1), (Cell{' ', 0x4E}));
  EXPECT_EQ(Screen().At(kY1 - 1, kX1), (Cell{'A', 0x4E}));
  EXPECT_EQ(Screen().At(kY1 - 1, kX2 - 1), (Cell{' ', 0x4E}));
  // The column left of the rows is cleared in the row colour.
  EXPECT_EQ(Screen().At(kY1, kX1 - 1), (Cell{' ', 0x17}));
  EXPECT_EQ(Screen().At(kY1, kX2 - 1), (Cell{30, 0x5A}));
  // Items 11 and 12 on rows 1 and 2, 12 selected, then the empty text.
  EXPECT_EQ(RowText(2), "Item 12");
  EXPECT_EQ(RowCell(2, 2).attr, 0x61);
  EXPECT_EQ(RowCell(2, 1), (Cell{' ', 0x61}));
  EXPECT_EQ(RowCell(1, 2).attr, 0x17);
  for (int r = 3; r <= 10; ++r) {
    EXPECT_EQ(RowText(r, 5), "(end)") << "row " << r;
    EXPECT_EQ(RowCell(r, 2), (Cell{'(', 0x17}));
    EXPECT_EQ(RowCell(r, 1), (Cell{' ', 0x17}));
  }
  // Marked rows, plain and selected.
  console_->PushKeys({kKeyHome, kKeyDown, kKeyDown, kKeyEnter});
  // Items 2 and 3 are both marked and only 3 is selected, so one screen shows both marked colours.
  EXPECT_EQ(v->Run(), 3);
  EXPECT_EQ(RowCell(2, 1), (Cell{16, 0x17}));
  EXPECT_EQ(RowCell(2, width), (Cell{17, 0x17}));
  EXPECT_EQ(RowCell(2, 2).attr, 0x2A);
  EXPECT_EQ(RowCell(3, 1), (Cell{16, 0x61}));
  EXPECT_EQ(RowCell(3, width), (Cell{17, 0x61}));
  EXPECT_EQ(RowCell(3, 2).attr, 0x3C);
  // The scroll bar column is never drawn over by the rows.
  for (int r = 1; r <= 10; ++r) EXPECT_EQ(RowCell(r, width + 1).attr, 0x5A) << "row " << r;
}

TEST_F(ListViewerTest, OldWindowStyleFrameAndTitleColours) {
  MutableSettings().old_window_style = true;
  MutableColors().menu_win_color = {0x4E, 0x5D, 0x17, 0x61, 0x00, 0x00, 0x2A, 0x3C};
  auto v = MakeList(3);
  console_->PushKey(kKeyEnter);
  EXPECT_EQ(v->Run(), 1);
  // Corners and sides in the frame colour, the padded title in the title colour.
  EXPECT_EQ(Screen().At(kY1 - 1, kX1 - 1), (Cell{0xDA, 0x5D}));
  EXPECT_EQ(Screen().At(kY2 - 1, kX1 - 1), (Cell{0xC0, 0x5D}));
  EXPECT_EQ(Screen().At(kY1, kX1 - 1), (Cell{0xB3, 0x5D}));
  EXPECT_EQ(Screen().At(kY2 - 1, kX1 + 5), (Cell{0xC4, 0x5D}));
  const std::string top = console_->RowText(kY1 - 1);
  // Searched for instead of computed, so the test does not depend on where in the top line the
  // title is placed.
  const std::size_t at = top.find(" Areas ");
  ASSERT_NE(at, std::string::npos);
  for (std::size_t i = 0; i < 7; ++i)
    EXPECT_EQ(Screen().At(kY1 - 1, static_cast<int>(at + i)).attr, 0x4E);
  // Inside the frame: one blank column in the row colour, then the rows.
  EXPECT_EQ(Screen().At(kY1, kX1), (Cell{' ', 0x17}));
  EXPECT_EQ(Screen().At(kY1, kX1 + 1), (Cell{' ', 0x61}));
  EXPECT_EQ(Screen().At(kY1, kX1 + 2), (Cell{'I', 0x61}));
}

// A failed AddLine must answer null and leave neither a half-added item in the collection nor a
// wrong item_count.
TEST_F(ListViewerTest, AddLineWithoutMemoryLeavesTheListUnchanged) {
  auto v = MakeList(3);
  // The text copy, then the item itself, then the collection's growth: each may fail.
  for (long budget = 0; budget <= 3; ++budget) {
    SCOPED_TRACE(budget);
    SetAllocationBudgetForTesting(budget);
    TextItem* added = v->AddLine(std::string(120, 'n'));
    // Lifts the limit before the checks, which may allocate memory themselves.
    SetAllocationBudgetForTesting(-1);
    if (added) {
      EXPECT_EQ(v->item_count, v->Items()->Count());
      // An item that did get in is taken out again so that the next budget also starts from three.
      // DestroyAt works on the collection alone, so item_count is set by hand.
      v->Items()->DestroyAt(v->Items()->Count());
      v->item_count = v->Items()->Count();
      continue;
    }
    EXPECT_EQ(v->Items()->Count(), 3);
    EXPECT_EQ(v->item_count, 3);
  }
  SetAllocationBudgetForTesting(0);
  EXPECT_EQ(v->AddLine("x"), nullptr);
  SetAllocationBudgetForTesting(-1);
  EXPECT_EQ(v->Items()->Count(), 3);
  console_->PushKeys({kKeyEnd, kKeyEnter});
  EXPECT_EQ(v->Run(), 3);
}

TEST_F(ListViewerTest, MouseZonesOfTheRowsAndTheScrollBar) {
  // The mouse has to be present before the viewer sets up its zones. Zones and presence are
  // global, so the end of the test puts both back.
  SetMousePresent(true);
  ClearZones();
  {
    auto v = MakeList(30);
    console_->PushKey(kKeyEnter);
    EXPECT_EQ(v->Run(), 1);
    // Item rows from the column left of the rows to the one before the scroll bar.
    EXPECT_EQ(ZoneAt(kX1 - 1, kY1), kMouseZoneKey);
    EXPECT_EQ(ZoneAt(kX2 - 2, kY2 - 1), kMouseZoneKey);
    // The bar: ten rows, arrows at the ends, PgUp above the middle (rows 2..4), PgDn below.
    const int col = kX2 - 1;
    // A zone yields a key code, so a click on an arrow arrives as the Up or Down key.
    EXPECT_EQ(ZoneAt(col, kY1), kKeyUp);
    for (int row = 2; row <= 9; ++row)
      EXPECT_EQ(ZoneAt(col, kY1 + row - 1), row < 5 ? kKeyPgUp : kKeyPgDn) << "row " << row;
    EXPECT_EQ(ZoneAt(col, kY2 - 1), kKeyDown);
  }
  ClearZones();
  SetMousePresent(false);
}

TEST_F(ListViewerTest, ShadowFollowsTheViewersOwnFlag) {
  // The shadow lies two columns right of the list and one row below it; the viewer's flag,
  // copied from WindowShadow at construction, decides, and WindowShadow itself comes back.
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on);
    auto v = MakeList(3);
    EXPECT_TRUE(v->shadow);
    // Changed after construction but before Run, which opens the window and draws the shadow.
    v->shadow = on;
    console_->PushKey(kKeyEnter);
    EXPECT_EQ(v->Run(), 1);
    EXPECT_TRUE(WindowShadow());
    const Cell below = Screen().At(kY2, kX1 + 4);
    const Cell right = Screen().At(kY1 + 2, kX2 + 1);
    // The snapshot holds the rows one after another, so a cell's index is its row times
    // kScreenColumns plus its column, both from 0. Row kY2 is thus the one just below the list.
    const std::size_t i_below = static_cast<std::size_t>(kY2 * kScreenColumns + kX1 + 4);
    const std::size_t i_right = static_cast<std::size_t>((kY1 + 2) * kScreenColumns + kX2 + 1);
    if (on) {
      EXPECT_NE(below, before_[i_below]);
      EXPECT_NE(right, before_[i_right]);
    } else {
      EXPECT_EQ(below, before_[i_below]);
      EXPECT_EQ(right, before_[i_right]);
    }
  }
}

}  // namespace
}  // namespace kelmo
