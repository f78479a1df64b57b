#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/directories.h"
#include "browser/archive_viewer.h"
#include "browser/dir_browser.h"
#include "browser/view_file.h"
#include "console/backend.h"
#include "console/color_scheme.h"
#include "console/control_file.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "support/archive_viewer_support.h"
#include "support/file_tree.h"
#include "support/hostile_archives.h"
#include "support/screen_support.h"
#include "support/test_support.h"

namespace kelmo {
namespace {

using test::CharKey;
using test::DosStamp;
using test::InDir;
using test::kSnap;
using test::ScratchDir;
using test::StoredMember;
using test::TreeOf;
using test::Viewed;
using Lines = std::vector<std::string>;

constexpr int kRows = 25;
// A key nothing handles: when it is read, the terminal grows to 30 rows.
constexpr KeyCode kGrow = 0xFD00;
constexpr KeyCode kKeyDot = 0x342E;
constexpr KeyCode kKeyBackslash = 0x2B5C;
// The list: columns 7 to 73, title on row 4, lines on rows 5 to 22, text from column 9.
constexpr int kTitleRow = 3;
constexpr int kFirstRow = 4;
constexpr int kLastRow = kRows - 4;

using Shot = test::ListShot;
// The list's lines, text from column 9; the bar seen in column 10.
constexpr test::ListPlace kList{kFirstRow, kLastRow, 8, 64, true};

MemoryConsole* g_console = nullptr;

Shot Capture() {
  return test::CaptureList(ScreenRows(), 9);
}

std::string Title(const Shot& s) {
  return test::TrimmedBoth(s.rows[kTitleRow].substr(7, 66));
}

Lines Listed(const Shot& s) {
  return kList.Listed(s);
}

std::string Selected(const Shot& s) {
  return kList.Selected(s, Colors().menu_win_color[3]);
}

const std::uint32_t kWhen = DosStamp(2021, 7, 5, 9, 3, 8);

class ViewerTest : public test::ArchiveViewerTest {
 protected:
  void SetUp() override {
    StartViewer(kRows, &Capture, [] {
      if (LastKey() == kGrow) g_console->SetRows(30);
    });
    g_console = console_;
  }
  void TearDown() override { StopViewer(); }

  static bool NeedTools(std::initializer_list<std::string_view> tools) {
    return ArchiveViewerTest::NeedTools(tools, "the unpacker tests");
  }

  // The viewer run in here_, on the scripted keys.
  std::string View(const std::string& archive) {
    InDir in(here_.path());
    const std::string answer = ArchiveViewer(archive).str();
    ExpectScriptUsed();
    EXPECT_EQ(LastKey(), 0);
    return answer;
  }
  // A fake unpacker: records its arguments one per line, then runs body.
  std::string FakeUnpacker(const std::string& name, const std::string& body) {
    const std::string log = tools_.File(name + ".log");
    tools_.Write(name, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log +
                           "'; done\n" + body + "\n");
    chmod(tools_.File(name).c_str(), 0755);
    return tools_.File(name);
  }
  std::string UnpackerLog(const std::string& name) const {
    const std::string log = tools_.File(name + ".log");
    return std::filesystem::exists(log) ? test::ReadFile(log) : std::string();
  }
};

std::string FileLine(std::string_view field, std::uint64_t unpacked, std::uint64_t packed,
                     std::uint32_t stamp = kWhen) {
  return ArchiveFileLine(field, unpacked, packed, stamp).str();
}

// --- The texts of the lines and the title.

TEST(ArchiveLineTest, FileLinesShowSizesRatioAndDate) {
  const std::uint32_t when = DosStamp(1998, 7, 5, 9, 3, 6);
  struct Case {
    std::uint32_t unpacked, packed;
    std::string tail;  // from the ratio's bracket on
  } cases[] = {
      {1000, 250, "(75%)  1998-07-05 09:03:06"},  // two digits: one filler blank
      {1000, 1000, "(0%)   1998-07-05 09:03:06"},
      {1000, 0, "(100%) 1998-07-05 09:03:06"},
      {0, 0, "(0%)   1998-07-05 09:03:06"},
      {3, 1, "(67%)  1998-07-05 09:03:06"},      // 66.7 rounds up
      {200, 199, "(1%)   1998-07-05 09:03:06"},  // 0.5 rounds away from zero
  };
  for (const Case& c : cases) {
    const std::string line = FileLine("readme  .txt", c.unpacked, c.packed, when);
    EXPECT_EQ(line.substr(line.find('(')), c.tail) << c.unpacked << "/" << c.packed;
  }
  EXPECT_EQ(FileLine("a       .b", 1234567, 12345, when),
            "a       .b     1,234,567       12,345 (99%)  1998-07-05 09:03:06");
  EXPECT_EQ(PackingRatio(1000, 250), 75);
  EXPECT_EQ(ArchiveDateTime(DosStamp(2107, 12, 31, 23, 59, 58)).str(), "2107-12-31 23:59:58");
}

// Every size keeps its bits and its ten columns, so the date stays clear of the scroll bar.
TEST(ArchiveLineTest, SizesOfAnyWidthKeepTheLayout) {
  const std::uint32_t when = DosStamp(2024, 2, 29, 12, 0, 0);
  const std::string small = FileLine("a       .b", 1, 1, when);
  struct Case {
    std::uint64_t unpacked, packed;
    const char* sizes;  // both columns
  } cases[] = {
      {5000000000ULL, 4000000000ULL, "4,882,813K   3,906,250K"},
      {4294967296ULL, 4294967295ULL, "4,194,304K   4,194,304K"},
      {100000000, 99999999, "   97,656K   99,999,999"},
      {123456789012ULL, 1, "  117,738M            1"},
      {UINT64_MAX, UINT64_MAX / 2, "   16,384P   8,388,608T"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unpacked);
    const std::string line = FileLine("a       .b", c.unpacked, c.packed, when);
    EXPECT_EQ(line.size(), small.size());
    EXPECT_EQ(line.substr(line.size() - 19), "2024-02-29 12:00:00");
    EXPECT_NE(line.find(c.sizes), std::string::npos) << line;
  }
  EXPECT_EQ(PackingRatio(5000000000ULL, 1250000000ULL), 75);
}

TEST(ArchiveLineTest, TitleIsCutBehindTheColonAndTwoMore) {
  EXPECT_EQ(ArchiveTitle("Zip", "/x/arch.zip", "\\").str(), "Zip\\ARCH.ZIP:\\*.*");
  EXPECT_EQ(ArchiveTitle("Ha", "arch.ha", "\\SUB").str(), "Ha\\ARCH.HA:\\SUB\\*.*");
  const std::string path = "\\FIRST\\SECOND\\THIRD\\FOURTH\\FIFTH\\SIXTH";
  const std::string full = "Lzh\\DEEP.LZH:" + path + "\\*.*";
  ASSERT_GT(full.size(), 51u);
  const std::string title = ArchiveTitle("Lzh", "deep.lzh", path).str();
  EXPECT_EQ(title.size(), 51u);
  const std::size_t colon = std::string("Lzh\\DEEP.LZH:").size();
  EXPECT_EQ(title, full.substr(0, colon + 2) + "..." + full.substr(full.size() - (51 - colon - 5)));
  // A long archive name of a Linux file system is shortened first, so the path still shows.
  const std::string long_title =
      ArchiveTitle("Zip", "a-rather-long-archive-name-from-linux.zip", path).str();
  EXPECT_EQ(long_title.size(), 51u);
  EXPECT_TRUE(long_title.ends_with("SIXTH\\*.*")) << long_title;
}

TEST(ArchiveLineTest, UnsafeMemberNamesAreKnown) {
  for (const char* bad :
       {"", "/etc/passwd", "\\evil", "../x", "a/../../x", "a\\..\\x", "..", "-d", "-jw/tmp/x"}) {
    EXPECT_FALSE(SafeMemberPath(bad)) << bad;
  }
  for (const char* good : {"a.txt", "Sub/ReadMe.txt", "..x", "a..b/c", "x-", "$(touch PWNED)",
                           "a;b'c\"d.txt", ".profile", "sub/-d"}) {
    EXPECT_TRUE(SafeMemberPath(good)) << good;
  }
}

// --- The listing and its keys (the fake unpacker shows no extraction is needed here).

class ListingTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    test::WriteFile(work_.File("tree.zip"), test::ZipArchive({
                                                {"top.txt", std::string(1000, 't'), kWhen},
                                                {"Docs/ReadMe.txt", "read me", kWhen},
                                                {"Docs/deep/inner.txt", "inner", kWhen},
                                                {"Alpha/a.txt", "a", kWhen},
                                                {"zeta.bin", "z", kWhen},
                                            }));
    MutableSettings().unpack_zip =
        Text(FakeUnpacker("unzip-fake", "exit 0")) + kCommandSeparator + "-o";
  }
  std::string Archive() const { return work_.File("tree.zip"); }
};

