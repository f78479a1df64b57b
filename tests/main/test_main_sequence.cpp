#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "areadb/area_record.h"
#include "areadb/database.h"
#include "base/text.h"
#include "console/backend.h"
#include "console/keyboard.h"
#include "main/main_sequence.h"
#include "support/test_support.h"

namespace kelmo {
namespace {

Text Gather(std::vector<std::string> args) {
  std::vector<char*> argv;
  static char program[] = "kelmo-ed";
  argv.push_back(program);
  for (std::string& a : args) argv.push_back(a.data());
  return GatherCommandText(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandTextTest, GathersUpperCasesAndJoins) {
  struct Case {
    std::vector<std::string> args;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{}, " "},
      {{"-sn"}, " -SN"},
      {{"-UAareas.lst", "-SN"}, " -UAAREAS.LST -SN"},
      {{"  -sn  ", "", "   -x"}, " -SN -X"},
      {{"a    b"}, " A B"},
      {{"-l\xA0\xE5"}, " -L\x80\x95"},  // Cyrillic through the national table
      {{" ", "  "}, " "},
  };
  for (const Case& c : cases) EXPECT_EQ(Gather(c.args).str(), c.want);
}

TEST(CommandTextTest, CutsAt255) {
  const Text t = Gather({std::string(300, 'a'), "-SN"});
  EXPECT_EQ(t.size(), 255u);
  EXPECT_EQ(t.str(), " " + std::string(254, 'A'));
  // What lies beyond 255 characters is lost; the blanks squeezed afterwards give no room back.
  const Text u = Gather({std::string(250, 'b'), "-sn", "-x"});
  EXPECT_EQ(u.str(), " " + std::string(250, 'B') + " -SN");
  const Text v = Gather({std::string(250, 'c'), "", "", "-sn"});
  EXPECT_EQ(v.str(), " " + std::string(250, 'C') + " -");
}

// The program writes to standard output; the death tests read standard error.
void ToStderr() {
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
}

void SayExitStep() {
  std::fputs("exit step\n", stderr);
}

TEST(FatalErrorDeathTest, WritesTheMessageAndRunsTheExitSteps) {
  EXPECT_EXIT(
      {
        ToStderr();
        std::atexit(SayExitStep);
        FatalError("nothing to do!");
      },
      ::testing::ExitedWithCode(99), "^Error: nothing to do!\nexit step\n$");
}

TEST(FatalErrorDeathTest, OutOfMemoryEndsWithRuntimeError220) {
  EXPECT_EXIT(
      {
        ToStderr();
        FatalOutOfMemory("AreaTable");
      },
      ::testing::ExitedWithCode(220), "^Runtime error 220 at AreaTable\n$");
  EXPECT_EXIT(
      {
        ToStderr();
        std::atexit(SayExitStep);
        InstallOutOfMemoryExit();
        SetFailurePlace("Kelmo.Tbl");
        std::new_handler handler = std::get_new_handler();
        if (handler) handler();
        std::exit(1);
      },
      ::testing::ExitedWithCode(220), "^Runtime error 220 at Kelmo.Tbl\nexit step\n$");
}

// An allocation that fails while the report is written or the exit steps run.
void FailAgainOnTheWayOut() {
  std::new_handler handler = std::get_new_handler();
  if (!handler) std::_Exit(3);  // operator new would throw and abort
  handler();
}

TEST(FatalErrorDeathTest, OutOfMemoryWhileReportingStillEndsWith220) {
  EXPECT_EXIT(
      {
        ToStderr();
        std::atexit(FailAgainOnTheWayOut);
        InstallOutOfMemoryExit();
        SetFailurePlace("Kelmo.Tbl");
        std::new_handler handler = std::get_new_handler();
        if (handler) handler();
        std::exit(1);
      },
      ::testing::ExitedWithCode(220), "^Runtime error 220 at Kelmo.Tbl\nRuntime error 220\n$");
}

TEST(MainSequenceTest, NoArgumentsPrintsUsageAndOpensNothing) {
  test::ScratchDir dir;
  // Unreadable files: had the program tried them it would have complained.
  dir.Write("Kelmo.Ctl", "garbage\n");
  dir.Write("Kelmo.Tbl", "garbage\n");
  ::chmod(dir.File("Kelmo.Ctl").c_str(), 0);
  ::chmod(dir.File("Kelmo.Tbl").c_str(), 0);
  const test::RunResult r = test::RunKelmo(dir.path(), {});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.substr(0, 45), "\rKelmo-ED  v.3.3  Kelmo areas manager/EDitor\n");
  EXPECT_NE(r.out.find("Kelmo-ED [-E] [-U{AN}arealist.lst]"), std::string::npos);
  EXPECT_EQ(r.out.find("Error"), std::string::npos);
}

constexpr char kTable[] =
    "============================== Kelmo Entry ==================================\r\n"
    " Path         ./files/nodelist\r\n"
    " Area         NODELIST\r\n"
    " AKA          9:999/1\r\n"
    " Uplinks      9:999/100\r\n";

TEST(MainSequenceTest, TableWithoutAreasIsNothingToDo) {
  test::ScratchDir dir;
  test::WriteNode(dir, "; only a comment\r\n");
  const test::RunResult r = test::RunKelmo(dir.path(), {"-sn"});
  EXPECT_EQ(r.exit_code, 99) << r.out;
  EXPECT_NE(r.out.find("Error: nothing to do!\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Done"), std::string::npos) << r.out;
  EXPECT_FALSE(dir.Exists("Kelmo.Bak"));
}

TEST(MainSequenceTest, UnprocessedWordsAreABadCommandAndNothingIsSaved) {
  struct Case {
    std::vector<std::string> args;
    std::string tail;  // the last line of the output
  };
  for (const Case& c : std::vector<Case>{{{"-x"}, "Use bad command: -X\n"},
                                         {{"foo", "  -q"}, "Use bad command: FOO -Q\n"},
                                         {{"-x", "-l"}, "Done\n"},
                                         {{"-lout.lst", "-a", "-r"}, "Done\n"}}) {
    test::ScratchDir dir;
    test::WriteNode(dir, kTable);
    const test::RunResult r = test::RunKelmo(dir.path(), c.args);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    ASSERT_GE(r.out.size(), c.tail.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - c.tail.size()), c.tail) << r.out;
    EXPECT_EQ(dir.Read("Kelmo.Tbl"), kTable);
    EXPECT_FALSE(dir.Exists("Kelmo.Bak"));
  }
}

