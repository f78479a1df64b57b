#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files.h"
#include "browser/file_comments.h"
#include "browser/file_names.h"
#include "console/backend.h"
#include "console/color_scheme.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "support/file_tree.h"
#include "support/screen_support.h"
#include "support/test_support.h"

namespace kelmo {
namespace {

using test::InDir;
using test::ScratchDir;
using test::TreeOf;

constexpr int kRows = 25;

// --- Reading the lines. ---

TEST(DescriptionLines, ParsedAsTheBrowserReadsThem) {
  struct Case {
    std::string line;
    bool found;
    std::string name, text;
  };
  const std::vector<Case> cases = {
      {"README.TXT Read me first", true, "README.TXT", "Read me first"},
      {"  \tnodelist.zip   Weekly  nodelist \t", true, "nodelist.zip", "Weekly  nodelist"},
      {"release-2.1.tar.gz The long one", true, "release-2.1.tar.gz", "The long one"},
      {"NODESCRIPTION", false, "", ""},
      {"   ", false, "", ""},
      {"", false, "", ""},
      {"TAB\tseparated", false, "", ""},
      // Only the first 250 characters of a line count.
      {std::string(250, 'x') + " beyond", false, "", ""},
      {"A " + std::string(300, 'd'), true, "A", std::string(248, 'd')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 40));
    const auto d = ParseDescriptionLine(c.line);
    ASSERT_EQ(d.has_value(), c.found);
    if (!d) continue;
    EXPECT_EQ(d->name, c.name);
    EXPECT_EQ(d->text, c.text);
  }
}

TEST(DescriptionLines, FirstWordNamesTheFileInAnyCase) {
  EXPECT_TRUE(LineNames("README.TXT old", "readme.txt"));
  EXPECT_TRUE(LineNames("  readme.txt\t", "README.txt"));
  EXPECT_TRUE(LineNames("Release-2.1.TAR.GZ text", "release-2.1.tar.gz"));
  EXPECT_FALSE(LineNames("README.TXT2 old", "readme.txt"));
  EXPECT_FALSE(LineNames("", "readme.txt"));
  EXPECT_FALSE(LineNames("readme old", "readme.txt"));
}

TEST(DescriptionLines, FileEndsAndLineEndStyles) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
    std::string line_end;
    bool appendable;
  };
  const std::vector<Case> cases = {
      {"", {}, "\r\n", true},
      {"a x\r\nb y\r\n", {"a x", "b y"}, "\r\n", true},
      {"a x\nb y\n", {"a x", "b y"}, "\n", true},
      {"a x\rb y\r", {"a x", "b y"}, "\r", true},
      {"a x\nb y", {"a x", "b y"}, "\n", false},
      // A DOS end-of-file mark ends the text; an inner Ctrl-Z is an ordinary character.
      {"a x\r\n\x1A", {"a x"}, "\r\n", false},
      {"a x\r\n\x1A\r\n\x1A", {"a x"}, "\r\n", false},
      {"a \x1Ax\r\nb y\r\n", {"a \x1Ax", "b y"}, "\r\n", true},
      {"a x\r\n\r\n\nb", {"a x", "", "", "b"}, "\r\n", false},
  };
  for (const Case& c : cases) {
    TextLines t;
    SplitTextLines(c.bytes, t);
    EXPECT_EQ(t.lines, c.lines);
    EXPECT_EQ(t.line_end, c.line_end);
    EXPECT_EQ(t.appendable, c.appendable);
  }
}

// --- Writing. ---

class WriteCommentTest : public ::testing::Test {
 protected:
  void SetUp() override { SetGlobalCommentDirForTesting(global_.path()); }
  void TearDown() override { SetGlobalCommentDirForTesting({}); }
  ScratchDir dir_;
  ScratchDir global_;
  InDir in_{dir_.path()};
};

TEST_F(WriteCommentTest, ReplacesEveryNamingLineAndDropsBlankLines) {
  dir_.Write("FILES.BBS",
             "ALPHA.ZIP first\r\n\r\nreadme.txt old text\r\n   \r\n\t\r\nBETA.ZIP second\r\n"
             "README.TXT older text\r\n");
  ASSERT_TRUE(WriteComment("readme.txt", "new text", true, kKindFile));
  EXPECT_EQ(dir_.Read("FILES.BBS"),
            "ALPHA.ZIP first\r\nREADME.TXT new text\r\nBETA.ZIP second\r\nREADME.TXT new text\r\n");
  EXPECT_EQ(TreeOf(dir_.path()).size(), 1u) << "the temporary file is gone";
}

