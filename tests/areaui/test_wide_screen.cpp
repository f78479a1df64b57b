// The area manager on a terminal wider than 80 columns: the list's comments, the editor's
// fields and the status line use the whole width, dialogs stay in the middle, and a resize
// between widths lays everything out again at once, back to exactly the 80-column screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "areadb/area_record.h"
#include "areadb/database.h"
#include "areaui/area_editor.h"
#include "areaui/area_list.h"
#include "base/collection.h"
#include "console/backend.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/status_line.h"
#include "console/window.h"
#include "support/screen_support.h"

namespace kelmo {
namespace {

using test::kSnap;

constexpr int kRows = 25;
constexpr int kWide = 132;
constexpr char kLine = static_cast<char>(179);
constexpr char kDoubleCornerRight = static_cast<char>(0xBB);

// A comment and a path longer than any width: the screen shows as much of them as it has room.
std::string LongText(char first) {
  std::string s;
  for (int i = 0; s.size() < 250; ++i) s += std::string(1, static_cast<char>(first + i % 20)) + "-";
  return s.substr(0, 250);
}

// What the terminal shows at a snap key: each row as wide as the screen was then.
struct Shot {
  int columns = 0;
  std::vector<std::string> rows;
};
std::vector<Shot>* g_snaps = nullptr;

std::string LongPath() {
  return "/" + LongText('a').substr(0, 200);
}
MemoryConsole* g_console = nullptr;

int FindRow(const Shot& s, std::string_view text) {
  for (std::size_t r = 0; r < s.rows.size(); ++r)
    if (s.rows[r].find(text) != std::string::npos) return static_cast<int>(r);
  return -1;
}

class WideScreenTest : public ::testing::Test {
 protected:
  void Start(int columns) {
    console_ = &UseMemoryBackend(kRows, columns);
    g_console = console_;
    g_snaps = &snaps_;
    client_ = IdleClient{};
    client_.on_key = [](IdleClient&) {
      if (LastKey() != kSnap) return;
      Flush();
      Shot s;
      s.columns = ScreenColumns();
      for (int r = 0; r < ScreenRows(); ++r) s.rows.push_back(g_console->ShownRowText(r));
      g_snaps->push_back(s);
    };
    RegisterIdleClient(&client_);
    AreaDatabase& db = TheAreaDatabase();
    db.area_table = Collection::Create(50, 50);
    db.node_list = StringCollection::Create(20, 20);
    db.table_modified = false;
    for (int n = 1; n <= 30; ++n) {
      AreaFields f;
      const std::string name = "AREA" + std::to_string(100 + n);
      f.path = n == 1 ? LongPath() : "/files/" + name;
      f.aka = "2:5020/9911";
      f.group = "A";
      f.comment = n == 1 ? LongText('A') : "Comment of " + name;
      auto area = AreaRecord::Create(name, std::move(f), nullptr);
      ASSERT_TRUE(area);
      ASSERT_TRUE(db.area_table->Append(area.get()));
      area.release();
    }
  }
  void TearDown() override {
    ResetKeyboardState();
    g_snaps = nullptr;
    g_console = nullptr;
    TheAreaDatabase().area_table.reset();
    TheAreaDatabase().node_list.reset();
  }
  void Keys(std::initializer_list<KeyCode> keys) { console_->PushKeys(keys); }
  void Snap() { console_->PushKey(kSnap); }
  void Answer(KeyCode key) {
    console_->PushKey(key);
    console_->PushIdle(1);
  }
  void Run() {
    RunAreaList();
    EXPECT_EQ(console_->ScriptLeft(), 0u);
    EXPECT_EQ(console_->EndOfScriptKeys(), 0) << "the list did not end on the last key";
    EXPECT_EQ(LayerCount(), 0u);
    EXPECT_EQ(StatusDepth(), 0);
  }
  const Shot& SnapAt(std::size_t i) const {
    static const Shot none;
    EXPECT_LT(i, snaps_.size()) << "the screen was not recorded";
    return i < snaps_.size() ? snaps_[i] : none;
  }

