// The mouse on the test console: reports pushed as xterm's SGR bytes go through the key
// decoder and the key wait, and the screens answer them through the zones they record.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "areadb/area_record.h"
#include "areadb/database.h"
#include "areaui/area_list.h"
#include "base/system.h"
#include "console/backend.h"
#include "console/control_file.h"
#include "console/keyboard.h"
#include "console/mouse.h"
#include "console/screen.h"
#include "console/status_line.h"
#include "console/window.h"
#include "support/screen_support.h"
#include "support/test_support.h"
#include "widgets/event.h"
#include "widgets/list_viewer.h"
#include "widgets/menu.h"
#include "widgets/message_box.h"

namespace kelmo {
namespace {

constexpr int kRows = 25;
// Title on row 3, item rows 4..13, the scroll bar in column 50 on rows 4..13.
constexpr int kX1 = 10, kY1 = 3, kX2 = 50, kY2 = 13;
constexpr int kCol = kX1 + 3;  // a column inside the item rows
constexpr int RowOf(int item_row) {
  return kY1 + item_row;
}

using Action = MouseEvent::Action;

// A zone looked for at the first wait of a screen: its first cell (1-based) above the status
// line, or on the given row.
struct ZoneProbe {
  KeyCode code = 0;
  int row = 0;
  std::pair<int, int> found{0, 0};
  // The lowest such zone: Esc is also the close button on a window's top frame line.
  bool lowest = false;
};

// Every key GetKey delivered, in order; the screens it waited on; the probes.
struct Watch {
  std::vector<KeyCode> keys;
  std::vector<std::string> screens;  // the screen at each wait, rows joined by '\n'
  std::vector<bool> reporting;       // whether the terminal reported the mouse at each wait
  std::vector<ZoneProbe> probes;
};
Watch* g_watch = nullptr;

std::string ScreenText() {
  std::string s;
  for (int r = 0; r < ScreenRows(); ++r) {
    for (int c = 0; c < kScreenColumns; ++c) s += static_cast<char>(Screen().At(r, c).ch);
    s += '\n';
  }
  return s;
}

std::pair<int, int> FindZone(KeyCode code, int row, bool lowest) {
  const int first = row > 0 ? row - 1 : 0;
  const int last = row > 0 ? row - 1 : ScreenRows() - 2;
  for (int i = 0; i <= last - first; ++i) {
    const int r = lowest ? last - i : first + i;
    for (int c = 0; c < kScreenColumns; ++c)
      if (ZoneAt(c, r) == code) return {c + 1, r + 1};
  }
  return {0, 0};
}

void OnKey(IdleClient&) {
  if (g_watch) g_watch->keys.push_back(LastKey());
}
void OnWait(IdleClient&) {
  if (!g_watch) return;
  g_watch->screens.push_back(ScreenText());
  g_watch->reporting.push_back(Backend().MouseReporting());
  for (ZoneProbe& p : g_watch->probes)
    if (p.found.first == 0) p.found = FindZone(p.code, p.row, p.lowest);
}

class MouseTest : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(kRows); }
  void TearDown() override {
    g_watch = nullptr;
    ResetControlSettings();
    MousePosition() = {};
    SetMousePresent(false);
    ClearZones();
    UseMemoryBackend(kRows);
  }
  // A new test terminal that reports the mouse, with the key watch registered.
  void Fresh(int rows) {
    console_ = &UseMemoryBackend(rows);
    console_->SetMouseTerminal(true);
    ResetControlSettings();
    WindowShadow() = true;
    ClearEvent();
    ClearZones();
    MousePosition() = {};
    watch_ = Watch{};
    g_watch = &watch_;
    RegisterIdleClient(&client_);
  }

  std::unique_ptr<ListViewer> MakeList(int items) {
    auto v = ListViewer::Create(kX1, kY1, kX2, kY2, "Areas", nullptr);
    EXPECT_TRUE(v);
    char buf[32];
    for (int i = 1; i <= items; ++i) {
      std::snprintf(buf, sizeof buf, "Item %02d", i);
      EXPECT_NE(v->AddLine(buf), nullptr);
    }
    return v;
  }
  // The text of item row r as shown.
  std::string ListRow(int r) const { return console_->RowText(RowOf(r) - 1).substr(kX1 + 1, 7); }