TEST_F(WriteCommentTest, KindDecidesTheFileAndTheLineEndStaysAsItWas) {
  dir_.Write("DESCRIPT.ION", "readme.txt old\nother.zip keep\n");
  dir_.Write("FILES.BBS", "README.TXT bbs text\r\n");
  ASSERT_TRUE(WriteComment("readme.txt", "from descript", true, kKindDescriptIon));
  EXPECT_EQ(dir_.Read("DESCRIPT.ION"), "README.TXT from descript\nother.zip keep\n");
  EXPECT_EQ(dir_.Read("FILES.BBS"), "README.TXT bbs text\r\n");
  // Kinds 0, 2 and 3 all go to FILES.BBS.
  ASSERT_TRUE(WriteComment("readme.txt", "kind two", true, kKindFilesBbs));
  ASSERT_TRUE(WriteComment("SUBDIR", "a directory", true, kKindDirectory));
  EXPECT_EQ(dir_.Read("FILES.BBS"), "README.TXT kind two\r\nSUBDIR a directory\r\n");
}

TEST_F(WriteCommentTest, AppendsWhenNoLineNamesTheFile) {
  dir_.Write("FILES.BBS", "ALPHA.ZIP first\n");
  ASSERT_TRUE(WriteComment("beta.zip", "second", true, kKindFile));
  EXPECT_EQ(dir_.Read("FILES.BBS"), "ALPHA.ZIP first\nBETA.ZIP second\n");
  // A missing file is created (CR LF, the DOS default).
  ASSERT_TRUE(WriteComment("gamma.zip", "third", true, kKindDescriptIon));
  EXPECT_EQ(dir_.Read("DESCRIPT.ION"), "GAMMA.ZIP third\r\n");
}

TEST_F(WriteCommentTest, AppendStartsALineOfItsOwnAfterAnOpenLastLineOrAnEndMark) {
  dir_.Write("FILES.BBS", "ALPHA.ZIP first");
  ASSERT_TRUE(WriteComment("beta.zip", "second", true, kKindFile));
  EXPECT_EQ(dir_.Read("FILES.BBS"), "ALPHA.ZIP first\r\nBETA.ZIP second\r\n");
  dir_.Write("DESCRIPT.ION", "ALPHA.ZIP first\r\n\x1A");
  ASSERT_TRUE(WriteComment("beta.zip", "second", true, kKindDescriptIon));
  EXPECT_EQ(dir_.Read("DESCRIPT.ION"), "ALPHA.ZIP first\r\nBETA.ZIP second\r\n");
}

TEST_F(WriteCommentTest, LongAndMixedCaseNamesAreWrittenAsStoredOnDisk) {
  dir_.Write("FILES.BBS", "RELEASE-2.1.TAR.GZ old\r\n");
  ASSERT_TRUE(WriteComment("release-2.1.tar.gz", "new", true, kKindFile));
  ASSERT_TRUE(WriteComment("Music", "songs", true, kKindDirectory));
  ASSERT_TRUE(WriteComment("README.txt", "eight three", true, kKindFile));
  EXPECT_EQ(dir_.Read("FILES.BBS"),
            "release-2.1.tar.gz new\r\nMUSIC songs\r\nREADME.TXT eight three\r\n");
}

TEST_F(WriteCommentTest, LowerCaseFileIsFoundAndWrittenBackUnderItsName) {
  dir_.Write("files.bbs", "readme.txt old\n");
  ASSERT_TRUE(WriteComment("readme.txt", "new", true, kKindFile));
  ASSERT_TRUE(WriteComment("other.txt", "more", true, kKindFile));
  EXPECT_EQ(
      TreeOf(dir_.path()),
      (std::map<std::string, std::string>{{"files.bbs", "file:README.TXT new\nOTHER.TXT more\n"}}));
}

TEST_F(WriteCommentTest, GlobalCommentGoesToTheProgramDirectory) {
  dir_.Write("FILES.BBS", "README.TXT local\r\n");
  ASSERT_TRUE(WriteComment("readme.txt", "global", false, kKindFile));
  EXPECT_EQ(global_.Read("FILES.BBS"), "README.TXT global\r\n");
  EXPECT_EQ(dir_.Read("FILES.BBS"), "README.TXT local\r\n");
}

