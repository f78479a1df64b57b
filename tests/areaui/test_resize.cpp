// The area manager's screens when the terminal changes size while they are open: every
// screen and window takes the new height at once, the status line stays on the last row, the
// selection stays on the same area, a terminal too narrow shows a notice, and Ctrl-Z stops
// the program and comes back at the new size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "areadb/area_record.h"
#include "areadb/database.h"
#include "areaui/area_list.h"
#include "base/collection.h"
#include "console/backend.h"
#include "console/color_scheme.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/status_line.h"
#include "console/window.h"
#include "support/screen_support.h"

namespace kelmo {
namespace {

using test::kSnap;
using test::Shows;
using Screenshot = std::vector<std::string>;

constexpr int kAreas = 60;
constexpr char kLine = static_cast<char>(179);

std::string AreaName(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "AREA%02d", n);
  return name;
}

// What the terminal shows, row by row, for the screen's current height.
struct Shot {
  KeyCode key = 0;
  int rows = 0;
  Screenshot shown;
  std::string selected;  // the area under the bar
  int bar_row = 0;       // 1-based screen row of the bar, 0 when none shows
  std::string notice;
};

struct Recorder {
  IdleClient client;
  MemoryConsole* console = nullptr;
  std::vector<Shot> shots;           // one at every key read
  std::vector<std::string> notices;  // narrow-terminal notices seen while waiting
};
Recorder* recorder = nullptr;

// Typed-ahead keys are read before the screen is flushed: flush first, so the shot is what
// the terminal would show by now.
Shot Take(KeyCode key) {
  Flush();
  Shot s;
  s.key = key;
  s.rows = ScreenRows();
  s.notice = recorder->console->NoticeText();
  const Attribute bar = Colors().menu_win_color[3];
  for (int r = 0; r < s.rows; ++r) {
    s.shown.push_back(recorder->console->ShownRowText(r));
    if (s.bar_row == 0 && r >= 1 && recorder->console->ShownCellAt(r, 4).attr == bar) {
      s.bar_row = r + 1;
      const std::string& row = s.shown.back();
      const std::size_t start = row.find("AREA");
      if (start != std::string::npos) s.selected = row.substr(start, 6);
    }
  }
  return s;
}

// 1-based rows whose text contains `text`.
std::vector<int> RowsWith(const Screenshot& s, std::string_view text) {
  std::vector<int> rows;
  for (std::size_t r = 0; r < s.size(); ++r)
    if (s[r].find(text) != std::string::npos) rows.push_back(static_cast<int>(r) + 1);
  return rows;
}

class ResizeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console_ = &UseMemoryBackend(25);
    rec_.console = console_;
    rec_.shots.clear();
    rec_.client = IdleClient{};
    rec_.shots.clear();
    rec_.notices.clear();
    rec_.client.on_key = [](IdleClient&) { recorder->shots.push_back(Take(LastKey())); };
    // Keys typed while the terminal is too narrow reach no screen: look while waiting.
    rec_.client.on_idle = [](IdleClient&) {
      const std::string notice = recorder->console->NoticeText();
      if (!notice.empty()) recorder->notices.push_back(notice);
    };
    recorder = &rec_;
    RegisterIdleClient(&rec_.client);
    AreaDatabase& db = TheAreaDatabase();
    db.area_table = Collection::Create(200, 200);
    db.node_list = StringCollection::Create(20, 20);
    db.table_modified = false;
    for (int n = 1; n <= kAreas; ++n) {
      AreaFields f;
      f.path = "/files/" + AreaName(n);
      f.aka = "9:999/1";
      f.group = "A";
      f.comment = "Comment of " + AreaName(n);
      auto area = AreaRecord::Create(AreaName(n), std::move(f), nullptr);
      ASSERT_TRUE(area);
      ASSERT_TRUE(db.area_table->Append(area.get()));
      area.release();
    }
  }
  void TearDown() override {
    ResetKeyboardState();
    recorder = nullptr;
    TheAreaDatabase().area_table.reset();
    TheAreaDatabase().node_list.reset();
  }

  void Keys(std::initializer_list<KeyCode> keys) { console_->PushKeys(keys); }
  void Snap() { console_->PushKey(kSnap); }
  void Resize(int rows, int columns = 80) { console_->PushResize(rows, columns); }
  // A key that closes a dialog; the pause lets the pressed button come up before the next.
  void Answer(KeyCode key) {
    console_->PushKey(key);
    console_->PushIdle(1);
  }
  void Run() {
    RunAreaList();
    EXPECT_EQ(console_->ScriptLeft(), 0u);
    EXPECT_EQ(console_->EndOfScriptKeys(), 0) << "the screen did not end on the last key";
    EXPECT_EQ(LayerCount(), 0u) << "every layer went with its window";
    EXPECT_EQ(StatusDepth(), 0);
  }
  // The recorded screens at the snap keys, in order.
  std::vector<Shot> Snaps() const {
    std::vector<Shot> out;
    for (const Shot& s : rec_.shots)
      if (s.key == kSnap) out.push_back(s);
    return out;
  }
  const Shot& SnapAt(std::size_t i) {
    static const Shot none;
    snaps_ = Snaps();
    EXPECT_LT(i, snaps_.size()) << "the screen was not recorded";
    return i < snaps_.size() ? snaps_[i] : none;
  }
  // The list as laid out for a screen of `rows` rows: title on row 1, items down to
  // rows - 2, the shadow on rows - 1, the list's status line on the last row.
  static void ExpectListLayout(const Shot& s, int rows) {
    SCOPED_TRACE("list on " + std::to_string(rows) + " rows");
    ASSERT_EQ(s.rows, rows);
    EXPECT_NE(s.shown[0].find("Fileecho areas list [60]"), std::string::npos) << s.shown[0];
    for (int r = 2; r <= rows - 2; ++r) {
      EXPECT_NE(s.shown[static_cast<std::size_t>(r - 1)].find(kLine), std::string::npos)
          << "row " << r << ": " << s.shown[static_cast<std::size_t>(r - 1)];
    }
    EXPECT_EQ(RowsWith(s.shown, "F1 help"), std::vector<int>{rows});
    EXPECT_EQ(RowsWith(s.shown, "Del delete area"), std::vector<int>{rows});
    EXPECT_NE(s.bar_row, 0) << "the bar is on screen";
    EXPECT_LE(s.bar_row, rows - 2);
  }

  MemoryConsole* console_ = nullptr;
  Recorder rec_;
  std::vector<Shot> snaps_;
};

