// The find of the area list (Ctrl-F) on a generated table of 20,000 areas. The search of one
// keystroke, in the worst cases (a text that matches nothing, so every row is searched, and a
// match near the end found from the top), against a plain std::string search over the same
// names and comments (each folded through the national table and searched row by row, as a
// straightforward find would on each key) and against std::string::find over rows folded
// beforehand; as ratios. Then the index, built once per list on the first Ctrl-F, and whole
// keystrokes through the screen on the memory console (key read to screen flushed).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "areadb/area_record.h"
#include "areadb/database.h"
#include "areaui/area_find.h"
#include "areaui/area_list.h"
#include "base/collection.h"
#include "base/text.h"
#include "console/backend.h"
#include "console/keyboard.h"
#include "console/screen.h"

namespace {

using namespace kelmo;
using Clock = std::chrono::steady_clock;

constexpr int kAreas = 20000;
constexpr int kNeedleRow = 19990;  // the one area whose comment holds the needle
constexpr const char* kNeedle = "kelmo needle";
constexpr const char* kNothing = "zzqx";

double MsSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Best and median of repeated runs of f, in milliseconds.
struct Timing {
  double best = 0;
  double median = 0;
};
Timing Time(const std::function<void()>& f, int runs) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    f();
    ms.push_back(MsSince(t0));
  }
  std::sort(ms.begin(), ms.end());
  return {ms.front(), ms[ms.size() / 2]};
}

void MakeTable() {
  AreaDatabase& db = TheAreaDatabase();
  db.area_table = Collection::Create(200, 200);
  db.node_list = StringCollection::Create(200, 100);
  for (int i = 1; i <= kAreas; ++i) {
    AreaFields f;
    char buf[128];
    std::snprintf(buf, sizeof buf, "/srv/fido/files/area%05d", i);
    f.path = buf;
    f.aka = "2:5020/9911";
    f.group = std::string(1, static_cast<char>('A' + i % 26));
    if (i == kNeedleRow) {
      std::snprintf(buf, sizeof buf, "Files of generated area number %d, the Kelmo Needle", i);
    } else {
      std::snprintf(buf, sizeof buf, "Files of generated area number %d for the net", i);
    }
    f.comment = buf;
    std::snprintf(buf, sizeof buf, "AREA.%05d", i);
    auto area = AreaRecord::Create(buf, std::move(f), nullptr);
    if (!area || !db.area_table->Append(area.get())) std::exit(1);
    area.release();
  }
}

std::string Folded(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = UpperChar(c);
  return out;
}

// The plain search: every key folds each name and comment and searches it.
std::int32_t PlainFind(const Collection& table, std::string_view text, std::int32_t from) {
  const std::string needle = Folded(text);
  const std::int32_t n = table.Count();
  for (std::int32_t k = 0; k < n; ++k) {
    const std::int32_t i = (from - 1 + k) % n + 1;
    const auto* area = table.At<AreaRecord>(i);
    if (Folded(area->View()).find(needle) != std::string::npos) return i;
    if (Folded(area->fields.comment.view()).find(needle) != std::string::npos) return i;
  }
  return 0;
}

// The same over names and comments folded once beforehand.
struct PreFolded {
  std::vector<std::string> names, comments;
  std::int32_t Find(std::string_view text, std::int32_t from) const {
    const std::string needle = Folded(text);
    const auto n = static_cast<std::int32_t>(names.size());
    for (std::int32_t k = 0; k < n; ++k) {
      const auto i = static_cast<std::size_t>((from - 1 + k) % n);
      if (names[i].find(needle) != std::string::npos) return static_cast<std::int32_t>(i) + 1;
      if (comments[i].find(needle) != std::string::npos) return static_cast<std::int32_t>(i) + 1;
    }
    return 0;
  }
};

// --- Whole keystrokes through the screen. ---

struct KeyTime {
  KeyCode key;
  double ms;
};
std::vector<KeyTime>* key_times = nullptr;
Clock::time_point key_read;
bool key_open = false;

KeyCode key_seen = 0;
void OnKey(IdleClient&) {
  key_read = Clock::now();
  key_seen = LastKey();
  key_open = true;
}
void OnIdle(IdleClient&) {
  if (!key_open || !key_times) return;
  key_open = false;
  key_times->push_back({key_seen, MsSince(key_read)});
}

std::vector<KeyTime> ScreenKeystrokes(const std::vector<KeyCode>& keys) {
  MemoryConsole& console = UseMemoryBackend(25);
  static IdleClient client;
  client = IdleClient{20, nullptr, &OnKey, &OnIdle};
  RegisterIdleClient(&client);
  std::vector<KeyTime> times;
  key_times = &times;
  key_open = false;
  console.PushIdle(1);
  for (KeyCode k : keys) {
    console.PushKey(k);
    console.PushIdle(1);
  }
  console.PushKey(kKeyEsc);
  RunAreaList([](Text&, std::vector<Text>&) { return false; });
  key_times = nullptr;
  return times;
}

std::vector<KeyCode> Typed(std::string_view text) {
  std::vector<KeyCode> keys;
  for (const char c : text) {
    const auto ch = static_cast<unsigned char>(c);
    keys.push_back(static_cast<KeyCode>(ScanOfChar(ch) << 8 | ch));
  }
  return keys;
}