  void Click(int column, int row) { console_->PushClick(column, row); }
  void Press(int column, int row, Action action = Action::kPress) {
    MouseEvent e;
    e.action = action;
    e.button = 1;
    e.column = column;
    e.row = row;
    console_->PushMouse(e);
  }
  void Wheel(int column, int row, bool down) { console_->PushWheel(column, row, down); }

  MemoryConsole* console_ = nullptr;
  Watch watch_;
  IdleClient client_{100, &OnWait, &OnKey, nullptr};
};

// The test console writes reports as xterm does; the decoder reads each back as it was.
TEST(MouseReports, SgrBytesDecodeToTheSameReport) {
  const auto make = [](Action action, int button, int column, int row) {
    MouseEvent e;
    e.action = action;
    e.button = button;
    e.column = column;
    e.row = row;
    return e;
  };
  MouseEvent modified = make(Action::kPress, 3, 80, 25);
  modified.shift = modified.alt = modified.ctrl = true;
  const MouseEvent reports[] = {
      make(Action::kPress, 1, 1, 1),      make(Action::kRelease, 1, 10, 20),
      make(Action::kPress, 2, 300, 1000), make(Action::kDrag, 1, 11, 20),
      make(Action::kMove, 0, 12, 5),      make(Action::kWheelUp, 0, 5, 6),
      make(Action::kWheelDown, 0, 5, 6),  make(Action::kWheelRight, 0, 5, 6),
      make(Action::kPress, 9, 4, 4),      modified,
  };
  for (const MouseEvent& e : reports) {
    KeyDecoder d;
    d.Feed(SgrMouseReport(e));
    ASSERT_TRUE(d.HasMouse()) << SgrMouseReport(e).substr(1);
    EXPECT_EQ(d.TakeMouse(), e) << SgrMouseReport(e).substr(1);
    EXPECT_FALSE(d.HasKey());
  }
}

// --- Lists. ---

TEST_F(MouseTest, AClickPutsTheBarOnARowAndADoubleClickChoosesIt) {
  auto v = MakeList(30);
  v->accept_command = 999;
  Click(kCol, RowOf(4));
  console_->PushQuiet(1000);
  Click(kCol, RowOf(4));  // once more, slowly: the bar is there already, nothing is chosen
  console_->PushQuiet(1000);
  console_->PushKeys({kKeyDown, kKeyEnter});
  EXPECT_EQ(v->Run(), 5);
  EXPECT_EQ(CurrentEvent().event_command, CMD_SELECT);
  EXPECT_EQ(watch_.keys, (std::vector<KeyCode>{kMouseZoneKey, kMouseZoneKey, kKeyDown, kKeyEnter}));

  Click(kCol, RowOf(7));
  Click(kCol, RowOf(7));
  EXPECT_EQ(v->Run(), 7);
  EXPECT_EQ(CurrentEvent().event_command, 999) << "a double click chooses like a click on the bar";
  EXPECT_EQ(v->bar_row, 7);
}

TEST_F(MouseTest, ADoubleClickIsTwoPressesOnOneCellInTime) {
  struct Case {
    const char* what;
    int gap_ms;
    int second_column;
    bool chosen;
  };
  const Case cases[] = {
      {"at once", 0, kCol, true},
      {"just in time", static_cast<int>(kDoubleClickMs), kCol, true},
      {"too late", static_cast<int>(kDoubleClickMs) + 1, kCol, false},
      {"on the next cell", 0, kCol + 1, false},
  };
  for (const Case& c : cases) {
    Fresh(kRows);
    auto v = MakeList(10);
    Click(kCol, RowOf(3));
    console_->PushQuiet(c.gap_ms);
    Click(c.second_column, RowOf(3));
    console_->PushKey(kKeyEsc);
    EXPECT_EQ(v->Run(), c.chosen ? 3 : 0) << c.what;
  }
  // A third click in time is a new first click, not another double click.
  Fresh(kRows);
  auto v = MakeList(10);
  v->accept_command = 999;
  Click(kCol, RowOf(3));
  Click(kCol, RowOf(3));
  EXPECT_EQ(v->Run(), 3);
  Click(kCol, RowOf(3));
  console_->PushKey(kKeyEsc);
  EXPECT_EQ(v->Run(), 0);
}

