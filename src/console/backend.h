// The one seam between the screen/keyboard layer and the outside world. Two backends exist:
// the real terminal (or a plain stream when standard input and output are not terminals) and
// an in-memory console for tests (scripted input in, screen cells out).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_decoder.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/terminal_caps.h"

namespace kelmo {

// What one read of the input delivered.
struct InputChunk {
  enum class Kind : std::uint8_t {
    kNone,    // the wait timed out
    kBytes,   // terminal bytes for the key decoder
    kKey,     // a ready key event (through the modifier tables)
    kCode,    // a ready key code (delivered as it is)
    kResize,  // the terminal changed size (or came back from a stop): Rows() and Columns()
              // are the new size; the key wait lays the screen out again
    kEnd,     // no input will ever come (plain stream, hang-up, exhausted test script)
  };
  Kind kind = Kind::kNone;
  std::string bytes;
  KeyEvent event;
  KeyCode code = 0;
};

class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;

  // True when a terminal (or the test console) is driven; false for a plain stream.
  virtual bool Interactive() const = 0;
  virtual int Rows() const = 0;
  virtual int Columns() const = 0;

  // --- Output. ---
  // True while output is a stream of lines (plain stream, or a terminal outside the
  // full-screen interface): teletype text is written as it comes, cells are not painted.
  virtual bool StreamOutput() const = 0;
  virtual void StreamText(std::string_view oem_text) = 0;
  virtual void StreamClearToEol() = 0;
  // One flush: rows painted between Begin and End, written out at End in one piece.
  virtual void BeginFlush() = 0;
  virtual void PaintRow(int row, std::span<const Cell> cells) = 0;
  virtual void EndFlush(int cursor_col, int cursor_row, std::uint8_t cursor_shape) = 0;
  // The terminal's contents are unknown from now on.
  virtual void Invalidate() = 0;
  // The terminal bell.
  virtual void Bell() {}

  // --- Input. ---
  // Waits at most timeout_ms (0: only looks; below 0: until input or a resize) for input.
  virtual InputChunk Read(int timeout_ms) = 0;
  // GetKey delivers Esc because Read answered kEnd.
  virtual void NoteEndOfInputKey() {}

  // --- Time. ---
  virtual void Sleep(int milliseconds) = 0;
  virtual std::uint64_t NowMs() const = 0;  // monotonic

  // --- Full-screen interface and external programs. ---
  virtual void EnterFullScreen() {}
  virtual void LeaveFullScreen() {}
  virtual bool FullScreen() const { return false; }
  // The terminal can place its cursor: the full-screen interface is possible (not on a dumb
  // or unknown terminal).
  virtual bool CanMoveCursor() const { return true; }
  virtual void StepAside() {}
  // After an external program; a new size is reported by the next Read.
  virtual void TakeBack() {}
  // Stops the program as the terminal's suspend key would: the terminal is put back, the job
  // stops, and once continued the terminal is taken again and the next Read reports the size.
  // Nothing happens where there is no job control.
  virtual void Suspend() {}
  // The full-screen interface is on but the terminal is narrower than 80 columns: flushes show
  // a one-line notice (NarrowNotice) instead of the screen until it is wide enough again.
  virtual bool TooNarrow() const { return false; }

  // --- The mouse (console/mouse.h decides when). ---
  // The terminal can be asked to report the mouse.
  virtual bool CanReportMouse() const { return false; }
  // Reporting of clicks, drags with a button held and the wheel; only in the full-screen
  // interface. Everything that gives the terminal back switches it off first and on again last.
  virtual void SetMouseReporting(bool /*on*/) {}
  virtual bool MouseReporting() const { return false; }
};

// The notice a terminal narrower than 80 columns shows, cut to its width.
std::string NarrowNotice(int columns);

// The installed backend. Until one is installed, a plain stream on standard output.
ConsoleBackend& Backend();
void InstallBackend(std::unique_ptr<ConsoleBackend> backend);

// Start-up: drives the terminal when standard input and output are terminals (raw input,
// "Alt sends Esc", size), a plain stream otherwise. On a terminal, a cursor that does not stand
// in the first column (asked with a cursor report) gets a line end first. Any width is taken:
// only the full-screen interface needs 80 columns.
void StartConsole();

