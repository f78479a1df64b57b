// The test console: scripted input in, screen cells out, with the terminal byte stream
// counted as the real terminal would have received it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>

#include "console/backend.h"
#include "console/key_decoder.h"

namespace kelmo {

std::string MemoryConsole::RowText(int row) const {
  std::string s;
  for (int c = 0; c < ScreenColumns(); ++c) s.push_back(static_cast<char>(CellAt(row, c).ch));
  return s;
}

// The event is encoded as an SGR report and queued as bytes, so it takes the same way in as raw
// terminal input instead of arriving as a finished event.
void MemoryConsole::PushMouse(const MouseEvent& event) {
  PushBytes(SgrMouseReport(event));
}

// Queues two script items, the press and its release at the same cell. Column and row are 1-based,
// as KeyForMouse expects; it makes the key from the press and drops the release.
void MemoryConsole::PushClick(int column, int row) {
  MouseEvent e;
  e.button = 1;
  e.column = column;
  e.row = row;
  PushMouse(e);
  e.action = MouseEvent::Action::kRelease;
  PushMouse(e);
}

void MemoryConsole::PushWheel(int column, int row, bool down) {
  MouseEvent e;
  e.action = down ? MouseEvent::Action::kWheelDown : MouseEvent::Action::kWheelUp;
  e.column = column;
  e.row = row;
  PushMouse(e);
}

namespace {

constexpr int kEndOfScriptLimit = 1000;

// Plays a queue of script items to the program and keeps what the renderer sends for it. Time is
// the counter clock_, moved on by Read and Sleep, so a test with long waits spends no real time on
// them.
class MemoryBackend final : public ConsoleBackend, public MemoryConsole {
 public:
  // Columns only get a lower limit of 1: a width below kScreenColumns has to survive here for
  // TooNarrow to notice it. The renderer gets PaintedColumns() instead.
  MemoryBackend(int rows, int columns)
      : rows_(std::clamp(rows, 1, kMaxShownRows)), columns_(std::max(columns, 1)) {
    renderer_.SetColumns(PaintedColumns());
  }

  // --- ConsoleBackend ---
  bool Interactive() const override { return true; }
  int Rows() const override { return rows_; }
  int Columns() const override { return columns_; }
  bool StreamOutput() const override { return false; }
  void StreamText(std::string_view) override {}
  void StreamClearToEol() override {}
  void BeginFlush() override { renderer_.Begin(); }
  void PaintRow(int row, std::span<const Cell> cells) override {
    if (row < rows_) renderer_.PaintRow(row, cells);
  }
  // On a too narrow screen the notice replaces the renderer's output in last_flush_, so bytes_
  // counts the notice. The renderer is then invalidated because the cells it has just put out
  // never reached the terminal.
  void EndFlush(int col, int row, std::uint8_t shape) override {
    last_flush_ = renderer_.End(col, row, shape, rows_);
    if (TooNarrow()) {
      // The terminal shows the notice, not the cells.
      notice_ = NarrowNotice(columns_);
      last_flush_ = notice_;
      renderer_.Invalidate();
    } else {
      notice_.clear();
    }
    bytes_ += last_flush_.size();
    ++flushes_;
  }
  void Invalidate() override { renderer_.Invalidate(); }
  void Bell() override { ++bells_; }
  bool TooNarrow() const override { return full_screen_ && columns_ < kScreenColumns; }