TEST_F(MouseTest, TheWheelScrollsThreeRowsAndTheBarTakesTheRestAtTheEnds) {
  auto v = MakeList(30);
  Wheel(kCol, RowOf(5), true);
  console_->PushKey(kKeyEnter);
  EXPECT_EQ(v->Run(), 4);
  EXPECT_EQ(v->bar_row, 1);
  EXPECT_EQ(ListRow(1), "Item 04");

  // Down to the last page: the rows stop at item 21 on top, the bar goes on.
  for (int i = 0; i < 6; ++i) Wheel(kCol, RowOf(5), true);
  console_->PushKey(kKeyEnter);
  EXPECT_EQ(v->Run(), 22);
  EXPECT_EQ(v->bar_row, 2);
  EXPECT_EQ(ListRow(1), "Item 21");
  for (int i = 0; i < 3; ++i) Wheel(kCol, RowOf(5), true);
  console_->PushKey(kKeyEnter);
  EXPECT_EQ(v->Run(), 30);
  EXPECT_EQ(v->bar_row, 10);

  // Over the scroll bar it scrolls the same list; over the title or the status row nothing.
  Wheel(kX2, RowOf(6), false);
  Wheel(kX1 + 5, kY1, false);
  Wheel(kCol, kRows, false);
  console_->PushKey(kKeyEnter);
  EXPECT_EQ(v->Run(), 27);
  EXPECT_EQ(v->bar_row, 10);
  EXPECT_EQ(ListRow(1), "Item 18");
}

TEST_F(MouseTest, ScrollBarArrowsMoveARowAndTheTrackPages) {
  auto v = MakeList(30);
  Click(kX2, kY1 + 1);  // up arrow at the top: nothing above
  Click(kX2, kY2);      // down arrow
  Click(kX2, kY2);
  console_->PushKey(kKeyEnter);
  EXPECT_EQ(v->Run(), 3);
  Click(kX2, kY1 + 7);  // the track below the middle: a page down
  console_->PushKey(kKeyEnter);
  EXPECT_EQ(v->Run(), 13);
  Click(kX2, kY1 + 1);
  Click(kX2, kY1 + 3);  // above the middle: a page up
  console_->PushKey(kKeyEnter);
  EXPECT_EQ(v->Run(), 2);
  EXPECT_EQ(watch_.keys, (std::vector<KeyCode>{kKeyUp, kKeyDown, kKeyDown, kKeyEnter, kKeyPgDn,
                                               kKeyEnter, kKeyUp, kKeyPgUp, kKeyEnter}));
}

TEST_F(MouseTest, DraggingMovesTheBarAndChoosesNothing) {
  auto v = MakeList(30);
  Press(kCol, RowOf(2));
  Press(kCol, RowOf(3), Action::kDrag);
  Press(kCol, RowOf(6), Action::kDrag);
  Press(kCol, RowOf(6), Action::kRelease);
  console_->PushKey(kKeyEnter);
  EXPECT_EQ(v->Run(), 6);
  // A drag that began off the rows (on the title) does nothing, and a press after a drag is a
  // click of its own, not the second of a double click.
  Press(kCol, kY1);
  Press(kCol, RowOf(9), Action::kDrag);
  Press(kCol, RowOf(4));
  Press(kCol, RowOf(5), Action::kDrag);
  Press(kCol, RowOf(5));
  console_->PushKey(kKeyEnter);
  EXPECT_EQ(v->Run(), 5);
  EXPECT_EQ(CurrentEvent().event_key, kEventDoneKey);
}

TEST_F(MouseTest, APickListChoosesTheClickedRow) {
  auto v = MakeList(5);
  v->click_accepts = true;
  Click(kCol, RowOf(3));
  EXPECT_EQ(v->Run(), 3);
  Click(kCol, RowOf(3));  // on the bar too
  EXPECT_EQ(v->Run(), 3);
  Click(kCol, RowOf(8));  // below the last item
  console_->PushKey(kKeyEsc);
  EXPECT_EQ(v->Run(), 0);
}

