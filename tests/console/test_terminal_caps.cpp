// What the terminfo database says a terminal has, and the bytes the renderer and the terminal
// backend write for it: nothing the terminal lacks, and still the screen on it.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "console/backend.h"
#include "console/key_decoder.h"
#include "console/mouse.h"
#include "console/screen.h"
#include "console/terminal_caps.h"
#include "support/vt_screen.h"

namespace kelmo {
namespace {

// Compares the capabilities derived from terminfo with a table, then follows them outward:
// attributes into SGR parameters, key strings through a KeyDecoder, and whole frames through a
// TerminalRenderer into a VtScreen that must show the same text. The TermPty tests run the real
// backend on a pseudo-terminal and read what it wrote from the master end. TERM has to be set
// before the backend is chosen, which Start does. The expectations rest on the terminfo entries
// installed on the machine.
struct CapsCase {
  const char* term;
  bool multiplexer;
  bool move_cursor;
  int colors;
  bool alt_screen;
  bool mouse;
  bool shape;
  bool scroll;
  bool lines;
  bool erase;
  bool repeat;
};

TEST(TerminalCaps, ReadFromTheDatabase) {
  // One entry appears twice: inside a multiplexer only repeat is lost. The screen and tmux entries
  // lose it without the flag. An unknown or empty name must turn everything off instead of
  // failing.
  const CapsCase cases[] = {
      {"xterm-256color", false, true, 16, true, true, true, true, true, true, true},
      {"xterm-256color", true, true, 16, true, true, true, true, true, true, false},
      {"tmux-256color", false, true, 16, true, true, true, true, true, true, false},
      {"screen", false, true, 8, true, true, false, true, true, true, false},
      {"linux", false, true, 8, false, true, false, true, true, true, false},
      {"vt100", false, true, 0, false, false, false, true, false, false, false},
      {"dumb", false, false, 0, false, false, false, false, false, false, false},
      {"no-such-terminal-kelmo", false, false, 0, false, false, false, false, false, false, false},
      {"", false, false, 0, false, false, false, false, false, false, false},
  };
  for (const CapsCase& c : cases) {
    SCOPED_TRACE(std::string(c.term) + (c.multiplexer ? " in tmux" : ""));
    const TerminalCaps caps = TerminalCapsFor(c.term, c.multiplexer);
    EXPECT_EQ(caps.move_cursor, c.move_cursor);
    EXPECT_EQ(caps.colors, c.colors);
    EXPECT_EQ(caps.alt_screen, c.alt_screen);
    EXPECT_EQ(caps.mouse, c.mouse);
    EXPECT_EQ(caps.cursor_shape, c.shape);
    EXPECT_EQ(caps.scroll_region, c.scroll);
    EXPECT_EQ(caps.insert_delete_lines, c.lines);
    EXPECT_EQ(caps.erase_runs, c.erase);
    EXPECT_EQ(caps.repeat, c.repeat);
  }
}

TEST(TerminalCaps, FewerColoursBecomeBoldAndReverse) {
  TerminalCaps eight = FullTerminalCaps();
  eight.colors = 8;
  TerminalCaps mono = FullTerminalCaps();
  mono.colors = 0;
  // The low four bits are the foreground, the high four the background, with red and blue swapped
  // against ANSI order. So 0x1F is foreground 15, written as bold plus 37, on background 1,
  // written as 44. In monochrome, backgrounds 3 and 7 become reverse while 0, 1 and 4 do not.
  const struct {
    Attribute attr;
    const char* eight;
    const char* mono;
  } cases[] = {
      {0x1F, "0;1;37;44", "0;1"},    // bright text on blue: bold
      {0x30, "0;30;46", "0;7"},      // the bar, black on cyan: reversed
      {0x3E, "0;1;33;46", "0;1;7"},  // a hot letter on the bar
      {0xF0, "0;30;47", "0;7"},      // bright background: its plain colour
      {0x9F, "0;1;37;44", "0;1"},    // bright blue background stays dark
      {0x08, "0;30;40", "0"},        // shadows are not bold
      {0x4F, "0;1;37;41", "0;1"},    // the error window
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SgrFor(c.attr, eight), c.eight) << int{c.attr};
    EXPECT_EQ(SgrFor(c.attr, mono), c.mono) << int{c.attr};
    // With full capabilities both forms must agree, so passing caps changes nothing for a terminal
    // that has it all.
    EXPECT_EQ(SgrFor(c.attr, FullTerminalCaps()), SgrFor(c.attr));
  }
}

// Every key string of the real entries comes back as its key, through the families or the
// fallback; a terminal the database does not know has none.
TEST(TerminalCaps, KeyStringsOfTheEntriesDecodeToTheirKeys) {
  const std::pair<const char*, std::uint8_t> scans[] = {
      {"kf1", 0x3B},   {"kf2", 0x3C},   {"kf3", 0x3D},   {"kf4", 0x3E},   {"kf5", 0x3F},
      {"kf6", 0x40},   {"kf7", 0x41},   {"kf8", 0x42},   {"kf9", 0x43},   {"kf10", 0x44},
      {"kf11", 0x85},  {"kf12", 0x86},  {"kcuu1", 0x48}, {"kcud1", 0x50}, {"kcub1", 0x4B},
      {"kcuf1", 0x4D}, {"khome", 0x47}, {"kend", 0x4F},  {"kpp", 0x49},   {"knp", 0x51},
      {"kich1", 0x52}, {"kdch1", 0x53},
  };
  // Both returns must have the same type for the lambda's result to be deduced, hence the typed
  // zero. ADD_FAILURE is not fatal, so the remaining strings are still checked.
  const auto scan_of = [&](const std::string& name) {
    for (const auto& [n, scan] : scans) {
      if (name == n) return scan;
    }
    ADD_FAILURE() << "asked for " << name;
    return std::uint8_t{0};
  };
  for (const char* term : {"xterm-256color", "linux", "vt100", "screen", "tmux-256color"}) {
    SCOPED_TRACE(term);
    const TerminalKeyStrings keys = TerminalKeyStringsFor(term);
    // A nearly empty list would let the loop below pass while checking next to nothing.
    EXPECT_GE(keys.size(), 4u) << "at least the arrows";
    for (const TerminalKeyString& k : keys) {
      SCOPED_TRACE(k.name);
      // A fresh decoder for each string keeps state left by one key from affecting the next.
      KeyDecoder d;
      d.SetTerminalKeys(keys);
      d.Feed(k.bytes);
      // Nothing follows the string, so any wait for a longer sequence has to end before the key is
      // asked for.
      d.Expire();
      ASSERT_TRUE(d.HasKey());
      const KeyEvent e = d.TakeKey();
      // vt100's kf5..kf10 are its keypad's application codes: the families read them so.
      const bool keypad = std::string_view(term) == "vt100" && e.ch >= '0' && e.ch <= '9';
      if (keypad) {
        // These are string comparisons: "kf10" sorts before "kf5", so the range misses it and it
        // needs its own test.
        EXPECT_TRUE((k.name >= "kf5" && k.name <= "kf9") || k.name == "kf10");
      } else {
        EXPECT_EQ(e.scan, scan_of(k.name));
      }
      EXPECT_FALSE(e.shift || e.ctrl || e.alt);
      // A leftover key would mean that part of the string was also read as ordinary characters.
      EXPECT_FALSE(d.HasKey());
    }
  }
  EXPECT_EQ(TerminalKeyStringsFor("linux").front().bytes, "\x1b[[A") << "its own F1";
  EXPECT_TRUE(TerminalKeyStringsFor("dumb").empty());
  EXPECT_TRUE(TerminalKeyStringsFor("no-such-terminal-kelmo").empty());
  EXPECT_TRUE(TerminalKeyStringsFor("").empty());
}

// A framed list with a bar, drawn from item `first` on.
std::vector<std::vector<Cell>> ListScreen(int first, int bar) {
  std::vector<std::vector<Cell>> rows(25, std::vector<Cell>(kScreenColumns, Cell{' ', 0x1F}));
  for (int c = 0; c < kScreenColumns; ++c) rows[0][c] = Cell{0xCD, 0x1F};
  for (int r = 1; r < 24; ++r) {
    // The text depends only on the item number, so a scrolled row is the same row elsewhere, while
    // neighbours differ: item 1 gives 7919, item 2 gives 15838 % 10007 = 5831.
    const std::string text = " AREA." + std::to_string(first + r) + " files of " +
                             std::to_string((first + r) * 7919 % 10007);
    const Attribute attr = r == bar ? 0x30 : 0x1B;
    for (int c = 0; c < kScreenColumns; ++c) {
      // Item 1's text is 21 characters long, which leaves columns 21 to 77 as one run of blanks
      // for the renderer to erase. The last two columns keep the frame's colour even on the bar's
      // row.
      rows[r][c] = Cell{c < static_cast<int>(text.size()) ? static_cast<unsigned char>(text[c])
                                                          : static_cast<unsigned char>(' '),
                        c < 78 ? attr : Attribute{0x1F}};
    }
  }
  for (int c = 0; c < kScreenColumns; ++c) rows[24][c] = Cell{' ', 0x70};
  return rows;
}

std::vector<int> SgrNumbers(const std::string& out) {
  std::vector<int> numbers;
  static const std::regex sgr("\x1b\\[([0-9;]*)m");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), sgr); it != std::sregex_iterator();
       ++it) {
    const std::string params = (*it)[1];
    // "0;7" yields 0 and 7; the missing last separator is clamped to the end of the string. Empty
    // fields are skipped because std::stoi throws on them, so a bare reset with no parameters adds
    // no number.
    for (std::size_t at = 0; at <= params.size();) {
      const std::size_t end = std::min(params.find(';', at), params.size());
      if (end > at) numbers.push_back(std::stoi(params.substr(at, end - at)));
      at = end + 1;
    }
  }
  return numbers;
}

