// The renderer: the cells that changed become the bytes that show them, in the forms the
// terminal has.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/backend.h"
#include "console/codepage.h"
#include "console/terminal_charset.h"

namespace kelmo {

namespace {

constexpr int kEraseRun = 8;
// The whole screen scrolls again (a scroll region off); homes the cursor.
constexpr std::string_view kMarginsOff = "\x1b[r";

int PcToAnsi(int colour) {
  return ((colour & 1) << 2) | (colour & 2) | ((colour & 4) >> 2);
}

void AppendNumber(std::string& out, int n) {
  char buf[12];
  int len = 0;
  do {
    buf[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (len > 0) out.push_back(buf[--len]);
}

}  // namespace

// A background lighter than the text: green, cyan, brown and grey, and bright red and magenta.
bool LightBackground(Attribute attr) {
  const int bg = (attr >> 4) & 0x07;
  return bg == 2 || bg == 3 || bg == 6 || bg == 7 || ((attr & 0x80) && (bg == 4 || bg == 5));
}

// Bright text other than dark grey (the shadows).
bool BrightText(Attribute attr) {
  return (attr & 0x08) && (attr & 0x0F) != 0x08;
}

std::string SgrFor(Attribute attr) {
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  std::string s = "0;";
  AppendNumber(s, (fg < 8 ? 30 : 90) + PcToAnsi(fg & 7));
  s.push_back(';');
  AppendNumber(s, ((attr & 0x80) ? 100 : 40) + PcToAnsi(bg));
  return s;
}

std::string SgrFor(Attribute attr, const TerminalCaps& caps) {
  if (caps.colors >= 16) return SgrFor(attr);
  std::string s = "0";
  if (caps.bold && BrightText(attr)) s += ";1";
  if (caps.colors >= 8) {
    // Eight colours: bright text is bold, a bright background is its plain colour.
    s.push_back(';');
    AppendNumber(s, 30 + PcToAnsi(attr & 7));
    s.push_back(';');
    AppendNumber(s, 40 + PcToAnsi((attr >> 4) & 7));
  } else if (caps.reverse && LightBackground(attr)) {
    // No colours: the bar, the status line and the dialogs on light backgrounds stand out.
    s += ";7";
  }
  return s;
}

TerminalRenderer::TerminalRenderer()
    : caps_(FullTerminalCaps()),
      shadow_(static_cast<std::size_t>(kMaxShownRows * kMaxScreenColumns)),
      known_(static_cast<std::size_t>(kMaxShownRows * kMaxScreenColumns), false),
      target_(static_cast<std::size_t>(kMaxShownRows * kMaxScreenColumns)),
      touched_(static_cast<std::size_t>(kMaxShownRows), 0) {}

void TerminalRenderer::SetColumns(int columns) {
  columns_ = std::clamp(columns, 1, kMaxScreenColumns);
}

void TerminalRenderer::Invalidate() {
  std::fill(known_.begin(), known_.end(), false);
  ForgetModes();
  // Whatever happened to the terminal, a region it may still have is put back first.
  if (margin_top_ >= 0) margins_unsure_ = true;
  margin_top_ = margin_bottom_ = -1;
}

void TerminalRenderer::ForgetModes() {
  cursor_col_ = -1;
  cursor_row_ = -1;
  attr_ = -1;
  shape_ = -1;
}

void TerminalRenderer::Begin() {}

void TerminalRenderer::MoveTo(int row, int col) {
  if (row == cursor_row_ && col == cursor_col_) return;
  if (row == cursor_row_ && cursor_col_ >= 0 && col > cursor_col_) {
    const int gap = col - cursor_col_;
    // Rewriting a short gap of known cells in the current colour is shorter than a move.
    bool rewrite = gap <= 3;
    for (int c = cursor_col_; rewrite && c < col; ++c) {
      const auto i = static_cast<std::size_t>(row * kMaxScreenColumns + c);
      rewrite =
          known_[i] && shadow_[i].attr == attr_ && shadow_[i].ch >= 0x20 && shadow_[i].ch < 0x7F;
    }
    if (rewrite) {
      for (int c = cursor_col_; c < col; ++c) {
        out_.push_back(
            static_cast<char>(shadow_[static_cast<std::size_t>(row * kMaxScreenColumns + c)].ch));
      }
    } else if (caps_.cursor_forward) {
      out_ += "\x1b[";
      if (gap > 1) AppendNumber(out_, gap);
      out_.push_back('C');
    } else {
      MoveAbsolute(row, col);
    }
  } else {
    MoveAbsolute(row, col);
  }
  cursor_row_ = row;
  cursor_col_ = col;
}

void TerminalRenderer::MoveAbsolute(int row, int col) {
  out_ += "\x1b[";
  AppendNumber(out_, row + 1);
  if (col > 0) {
    out_.push_back(';');
    AppendNumber(out_, col + 1);
  }
  out_.push_back('H');
}

void TerminalRenderer::SetAttr(Attribute attr) {
  if (attr_ == attr) return;
  if (caps_.colors < 16) {
    // Attributes that look alike here are not sent again; bold and reverse are only ever
    // switched off by a reset, so every change is sent whole.
    const std::string sgr = SgrFor(attr, caps_);
    if (attr_ < 0 || sgr != SgrFor(static_cast<Attribute>(attr_), caps_)) {
      out_ += "\x1b[" + sgr + "m";
    }
    attr_ = attr;
    return;
  }
  out_ += "\x1b[";
  if (attr_ < 0) {
    out_ += SgrFor(attr);
  } else {
    // Nothing but the two colours is ever set, so only the one that changed needs sending.
    const int fg = attr & 0x0F;
    const int bg = attr >> 4;  // with the bright-background bit
    const bool fg_changed = fg != (attr_ & 0x0F);
    if (fg_changed) AppendNumber(out_, (fg < 8 ? 30 : 90) + PcToAnsi(fg & 7));
    if (bg != (attr_ >> 4)) {
      if (fg_changed) out_.push_back(';');
      AppendNumber(out_, ((bg & 8) ? 100 : 40) + PcToAnsi(bg & 7));
    }
  }
  out_.push_back('m');
  attr_ = attr;
}

void TerminalRenderer::PaintRow(int row, std::span<const Cell> cells) {
  if (row < 0 || row >= kMaxShownRows) return;
  const int count = std::min<int>(static_cast<int>(cells.size()), columns_);
  std::copy_n(cells.begin(), count, target_.begin() + row * kMaxScreenColumns);
  int& end = touched_[static_cast<std::size_t>(row)];
  end = std::max(end, count);
}

void TerminalRenderer::RenderRow(int row) {
  const auto base = static_cast<std::size_t>(row * kMaxScreenColumns);
  const int count = touched_[static_cast<std::size_t>(row)];
  for (int col = 0; col < count; ++col) {
    const std::size_t i = base + static_cast<std::size_t>(col);
    const Cell cell = target_[i];
    if (known_[i] && shadow_[i] == cell) continue;
    MoveTo(row, col);
    SetAttr(cell.attr);
    int run = 1;    // cells from col on equal to this one
    int stale = 1;  // of them, cells the terminal does not show yet
    while (col + run < count && target_[i + static_cast<std::size_t>(run)] == cell) {
      if (!known_[i + static_cast<std::size_t>(run)] ||
          !(shadow_[i + static_cast<std::size_t>(run)] == cell)) {
        ++stale;
      }
      ++run;
    }
    // A long run of blanks in one colour is erased in place (ECH takes the current
    // background) instead of being written out cell by cell.
    if (cell.ch == ' ' && run >= kEraseRun && ErasesInColour()) {
      out_ += "\x1b[";
      AppendNumber(out_, run);
      out_.push_back('X');
      std::fill_n(shadow_.begin() + static_cast<std::ptrdiff_t>(i), run, cell);
      std::fill_n(known_.begin() + static_cast<std::ptrdiff_t>(i), run, true);
      col += run - 1;  // the cursor stays where the run began
      continue;
    }
    const std::string_view glyph = TerminalGlyph(cell.ch);
    out_ += glyph;
    int written = 1;
    // The rest of a run repeats the cell just written, where that is shorter.
    const int rest = run - 1;
    if (caps_.repeat && rest > 0 &&
        static_cast<std::size_t>(stale - 1) * glyph.size() > 3 + (rest >= 10 ? 2u : 1u)) {
      out_ += "\x1b[";
      if (rest > 1) AppendNumber(out_, rest);
      out_.push_back('b');
      written = run;
    }
    std::fill_n(shadow_.begin() + static_cast<std::ptrdiff_t>(i), written, cell);
    std::fill_n(known_.begin() + static_cast<std::ptrdiff_t>(i), written, true);
    col += written - 1;
    // After the last column the terminal holds a pending wrap: the position is unsure.
    cursor_col_ = col + 1 < columns_ ? col + 1 : -1;
    if (cursor_col_ < 0) cursor_row_ = -1;
  }
}

namespace {

// Bytes a scroll costs about, in cells: margins, cursor, the line operation, margins off.
constexpr int kScrollCost = 20;
constexpr int kMaxScroll = 16;
constexpr int kMoveCost = 7;

}  // namespace

// Rows shown again a few rows higher or lower (a list that scrolled) are moved by the
// terminal inside a scroll region instead of being written out again.
void TerminalRenderer::ScrollMovedRows(int rows) {
  const int n = std::min(rows, kMaxShownRows);
  // About the bytes that make terminal row s show target row r: the cells that differ, and a
  // cursor move for each stretch of them.
  auto differ = [&](int r, int s) {
    int d = 0;
    int equal = columns_;  // equal cells since the last difference
    const auto a = static_cast<std::size_t>(r * kMaxScreenColumns);
    const auto b = static_cast<std::size_t>(s * kMaxScreenColumns);
    for (std::size_t c = 0; c < static_cast<std::size_t>(columns_); ++c) {
      if (known_[b + c] && shadow_[b + c] == target_[a + c]) {
        ++equal;
        continue;
      }
      d += equal > 3 ? kMoveCost : 1;
      equal = 0;
    }
    return d;
  };
  // Only a run of rows painted in this frame moves: the rest may be covered by nothing.
  std::vector<int> stay(static_cast<std::size_t>(n) + 1, 0);  // prefix sums of differ(r, r)
  for (int r = 0; r < n; ++r)
    stay[static_cast<std::size_t>(r) + 1] = stay[static_cast<std::size_t>(r)] + differ(r, r);
  int best_gain = kScrollCost, best_top = -1, best_bottom = -1, best_shift = 0;
  std::vector<int> moved(static_cast<std::size_t>(n) + 1, 0);  // prefix sums of differ(r, r + k)
  for (int k = -std::min(kMaxScroll, n - 1); k <= std::min(kMaxScroll, n - 1); ++k) {
    if (k == 0) continue;
    for (int r = 0; r < n; ++r) {
      const int c = (r + k >= 0 && r + k < n) ? differ(r, r + k) : columns_;
      moved[static_cast<std::size_t>(r) + 1] = moved[static_cast<std::size_t>(r)] + c;
    }
    const int m = std::abs(k);
    for (int top = 0; top < n; ++top) {
      if (!touched_[static_cast<std::size_t>(top)]) continue;
      for (int bottom = top + m; bottom < n && touched_[static_cast<std::size_t>(bottom)];
           ++bottom) {
        // The m rows that come in from outside the region are written in full.
        const int from = k > 0 ? top : top + m;
        const int to = k > 0 ? bottom - m : bottom;
        const int cost = m * columns_ + moved[static_cast<std::size_t>(to) + 1] -
                         moved[static_cast<std::size_t>(from)];
        const int gain =
            stay[static_cast<std::size_t>(bottom) + 1] - stay[static_cast<std::size_t>(top)] - cost;
        if (gain > best_gain) {
          best_gain = gain;
          best_top = top;
          best_bottom = bottom;
          best_shift = k;
        }
      }
    }
  }
  if (best_top >= 0) ApplyScroll(best_top, best_bottom, best_shift);
}

void TerminalRenderer::ApplyScroll(int top, int bottom, int shift) {
  const int m = std::abs(shift);
  if (top != margin_top_ || bottom != margin_bottom_) {
    // The region stays set for the next scroll; setting it homes the cursor.
    out_ += "\x1b[";
    AppendNumber(out_, top + 1);
    out_.push_back(';');
    AppendNumber(out_, bottom + 1);
    out_.push_back('r');
    margin_top_ = top;
    margin_bottom_ = bottom;
    cursor_row_ = 0;
    cursor_col_ = 0;
  }
  if (m == 1 || !caps_.insert_delete_lines) {
    // A line feed at the bottom margin moves the region up, a reverse index at the top down.
    // Without line insertion and deletion, one line at a time.
    MoveTo(shift > 0 ? bottom : top, 0);
    for (int i = 0; i < m; ++i) out_ += shift > 0 ? "\n" : "\x1bM";
  } else {
    // Deleting lines at the top of the region pulls the rest up; inserting pushes it down.
    MoveTo(top, 0);
    out_ += "\x1b[";
    AppendNumber(out_, m);
    out_.push_back(shift > 0 ? 'M' : 'L');
  }
  const auto row_at = [](int r) { return static_cast<std::ptrdiff_t>(r * kMaxScreenColumns); };
  if (shift > 0) {
    std::copy(shadow_.begin() + row_at(top + m), shadow_.begin() + row_at(bottom + 1),
              shadow_.begin() + row_at(top));
    std::copy(known_.begin() + row_at(top + m), known_.begin() + row_at(bottom + 1),
              known_.begin() + row_at(top));
    // The terminal blanks the rows that come in, in a colour of its choosing.
    std::fill(known_.begin() + row_at(bottom - m + 1), known_.begin() + row_at(bottom + 1), false);
  } else {
    std::copy_backward(shadow_.begin() + row_at(top), shadow_.begin() + row_at(bottom - m + 1),
                       shadow_.begin() + row_at(bottom + 1));
    std::copy_backward(known_.begin() + row_at(top), known_.begin() + row_at(bottom - m + 1),
                       known_.begin() + row_at(bottom + 1));
    std::fill(known_.begin() + row_at(top), known_.begin() + row_at(top + m), false);
  }
  // Moved rows are whole rows: the cells beyond what was painted are drawn too.
  for (int r = top; r <= bottom; ++r) touched_[static_cast<std::size_t>(r)] = columns_;
}

void TerminalRenderer::Stage(int cursor_col, int cursor_row, std::uint8_t cursor_shape) {
  want_col_ = cursor_col;
  want_row_ = cursor_row;
  want_shape_ = cursor_shape;
  staged_ = true;
}

std::string TerminalRenderer::Render(int rows) {
  out_.clear();
  staged_ = false;
  const int n = std::min(rows, kMaxShownRows);
  if (margins_unsure_) {
    out_ += kMarginsOff;
    margins_unsure_ = false;
    cursor_row_ = cursor_col_ = -1;
  }
  // A region that no longer fits the terminal is not used again.
  if (margin_bottom_ >= n) margin_top_ = margin_bottom_ = -1;
  int painted = 0;
  for (int r = 0; r < n; ++r) painted += touched_[static_cast<std::size_t>(r)] ? 1 : 0;
  if (painted >= 3 && caps_.scroll_region) ScrollMovedRows(n);
  // The row under the cursor first (a scroll leaves it on the row that came in), then the
  // rest of a scrolled region (its fixes share colours), then the others.
  const int first = cursor_row_ >= 0 && cursor_row_ < n ? cursor_row_ : 0;
  const bool scrolled = margin_top_ >= 0 && first >= margin_top_ && first <= margin_bottom_;
  const int lo = scrolled ? margin_top_ : first;
  const int hi = scrolled ? margin_bottom_ : first;
  if (touched_[static_cast<std::size_t>(first)]) RenderRow(first);
  for (int r = lo; r <= hi; ++r) {
    if (r != first && touched_[static_cast<std::size_t>(r)]) RenderRow(r);
  }
  for (int r = 0; r < n; ++r) {
    if ((r < lo || r > hi) && touched_[static_cast<std::size_t>(r)]) RenderRow(r);
  }
  std::fill(touched_.begin(), touched_.end(), 0);
  if (want_shape_ != kCursorHidden) {
    MoveTo(std::clamp(want_row_, 0, kMaxShownRows - 1), std::clamp(want_col_, 0, columns_ - 1));
  }
  if (shape_ != want_shape_) {
    if (want_shape_ == kCursorHidden) {
      if (caps_.cursor_hide) out_ += "\x1b[?25l";
    } else {
      if ((shape_ == kCursorHidden || shape_ < 0) && caps_.cursor_hide) out_ += "\x1b[?25h";
      if (caps_.cursor_shape) out_ += want_shape_ == kCursorBlock ? "\x1b[2 q" : "\x1b[4 q";
    }
    shape_ = want_shape_;
  }
  std::string result;
  result.swap(out_);
  return result;
}

std::string TerminalRenderer::End(int cursor_col, int cursor_row, std::uint8_t cursor_shape,
                                  int rows) {
  Stage(cursor_col, cursor_row, cursor_shape);
  return Render(rows);
}

const Cell& TerminalRenderer::Shown(int row, int col) const {
  return shadow_[static_cast<std::size_t>(row * kMaxScreenColumns + col)];
}

void TerminalRenderer::SetCaps(const TerminalCaps& caps) {
  caps_ = caps;
  Invalidate();
}

bool TerminalRenderer::ErasesInColour() const {
  // Without colours the blank may be reversed, which an erase does not take.
  return caps_.erase_runs && caps_.colors > 0;
}

}  // namespace kelmo
