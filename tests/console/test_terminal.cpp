// The terminal backend driven through a pseudo-terminal: raw modes, the byte stream it
// writes, keys read from it, and the terminal put back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/system.h"
#include "console/backend.h"
#include "console/control_file.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/startup.h"
#include "console/status_line.h"
#include "console/stdio.h"
#include "console/window.h"

namespace kelmo {
namespace {

class PtyTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 30;
    ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
    // The sequences written follow TERM: these expect an xterm.
    ::setenv("TERM", "xterm-256color", 1);
    UseTerminalBackend(slave_, slave_);
  }
  void TearDown() override {
    UseMemoryBackend();
    ::close(master_);
    ::close(slave_);
  }
  // Everything the program wrote so far.
  std::string Output() {
    std::string s;
    char buf[8192];
    pollfd p{master_, POLLIN, 0};
    while (::poll(&p, 1, 50) > 0) {
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) break;
      s.append(buf, static_cast<std::size_t>(n));
    }
    return s;
  }
  termios Modes() {
    termios t{};
    ::tcgetattr(slave_, &t);
    return t;
  }
  int master_ = -1;
  int slave_ = -1;
};

TEST_F(PtyTerminal, RawWhileDrivenCookedAfterwards) {
  termios t = Modes();
  EXPECT_FALSE(t.c_lflag & ICANON);
  EXPECT_FALSE(t.c_lflag & ECHO);
  EXPECT_FALSE(t.c_lflag & ISIG);
  EXPECT_FALSE(t.c_iflag & IXON);
  EXPECT_FALSE(t.c_iflag & ICRNL);
  EXPECT_EQ(ScreenRows(), 30);
  EXPECT_NE(Output().find("\x1b[?1036h"), std::string::npos);

  EnterFullScreenMode();
  HideCursor();
  Flush();
  UseMemoryBackend();  // the terminal backend goes: everything is put back
  t = Modes();
  EXPECT_TRUE(t.c_lflag & ICANON);
  EXPECT_TRUE(t.c_lflag & ECHO);
  const std::string out = Output();
  const std::size_t alt_off = out.rfind("\x1b[?1049l");
  ASSERT_NE(alt_off, std::string::npos);
  EXPECT_NE(out.find("\x1b[?25h", out.rfind("\x1b[?25l")), std::string::npos);
  EXPECT_NE(out.find("\x1b[0m"), std::string::npos);
  EXPECT_GT(out.find("\x1b[?1036r"), alt_off) << "modes are switched off in reverse order";
}

TEST_F(PtyTerminal, FullScreenPaintsUtf8AndColoursInOneWrite) {
  EnterFullScreenMode();
  Output();
  PutText(0, 0, "\xc9\xcd\xbb \x80\xa1", 0x1F);
  Flush();
  const std::string out = Output();
  EXPECT_NE(out.find("\x1b[0;97;44m"), std::string::npos);
  EXPECT_NE(out.find("\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97 \xd0\x90\xd0\xb1"), std::string::npos);
  PutText(3, 0, "!", 0x1F);
  Flush();
  const std::string second = Output();
  EXPECT_NE(second.find('!'), std::string::npos);
  EXPECT_EQ(second.find("\xd0\x90"), std::string::npos) << "unchanged cells were rewritten";
}

TEST_F(PtyTerminal, KeysComeThroughTheDecoder) {
  ASSERT_EQ(::write(master_, "\x1b[1;5A", 6), 6);
  EXPECT_EQ(GetKey(), 0x8400);
  ASSERT_EQ(::write(master_, "\x03", 1), 1);  // Ctrl-C is a key, not a signal
  EXPECT_EQ(GetKey(), 0x2E03);
  ASSERT_EQ(::write(master_, "\r", 1), 1);
  EXPECT_EQ(GetKey(), kKeyEnter);
}

TEST_F(PtyTerminal, StepAsideAndTakeBack) {
  EnterFullScreenMode();
  PutText(0, 0, "kept", 7);
  Flush();
  Output();
  TerminalStepAside();
  EXPECT_TRUE(Modes().c_lflag & ICANON);
  const std::string aside = Output();
  EXPECT_NE(aside.find("\x1b[?1049l"), std::string::npos);
  EXPECT_NE(aside.find("\x1b[?25h"), std::string::npos);
  TerminalTakeBack();
  EXPECT_FALSE(Modes().c_lflag & ICANON);
  const std::string back = Output();
  EXPECT_NE(back.find("\x1b[?1049h"), std::string::npos);
  EXPECT_NE(back.find("kept"), std::string::npos) << "the screen is repainted";
}