TEST_F(ResizeTest, GrowingFillsTheNewRowsAndARebuildKeepsTheStatusLineLast) {
  Snap();
  Resize(40);
  Snap();
  Keys({kKeyF4, kKeyEsc});  // the group pick list, cancelled: the list is built anew
  Snap();
  Keys({kKeyEsc});
  Run();
  ExpectListLayout(SnapAt(0), 25);
  const Shot& grown = SnapAt(1);
  ExpectListLayout(grown, 40);
  // Rows 2..38 show the first 37 areas.
  EXPECT_NE(grown.shown[37].find("AREA37"), std::string::npos) << grown.shown[37];
  EXPECT_EQ(grown.selected, "AREA01");
  ExpectListLayout(SnapAt(2), 40);
  // The terminal got exactly the screen, nothing left over from the old height.
  for (int r = 0; r < 40; ++r) {
    EXPECT_EQ(console_->ShownRowText(r), console_->RowText(r)) << "row " << r + 1;
  }
}

TEST_F(ResizeTest, ShrinkingKeepsTheBarOnScreenAndOnTheSameArea) {
  Keys({kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown,
        kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown,
        kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown});  // AREA21, on row 22
  Snap();
  Resize(20);
  Snap();
  Keys({kKeyEnd});
  Snap();
  Keys({kKeyUp});
  Snap();
  Resize(25);
  Snap();
  Keys({kKeyEsc});
  Run();
  EXPECT_EQ(SnapAt(0).selected, "AREA21");
  EXPECT_EQ(SnapAt(0).bar_row, 22);
  const Shot& shrunk = SnapAt(1);
  ExpectListLayout(shrunk, 20);
  EXPECT_EQ(shrunk.selected, "AREA21") << "the same area stays selected";
  EXPECT_EQ(shrunk.bar_row, 18) << "on the last row that still shows items";
  const Shot& end = SnapAt(2);
  ExpectListLayout(end, 20);
  EXPECT_EQ(end.selected, "AREA60");
  EXPECT_EQ(end.bar_row, 18);
  EXPECT_EQ(SnapAt(3).selected, "AREA59");
  // Back to 25 rows at the end of the list: the rows fill with the areas above it.
  const Shot& regrown = SnapAt(4);
  ExpectListLayout(regrown, 25);
  EXPECT_EQ(regrown.selected, "AREA59");
  EXPECT_NE(regrown.shown[22].find("AREA60"), std::string::npos) << regrown.shown[22];
  EXPECT_NE(regrown.shown[1].find("AREA39"), std::string::npos) << regrown.shown[1];
}