TEST_F(WriteCommentTest, TemporaryNameSkipsExistingOnes) {
  EXPECT_EQ(DescriptionTempName("DESCRIPT.ION"), "DESCRIPT.$$$");
  dir_.Write("DESCRIPT.$$$", "someone's");
  EXPECT_EQ(DescriptionTempName("DESCRIPT.ION"), "DESCRIPT.tmp");
  dir_.Write("DESCRIPT.tmp", "someone else's");
  EXPECT_EQ(DescriptionTempName("DESCRIPT.ION"), "DESCRIPT.tm");
  EXPECT_EQ(DescriptionTempName("/x/y.z/files.bbs"), "/x/y.z/files.$$$");

  // The rewrite goes through DESCRIPT.tm and leaves the other two alone.
  dir_.Write("DESCRIPT.ION", "README.TXT old\r\n");
  ASSERT_TRUE(WriteComment("readme.txt", "new", true, kKindDescriptIon));
  EXPECT_EQ(dir_.Read("DESCRIPT.ION"), "README.TXT new\r\n");
  EXPECT_EQ(dir_.Read("DESCRIPT.$$$"), "someone's");
  EXPECT_EQ(dir_.Read("DESCRIPT.tmp"), "someone else's");
  EXPECT_FALSE(dir_.Exists("DESCRIPT.tm"));
}

TEST_F(WriteCommentTest, FailedRewriteLeavesTheOldFileWhole) {
  dir_.Write("FILES.BBS", "README.TXT old\r\n");
  dir_.Write("FILES.$$$", "x");
  dir_.Write("FILES.tmp", "y");
  std::filesystem::create_directory(dir_.File("FILES.tm"));
  EXPECT_FALSE(WriteComment("readme.txt", "new", true, kKindFile));
  EXPECT_EQ(dir_.Read("FILES.BBS"), "README.TXT old\r\n");
}

TEST_F(WriteCommentTest, WriteProtectedFileIsLeftAsItIs) {
  dir_.Write("FILES.BBS", "README.TXT old\r\n");
  dir_.Write("DESCRIPT.ION", "OTHER.ZIP old\r\n");
  std::filesystem::permissions(dir_.File("FILES.BBS"), std::filesystem::perms::owner_read);
  std::filesystem::permissions(dir_.File("DESCRIPT.ION"), std::filesystem::perms::owner_read);
  EXPECT_FALSE(WriteComment("readme.txt", "replace", true, kKindFile));
  EXPECT_FALSE(WriteComment("readme.txt", "append", true, kKindDescriptIon));
  EXPECT_EQ(dir_.Read("FILES.BBS"), "README.TXT old\r\n");
  EXPECT_EQ(dir_.Read("DESCRIPT.ION"), "OTHER.ZIP old\r\n");
}

TEST_F(WriteCommentTest, PlantedLinksAreNeverWrittenThrough) {
  ScratchDir outside;
  outside.Write("profile", "keep me\n");
  outside.Write("a", "A");
  outside.Write("b", "B");
  outside.Write("c", "C");
  // A description file that is a link: the new contents replace the link, not its target.
  std::filesystem::create_symlink(outside.File("profile"), dir_.File("FILES.BBS"));
  ASSERT_TRUE(WriteComment("readme.txt", "appended", true, kKindFile));
  EXPECT_EQ(outside.Read("profile"), "keep me\n");
  EXPECT_FALSE(std::filesystem::is_symlink(dir_.File("FILES.BBS")));
  EXPECT_EQ(dir_.Read("FILES.BBS"), "keep me\nREADME.TXT appended\n");

  // Links at every temporary name: removed, never followed.
  std::filesystem::create_symlink(outside.File("a"), dir_.File("FILES.$$$"));
  std::filesystem::create_symlink(outside.File("b"), dir_.File("FILES.tmp"));
  std::filesystem::create_symlink(outside.File("c"), dir_.File("FILES.tm"));
  ASSERT_TRUE(WriteComment("readme.txt", "replaced", true, kKindFile));
  EXPECT_EQ(dir_.Read("FILES.BBS"), "keep me\nREADME.TXT replaced\n");
  EXPECT_EQ(outside.Read("a") + outside.Read("b") + outside.Read("c"), "ABC");
}

TEST_F(WriteCommentTest, FifoOrDirectoryInPlaceOfTheFileIsLeftAloneAtOnce) {
  ASSERT_EQ(mkfifo(dir_.File("FILES.BBS").c_str(), 0644), 0);
  std::filesystem::create_directory(dir_.File("DESCRIPT.ION"));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(WriteComment("readme.txt", "x", true, kKindFile));
  EXPECT_FALSE(WriteComment("readme.txt", "x", true, kKindDescriptIon));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(TreeOf(dir_.path()),
            (std::map<std::string, std::string>{{"FILES.BBS", "other"}, {"DESCRIPT.ION", "dir"}}));
}