TEST_F(PtyTerminal, RepaintAfterUnknownContentsClearsOnlyTheFullScreen) {
  PutText(0, 0, "line", 7);
  Flush();
  Output();
  ReloadFromConsole();  // in line mode the shell's screen is not ours to clear
  Flush();
  EXPECT_EQ(Output().find("\x1b[2J"), std::string::npos);

  EnterFullScreenMode();
  PutText(0, 0, "full", 7);
  Flush();
  Output();
  ReloadFromConsole();
  Flush();
  const std::string out = Output();
  const std::size_t clear = out.find("\x1b[2J");
  ASSERT_NE(clear, std::string::npos) << "a wider terminal keeps old text right of column 80";
  EXPECT_GT(out.find("full"), clear) << "cleared first, then repainted, in one write";
  PutText(0, 0, "x", 7);
  Flush();
  EXPECT_EQ(Output().find("\x1b[2J"), std::string::npos) << "only once";
}

// One CR LF per line end, as written: the terminal's own output processing adds no CR.
TEST_F(PtyTerminal, LineEndsReachTheTerminalAsOneCrLf) {
  Output();
  OutLine("first");
  Out("second\nthird");
  TeletypeWrite("\r\n");
  EXPECT_EQ(Output(), "first\r\nsecond\r\nthird\r\n");
}

// A size found after an outside program: narrower than 80 columns, the full screen shows one
// line saying so instead of a wrapped screen; 80 columns again, it is all painted back. A
// new height is laid out by the next key wait.
TEST_F(PtyTerminal, ANarrowTerminalShowsANoticeAndANewHeightComesWithTheNextKey) {
  EnterFullScreenMode();
  PutText(0, 0, "kept", 0x1F);
  Flush();
  Output();
  const auto resize = [&](int columns, int rows) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(columns);
    ws.ws_row = static_cast<unsigned short>(rows);
    ASSERT_EQ(::ioctl(master_, TIOCSWINSZ, &ws), 0);
    TerminalStepAside();
    TerminalTakeBack();
  };
  resize(60, 30);
  const std::string narrow = Output();
  EXPECT_NE(narrow.find("Kelmo-ED needs 80 columns (now 60)"), std::string::npos) << narrow;
  EXPECT_EQ(narrow.find("kept"), std::string::npos);
  PutText(0, 1, "more", 0x1F);
  Flush();
  EXPECT_EQ(Output(), "") << "nothing more while it is narrow";
  resize(80, 33);
  const std::string wide = Output();
  EXPECT_NE(wide.find("kept"), std::string::npos);
  EXPECT_NE(wide.find("more"), std::string::npos);
  EXPECT_EQ(ScreenRows(), 30) << "the height changes at a key wait";
  ASSERT_EQ(::write(master_, "\r", 1), 1);
  EXPECT_EQ(GetKey(), kKeyEnter);
  EXPECT_EQ(ScreenRows(), 33);
  LeaveFullScreenMode();
}

TEST_F(PtyTerminal, LineModeStreamsTextAndClearsToEnd) {
  Output();
  TeletypeWrite("\rLoading \x80");
  ClearToEol();
  EXPECT_EQ(Output(), "\rLoading \xd0\x90\x1b[K");
}

// What the probe step saw, written straight to the terminal between the other exit steps.
void ProbeStep() {
  const std::string seen =
      "<probe cwd=" + GetDir().str() + " full=" + (FullScreenMode() ? "1" : "0") + ">";
  (void)!::write(STDOUT_FILENO, seen.data(), seen.size());
}

// The program's start-up on the pty, a partial line, the full-screen interface, another
// working directory, and an exit from there.
[[noreturn]] void StartAndExitFromFullScreen(int tty) {
  ::dup2(tty, STDIN_FILENO);
  ::dup2(tty, STDOUT_FILENO);
  StartUp();
  RegisterExitStep(ProbeStep);
  std::string a0 = "kelmo-ed";
  char* argv[] = {a0.data(), nullptr};
  SystemStartUp(1, argv);
  FinishStartUp();
  Out("partial line");
  BeginFullScreen();
  WriteAt(1, 1, "inside", 0x1F);
  Flush();
  (void)!::chdir("/");
  std::exit(0);
}