  // Answers in a fixed order: a pending resize, then quiet time, then the end of the script, then
  // the front item.
  InputChunk Read(int timeout_ms) override {
    InputChunk chunk;
    if (resized_) {
      resized_ = false;
      chunk.kind = InputChunk::Kind::kResize;
      return chunk;
    }
    // With 500 ms of quiet, a timeout of 100 moves the clock by 100, leaves 400 and returns
    // nothing. A timeout of 800 moves it by 500 and goes on to the next item with 300 left. A
    // negative timeout has no limit and passes over the whole quiet time; a zero one only polls.
    while (!script_.empty() && script_.front().kind == InputChunk::Kind::kNone &&
           script_.front().quiet_ms > 0) {
      // Quiet time: a wait that outlasts it sleeps through it to what comes next.
      Item& quiet = script_.front();
      if (timeout_ms == 0) return chunk;
      if (timeout_ms > 0 && timeout_ms < quiet.quiet_ms) {
        clock_ += static_cast<std::uint64_t>(timeout_ms);
        quiet.quiet_ms -= timeout_ms;
        return chunk;
      }
      clock_ += static_cast<std::uint64_t>(quiet.quiet_ms);
      if (timeout_ms > 0) timeout_ms -= quiet.quiet_ms;
      if (timeout_ms == 0) timeout_ms = 1;  // what arrives just at the end of the wait counts
      script_.pop_front();
    }
    if (script_.empty()) {
      chunk.kind = InputChunk::Kind::kEnd;
      return chunk;
    }
    Item& item = script_.front();
    switch (item.kind) {
      case InputChunk::Kind::kNone:
        // Only a wait that waits uses up an idle step.
        if (timeout_ms == 0) return chunk;
        // After PushIdle(3), three waiting reads come back empty before the next item is reached.
        // A negative timeout uses up a step too but leaves the clock alone, having no length to
        // add.
        if (timeout_ms > 0) clock_ += static_cast<std::uint64_t>(timeout_ms);
        if (--item.idle <= 0) script_.pop_front();
        return chunk;
      case InputChunk::Kind::kResize:
        // The new size takes hold when the item is read, not when it is pushed. Only the backend's
        // size changes here, not the screen module's row and column counts.
        rows_ = item.rows;
        columns_ = item.columns;
        renderer_.SetColumns(PaintedColumns());
        renderer_.Invalidate();
        script_.pop_front();
        chunk.kind = InputChunk::Kind::kResize;
        return chunk;
      default:
        // The payload is copied before pop_front, which ends the life of item.
        chunk.kind = item.kind;
        chunk.bytes = item.bytes;
        chunk.event = item.event;
        chunk.code = item.code;
        script_.pop_front();
        return chunk;
    }
  }
  // Stops a test whose screen keeps asking for keys after the script has ended: the 1000th call
  // prints the message and aborts.
  void NoteEndOfInputKey() override {
    if (++end_keys_ >= kEndOfScriptLimit) {
      std::fprintf(stderr,
                   "test console: the key script is used up and GetKey was asked for a key %d "
                   "times; the screen under test never ends\n",
                   end_keys_);
      std::abort();
    }
  }
  void Sleep(int ms) override { clock_ += static_cast<std::uint64_t>(std::max(ms, 0)); }
  std::uint64_t NowMs() const override { return clock_; }
  void EnterFullScreen() override {
    full_screen_ = true;
    renderer_.Invalidate();
  }
  void LeaveFullScreen() override {
    mouse_ = false;
    full_screen_ = false;
    renderer_.Invalidate();
  }
  bool FullScreen() const override { return full_screen_; }
  // mouse_ keeps its value so that TakeBack knows whether to switch reporting on again.
  void StepAside() override {
    ++aside_;
    aside_now_ = true;
  }
  void TakeBack() override {
    aside_now_ = false;
    if (mouse_) ++mouse_switches_;  // on again after the program
    renderer_.Invalidate();
  }
  bool CanReportMouse() const override { return mouse_terminal_; }
  // A request for on is refused without a mouse terminal or outside the full screen. The counter
  // takes only changes from off to on, so repeated calls do not raise it.
  void SetMouseReporting(bool on) override {
    on = on && mouse_terminal_ && full_screen_;
    if (on && !mouse_) ++mouse_switches_;
    mouse_ = on;
  }
  bool MouseReporting() const override { return mouse_; }
  void Suspend() override {
    // Back from the stop: the shell used the terminal meanwhile and may have resized it.
    ++suspends_;
    if (mouse_) ++mouse_switches_;  // off for the stop, on again after it
    renderer_.Invalidate();
    // Makes the next Read report kResize ahead of the script, even when the size is the same.
    resized_ = true;
  }