TEST_F(ListingTest, LevelsListWayOutDirectoriesAndFiles) {
  Snap();
  Keys({CharKey('D'), kKeyEnter});  // into DOCS
  Snap();
  Keys({CharKey('D'), kKeyEnter});  // into DEEP
  Snap();
  Keys({kKeyEsc});
  EXPECT_EQ(View(Archive()), "");
  const Shot& root = SnapAt(0);
  EXPECT_EQ(Title(root), "Zip\\TREE.ZIP:\\*.*");
  EXPECT_EQ(Listed(root), (Lines{
                              "..             Return",
                              "ALPHA          Directory",
                              "DOCS           Directory",
                              FileLine("top     .txt", 1000, 1000),
                              FileLine("zeta    .bin", 1, 1),
                          }));
  EXPECT_EQ(Selected(root), "..             Return");
  const std::string status = root.rows[kRows - 1];
  for (const char* label : {"F1 help", "browse", "Enter choose", "ESC cancel"}) {
    EXPECT_NE(status.find(label), std::string::npos) << label;
  }
  EXPECT_EQ(Title(SnapAt(1)), "Zip\\TREE.ZIP:\\DOCS\\*.*");
  EXPECT_EQ(Listed(SnapAt(1)), (Lines{"..             Up-Dir", "DEEP           Directory",
                                      FileLine("readme  .txt", 7, 7)}));
  EXPECT_EQ(Title(SnapAt(2)), "Zip\\TREE.ZIP:\\DOCS\\DEEP\\*.*");
  EXPECT_EQ(UnpackerLog("unzip-fake"), "") << "nothing is extracted on Esc";
  EXPECT_TRUE(ExtractionMarker().empty());
}

TEST_F(ListingTest, WayOutDotAndBackslashMoveBetweenLevels) {
  // Up-Dir line: back to the root with the bar on DOCS; "." from DEEP: back to DOCS with the
  // bar on DEEP; "\" from DEEP: the root from its first line; "\" on the root lists it again.
  Keys({CharKey('D'), kKeyEnter, kKeyEnter});
  Snap();
  Keys({kKeyEnter, CharKey('D'), kKeyEnter, kKeyDot});
  Snap();
  Keys({kKeyEnter, kKeyBackslash});
  Snap();
  Keys({kKeyDown, kKeyBackslash});
  Snap();
  Keys({kKeyEnter});  // the Return line leaves
  EXPECT_EQ(View(Archive()), "");
  EXPECT_EQ(Title(SnapAt(0)), "Zip\\TREE.ZIP:\\*.*");
  EXPECT_EQ(Selected(SnapAt(0)), "DOCS           Directory");
  EXPECT_EQ(Title(SnapAt(1)), "Zip\\TREE.ZIP:\\DOCS\\*.*");
  EXPECT_EQ(Selected(SnapAt(1)), "DEEP           Directory");
  EXPECT_EQ(Title(SnapAt(2)), "Zip\\TREE.ZIP:\\*.*");
  EXPECT_EQ(Selected(SnapAt(2)), "..             Return");
  EXPECT_EQ(Selected(SnapAt(3)), "..             Return");
  EXPECT_EQ(UnpackerLog("unzip-fake"), "");
}

TEST_F(ListingTest, F1ShowsTheViewersKeysAndTheListGoesOn) {
  Keys({kKeyF1});
  Answer(kSnap);
  Snap();
  Keys({kKeyEsc});
  EXPECT_EQ(View(Archive()), "");
  for (const char* line :
       {" Help ", "Command keys", "<Enter>  - open directory, extract and view file,",
        "<.>      - parent directory,", "<\\>      - root directory,",
        "<letter> - jump to a name beginning with it,"}) {
    EXPECT_TRUE(test::Shows(SnapAt(0).rows, line)) << line;
  }
  EXPECT_FALSE(test::Shows(SnapAt(1).rows, "Command keys"));
  EXPECT_EQ(Title(SnapAt(1)), "Zip\\TREE.ZIP:\\*.*");
}

TEST_F(ListingTest, ANewTerminalHeightIsTakenAtTheNextListing) {
  Keys({kGrow, CharKey('D'), kKeyEnter});
  Snap();
  Keys({kKeyEsc});
  EXPECT_EQ(View(Archive()), "");
  const Shot& s = SnapAt(0);
  ASSERT_EQ(s.rows.size(), 30u);
  EXPECT_EQ(Title(s), "Zip\\TREE.ZIP:\\DOCS\\*.*");
  EXPECT_NE(s.rows[29].find("Enter choose"), std::string::npos) << s.rows[29];
  // The list ends on row 27 of 30.
  EXPECT_EQ(s.rows[26][72], '\x1F') << s.rows[26];  // the scroll bar's down arrow
}

TEST_F(ListingTest, AResizeWhileListedIsLaidOutAtOnce) {
  console_->PushResize(18);
  Snap();
  console_->PushResize(40);
  Snap();
  Keys({kKeyEsc});
  EXPECT_EQ(View(Archive()), "");
  for (std::size_t i = 0; i < 2; ++i) {
    const Shot& s = SnapAt(i);
    const std::size_t n = s.rows.size();
    ASSERT_EQ(n, i == 0 ? 18u : 40u);
    EXPECT_NE(s.rows[n - 1].find("Enter choose"), std::string::npos) << s.rows[n - 1];
    EXPECT_EQ(s.rows[n - 4][72], '\x1F') << "the list ends three rows above the bottom";
  }
}

TEST_F(ListingTest, EscWhileReadingStopsAndShowsWhatWasRead) {
  std::vector<StoredMember> many;
  for (int i = 0; i < 300; ++i) many.push_back({"m" + std::to_string(1000 + i), "x", kWhen});
  test::WriteFile(work_.File("many.zip"), test::ZipArchive(many));
  // Esc is seen at the first look, after 50 headers; Enter confirms the question.
  Keys({kKeyEsc});
  Answer(kKeyEnter);
  Keys({kKeyEnd, kSnap, kKeyEsc});
  EXPECT_EQ(View(work_.File("many.zip")), "");
  EXPECT_TRUE(EverShown("Abort process ?"));
  const Lines listed = Listed(SnapAt(0));
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(listed.back().substr(0, 5), "m1049") << "the members read before the question";
}

