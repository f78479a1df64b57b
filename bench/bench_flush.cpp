// Bytes the terminal receives per flush: a full 80x25 repaint against moving a list's
// selection bar down one row.
#include <cstdio>
#include <string>
#include <vector>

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
  return 0;
}
