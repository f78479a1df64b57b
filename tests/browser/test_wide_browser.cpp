// The directory browser and the archive viewer on a terminal wider than 80 columns: the
// browser shows more of each description, the archive viewer longer names, and a resize
// between widths lays the list out again at once, back to the 80-column screen.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "browser/archive_viewer.h"
#include "browser/dir_browser.h"
#include "browser/file_names.h"
#include "browser/view_file.h"
#include "console/backend.h"
#include "console/color_scheme.h"
#include "console/control_file.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/window.h"
#include "support/archive_builders.h"
#include "support/hostile_archives.h"
#include "support/screen_support.h"
#include "support/test_support.h"

namespace kelmo {
namespace {

using test::InDir;
using test::kSnap;
using test::ScratchDir;

constexpr int kRows = 25;
constexpr int kWide = 132;

// Each row as the terminal shows it, as wide as the screen was at the snap key.
using Shot = std::vector<std::string>;
std::vector<Shot>* g_snaps = nullptr;
MemoryConsole* g_console = nullptr;

std::string RowWith(const Shot& s, std::string_view text) {
  for (const std::string& row : s)
    if (row.find(text) != std::string::npos) return row;
  return {};
}

std::string Described(int n) {
  std::string d = "Description " + std::to_string(n) + ":";
  while (d.size() < 150) d += " word" + std::to_string(d.size());
  return d;
}

class WideBrowserTest : public ::testing::Test {
 protected:
  void Start(int columns) {
    console_ = &UseMemoryBackend(kRows, columns);
    g_console = console_;
    g_snaps = &snaps_;
    ResetControlSettings();
    client_ = IdleClient{};
    client_.on_key = [](IdleClient&) {
      if (LastKey() != kSnap) return;
      Flush();
      Shot s;
      for (int r = 0; r < ScreenRows(); ++r) s.push_back(g_console->ShownRowText(r));
      g_snaps->push_back(s);
    };
    RegisterIdleClient(&client_);
  }
  void TearDown() override {
    ResetKeyboardState();
    ResetControlSettings();
    g_snaps = nullptr;
    g_console = nullptr;
  }
  void Keys(std::initializer_list<KeyCode> keys) { console_->PushKeys(keys); }
  void Snap() { console_->PushKey(kSnap); }
  const Shot& SnapAt(std::size_t i) const {
    static const Shot none;
    EXPECT_LT(i, snaps_.size()) << "the screen was not recorded";
    return i < snaps_.size() ? snaps_[i] : none;
  }
  void ExpectScriptUsed() {
    EXPECT_EQ(console_->ScriptLeft(), 0u);
    EXPECT_EQ(console_->EndOfScriptKeys(), 0) << "the screen did not end on the last key";
  }

