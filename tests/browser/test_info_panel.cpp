/*
 * Checks the directory figures and byte grouping directly, and the information panel through a
 * scripted memory console. The panel has closed by the time ShowInformation returns, so an idle
 * client copies the screen into the global g_rows while it is up, and the text checks read that
 * copy. The current directory is the input throughout, so each test enters its directory before it
 * counts or shows anything.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "browser/info_panel.h"
#include "console/backend.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "support/screen_support.h"
#include "support/test_support.h"

namespace kelmo {
namespace {

using test::InDir;
using test::ScratchDir;

constexpr int kRows = 25;

std::vector<std::string> g_rows;
void Capture(IdleClient&) {
  g_rows = test::ScreenText(kRows);
}
IdleClient g_capture{100, &Capture, nullptr, nullptr};

bool Shows(std::string_view text) {
  return test::Shows(g_rows, text);
}

// The fixture: two directories, a hidden one, two files, a hidden file and a FIFO.
void MakeFixture(const ScratchDir& d) {
  std::filesystem::create_directories(d.File("Alpha/inner"));
  std::filesystem::create_directory(d.File("beta"));
  std::filesystem::create_directory(d.File(".git"));
  d.Write("one.zip", std::string(1000, 'a'));
  d.Write("Two.txt", std::string(234, 'b'));
  d.Write(".hidden", std::string(5000, 'c'));
  // A failed ASSERT returns from this helper only; the calling test still runs on.
  ASSERT_EQ(mkfifo(d.File("pipe").c_str(), 0644), 0);
}

TEST(InformationFigures, HiddenEntriesCountAndTheParentIsOneMore) {
  ScratchDir d;
  MakeFixture(d);
  InDir in(d.path());
  const DirectoryFigures f = CountCurrentDirectory();
  EXPECT_EQ(f.directories, 3 + 1);
  // The FIFO counts as a file but adds no bytes: 1000 + 234 + 5000 = 6234. Alpha/inner is not
  // among the directories, as only the top level counts.
  EXPECT_EQ(f.files, 4);
  EXPECT_EQ(f.bytes, 6234u);
}

TEST(InformationFigures, RootCountsOnlyItsSubdirectories) {
  InDir in("/");
  int dirs = 0;
  for (const auto& e : std::filesystem::directory_iterator("/")) {
    std::error_code ec;
    // The error_code overload keeps an entry that cannot be examined from throwing; it is then not
    // counted. Links to directories are followed and do count.
    if (std::filesystem::is_directory(e.path(), ec)) ++dirs;
  }
  EXPECT_EQ(CountCurrentDirectory().directories, dirs);
}

TEST(InformationFigures, GroupedBeyondThirtyTwoBits) {
  EXPECT_EQ(GroupedBytes(0), "0");
  EXPECT_EQ(GroupedBytes(999), "999");
  EXPECT_EQ(GroupedBytes(1000), "1,000");
  EXPECT_EQ(GroupedBytes(1234567), "1,234,567");
  EXPECT_EQ(GroupedBytes(5000000000000ull), "5,000,000,000,000");
}

class InformationPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console_ = &UseMemoryBackend(kRows);
    // The rows are global, so text from an earlier test would otherwise still be there to match.
    g_rows.clear();
    RegisterIdleClient(&g_capture);
  }
  void TearDown() override { ResetKeyboardState(); }
  void Show(std::string_view selected = {}) {
    console_->PushKey(LetterKey('a'));  // any key
    ShowInformation(selected);
    // The panel must take exactly the one key: none left in the script, none asked for past its
    // end, and none left behind as the last key.
    EXPECT_EQ(console_->ScriptLeft(), 0u);
    EXPECT_EQ(console_->EndOfScriptKeys(), 0);
    EXPECT_EQ(LastKey(), 0);
  }
  MemoryConsole* console_ = nullptr;
};

TEST_F(InformationPanelTest, ShowsMemoryDiskAndDirectoryFigures) {
  ScratchDir d;
  MakeFixture(d);
  InDir in(d.path());
  Show();
  EXPECT_TRUE(Shows(" Information "));
  EXPECT_TRUE(Shows("Memory"));
  EXPECT_TRUE(Shows(" bytes free"));
  EXPECT_TRUE(Shows("Current disk"));
  EXPECT_TRUE(Shows("No volume label"));
  EXPECT_TRUE(Shows("Current directory"));
  EXPECT_TRUE(Shows(d.path() + "/"));
  EXPECT_TRUE(Shows(" 4 directories "));
  EXPECT_TRUE(Shows(" 4 files "));
  EXPECT_TRUE(Shows(" 6,234 bytes used "));
  EXPECT_TRUE(Shows("Press any key to continue"));
  EXPECT_FALSE(Shows("Selected name"));
  // Closed again: nothing of it stays on the screen.
  for (int r = 0; r < kRows; ++r) {
    EXPECT_EQ(console_->RowText(r).find("Information"), std::string::npos);
  }
}

TEST_F(InformationPanelTest, LongPathIsShownAsItsStartDotsAndItsEnd) {
  ScratchDir d;
  std::string path = d.path();
  while (path.size() < 60) path += "/abcdefgh";
  // Pads the path to 69 characters, 70 with the closing slash. From 62, for example, it adds a
  // slash and 6 letters. This needs a scratch path well short of 69.
  path += "/" + std::string(69 - path.size() - 1, 'z');
  ASSERT_EQ(path.size() + 1, 70u);
  std::filesystem::create_directories(path);
  InDir in(path);
  Show();
  const std::string full = path + "/";
  // Of the 70 characters the first 3 and the last 59 remain, 65 with the dots.
  EXPECT_TRUE(Shows(full.substr(0, 3) + "..." + full.substr(70 - 59) + " "));
  EXPECT_FALSE(Shows(full));
}

TEST_F(InformationPanelTest, SelectedNameTheFieldCannotShowIsShownWhole) {
  ScratchDir d;
  InDir in(d.path());
  const std::string name = "release-2.1-with-a-rather-long-name.tar.gz";
  Show(name);
  EXPECT_TRUE(Shows("Selected name"));
  EXPECT_TRUE(Shows(name));
  // Drops the first panel's rows, which contain the heading that must now be absent.
  g_rows.clear();
  Show("readme.txt");
  EXPECT_FALSE(Shows("Selected name"));
}

}  // namespace
}  // namespace kelmo
