/*
 * Exercises the process side of the program: environment lookup, start-up state, building command
 * lines and running other programs. ArgumentText and ShellQuote turn file names into shell text,
 * RunProgram passes such text to the command processor, and LastError and LastExitCode then tell a
 * shell that did not start from a program that failed. Environment, working directory and the
 * chosen command processor belong to the whole process, so tests that replace the processor set it
 * back.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/system.h"
#include "console/backend.h"
#include "console/screen.h"
#include "console/startup.h"
#include "support/test_support.h"

extern char** environ;  // NOLINT

namespace kelmo {
namespace {

using test::ScratchDir;

std::string Cwd() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? buf : "";
}

TEST(Environment, LookupIgnoresCaseButPrefersTheExactName) {
  ASSERT_EQ(setenv("KELMO_SYS_VAR", "upper", 1), 0);
  EXPECT_EQ(EnvValue("kelmo_sys_var"), "upper");
  EXPECT_EQ(EnvValue("KELMO_SYS_VAR"), "upper");
  // Now both spellings exist and each name finds its own; the other spelling is used only when the
  // exact one is missing.
  ASSERT_EQ(setenv("kelmo_sys_var", "lower", 1), 0);
  EXPECT_EQ(EnvValue("kelmo_sys_var"), "lower");
  EXPECT_EQ(EnvValue("KELMO_SYS_VAR"), "upper");
  ASSERT_EQ(setenv("KELMO_SYS_EMPTY", "", 1), 0);
  EXPECT_EQ(EnvValue("KELMO_SYS_EMPTY"), "");
  EXPECT_EQ(EnvValue("KELMO_SYS_NOT_SET_AT_ALL"), "");
  EXPECT_EQ(EnvValue(""), "");
  EXPECT_EQ(EnvValue("KELMO_SYS_VAR=upper"), "");  // a name never holds "="
  unsetenv("kelmo_sys_var");

  const int n = EnvironmentCount();
  ASSERT_GT(n, 0);
  bool seen = false;
  // Entries count from 1 to n, as NAME=value; 0 and n + 1 lie outside and give an empty string.
  for (int i = 1; i <= n; ++i) seen |= EnvironmentEntry(i) == "KELMO_SYS_VAR=upper";
  EXPECT_TRUE(seen);
  EXPECT_EQ(EnvironmentEntry(0), "");
  EXPECT_EQ(EnvironmentEntry(n + 1), "");
}

TEST(StartUp, RemembersArgumentsAndStartDirectory) {
  ScratchDir dir;
  // Read before SystemStartUp, which notes the directory current at that moment; the later chdir
  // must not change it.
  const std::string start = Cwd();
  std::string a0 = "kelmo-ed", a1 = "-sn";
  char* argv[] = {a0.data(), a1.data(), nullptr};
  SystemStartUp(2, argv);
  EXPECT_EQ(CommandLineCount(), 2);
  EXPECT_EQ(CommandLineArg(0), "kelmo-ed");
  EXPECT_EQ(CommandLineArg(1), "-sn");
  EXPECT_EQ(CommandLineArg(2), "");
  EXPECT_EQ(CommandLineArg(-1), "");
  EXPECT_EQ(StartDirectory(), start);
  EXPECT_GT(StartMemory(), 0u);

  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  RestoreStartDirectory();
  EXPECT_EQ(Cwd(), start);

  // It is also an exit step.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  // Runs the registered steps without ending the process, so the directory can be checked here.
  RunExitSteps();
  EXPECT_EQ(Cwd(), start);
}

TEST(StartUp, ProgramPathIsThisExecutable) {
  const std::string path = ProgramPath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  EXPECT_NE(path.find("test_system"), std::string::npos);
  // The directory keeps its last slash: /a/b/test_system gives /a/b/.
  EXPECT_EQ(ProgramDir(), path.substr(0, path.rfind('/') + 1));
}

TEST(CommandLine, QuotingAndForm) {
  EXPECT_EQ(ShellQuote("plain"), "'plain'");
  EXPECT_EQ(ShellQuote(""), "''");
  // A single quote cannot stand inside single quotes, so the text is closed, an escaped quote put
  // in and the text reopened.
  EXPECT_EQ(ShellQuote("it's"), "'it'\\''s'");
  EXPECT_EQ(ProgramCommand("/opt/my tools/unz", "-a"), "'/opt/my tools/unz' -a");
  EXPECT_EQ(ProgramCommand("/opt/my tools/unz", ""), "'/opt/my tools/unz'");
  EXPECT_EQ(ProgramCommand("\"/opt/x y/less\"", "-R"), "\"/opt/x y/less\" -R");
  // The leading text stays raw and only the names are quoted; its own trailing blank is not
  // doubled.
  EXPECT_EQ(ArgumentText("x -y ", {"/in/a b.zip", "M$.TXT"}), "x -y '/in/a b.zip' 'M$.TXT'");
  EXPECT_EQ(ArgumentText("", {"f"}), "'f'");
  EXPECT_EQ(ArgumentText("-o", {}), "-o");
}

class RunProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A program whose path holds a blank; it records its arguments, one per line.
    program = dir.path() + "/my tools/record args";
    // Exit code 3 can be told from both success and the shell's own 127; without arguments the
    // output file is created but stays empty.
    dir.Write("my tools/record args",
              "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$KELMO_ARGS_OUT\"\n"
              "exit 3\n");
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    ASSERT_EQ(setenv("KELMO_ARGS_OUT", dir.File("args.out").c_str(), 1), 0);
  }
  void TearDown() override { SetCommandProcessorForTesting(""); }
  ScratchDir dir;
  std::string program;
};

TEST_F(RunProgramTest, OutsideTextIsNeverExecuted) {
  const std::string marker = dir.File("marker");
  // Each text would create its own marker file if the shell interpreted it. Quoted, the five
  // arrive word for word after -x, one line each.
  const std::vector<std::string> hostile = {
      "$(touch " + marker + "1)",     "`touch " + marker + "2`",
      "a; touch " + marker + "3",     "it's \"quoted\" | touch " + marker + "4",
      "x && touch " + marker + "5 #",
  };
  const std::string args =
      ArgumentText("-x", {hostile[0], hostile[1], hostile[2], hostile[3], hostile[4]});
  ASSERT_TRUE(RunProgram(program, args));
  EXPECT_EQ(LastError(), 0u);
  EXPECT_EQ(LastExitCode(), 3);
  std::string expected = "-x\n";
  for (const std::string& h : hostile) expected += h + "\n";
  EXPECT_EQ(dir.Read("args.out"), expected);
  for (int i = 1; i <= 5; ++i) EXPECT_FALSE(dir.Exists("marker" + std::to_string(i))) << i;
}

TEST_F(RunProgramTest, ExitCodesAndFailures) {
  ASSERT_TRUE(RunProgram("/bin/sh", "-c 'exit 0'"));
  EXPECT_EQ(LastExitCode(), 0);
  ASSERT_TRUE(RunProgram(program, ""));
  EXPECT_EQ(LastExitCode(), 3);
  EXPECT_EQ(dir.Read("args.out"), "");
  // The shell runs but the program is not there: the shell's own code.
  ASSERT_TRUE(RunProgram(dir.File("no such program"), ""));
  EXPECT_EQ(LastError(), 0u);
  EXPECT_EQ(LastExitCode(), 127);
  // Killed by a signal: 128 + the signal, as a shell reports it.
  ASSERT_TRUE(RunProgram("/bin/sh", "-c 'kill -9 $$'"));
  EXPECT_EQ(LastExitCode(), 128 + 9);

  // Nothing to run: nothing happens.
  EXPECT_FALSE(RunProgram("", "-x"));
  // Still the code of the killed shell, 128 + 9, as nothing was run.
  EXPECT_EQ(LastExitCode(), 137);

  // The command processor cannot be started.
  SetCommandProcessorForTesting(dir.File("no-shell"));
  EXPECT_FALSE(RunProgram(program, ""));
  EXPECT_EQ(LastError(), kErrorFileNotFound);
  // A failed start resets the code to 0, unlike the empty program name above.
  EXPECT_EQ(LastExitCode(), 0);
}

// The screen is flushed before the program runs; afterwards what it left on the terminal is
// unknown, so every row is painted again.
TEST_F(RunProgramTest, ScreenFlushedBeforeAndRepaintedAfter) {
  MemoryConsole& con = UseMemoryBackend();
  EnterFullScreenMode();
  Flush();
  // Not flushed here, so RunProgram has to show it.
  PutText(0, 3, "drawn", 0x1F);
  ASSERT_TRUE(RunProgram(program, ""));
  EXPECT_EQ(con.ShownRowText(3).substr(0, 5), "drawn");
  const std::string after = con.LastFlushOutput();
  // Only one row was drawn, yet each row must be addressed; the sequences count rows from 1.
  for (int r = 1; r <= 25; ++r) {
    EXPECT_NE(after.find("\x1b[" + std::to_string(r) + "H"), std::string::npos) << r;
  }
  EXPECT_NE(after.find("drawn"), std::string::npos);
  UseStreamBackend(STDOUT_FILENO);  // the other tests read standard output
}

TEST_F(RunProgramTest, ProgramInheritsNoOtherDescriptors) {
  dir.Write("fds", "#!/bin/sh\nls /proc/self/fd > \"$KELMO_ARGS_OUT\"\n");
  ASSERT_EQ(chmod(dir.File("fds").c_str(), 0755), 0);
  const int fd = open(dir.File("fds").c_str(), O_RDONLY);  // no close-on-exec
  // With 0 to 2 the descriptor would be one the child has anyway, and the count below would prove
  // nothing.
  ASSERT_GE(fd, 3);
  ASSERT_TRUE(RunProgram(dir.File("fds"), ""));
  close(fd);
  const std::string listed = dir.Read("args.out");
  // 0, 1, 2 and the descriptor ls itself uses for the directory.
  int count = 0;
  for (char c : listed) count += c == '\n';
  EXPECT_LE(count, 4) << listed;
}

TEST(CommandProcessor, SilentWhenUsableOneLineOtherwise) {
  ScratchDir dir;
  const auto check = [] {
    testing::internal::CaptureStdout();
    CheckCommandProcessor();
    return testing::internal::GetCapturedStdout();
  };
  EXPECT_EQ(check(), "");
  SetCommandProcessorForTesting(dir.File("sh"));
  EXPECT_EQ(check(), "Error: Invalid value of COMSPEC environment variable\n");
  // Now the file exists but has no execute right, which must give the same message as a missing
  // one.
  dir.Write("sh", "not executable");
  EXPECT_EQ(check(), "Error: Invalid value of COMSPEC environment variable\n");
  SetCommandProcessorForTesting("");
}

}  // namespace
}  // namespace kelmo