TEST_F(ListingTest, NamesShowInTheConsolesCharacters) {
  // A UTF-8 directory from Linux, a name with a terminal control sequence, a long name.
  test::WriteFile(work_.File("names.zip"),
                  test::ZipArchive({{"\xD0\x94\xD0\xBE\xD0\xBA/a.txt", "a", kWhen},
                                    {"\x1B[2Jx.txt", "e", kWhen},
                                    {"a_rather_long_name.text", "l", kWhen}}));
  Snap();
  Keys({kKeyDown, kKeyEnter});
  Snap();
  Keys({kKeyEsc});
  EXPECT_EQ(View(work_.File("names.zip")), "");
  const Lines root = Listed(SnapAt(0));
  ASSERT_EQ(root.size(), 4u);
  EXPECT_EQ(root[1], "\x84\x8E\x8A            Directory");  // CP866 "ДОК"
  EXPECT_TRUE(root[2].starts_with("?[2Jx.txt ")) << root[2];
  EXPECT_TRUE(root[3].starts_with("a_rath\x1A.text ")) << root[3];
  EXPECT_EQ(Title(SnapAt(1)), "Zip\\NAMES.ZIP:\\\x84\x8E\x8A\\*.*");
}

TEST_F(ListingTest, EscOnALowerLevelAndDotOnTheRootLeave) {
  Keys({CharKey('D'), kKeyEnter, CharKey('D'), kKeyEnter, kKeyEsc});
  EXPECT_EQ(View(Archive()), "");
  Keys({kKeyDown, kKeyDot});
  EXPECT_EQ(View(Archive()), "");
  EXPECT_EQ(UnpackerLog("unzip-fake"), "");
}

TEST_F(ListingTest, PickedMemberIsHandedToTheUnpackerByItsStoredName) {
  // The fake unpacker makes the file the real one would.
  MutableSettings().unpack_zip =
      Text(FakeUnpacker("unzip-fake", "mkdir -p Docs && printf made > Docs/ReadMe.txt")) +
      kCommandSeparator + "-o";
  Keys({CharKey('D'), kKeyEnter, CharKey('r'), kKeyEnter});
  EXPECT_EQ(View(Archive()), "Docs/ReadMe.txt");
  EXPECT_EQ(UnpackerLog("unzip-fake"), "-o\n" + Archive() + "\nDocs/ReadMe.txt\n");
  EXPECT_EQ(test::ReadFile(here_.File("Docs/ReadMe.txt")), "made");
  EXPECT_EQ(ExtractionMarker().str(), Archive());
}

TEST_F(ListingTest, ReadingResultsAreReported) {
  work_.Write("plain.txt", "no archive at all");
  Keys({kKeyEnter});
  EXPECT_EQ(View(work_.File("plain.txt")), "");
  EXPECT_TRUE(EverShown("Read error"));
  // A good first header passes detection; the broken second one is no ZIP.
  std::string broken = test::ZipArchive({{"a.txt", "a", kWhen}, {"b.txt", "b", kWhen}});
  broken[30 + 5 + 1] = 'X';  // the second local header's "PK"
  work_.Write("broken.zip", broken);
  Keys({kKeyEnter});
  EXPECT_EQ(View(work_.File("broken.zip")), "");
  EXPECT_TRUE(EverShown("File is not Zip archive type"));
  // Cut inside the second local header (30 + 5 + 1 bytes in): the reason and the place.
  const std::string whole = test::ZipArchive({{"a.txt", "a", kWhen}, {"b.txt", "b", kWhen}});
  work_.Write("cut.zip", whole.substr(0, 36 + 10));
  Keys({kKeyEnter});
  EXPECT_EQ(View(work_.File("cut.zip")), "");
  EXPECT_TRUE(EverShown("Read error: header cut short or damaged at byte 36"));
  Keys({kKeyEnter});
  EXPECT_EQ(View(work_.File("missing.zip")), "");
  EXPECT_EQ(UnpackerLog("unzip-fake"), "");
}

// After a member is viewed the viewer is back where it was chosen: in its directory, on it;
// up from there the bar is on the directory. Namesakes are told apart by their place.
TEST_F(ViewerTest, ViewingAMemberKeepsThePlace) {
  test::WriteFile(work_.File("kept.zip"), test::ZipArchive({
                                              {"top.txt", "top", kWhen},
                                              {"Docs/a.txt", "first a", kWhen},
                                              {"Docs/deep/b.txt", "b", kWhen},
                                              {"Docs/deep/c.txt", "c", kWhen},
                                              {"Docs/deep/c.txt", "second c", kWhen},
                                          }));
  MutableSettings().unpack_zip = Text();  // in-process
  Keys({CharKey('D'), kKeyEnter, CharKey('D'), kKeyEnter, kKeyEnd, kKeyEnter});
  Snap();
  Keys({kKeyUp, kKeyEnter});
  Snap();
  Keys({kKeyDot});
  Snap();
  Keys({kKeyEsc});
  ViewWhole(work_.File("kept.zip"));
  const std::vector<Viewed> saw = ViewerSaw();
  ASSERT_EQ(saw.size(), 2u);
  EXPECT_EQ(saw[0].bytes, "second c");
  EXPECT_EQ(saw[1].bytes, "c");
  EXPECT_EQ(Title(SnapAt(0)), "Zip\\KEPT.ZIP:\\DOCS\\DEEP\\*.*");
  // Up-Dir, b.txt and the two c.txt, told apart by their fields.
  const Lines deep = Listed(SnapAt(0));
  ASSERT_EQ(deep.size(), 4u);
  EXPECT_NE(deep[2], deep[3]);
  EXPECT_EQ(Selected(SnapAt(0)), deep[3]);
  EXPECT_EQ(Listed(SnapAt(1)), deep);
  EXPECT_EQ(Selected(SnapAt(1)), deep[2]);
  EXPECT_EQ(Title(SnapAt(2)), "Zip\\KEPT.ZIP:\\DOCS\\*.*");
  EXPECT_EQ(Selected(SnapAt(2)), "DEEP           Directory");
}

// A place the archive no longer has: the viewer opens on the root's first line.
TEST_F(ViewerTest, APlaceTheArchiveLostOpensTheRoot) {
  const std::string path = work_.File("gone.zip");
  test::WriteFile(path, test::ZipArchive({{"Docs/a.txt", "a", kWhen}}));
  ArchivePlace place;
  place.dirs = {"Gone"};
  place.set = true;
  Snap();
  Keys({kKeyEsc});
  {
    InDir in(here_.path());
    EXPECT_EQ(ArchiveViewerPath(path, &place), "");
  }
  EXPECT_EQ(Title(SnapAt(0)), "Zip\\GONE.ZIP:\\*.*");
  EXPECT_EQ(Selected(SnapAt(0)), "..             Return");
}