  // --- MemoryConsole ---
  void PushKey(KeyCode code) override {
    Item it;
    it.kind = InputChunk::Kind::kCode;
    it.code = code;
    script_.push_back(it);
  }
  void PushEvent(const KeyEvent& event) override {
    Item it;
    it.kind = InputChunk::Kind::kKey;
    it.event = event;
    script_.push_back(it);
  }
  void PushBytes(std::string_view bytes) override {
    Item it;
    it.kind = InputChunk::Kind::kBytes;
    it.bytes = std::string(bytes);
    script_.push_back(it);
  }
  void PushText(std::string_view oem_text) override {
    for (char c : oem_text) PushEvent(CharEvent(static_cast<unsigned char>(c)));
  }
  void PushIdle(int waits) override {
    if (waits <= 0) return;
    Item it;
    it.kind = InputChunk::Kind::kNone;
    it.idle = waits;
    script_.push_back(it);
  }
  // Shares the kind kNone with PushIdle; quiet_ms above 0 is what tells Read to treat the item as
  // a length of time instead of a number of waits.
  void PushQuiet(int ms) override {
    if (ms <= 0) return;
    Item it;
    it.kind = InputChunk::Kind::kNone;
    it.quiet_ms = ms;
    script_.push_back(it);
  }
  void PushResize(int rows, int columns) override {
    Item it;
    it.kind = InputChunk::Kind::kResize;
    it.rows = std::clamp(rows, 1, kMaxShownRows);
    it.columns = std::max(columns, 1);
    script_.push_back(it);
  }
  std::size_t ScriptLeft() const override { return script_.size(); }
  int EndOfScriptKeys() const override { return end_keys_; }
  Cell ShownCellAt(int row, int col) const override { return renderer_.Shown(row, col); }
  std::string ShownRowText(int row) const override {
    std::string s;
    for (int c = 0; c < renderer_.Columns(); ++c)
      s.push_back(static_cast<char>(renderer_.Shown(row, c).ch));
    return s;
  }
  int ShownCursorColumn() const override { return renderer_.ShownCursorColumn(); }
  int ShownCursorRow() const override { return renderer_.ShownCursorRow(); }
  std::uint8_t ShownCursorShape() const override { return renderer_.ShownCursorShape(); }
  std::uint64_t BytesWritten() const override { return bytes_; }
  std::size_t LastFlushBytes() const override { return last_flush_.size(); }
  std::string LastFlushOutput() const override { return last_flush_; }
  int Flushes() const override { return flushes_; }
  int Bells() const override { return bells_; }
  void SetRepeatCells(bool on) override { renderer_.SetRepeat(on); }
  // Unlike PushResize this acts at once and also sets the screen module's row count.
  void SetRows(int rows) override {
    rows_ = std::clamp(rows, 1, kMaxShownRows);
    SetScreenRows(rows_);
    renderer_.Invalidate();
    resized_ = true;
  }
  int Suspends() const override { return suspends_; }
  std::string NoticeText() const override { return notice_; }
  void SetMouseTerminal(bool on) override {
    mouse_terminal_ = on;
    if (!on) mouse_ = false;
  }
  // While an outside program runs the terminal is its own.
  bool MouseModeOn() const override { return mouse_ && !aside_now_; }
  int MouseModeSwitches() const override { return mouse_switches_; }

 private:
  struct Item {
    InputChunk::Kind kind = InputChunk::Kind::kNone;
    std::string bytes;
    KeyEvent event;
    KeyCode code = 0;
    int idle = 0;
    int quiet_ms = 0;
    int rows = 0;
    int columns = 0;
  };
  int PaintedColumns() const { return std::clamp(columns_, kScreenColumns, kMaxScreenColumns); }

  int rows_;
  int columns_;
  std::deque<Item> script_;
  TerminalRenderer renderer_;
  std::string last_flush_;
  std::uint64_t bytes_ = 0;
  std::uint64_t clock_ = 0;
  int flushes_ = 0;
  int bells_ = 0;
  int end_keys_ = 0;
  int aside_ = 0;
  int suspends_ = 0;
  std::string notice_;
  bool full_screen_ = false;
  bool resized_ = false;
  bool aside_now_ = false;
  bool mouse_terminal_ = false;
  bool mouse_ = false;
  int mouse_switches_ = 0;
};

}  // namespace

// The reference is taken before the move, which hands over the pointer but leaves the object where
// it is; it is good for as long as the installed backend lives. The screen is reset from the
// backend's own Rows() and Columns(), which are already limited.
MemoryConsole& UseMemoryBackend(int rows, int columns) {
  auto backend = std::make_unique<MemoryBackend>(rows, columns);
  MemoryBackend& ref = *backend;
  InstallBackend(std::move(backend));
  ResetScreenState(ref.Rows(), ref.Columns());
  ResetKeyboardState();
  return ref;
}

}  // namespace kelmo