// --- Menus. ---

TEST_F(MouseTest, MenuItemsAreClickedWheeledAndDragged) {
  ScopedFullScreen full_screen;
  auto items = NewMenuItem("~P~ath", "", kNoHotKey, 14, 0, nullptr);
  items = NewMenuItem("~G~roup", "", kNoHotKey, 13, 0, std::move(items));
  items = NewMenuItem("~A~KA", "", kNoHotKey, 12, 0, std::move(items));
  items = NewMenuLine(std::move(items));
  items = NewMenuItem("~C~omment", "", kNoHotKey, 11, 0, std::move(items));
  items = NewMenuItem("~N~ame", "", kNoHotKey, 10, 0, std::move(items));
  MenuWindow m(5, 3, 5, 3, "Sort");
  m.AdoptItems(std::move(items));
  // Items on rows 4..9 (the line on row 6), from column 7.
  Click(8, 7);
  EXPECT_EQ(m.Run(), 4);
  EXPECT_EQ(CurrentEvent().event_command, 12);

  // The wheel steps over the line and stops at the last item; it chooses nothing.
  m.selected = 1;
  Wheel(8, 5, true);
  console_->PushKey(kKeyEnter);
  EXPECT_EQ(m.Run(), 5);
  m.selected = 1;
  Wheel(8, 5, true);
  Wheel(8, 5, true);  // from Group: Path, and no further
  Wheel(8, 5, false);
  console_->PushKey(kKeyEnter);
  EXPECT_EQ(m.Run(), 2);

  // A drag that began off the items is not followed; one that began on the line is, and only
  // Enter chooses.
  m.selected = 1;
  Press(6, 3);
  Press(8, 8, Action::kDrag);
  console_->PushKey(kKeyEnter);
  EXPECT_EQ(m.Run(), 1);
  Press(8, 6);
  Press(8, 8, Action::kDrag);
  Press(8, 8, Action::kRelease);
  console_->PushKey(kKeyEnter);
  EXPECT_EQ(m.Run(), 5);
  EXPECT_EQ(CurrentEvent().event_command, 13);
}

// --- Status line, buttons, dialogs. ---

TEST_F(MouseTest, AStatusLineLabelIsItsKey) {
  ScopedFullScreen full_screen;
  ScopedStatusLine status(ZoneCode(kKeyF1) + "~F1~ help`" + ZoneCode(kKeyEsc) + "~ESC~ cancel`");
  // " F1 help | ESC cancel |": F1 help on columns 2-8, the separator on 9-11, ESC cancel on
  // 12-21.
  const std::pair<int, KeyCode> clicks[] = {{2, kKeyF1},   {8, kKeyF1},   {10, 0},
                                            {12, kKeyEsc}, {21, kKeyEsc}, {40, 0}};
  for (const auto& [column, key] : clicks) {
    console_->PushQuiet(1000);
    Click(column, kRows);
    console_->PushKey(kKeyF10);
    if (key != 0) {
      EXPECT_EQ(GetKey(), key) << "column " << column;
    }
    EXPECT_EQ(GetKey(), kKeyF10) << "column " << column;
  }
}

