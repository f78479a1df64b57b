/*
 * Checks the program's path from the typed arguments to its exit code. The first tests call the
 * text functions directly: arguments are joined into one command text of at most 255 characters,
 * then searched for options. The death tests check that fatal endings print their report before
 * the registered exit steps run. The remaining tests run the whole program in a scratch directory
 * and judge it by exit code, output and the files left behind. One of them calls ProgramMain in
 * the test process, with a scripted console, so that the area database can be examined afterwards.
 */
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

// The arguments are taken by value because argv needs writable char pointers; the copies live
// until GatherCommandText has returned its Text. The program name fills slot 0, so the words under
// test start at index 1, as in a real argv.
Text Gather(std::vector<std::string> args) {
  std::vector<char*> argv;
  static char program[] = "kelmo-ed";
  argv.push_back(program);
  for (std::string& a : args) argv.push_back(a.data());
  return GatherCommandText(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandTextTest, GathersAsTypedAndJoins) {
  struct Case {
    std::vector<std::string> args;
    std::string want;
  };
  // Blanks around and inside words shrink to one, and an empty argument leaves no trace. No
  // arguments and blank arguments both give a single blank rather than an empty text. Letter case
  // and bytes above 0x7F pass through unchanged.
  const std::vector<Case> cases = {
      {{}, " "},
      {{"-sn"}, " -sn"},
      {{"-UAareas.lst", "-SN"}, " -UAareas.lst -SN"},
      {{"  -sn  ", "", "   -x"}, " -sn -x"},
      {{"a    b"}, " a b"},
      {{"-l\xA0\xE5"}, " -l\xA0\xE5"},
      {{" ", "  "}, " "},
  };
  for (const Case& c : cases) EXPECT_EQ(Gather(c.args).str(), c.want);
}

TEST(CommandTextTest, CutsAt255) {
  const Text t = Gather({std::string(300, 'a'), "-SN"});
  EXPECT_EQ(t.size(), 255u);
  EXPECT_EQ(t.str(), " " + std::string(254, 'a'));
  // What lies beyond 255 characters is lost; the blanks squeezed afterwards give no room back.
  const Text u = Gather({std::string(250, 'b'), "-sn", "-x"});
  // The leading blank and 250 letters make 251 characters and " -sn" fills the text to exactly
  // 255, so " -x" is dropped whole.
  EXPECT_EQ(u.str(), " " + std::string(250, 'b') + " -sn");
  const Text v = Gather({std::string(250, 'c'), "", "", "-sn"});
  // The two empty arguments still cost a blank each before squeezing: 251 + 3 blanks + "-" is 255,
  // so "sn" is cut off. Squeezing then shortens the text but does not bring "sn" back.
  EXPECT_EQ(v.str(), " " + std::string(250, 'c') + " -");
}

// Options are case-free, in any national letters; only whole option texts match.
TEST(CommandTextTest, OptionsAreFoundWithoutRegardToCase) {
  struct Case {
    const char* command;
    const char* option;
    // Index of the blank in front of the option, not of its dash: in " -sn -Lx" that is 4. The
    // blank is part of what is searched for, which is why "-l" inside " -x-l" is not found.
    std::size_t at;
  } cases[] = {
      {" -la.lst", " -L", 0},   {" -sn -Lx", " -L", 4},  {" -x-l", " -L", Text::npos},
      {" -Lfoo", " -l", 0},     {"", " -L", Text::npos}, {" -", " -L", Text::npos},
      {" -s\xE5 -l", " -L", 4},
  };
  for (const Case& c : cases) EXPECT_EQ(FindOption(Text(c.command), c.option), c.at) << c.command;
}

// The program writes to standard output; the death tests read standard error.
void ToStderr() {
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
}

// A visible mark that the atexit steps ran; an ending through std::_Exit would leave it out of the
// output.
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
  // Here the report comes through the installed new-handler, which receives no arguments, so the
  // place it names has to be set beforehand with SetFailurePlace. Should no handler be installed,
  // the exit code 1 fails the test.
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

// The first report starts the exit steps, and the step registered here calls the handler again.
// The second report carries no place, and the code must remain 220 although the process is already
// exiting.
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
  // 45 is the length of the banner, counting the leading carriage return and the newline; change
  // both together.
  EXPECT_EQ(r.out.substr(0, 45), "\rKelmo-ED  v.3.3  Kelmo areas manager/EDitor\n");
  EXPECT_NE(r.out.find("Kelmo-ED [-E] [-U{AN}arealist.lst] [-S{ACNPGU}]"), std::string::npos);
  EXPECT_NE(r.out.find("--help"), std::string::npos);
  EXPECT_NE(r.out.find("--version"), std::string::npos);
  EXPECT_EQ(r.out.find("Error"), std::string::npos);
}