// Ctrl-F finds a name as it is typed, without regard to case; Ctrl-F goes on to the next, Up
// back; Esc puts the bar back, Enter keeps it, and the list goes on from there. The screens
// are those seen as each key is waited for.
TEST_F(ListingTest, FindMovesTheBarOverTheNames) {
  Keys({kKeyFind, CharKey('t'), CharKey('A'), kKeyEsc});    // waits 0-3
  Keys({kKeyFind, CharKey('o'), kKeyFind, kKeyUp});         // waits 4-7
  Keys({kKeyEnter, kKeyFind, CharKey('q'), CharKey('q')});  // waits 8-11
  Keys({kKeyEsc, kKeyEnter, kKeyEsc});                      // waits 12-14
  EXPECT_EQ(View(Archive()), "");
  const auto at = [&](std::size_t i) -> const Shot& {
    static const Shot none;
    EXPECT_LT(i, rec_.waits.size());
    return i < rec_.waits.size() ? rec_.waits[i] : none;
  };
  const auto find_row = [&](std::size_t i) { return at(i).rows.at(kRows - 2); };
  EXPECT_EQ(Selected(at(3)), FileLine("zeta    .bin", 1, 1)) << "the only name with \"ta\"";
  EXPECT_NE(find_row(3).find("Find: tA"), std::string::npos) << find_row(3);
  EXPECT_EQ(Selected(at(4)), "..             Return");
  EXPECT_EQ(find_row(4).find("Find:"), std::string::npos);
  EXPECT_EQ(Selected(at(6)), "DOCS           Directory");
  EXPECT_EQ(Selected(at(7)), FileLine("top     .txt", 1000, 1000));
  EXPECT_EQ(Selected(at(8)), "DOCS           Directory");
  EXPECT_EQ(Selected(at(9)), "DOCS           Directory");
  EXPECT_EQ(find_row(9).find("Find:"), std::string::npos);
  EXPECT_EQ(Selected(at(12)), "DOCS           Directory");
  EXPECT_NE(find_row(12).find("Not found"), std::string::npos) << find_row(12);
  EXPECT_EQ(Title(at(14)), "Zip\\TREE.ZIP:\\DOCS\\*.*");
}

// Ctrl-F on an empty line finds the last text again, from the bar; a key the line does not
// take closes it with the bar kept and then acts in the list.
TEST_F(ListingTest, FindAgainAndKeysOutsideTheLine) {
  Keys({kKeyFind, CharKey('d'), CharKey('o'), CharKey('c'), kKeyEnter});  // waits 0-4
  Keys({kKeyHome, kKeyFind, kKeyFind, kKeyPgDn});                         // waits 5-8
  Keys({kKeyEsc});
  EXPECT_EQ(View(Archive()), "");
  ASSERT_GE(rec_.waits.size(), 10u);
  EXPECT_EQ(Selected(rec_.waits[6]), "..             Return");
  EXPECT_EQ(Selected(rec_.waits[8]), "DOCS           Directory");
  EXPECT_NE(rec_.waits[8].rows[kRows - 2].find("Find: doc"), std::string::npos);
  // PgDn closed the line and went to the last line.
  EXPECT_EQ(Selected(rec_.waits[9]), FileLine("zeta    .bin", 1, 1));
  EXPECT_EQ(rec_.waits[9].rows[kRows - 2].find("Find:"), std::string::npos);
}

// Each level is found in by its own names, also after a level with as many lines was searched.
TEST_F(ViewerTest, FindSearchesTheLevelShown) {
  const std::string path = work_.File("two.zip");
  test::WriteFile(
      path, test::ZipArchive({{"One/first.txt", "1", kWhen}, {"Two/second.txt", "2", kWhen}}));
  Keys({CharKey('O'), kKeyEnter});                                        // into ONE
  Keys({kKeyFind, CharKey('f'), kKeyEnter, kKeyDot});                     // found, up
  Keys({CharKey('T'), kKeyEnter, kKeyFind, CharKey('s'), CharKey('e')});  // into TWO
  Keys({kKeyEnter, kKeyEsc});
  {
    InDir in(here_.path());
    EXPECT_EQ(ArchiveViewerPath(path, nullptr), "");
  }
  ASSERT_GE(rec_.waits.size(), 12u);
  EXPECT_EQ(Selected(rec_.waits[4]), FileLine("first   .txt", 1, 1));
  EXPECT_EQ(Title(rec_.waits[11]), "Zip\\TWO.ZIP:\\TWO\\*.*");
  EXPECT_EQ(Selected(rec_.waits[11]), FileLine("second  .txt", 1, 1));
  EXPECT_EQ(rec_.waits[11].rows[kRows - 2].find("Not found"), std::string::npos);
}

// --- Extraction with the real unpackers.

class UnpackerTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    NeedTools({"zip", "unzip", "arj", "jlha", "lhasa", "unrar-free", "lha", "unrar"});
  }
  // Real archives of the tools, with mixed-case names made on Linux.
  void PackWithTools() {
    const std::string src = work_.File("src");
    std::filesystem::create_directories(src + "/Docs");
    test::WriteFile(src + "/Docs/ReadMe.txt", "Read me, from a subdirectory.\n");
    test::WriteFile(src + "/top.TXT", std::string(3000, 'x'));
    auto sh = [&](const std::string& cmd) {
      const test::RunResult r = test::RunProgram("/bin/sh", src, {"-c", cmd});
      ASSERT_EQ(r.exit_code, 0) << cmd << "\n" << r.out;
    };
    sh("zip -qr ../made.zip Docs top.TXT");
    sh("arj a ../made.arj Docs/ReadMe.txt top.TXT");
    sh("jlha a ../made.lzh Docs/ReadMe.txt top.TXT");
  }
};

TEST_F(UnpackerTest, EachFormatExtractsViewsAndDeletes) {
  PackWithTools();
  test::WriteFile(work_.File("made.rar"),
                  test::RarArchive({{"Docs", "", kWhen, true},
                                    {"Docs\\ReadMe.txt", "Read me, from a subdirectory.\n", kWhen},
                                    {"top.TXT", std::string(3000, 'x'), kWhen}}));
  for (const char* name : {"made.zip", "made.arj", "made.lzh", "made.rar"}) {
    SCOPED_TRACE(name);
    std::filesystem::remove(viewer_log_);
    // The subdirectory's member, then (up from there) the top one, then out.
    Keys({CharKey('D'), kKeyEnter, CharKey('r'), kKeyEnter});
    Keys({kKeyDot, CharKey('t'), kKeyEnter});
    Keys({kKeyEsc});
    ViewWhole(work_.File(name));
    const std::vector<Viewed> saw = ViewerSaw();
    ASSERT_EQ(saw.size(), 2u);
    EXPECT_EQ(saw[0].bytes, "Read me, from a subdirectory.\n");
    EXPECT_TRUE(saw[0].arg.starts_with(tmp_.path() + "/_")) << saw[0].arg;
    EXPECT_TRUE(saw[0].arg.ends_with(".TMP/Docs/ReadMe.txt")) << saw[0].arg;
    EXPECT_EQ(saw[1].bytes, std::string(3000, 'x'));
    EXPECT_TRUE(saw[1].arg.ends_with(".TMP/top.TXT")) << saw[1].arg;
    EXPECT_FALSE(std::filesystem::exists(saw[0].arg));
    EXPECT_FALSE(EverShown("Unpacker return error"));
  }
}

