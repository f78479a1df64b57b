// Wake-ups and processor time of a key wait on a real pseudo-terminal over two seconds of
// real time with nothing typed, against the fixed 17 ms polling (5 ms plus an idle pass of
// 12 ms) a wait that sleeps blind would do.
#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "console/auto_halt.h"
#include "console/backend.h"
#include "console/control_file.h"
#include "console/keyboard.h"
#include "console/screen.h"

namespace {

constexpr int kQuietMs = 2000;

double CpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void OnIdle(kelmo::IdleClient&) {}

// Wake-ups per second of a key wait with the auto-halt alone; the halt clock runs lead
// seconds ahead after the wait's start. Negative when no pty could be had.
double AutoHaltWakes(const char* label, std::int64_t lead) {
  using namespace kelmo;
  int master = -1;
  int slave = -1;
  winsize ws{};
  ws.ws_col = 80;
  ws.ws_row = 25;
  if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return -1;
  UseTerminalBackend(slave, slave);
  MutableSettings().auto_halt[0] = 5;
  MutableSettings().sound = false;
  ResetAutoHalt();
  static int calls;
  static std::int64_t ahead;
  calls = 0;
  ahead = lead;
  SetAutoHaltClock([] {
    const auto real = static_cast<std::int64_t>(MonotonicMs() / 1000);
    return calls++ == 0 ? real : real + ahead;
  });
  RegisterAutoHalt();
  std::thread typist([master] {
    std::this_thread::sleep_for(std::chrono::milliseconds(kQuietMs));
    (void)!::write(master, "\r", 1);
  });
  const std::uint64_t passes = KeyWaitPasses();
  const auto start = std::chrono::steady_clock::now();
  GetKey();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  typist.join();
  const double wakes = static_cast<double>(KeyWaitPasses() - passes) / seconds;
  std::printf("%-24s %10.1f %12s %14s\n", label, wakes, "-", "-");
  ResetAutoHalt();
  UseMemoryBackend();
  ::close(master);
  ::close(slave);
  return wakes;
}

}  // namespace

int main() {
  using namespace kelmo;
  const double blind_per_second = 1000.0 / 17.0;
  std::printf("key wait, %d ms with nothing typed; blind polling would wake %.1f times/s\n",
              kQuietMs, blind_per_second);
  std::printf("%-24s %10s %12s %14s\n", "idle clients", "wakes/s", "vs blind", "cpu ms/s");
  for (const int interval : {0, 100}) {
    int master = -1;
    int slave = -1;
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return 1;
    UseTerminalBackend(slave, slave);
    static IdleClient client;
    client = IdleClient{};
    client.interval = static_cast<std::uint16_t>(interval);
    client.on_idle = &OnIdle;
    if (interval > 0) RegisterIdleClient(&client);
    std::thread typist([master] {
      std::this_thread::sleep_for(std::chrono::milliseconds(kQuietMs));
      (void)!::write(master, "\r", 1);
    });
    const std::uint64_t passes = KeyWaitPasses();
    const double cpu = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    GetKey();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double wakes = static_cast<double>(KeyWaitPasses() - passes) / seconds;
    typist.join();
    std::printf("%-24s %10.1f %12.3f %14.2f\n", interval > 0 ? "one, interval 100 ms" : "none",
                wakes, wakes / blind_per_second, (CpuSeconds() - cpu) * 1000.0 / seconds);
    UseMemoryBackend();
    ::close(master);
    ::close(slave);
  }
  // The auto-halt with AUTOHALT 5 sleeps until its warning, then counts down once a second:
  // measured from the start of a wait, and with the clock put on to the warning at once.
  const double before = AutoHaltWakes("AUTOHALT 5, waiting", 0);
  const double counting = AutoHaltWakes("AUTOHALT 5, last 30 s", 5 * 60 - kHaltWarningSeconds);
  if (before < 0 || counting < 0) return 1;
  std::printf(
      "AUTOHALT 5 (was 10 wake-ups/s): %.1f/s until the warning, %.1f/s in the countdown; "
      "per 5-minute period about %.0f (was 3000)\n",
      before, counting, 1 + counting * kHaltWarningSeconds);
  return 0;
}
