// The terminal byte stream played back on an independent terminal: rows moved by scroll
// regions, repeated cells and erased runs must leave exactly the screen buffer on it, and a
// slow line gets the latest frame instead of every one.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include "console/backend.h"
#include "console/screen.h"
#include "support/vt_screen.h"

namespace kelmo {
namespace {

using test::VtScreen;

// Every flush's bytes go to the played-back terminal, which must then show the buffer.
class Playback {
 public:
  explicit Playback(bool repeat, int rows = 25) : con_(UseMemoryBackend(rows)), vt_(rows) {
    con_.SetRepeatCells(repeat);
  }
  MemoryConsole& Console() { return con_; }
  std::size_t Flushed() {
    const int before = con_.Flushes();
    Flush();
    if (con_.Flushes() != before) vt_.Feed(con_.LastFlushOutput());
    return con_.Flushes() != before ? con_.LastFlushBytes() : 0;
  }
  // The first cell the terminal shows differently from the buffer, or "" when none.
  std::string Mismatch(int rows) const {
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < kScreenColumns; ++c) {
        if (!vt_.Shows(r, c, con_.CellAt(r, c))) {
          return "row " + std::to_string(r) + " col " + std::to_string(c) + ": shows '" +
                 vt_.At(r, c).text + "'/" + std::to_string(vt_.At(r, c).attr) + ", buffer '" +
                 std::string(CellGlyph(con_.CellAt(r, c).ch)) + "'/" +
                 std::to_string(con_.CellAt(r, c).attr);
        }
      }
    }
    return "";
  }

 private:
  MemoryConsole& con_;
  VtScreen vt_;
};

// A framed list of items 1..n with a scroll bar in the last column, a status line below and
// the bar on one row: the screen of every list.
void DrawList(int first, int bar_row, int rows) {
  SetWindow(1, 1, 80, 25);
  PutText(0, 0, " Fileecho areas list" + std::string(60, ' '), 0x30);
  for (int r = 1; r <= rows; ++r) {
    const int item = first + r - 1;
    std::string line = "  TAG.";
    line += std::to_string(item * 7919 % 10007) + " \xB3 Files of area " + std::to_string(item);
    line.resize(78, ' ');
    PutText(0, r, line, r == bar_row ? 0x30 : 0x1B);
    const int thumb = 2 + (first * (rows - 2)) / 500;
    const char bar = r == 1 ? '\x1E' : r == rows ? '\x1F' : r == thumb ? '\xFE' : '\xB1';
    PutText(78, r, std::string(1, bar), 0x17);
    PutText(79, r, "\xDB", 0x08);
  }
  PutText(0, rows + 1, std::string(80, '\xC4'), 0x1F);
  PutText(0, 24, " F1 Help  Enter Edit  Esc Exit" + std::string(50, ' '), 0x30);
}

TEST(TerminalOutput, ScrolledListsMatchTheBufferAndCostLittle) {
  struct Case {
    const char* what;
    int shift;  // items the list moves by per step
    int bar;    // the bar's row
  } cases[] = {
      {"Down past the bottom", 1, 22}, {"Up past the top", -1, 1}, {"three at a time", 3, 22},
      {"back by five", -5, 1},         {"a page", 22, 22},         {"sixteen up", -16, 10},
  };
  for (bool repeat : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (repeat ? " with REP" : ""));
      Playback p(repeat);
      int first = 200;
      DrawList(first, c.bar, 22);
      ReloadFromConsole();
      const std::size_t full = p.Flushed();
      ASSERT_EQ(p.Mismatch(25), "");
      std::size_t most = 0;
      for (int step = 0; step < 6; ++step) {
        first += c.shift;
        DrawList(first, c.bar, 22);
        most = std::max(most, p.Flushed());
        ASSERT_EQ(p.Mismatch(25), "") << "after step " << step;
      }
      // One row scrolled in and the bar: far less than the rows written out again.
      if (std::abs(c.shift) == 1) {
        EXPECT_LT(most, full / 8) << "bytes of one step";
      }
    }
  }
}