TEST_F(WriteCommentTest, NamesALineCannotHoldAndLineBreaksInTheTextAreRefused) {
  EXPECT_FALSE(CanDescribe("my file.zip"));
  EXPECT_FALSE(CanDescribe("evil\nOTHER.ZIP"));
  EXPECT_FALSE(CanDescribe(""));
  EXPECT_FALSE(WriteComment("evil\nOTHER.ZIP", "x", true, kKindFile));
  EXPECT_FALSE(dir_.Exists("FILES.BBS"));
  ASSERT_TRUE(WriteComment("a.zip", "one\r\nB.ZIP two", true, kKindFile));
  EXPECT_EQ(dir_.Read("FILES.BBS"), "A.ZIP one  B.ZIP two\r\n");
}

TEST_F(WriteCommentTest, LongLinesAreCopiedWhole) {
  const std::string long_line = "OTHER.ZIP " + std::string(400, 'x');
  dir_.Write("FILES.BBS", long_line + "\r\nREADME.TXT old\r\n");
  ASSERT_TRUE(WriteComment("readme.txt", "new", true, kKindFile));
  EXPECT_EQ(dir_.Read("FILES.BBS"), long_line + "\r\nREADME.TXT new\r\n");
}

// Several instances describing files of one directory at once: every update survives, as
// each reads the file under the lock its rewrite holds.
TEST_F(WriteCommentTest, InstancesDescribingAtOnceLoseNoUpdate) {
  constexpr int kWriters = 6;
  constexpr int kRounds = 15;
  std::string start;
  for (int i = 0; i < kWriters; ++i) start += "OLD" + std::to_string(i) + ".ZIP old\r\n";
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    dir_.Write("FILES.BBS", start);
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        // Even writers rewrite their own line, odd ones append new lines.
        bool ok = true;
        for (int r = 0; r < kRounds; ++r) {
          const std::string name =
              w % 2 == 0 ? "old" + std::to_string(w) + ".zip"
                         : "new" + std::to_string(w) + "-" + std::to_string(r) + ".zip";
          ok = WriteComment(name, "text " + std::to_string(r), true, kKindFile) && ok;
        }
        ::_exit(ok ? 0 : 1);
      }
      children.push_back(pid);
    }
    for (const pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::string saved = dir_.Read("FILES.BBS");
    for (int w = 0; w < kWriters; ++w) {
      const std::string own = w % 2 == 0 ? "OLD" + std::to_string(w) + ".ZIP text " +
                                               std::to_string(kRounds - 1) + "\r\n"
                                         : "OLD" + std::to_string(w) + ".ZIP old\r\n";
      EXPECT_NE(saved.find(own), std::string::npos) << own << saved;
      for (int r = 0; w % 2 == 1 && r < kRounds; ++r) {
        const std::string added = "NEW" + std::to_string(w) + "-" + std::to_string(r) +
                                  ".ZIP text " + std::to_string(r) + "\r\n";
        EXPECT_NE(saved.find(added), std::string::npos) << added << saved;
      }
    }
    EXPECT_EQ(TreeOf(dir_.path()).size(), 1u) << "no temporary file is left";
    if (HasFailure()) break;
  }
}

// --- The dialog. ---

struct DialogSeen {
  std::vector<std::string> rows;
};
std::vector<DialogSeen> g_seen;
void CaptureDialog(IdleClient&) {
  g_seen.push_back(DialogSeen{test::ScreenText(kRows)});
}
IdleClient g_capture{100, &CaptureDialog, nullptr, nullptr};

class EditCommentTest : public WriteCommentTest {
 protected:
  void SetUp() override {
    WriteCommentTest::SetUp();
    console_ = &UseMemoryBackend(kRows);
    g_seen.clear();
    RegisterIdleClient(&g_capture);
    dir_.Write("FILES.BBS", "README.TXT old text\r\n");
  }
  void TearDown() override {
    ResetKeyboardState();
    WriteCommentTest::TearDown();
  }
  Text Edit(std::string_view name = "readme.txt", std::string_view old = "old text",
            char type = 'F', char kind = kKindFilesBbs) {
    const Text answer = EditComment(name, old, type, kind);
    EXPECT_EQ(console_->ScriptLeft(), 0u);
    EXPECT_EQ(console_->EndOfScriptKeys(), 0);
    EXPECT_EQ(LastKey(), 0);
    return answer;
  }
  // The marks between the brackets of the two choices: "G-" or "-L".
  static std::string Marks(const DialogSeen& s) {
    char global = '?', local = '?';
    for (const std::string& row : s.rows) {
      std::size_t at = row.find(") Global comment");
      if (at != std::string::npos && at > 0) global = row[at - 1] == 4 ? 'G' : '-';
      at = row.find(") Local comment");
      if (at != std::string::npos && at > 0) local = row[at - 1] == 4 ? 'L' : '-';
    }
    return {global, local};
  }
  MemoryConsole* console_ = nullptr;
};

