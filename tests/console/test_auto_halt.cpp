// The idle auto-halt on the test console, with a clock the test moves on: one second of it
// per idle pass of the key wait.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/auto_halt.h"
#include "console/backend.h"
#include "console/control_file.h"
#include "console/keyboard.h"
#include "console/startup.h"
#include "console/status_line.h"
#include "console/window.h"
#include "support/screen_support.h"

namespace kelmo {
namespace {

constexpr std::int64_t kStart = 1000;

struct Sample {
  std::int64_t now;
  int bells;
  std::string bottom;  // the status line's row
};

// The clock moves on one second at the start of every idle pass; at key_at the ticker types
// a key. The observer, after the auto-halt in slot order, notes the bells of each second.
struct Timeline {
  std::int64_t now = kStart;
  std::vector<std::pair<std::int64_t, KeyCode>> keys;  // time, key
  std::vector<Sample> samples;
  MemoryConsole* con = nullptr;
  int on_key_calls = 0;
  // Jumps of the clock: at time, on by seconds (the program stopped and continued).
  std::vector<std::pair<std::int64_t, std::int64_t>> jumps;
};
Timeline g_t;

void Tick(IdleClient&) {
  ++g_t.now;
  for (const auto& [at, by] : g_t.jumps) {
    if (g_t.now == at) g_t.now += by;
  }
  for (const auto& [at, key] : g_t.keys) {
    if (g_t.now == at) PutKey(key);
  }
}
void Observe(IdleClient&) {
  g_t.samples.push_back({g_t.now, g_t.con->Bells(), test::RowText(ScreenRows() - 1)});
}
void CountKey(IdleClient&) {
  ++g_t.on_key_calls;
}
IdleClient g_ticker{100, nullptr, nullptr, Tick};
IdleClient g_observer{100, nullptr, CountKey, Observe};

class AutoHalt : public ::testing::Test {
 protected:
  void SetUp() override {
    g_t = Timeline{};
    g_t.con = &UseMemoryBackend();
    ResetControlSettings();
    MutableSettings().auto_halt[0] = 1;
    ResetAutoHalt();
    SetAutoHaltClock([] { return g_t.now; });
    RegisterIdleClient(&g_ticker);
    RegisterAutoHalt();
    RegisterIdleClient(&g_observer);
    g_t.con->PushIdle(1000000);
  }
  void TearDown() override {
    ResetAutoHalt();
    ResetControlSettings();
    UseMemoryBackend();
  }
  // The bells rung by the time given, as seen at the end of that second's pass.
  static int BellsAt(std::int64_t t) {
    int bells = -1;
    for (const Sample& s : g_t.samples) {
      if (s.now <= t) bells = s.bells;
    }
    return bells;
  }
  // The status line's row as the pass of that second left it.
  static std::string BottomAt(std::int64_t t) {
    std::string row;
    for (const Sample& s : g_t.samples) {
      if (s.now <= t) row = s.bottom;
    }
    return row;
  }
  static std::int64_t FirstBell() {
    for (const Sample& s : g_t.samples) {
      if (s.bells > 0) return s.now;
    }
    return -1;
  }
};

TEST_F(AutoHalt, OneWarningThirtySecondsBeforeTheEnd) {
  const IdleClient& c = AutoHaltClient();
  EXPECT_EQ(c.interval, 100);
  EXPECT_NE(c.on_wait_start, nullptr);
  EXPECT_NE(c.on_idle, nullptr);
  EXPECT_NE(c.on_key, nullptr) << "a key takes the countdown off the status line";

  g_t.keys = {{kStart + 59, kKeyDown}};
  EXPECT_EQ(GetKey(), kKeyDown);
  EXPECT_EQ(AutoHaltDeadline(), kStart + 60);
  EXPECT_EQ(BellsAt(kStart + 29), 0);
  EXPECT_EQ(FirstBell(), kStart + 30);
  EXPECT_EQ(BellsAt(kStart + 30), 3) << "three bells";
  EXPECT_EQ(BellsAt(kStart + 59), 3) << "the warning is given once a wait";
  EXPECT_TRUE(AutoHaltWarned());
}

TEST_F(AutoHalt, KeyDuringTheWarningRestartsTheCountdown) {
  g_t.keys = {{kStart + 50, kKeyEnter}, {kStart + 105, kKeyEsc}};
  EXPECT_EQ(GetKey(), kKeyEnter);
  EXPECT_EQ(BellsAt(kStart + 50), 3);
  EXPECT_EQ(GetKey(), kKeyEsc) << "the program ended at the first deadline";
  EXPECT_EQ(AutoHaltDeadline(), kStart + 50 + 60);
  EXPECT_EQ(BellsAt(kStart + 79), 3);
  EXPECT_EQ(BellsAt(kStart + 80), 6) << "warned again 30 seconds after the new wait began";
  EXPECT_EQ(BellsAt(kStart + 105), 6);
}

TEST_F(AutoHalt, ZeroMinutesNeverHalts) {
  MutableSettings().auto_halt[0] = 0;
  g_t.keys = {{kStart + 20000, kKeyEsc}};  // more than five hours without a key
  EXPECT_EQ(GetKey(), kKeyEsc);
  EXPECT_EQ(AutoHaltDeadline(), kHaltNever);
  EXPECT_EQ(g_t.con->Bells(), 0);
  EXPECT_FALSE(AutoHaltWarned());
}

TEST_F(AutoHalt, SilentWarningWithoutSound) {
  MutableSettings().sound = false;
  g_t.keys = {{kStart + 45, kKeyEsc}};
  EXPECT_EQ(GetKey(), kKeyEsc);
  EXPECT_TRUE(AutoHaltWarned());
  EXPECT_EQ(g_t.con->Bells(), 0);
}

// Stopped with Ctrl-Z for ten minutes in the middle of a wait and brought back with fg:
// whoever did that is at the keyboard, so the countdown starts again.
TEST_F(AutoHalt, TimeStoppedDoesNotCountAsIdle) {
  g_t.jumps = {{kStart + 20, 600}};
  g_t.keys = {{kStart + 620 + 25, kKeyEsc}};
  EXPECT_EQ(GetKey(), kKeyEsc);
  EXPECT_EQ(AutoHaltDeadline(), kStart + 620 + 60);
  EXPECT_EQ(g_t.con->Bells(), 0);
}

// A pass that comes late by less than that (a busy machine) is idle time all the same.
TEST_F(AutoHalt, ShortStallsCount) {
  g_t.jumps = {{kStart + 10, 15}};
  g_t.keys = {{kStart + 45, kKeyEsc}};
  EXPECT_EQ(GetKey(), kKeyEsc);
  EXPECT_EQ(AutoHaltDeadline(), kStart + 60);
  EXPECT_EQ(FirstBell(), kStart + 30);
}

// The seconds left show on the status line in the last 30 s, over the screen's own labels,
// which come back with the key; a key wait in line mode keeps its bottom row.
TEST_F(AutoHalt, CountdownOnTheStatusLineUntilTheKey) {
  for (const bool full : {true, false}) {
    SCOPED_TRACE(full ? "full screen" : "line mode");
    SetUp();
    std::optional<ScopedFullScreen> screen;
    if (full) screen.emplace();
    ScopedStatusLine labels("~F1~ Help");
    const std::string own = test::RowText(ScreenRows() - 1);
    g_t.keys = {{kStart + 45, kKeyEsc}};
    EXPECT_EQ(GetKey(), kKeyEsc);
    EXPECT_EQ(BottomAt(kStart + 29), own);
    const std::string at30 = BottomAt(kStart + 30);
    const std::string at44 = BottomAt(kStart + 44);
    if (full) {
      EXPECT_NE(at30.find("ends in 30 s"), std::string::npos) << at30;
      EXPECT_NE(at44.find("ends in 16 s"), std::string::npos) << at44;
    } else {
      EXPECT_EQ(at30, own);
      EXPECT_EQ(at44, own);
    }
    EXPECT_EQ(test::RowText(ScreenRows() - 1), own) << "the labels are back after the key";
    EXPECT_EQ(StatusDepth(), 1);
    labels.Pop();
    screen.reset();
    TearDown();
  }
}

// What the exit steps see when they run.
void ReportAtExit() {
  std::fprintf(stderr, "exit steps: now=%lld bells=%d on_key=%d\n", static_cast<long long>(g_t.now),
               g_t.con->Bells(), g_t.on_key_calls);
}

TEST_F(AutoHalt, EndsTheProgramNormallyAtTheDeadline) {
  EXPECT_EXIT(
      {
        InstallExitHandlers();
        RegisterExitStep(ReportAtExit);
        GetKey();
        std::_Exit(5);  // the wait came back: no halt
      },
      ::testing::ExitedWithCode(0), "exit steps: now=1060 bells=4 on_key=1");
}

// The rescue runs while everything still stands, its line comes after the exit steps (with
// the terminal back), and a screen's rescue is put back to the one before when it closes.
TEST_F(AutoHalt, TheRescueRunsBeforeTheExitStepsAndIsToldAfterThem) {
  EXPECT_EXIT(
      {
        InstallExitHandlers();
        RegisterExitStep(ReportAtExit);
        SetAutoHaltRescue([] { return Text("outer"); });
        {
          const ScopedHaltRescue inner([] { return Text("inner"); });
        }
        const ScopedHaltRescue screen([] {
          std::fprintf(stderr, "rescue ran\n");
          return Text("Unsaved changes written to Kelmo.Rcv");
        });
        GetKey();
        std::_Exit(5);
      },
      ::testing::ExitedWithCode(0),
      "^rescue ran\nexit steps: now=1060 bells=4 on_key=1\nUnsaved changes written to "
      "Kelmo.Rcv\n$");
  SetAutoHaltRescue([] { return Text("outer"); });
  {
    const ScopedHaltRescue inner([] { return Text("inner"); });
  }
  const HaltRescue back = TakeAutoHaltRescue();
  ASSERT_TRUE(back);
  EXPECT_EQ(back().view(), "outer");
}

}  // namespace
}  // namespace kelmo
