// Shared helpers for the tests that draw on the memory console.
#pragma once

#include <vector>

#include "console/keyboard.h"
#include "console/screen.h"

namespace kelmo::test {

// Every cell of the shown screen's first rows, row by row.
inline std::vector<Cell> Snapshot(int rows) {
  std::vector<Cell> cells;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < kScreenColumns; ++c) cells.push_back(Screen().At(r, c));
  return cells;
}

// 1-based absolute coordinates, as the window operations take them.
inline Cell At(int x, int y) {
  return Screen().At(y - 1, x - 1);
}

// The key code of a plain character key.
inline KeyCode CharKey(unsigned char c) {
  return static_cast<KeyCode>(ScanOfChar(c) << 8 | c);
}

}  // namespace kelmo::test
