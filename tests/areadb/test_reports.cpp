/*
 * Checks the area list, the link list and the request lists at three levels: the helpers that cut
 * options, build lines and name files, the writers themselves, and the whole program run with
 * arguments. The writers take no parameters: they read their option from command_text and the
 * areas from the shared database, so a test fills both before the call. They leave command_text
 * empty, which is why a second run within a test has to set it again. Failures end the process, so
 * those cases run in death tests.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "areadb/database.h"
#include "areadb/reports.h"
#include "support/area_table.h"
#include "support/test_support.h"

namespace kelmo {
namespace {

using test::AreaSpec;
using test::MakeArea;
using ReportsTest = test::AreaTableTest;

// The option is given with its leading blank, and the blank goes with it. The argument is whatever
// is glued on up to the next blank, so " -L -A" yields an empty one. The first match counts: in "
// -A -AX.LST" the bare -A is taken and -AX.LST stays.
TEST(TakeOptionArgumentTest, RemovesOptionAndGluedWord) {
  struct Case {
    const char* command;
    const char* option;
    const char* argument;
    const char* rest;
  } cases[] = {
      {" -LAREAS.TXT -SN", " -L", "AREAS.TXT", " -SN"},
      {" -SN -LAREAS.TXT", " -L", "AREAS.TXT", " -SN"},
      {" -L -A", " -L", "", " -A"},
      {" -X -L", " -L", "", " -X"},
      {" -RFOO", " -R", "FOO", ""},
      {" -A -AX.LST", " -A", "", " -AX.LST"},
      {" -SN", " -L", "", " -SN"},
  };
  for (const Case& c : cases) {
    Text command(c.command);
    EXPECT_EQ(TakeOptionArgument(command, c.option), c.argument) << c.command;
    EXPECT_EQ(command, c.rest) << c.command;
  }
}

// The name column is 20 wide plus one blank. A longer name is not cut: the one of 24 characters
// pushes its comment to the right. An area without a comment keeps the padding.
TEST_F(ReportsTest, AreaListPadsNamesToTwentyAndUsesCrLf) {
  Add({"ABC", "Three letters"});
  Add({"A.VERY.LONG.AREA.NAME.25", "Long one"});
  Add({"NOCOMMENT"});
  TheAreaDatabase().command_text = " -L -SN";
  WriteAreaList();
  EXPECT_EQ(dir_.Read("filelist.lst"),
            "ABC                  Three letters\r\n"
            "A.VERY.LONG.AREA.NAME.25 Long one\r\n"
            "NOCOMMENT            \r\n");
  // The writer drops the whole command text, the -SN behind its own option included.
  EXPECT_TRUE(TheAreaDatabase().command_text.empty());
  EXPECT_FALSE(TheAreaDatabase().table_modified);
}

TEST_F(ReportsTest, AreaListReplacesFileOfGivenName) {
  dir_.Write("AREAS.TXT", "old contents that are much longer than the new list\r\n");
  Add({"ONE", "First"});
  TheAreaDatabase().command_text = " -LAREAS.TXT";
  WriteAreaList();
  EXPECT_EQ(dir_.Read("AREAS.TXT"), "ONE                  First\r\n");
  EXPECT_FALSE(dir_.Exists("filelist.lst"));
}

// The dots fill the name up to the longest one plus one more: for a width of 10, ABC gets 8,
// DOWN.ONLY 2 and TENLETTERS 1. An empty link line between two filled ones leaves no gap. Without
// uplinks the downlink part follows the head on the same line and still brings its own indent.
TEST_F(ReportsTest, LinkListPlacesUplinksAndDownlinksUnderEachOther) {
  Add({"ABC", "", "", {"2:5020/1", "", "2:5020/2"}, {"2:5020/10"}});
  Add({"TENLETTERS", "", "", {"2:5020/1"}});
  Add({"DOWN.ONLY", "", "", {}, {"2:5020/3", "2:5020/4"}});
  Add({"NOLINKS"});
  TheAreaDatabase().command_text = " -A";
  WriteLinkList();
  // w = 10: heads are 13 characters, " U:" and " D:" start in column 14.
  EXPECT_EQ(dir_.Read("updnlink.lst"),
            "ABC ........  U: 2:5020/1 2:5020/2\r\n"
            "              D: 2:5020/10\r\n"
            "TENLETTERS .  U: 2:5020/1\r\n"
            "DOWN.ONLY ..               D: 2:5020/3 2:5020/4\r\n"
            "NOLINKS .... \r\n");
  EXPECT_TRUE(TheAreaDatabase().command_text.empty());
}

TEST_F(ReportsTest, LinkListNeedsTheFirstLinkLine) {
  // Only the first line decides whether a part is written at all.
  Add({"AB", "", "", {"", "2:5020/7"}, {"", "2:5020/8"}});
  TheAreaDatabase().command_text = " -AX.LST";
  WriteLinkList();
  EXPECT_EQ(dir_.Read("X.LST"), "AB . \r\n");
}

// The caller passes the width of the longest name. The returned lines carry no line end.
TEST(LinkListLinesTest, LongestNameGetsOneDot) {
  const auto area = MakeArea({"LONGEST", "", "", {"1:2/3"}});
  const auto lines = LinkListLines(*area, 7);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "LONGEST .  U: 1:2/3");
}

// The name is the net part of the AKA with underscores, then the node number, with a dot set after
// the eighth character: 9_999_ and 123 give 9_999_12.3. One leading slash of the word is dropped.
// An empty result means that the word names no plain node of that net.
TEST(RequestFileNameTest, NamesFromAkaNetAndNodeWord) {
  struct Case {
    const char* aka;
    const char* word;
    const char* name;
  } cases[] = {
      {"9:999/1", "123", "9_999_12.3"},
      {"9:999/1", "/123", "9_999_12.3"},
      {"2:5020/1.5", "1234", "2_5020_1.234"},
      {"2:50/1", "123", "2_50_123"},  // eight characters: no bare dot at the end
      {"1:2/3", "4", "1_2_4"},
      {"", "123", "123"},            // no "/" in the AKA: no prefix
      {"9:999/1", "9:999/123", ""},  // full address
      {"9:999/1", "123.1", ""},      // point
      {"9:999/1", "//123", ""},
      {"9:999/1", "/", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RequestFileName(c.aka, c.word), c.name) << c.aka << " " << c.word;
  }
}

TEST_F(ReportsTest, RequestListsAreAppendedPerUplinkNode) {
  // Of these words only 123, 45 and /45 give a file name; the full address and the point are
  // passed over. The downlink 77 must not produce a list.
  Add({"FIRST", "", "9:999/1", {"123\t 45  9:999/7 123.1 /45"}, {"77"}});
  Add({"SECOND", "", "9:999/1", {"45"}, {}});
  Add({"THIRD", "", "9:999/1", {"", "123"}, {}});  // only the first uplink line counts
  Add({"OTHERNET", "", "2:5020/1", {"123"}, {}});
  TheAreaDatabase().command_text = " -RIGNORED -SN";
  testing::internal::CaptureStdout();
  WriteRequestLists();
  const std::string progress = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(TheAreaDatabase().command_text.empty());
  EXPECT_EQ(dir_.Read("9_999_12.3"), "FIRST\r\n");
  EXPECT_EQ(dir_.Read("9_999_45"), "FIRST\r\nFIRST\r\nSECOND\r\n");  // 45 and /45
  EXPECT_EQ(dir_.Read("2_5020_1.23"), "OTHERNET\r\n");
  EXPECT_FALSE(dir_.Exists("9_999_77"));
  // Progress rewrites one terminal line: each name follows a carriage return, and no line feed may
  // appear.
  EXPECT_NE(progress.find("\rFIRST"), std::string::npos);
  EXPECT_NE(progress.find("\rOTHERNET"), std::string::npos);
  EXPECT_EQ(progress.find('\n'), std::string::npos);

  // A second run extends the lists of the first.
  TheAreaDatabase().command_text = " -R";
  testing::internal::CaptureStdout();
  WriteRequestLists();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(dir_.Read("9_999_12.3"), "FIRST\r\nFIRST\r\n");
  EXPECT_EQ(dir_.Read("2_5020_1.23"), "OTHERNET\r\nOTHERNET\r\n");
}

TEST_F(ReportsTest, RequestListWithoutFinalLineEndGetsOneBeforeAppending) {
  dir_.Write("9_999_12.3", "EDITED.BY.HAND");
  Add({"FILES", "", "9:999/1", {"123"}});
  TheAreaDatabase().command_text = " -R";
  testing::internal::CaptureStdout();
  WriteRequestLists();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(dir_.Read("9_999_12.3"), "EDITED.BY.HAND\r\nFILES\r\n");
}

// FatalError writes to standard output; the death test looks at standard error.
void StdoutToStderr() {
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
}

using ReportsDeathTest = ReportsTest;

TEST_F(ReportsDeathTest, FailuresEndTheProgram) {
  // In this style the child process starts the test binary anew and runs this test up to the
  // statement under test, so the setup above each EXPECT_EXIT is repeated there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Add({"FILES", "", "9:999/1", {"123"}});
  // A directory in place of the request list makes opening it for appending fail.
  ASSERT_EQ(::mkdir("9_999_12.3", 0755), 0);
  EXPECT_EXIT(
      {
        StdoutToStderr();
        TheAreaDatabase().command_text = " -LNO/SUCH/DIR.LST";
        WriteAreaList();
      },
      testing::ExitedWithCode(99), "Error: can't create NO/SUCH/DIR.LST\n");
  EXPECT_EXIT(
      {
        StdoutToStderr();
        TheAreaDatabase().command_text = " -ANO/SUCH/DIR.LST";
        WriteLinkList();
      },
      testing::ExitedWithCode(99), "Error: can't create NO/SUCH/DIR.LST\n");
  EXPECT_EXIT(
      {
        StdoutToStderr();
        TheAreaDatabase().command_text = " -R";
        WriteRequestLists();
      },
      testing::ExitedWithCode(99), "Error: can't create file: 9_999_12.3\n");
  // A full disk is not reported as success.
  EXPECT_EXIT(
      {
        StdoutToStderr();
        TheAreaDatabase().command_text = " -L/dev/full";
        WriteAreaList();
      },
      testing::ExitedWithCode(99), "Error: write error\n");
  // /dev/full can be opened, but writes to it fail for lack of space, so the error shows up only
  // after the file has been opened.
  EXPECT_EXIT(
      {
        StdoutToStderr();
        TheAreaDatabase().command_text = " -A/dev/full";
        WriteLinkList();
      },
      testing::ExitedWithCode(99), "Error: write error\n");
  // The -R option takes no file name, so the full device has to stand under the name the list will
  // get: node 124 gives 9_999_12.4.
  ASSERT_EQ(::symlink("/dev/full", "9_999_12.4"), 0);
  // The fresh table leaves out the area FILES. Its list name is still a directory and would end
  // the run with the other message first.
  EXPECT_EXIT(
      {
        StdoutToStderr();
        TheAreaDatabase().area_table = Collection::Create(200, 200);
        Add({"FULL", "", "9:999/1", {"124"}});
        TheAreaDatabase().command_text = " -R";
        WriteRequestLists();
      },
      testing::ExitedWithCode(99), "Error: write error\n");
}

}  // namespace
}  // namespace kelmo

namespace kelmo {
namespace {

// Both areas have 123 as an uplink under the same AKA, so they share the request list 9_999_12.3.
// The names are already in order, and a sort by name does not move them.
constexpr const char* kTable =
    "=\r\n"
    "AREA FILES.NEW\r\n"
    "PATH /fido/new\r\n"
    "AKA 9:999/1\r\n"
    "COMMENT New files\r\n"
    "UPLINKS 123 9:999/7\r\n"
    "DOWNLINKS 5\r\n"
    "=\r\n"
    "AREA NODELIST\r\n"
    "PATH /fido/nl\r\n"
    "AKA 9:999/1\r\n"
    "UPLINKS 123\r\n";

class ReportsProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { test::WriteNode(dir_, kTable); }
  test::RunResult Run(const std::vector<std::string>& args) {
    return test::RunKelmo(dir_.path(), args);
  }
  test::ScratchDir dir_;
};

TEST_F(ReportsProgramTest, ReportNameIsUsedAsTypedAndTableStaysUntouched) {
  // The file name has to keep its lower case although the option letter is accepted in either
  // case; the check for AREAS.TXT relies on a file system that tells the two apart.
  const test::RunResult r = Run({"-lareas.txt", "-x"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("Done"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Use bad command"), std::string::npos) << r.out;
  EXPECT_FALSE(dir_.Exists("AREAS.TXT"));
  EXPECT_EQ(dir_.Read("areas.txt"),
            "FILES.NEW            New files\r\n"
            "NODELIST             \r\n");
  // A report alone must not rewrite the table: it stays the same byte for byte, and no backup
  // appears.
  EXPECT_EQ(dir_.Read("Kelmo.Tbl"), kTable);
  EXPECT_FALSE(dir_.Exists("Kelmo.Bak"));
}

TEST_F(ReportsProgramTest, OnlyTheFirstReportRuns) {
  // Which report comes first does not depend on the order typed: -L wins over -A both ways round.
  for (const auto& args : {std::vector<std::string>{"-a", "-l"}, {"-l", "-a"}}) {
    // Without this the list from the first round would satisfy the check in the second.
    std::filesystem::remove(dir_.File("filelist.lst"));
    const test::RunResult r = Run(args);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("Left out: -A (only the first"), std::string::npos) << r.out;
    EXPECT_TRUE(dir_.Exists("filelist.lst")) << args[0];
    EXPECT_FALSE(dir_.Exists("updnlink.lst")) << args[0];
  }
  const test::RunResult r = Run({"-a", "-r"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(dir_.Read("updnlink.lst"),
            "FILES.NEW .  U: 123 9:999/7\r\n"
            "             D: 5\r\n"
            "NODELIST ..  U: 123\r\n");
  EXPECT_FALSE(dir_.Exists("9_999_12.3"));
}

TEST_F(ReportsProgramTest, RequestListsGrowWithEveryRunAndSortedTableIsSaved) {
  test::RunResult r = Run({"-r"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  // The sort makes this run save the table, which the backup file shows. The request list is
  // appended to all the same, so both names stand in it twice.
  r = Run({"-sn", "-r"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("Done"), std::string::npos) << r.out;
  EXPECT_EQ(dir_.Read("9_999_12.3"), "FILES.NEW\r\nNODELIST\r\nFILES.NEW\r\nNODELIST\r\n");
  EXPECT_TRUE(dir_.Exists("Kelmo.Bak"));
}

}  // namespace
}  // namespace kelmo