// A command line of the full 255 characters: the blank put in front before each option is
// looked for must not push its last characters out.
TEST(MainSequenceTest, FullLengthCommandLineKeepsItsTail) {
  test::ScratchDir dir;
  test::WriteNode(dir, kTable);
  const std::string word = "-x" + std::string(252, 'a');
  test::RunResult r = test::RunKelmo(dir.path(), {word});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  const std::string tail = "Use bad command: -X" + std::string(252, 'A') + "\n";
  ASSERT_GE(r.out.size(), tail.size()) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);

  // 4 + 1 + 237 + 13 = 255 characters; the report's name is the last word.
  r = test::RunKelmo(dir.path(), {"-sn", std::string(237, 'f'), "-lreport.lst"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(dir.Exists("REPORT.LST")) << r.out;
}

// On a terminal the area manager runs and ends the command line: the sort after it never runs,
// and the table it left unchanged is not saved.
TEST(MainSequenceTest, EditorOnATerminalEndsTheCommandLine) {
  test::ScratchDir dir;
  test::WriteNode(dir, std::string(kTable) + "=\r\nAREA ABC\r\nPATH /abc\r\n");
  MemoryConsole& console = UseMemoryBackend();
  console.PushKey(kKeyEsc);
  std::vector<std::string> args = {"kelmo-ed", "-E", "-SN"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  {
    const test::InDir here(dir.path());
    EXPECT_EQ(ProgramMain(static_cast<int>(argv.size()), argv.data()), 0);
  }
  EXPECT_EQ(console.ScriptLeft(), 0u);
  EXPECT_EQ(console.EndOfScriptKeys(), 0) << "the area manager did not end on Esc";
  EXPECT_EQ(TheAreaDatabase().area_table->Count(), 2);
  EXPECT_EQ(TheAreaDatabase().area_table->At<AreaRecord>(1)->View(), "NODELIST")
      << "sorted after all";
  EXPECT_FALSE(TheAreaDatabase().table_modified);
  EXPECT_FALSE(dir.Exists("Kelmo.Bak"));
}

TEST(MainSequenceTest, OnlyTheFirstReportRuns) {
  test::ScratchDir dir;
  test::WriteNode(dir, kTable);
  const test::RunResult r = test::RunKelmo(dir.path(), {"-a", "-lout.lst"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(dir.Exists("OUT.LST"));  // the name was upper-cased with the command line
  EXPECT_FALSE(dir.Exists("updnlink.lst"));
}

}  // namespace
}  // namespace kelmo