TEST_F(MouseTest, DialogButtonsAnswerAndClicksOutsideTheDialogDoNothing) {
  // Where the buttons of the question lie, from a first showing.
  HelpTopic topic = kNoHelpTopic;
  watch_.probes = {{0x1559}, {0x314E}, {kKeyEsc, 0, {0, 0}, true}, {0x314E, kRows}};
  console_->PushKey(kKeyEsc);
  EXPECT_EQ(AskYesNoCancel(" Question ", {"Really?"}, topic), kAnswerCancel);
  const std::vector<ZoneProbe> probes = watch_.probes;
  for (const ZoneProbe& p : probes) ASSERT_NE(p.found.first, 0) << p.code;
  ASSERT_LT(probes[0].found.first, probes[1].found.first);
  ASSERT_LT(probes[1].found.first, probes[2].found.first);

  // The three buttons, and the "N no" label of the status line.
  const char answers[] = {kAnswerYes, kAnswerNo, kAnswerCancel, kAnswerNo};
  for (std::size_t i = 0; i < probes.size(); ++i) {
    Click(probes[i].found.first, probes[i].found.second);
    console_->PushIdle();
    EXPECT_EQ(AskYesNoCancel(" Question ", {"Really?"}, topic), answers[i]) << i;
  }

  // Outside the dialog lies a zone that would be a key; the dialog is modal.
  ScopedFullScreen full_screen;
  SetZone(1, 1, 80, 3, kKeyF5);
  watch_.keys.clear();
  Click(1, 1);
  Click(40, 2);
  console_->PushKey(kKeyLowerY);
  console_->PushIdle();
  EXPECT_EQ(AskYesNoCancel(" Question ", {"Really?"}, topic), kAnswerYes);
  EXPECT_EQ(watch_.keys, (std::vector<KeyCode>{kKeyLowerY}));
}

TEST_F(MouseTest, AMessageBoxIgnoresClicksOutsideAndClosesOnItsButton) {
  watch_.probes = {{kKeyEsc, 0, {0, 0}, true}};  // the Ok button
  console_->PushKey(kKeyEsc);
  MessageBox("Note", {"Something happened"});
  const std::pair<int, int> ok = watch_.probes[0].found;
  ASSERT_NE(ok.first, 0);

  ScopedFullScreen full_screen;
  SetZone(1, 1, 80, kRows - 1, kKeyF5);  // a screen below the box that would take clicks
  watch_.keys.clear();
  Click(1, 1);
  Click(79, 4);
  console_->PushQuiet(1000);
  Click(ok.first, ok.second);
  console_->PushIdle();
  MessageBox("Note", {"Something happened"});
  EXPECT_EQ(watch_.keys, (std::vector<KeyCode>{kKeyEsc})) << "only the button's key came";
  EXPECT_EQ(ZoneAt(ok.first - 1, ok.second - 1), kKeyF5) << "the zones under the box came back";
  EXPECT_EQ(console_->ScriptLeft(), 0u);
}

// Where the close button "[ ]" stands on a recorded screen: the cell of its middle (1-based).
std::pair<int, int> CloseButtonAt(const std::string& screen) {
  const std::size_t at = screen.find("[\x0F]");
  if (at == std::string::npos) return {0, 0};
  const int width = kScreenColumns + 1;  // a row and its '\n'
  return {static_cast<int>(at + 1) % width + 1, static_cast<int>(at + 1) / width + 1};
}

TEST_F(MouseTest, AClickOnTheCloseButtonClosesAFramedWindow) {
  // The question, a message box and a framed window of our own: each shows "[ ]" on its top
  // frame line, and a click there is Esc.
  HelpTopic topic = kNoHelpTopic;
  console_->PushKey(kKeyEsc);
  EXPECT_EQ(AskYesNoCancel(" Question ", {"Really?"}, topic), kAnswerCancel);
  ASSERT_FALSE(watch_.screens.empty());
  const std::pair<int, int> ask = CloseButtonAt(watch_.screens.front());
  ASSERT_NE(ask.first, 0) << watch_.screens.front();
  EXPECT_EQ(watch_.screens.front()[static_cast<std::size_t>(
                (ask.second - 1) * (kScreenColumns + 1) + ask.first - 4)],
            '\xDA')
      << "columns 3 to 5 of the frame";
  EXPECT_EQ(ZoneAt(ask.first - 1, ask.second - 1), 0) << "the zone goes with the window";
  for (const int dx : {-1, 0, 1}) {
    Click(ask.first + dx, ask.second);
    console_->PushIdle();
    EXPECT_EQ(AskYesNoCancel(" Question ", {"Really?"}, topic), kAnswerCancel) << dx;
    EXPECT_EQ(console_->ScriptLeft(), 0u);
  }

  watch_ = Watch{};
  console_->PushKey(kKeyEsc);
  MessageBox("Note", {"Something happened"});
  const std::pair<int, int> box = CloseButtonAt(watch_.screens.front());
  ASSERT_NE(box.first, 0);
  watch_ = Watch{};
  Click(box.first, box.second);
  console_->PushIdle();
  MessageBox("Note", {"Something happened"});
  EXPECT_EQ(watch_.keys, (std::vector<KeyCode>{kKeyEsc}));
  EXPECT_EQ(console_->ScriptLeft(), 0u);

  ScopedFullScreen full_screen;
  {
    ScopedWindow w = ScopedWindow::Framed(10, 5, 40, 12, 0x1F, 0x1E, SingleFrame, " Mine ");
    EXPECT_EQ(test::At(13, 5).ch, '[');
    EXPECT_EQ(test::At(14, 5).ch, 0x0F);
    EXPECT_EQ(test::At(14, 5).attr, 0x1E) << "the middle in the title's colour";
    EXPECT_EQ(test::At(15, 5).ch, ']');
    EXPECT_EQ(ZoneAt(13, 4), kKeyEsc);
  }
  EXPECT_EQ(ZoneAt(13, 4), 0) << "closed, the window takes its zone along";
}