TEST_F(UnpackerTest, ZipInsideZipOpensTheInnerOne) {
  const std::string inner = test::ZipArchive({{"Inner.TXT", "the inner text", kWhen}});
  test::WriteFile(work_.File("outer.zip"),
                  test::ZipArchive({{"nested.zip", inner, kWhen}, {"other.txt", "o", kWhen}}));
  Keys({CharKey('n'), kKeyEnter});  // the inner archive
  Snap();
  Keys({CharKey('i'), kKeyEnter});  // its member
  Keys({kKeyEsc});                  // the inner archive again: leave it
  Snap();
  Keys({kKeyEsc});  // the outer one
  ViewWhole(work_.File("outer.zip"));
  EXPECT_EQ(Title(SnapAt(0)), "Zip\\NESTED.ZIP:\\*.*");
  EXPECT_EQ(Title(SnapAt(1)), "Zip\\OUTER.ZIP:\\*.*");
  const std::vector<Viewed> saw = ViewerSaw();
  ASSERT_EQ(saw.size(), 1u);
  EXPECT_EQ(saw[0].bytes, "the inner text");
  EXPECT_TRUE(saw[0].arg.ends_with("/Inner.TXT")) << saw[0].arg;
}

TEST_F(UnpackerTest, ArchivePathsWithBlanksAndQuotesReachTheUnpacker) {
  test::WriteFile(work_.File("it's a \"zip\"; $(x).zip"),
                  test::ZipArchive({{"a.txt", "quoted archive", kWhen}}));
  Keys({CharKey('a'), kKeyEnter, kKeyEsc});
  ViewWhole(work_.File("it's a \"zip\"; $(x).zip"));
  ASSERT_EQ(ViewerSaw().size(), 1u);
  EXPECT_EQ(ViewerSaw()[0].bytes, "quoted archive");
}

TEST_F(UnpackerTest, AMemberAlreadyThereIsNotExtractedAgain) {
  test::WriteFile(work_.File("a.zip"), test::ZipArchive({{"same.txt", "archived", kWhen}}));
  Keys({CharKey('s'), kKeyEnter});
  EXPECT_EQ(View(work_.File("a.zip")), "same.txt");
  EXPECT_FALSE(ExtractionMarker().empty());
  // The same date and size: the fake unpacker is never run and the marker stays empty.
  MutableSettings().unpack_zip = Text(FakeUnpacker("unzip-fake", "exit 0")) + kCommandSeparator;
  Keys({CharKey('s'), kKeyEnter});
  EXPECT_EQ(View(work_.File("a.zip")), "same.txt");
  EXPECT_EQ(UnpackerLog("unzip-fake"), "");
  EXPECT_TRUE(ExtractionMarker().empty());
  EXPECT_EQ(test::ReadFile(here_.File("same.txt")), "archived");
}

TEST_F(UnpackerTest, TheUnpackerIsFoundInALongPath) {
  // Directories past the 255th character of PATH count as well.
  const char* old = std::getenv("PATH");
  const std::string saved = old ? old : "";
  std::string path;
  while (path.size() < 400) path += "/no/such/directory/of/programs:";
  setenv("PATH", (path + saved).c_str(), 1);
  test::WriteFile(work_.File("a.zip"), test::ZipArchive({{"deep.txt", "found", kWhen}}));
  Keys({CharKey('d'), kKeyEnter});
  const std::string got = View(work_.File("a.zip"));
  setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(got, "deep.txt");
  EXPECT_FALSE(EverShown("Unpacker not found"));
  EXPECT_EQ(test::ReadFile(here_.File("deep.txt")), "found");
}

TEST_F(UnpackerTest, TheOverwriteQuestionDecides) {
  test::WriteFile(work_.File("a.zip"), test::ZipArchive({{"same.txt", "archived", kWhen}}));
  here_.Write("same.txt", "the file on disk");
  // No: the file on disk is the answer, untouched.
  Keys({CharKey('s'), kKeyEnter, kSnap});
  Answer(CharKey('n'));
  EXPECT_EQ(View(work_.File("a.zip")), "same.txt");
  EXPECT_TRUE(ExtractionMarker().empty());
  EXPECT_EQ(test::ReadFile(here_.File("same.txt")), "the file on disk");
  const Shot& asked = SnapAt(0);
  bool titled = false, sizes = false;
  for (const std::string& row : asked.rows) {
    titled = titled || row.find("File already exists. Overwrite ?") != std::string::npos;
    sizes = sizes || (row.find("ARCHIV: 8") != std::string::npos &&
                      row.find("2021-07-05 09:03:08") != std::string::npos);
  }
  EXPECT_TRUE(titled);
  EXPECT_TRUE(sizes);
  EXPECT_NE(asked.rows[kRows - 1].find("N do not overwrite"), std::string::npos);
  // Esc: nothing.
  Keys({CharKey('s'), kKeyEnter});
  Answer(kKeyEsc);
  EXPECT_EQ(View(work_.File("a.zip")), "");
  EXPECT_EQ(test::ReadFile(here_.File("same.txt")), "the file on disk");
  // Yes: extracted over it.
  Keys({CharKey('s'), kKeyEnter});
  Answer(CharKey('y'));
  EXPECT_EQ(View(work_.File("a.zip")), "same.txt");
  EXPECT_EQ(test::ReadFile(here_.File("same.txt")), "archived");
  EXPECT_FALSE(ExtractionMarker().empty());
}

TEST_F(UnpackerTest, AMissingUnpackerIsReported) {
  test::WriteFile(work_.File("a.zip"), test::ZipArchive({{"a.txt", "a", kWhen}}));
  MutableSettings().unpack_zip = Text("no-such-unpacker-here") + kCommandSeparator + "-o";
  Keys({CharKey('a'), kKeyEnter});
  Answer(kKeyEnter);  // the notice
  EXPECT_EQ(View(work_.File("a.zip")), "");
  EXPECT_TRUE(EverShown("Unpacker not found: no-such-unpacker-here (UNPACKZIP)"));
  EXPECT_TRUE(TreeOf(here_.path()).empty());
  // HA has no unpacker on Debian: the default "ha" is not found either.
  if (test::FindTool("ha").empty()) {
    test::WriteFile(work_.File("a.ha"), test::HaArchive({{"", "h.txt", "h", 1625468588}}));
    rec_.waits.clear();
    Keys({CharKey('h'), kKeyEnter});
    Answer(kKeyEnter);
    EXPECT_EQ(View(work_.File("a.ha")), "");
    EXPECT_TRUE(EverShown("Unpacker not found: ha (UNPACKHA)"));
  }
  // Without a line of the control file ZIP needs no program at all.
  ResetControlSettings();
  MutableSettings().temp_drive = Text(tmp_.path());
  const char* path = std::getenv("PATH");
  const std::string saved = path ? path : "";
  setenv("PATH", tools_.path().c_str(), 1);
  rec_.waits.clear();
  Keys({CharKey('a'), kKeyEnter});
  const std::string answer = View(work_.File("a.zip"));
  setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(answer, "a.txt");
  EXPECT_EQ(test::ReadFile(here_.File("a.txt")), "a");
  EXPECT_FALSE(EverShown("Unpacker not found"));
}

