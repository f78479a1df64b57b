/*
 * Drives the directory browser from scripted keys on an in-memory screen and compares what it
 * shows, returns and leaves on disk with what is expected. A test fills a scratch directory,
 * queues keys with Snap() among them where a screen is to be kept, and only then runs the browser,
 * which reads the queue to its end. Snapshots are numbered in the order taken, over all runs of
 * one test. The helpers build and take apart list lines by fixed columns, so they depend on the
 * layout constants below. The last tests call the name, mask and selection functions directly,
 * without a screen.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/directories.h"
#include "browser/dir_browser.h"
#include "browser/file_names.h"
#include "console/backend.h"
#include "console/color_scheme.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "support/file_tree.h"
#include "support/list_screen_test.h"
#include "support/screen_support.h"
#include "support/test_support.h"

namespace kelmo {
namespace {

using test::CharKey;
using test::InDir;
using test::kSnap;
using test::ScratchDir;
using test::TreeOf;
using Lines = std::vector<std::string>;

constexpr int kRows = 25;
// The list: title on row 4, lines on rows 5 to 22, text from column 4, 73 columns wide.
constexpr int kTitleRow = 3;
constexpr int kFirstRow = 4;
// Counted from 0 and included in the list, so a page holds 21 - 4 + 1 = 18 lines. Tests that need
// a second page must create more entries than that.
constexpr int kLastRow = kRows - 4;

using Shot = test::ListShot;
// The list's lines, text from column 4, which also shows the bar.
constexpr test::ListPlace kList{kFirstRow, kLastRow, 3, 73, false};

Shot Capture() {
  return test::CaptureList(kRows, 3);
}

// Takes the full 74 columns of the title and drops the blanks on the right. The long-title test
// relies on this width.
std::string Title(const Shot& s) {
  return test::TrimmedRight(s.rows[kTitleRow].substr(2, 74));
}

// The lines the list shows, top to bottom.
Lines Listed(const Shot& s) {
  return kList.Listed(s);
}

// Finds the bar by its colour, not by its text, so it follows the colour scheme in use.
std::string Selected(const Shot& s) {
  return kList.Selected(s, Colors().menu_win_color[3]);
}

// The 12-column name fields of the listed file and directory lines.
Lines Fields(const Shot& s) {
  Lines out;
  for (const std::string& line : Listed(s)) {
    // The parent line has no name field. Names that begin with two dots would be skipped as well,
    // so the tests must not use them with this helper.
    if (line.starts_with("..")) continue;
    out.push_back(line.substr(0, 12));
  }
  return out;
}

bool HasLine(const Shot& s, std::string_view start) {
  const Lines l = Listed(s);
  return std::any_of(l.begin(), l.end(),
                     [&](const std::string& x) { return x.starts_with(start); });
}

// Builds the expected line of a file: the 12-column field, two blanks, and the size set right in
// 10 columns. A size of 123 gets 7 blanks before it. A size of more than 10 digits would make the
// blank count wrap around.
std::string File(std::string_view field, std::uint64_t size) {
  std::string sz = std::to_string(size);
  return std::string(field) + "  " + std::string(10 - sz.size(), ' ') + sz;
}
// The field must already be padded to 12 columns, as in "BETA" with eight blanks; nothing is
// padded here.
std::string Dir(std::string_view field) {
  return std::string(field) + "   Directory";
}
const std::string kParent = "..             Up-Dir";

// Works with two directories on purpose: the browser is started from start_ and looks at area_, so
// a browser that changed the current directory and did not restore it would be noticed.
class BrowserTest : public test::ListScreenTest {
 protected:
  void SetUp() override { StartScreen(kRows, &Capture); }
  void TearDown() override { StopScreen(); }

  void Type(std::string_view text) { console_->PushText(text); }

  // Runs the browser on the scripted keys from start_dir; every key is used, the browser ends
  // on the last one by itself, and the current directory is start_dir again.
  std::string Browse(std::string_view selection, const ArchivePicker& viewer = {}) {
    InDir in(start_.path());
    const std::string chosen = DirectoryBrowser(selection, viewer);
    ExpectScriptUsed("browser");
    // Compared with the canonical path, because the scratch directory may lie behind a symbolic
    // link while the current directory is reported resolved.
    EXPECT_EQ(CurrentDirectoryPath(), std::filesystem::canonical(start_.path()).string());
    EXPECT_EQ(LastKey(), 0);
    return chosen;
  }
  std::uint64_t Size(const std::string& name) const {
    return std::filesystem::file_size(area_.File(name));
  }
  static bool Shows(const Shot& s, std::string_view text) { return test::Shows(s.rows, text); }

  ScratchDir start_;  // where the caller works
  ScratchDir area_;   // the directory browsed
};

// A file echo directory: files, an empty file, hidden entries, a FIFO, two directories, and
// descriptions in both description files.
void MakeArea(const ScratchDir& d) {
  // The sizes 123, 2000, 7, 8 and 9 all differ, so a line that shows the wrong file's size is
  // caught.
  d.Write("readme.txt", std::string(123, 'r'));
  d.Write("NODELIST.ZIP", std::string(2000, 'n'));
  d.Write("both.zip", std::string(7, 'b'));
  d.Write("desc.arj", std::string(8, 'd'));
  d.Write("bbs.lzh", std::string(9, 'l'));
  // Not expected in any listing: an empty file is left out even where the mask matches it.
  d.Write("empty.txt", "");
  d.Write(".hidden", "secret");
  // The nested directory and its file make Alpha impossible to delete, while beta stays empty and
  // can go. The delete test needs both.
  std::filesystem::create_directories(d.File("Alpha/inner"));
  d.Write("Alpha/inner/deep.txt", "deep");
  std::filesystem::create_directory(d.File("beta"));
  std::filesystem::create_directory(d.File(".git"));
  // Neither a regular file nor a directory, so it must not be listed.
  ASSERT_EQ(mkfifo(d.File("pipe").c_str(), 0644), 0);
  // both.zip has an entry here and in FILES.BBS; this one must win. The names are written in
  // another case than on disk and must still match.
  d.Write("DESCRIPT.ION", "BOTH.ZIP from descript\r\ndesc.arj Described in DESCRIPT.ION\r\n");
  // Holds the odd cases of a description file: a name without text, and an entry that starts with
  // a blank and describes a directory.
  d.Write("FILES.BBS",
          "both.zip from files.bbs\r\nBBS.LZH Described in FILES.BBS\r\n"
          "noline\r\n BETA a directory\r\n");
}

// The expected order shows the groups: files without a description, those described in
// DESCRIPT.ION, those described in FILES.BBS, plain directories, and the parent line last. The
// hidden entries, the empty file and the FIFO are absent.
TEST_F(BrowserTest, ListsByKindWithSizesAndDescriptions) {
  MakeArea(area_);
  Snap();
  Keys({kKeyEsc});
  EXPECT_EQ(Browse(area_.path() + "/"), "");
  const Shot& s = SnapAt(0);
  EXPECT_EQ(Title(s), area_.path() + "/*.*");
  // A described directory sorts among the described files, before the lower-case names.
  EXPECT_EQ(Listed(s), (Lines{
                           File("descript.ion", Size("DESCRIPT.ION")),
                           File("files   .bbs", Size("FILES.BBS")),
                           File("nodelist.zip", 2000),
                           File("readme  .txt", 123),
                           File("both    .zip", 7) + " - from descript",
                           File("desc    .arj", 8) + " - Described in DESCRIPT.ION",
                           Dir("BETA        ") + " - a directory",
                           File("bbs     .lzh", 9) + " - Described in FILES.BBS",
                           Dir("ALPHA       "),
                           kParent,
                       }));
  EXPECT_EQ(Selected(s), File("descript.ion", Size("DESCRIPT.ION")));
  const std::string status = s.rows[kRows - 1];
  for (const char* label :
       {"browse", "Alt-I info", "Ins comment", "Del del", "Enter choose", "ESC cancel"}) {
    EXPECT_NE(status.find(label), std::string::npos) << label;
  }
}

// Browses the real root of the machine, so it needs an /etc that falls on the first page; HasLine
// sees just the lines on the screen.
TEST_F(BrowserTest, RootHasNoParentLine) {
  Snap();
  Keys({kKeyEsc});
  Browse("/");
  const Shot& s = SnapAt(0);
  EXPECT_EQ(Title(s), "/*.*");
  EXPECT_FALSE(HasLine(s, ".."));
  EXPECT_TRUE(HasLine(s, Dir("ETC         ")));
}

TEST_F(BrowserTest, OddSelectionStringNamesTheDirectoryAndTheMasks) {
  MakeArea(area_);
  area_.Write("other.ARJ", "a");
  Snap();
  Keys({kKeyEsc});
  Browse(" " + area_.path() + "\\ *.zip , *.arj,,");
  const Shot& s = SnapAt(0);
  EXPECT_EQ(Title(s), area_.path() + "/*.ZIP,*.ARJ");
  EXPECT_EQ(Fields(s), (Lines{"nodelist.zip", "other   .arj", "both    .zip", "desc    .arj",
                              "BETA        ", "ALPHA       "}));
  EXPECT_TRUE(HasLine(s, ".."));
}

// The text after the last separator is the mask. empty.txt matches it too but is left out for
// having no bytes, so readme.txt is the one file listed.
TEST_F(BrowserTest, SelectionWithoutTrailingSeparatorIsAMaskInItsParent) {
  MakeArea(area_);
  Snap();
  Keys({kKeyEsc});
  Browse(area_.path() + "/*.txt");
  EXPECT_EQ(Title(SnapAt(0)), area_.path() + "/*.TXT");
  EXPECT_EQ(Fields(SnapAt(0)), (Lines{"readme  .txt", "BETA        ", "ALPHA       "}));
}

TEST_F(BrowserTest, LongTitleKeepsItsStartAndItsEnd) {
  std::string deep = area_.path();
  while (deep.size() < 90) deep += "/directory";
  std::filesystem::create_directories(deep);
  Snap();
  Keys({kKeyEsc});
  Browse(deep + "/*.zip,*.arj");
  const std::string full = deep + "/*.ZIP,*.ARJ";
  const std::string title = Title(SnapAt(0));
  EXPECT_EQ(title.size(), 74u);
  // The 74 columns are the first 3 characters, three dots and the last 68, so both the start of
  // the path and the masks stay readable.
  EXPECT_EQ(title, full.substr(0, 3) + "..." + full.substr(full.size() - 68));
}

// --- The place kept and the find. ---

// Many files, so that a place below the first page shows.
void MakeLongArea(const ScratchDir& d) {
  // Makes file100.txt to file139.txt with sizes 1 to 40, so the size identifies the file:
  // file130.txt has 31 bytes. Forty files are more than two pages of 18 lines.
  for (int i = 0; i < 40; ++i) {
    d.Write("file" + std::to_string(100 + i) + ".txt", std::string(i + 1, 'x'));
  }
  d.Write("release-notes-of-the-echo.txt", "notes");
  std::filesystem::create_directory(d.File("sub"));
  d.Write("sub/inner.txt", "inner");
  d.Write("sub/other.txt", "other");
}

// The bar starts on file100.txt; 30 Downs and 3 Ups leave it on file127.txt. The second run gets
// the same place and must rebuild the page as well as the line, so whole screens are compared.
TEST_F(BrowserTest, AfterAChoiceTheBrowserComesBackToTheSameLine) {
  MakeLongArea(area_);
  InDir in(start_.path());
  BrowserPlace place;
  // 30 lines down, then up 3: the bar is off the first page and not on its last row.
  for (int i = 0; i < 30; ++i) Keys({kKeyDown});
  Keys({kKeyUp, kKeyUp, kKeyUp});
  Snap();
  Keys({kKeyEnter});
  // Called directly and not through Browse, which has no way to pass a place.
  const std::string first = DirectoryBrowser(area_.path() + "/", {}, &place);
  ASSERT_FALSE(first.empty());
  // The place keeps the real file name, not the 12-column field, since fields can be cut.
  EXPECT_EQ(place.line, std::filesystem::path(first).filename().string());
  EXPECT_EQ(place.archive, "");
  const Shot before = SnapAt(0);

  Snap();
  Keys({kKeyEsc});
  EXPECT_EQ(DirectoryBrowser(area_.path() + "/", {}, &place), "");
  ExpectScriptUsed("browser");
  // The same page, the bar on the same row: the screen is the one the choice left.
  EXPECT_EQ(Listed(SnapAt(1)), Listed(before));
  EXPECT_EQ(Selected(SnapAt(1)), Selected(before));
  // A cancelled run keeps no place: the next starts as usual.
  EXPECT_TRUE(place.directory.empty());
}

TEST_F(BrowserTest, ThePlaceIsASubdirectoryToo_AndAGoneLineFallsBackNearby) {
  MakeLongArea(area_);
  InDir in(start_.path());
  BrowserPlace place;
  Keys({CharKey('S'), kKeyEnter, CharKey('o'), kKeyEnter});  // sub/other.txt
  EXPECT_EQ(DirectoryBrowser(area_.path() + "/", {}, &place), area_.File("sub/other.txt"));
  std::filesystem::remove(area_.File("sub/other.txt"));
  Snap();
  Keys({kKeyEsc});
  DirectoryBrowser(area_.path() + "/", {}, &place);
  ExpectScriptUsed("browser");
  const Shot& s = SnapAt(0);
  EXPECT_EQ(Title(s), std::filesystem::canonical(area_.File("sub")).string() + "/*.*");
  EXPECT_EQ(Selected(s), kParent);  // the line above where other.txt was
}

// A kept place must not be trusted blindly: with its directory removed, the browser falls back to
// the selection and puts the bar on the first line.
TEST_F(BrowserTest, AGoneDirectoryStartsAsUsual) {
  MakeLongArea(area_);
  InDir in(start_.path());
  BrowserPlace place;
  Keys({CharKey('S'), kKeyEnter, CharKey('i'), kKeyEnter});
  EXPECT_EQ(DirectoryBrowser(area_.path() + "/", {}, &place), area_.File("sub/inner.txt"));
  std::filesystem::remove_all(area_.File("sub"));
  Snap();
  Keys({kKeyEsc});
  DirectoryBrowser(area_.path() + "/", {}, &place);
  EXPECT_EQ(Title(SnapAt(0)), area_.path() + "/*.*");
  EXPECT_EQ(Selected(SnapAt(0)), File("file100 .txt", 1));
}

// A key the find line does not take (the test's snapshot key too) closes it, so the screens
// are taken once it is closed, or looked for among the screens of every wait.
TEST_F(BrowserTest, CtrlFFindsANameByAnyPartAndEscPutsTheBarBack) {
  MakeLongArea(area_);
  // Down moves the bar to file101.txt, away from the top, so that the return after Esc can be told
  // from a reset to the first line.
  Keys({kKeyDown, kKeyFind});
  Type("NOTES");  // any case, any part of the whole name, not only its field
  Keys({kKeyEsc});
  Snap();
  Keys({kKeyFind, kKeyFind});  // an empty line: the last text again
  // Ends the find and keeps the bar on the match; it does not choose the file. That takes the
  // second Enter, after the snapshot.
  Keys({kKeyEnter});
  Snap();
  Keys({kKeyEnter});
  EXPECT_EQ(Browse(area_.path() + "/"), area_.File("release-notes-of-the-echo.txt"));
  EXPECT_TRUE(EverShown("Find:"));
  EXPECT_EQ(Selected(SnapAt(0)), File("file101 .txt", 2));
  EXPECT_FALSE(Shows(SnapAt(0), "Find:"));
  // The name is too long for 12 columns, so just the uncut start of its field is compared.
  EXPECT_TRUE(Selected(SnapAt(1)).starts_with("releas")) << Selected(SnapAt(1));
  EXPECT_FALSE(Shows(SnapAt(1), "Find:"));
}

// The first match is file130.txt. Nine Downs reach file139.txt and the tenth goes round to
// file130.txt, which has 31 bytes. A further "x" matches nothing and must not move the bar.
TEST_F(BrowserTest, FindGoesRoundAndSaysWhenNothingMatches) {
  MakeLongArea(area_);
  Keys({kKeyFind});
  Type("file13");
  for (int i = 0; i < 10; ++i) Keys({kKeyDown});  // file131 ... file139, round to file130
  Type("x");                                      // file13x: nothing, and the bar stays
  Keys({kKeyEnter});
  Snap();
  Keys({kKeyEsc});
  Browse(area_.path() + "/");
  EXPECT_EQ(Selected(SnapAt(0)), File("file130 .txt", 31));
  EXPECT_TRUE(EverShown("From the top"));
  EXPECT_TRUE(EverShown("Not found"));
}

// The find puts the bar on SUB. PgDn must both close the find line and do its usual work, so the
// bar has to have left SUB afterwards.
TEST_F(BrowserTest, AKeyTheFindDoesNotTakeClosesItAndActs) {
  MakeLongArea(area_);
  Keys({kKeyFind});
  Type("sub");
  Keys({kKeyPgDn});  // closes the find with the bar kept, then pages
  Snap();
  Keys({kKeyEsc});
  Browse(area_.path() + "/");
  EXPECT_FALSE(Shows(SnapAt(0), "Find:"));
  EXPECT_NE(Selected(SnapAt(0)), Dir("SUB         "));
}

// --- Enter, Ctrl-Enter and archives. ---

class ArchiveBrowserTest : public BrowserTest {
 protected:
  // Makes one real archive and one file that merely has the name of one, so the tests can see that
  // content and not the extension decides. A failed assertion here keeps the test body from
  // running.
  void SetUp() override {
    BrowserTest::SetUp();
    area_.Write("readme.txt", "read me");
    area_.Write("plain.zip", "not really a zip");
    const std::string cmd = "cd '" + area_.path() + "' && zip -q arch.zip readme.txt";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "zip is needed (scripts/install-test-deps.sh)";
  }
  // Stands in for the archive viewer: it notes the name it was given and returns a prepared
  // answer. Like a viewer that unpacked something, it sets the marker to "fresh" when it has an
  // answer and clears it otherwise. The lambda uses the fixture through this, so it must not
  // outlive the test.
  ArchivePicker Viewer(std::string answer) {
    return [this, answer](std::string_view name) {
      opened_.emplace_back(name);
      ExtractionMarker() = answer.empty() ? "" : "fresh";
      return answer;
    };
  }
  std::vector<std::string> opened_;
};

// An empty answer means that nothing was chosen in the archive, so the list comes back with the
// bar on the same line. Ctrl-Enter then takes the archive itself, and opened_ still has one entry.
TEST_F(ArchiveBrowserTest, EnterOpensTheArchiveAndCtrlEnterChoosesIt) {
  // 'a' finds arch.zip; the viewer answers nothing, so the browser stays.
  Keys({CharKey('a'), kKeyEnter});
  Snap();
  Keys({kKeyCtrlEnter});
  EXPECT_EQ(Browse(area_.path() + "/", Viewer("")), area_.path() + "/arch.zip");
  EXPECT_EQ(opened_, (Lines{"arch.zip"}));
  EXPECT_EQ(Selected(SnapAt(0)),
            File("arch    .zip", std::filesystem::file_size(area_.File("arch.zip"))));
}

// An answer that is an absolute path is returned unchanged; a bare "member.txt" gets the browsed
// directory in front. The marker left by the viewer must survive the return, as "fresh" proves.
TEST_F(ArchiveBrowserTest, TheViewersFileIsTheChoice) {
  ExtractionMarker() = "stale";
  Keys({CharKey('a'), kKeyEnter});
  EXPECT_EQ(Browse(area_.path() + "/", Viewer("/tmp/kelmo-x/readme.txt")),
            "/tmp/kelmo-x/readme.txt");
  EXPECT_EQ(ExtractionMarker(), "fresh");
  ExtractionMarker() = "stale";
  Keys({CharKey('a'), kKeyEnter});
  EXPECT_EQ(Browse(area_.path() + "/", Viewer("member.txt")), area_.path() + "/member.txt");
}

// The choice leaves the archive's name in the place. In the second run the archive is opened
// before any key is read, which is why opened_ has two entries though Enter was pressed on it
// once.
TEST_F(ArchiveBrowserTest, AfterAMemberTheArchiveOpensAgainOnItsLine) {
  InDir in(start_.path());
  BrowserPlace place;
  Keys({CharKey('a'), kKeyEnter});
  EXPECT_EQ(DirectoryBrowser(area_.path() + "/", Viewer("member.txt"), &place),
            area_.path() + "/member.txt");
  EXPECT_EQ(place.archive, "arch.zip");
  // Back from viewing: straight into the archive; leaving it, the bar is on its line.
  Snap();
  Keys({kKeyEsc});
  EXPECT_EQ(DirectoryBrowser(area_.path() + "/", Viewer(""), &place), "");
  ExpectScriptUsed("browser");
  EXPECT_EQ(opened_, (Lines{"arch.zip", "arch.zip"}));
  EXPECT_EQ(Selected(SnapAt(0)),
            File("arch    .zip", std::filesystem::file_size(area_.File("arch.zip"))));
}

// plain.zip is not handed to the viewer despite its name. Choosing an ordinary file also clears a
// stale marker, so that an earlier extraction is not taken for this choice. Without a viewer,
// Enter chooses even a real archive.
TEST_F(ArchiveBrowserTest, FilesThatAreNoArchivesAndNoViewerChooseAtOnce) {
  ExtractionMarker() = "stale";
  Keys({CharKey('p'), kKeyEnter});
  EXPECT_EQ(Browse(area_.path() + "/", Viewer("x")), area_.path() + "/plain.zip");
  EXPECT_TRUE(opened_.empty());
  EXPECT_EQ(ExtractionMarker(), "");
  Keys({CharKey('a'), kKeyEnter});
  EXPECT_EQ(Browse(area_.path() + "/"), area_.path() + "/arch.zip");
}

// --- Keys. ---

TEST_F(BrowserTest, DescriptionEditedWithInsKeepsEnterAndDelOnTheLine) {
  MakeArea(area_);
  // Ctrl-Y empties the edit line before the text is typed, so the result does not depend on what
  // the editor offers.
  Keys({CharKey('r'), kKeyIns, kKeyCtrlY});
  Type("The manual");
  Keys({kKeyEnter});
  Snap();
  // The new description moves readme.txt to another group of the list. Enter must still act on it,
  // so the bar has to follow the file and not the line number.
  Keys({kKeyEnter});
  EXPECT_EQ(Browse(area_.path() + "/"), area_.path() + "/readme.txt");
  EXPECT_EQ(Selected(SnapAt(0)), File("readme  .txt", 123) + " - The manual");
  EXPECT_NE(area_.Read("FILES.BBS").find("README.TXT The manual\r\n"), std::string::npos);

  // The description now comes from FILES.BBS; Ins and then Del on the same line.
  Keys({CharKey('r'), kKeyIns});
  // Typed without Ctrl-Y, so it is added to the text already there and gives "The manual again".
  Type(" again");
  Keys({kKeyEnter, kKeyDel});
  Answer(CharKey('y'));
  Snap();
  Keys({kKeyEsc});
  Browse(area_.path() + "/");
  EXPECT_FALSE(area_.Exists("readme.txt"));
  // Snapshot 1, because the one from the first run still counts as 0.
  EXPECT_FALSE(HasLine(SnapAt(1), "readme"));
  // Deleting the file leaves its line in FILES.BBS.
  EXPECT_NE(area_.Read("FILES.BBS").find("README.TXT The manual again\r\n"), std::string::npos);
}

// The snapshots come in the order browser, selection dialog, comment editor and, last, the list
// again; the table below is indexed by the same order.
TEST_F(BrowserTest, F1OpensTheHelpOfTheBrowserAndOfItsTwoDialogs) {
  MakeArea(area_);
  // The browser; the selection dialog; the comment editor. The help closes on the snap key,
  // and each screen goes on afterwards.
  Keys({kKeyF1});
  Answer(test::kSnap);
  Keys({kKeySpace, kKeyF1});
  Answer(test::kSnap);
  // Esc leaves the selection dialog first; then the comment editor is opened on readme.txt.
  Keys({kKeyEsc, CharKey('r'), kKeyIns, kKeyF1});
  Answer(test::kSnap);
  Keys({kKeyEsc});
  Snap();
  Keys({kKeyEsc});
  Browse(area_.path() + "/");
  struct Want {
    const char* screen;
    std::vector<std::string> lines;
  };
  const Want wants[] = {
      {"browser",
       {" Help ", "Command keys", "<Ctrl-Enter> - choose file (an archive too),",
        "<Space>      - change filelist selection,", "<.>          - parent directory,",
        "<\\>          - root directory,", "<Alt-I>      - information on file,",
        "<Ins>        - edit comment,", "<Del>        - delete file or empty directory."}},
      {"selection", {" Help ", "<Enter>  - use the selection,", "Masks separated by commas"}},
      {"comment",
       {" Help ", "<Alt-G>        - global comment", "<Alt-L>        - local comment",
        "<Ctrl-Y>       - clear the line,"}},
  };
  for (std::size_t i = 0; i < std::size(wants); ++i) {
    SCOPED_TRACE(wants[i].screen);
    for (const std::string& line : wants[i].lines) EXPECT_TRUE(Shows(SnapAt(i), line)) << line;
  }
  EXPECT_FALSE(Shows(SnapAt(3), "Command keys")) << "the help is gone, the list goes on";
  EXPECT_TRUE(HasLine(SnapAt(3), "readme"));
  // MakeArea writes a FILES.BBS without a README entry, so finding one would mean that the
  // cancelled edit was saved.
  EXPECT_FALSE(area_.Exists("FILES.BBS") &&
               area_.Read("FILES.BBS").find("README") != std::string::npos)
      << "Esc in the comment editor wrote nothing";
}

TEST_F(BrowserTest, DeleteKeepsTheBarWhereItWasAndTellsWhatCannotGo) {
  MakeArea(area_);
  const auto before = TreeOf(area_.path());
  // Line 3 is nodelist.zip: deleted, the bar stays on line 3.
  Keys({kKeyDown, kKeyDown, kKeyDel});
  Answer(CharKey('y'));
  Snap();
  // No: nothing happens.
  Keys({kKeyDel});
  Answer(CharKey('n'));
  // A directory that is not empty cannot go.
  Keys({CharKey('A'), kKeyDel});
  Answer(CharKey('y'));
  Answer(kKeyEsc);  // the notice
  Snap();
  // An empty one can.
  Keys({CharKey('B'), kKeyDel});
  Answer(CharKey('y'));
  Snap();
  Keys({kKeyEsc});
  Browse(area_.path() + "/");
  EXPECT_EQ(Selected(SnapAt(0)), File("readme  .txt", 123));
  EXPECT_TRUE(EverShown("Do you wish to delete"));
  EXPECT_TRUE(EverShown("Can't delete Alpha"));
  EXPECT_EQ(Selected(SnapAt(1)), Dir("ALPHA       "));
  EXPECT_FALSE(HasLine(SnapAt(2), "BETA"));
  // The expected tree is the earlier one less the two entries that could go. Comparing it whole
  // also catches anything else that was removed or written.
  auto expected = before;
  expected.erase("NODELIST.ZIP");
  expected.erase("beta");
  EXPECT_EQ(TreeOf(area_.path()), expected);
}

// Letters are compared with the field as shown, not with the real name: "n" finds NODELIST.ZIP,
// which is listed in small letters, and "R" skips the files for the directory. That last "n" also
// goes back to a line above the bar.
TEST_F(BrowserTest, LetterJumpsAreCaseSensitive) {
  MakeArea(area_);
  std::filesystem::create_directory(area_.File("Releases"));
  area_.Write("rates.txt", "r");
  Keys({CharKey('r')});
  Snap();
  Keys({CharKey('R')});
  Snap();
  Keys({CharKey('n')});
  Snap();
  Keys({kKeyEsc});
  Browse(area_.path() + "/");
  EXPECT_EQ(Selected(SnapAt(0)), File("rates   .txt", 1));
  EXPECT_EQ(Selected(SnapAt(1)), Dir("RELEASES    "));
  EXPECT_EQ(Selected(SnapAt(2)), File("nodelist.zip", 2000));
}

// The first dot just moves the bar to the parent line; the second, pressed there, goes up.
TEST_F(BrowserTest, DotFindsTheParentLineThenGoesUp) {
  MakeArea(area_);
  Keys({CharKey('.')});
  Snap();
  Keys({CharKey('.')});
  Snap();
  Keys({kKeyEsc});
  Browse(area_.path() + "/Alpha/");
  EXPECT_EQ(Title(SnapAt(0)), area_.path() + "/Alpha/*.*");
  EXPECT_EQ(Selected(SnapAt(0)), kParent);
  EXPECT_EQ(Title(SnapAt(1)), area_.path() + "/*.*");
  EXPECT_EQ(Selected(SnapAt(1)), File("descript.ion", Size("DESCRIPT.ION")))
      << "focus goes back to the top";
}

// The root has no parent line to find, so the dot must leave the list as it is.
TEST_F(BrowserTest, DotOnTheRootAndBackslashToTheRoot) {
  MakeArea(area_);
  Keys({CharKey('\\')});
  Snap();
  Keys({CharKey('.')});
  Snap();
  Keys({kKeyEsc});
  Browse(area_.path() + "/");
  EXPECT_EQ(Title(SnapAt(0)), "/*.*");
  EXPECT_EQ(Title(SnapAt(1)), "/*.*");
}

TEST_F(BrowserTest, EnterOnDirectoriesAndTheParentLine) {
  MakeArea(area_);
  Keys({CharKey('A'), kKeyEnter});
  Snap();
  Keys({CharKey('I'), kKeyEnter});
  Snap();
  // Enter on the parent line goes up just as a second dot would.
  Keys({CharKey('.'), kKeyEnter});
  Snap();
  Keys({kKeyEsc});
  Browse(area_.path() + "/");
  EXPECT_EQ(Title(SnapAt(0)), area_.path() + "/Alpha/*.*");
  EXPECT_EQ(Listed(SnapAt(0)), (Lines{Dir("INNER       "), kParent}));
  EXPECT_EQ(Title(SnapAt(1)), area_.path() + "/Alpha/inner/*.*");
  EXPECT_EQ(Listed(SnapAt(1)), (Lines{File("deep    .txt", 4), kParent}));
  EXPECT_EQ(Title(SnapAt(2)), area_.path() + "/Alpha/*.*");
}

// BETA stands among the described files in the list, so its kind must come from the entry itself
// and not from its place.
TEST_F(BrowserTest, DescribedDirectoryIsStillEntered) {
  MakeArea(area_);
  Keys({CharKey('B'), kKeyEnter});
  Snap();
  Keys({kKeyEsc});
  EXPECT_EQ(Browse(area_.path() + "/"), "");
  EXPECT_EQ(Title(SnapAt(0)), area_.path() + "/beta/*.*");
}

TEST_F(BrowserTest, SelectionDialogChangesTheMasks) {
  MakeArea(area_);
  Keys({kKeySpace});
  // Unlike the find line, the dialog stays open on the snapshot key, so the screen shows it with
  // the present masks.
  Snap();
  Keys({kKeyCtrlY});
  Type("*.zip, *.lzh");
  Keys({kKeyEnter});
  Snap();
  // The second visit types a new mask but leaves with Esc, so the third snapshot must still have
  // the masks of the first.
  Keys({kKeySpace, kKeyCtrlY});
  Type("*.txt");
  Keys({kKeyEsc});
  Snap();
  Keys({kKeyEsc});
  Browse(area_.path() + "/");
  EXPECT_TRUE(Shows(SnapAt(0), " Change filelist selection "));
  EXPECT_TRUE(Shows(SnapAt(0), "Select necessary list parameters"));
  EXPECT_TRUE(Shows(SnapAt(0), " *.*  "));
  EXPECT_EQ(Title(SnapAt(1)), area_.path() + "/*.ZIP,*.LZH");
  // Files that match neither mask are gone, and both directories stay.
  EXPECT_EQ(Fields(SnapAt(1)), (Lines{"nodelist.zip", "both    .zip", "BETA        ",
                                      "bbs     .lzh", "ALPHA       "}));
  EXPECT_EQ(Title(SnapAt(2)), area_.path() + "/*.ZIP,*.LZH") << "Esc keeps the masks";
}

// A blank between the directory and the mask is accepted here too, as in the selection string
// passed by a caller.
TEST_F(BrowserTest, SelectionDialogMayNameAnotherDirectory) {
  MakeArea(area_);
  Keys({kKeySpace, kKeyCtrlY});
  Type(area_.path() + "/Alpha/inner/ *.TXT");
  Keys({kKeyEnter});
  Snap();
  Keys({kKeyEsc});
  Browse(area_.path() + "/");
  EXPECT_EQ(Title(SnapAt(0)), area_.path() + "/Alpha/inner/*.TXT");
}

TEST_F(BrowserTest, InformationPanelOnAltI) {
  MakeArea(area_);
  Keys({kKeyAltI});
  Snap();  // read by the panel, which closes on it
  Keys({kKeyDown});
  Snap();
  Keys({kKeyEsc});
  Browse(area_.path() + "/");
  const Shot& panel = SnapAt(0);
  EXPECT_TRUE(std::any_of(panel.rows.begin(), panel.rows.end(), [](const std::string& r) {
    return r.find(" Information ") != std::string::npos;
  }));
  EXPECT_EQ(Selected(SnapAt(1)), File("files   .bbs", Size("FILES.BBS"))) << "the list goes on";
}

// The names in the files match without regard to case, and lines that end in a bare line feed are
// read. The mask keeps the two description files themselves out of the list.
TEST_F(BrowserTest, LowerCaseDescriptionFilesAreRead) {
  area_.Write("one.zip", "1");
  area_.Write("two.zip", "22");
  area_.Write("descript.ion", "ONE.ZIP first\n");
  area_.Write("files.bbs", "two.zip second\n");
  Snap();
  Keys({kKeyEsc});
  Browse(area_.path() + "/*.zip");
  EXPECT_EQ(Listed(SnapAt(0)), (Lines{File("one     .zip", 1) + " - first",
                                      File("two     .zip", 2) + " - second", kParent}));
}

TEST_F(BrowserTest, FifoInPlaceOfADescriptionFileIsSkipped) {
  area_.Write("readme.txt", "x");
  // Opening a FIFO for reading waits until something writes to it, so a browser that tried to read
  // this one would hang the test.
  ASSERT_EQ(mkfifo(area_.File("FILES.BBS").c_str(), 0644), 0);
  Snap();
  Keys({kKeyEsc});
  Browse(area_.path() + "/");
  EXPECT_EQ(Listed(SnapAt(0)), (Lines{File("readme  .txt", 1), kParent}));
}

// --- Names of a Linux file system. ---

class LinuxNamesTest : public BrowserTest {
 protected:
  // Names that collide once fitted to 12 columns: two that differ in case alone, and release files
  // that share a long start. Within each group the sizes differ, so a line can be traced to its
  // file.
  void SetUp() override {
    BrowserTest::SetUp();
    area_.Write("README.txt", std::string(10, 'a'));
    area_.Write("readme.TXT", std::string(11, 'b'));
    area_.Write("release-2.1.tar.gz", std::string(21, 'c'));
    area_.Write("release-2.1.tar.bz2", std::string(22, 'd'));
    area_.Write("release-2.0.tar.gz", std::string(20, 'e'));
    area_.Write("release-1.0.tar.gz", std::string(10, 'f'));
    area_.Write("a.b.c", "abc");
    std::filesystem::create_directory(area_.File("Music"));
    area_.Write("Music/Song One.mp3", "song");
    area_.Write("FILES.BBS",
                "release-2.1.tar.bz2 Bzipped\r\nRELEASE-2.1.TAR.GZ Gzipped\r\n"
                "MUSIC Songs\r\n");
  }
};

// No two fields may be equal, or the user could not tell which file a key acts on. README.txt and
// readme.TXT would both become "readme  .txt", so they keep their own case here.
TEST_F(LinuxNamesTest, EveryNameShowsDifferentlyAndLongNamesGetTheirDescriptions) {
  Snap();
  Keys({kKeyEsc});
  Browse(area_.path() + "/");
  const Shot& s = SnapAt(0);
  const Lines fields = Fields(s);
  EXPECT_EQ(std::set<std::string>(fields.begin(), fields.end()).size(), fields.size())
      << testing::PrintToString(fields);
  // The mark that stands in a field for the part left out.
  const std::string cut(1, kCutMark);
  EXPECT_TRUE(HasLine(s, File("a.b.c       ", 3)));
  EXPECT_TRUE(HasLine(s, File("README  .txt", 10)));
  EXPECT_TRUE(HasLine(s, File("readme  .TXT", 11)));
  EXPECT_TRUE(HasLine(s, File("releas" + cut + "r.bz2", 22) + " - Bzipped"));
  EXPECT_TRUE(HasLine(s, Dir("MUSIC       ") + " - Songs"));
  // release-2.1.tar.gz, 2.0 and 1.0 share their start and their end.
  int numbered = 0;
  // Ten characters of the name, the mark and a digit fill the 12 columns, so the mark is at index
  // 10. The bz2 file has its mark at index 6 and is not counted.
  for (const std::string& f : fields) numbered += f.starts_with("release-") && f.find(cut) == 10;
  EXPECT_EQ(numbered, 3);
  // Numbered in the order of the real names.
  EXPECT_TRUE(HasLine(s, File("release-1." + cut + "1", 10)));
  EXPECT_TRUE(HasLine(s, File("release-2." + cut + "2", 20)));
  EXPECT_TRUE(HasLine(s, File("release-2." + cut + "3", 21) + " - Gzipped"));
}

// Moves the bar to the line whose name field starts with the text, by Down presses counted
// on a first run's screen.
class LinuxNamesActionTest : public LinuxNamesTest {
 protected:
  // Runs the browser once with nothing but Esc and returns how many Downs lead from the first line
  // to the wanted one. It must be called before the test queues its own keys, since that run would
  // read them. The line has to be on the first page. On failure it records an error and returns 0.
  int DownsTo(std::string_view field_start) {
    Snap();
    Keys({kKeyEsc});
    Browse(area_.path() + "/");
    const Lines listed = Listed(SnapAt(0));
    // Drops the trial run's screen, so that SnapAt(0) in the test is the first of its own.
    rec_.snaps.clear();
    for (std::size_t i = 0; i < listed.size(); ++i) {
      if (listed[i].starts_with(field_start)) return static_cast<int>(i);
    }
    ADD_FAILURE() << "no line " << field_start;
    return 0;
  }
  void Down(int n) {
    for (int i = 0; i < n; ++i) console_->PushKey(kKeyDown);
  }
};

// The two names whose fields differ most from the real names: the answer must be the path on disk,
// with its own case and without the cut mark.
TEST_F(LinuxNamesActionTest, ChoosingAnswersTheRealPath) {
  const int n = DownsTo("README  .txt");
  Down(n);
  Keys({kKeyEnter});
  EXPECT_EQ(Browse(area_.path() + "/"), area_.path() + "/README.txt");
  const int m = DownsTo("releas" + std::string(1, kCutMark) + "r.bz2");
  Down(m);
  Keys({kKeyEnter});
  EXPECT_EQ(Browse(area_.path() + "/"), area_.path() + "/release-2.1.tar.bz2");
}

TEST_F(LinuxNamesActionTest, EnteringAMixedCaseDirectoryAndChoosingANameWithBlanks) {
  Keys({CharKey('M'), kKeyEnter});
  Snap();
  // A capital "S" is needed because a name with a blank in it is shown in its own case.
  Keys({CharKey('S'), kKeyEnter});
  EXPECT_EQ(Browse(area_.path() + "/"), area_.path() + "/Music/Song One.mp3");
  EXPECT_EQ(Title(SnapAt(0)), area_.path() + "/Music/*.*");
}

TEST_F(LinuxNamesActionTest, DeletingRemovesExactlyThatFile) {
  const auto before = TreeOf(area_.path());
  const int n = DownsTo("readme  .TXT");
  Down(n);
  Keys({kKeyDel});
  Answer(CharKey('y'));
  Keys({kKeyEsc});
  Browse(area_.path() + "/");
  auto expected = before;
  // README.txt, which differs by case alone, has to remain, so the delete must go by the exact
  // name.
  expected.erase("readme.TXT");
  EXPECT_EQ(TreeOf(area_.path()), expected);
  EXPECT_TRUE(EverShown("readme.TXT")) << "the question names the real file";
}

TEST_F(LinuxNamesActionTest, DescribingWritesTheRealNameAndChangesNothingElse) {
  const auto before = TreeOf(area_.path());
  const int n = DownsTo("release-1." + std::string(1, kCutMark));
  Down(n);
  Keys({kKeyIns});
  Type("Old release");
  Keys({kKeyEnter});
  Snap();
  Keys({kKeyEsc});
  Browse(area_.path() + "/");
  EXPECT_TRUE(Selected(SnapAt(0)).ends_with(" - Old release")) << Selected(SnapAt(0));
  auto expected = before;
  // TreeOf gives a regular file as "file:" and its bytes. The old lines must be kept byte for
  // byte, and the new one is added at the end with the whole real name, not the numbered field.
  expected["FILES.BBS"] =
      "file:release-2.1.tar.bz2 Bzipped\r\nRELEASE-2.1.TAR.GZ Gzipped\r\n"
      "MUSIC Songs\r\nrelease-1.0.tar.gz Old release\r\n";
  EXPECT_EQ(TreeOf(area_.path()), expected);
}

// The field in the list is cut, so the panel is where the full name can be read.
TEST_F(LinuxNamesActionTest, InformationPanelShowsTheWholeName) {
  const int n = DownsTo("releas" + std::string(1, kCutMark) + "r.bz2");
  Down(n);
  Keys({kKeyAltI});
  Snap();  // closes the panel
  Keys({kKeyEsc});
  Browse(area_.path() + "/");
  const Shot& s = SnapAt(0);
  EXPECT_TRUE(std::any_of(s.rows.begin(), s.rows.end(), [](const std::string& r) {
    return r.find("release-2.1.tar.bz2") != std::string::npos;
  }));
}

// A backslash counts as a separator in a selection, so a file named with one could be mistaken for
// a path into the directory "a". A line break in a name could forge a second entry in FILES.BBS.
// Both actions must be refused with a notice, and the tree must stay the same.
TEST_F(BrowserTest, HostileNamesShowSafelyAndActOnNothingElse) {
  std::filesystem::create_directory(area_.File("a"));
  area_.Write("a/b.zip", "inside a");
  area_.Write("a\\b.zip", "backslash");
  area_.Write("evil\nOTHER.ZIP desc", "newline");
  const auto before = TreeOf(area_.path());
  // Del on the name with a backslash must not reach a/b.zip.
  Keys({CharKey('a'), kKeyDel});
  // Confirms the question; the Esc after it closes the notice that the file cannot be deleted.
  Answer(CharKey('y'));
  Answer(kKeyEsc);
  // Ins on the name with a line break writes no description line.
  Keys({CharKey('e'), kKeyIns});
  Answer(kKeyEsc);
  Snap();
  Keys({kKeyEsc});
  Browse(area_.path() + "/");
  EXPECT_TRUE(EverShown("Can't delete a\\b.zip"));
  EXPECT_TRUE(EverShown("Can't describe evil?OTHER.ZIP desc"));
  EXPECT_EQ(TreeOf(area_.path()), before);
  // A raw line break must not reach the screen either; the notice above shows it as "?".
  for (const std::string& row : SnapAt(0).rows) {
    for (const char c : row) EXPECT_NE(c, '\n');
  }
}

// A resize while the list waits for a key lays it out for the new height at once: the list
// ends three rows above the bottom and the labels stay on the last row.
TEST_F(BrowserTest, ResizeWhileListedKeepsTheListAboveTheStatusLine) {
  for (int n = 0; n < 30; ++n) area_.Write("file" + std::to_string(n + 10) + ".txt", "x");
  // Collected apart from the fixture's snapshots, because Capture reads a fixed 25 rows and the
  // height changes here.
  std::vector<std::vector<std::string>> shown;
  struct Look {
    IdleClient client;
    MemoryConsole* console = nullptr;
    std::vector<std::vector<std::string>>* out = nullptr;
  };
  // Static, because the client is registered by its address and the callback, which captures
  // nothing, reaches the console and the output through this name.
  static Look look;
  look = Look{};
  look.console = console_;
  look.out = &shown;
  look.client.on_key = [](IdleClient&) {
    if (LastKey() != kSnap) return;
    // Brings pending output to the console before its rows are read back.
    Flush();
    std::vector<std::string> rows;
    // The height is asked for at each snapshot, so the first gets 18 rows and the second 40.
    for (int r = 0; r < ScreenRows(); ++r) rows.push_back(look.console->ShownRowText(r));
    look.out->push_back(rows);
  };
  RegisterIdleClient(&look.client);
  console_->PushResize(18);
  Snap();
  console_->PushResize(40);
  Snap();
  Keys({kKeyEsc});
  Browse(area_.path() + "/");
  ASSERT_EQ(shown.size(), 2u);
  for (const auto& rows : shown) {
    const int n = static_cast<int>(rows.size());
    SCOPED_TRACE("on " + std::to_string(n) + " rows");
    EXPECT_NE(rows[static_cast<std::size_t>(n - 1)].find("Enter choose"), std::string::npos)
        << rows[static_cast<std::size_t>(n - 1)];
    // The last line of the list (with the scroll bar's down arrow) is row n - 3.
    const auto down = static_cast<char>(31);
    // Ends as the number, counted from 1, of the lowest row that has a file name or the arrow: 15
    // on 18 rows and 37 on 40. The arrow is needed because on 40 rows the files do not reach the
    // end of the list.
    int last = 0;
    for (int r = 0; r < n; ++r)
      if (rows[static_cast<std::size_t>(r)].find("file") != std::string::npos ||
          rows[static_cast<std::size_t>(r)].find(down) != std::string::npos)
        last = r + 1;
    EXPECT_EQ(last, n - 3);
  }
}

TEST(BrowserNames, NameFieldsAndMasks) {
  const std::string cut(1, kCutMark);
  struct Case {
    std::string real;
    bool dir;
    std::string field;
  };
  // Plain short names are padded to 8 and 3 columns, in small letters for files and capitals for
  // directories. Other names keep their form: a long one has 6 characters, the mark and the last
  // 5, so "verylongname.zip" fills exactly 12. A leading dot starts no extension, and control
  // characters and characters that the code page lacks become "?".
  const std::vector<Case> cases = {
      {"readme.txt", false, "readme  .txt"},
      {"README.TXT", false, "readme  .txt"},
      {"files", true, "FILES       "},
      {"Music", true, "MUSIC       "},
      {"NODELIST", false, "nodelist    "},
      {"a.b.c", false, "a.b.c       "},
      {"my file.zip", false, "my file.zip "},
      {"verylongname.zip", false, "verylo" + cut + "e.zip"},
      {".profile", false, ".profile    "},
      {"tab\there", false, "tab?here    "},
      {"evil\nNAME.ZIP", false, "evil?N" + cut + "E.ZIP"},
      {"\x1B[31mred", false, "?[31mred    "},
      // UTF-8 names through the code page (CP866: "Музыка" is 8D A3 A7 EB AA A0).
      {"\xD0\x9C\xD1\x83\xD0\xB7\xD1\x8B\xD0\xBA\xD0\xB0", true, "\x8C\x93\x87\x9B\x8A\x80      "},
      {"\xE2\x98\x83.txt", false, "?.txt       "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.real);
    EXPECT_EQ(NameField(c.real, c.dir), Text(c.field));
  }
  EXPECT_TRUE(NameMatchesMasks("a.zip", "*.ZIP"));
  // "*.*" stands for every name here, even one without a dot.
  EXPECT_TRUE(NameMatchesMasks("README", "*.*"));
  EXPECT_TRUE(NameMatchesMasks("release-2.1.tar.gz", "*.GZ"));
  EXPECT_TRUE(NameMatchesMasks("release-2.1.tar.gz", "*.*"));
  EXPECT_TRUE(NameMatchesMasks("Release-2.1.tar.gz", "release*"));
  // The extension has to match to its end; "zip" followed by another letter does not count.
  EXPECT_FALSE(NameMatchesMasks("archive.zipx", "*.ZIP"));
  EXPECT_FALSE(NameMatchesMasks("release-2.1.tar.gz", "*.ZIP,*.ARJ"));
  // A mask may span more than one dot, so "*.TAR.GZ" matches where "*.ZIP" does not.
  EXPECT_TRUE(NameMatchesMasks("release-2.1.tar.gz", "*.ZIP,*.TAR.GZ"));
}

TEST(BrowserSelection, ParsedIntoDirectoryAndMasks) {
  struct Case {
    std::string selection, directory, masks;
  };
  const std::vector<Case> cases = {
      {"", "", "*.*"},
      {"/srv/files/", "/srv/files/", "*.*"},
      {"/srv/files/*.zip", "/srv/files/", "*.ZIP"},
      {"c:\\files\\ *.zip , *.arj,,", "c:\\files\\", "*.ZIP,*.ARJ"},
      {"/srv/My Files/*.zip", "/srv/My Files/", "*.ZIP"},
      {"*.zip,,,*.arj,", "", "*.ZIP,*.ARJ"},
      {",*.zip", "", "*.*,*.ZIP"},
      {"*.zip,/other/*.arj,/x/", "", "*.ZIP,*.ARJ,*.*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selection);
    const Selection s = ParseSelection(c.selection);
    EXPECT_EQ(s.directory, c.directory);
    EXPECT_EQ(s.masks, Text(c.masks));
  }
}

}  // namespace
}  // namespace kelmo