// At exit: the full-screen interface goes first, then the start directory comes back, then
// a line end (the cursor was not in column 0) and the last flush, and the terminal is put
// back at the very end.
TEST_F(PtyTerminal, ExitStepsRunInReverseOrder) {
  char start[4096];
  ASSERT_TRUE(::getcwd(start, sizeof start));
  Output();
  EXPECT_EXIT(StartAndExitFromFullScreen(slave_), ::testing::ExitedWithCode(0), "");
  const std::string out = Output();
  const std::size_t alt_on = out.find("\x1b[?1049h");
  const std::size_t alt_off = out.find("\x1b[?1049l", alt_on);
  const std::size_t probe = out.find(std::string("<probe cwd=") + start + " full=0>");
  const std::size_t line_end = out.find("\r\n", probe);
  const std::size_t put_back = out.find("\x1b[?1036r", probe);
  ASSERT_NE(alt_on, std::string::npos) << out;
  ASSERT_NE(out.find("partial line"), std::string::npos);
  ASSERT_NE(alt_off, std::string::npos);
  ASSERT_NE(probe, std::string::npos) << "start directory not restored before the console steps";
  EXPECT_LT(alt_off, probe) << "the full-screen interface was not switched off first";
  ASSERT_NE(line_end, std::string::npos) << "no line end after the partial line";
  ASSERT_NE(put_back, std::string::npos);
  EXPECT_LT(line_end, put_back);
  EXPECT_EQ(out.find("inside", alt_off), std::string::npos) << "painted after leaving";
}

// Mouse reporting follows the full-screen interface: on after the alternate screen, off before
// it goes, off around an outside program and on again after it, never with MOUSE NO; a click
// on a zone arrives as the zone's key.
TEST_F(PtyTerminal, MouseReportingFollowsTheFullScreen) {
  const std::string on = "\x1b[?1000h\x1b[?1002h\x1b[?1015h\x1b[?1006h";
  const std::string off = "\x1b[?1006l\x1b[?1015l\x1b[?1002l\x1b[?1000l";
  ResetControlSettings();
  Output();
  BeginFullScreen();
  std::string out = Output();
  ASSERT_NE(out.find(on), std::string::npos) << out;
  EXPECT_LT(out.find("\x1b[?1049h"), out.find(on));

  SetZone(3, 2, 10, 2, kKeyF5);
  const std::string click = "\x1b[<0;5;2M\x1b[<0;5;2m";
  ASSERT_EQ(::write(master_, click.data(), click.size()), static_cast<ssize_t>(click.size()));
  ASSERT_EQ(::write(master_, "\r", 1), 1);
  EXPECT_EQ(GetKey(), kKeyF5);
  EXPECT_EQ(GetKey(), kKeyEnter);

  TerminalStepAside();
  out = Output();
  ASSERT_NE(out.find(off), std::string::npos) << "the outside program gets no reports";
  EXPECT_LT(out.find(off), out.find("\x1b[?1049l"));
  TerminalTakeBack();
  out = Output();
  ASSERT_NE(out.find(on), std::string::npos);
  EXPECT_LT(out.find("\x1b[?1049h"), out.find(on));

  UseMemoryBackend();  // the terminal is put back as the program ends
  out = Output();
  ASSERT_NE(out.find(off), std::string::npos);
  EXPECT_LT(out.find(off), out.find("\x1b[?1049l"));
  EndFullScreen();
}

TEST_F(PtyTerminal, MouseNoSwitchesNoReportingOn) {
  ResetControlSettings();
  MutableSettings().mouse = false;
  Output();
  BeginFullScreen();
  EndFullScreen();
  const std::string out = Output();
  EXPECT_NE(out.find("\x1b[?1049h"), std::string::npos);
  EXPECT_EQ(out.find("\x1b[?1000h"), std::string::npos);
  ResetControlSettings();
}

// The answer to the start-up cursor question is taken out of what was read; typed keys stay.
TEST(CursorReportTest, FoundAndTakenOut) {
  struct Case {
    std::string bytes;
    bool found;
    int column;
    std::string rest;
  } cases[] = {
      {"\x1b[3;7R", true, 7, ""},
      {"ab\x1b[12;1Rc", true, 1, "abc"},
      {"\x1b[A\x1b[1;80R", true, 80, "\x1b[A"},  // an arrow key typed before it
      {"\x1b[1;2", false, 0, "\x1b[1;2"},        // not complete yet
      {"\x1b[5R", false, 0, "\x1b[5R"},
      {"\x1b[0;5R", false, 0, "\x1b[0;5R"},
      {"\x1b[1;999999R", false, 0, "\x1b[1;999999R"},
      {"\x1b[1;2;3R", false, 0, "\x1b[1;2;3R"},
      {"x", false, 0, "x"},
  };
  for (const Case& c : cases) {
    std::string bytes = c.bytes;
    int column = 0;
    EXPECT_EQ(TakeCursorReport(bytes, column), c.found) << c.bytes;
    EXPECT_EQ(column, c.column) << c.bytes;
    EXPECT_EQ(bytes, c.rest) << c.bytes;
  }
}

}  // namespace
}  // namespace kelmo