// One area only, with CRLF line ends; tests compare the file with this text byte for byte to show
// that it was not rewritten.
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
    int exit_code;
    std::string tail;  // the end of the output
  };
  const std::string nothing = "Nothing was saved.\n";
  // Leftover words are reported after the options have run, so "-sn junk" sorts first and still
  // saves nothing. With "-x -l" the report runs and the program ends normally. Among reports the
  // order -L, -A, -R decides, not the order typed: "-R -A" runs -A and leaves out -R.
  for (const Case& c : std::vector<Case>{
           {{"-x"}, 99, "Use bad command: -x\n" + nothing},
           {{"-h"}, 99, "Use bad command: -h\n" + nothing},
           {{"foo", "  -q"}, 99, "Use bad command: foo -q\n" + nothing},
           {{"-sn", "junk"}, 99, "Sorting by name...\nUse bad command: junk\n" + nothing},
           {{"-x", "-l"}, 0, "Done\n"},
           {{"-lout.lst", "-a", "-r"},
            0,
            "Left out: -A -R (only the first of -L, -A, -R runs at a time)\nDone\n"},
           {{"-R", "-A"},
            0,
            "Left out: -R (only the first of -L, -A, -R runs at a time)\nDone\n"}}) {
    test::ScratchDir dir;
    test::WriteNode(dir, kTable);
    const test::RunResult r = test::RunKelmo(dir.path(), c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
    // Without this guard a shorter output would make the unsigned subtraction below wrap, and
    // substr would throw instead of showing the output.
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
  // 2 + 252 characters plus the leading blank make exactly 255.
  const std::string word = "-x" + std::string(252, 'a');
  test::RunResult r = test::RunKelmo(dir.path(), {word});
  EXPECT_EQ(r.exit_code, 99) << r.out;
  const std::string tail = "Use bad command: " + word + "\nNothing was saved.\n";
  ASSERT_GE(r.out.size(), tail.size()) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);

  // 4 + 1 + 237 + 13 = 255 characters; the report's name is the last word.
  r = test::RunKelmo(dir.path(), {"-sn", std::string(237, 'f'), "-lreport.lst"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  // Losing even the last character would give the report another name, so this file would be
  // missing.
  EXPECT_TRUE(dir.Exists("report.lst")) << r.out;
}

// On a terminal the area manager runs and ends the command line: the sort after it never runs,
// and the table it left unchanged is not saved.
TEST(MainSequenceTest, EditorOnATerminalEndsTheCommandLine) {
  test::ScratchDir dir;
  // The second area, ABC, sorts before NODELIST, so a sort by name would visibly change the order.
  test::WriteNode(dir, std::string(kTable) + "=\r\nAREA ABC\r\nPATH /abc\r\n");
  // The backend and its key must be in place before ProgramMain starts, since the area manager
  // reads its keys from there.
  MemoryConsole& console = UseMemoryBackend();
  console.PushKey(kKeyEsc);
  std::vector<std::string> args = {"kelmo-ed", "-E", "-SN"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  {
    const test::InDir here(dir.path());
    EXPECT_EQ(ProgramMain(static_cast<int>(argv.size()), argv.data()), ExitCode::kNormal);
  }
  // Esc was consumed, and the next check shows that no further key was asked for once the script
  // had run out.
  EXPECT_EQ(console.ScriptLeft(), 0u);
  EXPECT_EQ(console.EndOfScriptKeys(), 0) << "the area manager did not end on Esc";
  EXPECT_EQ(TheAreaDatabase().area_table->Count(), 2);
  EXPECT_EQ(TheAreaDatabase().area_table->At<AreaRecord>(1)->View(), "NODELIST")
      << "sorted after all";
  EXPECT_FALSE(TheAreaDatabase().table_modified);
  EXPECT_FALSE(dir.Exists("Kelmo.Bak"));
}

// -a is typed first, yet the -l report is the one that runs. Options match in either case, but the
// file name keeps its typed letters.
TEST(MainSequenceTest, OnlyTheFirstReportRuns) {
  test::ScratchDir dir;
  test::WriteNode(dir, kTable);
  const test::RunResult r = test::RunKelmo(dir.path(), {"-a", "-lout.lst"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(dir.Exists("out.lst"));  // as typed
  EXPECT_FALSE(dir.Exists("updnlink.lst"));
}

}  // namespace
}  // namespace kelmo
