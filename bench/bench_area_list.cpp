// The area list on generated tables of 5,000 and 20,000 areas: time from the start of the
// screen to its first full screen, time from choosing a filter to the narrowed list on the
// screen (rebuild included), the filter pick list, and the rebuild alone; the growth from
// 5,000 to 20,000 areas (4.0 is linear, 16.0 quadratic). Then the terminal bytes of one Down
// key inside the page and past its bottom, against a full repaint of the 80x25 screen.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "areadb/area_record.h"
#include "areadb/database.h"
#include "areaui/area_list.h"
#include "base/collection.h"
#include "console/backend.h"
#include "console/keyboard.h"
#include "console/screen.h"

namespace {

using namespace kelmo;
using Clock = std::chrono::steady_clock;

constexpr KeyCode kKeyAltF5 = 0x6C00;  // handled by nobody: marks the end of a phase
constexpr int kHeld = 40;

struct Event {
  char kind;  // 'K' a key was read, 'W' a wait after its flush
  KeyCode key;
  double ms;
  std::uint64_t bytes;
};

std::vector<Event>* events = nullptr;
MemoryConsole* console = nullptr;
Clock::time_point start;
bool wait_open = false;

double Ms() {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void OnWaitStart(IdleClient&) {
  wait_open = true;
}
void OnIdle(IdleClient&) {
  if (!wait_open || !events) return;
  wait_open = false;
  events->push_back({'W', 0, Ms(), console->BytesWritten()});
}
void OnKey(IdleClient&) {
  if (events) events->push_back({'K', LastKey(), Ms(), console->BytesWritten()});
}

void MakeTable(int n) {
  AreaDatabase& db = TheAreaDatabase();
  db.area_table = Collection::Create(200, 200);
  db.node_list = StringCollection::Create(200, 100);
  static const char* const akas[] = {"2:5020/9911", "2:5020/9911.1", "2:5030/15", "3:633/280"};
  for (int i = 0; i < n; ++i) {
    AreaFields f;
    char buf[128];
    std::snprintf(buf, sizeof buf, "/srv/fido/files/area%05d", i);
    f.path = buf;
    f.aka = akas[i % 4];
    std::snprintf(buf, sizeof buf, "2:5020/100 /%d %d", 200 + i % 50, 300 + i % 7);
    f.uplinks[0] = buf;
    std::snprintf(buf, sizeof buf, "2:5020/1042 5020/777 %d", 1000 + i % 300);
    f.downlinks[0] = buf;
    f.group = std::string(1, static_cast<char>('A' + i % 26));
    std::snprintf(buf, sizeof buf, "Files of generated area number %d for the net", i);
    f.comment = buf;
    std::snprintf(buf, sizeof buf, "AREA.%05d", i);
    auto area = AreaRecord::Create(buf, std::move(f), nullptr);
    if (!area || !db.area_table->Append(area.get())) std::exit(1);
    area.release();
  }
}

void Key(KeyCode k) {
  console->PushKey(k);
  console->PushIdle(1);
}

struct Figures {
  double first_screen_ms = 0;
  double pick_ms = 0;      // F5 to the pick list on the screen
  double filtered_ms = 0;  // Enter in the pick list to the narrowed list on the screen
  double rebuild_ms = 0;   // the rows alone, best of a few
  double rebuild_all_ms = 0;
  std::uint64_t down_bytes = 0;
  std::uint64_t scroll_bytes = 0;
  double held_bytes = 0;  // per key, Down held past the bottom
  std::uint64_t full_bytes = 0;
  std::uint64_t pick_bytes = 0;  // F5 to the pick list on the screen
};

// Key events after the first at or after index from whose key is k.
std::size_t NextKey(const std::vector<Event>& ev, std::size_t from, KeyCode k) {
  for (std::size_t i = from; i < ev.size(); ++i)
    if (ev[i].kind == 'K' && ev[i].key == k) return i;
  return ev.size();
}
std::size_t NextWait(const std::vector<Event>& ev, std::size_t from) {
  for (std::size_t i = from; i < ev.size(); ++i)
    if (ev[i].kind == 'W') return i;
  return ev.size();
}

Figures Measure(int n, bool repeat) {
  Figures f;
  MakeTable(n);
  console = &UseMemoryBackend(25);
  console->SetRepeatCells(repeat);
  std::vector<Event> ev;
  events = &ev;
  static IdleClient client;
  client = IdleClient{20, &OnWaitStart, &OnKey, &OnIdle};
  RegisterIdleClient(&client);

  console->PushIdle(1);                        // the first screen
  Key(kKeyDown);                               // inside the page
  for (int i = 0; i < 20; ++i) Key(kKeyDown);  // to the bottom row
  Key(kKeyAltF5);
  Key(kKeyDown);  // past the bottom: the rows scroll
  Key(kKeyAltF5);
  for (int i = 0; i < kHeld; ++i) Key(kKeyDown);  // held: the rows keep scrolling
  Key(kKeyAltF5);
  Key(kKeyF5);  // AKA pick list
  Key(kKeyDown);
  Key(kKeyEnter);  // 2:5020/9911: a quarter of the table
  Key(kKeyEsc);

  start = Clock::now();
  RunAreaList();
  events = nullptr;

  if (ev.empty() || ev[0].kind != 'W') std::exit(1);
  f.first_screen_ms = ev[0].ms;
  // The first Down after the first screen, and its flush.
  const std::size_t d = NextKey(ev, 0, kKeyDown);
  const std::size_t dw = NextWait(ev, d);
  f.down_bytes = ev[dw].bytes - ev[d].bytes;
  const std::size_t m = NextKey(ev, 0, kKeyAltF5);
  const std::size_t s = NextKey(ev, m, kKeyDown);
  const std::size_t sw = NextWait(ev, s);
  f.scroll_bytes = ev[sw].bytes - ev[s].bytes;
  const std::size_t h0 = NextKey(ev, sw, kKeyAltF5);
  const std::size_t h1 = NextKey(ev, h0 + 1, kKeyAltF5);
  f.held_bytes = static_cast<double>(ev[h1].bytes - ev[h0].bytes) / kHeld;
  const std::size_t p = NextKey(ev, h1, kKeyF5);
  f.pick_ms = ev[NextWait(ev, p)].ms - ev[p].ms;
  f.pick_bytes = ev[NextWait(ev, p)].bytes - ev[p].bytes;
  const std::size_t e = NextKey(ev, p, kKeyEnter);
  f.filtered_ms = ev[NextWait(ev, e)].ms - ev[e].ms;

  // A full repaint of the list screen, for the byte figures.
  {
    BeginFullScreen();
    AreaRows rows = BuildAreaRows(*TheAreaDatabase().area_table, AreaFilters{});
    AreaListState state;
    AreaListViewer viewer(1, 1, 80, 23, "Fileecho areas list", state);
    viewer.SetList(std::move(rows.rows));
    console->PushIdle(1);
    console->PushKey(kKeyEsc);
    viewer.Run();
    ReloadFromConsole();
    Flush();
    f.full_bytes = console->LastFlushBytes();
    EndFullScreen();
  }

  AreaFilters filters;
  filters.aka = "2:5020/9911";
  filters.downlink = "2:5020/1042";
  double best = 1e30;
  for (int i = 0; i < 15; ++i) {
    const auto t0 = Clock::now();
    AreaRows rows = BuildAreaRows(*TheAreaDatabase().area_table, filters);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (!rows.rows || rows.rows->Count() != n / 4) std::exit(1);
    best = std::min(best, ms);
  }
  f.rebuild_ms = best;
  best = 1e30;
  for (int i = 0; i < 15; ++i) {
    const auto t0 = Clock::now();
    AreaRows rows = BuildAreaRows(*TheAreaDatabase().area_table, AreaFilters{});
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (!rows.rows || rows.rows->Count() != n) std::exit(1);
    best = std::min(best, ms);
  }
  f.rebuild_all_ms = best;
  TheAreaDatabase().area_table.reset();
  TheAreaDatabase().node_list.reset();
  return f;
}

}  // namespace

int main() {
  const Figures small = Measure(5000, false);
  const Figures large = Measure(20000, false);
  const Figures xterm = Measure(20000, true);
  const auto growth = [](double a, double b) { return a > 0 ? b / a : 0.0; };
  std::printf("area list, 20000 areas (growth from 5000; 4.0 = linear, 16.0 = quadratic)\n");
  std::printf("  start to the first full screen  %8.2f ms  growth %.2f\n", large.first_screen_ms,
              growth(small.first_screen_ms, large.first_screen_ms));
  std::printf("  F5 to the AKA pick list         %8.2f ms  growth %.2f\n", large.pick_ms,
              growth(small.pick_ms, large.pick_ms));
  std::printf("  filter chosen to the new list   %8.2f ms  growth %.2f\n", large.filtered_ms,
              growth(small.filtered_ms, large.filtered_ms));
  std::printf("  rows alone, AKA and downlink    %8.2f ms  growth %.2f\n", large.rebuild_ms,
              growth(small.rebuild_ms, large.rebuild_ms));
  std::printf("  rows alone, no filter           %8.2f ms  growth %.2f\n", large.rebuild_all_ms,
              growth(small.rebuild_all_ms, large.rebuild_all_ms));
  const double full = static_cast<double>(large.full_bytes);
  std::printf("terminal bytes per Down key (full 80x25 repaint: %llu bytes)\n",
              static_cast<unsigned long long>(large.full_bytes));
  std::printf("  inside the page                 %8llu B    %.3f of a full repaint\n",
              static_cast<unsigned long long>(large.down_bytes), large.down_bytes / full);
  std::printf("  past the bottom (rows scroll)   %8llu B    %.3f of a full repaint\n",
              static_cast<unsigned long long>(large.scroll_bytes), large.scroll_bytes / full);
  std::printf("  held, %d keys past the bottom   %8.1f B    %.3f of a full repaint (goal 120 B)\n",
              kHeld, large.held_bytes, large.held_bytes / full);
  std::printf("  the same with REP (xterm)       %8.1f B    %.3f of a full repaint\n",
              xterm.held_bytes, xterm.held_bytes / full);
  std::printf("terminal bytes for opening the AKA pick list (F5; goal: at most one full screen)\n");
  std::printf("  without REP (tmux, Linux console) %6llu B    %.3f full screens\n",
              static_cast<unsigned long long>(large.pick_bytes), large.pick_bytes / full);
  std::printf("  with REP (xterm)                %8llu B    %.3f full screens\n",
              static_cast<unsigned long long>(xterm.pick_bytes), xterm.pick_bytes / full);
  return 0;
}