TEST_F(ResizeTest, ADialogOpenDuringAResizeMovesAndItsStatusLineGoesWithIt) {
  Keys({kKeyDown, kKeyDel});
  Snap();
  Resize(30);
  Snap();
  Answer(kKeyEsc);  // Cancel
  Snap();
  Keys({kKeyDown});
  Snap();
  Keys({kKeyEsc});
  Run();
  const Shot& before = SnapAt(0);
  EXPECT_EQ(RowsWith(before.shown, "Y delete"), std::vector<int>{25});
  const Shot& moved = SnapAt(1);
  ASSERT_EQ(moved.rows, 30);
  // Centred on 30 rows: 8 rows from row 11 (the title on the frame), the question and the
  // area's name, the buttons on rows 16-17; its status line last.
  EXPECT_EQ(RowsWith(moved.shown, " Delete "), (std::vector<int>{11, 16}));
  EXPECT_EQ(RowsWith(moved.shown, "Do you wish to delete area"), std::vector<int>{13});
  EXPECT_EQ(RowsWith(moved.shown, "AREA02"), (std::vector<int>{3, 14}));
  EXPECT_EQ(RowsWith(moved.shown, "Cancel"), std::vector<int>{16});
  EXPECT_EQ(RowsWith(moved.shown, "Y delete"), std::vector<int>{30});
  // The list under it was laid out too.
  EXPECT_NE(moved.shown[27].find("AREA27"), std::string::npos) << moved.shown[27];
  const Shot& after = SnapAt(2);
  ExpectListLayout(after, 30);
  EXPECT_FALSE(Shows(after.shown, "Y delete")) << "the dialog's status line went with it";
  EXPECT_FALSE(Shows(after.shown, "Do you wish"));
  EXPECT_EQ(after.selected, "AREA02");
  EXPECT_EQ(TheAreaDatabase().area_table->Count(), kAreas);
  ExpectListLayout(SnapAt(3), 30);
  EXPECT_EQ(SnapAt(3).selected, "AREA03");
}

TEST_F(ResizeTest, PickListSortMenuAndHelpTakeTheNewHeight) {
  // The pick list keeps four rows free below it.
  Keys({kKeyF4});
  Resize(40);
  Snap();
  Keys({kKeyEsc});
  // The sort menu sits in the middle.
  Keys({kKeyAltS});
  Resize(30);
  Snap();
  Keys({kKeyEsc});
  // The help window is centred; its "any key" line is the last row.
  Keys({kKeyF1});
  Resize(36);
  console_->PushKey(kKeyEsc);  // recorded when the help window reads it
  console_->PushIdle(1);
  Snap();
  Keys({kKeyEsc});
  Run();
  const Shot& pick = SnapAt(0);
  ASSERT_EQ(pick.rows, 40);
  EXPECT_EQ(RowsWith(pick.shown, "Filter: available GROUPs"), std::vector<int>{5});
  EXPECT_EQ(RowsWith(pick.shown, "Enter choice"), std::vector<int>{40});
  // Rows 6..35 are the pick list's rows (the scroll bar's arrows at both ends), row 36 its
  // shadow, and the background shows below that.
  EXPECT_EQ(static_cast<unsigned char>(pick.shown[5][59]), 30);
  EXPECT_EQ(static_cast<unsigned char>(pick.shown[34][59]), 31);
  EXPECT_EQ(static_cast<unsigned char>(pick.shown[36][40]), 197);

  const Shot& menu = SnapAt(1);
  ASSERT_EQ(menu.rows, 30);
  EXPECT_EQ(RowsWith(menu.shown, "Type of sort"), std::vector<int>{15});
  EXPECT_EQ(RowsWith(menu.shown, "sort by name"), std::vector<int>{16});
  EXPECT_EQ(RowsWith(menu.shown, "Enter choose"), std::vector<int>{30});

  Shot help;
  for (const Shot& s : rec_.shots)
    if (s.key == kKeyEsc && s.rows == 36 && Shows(s.shown, "Command keys")) help = s;
  ASSERT_EQ(help.rows, 36) << "the help window was not recorded after the resize";
  // 20 rows centred on 36: rows 8..27.
  EXPECT_EQ(RowsWith(help.shown, " Help "), std::vector<int>{8});
  EXPECT_EQ(RowsWith(help.shown, "Command keys"), std::vector<int>{10});
  EXPECT_EQ(RowsWith(help.shown, "Press any key to continue"), std::vector<int>{36});
  ExpectListLayout(SnapAt(2), 36);
}