TEST_F(UnpackerTest, AFailingUnpackerShowsItsExitCode) {
  // unzip writes a member whose CRC is wrong and ends with 2: the file is still answered.
  std::string zip = test::ZipArchive({{"bad.txt", "damaged", kWhen}});
  zip[14] = static_cast<char>(zip[14] ^ 0x55);                 // local CRC
  zip[zip.find(std::string("PK\x01\x02", 4)) + 16] = zip[14];  // central CRC alike
  work_.Write("bad.zip", zip);
  MutableSettings().unpack_zip = Text("unzip") + kCommandSeparator + "-o";
  Keys({CharKey('b'), kKeyEnter});
  Answer(kKeyEnter);
  EXPECT_EQ(View(work_.File("bad.zip")), "bad.txt");
  EXPECT_TRUE(EverShown("??? Unpacker return error (#2) ???"));
  // Its own words come along.
  EXPECT_TRUE(EverShown("bad CRC"));
  // An unpacker that fails without producing anything answers nothing more; what it wrote
  // came through the pipe, its last lines into the notice.
  MutableSettings().unpack_zip =
      Text(FakeUnpacker("unzip-fake",
                        "printf 'name \\033]0;owned\\007 \\033[6n\\n'\n"
                        "printf 'first\\nsecond\\n\\ndisk full\\n' >&2\nexit 7")) +
      kCommandSeparator;
  work_.Write("good.zip", test::ZipArchive({{"good.txt", "g", kWhen}}));
  rec_.waits.clear();
  Keys({CharKey('g'), kKeyEnter});
  Answer(kKeyEnter);
  EXPECT_EQ(View(work_.File("good.zip")), "");
  EXPECT_TRUE(EverShown("??? Unpacker return error (#7) ???"));
  EXPECT_TRUE(EverShown("first / second / disk full"));
  EXPECT_FALSE(EverShown("name"));  // not among the last three lines
  EXPECT_TRUE(ExtractionMarker().empty());
}

TEST_F(UnpackerTest, TheSampleNodesArchivesOpen) {
  const std::string area = KELMO_SOURCE_DIR "/examples/node/files/utils.arc/";
  const auto before = TreeOf(area);
  struct Walk {
    const char* archive;
    std::vector<KeyCode> keys;
    std::string starts;  // of the file viewed
  } walks[] = {
      {"ARCDOCS.ZIP",
       {CharKey('n'), kKeyEnter, CharKey('i'), kKeyEnter, kKeyEsc, kKeyEsc},
       "An archive inside an archive"},
      {"TOOLS.ARJ", {CharKey('D'), kKeyEnter, CharKey('a'), kKeyEnter, kKeyEsc}, "ARJ archives"},
      {"LHADOCS.LZH", {CharKey('D'), kKeyEnter, CharKey('l'), kKeyEnter, kKeyEsc}, "LZH archives"},
      {"RARNOTE.RAR", {CharKey('D'), kKeyEnter, CharKey('r'), kKeyEnter, kKeyEsc}, "RAR archives"},
  };
  for (const Walk& w : walks) {
    SCOPED_TRACE(w.archive);
    std::filesystem::remove(viewer_log_);
    for (const KeyCode k : w.keys) console_->PushKey(k);
    ViewWhole(area + w.archive);
    const std::vector<Viewed> saw = ViewerSaw();
    ASSERT_EQ(saw.size(), 1u);
    EXPECT_TRUE(saw[0].bytes.starts_with(w.starts)) << saw[0].bytes;
  }
  EXPECT_EQ(TreeOf(area), before);
}

// --- Hostile archives.