// Finds a cursor position report (ESC [ row ; column R) in bytes read from the terminal and
// removes it; column is its 1-based column. Other bytes stay.
bool TakeCursorReport(std::string& bytes, int& column);

// The full-screen interface on the terminal's alternate screen; everything is repainted.
void EnterFullScreenMode();
void LeaveFullScreenMode();
bool FullScreenMode();
// Around an external program: cooked mode, cursor shown, normal screen; then raw mode again,
// the alternate screen if it was on, and a full repaint.
void TerminalStepAside();
void TerminalTakeBack();

// Milliseconds from the backend's clock (virtual in the test console).
std::uint64_t MonotonicMs();

// --- The terminal byte stream (shared by the terminal backend, the test console and the
// flush benchmark). Keeps a shadow of what the terminal shows and emits only differences:
// rows that moved are scrolled inside a scroll region, runs of blanks erased, and runs of one
// cell repeated, each only where the terminal has it (at first everything but REP). ---
class TerminalRenderer {
 public:
  TerminalRenderer();
  void Invalidate();  // next paint rewrites every cell it is given
  void Begin();
  void PaintRow(int row, std::span<const Cell> cells);
  // Places the cursor and applies its shape (only when changed); answers the bytes of this
  // flush, empty when nothing needs writing. Rows from `rows` on are left alone.
  std::string End(int cursor_col, int cursor_row, std::uint8_t cursor_shape,
                  int rows = kMaxShownRows);
  // End in two steps, for a line that is still busy: Stage keeps what was painted (over any
  // staged before), Render writes everything staged at once.
  void Stage(int cursor_col, int cursor_row, std::uint8_t cursor_shape);
  std::string Render(int rows = kMaxShownRows);
  bool Staged() const { return staged_; }
  // What the terminal has; the next paint rewrites everything.
  void SetCaps(const TerminalCaps& caps);
  const TerminalCaps& Caps() const { return caps_; }
  // The width painted: cells beyond it are left alone, a write in its last column leaves the
  // cursor unsure (the terminal holds a pending wrap there).
  void SetColumns(int columns);
  int Columns() const { return columns_; }
  // REP (CSI n b) for runs of one cell; only for terminals that have it.
  void SetRepeat(bool on) { caps_.repeat = on; }
  const Cell& Shown(int row, int col) const;
  int ShownCursorColumn() const { return cursor_col_; }
  int ShownCursorRow() const { return cursor_row_; }
  std::uint8_t ShownCursorShape() const { return shape_; }
  // Forget the attribute, cursor and shape the terminal is believed to have.
  void ForgetModes();

 private:
  void MoveTo(int row, int col);
  void MoveAbsolute(int row, int col);
  bool ErasesInColour() const;
  void SetAttr(Attribute attr);
  void RenderRow(int row);
  void ScrollMovedRows(int rows);
  void ApplyScroll(int top, int bottom, int shift);
  TerminalCaps caps_;
  std::string out_;
  std::vector<Cell> shadow_;  // kMaxShownRows x kMaxScreenColumns
  std::vector<bool> known_;
  std::vector<Cell> target_;  // what the terminal is to show
  std::vector<int> touched_;  // per row: columns painted since the last render, 0 none
  int cursor_col_ = -1;       // where the terminal cursor is, -1 unknown
  int cursor_row_ = -1;
  int attr_ = -1;  // attribute the terminal uses now, -1 unknown
  int shape_ = -1;
  int want_col_ = 0;  // the cursor staged for the next render
  int want_row_ = 0;
  std::uint8_t want_shape_ = kCursorNormal;
  bool staged_ = false;
  int columns_ = kScreenColumns;
  int margin_top_ = -1;  // the scroll region the terminal has, -1 the whole screen
  int margin_bottom_ = -1;
  bool margins_unsure_ = false;  // a region was set and must be put back before use
};

// SGR parameters for a PC attribute, e.g. "0;34;47" (always starting with a reset).
std::string SgrFor(Attribute attr);
// The same for a terminal with fewer colours: eight colours with bright text bold, or none with
// light backgrounds reversed and bright text bold.
std::string SgrFor(Attribute attr, const TerminalCaps& caps);