TEST_F(EditCommentTest, ShowsTheDialogAndSavesTheTrimmedText) {
  // Ctrl-Y clears the field.
  console_->PushKey(kKeyCtrlY);
  console_->PushText("  new text  ");
  console_->PushKey(kKeyEnter);
  EXPECT_EQ(Edit(), "new text");
  EXPECT_EQ(dir_.Read("FILES.BBS"), "README.TXT new text\r\n");
  ASSERT_FALSE(g_seen.empty());
  const DialogSeen& first = g_seen.front();
  bool title = false, prompt = false;
  for (const std::string& row : first.rows) {
    title = title || row.find(" Edit comment for file readme.txt ") != std::string::npos;
    prompt = prompt || row.find("Insert comment for file") != std::string::npos;
  }
  EXPECT_TRUE(title);
  EXPECT_TRUE(prompt);
  EXPECT_EQ(Marks(first), "-L") << "local is chosen at the start";
  EXPECT_NE(first.rows[kRows - 1].find("Enter save"), std::string::npos);
}

TEST_F(EditCommentTest, DirectoryWordInTheTitle) {
  console_->PushKey(kKeyEsc);
  EXPECT_EQ(Edit("FILES", "", 'D', kKindDirectory), "");
  bool title = false;
  for (const std::string& row : g_seen.front().rows)
    title = title || row.find(" Edit comment for directory FILES ") != std::string::npos;
  EXPECT_TRUE(title);
}

TEST_F(EditCommentTest, UnchangedEmptyOrCancelledWritesNothing) {
  const std::string before = dir_.Read("FILES.BBS");
  console_->PushKey(kKeyEnter);
  EXPECT_EQ(Edit(), "");
  console_->PushKeys({kKeyCtrlY, kKeyEnter});
  EXPECT_EQ(Edit(), "");
  console_->PushKey(kKeyCtrlY);
  console_->PushText("   ");
  console_->PushKey(kKeyEnter);
  EXPECT_EQ(Edit(), "");
  console_->PushText(" more");
  console_->PushKey(kKeyEsc);
  EXPECT_EQ(Edit(), "");
  EXPECT_EQ(dir_.Read("FILES.BBS"), before);
  EXPECT_FALSE(global_.Exists("FILES.BBS"));
}

TEST_F(EditCommentTest, UpDownToggleAltGAndAltLSelect) {
  struct Case {
    std::vector<KeyCode> keys;
    bool global;
    std::string marks;
  };
  const KeyCode alt_g = AltKeyOf('G');
  const KeyCode alt_l = AltKeyOf('L');
  const std::vector<Case> cases = {
      {{kKeyUp}, true, "G-"},
      {{kKeyDown}, true, "G-"},
      {{kKeyUp, kKeyDown}, false, "-L"},
      {{alt_g}, true, "G-"},
      {{alt_g, alt_g}, true, "G-"},
      {{alt_g, alt_l}, false, "-L"},
      {{alt_l, kKeyUp}, true, "G-"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    const std::string text = "text " + std::to_string(++n);
    g_seen.clear();
    for (const KeyCode k : c.keys) console_->PushKey(k);
    console_->PushKey(kKeyCtrlY);
    console_->PushText(text);
    console_->PushKey(kKeyEnter);
    EXPECT_EQ(Edit(), Text(text));
    ASSERT_GE(g_seen.size(), c.keys.size() + 1);
    EXPECT_EQ(Marks(g_seen[c.keys.size()]), c.marks);
    const std::string line = "README.TXT " + text + "\r\n";
    EXPECT_EQ(global_.Exists("FILES.BBS") && global_.Read("FILES.BBS") == line, c.global);
    EXPECT_EQ(dir_.Read("FILES.BBS") == line, !c.global);
  }
}

TEST_F(EditCommentTest, FailedWriteAnswersNothing) {
  std::filesystem::remove(dir_.File("FILES.BBS"));
  ASSERT_EQ(mkfifo(dir_.File("FILES.BBS").c_str(), 0644), 0);
  console_->PushText("x");
  console_->PushKey(kKeyEnter);
  EXPECT_EQ(Edit(), "");
}

}  // namespace
}  // namespace kelmo
