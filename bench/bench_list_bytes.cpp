// Terminal bytes per key press in a 20-row list: moving the bar one row inside the page,
// moving it past the bottom row (the rows scroll), and paging; each against a full repaint
// of the 80x25 screen. The bytes are those the terminal renderer writes, counted by the test
// console.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "console/backend.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/window.h"
#include "widgets/list_viewer.h"

namespace {

using namespace kelmo;

constexpr int kItems = 500;
constexpr int kKeys = 18;

// Bytes one run of the viewer writes for the keys, each read after a flush, then Esc.
// A start of 0 keeps the selection and bar row as they are.
std::uint64_t RunBytes(MemoryConsole& console, ListViewer& viewer, std::int32_t start, KeyCode key,
                       int presses) {
  console.PushIdle(1);
  for (int i = 0; i < presses; ++i) {
    console.PushKey(key);
    console.PushIdle(1);
  }
  console.PushKey(kKeyEsc);
  const std::uint64_t before = console.BytesWritten();
  viewer.RunAt(start);
  Flush();
  return console.BytesWritten() - before;
}

}  // namespace

int main() {
  MemoryConsole& console = UseMemoryBackend(25);
  BeginFullScreen();
  Flush();
  double full = 0;
  {
    auto viewer = ListViewer::Create(2, 2, 78, 22, "Fileecho areas", nullptr);
    if (!viewer) return 1;
    for (int i = 1; i <= kItems; ++i) {
      char line[96];
      std::snprintf(line, sizeof line, "AREA.%04d    %-40s  2:5020/%d", i,
                    "Some description of the file echo", 100 + i);
      viewer->AddLine(line);
    }
    // Open it once so every measured run starts on a list already shown.
    RunBytes(console, *viewer, 1, kKeyEsc, 0);

    ReloadFromConsole();
    Flush();
    full = static_cast<double>(console.LastFlushBytes());

    struct Case {
      const char* what;
      std::int32_t start;
      KeyCode key;
    };
    const Case cases[] = {
        {"Down inside the page", 1, kKeyDown},
        {"Down past the bottom row (rows scroll)", 20, kKeyDown},
        {"Up past the top row (rows scroll)", 0, kKeyUp},
        {"PgDn", 1, kKeyPgDn},
        {"PgUp", 400, kKeyPgUp},
    };
    std::printf("full 80x25 repaint: %.0f bytes\n", full);
    std::printf("%-42s %12s %16s\n", "key in a 20-row list", "bytes/key", "ratio to repaint");
    for (const Case& c : cases) {
      auto place = [&] {
        if (c.start == 0) {
          // Bar on the top row, in the middle of the list (RunAt (0) keeps it there).
          viewer->SetCurrent(250);
          viewer->bar_row = 1;
        }
      };
      // The first run moves the list to its start; the second shows what a run costs alone.
      place();
      RunBytes(console, *viewer, c.start, c.key, 0);
      place();
      const std::uint64_t base = RunBytes(console, *viewer, c.start, c.key, 0);
      place();
      const std::uint64_t total = RunBytes(console, *viewer, c.start, c.key, kKeys);
      const double per_key =
          static_cast<double>(total > base ? total - base : 0) / static_cast<double>(kKeys);
      std::printf("%-42s %12.1f %16.3f\n", c.what, per_key, full > 0 ? per_key / full : 0.0);
    }
  }
  EndFullScreen();
  return 0;
}
