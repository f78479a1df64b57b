// A small terminal that plays the renderer's bytes back, independent of the renderer: cursor
// addressing, colours, erasing, scroll regions with line feed, reverse index and inserted or
// deleted lines, repeated characters and the pending wrap at the last column. Cells nobody
// wrote show as "?", so a row the renderer forgets to draw is seen.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "console/codepage.h"
#include "console/screen.h"

namespace kelmo::test {

// Keeps a grid of 80-column rows and changes it as a terminal would for the bytes given to Feed.
// Feed sorts the bytes into glyphs for Put, line controls, and sequences that Escape parses and
// carries out, with Sgr for colours. All of them share the cursor, the scroll region, the current
// attribute and the pending wrap, which last from one Feed to the next. A sequence or a multibyte
// glyph must arrive whole within one call, as no half-read state is kept.
class VtScreen {
 public:
  struct Glyph {
    std::string text = "?";
    // Drawing sets attributes from 0 to 255, so -1 keeps an unwritten cell apart from a "?" really
    // drawn.
    int attr = -1;
  };

  explicit VtScreen(int rows)
      : rows_(rows), cells_(static_cast<std::size_t>(rows) * 80), bottom_(rows - 1) {}

  const Glyph& At(int row, int col) const { return cells_[Index(row, col)]; }

  // True when the cell shows the screen buffer's cell (glyph and colours).
  bool Shows(int row, int col, const Cell& cell) const {
    const Glyph& g = At(row, col);
    return g.attr == cell.attr && g.text == CellGlyph(cell.ch);
  }

