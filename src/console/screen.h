// The in-memory text screen: character cells with PC colour bytes, the clipping window, the
// cursor, and the flush of changed cells to the terminal. Everything drawn on screen goes
// through these operations; nothing above this layer touches the terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelmo {

// PC text colour byte: bits 0-3 foreground, 4-6 background, 7 blink / bright background.
using Attribute = std::uint8_t;

struct Cell {
  unsigned char ch = ' ';  // OEM code page byte
  Attribute attr = 7;
  friend bool operator==(const Cell&, const Cell&) = default;
};

inline constexpr int kBufferRows = 201;
inline constexpr int kBufferColumns = 201;
// The width every screen is designed for and the least the full screen needs; a wider terminal
// gets up to kMaxScreenColumns, and the screens grow into it.
inline constexpr int kScreenColumns = 80;
inline constexpr int kMaxScreenColumns = 200;
inline constexpr int kMaxShownRows = 81;  // rows 0-80 reach the terminal

inline constexpr std::uint8_t kCursorHidden = 0;
inline constexpr std::uint8_t kCursorNormal = 1;
inline constexpr std::uint8_t kCursorBlock = 255;

// The screen copy with its dirty tracking: one buffer-wide change flag and, per row, the
// highest column written since that row's last flush (-1 = clean).
class ScreenBuffer {
 public:
  const Cell& At(int row, int col) const { return cells_[Index(row, col)]; }
  bool Changed() const { return changed_; }
  int DirtyEnd(int row) const { return dirty_[static_cast<std::size_t>(row)]; }
  bool RowDirty(int row) const { return DirtyEnd(row) >= 0; }

  Cell& MutableAt(int row, int col) { return cells_[Index(row, col)]; }
  void MarkDirty(int row, int last_col);
  void MarkClean(int row) { dirty_[static_cast<std::size_t>(row)] = -1; }
  void ClearChanged() { changed_ = false; }
  // Every cell blank in attribute 7, every row clean.
  void Reset();

 private:
  static std::size_t Index(int row, int col) {
    return static_cast<std::size_t>(row) * kBufferColumns + static_cast<std::size_t>(col);
  }
  std::vector<Cell> cells_ = std::vector<Cell>(kBufferRows * kBufferColumns);
  std::vector<int> dirty_ = std::vector<int>(kBufferRows, -1);
  bool changed_ = false;
};

// Read access to the process-wide screen copy.
const ScreenBuffer& Screen();

// The clipping rectangle, absolute and 0-based.
struct WindowRect {
  std::uint8_t left = 0;
  std::uint8_t top = 0;
  std::uint8_t right = 79;
  std::uint8_t bottom = 24;
  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
};
const WindowRect& OutputWindow();

// The 8-byte drawing state.
struct WindowState {
  std::uint8_t left = 0;
  std::uint8_t top = 0;
  std::uint8_t right = 79;
  std::uint8_t bottom = 24;
  std::uint8_t cursor_x = 1;  // relative to the window, 1-based
  std::uint8_t cursor_y = 1;
  Attribute attr = 7;
  std::uint8_t cursor_shape = kCursorNormal;
};

// --- Drawing. "abs" coordinates are 0-based; x, y are 1-based inside OutputWindow. ---
void PutText(int abs_col, int abs_row, std::string_view text, Attribute attr);
void WriteAt(int x, int y, std::string_view text, Attribute attr);
void WriteRepeated(int x, int y, int count, Attribute attr, char ch);
void FillWindow(char ch, Attribute attr);
// The same after the blink mask; the entry points all widgets draw through.
void DrawText(int x, int y, std::string_view text, Attribute attr);
void DrawRepeated(int x, int y, int count, Attribute attr, char ch);
void ClearWindow(char ch, Attribute attr);

// VISUALBLINKCHAR: when on, the Draw* operations clear bit 7 of every attribute. Off at start.
void SetBlinkMask(bool on);
bool BlinkMask();
Attribute MaskedAttr(Attribute attr);

// --- The window. ---
void SetWindow(int x1, int y1, int x2, int y2);  // absolute, 1-based; no checks
void ShrinkWindow();
void GrowWindow();
int CentreColumn();
std::uint16_t RegionSize();
// Copies the window's cells out as (character, attribute) pairs, row by row. The span must
// hold RegionSize() bytes; answers false (and copies nothing) when it is smaller.
bool SaveRegion(std::span<std::uint8_t> buffer);
std::vector<std::uint8_t> SaveRegion();
// Writes saved cells back into a window of the same size and marks its rows dirty.
bool RestoreRegion(std::span<const std::uint8_t> buffer);

WindowState SaveState();
void RestoreState(const WindowState& state);

// Saves the drawing state on construction and restores it at scope end.
class ScopedWindowState {
 public:
  ScopedWindowState() : state_(SaveState()) {}
  ~ScopedWindowState() { RestoreState(state_); }
  ScopedWindowState(const ScopedWindowState&) = delete;
  ScopedWindowState& operator=(const ScopedWindowState&) = delete;

 private:
  WindowState state_;
};

// --- Cursor and attribute. ---
void MoveCursor(int x, int y);  // window-relative; no checks
int CursorColumn();
int CursorRow();
// The cursor in absolute 0-based coordinates.
int AbsCursorColumn();
int AbsCursorRow();
void SetCurrentAttr(Attribute attr);
Attribute CurrentAttr();
void ClearScreen();
void ClearToEol();
void HideCursor();
void NormalCursor();
void BlockCursor();
void ApplyCursorShape();
std::uint8_t CursorShape();

// --- Reaching the terminal. ---
// While one lives, Flush and FlushRow write nothing: a screen being rebuilt is not shown
// half done. The next flush after it writes everything that changed.
class ScopedFlushHold {
 public:
  ScopedFlushHold();
  ~ScopedFlushHold();
  ScopedFlushHold(const ScopedFlushHold&) = delete;
  ScopedFlushHold& operator=(const ScopedFlushHold&) = delete;
};
void Flush();
void FlushRow(int abs_row);
void Pause(int milliseconds);
int ScreenRows();
// The width laid out now: the terminal's, from kScreenColumns to kMaxScreenColumns.
int ScreenColumns();
// How far a window designed for 80 columns moves right to stay centred on the current width.
int CentringShift();
// The terminal's contents are unknown: the next Flush repaints every shown row.
void ReloadFromConsole();

// Teletype output at the cursor in CurrentAttr (bell ignored, backspace, line feed, carriage
// return), wrapping at the window's right edge and scrolling it at its bottom; places the
// cursor and flushes at the end.
void TeletypeWrite(std::string_view text);
// Line input at the cursor with echo, read through ReadKeyByte; at most 126 characters.
// The answer has no line end.
std::string LineInput();

// Start-up state: blank buffer, attribute 7, normal cursor, the full-buffer window, rows
// and width from the backend. Called by the backends when they are installed.
void ResetScreenState(int rows, int columns = kScreenColumns);
// The backend reports a new terminal height (at most 81 shown rows).
void SetScreenRows(int rows);
// The backend reports a new terminal width (kept between kScreenColumns and kMaxScreenColumns).
void SetScreenColumns(int columns);

}  // namespace kelmo
