// External programs: the interface steps aside while the program runs, the screen is
// painted again afterwards, and the program's exit code is answered.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "base/external.h"
#include "base/system.h"
#include "console/backend.h"
#include "console/screen.h"
#include "support/test_support.h"

namespace kelmo {
namespace {

using test::ScratchDir;

// A shell script in dir, made executable; answers its path.
std::string Script(const ScratchDir& dir, const std::string& name, const std::string& body) {
  dir.Write(name, "#!/bin/sh\n" + body);
  const std::string path = dir.File(name);
  chmod(path.c_str(), 0755);
  return path;
}

TEST(RunExternal, RepaintsEveryRowAndAnswersTheExitCode) {
  ScratchDir dir;
  MemoryConsole& con = UseMemoryBackend();
  EnterFullScreenMode();
  PutText(0, 0, "top", 0x1F);
  PutText(0, 24, "bottom", 0x70);
  Flush();
  const std::string program = Script(dir, "seven", "exit 7\n");
  EXPECT_EQ(RunExternal(program, ""), 7);
  const std::string after = con.LastFlushOutput();
  for (int r = 1; r <= 25; ++r) {
    EXPECT_NE(after.find("\x1b[" + std::to_string(r) + "H"), std::string::npos) << r;
  }
  EXPECT_EQ(con.ShownRowText(0).substr(0, 3), "top");
  EXPECT_EQ(con.ShownRowText(24).substr(0, 6), "bottom");

  // The exit code is the last program's own, never one left from an earlier run.
  EXPECT_EQ(RunExternal(Script(dir, "zero", "exit 0\n"), ""), 0);
  EXPECT_EQ(RunExternal(program, ""), 7);
  EXPECT_EQ(RunExternal("", "x"), 0);
  SetCommandProcessorForTesting(dir.File("no-shell"));
  EXPECT_EQ(RunExternal(program, ""), 0);
  EXPECT_EQ(LastError(), kErrorFileNotFound);
  SetCommandProcessorForTesting("");
  UseStreamBackend(STDOUT_FILENO);
}

// On a real terminal the program finds it cooked, off the alternate screen and with the
// cursor shown; afterwards the interface has it raw again and repaints it.
TEST(RunExternal, TerminalCookedForTheProgramRawAgainAfter) {
  ScratchDir dir;
  int master = -1;
  int slave = -1;
  winsize ws{};
  ws.ws_col = 80;
  ws.ws_row = 25;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
  const std::string tty = ttyname(slave);
  const auto drain = [master] {
    std::string s;
    char buf[8192];
    pollfd p{master, POLLIN, 0};
    while (poll(&p, 1, 50) > 0) {
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      s.append(buf, static_cast<std::size_t>(n));
    }
    return s;
  };
  // The sequences written follow TERM: these expect an xterm.
  ::setenv("TERM", "xterm-256color", 1);
  UseTerminalBackend(slave, slave);
  EnterFullScreenMode();
  PutText(0, 5, "the list", 0x1F);
  Flush();
  drain();

  const std::string program =
      Script(dir, "probe", "stty -a < \"$1\" > \"$2\"\nprintf 'program output' > \"$1\"\nexit 4\n");
  EXPECT_EQ(RunExternal(program, ArgumentText("", {tty, dir.File("modes")})), 4);
  const std::string modes = dir.Read("modes");
  for (const char* flag : {"icanon", "echo", "isig", "ixon"}) {
    // stty writes a flag that is off with a "-" in front.
    EXPECT_TRUE(std::regex_search(modes, std::regex(std::string("(^|\\s)") + flag + "(\\s|$)")))
        << flag << " off for the program:\n"
        << modes;
  }

  termios t{};
  ASSERT_EQ(tcgetattr(slave, &t), 0);
  EXPECT_FALSE(t.c_lflag & ICANON);
  EXPECT_FALSE(t.c_lflag & ECHO);
  const std::string out = drain();
  const std::size_t left = out.find("\x1b[?1049l");
  const std::size_t program_out = out.find("program output");
  const std::size_t back = out.find("\x1b[?1049h");
  ASSERT_NE(left, std::string::npos) << "the alternate screen was not left";
  ASSERT_NE(program_out, std::string::npos);
  ASSERT_NE(back, std::string::npos) << "the alternate screen did not come back";
  EXPECT_LT(left, program_out);
  EXPECT_LT(program_out, back);
  EXPECT_NE(out.find("the list", back), std::string::npos) << "not repainted";
  EXPECT_NE(out.find("\x1b[2J", back), std::string::npos) << "what the program left is not cleared";

  UseMemoryBackend();
  close(master);
  close(slave);
}

}  // namespace
}  // namespace kelmo
