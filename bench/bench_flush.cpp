// Bytes the terminal receives per flush: a full 80x25 repaint against moving a list's
// selection bar down one row. Then the area list of 20,000 areas on a pty throttled to 9600
// baud, Down held for 40 keys at 30 a second: how long after the last key the terminal has
// received everything (the last key's screen), against the goal of one second.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "areadb/area_record.h"
#include "areadb/database.h"
#include "areaui/area_list.h"
#include "base/collection.h"
#include "console/backend.h"
#include "console/screen.h"

namespace {

void DrawList(int bar_row) {
  using namespace kelmo;
  for (int r = 1; r <= 23; ++r) {
    const std::string line = " AREA.TAG." + std::to_string(r * 37) + "   Files of area number " +
                             std::to_string(r) + " for the sysops of the net";
    const Attribute attr = r == bar_row ? 0x70 : 0x1F;
    WriteRepeated(1, r + 1, 80, attr, ' ');
    WriteAt(2, r + 1, line, attr);
  }
}

void MakeTable(int n) {
  using namespace kelmo;
  AreaDatabase& db = TheAreaDatabase();
  db.area_table = Collection::Create(200, 200);
  db.node_list = StringCollection::Create(200, 100);
  for (int i = 0; i < n; ++i) {
    AreaFields f;
    char buf[96];
    std::snprintf(buf, sizeof buf, "/srv/fido/files/area%05d", i);
    f.path = buf;
    f.aka = "2:5020/9911";
    f.group = std::string(1, static_cast<char>('A' + i % 26));
    std::snprintf(buf, sizeof buf, "Files of generated area number %d for the net", i);
    f.comment = buf;
    std::snprintf(buf, sizeof buf, "AREA.%05d", i);
    auto area = AreaRecord::Create(buf, std::move(f), nullptr);
    if (!area || !db.area_table->Append(area.get())) std::exit(1);
    area.release();
  }
}

// Seconds from the last of 40 held Down keys to the last byte the 9600-baud line delivers.
double CatchUpSeconds() {
  using Clock = std::chrono::steady_clock;
  int master = -1, slave = -1;
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return -1;
  termios modes{};
  ::tcgetattr(slave, &modes);
  ::cfsetospeed(&modes, B9600);
  ::cfsetispeed(&modes, B9600);
  ::tcsetattr(slave, TCSANOW, &modes);
  MakeTable(20000);
  kelmo::UseTerminalBackend(slave, slave);
  std::atomic<bool> done{false};
  std::atomic<long long> last_byte_ns{0};
  Clock::time_point last_key;
  std::thread line([&] {
    // 960 characters a second, in slices of 10 ms.
    const auto t0 = Clock::now();
    long long sent = 0;
    char buf[16];
    while (!done) {
      const double s = std::chrono::duration<double>(Clock::now() - t0).count();
      const long long allowed = static_cast<long long>(s * 960) - sent;
      if (allowed > 0) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) {
          const ssize_t got =
              ::read(master, buf, static_cast<std::size_t>(std::min<long long>(allowed, 9)));
          if (got > 0) {
            sent += got;
            last_byte_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               Clock::now().time_since_epoch())
                               .count();
            continue;
          }
        } else {
          sent = static_cast<long long>(s * 960);  // an idle line saves nothing up
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  std::thread keys([&] {
    std::this_thread::sleep_for(std::chrono::seconds(4));  // the first screen
    for (int i = 0; i < 40; ++i) {
      (void)::write(master, "\x1b[B", 3);
      last_key = Clock::now();
      std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
    // Until the line has been quiet for three seconds.
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const auto now_ns =
          std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
              .count();
      if (now_ns - last_byte_ns > 3'000'000'000LL) break;
    }
    (void)::write(master, "\x1b", 1);
  });
  kelmo::RunAreaList();
  keys.join();
  done = true;
  line.join();
  const double last = static_cast<double>(last_byte_ns) / 1e9 -
                      std::chrono::duration<double>(last_key.time_since_epoch()).count();
  kelmo::UseMemoryBackend(25);
  ::close(master);
  ::close(slave);
  return last;
}

}  // namespace

int main() {
  using namespace kelmo;
  MemoryConsole& con = UseMemoryBackend(25);
  SetWindow(1, 1, 80, 25);
  FillWindow(' ', 0x1F);
  WriteAt(1, 1, " Fileecho areas", 0x30);
  WriteAt(1, 25, " F1 Help  Enter Edit  Del Delete  Esc Exit", 0x30);
  DrawList(3);
  ReloadFromConsole();
  Flush();
  const std::size_t full = con.LastFlushBytes();

  std::vector<Cell> before;
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) before.push_back(con.ShownCellAt(r, c));
  DrawList(4);  // the whole list is redrawn, as a list viewer does; two rows really change
  Flush();
  const std::size_t bar = con.LastFlushBytes();
  // Every cell whose colour changed must be written again (a terminal cannot recolour cells in
  // place); only runs of blanks can be erased instead. That is the floor for any renderer.
  std::size_t changed_cells = 0, floor_bytes = 0;
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) {
      const Cell now = con.CellAt(r, c);
      if (now == before[static_cast<std::size_t>(r * 80 + c)]) continue;
      ++changed_cells;
      if (now.ch != ' ') ++floor_bytes;
    }
  }

  std::printf("full 80x25 repaint:        %zu bytes\n", full);
  std::printf("selection bar moved down:  %zu bytes\n", bar);
  std::printf("ratio bar/full:            %.4f\n", static_cast<double>(bar) / full);
  std::printf("bar bytes per changed row: %.1f (a full row of cells is 80+)\n", bar / 2.0);
  std::printf(
      "cells changed by the bar:  %zu, of them not blank: %zu (the floor in bytes, "
      "before cursor moves and colours)\n",
      changed_cells, floor_bytes);
  const double catch_up = CatchUpSeconds();
  std::printf(
      "9600 baud, Down held for 40 keys: screen caught up %.2f s after the last key "
      "(goal 1 s; ratio %.2f)\n",
      catch_up, catch_up / 1.0);
  return 0;
}