TEST_F(MouseTest, WithoutAMouseNoCloseButtonIsDrawn) {
  SetMousePresent(false);
  ScopedFullScreen full_screen;
  SetMousePresent(false);
  ScopedWindow w = ScopedWindow::Framed(10, 5, 40, 12, 0x1F, 0x1E, SingleFrame, " Mine ");
  EXPECT_EQ(test::At(13, 5).ch, 0xC4);
  EXPECT_EQ(test::At(14, 5).ch, 0xC4);
}

TEST_F(MouseTest, AfterAResizeTheButtonsAreWhereTheyAreShown) {
  // The Delete button on 40 and on 25 rows, from a first showing on each.
  std::pair<int, int> at[2];
  const int heights[2] = {40, kRows};
  for (int i = 0; i < 2; ++i) {
    Fresh(heights[i]);
    watch_.probes = {{kKeyEnter}};
    console_->PushKey(kKeyEsc);
    EXPECT_FALSE(ConfirmDelete("Do you wish to delete area", "ALPHA"));
    at[i] = watch_.probes[0].found;
    ASSERT_NE(at[i].first, 0);
  }
  ASSERT_NE(at[0].second, at[1].second);

  // A click on Delete deletes also while the focus is on Cancel.
  Fresh(kRows);
  console_->PushKey(kKeyRight);
  Click(at[1].first, at[1].second);
  console_->PushIdle();
  EXPECT_TRUE(ConfirmDelete("Do you wish to delete area", "ALPHA"));

  Fresh(kRows);
  console_->PushResize(40);
  Click(at[1].first, at[1].second);  // where the button was: outside the dialog now
  console_->PushQuiet(1000);
  Click(at[0].first, at[0].second);
  console_->PushIdle();
  EXPECT_TRUE(ConfirmDelete("Do you wish to delete area", "ALPHA"));
  EXPECT_EQ(watch_.keys, (std::vector<KeyCode>{kKeyEnter}));
}

// --- The area list. ---