TEST_F(ResizeTest, TooNarrowShowsANoticeAndIgnoresKeysUntilItIsWideAgain) {
  Keys({kKeyDown});
  Resize(25, 60);
  Keys({kKeyDown, kKeyDel, kKeyEsc});  // not for a screen nobody can see
  console_->PushIdle(1);
  Resize(25, 80);
  Snap();
  Keys({kKeyEsc});
  Run();
  ASSERT_FALSE(rec_.notices.empty());
  EXPECT_EQ(rec_.notices.front(), "Kelmo-ED needs 80 columns (now 60)");
  EXPECT_EQ(std::count_if(rec_.shots.begin(), rec_.shots.end(),
                          [](const Shot& s) { return s.key == kKeyDown || s.key == kKeyDel; }),
            1)
      << "only the Down before the terminal got narrow";
  const Shot& wide = SnapAt(0);
  EXPECT_EQ(wide.notice, "");
  ExpectListLayout(wide, 25);
  EXPECT_EQ(wide.selected, "AREA02") << "the keys typed while it was narrow did nothing";
  for (int r = 0; r < 25; ++r) EXPECT_EQ(console_->ShownRowText(r), console_->RowText(r));
  EXPECT_EQ(TheAreaDatabase().area_table->Count(), kAreas);
  EXPECT_EQ(NarrowNotice(20), "Kelmo-ED needs 80 co");
}

TEST_F(ResizeTest, CtrlZStopsTheProgramAndItComesBackAtTheNewSize) {
  Keys({kKeyDown, kKeyDown});
  Snap();
  Keys({kKeyCtrlZ});
  Resize(32);  // while it was stopped
  Snap();
  Keys({kKeyEsc});
  Run();
  EXPECT_EQ(console_->Suspends(), 1);
  ExpectListLayout(SnapAt(0), 25);
  const Shot& back = SnapAt(1);
  ExpectListLayout(back, 32);
  EXPECT_EQ(back.selected, "AREA03");
  // Everything painted again: the shell used the terminal meanwhile.
  for (int r = 0; r < 32; ++r) EXPECT_EQ(console_->ShownRowText(r), console_->RowText(r));
  for (const Shot& s : rec_.shots) EXPECT_NE(s.key, kKeyCtrlZ) << "no screen saw the key";
}

TEST_F(ResizeTest, AnAreaNameWiderThanTheScreenKeepsTheDeleteDialogOnIt) {
  AreaFields f;
  f.aka = "9:999/1";
  const std::string name(80, 'W');
  auto area = AreaRecord::Create(name, std::move(f), nullptr);
  ASSERT_TRUE(area);
  ASSERT_TRUE(TheAreaDatabase().area_table->InsertAt(1, area.get()));
  area.release();
  Keys({kKeyDel});
  Snap();
  Answer(kKeyLowerN);
  Keys({kKeyEsc});
  Run();
  const Shot& s = SnapAt(0);
  const int top = RowsWith(s.shown, " Delete ").at(0);
  const std::string& frame_top = s.shown[static_cast<std::size_t>(top - 1)];
  EXPECT_EQ(static_cast<unsigned char>(frame_top[1]), 0xDA) << frame_top;
  EXPECT_EQ(static_cast<unsigned char>(frame_top[78]), 0xBF) << "the right frame shows";
  const std::string& object = s.shown[static_cast<std::size_t>(top + 2)];
  EXPECT_NE(object.find(std::string(69, 'W') + "..."), std::string::npos) << object;
  EXPECT_EQ(static_cast<unsigned char>(object[78]), 0xB3);
  EXPECT_EQ(TheAreaDatabase().area_table->Count(), kAreas + 1);
}

}  // namespace
}  // namespace kelmo