class HostileTest : public UnpackerTest {
 protected:
  void SetUp() override {
    UnpackerTest::SetUp();
    if (IsSkipped() || HasFailure()) return;
    // Where a member named ../../outside.txt would land from the private directory, and
    // the directories around it.
    outside_ = tmp_.path() + "/../..";
    // A command in a name that the shell would run touches this file.
    setenv("KELMO_PWNED", tools_.File("PWNED").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("KELMO_PWNED");
    UnpackerTest::TearDown();
  }
  // The line at that position from the top, chosen.
  void Pick(int line) {
    console_->PushKey(kKeyHome);
    for (int i = 1; i < line; ++i) console_->PushKey(kKeyDown);
    console_->PushKey(kKeyEnter);
  }
  std::vector<StoredMember> Members() const {
    return {
        {"$(touch PWNED)", "command?", kWhen},
        {"$(touch \"$KELMO_PWNED\")", "command!", kWhen},
        {"../../outside.txt", "climbed out", kWhen},
        {absolute_, "absolute", kWhen},
        {"a;b'c\"d.txt", "quotes", kWhen},
        {"-d", "an option", kWhen},
        {"ok.txt", "fine", kWhen},
    };
  }
  std::string Build(const std::string& ext) {
    const std::string path = work_.File("hostile." + ext);
    const std::vector<StoredMember> m = Members();
    if (ext == "zip") test::WriteFile(path, test::ZipArchive(m));
    if (ext == "arj") test::WriteFile(path, test::ArjArchive(m));
    if (ext == "lzh") test::WriteFile(path, test::LzhArchive(m));
    if (ext == "rar") {
      std::vector<test::RarMember> r;
      for (const StoredMember& s : m) r.push_back({s.name, s.data, s.stamp});
      test::WriteFile(path, test::RarArchive(r));
    }
    return path;
  }
  void ExpectNothingEscaped() {
    for (const std::string& dir : {here_.path(), tmp_.path(), work_.path(), tools_.path(),
                                   std::filesystem::canonical(outside_).string(),
                                   std::filesystem::current_path().string()}) {
      EXPECT_FALSE(std::filesystem::exists(dir + "/PWNED")) << dir;
      EXPECT_FALSE(std::filesystem::exists(dir + "/$KELMO_PWNED")) << dir;
      EXPECT_FALSE(std::filesystem::exists(dir + "/outside.txt")) << dir;
    }
    EXPECT_FALSE(std::filesystem::exists(absolute_));
  }
  std::string outside_;
  std::string absolute_ = work_.File("absolute-target.txt");
};

TEST_F(HostileTest, NothingRunsNothingEscapesAndTheOperatorIsTold) {
  // Unpacked in-process: every name is only a name, "-d" too.
  for (const char* ext : {"zip", "lzh", "rar"}) {
    SCOPED_TRACE(ext);
    const std::string archive = Build(ext);
    std::filesystem::remove(viewer_log_);
    rec_.waits.clear();
    const auto work_before = TreeOf(work_.path());
    // The sorted root: 1 Return, 2 "..", 3 the absolute path's first directory, then the
    // files 4 "$(touch "$KELMO_PWNED")", 5 "$(touch PWNED)", 6 "-d", 7 "a;b'c"d.txt",
    // 8 "ok.txt".
    Pick(4);
    Pick(5);
    Pick(7);
    Pick(6);
    console_->PushKey(kKeyEsc);
    ViewWhole(archive);
    EXPECT_FALSE(std::filesystem::exists(tools_.File("PWNED"))) << "a name was run as a command";
    std::vector<Viewed> saw = ViewerSaw();
    ASSERT_EQ(saw.size(), 4u);
    EXPECT_TRUE(saw[0].arg.ends_with("/$(touch \"$KELMO_PWNED\")")) << saw[0].arg;
    EXPECT_EQ(saw[0].bytes, "command!");
    EXPECT_TRUE(saw[1].arg.ends_with("/$(touch PWNED)")) << saw[1].arg;
    EXPECT_EQ(saw[1].bytes, "command?");
    EXPECT_TRUE(saw[2].arg.ends_with("/a;b'c\"d.txt")) << saw[2].arg;
    EXPECT_EQ(saw[2].bytes, "quotes");
    EXPECT_TRUE(saw[3].arg.ends_with(".TMP/-d")) << saw[3].arg;
    EXPECT_EQ(saw[3].bytes, "an option");

    // Into the ".." directory twice and to the file there.
    rec_.waits.clear();
    Keys({kKeyDown, kKeyEnter, kKeyDown, kKeyEnter, kKeyEnd, kKeyEnter});
    Answer(kKeyEnter);
    ViewWhole(archive);
    EXPECT_TRUE(EverShown("Unsafe name, not extracted: ../../outside.txt"));
    ExpectNothingEscaped();
    EXPECT_EQ(TreeOf(work_.path()), work_before);
  }
  // The external unpacker reads names as patterns: it gets no archive with such a member,
  // not even for the harmless one.
  const std::string archive = Build("arj");
  std::filesystem::remove(viewer_log_);
  rec_.waits.clear();
  Pick(8);
  Answer(kKeyEnter);
  ViewWhole(archive);
  EXPECT_TRUE(EverShown("Unsafe archive, not extracted: -d"));
  EXPECT_TRUE(ViewerSaw().empty());
  ExpectNothingEscaped();
}

TEST_F(HostileTest, AnArjWithAClimbingNamesakeIsNeverHandedToArj) {
  // arj matched a bare name against every member's base name and kept the ".." inside.
  const std::string target = std::filesystem::canonical(outside_).string() + "/owned";
  std::string climb = "a";
  for (int i = 0; i < 12; ++i) climb += "/..";
  const std::string archive = work_.File("climb.arj");
  test::WriteFile(archive, test::ArjArchive({{"README.TXT", "safe", kWhen},
                                             {climb + target + "/README.TXT", "owned", kWhen}}));
  // The root: 1 Return, 2 the directory "a", 3 README.TXT.
  Pick(3);
  Answer(kKeyEnter);
  ViewWhole(archive);
  EXPECT_TRUE(EverShown("Unsafe archive, not extracted: a/.."));
  EXPECT_TRUE(ViewerSaw().empty());
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_FALSE(std::filesystem::exists("/tmp/owned/README.TXT"));

  // Names arj reads as patterns, and a bare name another member's base name repeats.
  const struct {
    std::vector<StoredMember> members;
    const char* refused;
  } cases[] = {
      {{{"*", "all", kWhen}, {"ok.txt", "fine", kWhen}}, "*"},
      {{{"ok.txt", "fine", kWhen}, {"x?.txt", "q", kWhen}}, "x?.txt"},
      {{{"ok.txt", "fine", kWhen}, {"[ab].txt", "b", kWhen}}, "[ab].txt"},
      {{{"ok.txt", "fine", kWhen}, {"e\x1b]0;t\x07.txt", "c", kWhen}}, "e"},
      {{{"ok.txt", "fine", kWhen}, {"Sub/OK.TXT", "other", kWhen}}, "Sub/OK.TXT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refused);
    test::WriteFile(archive, test::ArjArchive(c.members));
    rec_.waits.clear();
    Keys({CharKey('o'), kKeyEnter});
    Answer(kKeyEnter);
    ViewWhole(archive);
    EXPECT_TRUE(EverShown(std::string("Unsafe archive, not extracted: ") + c.refused));
    EXPECT_TRUE(ViewerSaw().empty());
  }
  // A full path matches only itself: a namesake below another directory is no reason.
  const std::string src = work_.File("src");
  std::filesystem::create_directories(src + "/Docs");
  std::filesystem::create_directories(src + "/X/Docs");
  test::WriteFile(src + "/Docs/ok.txt", "docs");
  test::WriteFile(src + "/X/Docs/ok.txt", "x docs");
  const std::string made = work_.File("made.arj");
  const test::RunResult r =
      test::RunProgram("/bin/sh", src, {"-c", "arj a '" + made + "' Docs/ok.txt X/Docs/ok.txt"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  rec_.waits.clear();
  Keys({CharKey('D'), kKeyEnter, CharKey('o'), kKeyEnter, kKeyEsc});
  ViewWhole(made);
  ASSERT_EQ(ViewerSaw().size(), 1u);
  EXPECT_EQ(ViewerSaw()[0].bytes, "docs");
}

TEST_F(HostileTest, ZipNamesThatArePatternsOrHoldControlsGiveTheirOwnMember) {
  // unzip read these as patterns or wrote them under cleaned names.
  const std::vector<StoredMember> members = {
      {"a[1].txt", "bracket", kWhen},
      {"a1.txt", "decoy", kWhen},
      {"*", "star", kWhen},
      {"x\x1b[6n\x1b]0;t\x07.txt", "control", kWhen},
      {"x.txt", "plain", kWhen},
      {"same.txt", "first", kWhen},
      {"same.txt", "second!", kWhen},
      {"a\x9b"
       "2J.txt",
       "c1", kWhen},
  };
  const std::string archive = work_.File("patterns.zip");
  test::WriteFile(archive, test::ZipArchive(members));
  for (int line = 2; line <= 9; ++line) Pick(line);
  console_->PushKey(kKeyEsc);
  ViewWhole(archive);
  std::multiset<std::pair<std::string, std::string>> want;
  for (const StoredMember& m : members) want.emplace(m.name, m.data);
  std::multiset<std::pair<std::string, std::string>> got;
  for (const Viewed& v : ViewerSaw()) {
    got.emplace(v.arg.substr(v.arg.find(".TMP/") + 5), v.bytes);
  }
  EXPECT_EQ(got, want);
  EXPECT_FALSE(EverShown("not extracted"));
}

TEST_F(HostileTest, ControlBytesInNamesAreOnlyNamesInEveryInProcessFormat) {
  const std::string name =
      "a\x1b]0;t\x07\x1b[6n\x9b"
      "2J.txt";
  for (const char* ext : {"zip", "lzh", "rar"}) {
    SCOPED_TRACE(ext);
    const std::string archive = work_.File(std::string("controls.") + ext);
    const std::vector<StoredMember> m = {{name, "controls", kWhen}, {"b.txt", "b", kWhen}};
    if (std::string(ext) == "zip") test::WriteFile(archive, test::ZipArchive(m));
    if (std::string(ext) == "lzh") test::WriteFile(archive, test::LzhArchive(m));
    if (std::string(ext) == "rar") {
      test::WriteFile(archive,
                      test::RarArchive({{name, "controls", kWhen}, {"b.txt", "b", kWhen}}));
    }
    std::filesystem::remove(viewer_log_);
    rec_.waits.clear();
    Keys({CharKey('a'), kKeyEnter, kKeyEsc});
    ViewWhole(archive);
    ASSERT_EQ(ViewerSaw().size(), 1u);
    EXPECT_TRUE(ViewerSaw()[0].arg.ends_with("/" + name));
    EXPECT_EQ(ViewerSaw()[0].bytes, "controls");
  }
}

// A ".." member directory is its own level, marked: the only ".." line is the way out.
TEST_F(HostileTest, ADotDotMemberIsMarkedAndNotTakenForTheWayOut) {
  const std::string archive = Build("zip");
  Snap();
  Keys({kKeyDown, kKeyEnter});  // into the marked level
  Snap();
  Keys({kKeyEsc});
  ViewWhole(archive);
  const Lines root = Listed(SnapAt(0));
  ASSERT_GE(root.size(), 2u);
  EXPECT_EQ(root[0], "..             Return");
  EXPECT_EQ(root[1], "<..>           Unsafe name");
  for (std::size_t i = 1; i < root.size(); ++i) EXPECT_FALSE(root[i].starts_with("..")) << i;
  EXPECT_EQ(Title(SnapAt(1)), "Zip\\HOSTILE.ZIP:\\<..>\\*.*");
  EXPECT_EQ(Listed(SnapAt(1))[0], "..             Up-Dir");
  EXPECT_EQ(Listed(SnapAt(1))[1], "<..>           Unsafe name");
}

TEST_F(HostileTest, AnAbsoluteMemberIsRefused) {
  const std::string archive = Build("zip");
  // Down the absolute path's directories to its file: on the root the first directory
  // follows the ".." one; below, each level holds its way out and one line.
  Keys({kKeyDown, kKeyDown, kKeyEnter});
  const std::filesystem::path absolute(absolute_);
  const auto depth = std::distance(absolute.begin(), absolute.end());
  for (long i = 2; i < depth; ++i) Keys({kKeyDown, kKeyEnter});
  Answer(kKeyEnter);
  ViewWhole(archive);
  EXPECT_TRUE(EverShown("Unsafe name, not extracted: " + absolute_.substr(0, 10)));
  EXPECT_TRUE(ViewerSaw().empty());
  ExpectNothingEscaped();
}

// --- Viewing files.

TEST_F(ViewerTest, OrdinaryFileGoesToTheViewerAndTheScreenComesBack) {
  work_.Write("plain.txt", "just text");
  BeginFullScreen();
  SetCurrentAttr(0x1E);
  DrawText(3, 3, "something on the screen", 0x1E);
  const std::vector<Cell> before = test::Snapshot(kRows);
  ViewWhole(work_.File("plain.txt"));
  EXPECT_EQ(test::Snapshot(kRows), before);
  EndFullScreen();
  EXPECT_EQ(ViewerSaw(), (std::vector<Viewed>{{work_.File("plain.txt"), "just text"}}));
}

TEST_F(ViewerTest, RelativeNamesAndViewerOptions) {
  here_.Write("it's; $(x).txt", "odd name");
  MutableSettings().viewer = Text(tools_.File("viewer.sh") + " --extra");
  ViewWhole("it's; $(x).txt");
  // The option is the first argument; the path follows it, quoted.
  const std::string log = test::ReadFile(viewer_log_);
  EXPECT_TRUE(log.starts_with("ARG --extra\n")) << log;
  EXPECT_EQ(SplitViewer("less -R -S").program, "less");
  EXPECT_EQ(SplitViewer("less -R -S").options, "-R -S");
  EXPECT_EQ(SplitViewer("'/opt/my viewer' -x").program, "'/opt/my viewer' -x");
  EXPECT_EQ(SplitViewer("  less  ").program, "less");
}

TEST_F(ViewerTest, AViewerThatCannotBeRunIsNamedWithItsKeyword) {
  work_.Write("plain.txt", "just text");
  struct Case {
    std::string setting;
    std::string named;
  };
  const Case cases[] = {
      {"nosuchviewer -R", "nosuchviewer"},
      {"'" + work_.File("no dir") + "/view' -x", "/view"},
      {work_.File("plain.txt"), "plain.txt"},  // there, but not a program
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    MutableSettings().viewer = Text(c.setting);
    rec_.waits.clear();
    Answer(kKeyEnter);
    ViewWhole(work_.File("plain.txt"));
    EXPECT_TRUE(EverShown("Can't run the viewer"));
    EXPECT_TRUE(EverShown(c.named));
    EXPECT_TRUE(EverShown("named by VIEWER in KELMO-ED.CTL."));
  }
  EXPECT_TRUE(ViewerSaw().empty());
}

TEST_F(ViewerTest, MissingFilesFifosAndDirectoriesCannotBeOpened) {
  ASSERT_EQ(mkfifo(work_.File("pipe").c_str(), 0644), 0);
  std::filesystem::create_directory(work_.File("dir"));
  for (const std::string& name :
       {work_.File("missing.txt"), work_.File("pipe"), work_.File("dir")}) {
    rec_.waits.clear();
    Answer(kKeyEnter);
    ViewWhole(name);
    EXPECT_TRUE(EverShown("Can't open " + name.substr(0, 20))) << name;
  }
  EXPECT_TRUE(ViewerSaw().empty());
}

// --- The browser's picker.

TEST_F(UnpackerTest, TheBrowsersPickerExtractsIntoAPrivateDirectory) {
  test::WriteFile(work_.File("a.zip"), test::ZipArchive({{"Docs/Note.txt", "note", kWhen}}));
  const auto area_before = TreeOf(work_.path());
  Keys({CharKey('a'), kKeyEnter, CharKey('D'), kKeyEnter, CharKey('n'), kKeyEnter});
  const std::string chosen = PickNoteInBrowser();
  ASSERT_FALSE(chosen.empty());
  struct stat st {};
  const std::string dir = chosen.substr(0, chosen.size() - std::string("/Docs/Note.txt").size());
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Nothing was written beside the archive; the next pick takes the old directory away.
  EXPECT_EQ(TreeOf(work_.path()), area_before);
  Keys({kKeyEsc});
  EXPECT_EQ(BrowserArchiveViewer(work_.File("a.zip")), "");
  EXPECT_FALSE(std::filesystem::exists(dir));
  EXPECT_TRUE(TreeOf(tmp_.path()).empty());
}

// --- The file layer's private-directory helpers.

TEST(PrivateDirTest, RemoveTreeNeverFollowsLinks) {
  ScratchDir outside;
  outside.Write("keep.txt", "keep");
  ScratchDir tmp;
  const std::string dir = tmp.File("priv");
  std::filesystem::create_directories(dir + "/sub/locked");
  test::WriteFile(dir + "/sub/locked/f.txt", "x");
  chmod((dir + "/sub/locked").c_str(), 0500);
  ASSERT_EQ(symlink(outside.path().c_str(), (dir + "/link").c_str()), 0);
  ASSERT_EQ(symlink(outside.File("keep.txt").c_str(), (dir + "/sub/file-link").c_str()), 0);
  EXPECT_TRUE(RemoveTree(dir));
  EXPECT_FALSE(std::filesystem::exists(dir));
  EXPECT_EQ(test::ReadFile(outside.File("keep.txt")), "keep");
  // A link given as the tree itself is not followed either.
  ASSERT_EQ(symlink(outside.path().c_str(), tmp.File("as-link").c_str()), 0);
  EXPECT_FALSE(RemoveTree(tmp.File("as-link")));
  EXPECT_TRUE(std::filesystem::exists(outside.File("keep.txt")));
}

TEST(PrivateDirTest, EntryInsideResolvesTheDirectoriesOnly) {
  ScratchDir outside;
  ScratchDir tmp;
  const std::string dir = tmp.File("priv");
  std::filesystem::create_directories(dir + "/sub");
  ASSERT_EQ(symlink(outside.path().c_str(), (dir + "/out").c_str()), 0);
  EXPECT_TRUE(EntryInside(dir, dir + "/a.txt"));
  EXPECT_TRUE(EntryInside(dir, dir + "/sub/a.txt"));
  EXPECT_TRUE(EntryInside(dir, dir + "/out"));  // the link itself
  EXPECT_FALSE(EntryInside(dir, dir + "/out/a.txt"));
  EXPECT_FALSE(EntryInside(dir, dir + "/../x"));
  EXPECT_FALSE(EntryInside(dir, dir + "/sub/.."));
  EXPECT_FALSE(EntryInside(dir, dir));
  EXPECT_FALSE(EntryInside(dir, outside.File("a.txt")));
  InDir in(dir);
  EXPECT_TRUE(EntryInside(dir, "sub/a.txt"));
  EXPECT_FALSE(EntryInside(dir, "out/a.txt"));
}

}  // namespace
}  // namespace kelmo