TEST(TerminalCaps, TheRendererWritesOnlyWhatTheTerminalHas) {
  for (const char* term : {"xterm-256color", "linux", "vt100"}) {
    SCOPED_TRACE(term);
    const TerminalCaps caps = TerminalCapsFor(term, false);
    // Renderer and played-back terminal both live through all five steps, so later frames can be
    // written as changes to earlier ones.
    TerminalRenderer renderer;
    renderer.SetCaps(caps);
    test::VtScreen vt(25);
    std::string all;
    // A list that scrolls by one row, by several and back, the bar moving, the cursor shown
    // as a block and hidden again.
    const int firsts[] = {0, 1, 6, 2, 2};
    const std::uint8_t shapes[] = {kCursorHidden, kCursorBlock, kCursorNormal, kCursorHidden,
                                   kCursorBlock};
    for (int step = 0; step < 5; ++step) {
      const auto screen = ListScreen(firsts[step], 3 + step);
      renderer.Begin();
      for (int r = 0; r < 25; ++r) renderer.PaintRow(r, screen[static_cast<std::size_t>(r)]);
      const std::string out = renderer.End(5, 3, shapes[step]);
      vt.Feed(out);
      all += out;
      for (int r = 0; r < 25; ++r) {
        for (int c = 0; c < kScreenColumns; ++c) {
          // Only the glyphs are compared, since colours legitimately differ on terminals with
          // fewer of them.
          ASSERT_EQ(vt.At(r, c).text, CellGlyph(screen[static_cast<std::size_t>(r)][c].ch))
              << "step " << step << " row " << r << " col " << c;
        }
      }
    }
    const std::vector<int> sgr = SgrNumbers(all);
    const auto has = [&sgr](int lo, int hi) {
      return std::any_of(sgr.begin(), sgr.end(), [=](int n) { return n >= lo && n <= hi; });
    };
    // Each check is an equality, so it fails both when a missing capability is used and when an
    // available one never is. The steps above must therefore give the renderer occasion for every
    // sequence. Parameters 90 to 107 are the bright colours, 30 to 47 the plain ones.
    EXPECT_EQ(has(90, 107), caps.colors >= 16);
    EXPECT_EQ(has(30, 47), caps.colors >= 8);
    EXPECT_EQ(has(7, 7), caps.colors == 0);
    EXPECT_EQ(std::regex_search(all, std::regex("\x1b\\[[0-9]* q")), caps.cursor_shape);
    EXPECT_EQ(all.find("\x1b[?25") != std::string::npos, caps.cursor_hide);
    // Requires both margins, so a bare region reset does not count as use of a region.
    EXPECT_EQ(std::regex_search(all, std::regex("\x1b\\[[0-9]+;[0-9]+r")), caps.scroll_region);
    EXPECT_EQ(std::regex_search(all, std::regex("\x1b\\[[0-9]*[LM]")), caps.insert_delete_lines);
    EXPECT_EQ(std::regex_search(all, std::regex("\x1b\\[[0-9]*X")), caps.erase_runs);
  }
}