// Keys from..to - 1 of a run.
void Report(const char* what, const std::vector<KeyTime>& times, std::size_t from, std::size_t to) {
  double worst = 0;
  std::vector<double> ms;
  for (std::size_t i = from; i < to && i < times.size(); ++i) {
    worst = std::max(worst, times[i].ms);
    ms.push_back(times[i].ms);
  }
  std::sort(ms.begin(), ms.end());
  std::printf("  %-50s %2zu keys  worst %7.3f ms  median %7.3f ms\n", what, ms.size(), worst,
              ms.empty() ? 0.0 : ms[ms.size() / 2]);
}

}  // namespace

int main() {
  MakeTable();
  const Collection& table = *TheAreaDatabase().area_table;
  AreaRows rows = BuildAreaRows(table, AreaFilters{});

  AreaFindIndex index;
  const Timing build = Time([&] { index.Build(*rows.rows, rows.areas); }, 15);
  if (index.Count() != kAreas) return 1;

  PreFolded pre;
  for (std::int32_t i = 1; i <= kAreas; ++i) {
    const auto* area = table.At<AreaRecord>(i);
    pre.names.push_back(Folded(area->View()));
    pre.comments.push_back(Folded(area->fields.comment.view()));
  }

  struct Case {
    const char* what;
    const char* text;
    std::int32_t from;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"no match (every row searched)", kNothing, 1, 0},
      {"match at row 19990, found from row 1", kNeedle, 1, kNeedleRow},
      {"match at row 19990, found from row 19991", kNeedle, kNeedleRow + 1, kNeedleRow},
      // Texts of letters found in every row: no rare byte to look for first.
      {"no match, common letters only (\"eaea\")", "eaea", 1, 0},
      {"no match, common letters only (\"ber  \")", "ber  ", 1, 0},
      {"no match, common letters only (\"area nu1\")", "area nu1", 1, 0},
  };
  std::printf("area find, %d areas: one keystroke's search (median of 41 runs)\n", kAreas);
  std::printf("  %-42s %10s %14s %8s %14s %8s\n", "", "find", "plain string", "ratio", "pre-folded",
              "ratio");
  bool agree = true;
  for (const Case& c : cases) {
    std::int32_t got = -1, plain = -1, folded = -1;
    const Timing ours = Time([&] { got = index.Next(c.text, c.from); }, 41);
    const Timing peer = Time([&] { plain = PlainFind(table, c.text, c.from); }, 41);
    const Timing peer2 = Time([&] { folded = pre.Find(c.text, c.from); }, 41);
    agree = agree && got == c.expected && plain == c.expected && folded == c.expected;
    std::printf("  %-42s %7.3f ms %11.3f ms %7.1fx %11.3f ms %7.1fx\n", c.what, ours.median,
                peer.median, peer.median / ours.median, peer2.median, peer2.median / ours.median);
  }
  // Backwards (Up) over the whole table, which walks every match.
  {
    std::int32_t got = -1;
    const Timing back = Time([&] { got = index.Previous("area", kAreas); }, 41);
    const Timing back_none = Time([&] { got = index.Previous(kNothing, kAreas); }, 41);
    std::printf("  %-42s %7.3f ms   (every row matches)\n", "Up: match one row back", back.median);
    std::printf("  %-42s %7.3f ms\n", "Up: no match", back_none.median);
  }
  std::printf("  index built once per list, on the first Ctrl-F:  %.3f ms (best %.3f ms)\n",
              build.median, build.best);
  if (!agree) {
    std::printf("the searches disagree\n");
    return 1;
  }

  // Whole keystrokes. The first key of a text that matches nothing searches every row; the
  // keys after it know there is nothing (a longer text cannot match).
  std::printf("keystrokes through the screen, key read to screen flushed (memory console)\n");
  std::vector<KeyCode> miss{kKeyFind};
  for (KeyCode k : Typed(kNothing)) miss.push_back(k);
  const std::vector<KeyTime> miss_times = ScreenKeystrokes(miss);
  Report("Ctrl-F: the line opens, the index is built", miss_times, 0, 1);
  Report("the first key of a text that matches nothing", miss_times, 1, 2);
  Report("the keys after it", miss_times, 2, miss.size());
  // The text of row 19990 typed from the top: each key goes on from the last match (the
  // first searches 19990 rows); each Backspace searches again from the top; Ctrl-F goes round
  // past the end and back to the same row.
  std::vector<KeyCode> hit{kKeyFind};
  for (KeyCode k : Typed(kNeedle)) hit.push_back(k);
  const std::size_t typed = hit.size();
  for (int i = 0; i < 3; ++i) hit.push_back(kKeyBackspace);
  hit.push_back(kKeyFind);
  const std::vector<KeyTime> hit_times = ScreenKeystrokes(hit);
  Report("typing the text of row 19990", hit_times, 1, typed);
  Report("Backspace (search again from the top)", hit_times, typed, typed + 3);
  Report("Ctrl-F (round the whole table)", hit_times, typed + 3, typed + 4);
  // A list built again (a filter chosen: here "*" again) keeps the index's memory.
  const std::vector<KeyTime> again =
      ScreenKeystrokes({kKeyFind, kKeyEsc, kKeyF4, kKeyEnter, kKeyFind});
  Report("Ctrl-F on the list built again, memory reused", again, 4, 5);
  TheAreaDatabase().area_table.reset();
  TheAreaDatabase().node_list.reset();
  return 0;
}