  void Feed(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1b) {
        i = Escape(bytes, i + 1);
      } else if (b == '\n') {
        LineFeed();
        ++i;
      } else if (b == '\r') {
        col_ = 0;
        wrap_ = false;
        ++i;
      } else {
        // The UTF-8 length comes from the lead byte: 0xE2 starts a glyph of 3 bytes.
        const std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        Put(std::string(bytes.substr(i, len)));
        i += len;
      }
    }
  }

 private:
  std::size_t Index(int row, int col) const { return static_cast<std::size_t>(row * 80 + col); }

  void Put(const std::string& glyph) {
    // A glyph in column 79 leaves the cursor there, and only the next glyph moves to a new line.
    // The last cell of the bottom row can thus be filled without scrolling.
    if (wrap_) {
      wrap_ = false;
      col_ = 0;
      LineFeed();
    }
    cells_[Index(row_, col_)] = Glyph{glyph, attr_};
    last_ = glyph;
    if (col_ == 79) {
      wrap_ = true;
    } else {
      ++col_;
    }
  }

  void ScrollUp(int top, int bottom, int n) {
    for (int k = 0; k < n; ++k) {
      for (int r = top; r < bottom; ++r)
        std::copy_n(&cells_[Index(r + 1, 0)], 80, &cells_[Index(r, 0)]);
      // Exposed rows become unwritten, not blank, so the renderer has to draw them again.
      std::fill_n(&cells_[Index(bottom, 0)], 80, Glyph{});
    }
  }
  void ScrollDown(int top, int bottom, int n) {
    for (int k = 0; k < n; ++k) {
      // Goes from the bottom up, so each row is copied before it is overwritten.
      for (int r = bottom; r > top; --r)
        std::copy_n(&cells_[Index(r - 1, 0)], 80, &cells_[Index(r, 0)]);
      std::fill_n(&cells_[Index(top, 0)], 80, Glyph{});
    }
  }

  void LineFeed() {
    wrap_ = false;
    // Only the region's last row scrolls; below the region the cursor moves down and stops at the
    // last screen row.
    if (row_ == bottom_) {
      ScrollUp(top_, bottom_, 1);
    } else if (row_ < rows_ - 1) {
      ++row_;
    }
  }

  // ANSI has red in bit 0 and blue in bit 2, PC attributes the reverse: ANSI 1 becomes 4, and 3
  // becomes 6.
  static int PcColour(int ansi) { return ((ansi & 1) << 2) | (ansi & 2) | ((ansi & 4) >> 2); }

  // Codes build on each other: 0, 97, 44 take the attribute through 0x07 and 0x0F to 0x1F. The
  // plain ranges also clear the bright bit.
  void Sgr(const std::vector<int>& p) {
    for (int v : p) {
      if (v == 0) {
        attr_ = 7;
      } else if (v >= 30 && v <= 37) {
        attr_ = (attr_ & 0xF0) | PcColour(v - 30);
      } else if (v >= 90 && v <= 97) {
        attr_ = (attr_ & 0xF0) | 8 | PcColour(v - 90);
      } else if (v >= 40 && v <= 47) {
        attr_ = (attr_ & 0x0F) | (PcColour(v - 40) << 4);
      } else if (v >= 100 && v <= 107) {
        attr_ = (attr_ & 0x0F) | 0x80 | (PcColour(v - 100) << 4);
      }
    }
  }

  // Takes the index after the ESC byte and returns the one where Feed goes on.
  std::size_t Escape(std::string_view s, std::size_t i) {
    if (i >= s.size()) return i;
    if (s[i] == 'M') {  // reverse index
      wrap_ = false;
      if (row_ == top_) {
        ScrollDown(top_, bottom_, 1);
      } else if (row_ > 0) {
        --row_;
      }
      return i + 1;
    }
    if (s[i] != '[') return i + 1;
    ++i;
    const bool priv = i < s.size() && s[i] == '?';
    if (priv) ++i;
    std::vector<int> p;
    // -1 stands for a parameter left out: "5;" gives 5 and -1.
    int v = -1;
    while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';' || s[i] == ' ')) {
      if (s[i] == ';') {
        p.push_back(v);
        v = -1;
      } else if (s[i] != ' ') {
        v = (v < 0 ? 0 : v * 10) + (s[i] - '0');
      }
      ++i;
    }
    p.push_back(v);
    if (i >= s.size()) return i;
    const char f = s[i];
    // Omitted and zero parameters both take the default, so "ESC[;5H" goes to row 1, column 5.
    auto arg = [&](std::size_t k, int d) { return k < p.size() && p[k] > 0 ? p[k] : d; };
    // Private modes and the cursor shape are consumed without effect; the space skipped above
    // belongs to the latter.
    if (priv || f == 'q') return i + 1;
    switch (f) {
      case 'H':
        row_ = std::min(arg(0, 1), rows_) - 1;
        col_ = std::min(arg(1, 1), 80) - 1;
        wrap_ = false;
        break;
      case 'C':
        col_ = std::min(col_ + arg(0, 1), 79);
        wrap_ = false;
        break;
      case 'X':
        // Erases from the cursor on in the current colours, stops at the row's end and leaves the
        // cursor in place.
        for (int k = 0; k < arg(0, 1) && col_ + k < 80; ++k)
          cells_[Index(row_, col_ + k)] = Glyph{" ", attr_};
        break;
      case 'b':
        // Through Put, so repeats wrap and move the cursor like glyphs sent one by one.
        for (int k = 0; k < arg(0, 1); ++k) Put(last_);
        break;
      case 'm':
        // An omitted parameter counts as 0 here, which makes a bare "ESC[m" a reset.
        for (int& x : p) x = std::max(x, 0);
        Sgr(p);
        break;
      case 'r':
        // "ESC[2;24r" gives rows 1 to 23 counted from 0; without parameters the region is the
        // whole screen. The cursor goes home either way.
        top_ = arg(0, 1) - 1;
        bottom_ = std::min(arg(1, rows_), rows_) - 1;
        row_ = col_ = 0;
        wrap_ = false;
        break;
      case 'L':
      case 'M':
        // Rows above the cursor stay put, and outside the region no line moves.
        if (row_ >= top_ && row_ <= bottom_) {
          if (f == 'L') {
            ScrollDown(row_, bottom_, arg(0, 1));
          } else {
            ScrollUp(row_, bottom_, arg(0, 1));
          }
        }
        col_ = 0;
        wrap_ = false;
        break;
      case 'J':
        std::fill(cells_.begin(), cells_.end(), Glyph{" ", attr_});
        break;
      default:
        break;
    }
    return i + 1;
  }

  int rows_;
  std::vector<Glyph> cells_;
  int row_ = 0, col_ = 0;
  // Set only while col_ is 79; cursor moves and line feeds clear it.
  bool wrap_ = false;
  int top_ = 0;
  int bottom_;
  int attr_ = 7;
  std::string last_ = " ";
};

}  // namespace kelmo::test