// The terminal backend on a pty under a given TERM.
class TermPty : public ::testing::Test {
 protected:
  void Start(const char* term) {
    const char* old = std::getenv("TERM");
    // Copied before setenv, which may invalidate the pointer getenv returned. had_term_ tells an
    // unset TERM from an empty one.
    saved_ = old ? old : "";
    had_term_ = old != nullptr;
    ::setenv("TERM", term, 1);
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
    // The backend reads and writes the slave end as its terminal, already sized 80 by 25 by
    // openpty.
    UseTerminalBackend(slave_, slave_);
  }
  void TearDown() override {
    // The backend must let go of the slave before the descriptors are closed. TERM is then put
    // back for the other tests in this process.
    UseMemoryBackend();
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
    if (had_term_) {
      ::setenv("TERM", saved_.c_str(), 1);
    } else {
      ::unsetenv("TERM");
    }
  }
  std::string Output() {
    std::string s;
    char buf[8192];
    pollfd p{master_, POLLIN, 0};
    // The test holds the slave open itself, so no end of file arrives and a bare read would block.
    // 50 ms of silence counts as the end of the output.
    while (::poll(&p, 1, 50) > 0) {
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) break;
      s.append(buf, static_cast<std::size_t>(n));
    }
    return s;
  }
  // A full-screen session with the mouse asked for, then the terminal given back.
  std::string Session() {
    EnterFullScreenMode();
    Backend().SetMouseReporting(true);
    WriteAt(2, 2, "On the terminal", 0x9F);
    NormalCursor();
    Flush();
    LeaveFullScreenMode();
    // Switching backends before reading lets whatever the terminal backend writes on its way out
    // be part of the result.
    UseMemoryBackend();
    return Output();
  }
  int master_ = -1;
  int slave_ = -1;
  std::string saved_;
  bool had_term_ = false;
};