class MouseAreaListTest : public MouseTest {
 protected:
  void SetUp() override {
    MouseTest::SetUp();
    AreaDatabase& db = TheAreaDatabase();
    db.area_table = Collection::Create(20, 20);
    db.node_list = StringCollection::Create(20, 10);
    db.table_modified = false;
    db.table_file_name = "Kelmo.Tbl";
    for (const auto& [name, group] :
         {std::pair{"ALPHA", "A"}, std::pair{"BETA", "B"}, std::pair{"GAMMA", "AB"}}) {
      AreaFields f;
      f.path = std::string("/files/") + name;
      f.aka = "9:999/1";
      f.group = group;
      f.comment = std::string("The ") + name;
      auto area = AreaRecord::Create(name, std::move(f), nullptr);
      ASSERT_TRUE(area);
      ASSERT_TRUE(db.area_table->Append(area.release()));
    }
  }
  void TearDown() override {
    TheAreaDatabase().area_table.reset();
    TheAreaDatabase().node_list.reset();
    MouseTest::TearDown();
  }
  static void Run() {
    RunAreaList([](Text&, std::vector<Text>&) { return true; });
  }
  bool AnyScreenShows(std::string_view text) const {
    for (const std::string& s : watch_.screens)
      if (s.find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_F(MouseAreaListTest, ALabelActsTheDialogIsModalAPickListRowIsChosen) {
  watch_.probes = {{kKeyDel, kRows}};
  console_->PushKey(kKeyEsc);
  Run();
  const std::pair<int, int> del = watch_.probes[0].found;
  ASSERT_NE(del.first, 0);
  watch_ = Watch{};

  Click(del.first + 2, del.second);
  Click(5, 3);  // a list row outside the delete dialog
  console_->PushKey(kKeyEsc);
  console_->PushIdle();
  console_->PushKey(kKeyF4);
  Click(25, 7);  // the group pick list's second row: "A"
  console_->PushKey(kKeyEsc);
  Run();
  EXPECT_TRUE(AnyScreenShows("Do you wish to delete area"));
  EXPECT_TRUE(AnyScreenShows("Fileecho areas list [2] (Filters: gA "));
  EXPECT_EQ(watch_.keys, (std::vector<KeyCode>{kKeyDel, kKeyEsc, kKeyF4, kMouseZoneKey, kKeyEsc}));
  EXPECT_EQ(TheAreaDatabase().area_table->Count(), 3);
}

// --- MOUSE NO, and the terminal's reporting. ---

TEST_F(MouseTest, MouseNoLeavesReportingOffAndClicksDoNothing) {
  MutableSettings().mouse = false;
  auto v = MakeList(30);
  Click(kCol, RowOf(4));
  Click(kCol, RowOf(4));
  Wheel(kCol, RowOf(4), true);
  console_->PushKey(kKeyEnter);
  EXPECT_EQ(v->Run(), 1);
  EXPECT_EQ(watch_.keys, (std::vector<KeyCode>{kKeyEnter}));
  ASSERT_FALSE(watch_.reporting.empty());
  EXPECT_FALSE(watch_.reporting.front());
  EXPECT_EQ(console_->MouseModeSwitches(), 0);
  EXPECT_EQ(ZoneAt(kCol - 1, RowOf(4) - 1), 0) << "no zones are recorded";
}

TEST_F(MouseTest, ReportingIsOnOnlyInTheFullScreenAndAgainAfterAProgramOrAStop) {
  EXPECT_FALSE(console_->MouseModeOn());
  BeginFullScreen();
  EXPECT_TRUE(console_->MouseModeOn());
  EXPECT_TRUE(MousePresent());
  EXPECT_EQ(console_->MouseModeSwitches(), 1);
  ASSERT_TRUE(RunProgram("true", ""));
  EXPECT_TRUE(console_->MouseModeOn());
  EXPECT_EQ(console_->MouseModeSwitches(), 2) << "switched on again after the program";
  Backend().Suspend();
  EXPECT_EQ(console_->MouseModeSwitches(), 3) << "switched on again after the stop";
  EndFullScreen();
  EXPECT_FALSE(console_->MouseModeOn());
  EXPECT_FALSE(MousePresent());

  // Outside the full screen a report stands for nothing.
  SetMousePresent(true);
  SetZone(1, 1, 80, kRows, kKeyF5);
  Click(3, 3);
  console_->PushKey(kKeyF10);
  EXPECT_EQ(GetKey(), kKeyF10);
}

TEST_F(MouseTest, TheControlFileSwitchesTheMouse) {
  test::ScratchDir dir;
  for (const auto& [line, on, error] :
       {std::tuple{"MOUSE NO", false, false}, std::tuple{"mouse = yes", true, false},
        std::tuple{"LNX.MOUSE NO", false, false}, std::tuple{"MOUSE MAYBE", true, true}}) {
    ResetControlSettings();
    dir.Write("KELMO-ED.CTL", std::string(line) + "\r\n");
    if (error) console_->PushKey(kKeyEnter);  // past the prompt
    EXPECT_TRUE(ReadControlFile(dir.File("KELMO-ED.CTL")));
    EXPECT_EQ(Settings().mouse, on) << line;
    EXPECT_EQ(ControlFileHadErrors(), error) << line;
  }
}

}  // namespace
}  // namespace kelmo