// --- The test console. ---
class MemoryConsole {
 public:
  virtual ~MemoryConsole() = default;
  // Keys delivered exactly as given (no modifier tables), in order.
  virtual void PushKey(KeyCode code) = 0;
  void PushKeys(std::initializer_list<KeyCode> codes) {
    for (KeyCode c : codes) PushKey(c);
  }
  // A key press with modifiers, through the modifier tables.
  virtual void PushEvent(const KeyEvent& event) = 0;
  // One read's worth of terminal bytes, through the key decoder.
  virtual void PushBytes(std::string_view bytes) = 0;
  // Every OEM character of the text as its key press.
  virtual void PushText(std::string_view oem_text) = 0;
  // The next `waits` waiting reads (timeout above 0) find nothing; each advances the clock by
  // its timeout. Reads that only look pass over them; a read without a time limit takes one
  // wait (as if a signal had woken it) and leaves the clock.
  virtual void PushIdle(int waits = 1) = 0;
  // Nothing comes for `ms` milliseconds of the clock: a read waiting longer (or without a limit)
  // sleeps through it and gets what comes next; a shorter one uses up its timeout.
  virtual void PushQuiet(int ms) = 0;
  // The terminal takes this size when the script gets here (read as a resize).
  virtual void PushResize(int rows, int columns = kScreenColumns) = 0;
  // One mouse report as xterm sends it in its SGR form, through the key decoder.
  void PushMouse(const MouseEvent& event);
  // A left click (press and release) on a cell, and a notch of the wheel; 1-based.
  void PushClick(int column, int row);
  void PushWheel(int column, int row, bool down);
  // The test terminal reports the mouse once asked, as an xterm does: the full-screen
  // interface then switches reporting on (unless MOUSE NO). Off at first.
  virtual void SetMouseTerminal(bool on) = 0;
  // Reporting is switched on now; times it was switched on.
  virtual bool MouseModeOn() const = 0;
  virtual int MouseModeSwitches() const = 0;
  virtual std::size_t ScriptLeft() const = 0;
  // Times GetKey answered Esc because the script was used up (aborts after 1000).
  virtual int EndOfScriptKeys() const = 0;

  // The screen buffer as drawn (not necessarily flushed).
  Cell CellAt(int row, int col) const { return Screen().At(row, col); }
  std::string RowText(int row) const;  // the columns laid out now
  // What the terminal shows after the last flush.
  virtual Cell ShownCellAt(int row, int col) const = 0;
  virtual std::string ShownRowText(int row) const = 0;
  virtual int ShownCursorColumn() const = 0;
  virtual int ShownCursorRow() const = 0;
  virtual std::uint8_t ShownCursorShape() const = 0;
  // Bytes the terminal backend would have written: in all, and by the last flush.
  virtual std::uint64_t BytesWritten() const = 0;
  virtual std::size_t LastFlushBytes() const = 0;
  virtual std::string LastFlushOutput() const = 0;
  virtual int Flushes() const = 0;
  // Times the bell was rung.
  virtual int Bells() const = 0;
  // The test terminal repeats cells (REP) as an xterm does; off at first.
  virtual void SetRepeatCells(bool on) = 0;
  // As if the terminal were resized now; the screen's height follows at once.
  virtual void SetRows(int rows) = 0;
  // Times the program stopped itself (Ctrl-Z).
  virtual int Suspends() const = 0;
  // The narrow-terminal notice the last flush showed instead of the screen, or empty.
  virtual std::string NoticeText() const = 0;
};

// Installs a fresh test console of the given size, resets the screen and keyboard state, and
// answers the handle (valid until the next Use*Backend call).
MemoryConsole& UseMemoryBackend(int rows = 25, int columns = kScreenColumns);

// The terminal backend on given descriptors (tests, benchmarks): a plain stream writing to
// out_fd, or a terminal driven through in_fd/out_fd (a pty), with no 80-column check and no
// signal handlers.
void UseStreamBackend(int out_fd);
void UseTerminalBackend(int in_fd, int out_fd);

}  // namespace kelmo
