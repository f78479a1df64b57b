/*
 * Checks how description lines are split and parsed, how WriteComment updates FILES.BBS or
 * DESCRIPT.ION on disk, and how the EditComment dialog leads to such a write. The parsing tests
 * work on plain strings; the write tests run inside a scratch directory, with a second one
 * standing in for the global comment directory. The dialog tests extend the write fixture with a
 * memory console: keys are queued first, then EditComment runs, and an idle client stores the
 * screens in g_seen meanwhile. Results are mostly judged by exact file bytes and by a snapshot of
 * the directory, so a stray temporary file shows up.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/text_file.h"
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

// The memory console and the screen capture must agree on this height. Row kRows - 1 is the one
// with the key help.
constexpr int kRows = 25;

// --- Reading the lines. ---

TEST(DescriptionLines, ParsedAsTheBrowserReadsThem) {
  struct Case {
    std::string line;
    bool found;
    std::string name, text;
  };
  // A name needs a blank and some text after it; a tab does not separate them, though blanks and
  // tabs at the ends are trimmed and inner blanks stay. The cut comes first: after 250 x's the
  // blank is already lost, so nothing is found, and "A " uses two of the 250 characters, leaving
  // 248 d's.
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
    // Lines without a description hold nothing to compare.
    if (!d) continue;
    EXPECT_EQ(d->name, c.name);
    EXPECT_EQ(d->text, c.text);
  }
}

TEST(DescriptionLines, FirstWordNamesTheFileInAnyCase) {
  EXPECT_TRUE(LineNames("README.TXT old", "readme.txt"));
  // Here a tab ends the word and no text has to follow, unlike in ParseDescriptionLine, which
  // finds nothing in "TAB\tseparated".
  EXPECT_TRUE(LineNames("  readme.txt\t", "README.txt"));
  EXPECT_TRUE(LineNames("Release-2.1.TAR.GZ text", "release-2.1.tar.gz"));
  // The whole word has to match: a longer name is a different file, and so is "readme" without its
  // extension.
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
  // Empty input gets CR LF, and so does the last case with its mixed line ends. A text is
  // appendable when it is empty or ends in a line end; an open last line or a closing mark makes
  // it false. "\x1Ax" works as an escape because x is no hex digit; a letter from a to f there
  // would be read as part of the number.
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
    // SplitTextLines fills an object of the caller's, so a new one for each case keeps results
    // apart.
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
  // The override is global state and would reach later tests if it were not cleared.
  void TearDown() override { SetGlobalCommentDirForTesting({}); }
  ScratchDir dir_;
  ScratchDir global_;
  // WriteComment is given bare names, so the current directory decides where it writes. Members
  // are built in order and destroyed in reverse: dir_ must stay above this one, which needs its
  // path and has to end before it.
  InDir in_{dir_.path()};
};

TEST_F(WriteCommentTest, ReplacesEveryNamingLineAndKeepsEveryOtherLine) {
  dir_.Write("FILES.BBS",
             "ALPHA.ZIP first\r\n\r\nreadme.txt old text\r\n   \r\n\t\r\nBETA.ZIP second\r\n"
             "README.TXT older text\r\n");
  // The third argument chooses the place: true for the current directory, false for the global
  // one.
  ASSERT_TRUE(WriteComment("readme.txt", "new text", true, kKindFile));
  // Both lines naming the file get the new text, so no old description remains whichever line a
  // reader takes. Blank lines keep even their spaces and tabs.
  EXPECT_EQ(dir_.Read("FILES.BBS"),
            "ALPHA.ZIP first\r\n\r\nREADME.TXT new text\r\n   \r\n\t\r\nBETA.ZIP second\r\n"
            "README.TXT new text\r\n");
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
  // Neither SUBDIR nor readme.txt exists on disk; the given name and kind are enough to write a
  // line.
  ASSERT_TRUE(WriteComment("SUBDIR", "a directory", true, kKindDirectory));
  EXPECT_EQ(dir_.Read("FILES.BBS"), "README.TXT kind two\r\nSUBDIR a directory\r\n");
}

TEST_F(WriteCommentTest, AppendsWhenNoLineNamesTheFile) {
  // The added line takes over the LF of this file instead of the CR LF used for a new one.
  dir_.Write("FILES.BBS", "ALPHA.ZIP first\n");
  ASSERT_TRUE(WriteComment("beta.zip", "second", true, kKindFile));
  EXPECT_EQ(dir_.Read("FILES.BBS"), "ALPHA.ZIP first\nBETA.ZIP second\n");
  // A missing file is created (CR LF, the DOS default).
  ASSERT_TRUE(WriteComment("gamma.zip", "third", true, kKindDescriptIon));
  EXPECT_EQ(dir_.Read("DESCRIPT.ION"), "GAMMA.ZIP third\r\n");
}

TEST_F(WriteCommentTest, AppendStartsALineOfItsOwnAfterAnOpenLastLineOrAnEndMark) {
  dir_.Write("FILES.BBS", "ALPHA.ZIP first");
  // The old line has no end, so one is added before the new line. With none in the file to copy,
  // it is CR LF.
  ASSERT_TRUE(WriteComment("beta.zip", "second", true, kKindFile));
  EXPECT_EQ(dir_.Read("FILES.BBS"), "ALPHA.ZIP first\r\nBETA.ZIP second\r\n");
  // The end mark is dropped on the rewrite; text placed after it would be lost to a reader that
  // stops there.
  dir_.Write("DESCRIPT.ION", "ALPHA.ZIP first\r\n\x1A");
  ASSERT_TRUE(WriteComment("beta.zip", "second", true, kKindDescriptIon));
  EXPECT_EQ(dir_.Read("DESCRIPT.ION"), "ALPHA.ZIP first\r\nBETA.ZIP second\r\n");
}

TEST_F(WriteCommentTest, LongAndMixedCaseNamesAreWrittenAsStoredOnDisk) {
  dir_.Write("FILES.BBS", "RELEASE-2.1.TAR.GZ old\r\n");
  // This name does not fit eight characters plus three, so it is written as given. Music and
  // README.txt do fit and are written in upper case.
  ASSERT_TRUE(WriteComment("release-2.1.tar.gz", "new", true, kKindFile));
  ASSERT_TRUE(WriteComment("Music", "songs", true, kKindDirectory));
  ASSERT_TRUE(WriteComment("README.txt", "eight three", true, kKindFile));
  EXPECT_EQ(dir_.Read("FILES.BBS"),
            "release-2.1.tar.gz new\r\nMUSIC songs\r\nREADME.TXT eight three\r\n");
}

TEST_F(WriteCommentTest, LowerCaseFileIsFoundAndWrittenBackUnderItsName) {
  // The map below has a single entry, so the lower-case file was found and no FILES.BBS was
  // created beside it.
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

TEST_F(WriteCommentTest, FilesAtTheTemporaryNamesAreNeverRemoved) {
  ScratchDir outside;
  outside.Write("victim", "V");
  struct Case {
    const char* what;
    // Runs inside the loop, after the leftovers of the previous case have been removed.
    std::function<void()> plant;
  } cases[] = {
      {"files",
       [&] {
         dir_.Write("DESCRIPT.$$$", "someone's");
         dir_.Write("DESCRIPT.tmp", "someone else's");
         dir_.Write("DESCRIPT.tm", "unrelated");
       }},
      {"a directory, a link and a FIFO",
       [&] {
         std::filesystem::create_directory(dir_.File("DESCRIPT.$$$"));
         // Writing through this link would change the victim file, which is read back at the end
         // of each case.
         std::filesystem::create_symlink(outside.File("victim"), dir_.File("DESCRIPT.tmp"));
         // A failed ASSERT in a lambda returns from the lambda alone; the test itself goes on.
         ASSERT_EQ(::mkfifo(dir_.File("DESCRIPT.tm").c_str(), 0644), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"DESCRIPT.$$$", "DESCRIPT.tmp", "DESCRIPT.tm", "DESCRIPT.ION"})
      std::filesystem::remove_all(dir_.File(name));
    c.plant();
    // Taken before DESCRIPT.ION is written, which is why that entry is erased from the later
    // snapshot before the two are compared.
    const auto before = TreeOf(dir_.path());
    dir_.Write("DESCRIPT.ION", "README.TXT old\r\n");
    ASSERT_TRUE(WriteComment("readme.txt", "new", true, kKindDescriptIon));
    EXPECT_EQ(dir_.Read("DESCRIPT.ION"), "README.TXT new\r\n");
    auto after = TreeOf(dir_.path());
    after.erase("DESCRIPT.ION");
    EXPECT_EQ(after, before);
    EXPECT_EQ(outside.Read("victim"), "V");
  }
}

// Has the signature of write() and fails each call as a full disk would, with errno set for the
// caller's message.
ssize_t NoSpace(int, const void*, std::size_t) {
  errno = ENOSPC;
  return -1;
}

TEST_F(WriteCommentTest, FailedRewriteLeavesTheOldFileWholeAndSaysWhy) {
  dir_.Write("FILES.BBS", "README.TXT old\r\n");
  SetWriteFunctionForTesting(NoSpace);
  std::string why;
  const bool written = WriteComment("readme.txt", "new", true, kKindFile, &why);
  // The hook is global, so it is taken out before the checks and cannot affect anything that
  // follows.
  SetWriteFunctionForTesting(nullptr);
  EXPECT_FALSE(written);
  EXPECT_NE(why.find("FILES.BBS"), std::string::npos) << why;
  EXPECT_EQ(TreeOf(dir_.path()),
            (std::map<std::string, std::string>{{"FILES.BBS", "file:README.TXT old\r\n"}}));
}

TEST_F(WriteCommentTest, WriteProtectedFileIsLeftAsItIs) {
  dir_.Write("FILES.BBS", "README.TXT old\r\n");
  dir_.Write("DESCRIPT.ION", "OTHER.ZIP old\r\n");
  // Renaming a new file over an old one needs write permission on the directory, not on the file,
  // so a read-only mode has to be honoured separately. One call below would replace a line, the
  // other would append one.
  std::filesystem::permissions(dir_.File("FILES.BBS"), std::filesystem::perms::owner_read);
  std::filesystem::permissions(dir_.File("DESCRIPT.ION"), std::filesystem::perms::owner_read);
  EXPECT_FALSE(WriteComment("readme.txt", "replace", true, kKindFile));
  EXPECT_FALSE(WriteComment("readme.txt", "append", true, kKindDescriptIon));
  EXPECT_EQ(dir_.Read("FILES.BBS"), "README.TXT old\r\n");
  EXPECT_EQ(dir_.Read("DESCRIPT.ION"), "OTHER.ZIP old\r\n");
}

TEST_F(WriteCommentTest, OwnLinksAreWrittenThroughAndOtherUsersLinksRefused) {
  ScratchDir outside;
  outside.Write("web/FILES.BBS", "ALPHA.ZIP first\n");
  outside.Write("profile", "keep me\n");
  // The sysop's own link to a web directory: the file there gets the line, the link stays.
  std::filesystem::create_symlink(outside.File("web/FILES.BBS"), dir_.File("FILES.BBS"));
  ASSERT_TRUE(WriteComment("readme.txt", "appended", true, kKindFile));
  // A rename onto the link's own path would put a plain file in its place, so a rewrite has to
  // work on the target. The link is checked afterwards.
  ASSERT_TRUE(WriteComment("alpha.zip", "rewritten", true, kKindFile));
  EXPECT_TRUE(std::filesystem::is_symlink(dir_.File("FILES.BBS")));
  EXPECT_EQ(outside.Read("web/FILES.BBS"), "ALPHA.ZIP rewritten\nREADME.TXT appended\n");

  // Giving a link to another user takes root, so the remaining checks are left out for other
  // users.
  if (!test::RequireRoot("links of another user")) return;
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  // Another user's link in a directory of ours, to a private file and to nowhere: neither the
  // target nor the link is touched, and the refusal names the file.
  for (const std::string& target : {outside.File("profile"), outside.File("made")}) {
    SCOPED_TRACE(target);
    std::filesystem::remove(dir_.File("FILES.BBS"));
    std::filesystem::create_symlink(target, dir_.File("FILES.BBS"));
    // lchown changes the link itself, where chown would follow it to the target.
    ASSERT_EQ(::lchown(dir_.File("FILES.BBS").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    for (const char* name : {"readme.txt", "new.zip"}) {
      std::string why;
      EXPECT_FALSE(WriteComment(name, "x", true, kKindFile, &why));
      EXPECT_NE(why.find("FILES.BBS"), std::string::npos) << why;
    }
    EXPECT_TRUE(std::filesystem::is_symlink(dir_.File("FILES.BBS")));
    EXPECT_EQ(outside.Read("profile"), "keep me\n");
    EXPECT_FALSE(outside.Exists("made"));
  }
  // A link of the directory's owner is followed, whoever runs the program.
  std::filesystem::remove(dir_.File("FILES.BBS"));
  std::filesystem::create_symlink(outside.File("web/FILES.BBS"), dir_.File("FILES.BBS"));
  ASSERT_EQ(::lchown(dir_.File("FILES.BBS").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  // The link and the directory now belong to the same user, which is what allows the write,
  // although the process runs as root.
  ASSERT_EQ(::chown(dir_.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  EXPECT_TRUE(WriteComment("beta.zip", "by the owner's link", true, kKindFile));
  EXPECT_EQ(outside.Read("web/FILES.BBS"),
            "ALPHA.ZIP rewritten\nREADME.TXT appended\nBETA.ZIP by the owner's link\n");
}

TEST_F(WriteCommentTest, FifoOrDirectoryInPlaceOfTheFileIsLeftAloneAtOnceAndSaysWhy) {
  // Opening a FIFO for writing waits for a reader, so its type has to be known before a plain
  // open.
  ASSERT_EQ(mkfifo(dir_.File("FILES.BBS").c_str(), 0644), 0);
  std::filesystem::create_directory(dir_.File("DESCRIPT.ION"));
  std::string fifo_why;
  std::string dir_why;
  EXPECT_FALSE(WriteComment("readme.txt", "x", true, kKindFile, &fifo_why));
  EXPECT_FALSE(WriteComment("readme.txt", "x", true, kKindDescriptIon, &dir_why));
  EXPECT_NE(fifo_why.find("FILES.BBS is a FIFO"), std::string::npos) << fifo_why;
  EXPECT_NE(dir_why.find("DESCRIPT.ION is a directory"), std::string::npos) << dir_why;
  // TreeOf describes a regular file as "file:" plus its bytes, a directory as "dir" and a FIFO as
  // "other".
  EXPECT_EQ(TreeOf(dir_.path()),
            (std::map<std::string, std::string>{{"FILES.BBS", "other"}, {"DESCRIPT.ION", "dir"}}));
}

TEST_F(WriteCommentTest, NamesALineCannotHoldAndLineBreaksInTheTextAreRefused) {
  // A blank would end the name early, and a line break would start a second line that describes
  // another file.
  EXPECT_FALSE(CanDescribe("my file.zip"));
  EXPECT_FALSE(CanDescribe("evil\nOTHER.ZIP"));
  EXPECT_FALSE(CanDescribe(""));
  EXPECT_FALSE(WriteComment("evil\nOTHER.ZIP", "x", true, kKindFile));
  EXPECT_FALSE(dir_.Exists("FILES.BBS"));
  // CR and LF each turn into a blank, hence the two blanks in the result, and B.ZIP gets no line
  // of its own.
  ASSERT_TRUE(WriteComment("a.zip", "one\r\nB.ZIP two", true, kKindFile));
  EXPECT_EQ(dir_.Read("FILES.BBS"), "A.ZIP one  B.ZIP two\r\n");
}

TEST_F(WriteCommentTest, LongLinesAreCopiedWhole) {
  // The line has 410 characters, more than the 250 that parsing looks at; the limit must not
  // shorten lines that are merely copied.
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
      // The child has to leave through _exit. Returning would run the remaining tests a second
      // time and destroy fixture objects the parent still uses.
      if (pid == 0) {
        // Even writers rewrite their own line, odd ones append new lines.
        bool ok = true;
        for (int r = 0; r < kRounds; ++r) {
          const std::string name =
              w % 2 == 0 ? "old" + std::to_string(w) + ".zip"
                         : "new" + std::to_string(w) + "-" + std::to_string(r) + ".zip";
          // The call stands before `&& ok`, so a failed write does not stop the later ones from
          // being tried.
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
      // An even writer's line holds the text of its last round, "text 14"; an odd writer leaves
      // its OLD line alone.
      const std::string own = w % 2 == 0 ? "OLD" + std::to_string(w) + ".ZIP text " +
                                               std::to_string(kRounds - 1) + "\r\n"
                                         : "OLD" + std::to_string(w) + ".ZIP old\r\n";
      EXPECT_NE(saved.find(own), std::string::npos) << own << saved;
      // The condition on w skips even writers. The three odd ones add 15 lines each, so 45 new
      // lines have to be there beside the six old ones.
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
// Global because the idle callback has no other place to leave its screens. They are kept in order
// of capture.
std::vector<DialogSeen> g_seen;
void CaptureDialog(IdleClient&) {
  g_seen.push_back(DialogSeen{test::ScreenText(kRows)});
}
// Its address is handed to RegisterIdleClient, so it has to outlive the dialog.
IdleClient g_capture{100, &CaptureDialog, nullptr, nullptr};

class EditCommentTest : public WriteCommentTest {
 protected:
  void SetUp() override {
    WriteCommentTest::SetUp();
    console_ = &UseMemoryBackend(kRows);
    g_seen.clear();
    RegisterIdleClient(&g_capture);
    // Matches the default arguments of Edit(), so pressing Enter at once counts as no change.
    dir_.Write("FILES.BBS", "README.TXT old text\r\n");
  }
  void TearDown() override {
    ResetKeyboardState();
    WriteCommentTest::TearDown();
  }
  // Runs the dialog on the keys queued beforehand and returns its answer, which is empty when
  // nothing was saved. The checks require the dialog to use up the script exactly: no key left
  // over and none asked for beyond its end.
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
    // A question mark stays when the row of a choice is not on the screen. Otherwise the character
    // just before the closing bracket decides.
    char global = '?', local = '?';
    for (const std::string& row : s.rows) {
      std::size_t at = row.find(") Global comment");
      if (at != std::string::npos && at > 0) global = row[at - 1] == 4 ? 'G' : '-';
      at = row.find(") Local comment");
      if (at != std::string::npos && at > 0) local = row[at - 1] == 4 ? 'L' : '-';
    }
    // The braces build a string from a list of two characters.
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
  // Enter on the untouched text, on a cleared field and on blanks, then Esc after typing, all give
  // an empty answer. Clearing the field therefore does not delete a description.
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
  // Up and Down both switch to the other choice, so one of each returns to local. Alt-G and Alt-L
  // select a fixed choice, and a repeated Alt-G stays on global.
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
    // A new text for each case keeps a line written by an earlier case from passing for this one.
    const std::string text = "text " + std::to_string(++n);
    g_seen.clear();
    for (const KeyCode k : c.keys) console_->PushKey(k);
    console_->PushKey(kKeyCtrlY);
    console_->PushText(text);
    console_->PushKey(kKeyEnter);
    EXPECT_EQ(Edit(), Text(text));
    ASSERT_GE(g_seen.size(), c.keys.size() + 1);
    // Screen 0 shows the dialog before the first key, so this index is the screen after the
    // selection keys and before Ctrl-Y. For Up, Down the marks go "-L", "G-", "-L".
    EXPECT_EQ(Marks(g_seen[c.keys.size()]), c.marks);
    const std::string line = "README.TXT " + text + "\r\n";
    // The global file stays from earlier cases, so its content is compared, not just its
    // existence.
    EXPECT_EQ(global_.Exists("FILES.BBS") && global_.Read("FILES.BBS") == line, c.global);
    EXPECT_EQ(dir_.Read("FILES.BBS") == line, !c.global);
  }
}

TEST_F(EditCommentTest, FailedWriteAnswersNothingAndSaysWhy) {
  std::filesystem::remove(dir_.File("FILES.BBS"));
  ASSERT_EQ(mkfifo(dir_.File("FILES.BBS").c_str(), 0644), 0);
  // The text has to change, or Enter would close the dialog without trying to write.
  console_->PushText("x");
  console_->PushKey(kKeyEnter);
  console_->PushKey(kKeyEnter);  // the notice
  EXPECT_EQ(Edit(), "");
  bool told = false;
  // The notice comes up after the first Enter, so later screens are searched as well.
  for (const DialogSeen& seen : g_seen) {
    for (const std::string& row : seen.rows) {
      told = told || row.find("FILES.BBS is a FIFO, not a file") != std::string::npos;
    }
  }
  EXPECT_TRUE(told);
}

}  // namespace
}  // namespace kelmo