  MemoryConsole* console_ = nullptr;
  IdleClient client_;
  std::vector<Shot> snaps_;
};

TEST_F(WideScreenTest, TheListShowsMoreOfEachCommentAndItsFrameReachesTheLastColumn) {
  Start(kWide);
  Snap();
  Keys({kKeyEsc});
  Run();
  const Shot& s = SnapAt(0);
  ASSERT_EQ(s.columns, kWide);
  ASSERT_EQ(s.rows.size(), static_cast<std::size_t>(kRows));
  for (const std::string& row : s.rows) ASSERT_EQ(row.size(), static_cast<std::size_t>(kWide));
  // "AREA101 | " then the comment up to the scroll bar in the last column.
  const std::string& first = s.rows[1];
  const std::size_t at = first.find(LongText('A').substr(0, 20));
  ASSERT_NE(at, std::string::npos) << first;
  const std::size_t shown = kWide - 1 - at;
  EXPECT_GT(shown, 80u) << "the comment runs past the 80th column";
  EXPECT_EQ(first.substr(at, shown), LongText('A').substr(0, shown));
  // The status line spans the width.
  EXPECT_EQ(s.rows[2].find("Comment of AREA102"), at);
  EXPECT_NE(s.rows[2].back(), ' ') << s.rows[2];
  EXPECT_EQ(s.rows[2].substr(at + 20, kWide - 1 - at - 20), std::string(kWide - 1 - at - 20, ' '));
  EXPECT_NE(s.rows[0].find("Fileecho areas list [30]"), std::string::npos);
  EXPECT_NE(s.rows[kRows - 1].find("ESC exit"), std::string::npos);
}

TEST_F(WideScreenTest, AResizeBetweenWidthsLaysOutAtOnceAndComesBackCellForCell) {
  Start(80);
  Snap();
  Keys({kKeyDown, kKeyDel});  // the delete dialog on AREA102
  Snap();
  console_->PushResize(kRows, kWide);
  Snap();
  console_->PushResize(kRows, 80);
  Snap();
  Answer(kKeyEsc);  // Cancel
  Snap();
  console_->PushResize(kRows, kWide);
  Keys({kKeyUp});
  Snap();
  console_->PushResize(kRows, 80);
  Snap();
  Keys({kKeyEsc});
  Run();
  const Shot& dialog80 = SnapAt(1);
  const Shot& dialog132 = SnapAt(2);
  ASSERT_EQ(dialog132.columns, kWide);
  const int row80 = FindRow(dialog80, "Do you wish to delete area");
  const int row132 = FindRow(dialog132, "Do you wish to delete area");
  ASSERT_GE(row80, 0);
  EXPECT_EQ(row132, row80);
  // Centred again: as far from both edges as on 80 columns.
  const std::size_t col80 = dialog80.rows[static_cast<std::size_t>(row80)].find("Do you");
  const std::size_t col132 = dialog132.rows[static_cast<std::size_t>(row132)].find("Do you");
  EXPECT_EQ(col132 - col80, static_cast<std::size_t>((kWide - 80) / 2));
  // The list under the dialog took the new width too.
  EXPECT_NE(dialog132.rows[10].find(kLine), std::string::npos);
  EXPECT_EQ(dialog132.rows[kRows - 1].size(), static_cast<std::size_t>(kWide));
  // Back at 80 columns the terminal shows what it showed before, cell for cell.
  EXPECT_EQ(SnapAt(3).rows, dialog80.rows);
  const Shot& list_wide = SnapAt(5);
  EXPECT_NE(list_wide.rows[1].find(LongText('A').substr(0, 100)), std::string::npos)
      << list_wide.rows[1];
  EXPECT_EQ(SnapAt(6).rows, SnapAt(0).rows) << "the list at 80 columns is as it was";
  EXPECT_EQ(TheAreaDatabase().area_table->Count(), 30);
}

TEST_F(WideScreenTest, TheEditorShowsMoreOfALongValueAndFollowsTheWidth) {
  Start(kWide);
  Keys({kKeyEnter});  // the editor on AREA101, the Path focused
  Snap();
  console_->PushResize(kRows, 80);
  Keys({kKeyEnd});
  Snap();
  console_->PushResize(kRows, kWide);
  console_->PushText("Z");
  Snap();
  Keys({kKeyEnter, kKeyEsc});
  Answer(kKeyUpperN);  // the list is left without saving the table
  Run();
  const std::string path = LongPath();
  const Shot& wide = SnapAt(0);

  const int field = kEditorFieldWidth + kWide - 80;
  EXPECT_EQ(wide.rows[2].substr(13, static_cast<std::size_t>(field)),
            path.substr(0, static_cast<std::size_t>(field)));
  EXPECT_EQ(wide.rows[0][kWide - 2], kDoubleCornerRight) << "the form spans the width";
  EXPECT_NE(wide.rows[0].find(" AREA101 "), std::string::npos);
  // At 80 columns the field is the usual one, showing the end of the value after End.
  const Shot& narrow = SnapAt(1);
  ASSERT_EQ(narrow.columns, 80);
  EXPECT_EQ(narrow.rows[0][80 - 2], kDoubleCornerRight);
  const std::size_t tail = kEditorFieldWidth - 1;  // the cursor's blank cell ends the field
  EXPECT_EQ(narrow.rows[2].substr(13, tail), path.substr(path.size() - tail));
  // Wide again, the field shows the end with more before it; the typed letter is at the end.
  const Shot& again = SnapAt(2);
  const std::string with_z = path + "Z";
  const auto again_tail = static_cast<std::size_t>(field - 1);
  EXPECT_EQ(again.rows[2].substr(13, again_tail), with_z.substr(with_z.size() - again_tail));
  EXPECT_EQ(TheAreaDatabase().area_table->At<AreaRecord>(1)->fields.path.view(), with_z);
}

}  // namespace
}  // namespace kelmo