  MemoryConsole* console_ = nullptr;
  IdleClient client_;
  std::vector<Shot> snaps_;
  ScratchDir area_;
  ScratchDir here_;
};

TEST_F(WideBrowserTest, TheDescriptionColumnGrowsWithTheWidthAndAResizeRelaysItOut) {
  area_.Write("one.zip", "1");
  area_.Write("two.zip", "22");
  area_.Write("FILES.BBS", "ONE.ZIP " + Described(1) + "\r\nTWO.ZIP " + Described(2) + "\r\n");
  Start(80);
  Snap();
  console_->PushResize(kRows, kWide);
  Snap();
  console_->PushResize(kRows, 80);
  Snap();
  Keys({kKeyEsc});
  {
    InDir in(here_.path());
    EXPECT_EQ(DirectoryBrowser(area_.path() + "/", {}), "");
  }
  ExpectScriptUsed();
  const Shot& narrow = SnapAt(0);
  const Shot& wide = SnapAt(1);
  const std::string row80 = RowWith(narrow, "Description 2:");
  const std::string row132 = RowWith(wide, "Description 2:");
  ASSERT_FALSE(row80.empty());
  ASSERT_FALSE(row132.empty());
  ASSERT_EQ(row132.size(), static_cast<std::size_t>(kWide));
  // The description starts where it did and runs 52 columns further, up to the list's edge.
  const std::size_t at = row80.find("Description 2:");
  EXPECT_EQ(row132.find("Description 2:"), at);
  // The scroll bar keeps the list's last column.
  const std::string text = Described(2);
  const std::size_t bar80 = 76;
  const std::size_t bar132 = kWide - 4;
  EXPECT_EQ(row80.substr(at, bar80 - at), text.substr(0, bar80 - at));
  EXPECT_EQ(row132.substr(at, bar132 - at), text.substr(0, bar132 - at));
  EXPECT_EQ(row132[bar132], row80[bar80]);
  // Back at 80 columns the terminal shows what it showed before.
  EXPECT_EQ(SnapAt(2), narrow);
}

TEST_F(WideBrowserTest, TheArchiveViewerShowsLongerNamesOnAWiderScreen) {
  const std::string long_name = "a-rather-long-member-name-of-forty-chars.txt";
  area_.Write("long.zip",
              test::ZipArchive({{long_name, "data", test::DosStamp(2024, 5, 6, 7, 8, 10)},
                                {"short.txt", "x", test::DosStamp(2024, 5, 6, 7, 8, 10)}}));
  Start(kWide);
  Snap();
  console_->PushResize(kRows, 80);
  Keys({kKeyDown});
  Snap();
  Keys({kKeyEsc});
  {
    InDir in(here_.path());
    ViewFile(area_.File("long.zip"));
  }
  ExpectScriptUsed();
  const Shot& wide = SnapAt(0);
  const std::string row = RowWith(wide, long_name);
  ASSERT_FALSE(row.empty()) << "the whole name shows at 132 columns";
  ASSERT_EQ(row.size(), static_cast<std::size_t>(kWide));
  // Sizes and dates keep their places after the wider name column, in line with each other.
  const std::size_t date = row.find("2024-05-06 07:08:10");
  ASSERT_NE(date, std::string::npos) << row;
  EXPECT_EQ(RowWith(wide, "short   .txt").find("2024-05-06 07:08:10"), date);
  // At 80 columns the name is cut to the usual field and the date is back in reach.
  const Shot& narrow = SnapAt(1);
  EXPECT_TRUE(RowWith(narrow, long_name).empty());
  const std::string cut = RowWith(narrow, "a-rath");
  ASSERT_FALSE(cut.empty());
  EXPECT_NE(cut.find(std::string("a-rath") + static_cast<char>(kCutMark) + "s.txt"),
            std::string::npos)
      << cut;
  const std::size_t date80 = cut.find("2024-05-06 07:08:10");
  ASSERT_NE(date80, std::string::npos) << cut;
  EXPECT_EQ(date - date80, static_cast<std::size_t>(kWide - 80)) << "the name column took the rest";
}

// Every cell of the screen at a snap key, as wide and as high as the screen was then.
struct CellShot {
  int rows = 0;
  int columns = 0;
  std::vector<Cell> cells;
  const Cell& At(int row, int col) const {
    return cells[static_cast<std::size_t>(row * columns + col)];
  }
  bool operator==(const CellShot&) const = default;
};
std::vector<CellShot>* g_cells = nullptr;
// The key that records the screen: End where the find line is open (where it changes nothing),
// since any key it does not take closes it.
KeyCode g_cell_snap = kSnap;

// The archive viewer listing 30 members while the terminal changes size under it, in either
// window style and with or without the find line open.
class ViewerResizeTest : public WideBrowserTest {
 protected:
  void StartCells(bool old_style) {
    Start(80);
    MutableSettings().old_window_style = old_style;
    g_cells = &cells_;
    client_.on_key = [](IdleClient&) {
      if (LastKey() != g_cell_snap) return;
      Flush();
      CellShot s{ScreenRows(), ScreenColumns(), {}};
      for (int r = 0; r < s.rows; ++r)
        for (int c = 0; c < s.columns; ++c) s.cells.push_back(g_console->ShownCellAt(r, c));
      g_cells->push_back(std::move(s));
    };
  }
  void TearDown() override {
    g_cells = nullptr;
    WideBrowserTest::TearDown();
  }
  std::vector<CellShot> cells_;
};

// The row (0-based) of the list's selected line: the one in the bar's colour.
int BarRow(const CellShot& s) {
  for (int r = 0; r < s.rows; ++r)
    if (s.At(r, 9).attr == Colors().menu_win_color[3]) return r;
  return -1;
}

std::string CellText(const CellShot& s, int row, int from, int to) {
  std::string t;
  for (int c = from; c < to; ++c) t += static_cast<char>(s.At(row, c).ch);
  return t;
}

// The list over columns 7 to columns - 7, its title on row 4, its last row three above the
// bottom: title (or frame), scroll bar with one thumb, the shadow right and below.
void ExpectLaidOut(const CellShot& s, bool old_style) {
  const int x1 = 6;
  const int x2 = s.columns - 8;
  const int y1 = 3;
  const int y2 = s.rows - 4;
  const Attribute title = Colors().menu_win_color[0];
  if (old_style) {
    EXPECT_EQ(s.At(y1, x1).ch, 0xDA);
    EXPECT_EQ(s.At(y1, x2).ch, 0xBF);
    EXPECT_EQ(s.At(y2, x1).ch, 0xC0);
    EXPECT_EQ(s.At(y2, x2).ch, 0xD9);
    for (int r = y1 + 1; r < y2; ++r) EXPECT_EQ(s.At(r, x1).ch, 0xB3) << "row " << r;
  } else {
    for (int c = x1; c <= x2; ++c) EXPECT_EQ(s.At(y1, c).attr, title) << "title column " << c;
    EXPECT_NE(CellText(s, y1, x1, x2).find("Zip\\MANY.ZIP:\\*.*"), std::string::npos);
  }
  // The scroll bar: arrows at both ends, track and one thumb between, nothing past them.
  const int top = y1 + 1;
  const int bottom = old_style ? y2 - 1 : y2;
  EXPECT_EQ(s.At(top, x2).ch, 0x1E);
  EXPECT_EQ(s.At(bottom, x2).ch, 0x1F);
  int thumbs = 0;
  for (int r = top + 1; r < bottom; ++r) {
    const unsigned char ch = s.At(r, x2).ch;
    EXPECT_TRUE(ch == 0xB1 || ch == 0xFE) << "row " << r << ": " << int(ch);
    thumbs += ch == 0xFE;
  }
  EXPECT_EQ(thumbs, 1);
  for (int r = bottom + 1; r < s.rows; ++r) {
    const unsigned char ch = s.At(r, x2).ch;
    EXPECT_TRUE(ch != 0x1E && ch != 0x1F && ch != 0xB1 && ch != 0xFE) << "bar below, row " << r;
  }
  // The shadow: two columns right of the list, one row below it.
  for (int r = y1 + 1; r <= y2 + 1; ++r) {
    EXPECT_EQ(s.At(r, x2 + 1).attr, kShadowAttr) << "row " << r;
    EXPECT_EQ(s.At(r, x2 + 2).attr, kShadowAttr) << "row " << r;
  }
  for (int c = x1 + 2; c <= x2 + 2; ++c) EXPECT_EQ(s.At(y2 + 1, c).attr, kShadowAttr) << c;
}

struct ResizeCase {
  int rows;
  int columns;
  bool old_style;
  bool find;
};

class ViewerResizeCases : public ViewerResizeTest,
                          public ::testing::WithParamInterface<ResizeCase> {};

TEST_P(ViewerResizeCases, AResizeWhileListedLaysTheListOutAgainAtOnce) {
  const ResizeCase& c = GetParam();
  std::vector<test::StoredMember> members;
  for (int i = 0; i < 30; ++i) {
    members.push_back(
        {"m" + std::to_string(100 + i) + ".txt", "x", test::DosStamp(2024, 5, 6, 7, 8, 10)});
  }
  area_.Write("many.zip", test::ZipArchive(members));
  StartCells(c.old_style);
  g_cell_snap = c.find ? kKeyEnd : kSnap;
  const auto snap = [this] { console_->PushKey(g_cell_snap); };
  // The bar on m112.txt, the fourteenth line, where the find puts it or by keys.
  if (c.find) {
    Keys({kKeyFind, test::CharKey('1'), test::CharKey('1'), test::CharKey('2')});
  } else {
    for (int i = 0; i < 13; ++i) Keys({kKeyDown});
  }
  snap();
  console_->PushResize(c.rows, c.columns);
  snap();
  console_->PushResize(kRows, 80);
  snap();
  // Esc closes the find line first.
  Keys({kKeyEsc});
  if (c.find) Keys({kKeyEsc});
  {
    InDir in(here_.path());
    EXPECT_EQ(ArchiveViewer(area_.File("many.zip")).str(), "");
  }
  ExpectScriptUsed();
  ASSERT_EQ(cells_.size(), 3u);
  const CellShot& before = cells_[0];
  const CellShot& resized = cells_[1];
  ASSERT_EQ(resized.rows, c.rows);
  ASSERT_EQ(resized.columns, c.columns);
  {
    SCOPED_TRACE("at 80x25");
    ExpectLaidOut(before, c.old_style);
  }
  ExpectLaidOut(resized, c.old_style);
  const int bar = BarRow(resized);
  ASSERT_GE(bar, 0) << "no selected line";
  EXPECT_NE(CellText(resized, bar, 8, 30).find("m112    .txt"), std::string::npos)
      << "the bar left its member: " << CellText(resized, bar, 8, 30);
  if (c.find) {
    EXPECT_NE(CellText(resized, c.rows - 2, 0, c.columns).find("Find: 112"), std::string::npos)
        << "the find line on the row above the status line";
  }
  // Back at 80x25 from a larger screen the screen is what it was, cell for cell (from a
  // shorter one the list may have scrolled to keep the bar in sight).
  if (c.rows >= kRows) {
    EXPECT_TRUE(cells_[2] == before) << "the screen changed after the round trip";
  }
  if (::testing::Test::HasFailure()) {
    for (const CellShot* s : std::vector<const CellShot*>{&before, &resized, &cells_[2]}) {
      for (int r = 0; r < s->rows; ++r) std::cerr << CellText(*s, r, 0, s->columns) << "\n";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ViewerResizeCases,
    ::testing::Values(ResizeCase{30, 100, false, false}, ResizeCase{30, 100, true, false},
                      ResizeCase{43, 132, false, false}, ResizeCase{20, 80, false, false},
                      ResizeCase{20, 80, true, false}, ResizeCase{30, 100, false, true},
                      ResizeCase{20, 80, false, true}, ResizeCase{43, 132, true, true}),
    [](const ::testing::TestParamInfo<ResizeCase>& info) {
      const ResizeCase& c = info.param;
      return std::to_string(c.columns) + "x" + std::to_string(c.rows) +
             (c.old_style ? "OldStyle" : "") + (c.find ? "FindOpen" : "");
    });

TEST(NameFieldWidth, LongNamesKeepTheirStartAndEndInAnyWidth) {
  struct Case {
    std::string real;
    bool directory;
    std::size_t width;
    std::string field;
  };
  const std::string cut(1, static_cast<char>(kCutMark));
  const std::vector<Case> cases{
      {"README.TXT", false, 12, "readme  .txt"},
      {"README.TXT", false, 20, "readme  .txt        "},
      {"Docs", true, 16, "DOCS            "},
      {"a-long-name-here.txt", false, 12, "a-long" + cut + "e.txt"},
      {"a-long-name-here.txt", false, 20, "a-long-name-here.txt"},
      {"a-long-name-here.txt", false, 15, "a-long-n" + cut + "re.txt"},
      {"a-long-name-here.txt", false, 8, "a-long" + cut + "e.txt"},  // never under 12
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.real + " in " + std::to_string(c.width));
    EXPECT_EQ(NameField(c.real, c.directory, false, c.width).str(), c.field);
  }
  EXPECT_EQ(NumberedNameField("a-long-name-here.txt", 3, 16).str(), "a-long-name-he" + cut + "3");
  EXPECT_EQ(NumberedNameField("a-long-name-here.txt", 3).str(), "a-long-nam" + cut + "3");
}

}  // namespace
}  // namespace kelmo
