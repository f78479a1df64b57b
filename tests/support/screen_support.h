// Shared helpers for the tests that draw on the memory console.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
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

// A key nothing handles: a test's idle client records the screen when it is read.
inline constexpr KeyCode kSnap = 0xFE00;

// The characters of screen row r (0-based) of the screen buffer.
inline std::string RowText(int r) {
  std::string row;
  for (int c = 0; c < kScreenColumns; ++c) row += static_cast<char>(Screen().At(r, c).ch);
  return row;
}

// The first rows of the screen buffer as text.
inline std::vector<std::string> ScreenText(int rows) {
  std::vector<std::string> out;
  for (int r = 0; r < rows; ++r) out.push_back(RowText(r));
  return out;
}

// True when one of the rows holds the text.
inline bool Shows(const std::vector<std::string>& rows, std::string_view text) {
  return std::any_of(rows.begin(), rows.end(),
                     [&](const std::string& r) { return r.find(text) != std::string::npos; });
}

// Without the blanks at the end; TrimmedBoth also without those at the start.
inline std::string TrimmedRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
inline std::string TrimmedBoth(std::string s) {
  s = TrimmedRight(std::move(s));
  return s.substr(std::min(s.find_first_not_of(' '), s.size()));
}

// A list on the screen: the rows as text and, for each row, the attribute of the column where
// the selection bar shows.
struct ListShot {
  std::vector<std::string> rows;
  std::vector<Attribute> bar_attr;
};
inline ListShot CaptureList(int rows, int bar_column) {
  ListShot s;
  s.rows = ScreenText(rows);
  for (int r = 0; r < rows; ++r) s.bar_attr.push_back(Screen().At(r, bar_column).attr);
  return s;
}

// Where a list's lines stand: rows first..last (0-based), width columns from column; their
// texts are trimmed at the end, or at both ends.
struct ListPlace {
  int first, last, column, width;
  bool trim_start;
  std::string LineText(const ListShot& s, int row) const {
    std::string t = s.rows[static_cast<std::size_t>(row)].substr(static_cast<std::size_t>(column),
                                                                 static_cast<std::size_t>(width));
    return trim_start ? TrimmedBoth(std::move(t)) : TrimmedRight(std::move(t));
  }
  // The texts of the lines shown, top to bottom, empty ones left out.
  std::vector<std::string> Listed(const ListShot& s) const {
    std::vector<std::string> out;
    for (int r = first; r <= last; ++r) {
      std::string t = LineText(s, r);
      if (!t.empty()) out.push_back(std::move(t));
    }
    return out;
  }
  // The text of the line under the bar (the rows whose bar column has that attribute).
  std::string Selected(const ListShot& s, Attribute bar) const {
    for (int r = first; r <= last; ++r) {
      if (s.bar_attr[static_cast<std::size_t>(r)] == bar) return LineText(s, r);
    }
    return {};
  }
};

}  // namespace kelmo::test