TEST_F(TermPty, Vt100GetsNoAlternateScreenMouseOrShapes) {
  Start("vt100");
  EXPECT_FALSE(Backend().CanReportMouse());
  const std::string out = Session();
  EXPECT_NE(out.find("On the terminal"), std::string::npos) << out;
  // Prefixes and tails are searched for, not whole sequences, so setting and resetting a mode are
  // both caught. " q" ends a cursor shape sequence.
  for (const char* absent : {"\x1b[?1049", "\x1b[?100", "\x1b[?1036", " q", "\x1b[?25"}) {
    EXPECT_EQ(out.find(absent), std::string::npos) << absent << " in " << out;
  }
  // Every SGR colour parameter lies between 30 and 107; attributes such as bold and reverse stay
  // below.
  for (int n : SgrNumbers(out)) EXPECT_TRUE(n < 30 || n > 107) << n;
  // No screen of its own: the interface is wiped when it ends.
  EXPECT_NE(out.rfind("\x1b[H\x1b[2J"), std::string::npos) << out;
}

TEST_F(TermPty, XtermGetsAllOfIt) {
  Start("xterm-256color");
  EXPECT_TRUE(Backend().CanReportMouse());
  const std::string out = Session();
  for (const char* present : {"\x1b[?1049h", "\x1b[?1000h", "\x1b[?1036h", "\x1b[4 q"}) {
    EXPECT_NE(out.find(present), std::string::npos) << present << " missing from " << out;
  }
  // Session writes its text in 0x9F: foreground 15 is bright white, 97, and background 9 is bright
  // blue, 104.
  EXPECT_NE(out.find("97;104"), std::string::npos) << out;
}

TEST_F(TermPty, DumbStaysATeletype) {
  Start("dumb");
  EXPECT_FALSE(Backend().CanMoveCursor());
  EnterFullScreenMode();
  // Entering must be refused quietly, leaving teletype output usable.
  EXPECT_FALSE(FullScreenMode());
  TeletypeWrite("plain line\r\n");
  Flush();
  // Done before the output is read, so the check for escapes also covers what the backend writes
  // when it is replaced.
  UseMemoryBackend();
  const std::string out = Output();
  EXPECT_NE(out.find("plain line"), std::string::npos) << out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
}

}  // namespace
}  // namespace kelmo
