/*
 * Checks the update of area comments from a list file, from single lines up to whole program runs.
 * ListLineEntry turns a line into a tag and a description; UpdateComments reads the file named in
 * command_text, matches the tags with the names in area_table, sets the comments and prints its
 * counts. The fixture's tests call it directly on a table they fill with Add. Errors end the
 * process, so they are checked in a death test or by running the program, where the saved table
 * and its backup are checked too.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "areadb/comment_update.h"
#include "areadb/database.h"
#include "support/area_table.h"
#include "support/test_support.h"

namespace kelmo {
namespace {

// One leading AREA, LOST or DOWN is dropped, a GROUP line gives nothing, and the tag is
// upper-cased. A keyword must be the whole word, so GROUPS is a tag. Blanks inside a description
// become underscores, which leaves a single blank between tag and description.
TEST(ListLineEntryTest, Grammar) {
  struct Case {
    const char* line;
    const char* entry;  // nullptr: the line gives no entry
  } cases[] = {
      // Columns after the description are cut at the first run of blanks.
      {"AREA FILES.NEW   New files for you  1234", "FILES.NEW New_files_for_you"},
      // Without a run of blanks only the first word is kept.
      {"AREA FILES.NEW New files for you", "FILES.NEW New"},
      {"FILES.NEW   New files for you  1234", "FILES.NEW New_files_for_you"},
      {"LOST FILES.OLD  Gone  7", "FILES.OLD Gone"},
      {"down files.new  Down for now", "FILES.NEW Down"},
      {"area FILES.NEW  Mixed  case", "FILES.NEW Mixed"},
      // Only one keyword is dropped.
      {"AREA AREA Tagged  x", "AREA Tagged"},
      {"GROUP FILES  Group line", nullptr},
      {"group files", nullptr},
      {"GROUPS X  y", "GROUPS X"},
      // A tag alone gives an entry with an empty tag.
      {"FILES.NEW", " FILES.NEW"},
      {"AREA", " AREA"},
      {"AREA FILES.NEW", " FILES.NEW"},
      {"TAG my_desc  x", "TAG my_desc"},
      // Column-aligned keyword lists.
      {"AREA    FILES.NEW    Aligned columns  9", "FILES.NEW Aligned_columns"},
  };
  for (const Case& c : cases) {
    Text entry;
    const bool ok = ListLineEntry(c.line, entry);
    EXPECT_EQ(ok, c.entry != nullptr) << c.line;
    if (ok && c.entry) {
      EXPECT_EQ(entry, c.entry) << c.line;
    }
  }
}

class CommentUpdateTest : public test::AreaTableTest {
 protected:
  void Add(const char* name, const char* comment = "") { AreaTableTest::Add({name, comment}); }
  // The index counts from 1 in the order of the Add calls; the tests rely on the update leaving
  // that order alone.
  Text CommentOf(std::int32_t index) const {
    return TheAreaDatabase().area_table->At<AreaRecord>(index)->fields.comment;
  }
  // Runs the update and answers what it wrote.
  std::string Run(const char* command) {
    // command_text keeps its value after the run, so a test can check that the update option was
    // cut out and the others were left. An error exits the process inside UpdateComments, so this
    // helper serves successful runs.
    TheAreaDatabase().command_text = command;
    testing::internal::CaptureStdout();
    UpdateComments();
    return testing::internal::GetCapturedStdout();
  }
};

// Method A overwrites. The semicolon line, the empty line and the GROUP line give no entry, which
// leaves 6. NOTINTABLE and LOWER have no run of blanks after the description and keep one word,
// hence 2. SAME counts among the 4 updated areas though its text does not change.
TEST_F(CommentUpdateTest, MethodAllReplacesEveryListedComment) {
  dir_.Write("areas.lst",
             "; hub list\r\n"
             "\r\n"
             "GROUP ALL  Everything\r\n"
             "AREA FILES.NEW   New files for you  1234\r\n"
             "LOST OLD.STUFF   Lost  0\r"
             "  DOWN NODELIST   Nodelists  12\n"
             "NOTINTABLE  Nobody has it\n"
             "SAME  Same text  x\n"
             "LOWER  Never used");
  Add("FILES.NEW", "old comment");
  Add("OLD.STUFF");
  Add("NODELIST");
  Add("lower");
  Add("SAME", "Same text");
  Add("UNLISTED", "keep me");
  const std::string out = Run(" -UAAREAS.LST -SN");
  EXPECT_EQ(out,
            "Found 6 comments\n2 description(s) kept only their first word\nUpdated 4 area(s)\n");
  EXPECT_EQ(CommentOf(1), "New files for you");
  EXPECT_EQ(CommentOf(2), "Lost");
  EXPECT_EQ(CommentOf(3), "Nodelists");
  EXPECT_EQ(CommentOf(4), "");  // lower-case tags in the table never match
  EXPECT_EQ(CommentOf(5), "Same text");
  EXPECT_EQ(CommentOf(6), "keep me");
  EXPECT_TRUE(TheAreaDatabase().table_modified);
  EXPECT_EQ(TheAreaDatabase().command_text, "-SN");
}

// Method N fills empty comments and leaves the others. "From the list" is cut to "From" and
// counted as cut, although the area keeps its own comment.
TEST_F(CommentUpdateTest, MethodNKeepsExistingComments) {
  dir_.Write("AREAS.LST", "FILES.NEW  From the list\nEMPTY  Filled  in\n");
  Add("FILES.NEW", "mine");
  Add("EMPTY");
  const std::string out = Run(" -SN -UNAREAS.LST");
  EXPECT_EQ(out,
            "Found 2 comments\n1 description(s) kept only their first word\nUpdated 1 area(s)\n");
  EXPECT_EQ(CommentOf(1), "mine");
  EXPECT_EQ(CommentOf(2), "Filled");
  EXPECT_EQ(TheAreaDatabase().command_text, "-SN");
}

// Zeta stands first in the file, but Alpha sorts before it and wins. Tags match as a whole, so DUP
// takes nothing from DUPE or DUP_X, and four entries update two areas.
TEST_F(CommentUpdateTest, FirstEntryInSortedOrderWins) {
  dir_.Write("AREAS.LST",
             "DUP  Zeta comes later  1\n"
             "DUP  Alpha sorts first  1\n"
             "DUPE  Other tag  1\n"
             "DUP_X  Underscore tag  1\n");
  Add("DUP");
  Add("DUPE");
  EXPECT_EQ(Run(" -UAAREAS.LST"), "Found 4 comments\nUpdated 2 area(s)\n");
  EXPECT_EQ(CommentOf(1), "Alpha sorts first");
  EXPECT_EQ(CommentOf(2), "Other tag");
}

TEST_F(CommentUpdateTest, ContinuationLinesAreJoined) {
  // The next line takes the place of a final underscore: "New files _" and "for you" become "New
  // files for you". This can repeat, as THREE runs over three lines.
  dir_.Write("AREAS.LST",
             "AREA FILES.NEW   New files _\n"
             "for you  1234\n"
             "THREE   one two _\r\n"
             "  three _\r\n"
             "four  size\r\n"
             "ABCD _\n"  // six characters: continued
             "joined  x\n"
             "TIN _\n"  // five characters: not continued
             "UNDER   my_own words  x\n");
  Add("FILES.NEW");
  Add("THREE");
  Add("ABCD");
  Add("TIN");
  Add("UNDER");
  // No cut descriptions are reported: TIN has no run of blanks either, but its description is a
  // single word, so nothing is lost.
  EXPECT_EQ(Run(" -UAAREAS.LST"), "Found 5 comments\nUpdated 5 area(s)\n");
  EXPECT_EQ(CommentOf(1), "New files for you");
  // The continuation keeps its leading blanks, so the run of blanks ends the description.
  EXPECT_EQ(CommentOf(2), "one two");
  EXPECT_EQ(CommentOf(3), "joined");
  EXPECT_EQ(CommentOf(4), " ");  // the description "_" stands for a blank
  EXPECT_EQ(CommentOf(5), "my own words");
}

TEST_F(CommentUpdateTest, LineEndsDoNotMatterAndOnlyAFinalCtrlZEndsTheList) {
  for (const std::string end : {"\n", "\r\n", "\r"}) {
    SCOPED_TRACE(testing::PrintToString(end));
    const std::string two = "FILES.NEW  New files  1" + end + "NODELIST  Weekly  2" + end;
    // The DOS end mark, with line ends and more marks behind it, ends the list.
    dir_.Write("AREAS.LST", two + "\x1A" + end + "\x1A");
    // A new table gives each round empty comments and positions that start at 1 again.
    TheAreaDatabase().area_table = Collection::Create(200, 200);
    Add("FILES.NEW");
    Add("NODELIST");
    Add("JUNK");
    EXPECT_EQ(Run(" -UAAREAS.LST"), "Found 2 comments\nUpdated 2 area(s)\n");
    EXPECT_EQ(CommentOf(1), "New files");
    EXPECT_EQ(CommentOf(2), "Weekly");
    EXPECT_EQ(CommentOf(3), "");
    // A Ctrl-Z with a line behind it is an ordinary character of that line: the list goes on.
    dir_.Write("AREAS.LST",
               two + "\x1A" + "JUNK  After it  3" + end + "LAST  The last one  4" + end);
    TheAreaDatabase().area_table = Collection::Create(200, 200);
    Add("JUNK");
    Add("LAST");
    EXPECT_EQ(Run(" -UAAREAS.LST"), "Found 4 comments\nUpdated 1 area(s)\n");
    EXPECT_EQ(CommentOf(1), "");  // its tag in the list is "\x1AJUNK"
    EXPECT_EQ(CommentOf(2), "The last one");
  }
}

// Descriptions end only at two blanks; the run counts those a missing column cut to one word.
TEST_F(CommentUpdateTest, CountsDescriptionsCutToTheirFirstWord) {
  // In the second list the first description is ended by its size column, "Word" is a single word
  // and the GROUP line gives no entry, so "New one" is the one that is cut.
  struct Case {
    const char* list;
    const char* said;  // the count line, or nullptr when none is written
  } cases[] = {
      {"OLD.DOSGAMES  Old DOS games\n", "1 description(s) kept only their first word\n"},
      {"OLD.DOSGAMES  Old DOS games  12\nNEW  New one\nONE  Word\nGROUP G  x y\n",
       "1 description(s) kept only their first word\n"},
      {"A  a b\nB  b c\nC  c\n", "2 description(s) kept only their first word\n"},
      {"OLD.DOSGAMES  Old  12\nONE Word\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    dir_.Write("hub.lst", c.list);
    // The same name is added again in each round. That does not disturb the checks, which look at
    // the count of cut descriptions, and entries without an area count there too.
    Add("OLD.DOSGAMES");
    const std::string out = Run(" -uahub.lst");
    EXPECT_EQ(out.find("kept only their first word") != std::string::npos, c.said != nullptr)
        << out;
    if (c.said) {
      EXPECT_NE(out.find(c.said), std::string::npos) << out;
    }
  }
}

TEST_F(CommentUpdateTest, ListFileIsFoundWithoutRegardToCase) {
  ASSERT_EQ(::mkdir("Lists", 0755), 0);
  dir_.Write("Lists/hub.Lst", "FILES  From the hub  1\n");
  Add("FILES");
  EXPECT_EQ(Run(" -UALISTS/HUB.LST"), "Found 1 comments\nUpdated 1 area(s)\n");
  EXPECT_EQ(CommentOf(1), "From the hub");
}

// EXPECT_EXIT matches its pattern against the child's standard error, so the child sends its
// standard output there before the update runs.
void StdoutToStderr() {
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
}

using CommentUpdateDeathTest = CommentUpdateTest;

TEST_F(CommentUpdateDeathTest, OptionAndFileErrors) {
  // The threadsafe style starts the test program anew for each child and runs this test from its
  // beginning, so the area and the directory are set up there as well.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Add("FILES");
  ASSERT_EQ(::mkdir("ADIR", 0755), 0);
  // A letter other than A or N after -U, or none, is an unknown method. The file name must follow
  // the method directly: in "-UA -SN" the next option is not taken for it.
  const std::pair<const char*, const char*> cases[] = {
      {" -UX", "Error: UPDATE: unknown method\n"},
      {" -UXAREAS.LST", "Error: UPDATE: unknown method\n"},
      {" -U", "Error: UPDATE: unknown method\n"},
      {" -UA -SN", "Error: file name missing\n"},
      {" -UN", "Error: file name missing\n"},
      {" -UANOFILE.LST", "Error: can't open NOFILE.LST\n"},
      {" -UAADIR", "Error: can't open ADIR\n"},
      // Reading a process's memory at address 0 fails with an I/O error.
      {" -UA/proc/self/mem", "Error: read error\n"},
  };
  for (const auto& [command, message] : cases) {
    EXPECT_EXIT(
        {
          StdoutToStderr();
          TheAreaDatabase().command_text = command;
          UpdateComments();
        },
        testing::ExitedWithCode(99), message)
        << command;
  }
}

}  // namespace
}  // namespace kelmo

namespace kelmo {
namespace {

// The first area has a comment and the second has none, so method N may change just the second.
constexpr const char* kTable =
    "=\r\n"
    "AREA FILES.NEW\r\n"
    "PATH /fido/new\r\n"
    "COMMENT Old words\r\n"
    "=\r\n"
    "AREA NODELIST\r\n"
    "PATH /fido/nl\r\n";

TEST(CommentUpdateProgramTest, UpdatedTableIsSaved) {
  test::ScratchDir dir;
  test::WriteNode(dir, kTable);
  dir.Write("hub.lst", "AREA FILES.NEW  Fresh from the hub  1\nNODELIST  Weekly lists  2\n");
  const test::RunResult r = test::RunKelmo(dir.path(), {"-unhub.lst"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("Found 2 comments\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Updated 1 area(s)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Done"), std::string::npos) << r.out;
  const std::string saved = dir.Read("Kelmo.Tbl");
  EXPECT_NE(saved.find("Old words"), std::string::npos) << saved;
  EXPECT_NE(saved.find("Weekly lists"), std::string::npos) << saved;
  // The backup holds the table as it was before the run, byte for byte.
  EXPECT_EQ(dir.Read("Kelmo.Bak"), kTable);
}

// A tab before the size column stays at the end of the description; the saved line has no
// trailing blanks or tabs.
TEST(CommentUpdateProgramTest, ADescriptionEndingInATabIsSavedWithoutIt) {
  test::ScratchDir dir;
  test::WriteNode(dir, kTable);
  dir.Write("hub.lst", "NODELIST  Weekly lists\t  9\n");
  const test::RunResult r = test::RunKelmo(dir.path(), {"-uahub.lst"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("Updated 1 area(s)\n"), std::string::npos) << r.out;
  const std::string saved = dir.Read("Kelmo.Tbl");
  // The line end in the searched text is what shows that the tab is gone, as it must follow
  // "lists" directly.
  EXPECT_NE(saved.find(" Comment      Weekly lists\r\n"), std::string::npos) << saved;
}

TEST(CommentUpdateProgramTest, FailureSavesNothing) {
  test::ScratchDir dir;
  test::WriteNode(dir, kTable);
  // Both runs share one directory, which works because a failed run must leave the table unchanged
  // and create no backup.
  for (const auto& [arg, message] :
       {std::pair<std::string, std::string>{"-ux", "Error: UPDATE: unknown method\n"},
        {"-uamissing.lst", "Error: can't open missing.lst\n"}}) {
    const test::RunResult r = test::RunKelmo(dir.path(), {arg, "-sn"});
    EXPECT_EQ(r.exit_code, 99) << r.out;
    EXPECT_NE(r.out.find(message), std::string::npos) << r.out;
    EXPECT_EQ(dir.Read("Kelmo.Tbl"), kTable);
    EXPECT_FALSE(dir.Exists("Kelmo.Bak"));
  }
}

}  // namespace
}  // namespace kelmo
