// The directory browser on generated file-echo directories of 20,000 and 200,000 files (half
// DOS names, half long Linux names, every file described in FILES.BBS): time from entering
// the browser to its first full screen on the terminal, against the goal (50 ms for 20,000
// files, growing linearly) and against the peer, a plain readdir + stat loop over the same
// directory (and a read of its FILES.BBS); the growth from 20,000 to 200,000 files (10.0 is
// linear). Best of several runs each.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "browser/dir_browser.h"
#include "console/backend.h"
#include "console/keyboard.h"

namespace {

using namespace kelmo;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 5;
constexpr double kGoalMsPer20k = 50.0;

// Shared between BrowserFirstScreen, which resets all three before a run, and the two idle
// callbacks. A negative g_first_screen_ms means that nothing has been measured yet.
Clock::time_point g_start;
bool g_waiting = false;
double g_first_screen_ms = -1;

void OnWaitStart(IdleClient&) {
  g_waiting = true;
}
// Idle passes before the first key wait are ignored, and only the first one after it is timed, so
// later passes cannot overwrite the result.
void OnIdle(IdleClient&) {
  if (!g_waiting || g_first_screen_ms >= 0) return;
  g_first_screen_ms = std::chrono::duration<double, std::milli>(Clock::now() - g_start).count();
}

// Returns the new directory's path without a trailing slash; removing the tree is left to the
// caller, Measure.
std::string MakeArea(int n) {
  std::string dir = (std::filesystem::temp_directory_path() / "kelmo-bench-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs the string's own writable buffer.
  if (!mkdtemp(dir.data())) std::exit(1);
  std::string bbs;
  char name[64];
  for (int i = 0; i < n; ++i) {
    if (i % 2 == 0) {
      // Even numbers fit the DOS 8.3 form: i = 42 gives F0000042.ZIP, eight characters before the
      // dot.
      std::snprintf(name, sizeof name, "F%07d.ZIP", i);
    } else {
      std::snprintf(name, sizeof name, "release-%05d-of-the-fileecho.tar.gz", i);
    }
    const std::string path = dir + "/" + name;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0 || write(fd, "x", 1) != 1) std::exit(1);
    close(fd);
    bbs += std::string(name) + " Generated file number " + std::to_string(i) + "\r\n";
  }
  const std::string bbs_path = dir + "/FILES.BBS";
  const int fd = open(bbs_path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0 || write(fd, bbs.data(), bbs.size()) != static_cast<ssize_t>(bbs.size())) std::exit(1);
  close(fd);
  return dir;
}

double BrowserFirstScreen(const std::string& dir) {
  MemoryConsole& console = UseMemoryBackend(25);
  // Static, so the address handed to RegisterIdleClient stays valid after this function returns.
  static IdleClient client;
  client = IdleClient{20, &OnWaitStart, nullptr, &OnIdle};
  RegisterIdleClient(&client);
  // The idle step has to be queued ahead of Esc: OnIdle takes the time during it, and Esc then
  // ends the browser.
  console.PushIdle(1);
  console.PushKey(kKeyEsc);
  // Without this reset OnIdle would return early on the second run and the first run's time would
  // be reported again.
  g_waiting = false;
  g_first_screen_ms = -1;
  // Started after the console and key script are set up, so their cost stays out of the figure.
  g_start = Clock::now();
  DirectoryBrowser(dir + "/");
  ResetKeyboardState();
  if (g_first_screen_ms < 0) std::exit(1);
  return g_first_screen_ms;
}

// Adding up the sizes and bytes read gives the loop a result that is checked at the end; a total
// of zero stops the benchmark.
double Peer(const std::string& dir) {
  const auto t0 = Clock::now();
  std::size_t bytes = 0;
  DIR* d = opendir(dir.c_str());
  if (!d) std::exit(1);
  const int dfd = dirfd(d);
  while (const dirent* e = readdir(d)) {
    // The struct keyword is needed because POSIX also has a function named stat.
    struct stat st {};
    // Looking names up relative to the open directory avoids building a full path per entry.
    if (fstatat(dfd, e->d_name, &st, 0) == 0) bytes += static_cast<std::size_t>(st.st_size);
  }
  closedir(d);
  const int fd = open((dir + "/FILES.BBS").c_str(), O_RDONLY);
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) bytes += static_cast<std::size_t>(n);
  close(fd);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  if (bytes == 0) std::exit(1);
  return ms;
}

struct Figures {
  double browser_ms;
  double peer_ms;
};

Figures Measure(int n, int runs) {
  const std::string dir = MakeArea(n);
  // Start values far above any real time, so the first run replaces them.
  Figures f{1e18, 1e18};
  BrowserFirstScreen(dir);  // warm the caches for both
  // Browser and peer runs alternate, so a passing load on the machine tends to affect both.
  for (int i = 0; i < runs; ++i) {
    f.browser_ms = std::min(f.browser_ms, BrowserFirstScreen(dir));
    f.peer_ms = std::min(f.peer_ms, Peer(dir));
  }
  std::filesystem::remove_all(dir);
  return f;
}

}  // namespace

int main() {
  const Figures small = Measure(20000, kRuns);
  const Figures large = Measure(200000, 3);
  std::printf("Directory browser: entering a directory to the first full screen (best of %d)\n",
              kRuns);
  std::printf("  %7s  %10s  %15s  %14s  %14s\n", "files", "browser ms", "readdir+stat ms",
              "browser / peer", "browser / goal");
  for (const auto& [n, f] : {std::pair{20000, small}, std::pair{200000, large}}) {
    // The goal scales with the file count: 50 ms for 20,000 files becomes 500 ms for 200,000.
    const double goal = kGoalMsPer20k * n / 20000.0;
    std::printf("  %7d  %10.2f  %15.2f  %14.2f  %14.2f\n", n, f.browser_ms, f.peer_ms,
                f.browser_ms / f.peer_ms, f.browser_ms / goal);
  }
  std::printf("  goal: under %.0f ms for 20,000 files (browser / goal below 1.00)\n",
              kGoalMsPer20k);
  std::printf("  growth 20,000 -> 200,000 files: browser x%.2f, peer x%.2f (10.0 linear)\n",
              large.browser_ms / small.browser_ms, large.peer_ms / small.peer_ms);
  return 0;
}
