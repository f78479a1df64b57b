// The directory browser and the archive viewer on a terminal wider than 80 columns: the
// browser shows more of each description, the archive viewer longer names, and a resize
// between widths lays the list out again at once, back to the 80-column screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/archive_viewer.h"
#include "browser/dir_browser.h"
#include "browser/file_names.h"
#include "browser/view_file.h"
#include "console/backend.h"
#include "console/control_file.h"
#include "console/keyboard.h"
#include "console/screen.h"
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
