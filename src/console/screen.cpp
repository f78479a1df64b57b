/*
 * Keeps a copy of the text screen in memory, with its output window, attribute and cursor, and
 * sends changed rows to the backend on a flush. Window-relative calls such as DrawText and WriteAt
 * come down to PutText, which clips to the screen, stores the cells and marks the row dirty. Flush
 * hands the dirty rows to the backend and does nothing when neither a cell nor the cursor has
 * changed. Window and cursor are stored as absolute 0-based positions, while SetWindow, MoveCursor
 * and WriteAt take 1-based ones.
 */
#include "console/screen.h"

#include <algorithm>
#include <string>

#include "console/backend.h"
#include "console/keyboard.h"

namespace kelmo {

// Each row keeps one number, the last column that needs painting, with -1 after a reset. It only
// grows here: marking column 10 and then column 5 leaves 10.
void ScreenBuffer::MarkDirty(int row, int last_col) {
  changed_ = true;
  int& d = dirty_[static_cast<std::size_t>(row)];
  d = std::max(d, std::min(last_col, kMaxScreenColumns - 1));
}

void ScreenBuffer::Reset() {
  std::fill(cells_.begin(), cells_.end(), Cell{});
  std::fill(dirty_.begin(), dirty_.end(), -1);
  changed_ = false;
}

namespace {

// The screen copy and everything that goes with it: window, attribute, cursor, height.
struct ScreenGlobals {
  ScreenBuffer buffer;
  WindowRect window;
  Attribute attr = 7;
  std::uint8_t shape = kCursorNormal;
  int cursor_col = 0;  // absolute
  int cursor_row = 0;
  bool cursor_moved = true;  // the terminal cursor needs placing at the next flush
  int rows = 25;
  int columns = kScreenColumns;
  bool blink_mask = false;
  int flush_holds = 0;
};

ScreenGlobals& ScreenState() {
  static ScreenGlobals state;
  return state;
}

ScreenBuffer& TheScreenBuffer() {
  return ScreenState().buffer;
}

bool RowInBuffer(int row) {
  return row >= 0 && row < kBufferRows;
}

void MarkWindowDirty() {
  const WindowRect& w = ScreenState().window;
  for (int r = w.top; r <= w.bottom && r < kBufferRows; ++r)
    TheScreenBuffer().MarkDirty(r, w.right);
}

// Paints from column 0 to the dirty mark, cut to the current width. A row below the terminal's
// height is marked clean without being painted, so it has to be marked again before it can show on
// a taller screen.
void PaintRowOut(ConsoleBackend& be, int row) {
  const int last = std::min(TheScreenBuffer().DirtyEnd(row), ScreenState().columns - 1);
  if (row < ScreenState().rows) {
    be.PaintRow(row, std::span<const Cell>(&TheScreenBuffer().At(row, 0),
                                           static_cast<std::size_t>(last + 1)));
  }
  TheScreenBuffer().MarkClean(row);
}

void ScrollWindowUp() {
  ScreenGlobals& s = ScreenState();
  const WindowRect& w = s.window;
  const int right = std::min<int>(w.right, ScreenColumns() - 1);
  // Rows are copied from the top down, so each one is read before it is overwritten.
  for (int r = w.top; r < w.bottom && r + 1 < kBufferRows; ++r) {
    for (int c = w.left; c <= right; ++c)
      TheScreenBuffer().MutableAt(r, c) = TheScreenBuffer().At(r + 1, c);
  }
  if (RowInBuffer(w.bottom)) {
    for (int c = w.left; c <= right; ++c)
      TheScreenBuffer().MutableAt(w.bottom, c) = Cell{' ', s.attr};
  }
  MarkWindowDirty();
}

}  // namespace

const ScreenBuffer& Screen() {
  return ScreenState().buffer;
}
const WindowRect& OutputWindow() {
  return ScreenState().window;
}

// Takes absolute 0-based positions and ignores the window. Text that starts left of the screen
// loses its hidden part: "ABCDE" at column -3 writes "DE" at column 0. Text past the right edge is
// cut, and a row outside the buffer is ignored.
void PutText(int abs_col, int abs_row, std::string_view text, Attribute attr) {
  if (text.empty() || !RowInBuffer(abs_row) || abs_col >= ScreenColumns()) return;
  if (abs_col < 0) {
    const auto skip = static_cast<std::size_t>(-abs_col);
    if (skip >= text.size()) return;
    text.remove_prefix(skip);
    abs_col = 0;
  }
  const int last = std::min<int>(abs_col + static_cast<int>(text.size()) - 1, ScreenColumns() - 1);
  TheScreenBuffer().MarkDirty(abs_row, last);
  for (int c = abs_col; c <= last; ++c) {
    TheScreenBuffer().MutableAt(abs_row, c) =
        Cell{static_cast<unsigned char>(text[static_cast<std::size_t>(c - abs_col)]), attr};
  }
}

void WriteAt(int x, int y, std::string_view text, Attribute attr) {
  const WindowRect& w = ScreenState().window;
  if (text.empty() || y > w.Height() || y < 1) return;
  // In a window 10 columns wide, x = 8 leaves room for 3 characters; the rest is cut, not wrapped.
  const int room = w.Width() - x + 1;
  if (room <= 0) return;
  if (static_cast<int>(text.size()) > room) text = text.substr(0, static_cast<std::size_t>(room));
  PutText(w.left + x - 1, w.top + y - 1, text, attr);
}

void WriteRepeated(int x, int y, int count, Attribute attr, char ch) {
  if (count <= 0) return;
  WriteAt(x, y, std::string(static_cast<std::size_t>(std::min(count, 255)), ch), attr);
}

void FillWindow(char ch, Attribute attr) {
  const WindowRect& w = ScreenState().window;
  if (w.Width() <= 0) return;
  const std::string row(static_cast<std::size_t>(w.Width()), ch);
  for (int r = w.top; r <= w.bottom; ++r) PutText(w.left, r, row, attr);
}

void SetBlinkMask(bool on) {
  ScreenState().blink_mask = on;
}
bool BlinkMask() {
  return ScreenState().blink_mask;
}
// While the mask is on, bit 7 is cleared, so 0x9E becomes 0x1E. The Draw calls and ClearWindow
// pass through here; WriteAt, WriteRepeated and FillWindow use the attribute as given.
Attribute MaskedAttr(Attribute attr) {
  return ScreenState().blink_mask ? static_cast<Attribute>(attr & 0x7F) : attr;
}

void DrawText(int x, int y, std::string_view text, Attribute attr) {
  WriteAt(x, y, text, MaskedAttr(attr));
}
void DrawRepeated(int x, int y, int count, Attribute attr, char ch) {
  WriteRepeated(x, y, count, MaskedAttr(attr), ch);
}
void ClearWindow(char ch, Attribute attr) {
  FillWindow(ch, MaskedAttr(attr));
}

// Takes 1-based inclusive corners. The cursor keeps its absolute place, so CursorColumn and
// CursorRow may answer differently afterwards until MoveCursor is called.
void SetWindow(int x1, int y1, int x2, int y2) {
  WindowRect& w = ScreenState().window;
  w.left = static_cast<std::uint8_t>(x1 - 1);
  w.top = static_cast<std::uint8_t>(y1 - 1);
  w.right = static_cast<std::uint8_t>(x2 - 1);
  w.bottom = static_cast<std::uint8_t>(y2 - 1);
}

void ShrinkWindow() {
  WindowRect& w = ScreenState().window;
  ++w.left;
  ++w.top;
  --w.right;
  --w.bottom;
}

// Undoes ShrinkWindow, but the reverse need not hold: a window with its left edge at 0 grows on
// the other sides only, and shrinking it then moves that edge to 1.
void GrowWindow() {
  WindowRect& w = ScreenState().window;
  // An edge already at the border stays there rather than wrapping round the byte.
  if (w.left > 0) --w.left;
  if (w.top > 0) --w.top;
  if (w.right < 255) ++w.right;
  if (w.bottom < 255) ++w.bottom;
}

int CentreColumn() {
  return (ScreenState().window.Width() - 1) / 2 + 1;
}

std::uint16_t RegionSize() {
  const WindowRect& w = ScreenState().window;
  if (w.Width() <= 0 || w.Height() <= 0) return 0;
  return static_cast<std::uint16_t>(w.Height() * w.Width() * 2);
}

// Stores the window row by row as pairs of character and attribute. Cells outside the buffer are
// stored as default cells, so the layout depends on the window's size alone. A buffer that is too
// short is left untouched and the answer is false.
bool SaveRegion(std::span<std::uint8_t> buffer) {
  const std::size_t size = RegionSize();
  if (buffer.size() < size) return false;
  const WindowRect& w = ScreenState().window;
  std::size_t i = 0;
  for (int r = w.top; r <= w.bottom && size; ++r) {
    for (int c = w.left; c <= w.right; ++c) {
      const Cell cell =
          (RowInBuffer(r) && c < kBufferColumns) ? TheScreenBuffer().At(r, c) : Cell{};
      buffer[i++] = cell.ch;
      buffer[i++] = cell.attr;
    }
  }
  return true;
}

std::vector<std::uint8_t> SaveRegion() {
  std::vector<std::uint8_t> out(RegionSize());
  SaveRegion(std::span<std::uint8_t>(out));
  return out;
}

// The saved bytes carry no position or size, so the window must have the same size as when they
// were saved; the cells go to wherever it is now.
bool RestoreRegion(std::span<const std::uint8_t> buffer) {
  const std::size_t size = RegionSize();
  if (buffer.size() < size) return false;
  const WindowRect& w = ScreenState().window;
  std::size_t i = 0;
  for (int r = w.top; r <= w.bottom && size; ++r) {
    // The index also moves on for cells that are off the screen, which keeps the later ones in
    // step with the saved layout.
    for (int c = w.left; c <= w.right; ++c, i += 2) {
      if (RowInBuffer(r) && c < ScreenColumns())
        TheScreenBuffer().MutableAt(r, c) = Cell{buffer[i], buffer[i + 1]};
    }
    if (RowInBuffer(r) && w.left < ScreenColumns()) TheScreenBuffer().MarkDirty(r, w.right);
  }
  return true;
}

WindowState SaveState() {
  const ScreenGlobals& s = ScreenState();
  WindowState st;
  st.left = s.window.left;
  st.top = s.window.top;
  st.right = s.window.right;
  st.bottom = s.window.bottom;
  st.cursor_x = static_cast<std::uint8_t>(CursorColumn());
  st.cursor_y = static_cast<std::uint8_t>(CursorRow());
  st.attr = s.attr;
  st.cursor_shape = s.shape;
  return st;
}

void RestoreState(const WindowState& st) {
  // The window has to come first, because MoveCursor adds its origin to the saved relative
  // position.
  SetWindow(st.left + 1, st.top + 1, st.right + 1, st.bottom + 1);
  MoveCursor(st.cursor_x, st.cursor_y);
  SetCurrentAttr(st.attr);
  ScreenState().shape = st.cursor_shape;
  ApplyCursorShape();
}

void MoveCursor(int x, int y) {
  ScreenGlobals& s = ScreenState();
  s.cursor_col = s.window.left + x - 1;
  s.cursor_row = s.window.top + y - 1;
  s.cursor_moved = true;
}

int CursorColumn() {
  return ScreenState().cursor_col - ScreenState().window.left + 1;
}
int CursorRow() {
  return ScreenState().cursor_row - ScreenState().window.top + 1;
}
int AbsCursorColumn() {
  return ScreenState().cursor_col;
}
int AbsCursorRow() {
  return ScreenState().cursor_row;
}

void SetCurrentAttr(Attribute attr) {
  ScreenState().attr = attr;
}
Attribute CurrentAttr() {
  return ScreenState().attr;
}

// Clears the current window, not the whole screen, and puts the cursor in the window's top left
// corner.
void ClearScreen() {
  FillWindow(' ', ScreenState().attr);
  MoveCursor(1, 1);
}

void ClearToEol() {
  ScreenGlobals& s = ScreenState();
  // Counts up to the window's right edge: with the edge at 79 and the cursor at 70, 10 blanks are
  // written. The cursor does not move.
  const int count = s.window.right - s.cursor_col + 1;
  if (count > 0)
    PutText(s.cursor_col, s.cursor_row, std::string(static_cast<std::size_t>(count), ' '), s.attr);
  if (Backend().StreamOutput()) Backend().StreamClearToEol();
}

void HideCursor() {
  ScreenState().shape = kCursorHidden;
  ApplyCursorShape();
}
void NormalCursor() {
  ScreenState().shape = kCursorNormal;
  ApplyCursorShape();
}
void BlockCursor() {
  ScreenState().shape = kCursorBlock;
  ApplyCursorShape();
}
// Marks the cursor as moved so that the next Flush passes the new shape on even when no cell has
// changed.
void ApplyCursorShape() {
  ScreenState().cursor_moved = true;
}
std::uint8_t CursorShape() {
  return ScreenState().shape;
}

// Holds are counted, so they can be nested. Ending the last one does not flush by itself.
ScopedFlushHold::ScopedFlushHold() {
  ++ScreenState().flush_holds;
}
ScopedFlushHold::~ScopedFlushHold() {
  --ScreenState().flush_holds;
}

void Flush() {
  ScreenGlobals& s = ScreenState();
  // Returns before any flag is cleared, so changes made during a hold stay marked for the first
  // Flush after it.
  if (s.flush_holds > 0) return;
  if (!s.buffer.Changed() && !s.cursor_moved) return;
  ConsoleBackend& be = Backend();
  s.buffer.ClearChanged();
  s.cursor_moved = false;
  // On a stream no rows are painted. Text gets there through StreamText in TeletypeWrite, so the
  // marks are simply dropped.
  if (be.StreamOutput()) {
    for (int r = 0; r < kMaxShownRows; ++r) s.buffer.MarkClean(r);
    return;
  }
  be.BeginFlush();
  for (int r = 0; r < kMaxShownRows; ++r) {
    if (s.buffer.RowDirty(r)) PaintRowOut(be, r);
  }
  be.EndFlush(s.cursor_col, s.cursor_row, s.shape);
}

// Paints one row ahead of the others. It leaves the cursor flag set and does not call
// ClearChanged, so a later Flush still takes care of the remaining rows.
void FlushRow(int abs_row) {
  ScreenGlobals& s = ScreenState();
  if (s.flush_holds > 0 || !s.buffer.Changed() || abs_row < 0 || abs_row >= kMaxShownRows ||
      !s.buffer.RowDirty(abs_row)) {
    return;
  }
  ConsoleBackend& be = Backend();
  if (be.StreamOutput()) {
    s.buffer.MarkClean(abs_row);
    return;
  }
  be.BeginFlush();
  PaintRowOut(be, abs_row);
  be.EndFlush(s.cursor_col, s.cursor_row, s.shape);
}

void Pause(int milliseconds) {
  Flush();
  if (milliseconds > 0) Backend().Sleep(milliseconds);
}

int ScreenRows() {
  return ScreenState().rows;
}

int ScreenColumns() {
  return ScreenState().columns;
}

int CentringShift() {
  return (ScreenColumns() - kScreenColumns) / 2;
}

// Reads nothing back: it makes the backend forget what it has shown and marks all shown rows over
// their full width, so the next Flush repaints everything.
void ReloadFromConsole() {
  Backend().Invalidate();
  for (int r = 0; r < kMaxShownRows; ++r) TheScreenBuffer().MarkDirty(r, kMaxScreenColumns - 1);
  ScreenState().cursor_moved = true;
}

void TeletypeWrite(std::string_view text) {
  ScreenGlobals& s = ScreenState();
  const WindowRect& w = s.window;
  if (Backend().StreamOutput()) Backend().StreamText(text);
  for (char ch : text) {
    switch (static_cast<unsigned char>(ch)) {
      case 7:
        break;
      case 8:
        if (s.cursor_col > w.left) {
          --s.cursor_col;
        } else {
          // A backspace at the left edge goes to the right edge of the same row, not to the row
          // above.
          s.cursor_col = w.right;
        }
        break;
      case 10:
        ++s.cursor_row;
        break;
      case 13:
        s.cursor_col = w.left;
        break;
      default:
        PutText(s.cursor_col, s.cursor_row, std::string_view(&ch, 1), s.attr);
        ++s.cursor_col;
        break;
    }
    // The wrap happens as soon as the last column is filled, not at the next character. It comes
    // before the scroll check because it can push the cursor below the window: a character in the
    // bottom right cell scrolls at once.
    if (s.cursor_col > w.right) {
      s.cursor_col = w.left;
      ++s.cursor_row;
    }
    if (s.cursor_row > w.bottom) {
      ScrollWindowUp();
      s.cursor_row = w.bottom;
    }
  }
  s.cursor_moved = true;
  Flush();
}

std::string LineInput() {
  constexpr std::size_t kBufferSize = 128;
  std::string line;
  for (;;) {
    const std::uint8_t b = ReadKeyByte();
    if (b == 0) {
      ReadKeyByte();  // the scan code of an extended key
      continue;
    }
    // The end of input is tested after the read, and the byte just read is then dropped; the line
    // typed so far is still returned.
    if (b == 13 || InputEnded()) break;
    if (b == 8) {
      if (!line.empty()) {
        line.pop_back();
        // Steps back, overwrites the character with a blank and steps back again, since a
        // backspace alone moves the cursor without erasing.
        TeletypeWrite("\b \b");
      }
      continue;
    }
    // At most 126 characters are accepted; further ones and other control characters are ignored
    // without an echo.
    if (b >= 32 && line.size() < kBufferSize - 2) {
      line.push_back(static_cast<char>(b));
      TeletypeWrite(std::string_view(&line.back(), 1));
    }
  }
  TeletypeWrite("\r\n");
  return line;
}

void ResetScreenState(int rows, int columns) {
  ScreenGlobals& s = ScreenState();
  s.buffer.Reset();
  s.attr = 7;
  s.shape = kCursorNormal;
  s.cursor_col = 0;
  s.cursor_row = 0;
  s.cursor_moved = true;
  s.blink_mask = false;
  // Rows and columns are set before the window, which is built from their limited values.
  SetScreenRows(rows);
  SetScreenColumns(columns);
  s.window = WindowRect{0, 0, static_cast<std::uint8_t>(s.columns - 1),
                        static_cast<std::uint8_t>(s.rows - 1)};
}

void SetScreenRows(int rows) {
  // The remainder is taken before the limits apply, so 256 becomes 0 and then 1.
  ScreenState().rows = std::clamp(rows % 256, 1, kMaxShownRows);
}

void SetScreenColumns(int columns) {
  // The width never falls below kScreenColumns, even on a narrower terminal, so CentringShift
  // cannot be negative.
  ScreenState().columns = std::clamp(columns, kScreenColumns, kMaxScreenColumns);
}

}  // namespace kelmo