TEST(TerminalOutput, RandomScreensPlayBackExactly) {
  // Regions of rows moved by random distances under random edits, colours and runs; each
  // frame must arrive whole, whatever the renderer chose to do.
  for (bool repeat : {false, true}) {
    Playback p(repeat);
    std::mt19937 rng(repeat ? 7u : 11u);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int r = 0; r < 25; ++r) {
      std::string row;
      for (int c = 0; c < 80; ++c) row.push_back(static_cast<char>(pick(0x20, 0xFF)));
      PutText(0, r, row, static_cast<Attribute>(pick(0, 255)));
    }
    for (int frame = 0; frame < 300; ++frame) {
      const int top = pick(0, 22);
      const int bottom = pick(top + 1, 24);
      const int k = pick(-4, 4);
      if (k != 0) {
        // The rows of [top, bottom] move by k, as a list's do.
        std::vector<Cell> rows;
        for (int r = top; r <= bottom; ++r)
          for (int c = 0; c < 80; ++c) rows.push_back(Screen().At(r, c));
        for (int r = top; r <= bottom; ++r) {
          const int src = r + k;
          if (src < top || src > bottom) continue;
          for (int c = 0; c < 80; ++c) {
            const Cell& cell = rows[static_cast<std::size_t>((src - top) * 80 + c)];
            PutText(c, r, std::string(1, static_cast<char>(cell.ch)), cell.attr);
          }
        }
      }
      for (int e = pick(0, 6); e > 0; --e) {
        const int len = pick(1, 40);
        const char ch = pick(0, 2) == 0 ? ' ' : static_cast<char>(pick(0x01, 0xFF));
        PutText(pick(0, 79), pick(0, 24), std::string(static_cast<std::size_t>(len), ch),
                static_cast<Attribute>(pick(0, 3) * 0x11 + 0x07));
      }
      if (frame % 97 == 96) ReloadFromConsole();  // contents unknown now and then
      p.Flushed();
      ASSERT_EQ(p.Mismatch(25), "") << "frame " << frame << (repeat ? " with REP" : "");
    }
  }
}

TEST(TerminalOutput, AScrollRegionDoesNotOutliveAShorterTerminal) {
  Playback p(false);
  DrawList(1, 22, 22);
  ReloadFromConsole();
  p.Flushed();
  DrawList(2, 22, 22);
  EXPECT_NE(p.Flushed(), 0u);
  EXPECT_NE(p.Console().LastFlushOutput().find("r"), std::string::npos);
  // Contents unknown (a resize, an outside program): the region goes before anything else.
  ReloadFromConsole();
  DrawList(3, 22, 22);
  p.Flushed();
  EXPECT_EQ(p.Console().LastFlushOutput().rfind("\x1b[r", 0), 0u);
  EXPECT_EQ(p.Mismatch(25), "");
}

TEST(TerminalOutput, RepeatedCellsOnlyWhereTheTerminalHasThem) {
  for (bool repeat : {false, true}) {
    Playback p(repeat);
    PutText(0, 3, std::string(70, '\xC4'), 0x1F);
    ReloadFromConsole();
    p.Flushed();
    const std::string out = p.Console().LastFlushOutput();
    EXPECT_EQ(out.find("\x1b[69b") != std::string::npos, repeat) << out;
    EXPECT_EQ(p.Mismatch(25), "");
  }
}

// The terminal backend on a pty that says it runs at 9600 baud.
class SlowLine : public ::testing::Test {
 protected:
  void SetUp() override {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
    termios t{};
    ::tcgetattr(slave_, &t);
    ::cfsetospeed(&t, B9600);
    ::tcsetattr(slave_, TCSANOW, &t);
    // The sequences written follow TERM: these expect an xterm.
    ::setenv("TERM", "xterm-256color", 1);
    UseTerminalBackend(slave_, slave_);
    EnterFullScreenMode();
  }
  void TearDown() override {
    UseMemoryBackend();
    ::close(master_);
    ::close(slave_);
  }
  std::string Drain() {
    std::string got;
    char buf[4096];
    pollfd p{master_, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0) {
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }
  int master_ = -1;
  int slave_ = -1;
};

TEST_F(SlowLine, FramesWhileTheLineIsBusyGiveWayToTheLatest) {
  // About two seconds of the line's time.
  for (int r = 0; r < 25; ++r) PutText(0, r, std::string(80, 'a' + r % 26), 0x1F);
  Flush();
  const std::string first = Drain();
  EXPECT_NE(first.find('y'), std::string::npos);
  PutText(10, 5, "INTERMEDIATE", 0x4F);
  Flush();
  PutText(10, 5, "THE LATEST  ", 0x4F);
  Flush();
  EXPECT_EQ(Drain().find("LATEST"), std::string::npos) << "written while the line was busy";
  // A key that comes meanwhile is read before anything is drawn.
  ASSERT_EQ(::write(master_, "x", 1), 1);
  const InputChunk key = Backend().Read(5000);
  EXPECT_EQ(key.kind, InputChunk::Kind::kBytes);
  EXPECT_EQ(Drain().find("LATEST"), std::string::npos);
  // Once nothing comes, the latest frame alone follows when the line has room.
  Backend().Sleep(4000);
  const std::string later = Drain();
  EXPECT_NE(later.find("THE LATEST"), std::string::npos);
  EXPECT_EQ(later.find("INTERMEDIATE"), std::string::npos);
}

}  // namespace
}  // namespace kelmo
