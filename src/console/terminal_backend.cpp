// The real terminal: raw input, escape-sequence output through the renderer, the alternate
// screen for the full-screen interface, and the terminal put back on every way out; each
// sequence only where the terminal's terminfo entry says it has it. Without a terminal on both
// standard input and output, a plain line stream.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/files.h"
#include "base/system.h"
#include "console/backend.h"
#include "console/codepage.h"
#include "console/key_decoder.h"
#include "console/mouse.h"
#include "console/startup.h"
#include "console/stdio.h"
#include "console/terminal_caps.h"
#include "console/terminal_charset.h"

namespace kelmo {

namespace {

constexpr std::string_view kAltSendsEscOn = "\x1b[?1036s\x1b[?1036h";
constexpr std::string_view kAltSendsEscOff = "\x1b[?1036r";
constexpr std::string_view kAltScreenOn = "\x1b[?1049h";
constexpr std::string_view kAltScreenOff = "\x1b[?1049l";
// The whole screen scrolls again (the renderer's scroll region off); homes the cursor.
constexpr std::string_view kMarginsOff = "\x1b[r";
constexpr std::string_view kResetAttributes = "\x1b[0m";
constexpr std::string_view kResetShape = "\x1b[0 q";
constexpr std::string_view kShowCursor = "\x1b[?25h";
// The normal screen, where there is no other, is cleared when we leave it.
constexpr std::string_view kClearScreen = "\x1b[H\x1b[2J";
// Clicks (1000), drags with a button held (1002), reported in urxvt's form (1015) and, where
// the terminal knows it, xterm's SGR form (1006), which wins; terminals with neither send the
// legacy form. Off in the reverse order.
constexpr std::string_view kMouseOn = "\x1b[?1000h\x1b[?1002h\x1b[?1015h\x1b[?1006h";
constexpr std::string_view kMouseOff = "\x1b[?1006l\x1b[?1015l\x1b[?1002l\x1b[?1000l";

// --- State the signal handlers may touch: plain data only. ---
struct SignalView {
  int fd = -1;
  termios saved{};
  volatile sig_atomic_t raw = 0;  // the terminal is in our modes
  volatile sig_atomic_t full_screen = 0;
  volatile sig_atomic_t mouse = 0;  // reporting is on while the terminal is ours
  volatile sig_atomic_t suspended = 0;
  volatile sig_atomic_t resized = 0;
  volatile sig_atomic_t continued = 0;  // SIGCONTs seen
  int wake_pipe[2] = {-1, -1};
  termios raw_modes{};
  TerminalCaps caps;  // written before the handlers are installed
};
SignalView g_sig;

// The bytes that put the terminal's look back (colours, cursor shape, a hidden cursor), and
// that leave or enter the full-screen interface, for what the terminal has. Async-signal-safe:
// they only append to a fixed buffer.
class Sequence {
 public:
  Sequence& operator<<(std::string_view s) {
    const std::size_t n = std::min(s.size(), sizeof buf_ - len_);
    if (n == 0) return *this;
    std::memcpy(buf_ + len_, s.data(), n);
    len_ += n;
    return *this;
  }
  std::string_view View() const { return {buf_, len_}; }

 private:
  char buf_[160];
  std::size_t len_ = 0;
};

void AppendResetLook(Sequence& out, const TerminalCaps& caps) {
  if (caps.reset_attributes) out << kResetAttributes;
  if (caps.cursor_shape) out << kResetShape;
  if (caps.cursor_hide) out << kShowCursor;
}

void AppendLeaveScreen(Sequence& out, const TerminalCaps& caps) {
  if (caps.scroll_region) out << kMarginsOff;
  out << (caps.alt_screen ? kAltScreenOff : kClearScreen);
}

void AppendEnterScreen(Sequence& out, const TerminalCaps& caps) {
  if (caps.alt_screen) out << kAltScreenOn;
}

std::string_view AltSendsEsc(const TerminalCaps& caps, bool on) {
  if (!caps.meta_key) return {};
  return on ? kAltSendsEscOn : kAltSendsEscOff;
}

// Puts the terminal back; async-signal-safe.
void TerminalEmergencyRestore() {
  if (!g_sig.raw) return;
  g_sig.raw = 0;
  Sequence out;
  if (g_sig.mouse) out << kMouseOff;
  AppendResetLook(out, g_sig.caps);
  if (g_sig.full_screen) AppendLeaveScreen(out, g_sig.caps);
  out << AltSendsEsc(g_sig.caps, false);
  WriteAll(g_sig.fd, out.View());
  ::tcsetattr(g_sig.fd, TCSADRAIN, &g_sig.saved);
}

// Takes the terminal again after a stop; async-signal-safe.
void TerminalRetake() {
  ::tcsetattr(g_sig.fd, TCSADRAIN, &g_sig.raw_modes);
  Sequence out;
  out << AltSendsEsc(g_sig.caps, true);
  if (g_sig.full_screen) AppendEnterScreen(out, g_sig.caps);
  if (g_sig.mouse) out << kMouseOn;
  WriteAll(g_sig.fd, out.View());
  g_sig.raw = 1;
}

void Wake() {
  if (g_sig.wake_pipe[1] >= 0) {
    const char c = 1;
    const ssize_t n = ::write(g_sig.wake_pipe[1], &c, 1);
    (void)n;
  }
}

void OnWinch(int) {
  const int e = errno;
  g_sig.resized = 1;
  Wake();
  errno = e;
}

void OnTstp(int) {
  const int e = errno;
  const bool was_raw = g_sig.raw != 0;
  // The shell may already have taken the terminal back (the rest of the job stopped first):
  // the modes must still be put back, and being stopped by SIGTTOU halfway would leave them
  // half done and stop the program again once it is continued.
  sigset_t ttou;
  sigset_t before;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  ::sigprocmask(SIG_BLOCK, &ttou, &before);
  TerminalEmergencyRestore();
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  g_sig.suspended = was_raw ? 1 : 0;
  const sig_atomic_t continued_before = g_sig.continued;
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(SIGTSTP, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(SIGTSTP);
  // Continued: the SIGCONT handler has taken the terminal back. A process group nobody can
  // continue (no job control above it) is not stopped at all: take the terminal back now.
  if (g_sig.continued == continued_before && g_sig.suspended) {
    g_sig.suspended = 0;
    TerminalRetake();
    g_sig.resized = 1;
    Wake();
  }
  struct sigaction again {};
  again.sa_handler = OnTstp;
  sigemptyset(&again.sa_mask);
  again.sa_flags = SA_RESTART;
  ::sigaction(SIGTSTP, &again, nullptr);
  errno = e;
}

void OnCont(int) {
  const int e = errno;
  g_sig.continued = g_sig.continued + 1;
  // Continued in the background ("bg"): the terminal is the shell's until "fg" continues us
  // again (reading it stops the program before that).
  const bool foreground = ::tcgetpgrp(g_sig.fd) == ::getpgrp();
  if (foreground) {
    if (g_sig.suspended || g_sig.raw) {
      g_sig.suspended = 0;
      TerminalRetake();
    }
    g_sig.resized = 1;
    Wake();
  }
  errno = e;
}

void Handle(int sig, void (*fn)(int)) {
  struct sigaction sa {};
  sa.sa_handler = fn;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(sig, &sa, nullptr);
}

std::uint64_t SteadyMs() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int LinuxConsoleShiftState() {
  char arg = 6;
  if (::ioctl(g_sig.fd, TIOCLINUX, &arg) != 0) return -1;
  return static_cast<unsigned char>(arg);
}

class TerminalBackend final : public ConsoleBackend {
 public:
  TerminalBackend(int in_fd, int out_fd, bool interactive, bool own_signals)
      : in_fd_(in_fd), out_fd_(out_fd), interactive_(interactive), own_signals_(own_signals) {
    if (interactive_) TakeOver();
  }
  ~TerminalBackend() override { PutBack(); }
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  bool Interactive() const override { return interactive_; }
  int Rows() const override { return rows_; }
  int Columns() const override { return columns_; }

  bool StreamOutput() const override { return !interactive_ || !full_screen_; }

  void StreamText(std::string_view text) override {
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
      const auto b = static_cast<unsigned char>(c);
      if (!interactive_) {
        // Line ends become "\n"; a lone carriage return (progress lines) stays.
        if (pending_cr_) {
          pending_cr_ = false;
          if (b != '\n') out.push_back('\r');
        }
        if (b == '\r') {
          pending_cr_ = true;
          continue;
        }
      }
      if (b == '\r' || b == '\n' || b == '\b' || b == '\t') {
        out.push_back(c);
      } else if (b == 7) {
        // the bell is not teletype output
      } else if (b < 0x20 || b >= 0x7F) {
        // Never pass control bytes through: text from files could drive the terminal.
        out.append(TerminalGlyph(b));
      } else {
        out.push_back(c);
      }
    }
    WriteAll(out_fd_, out);
  }

  void StreamClearToEol() override {
    if (interactive_ && caps_.clear_to_eol) WriteAll(out_fd_, "\x1b[K");
  }

  void BeginFlush() override { renderer_.Begin(); }
  void PaintRow(int row, std::span<const Cell> cells) override {
    if (row < rows_) renderer_.PaintRow(row, cells);
  }
  void EndFlush(int col, int row, std::uint8_t shape) override {
    renderer_.Stage(col, row, shape);
    if (TooNarrow()) {
      (void)renderer_.Render(rows_);
      // Eighty columns would wrap into a garbled screen: one line says why there is none.
      if (notice_columns_ != columns_) {
        notice_columns_ = columns_;
        std::string out(kResetAttributes);
        if (caps_.cursor_hide) out += "\x1b[?25l";
        out += kClearScreen;
        WriteAll(out_fd_, out + NarrowNotice(columns_));
      }
      renderer_.Invalidate();
      return;
    }
    // A slow line still busy with earlier frames gets only the latest one, once it has room.
    if (DrainWaitMs() > 0) return;
    WriteFrame();
  }
  void Bell() override {
    // Never into a file or pipe, nor into an outside program's screen.
    if (interactive_ && !aside_) WriteAll(out_fd_, "\a");
  }
  void Invalidate() override {
    renderer_.Invalidate();
    notice_columns_ = 0;
    // The normal screen holds the operator's shell output; only the alternate one is ours.
    if (full_screen_) clear_pending_ = true;
  }
  bool TooNarrow() const override {
    return interactive_ && full_screen_ && columns_ < kScreenColumns;
  }

  InputChunk Read(int timeout_ms) override {
    InputChunk chunk;
    if (!interactive_) {
      chunk.kind = InputChunk::Kind::kEnd;
      return chunk;
    }
    if (!early_input_.empty()) {
      chunk.kind = InputChunk::Kind::kBytes;
      chunk.bytes.swap(early_input_);
      return chunk;
    }
    if (TakeResize()) {
      chunk.kind = InputChunk::Kind::kResize;
      return chunk;
    }
    pollfd fds[2] = {{in_fd_, POLLIN, 0}, {g_sig.wake_pipe[0], POLLIN, 0}};
    const nfds_t n = own_signals_ && g_sig.wake_pipe[0] >= 0 ? 2 : 1;
    if (renderer_.Staged()) {
      // Keys that come while the line drains are read first; the frame waits for the last.
      const int wait = DrainWaitMs();
      if (wait == 0) {
        WriteFrame();
      } else if (timeout_ms < 0 || timeout_ms > wait) {
        if (::poll(fds, n, wait) == 0) {
          WriteFrame();
          if (timeout_ms > 0) timeout_ms -= wait;
        }
      }
    }
    const int r = ::poll(fds, n, timeout_ms);
    if (r <= 0) {
      if (TakeResize()) chunk.kind = InputChunk::Kind::kResize;
      return chunk;
    }
    if (n == 2 && (fds[1].revents & POLLIN)) {
      char drain[64];
      while (::read(g_sig.wake_pipe[0], drain, sizeof drain) > 0) {
      }
      if (TakeResize()) {
        chunk.kind = InputChunk::Kind::kResize;
        return chunk;
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[512];
      const ssize_t got = ::read(in_fd_, buf, sizeof buf);
      if (got > 0) {
        chunk.kind = InputChunk::Kind::kBytes;
        chunk.bytes.assign(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        chunk.kind = InputChunk::Kind::kEnd;
      }
    }
    return chunk;
  }

  void Sleep(int ms) override {
    if (renderer_.Staged()) {
      const int wait = DrainWaitMs();
      if (wait < ms) {
        if (wait > 0) ::poll(nullptr, 0, wait);
        WriteFrame();
        ms -= wait;
      }
    }
    if (ms > 0) ::poll(nullptr, 0, ms);
  }
  std::uint64_t NowMs() const override { return SteadyMs(); }

  // A terminal that cannot move its cursor stays a teletype.
  bool CanMoveCursor() const override { return interactive_ && caps_.move_cursor; }

  void EnterFullScreen() override {
    if (!CanMoveCursor() || full_screen_) return;
    full_screen_ = true;
    g_sig.full_screen = 1;
    Sequence out;
    AppendEnterScreen(out, caps_);
    WriteAll(out_fd_, out.View());
    renderer_.Invalidate();
    notice_columns_ = 0;
    // Without a screen of our own, the shell's lines right of the interface are cleared too.
    clear_pending_ = !caps_.alt_screen;
  }
  void LeaveFullScreen() override {
    if (!interactive_ || !full_screen_) return;
    if (renderer_.Staged()) WriteFrame();
    Sequence out;
    out << MouseOffNow();
    full_screen_ = false;
    g_sig.full_screen = 0;
    AppendResetLook(out, caps_);
    AppendLeaveScreen(out, caps_);
    WriteAll(out_fd_, out.View());
    renderer_.Invalidate();
    notice_columns_ = 0;
    clear_pending_ = false;
  }
  bool FullScreen() const override { return full_screen_; }

  bool CanReportMouse() const override { return interactive_ && caps_.mouse; }
  void SetMouseReporting(bool on) override {
    on = on && CanReportMouse() && full_screen_;
    if (on == mouse_) return;
    if (!on) {
      const std::string out = MouseOffNow();
      if (!aside_) WriteAll(out_fd_, out);
      return;
    }
    mouse_ = true;
    g_sig.mouse = 1;
    if (!aside_) WriteAll(out_fd_, kMouseOn);
  }
  bool MouseReporting() const override { return mouse_; }

  void StepAside() override {
    if (!interactive_ || aside_) return;
    if (renderer_.Staged()) WriteFrame();
    aside_ = true;
    // The outside program gets a terminal that reports no mouse unless it asks.
    Sequence out;
    out << (mouse_ ? kMouseOff : std::string_view());
    AppendResetLook(out, caps_);
    if (full_screen_) AppendLeaveScreen(out, caps_);
    out << AltSendsEsc(caps_, false);
    WriteAll(out_fd_, out.View());
    g_sig.raw = 0;
    ::tcsetattr(in_fd_, TCSADRAIN, &saved_);
  }
  void TakeBack() override {
    if (!interactive_ || !aside_) return;
    aside_ = false;
    ::tcsetattr(in_fd_, TCSADRAIN, &raw_);
    Sequence out;
    out << AltSendsEsc(caps_, true);
    if (full_screen_) AppendEnterScreen(out, caps_);
    if (mouse_) out << kMouseOn;
    WriteAll(out_fd_, out.View());
    g_sig.raw = 1;
    const int rows = rows_;
    const int columns = columns_;
    Measure();
    // The program may have changed the size; the key wait lays the screen out for it.
    if (rows != rows_ || columns != columns_) size_changed_ = true;
    Invalidate();
  }

  void Suspend() override {
    if (!interactive_ || !own_signals_ || !job_control_) return;
    // The whole job, as the terminal's suspend key would stop it.
    ::kill(0, SIGTSTP);
  }

  // Asks the terminal where its cursor stands (1-based column), 0 when it does not answer in
  // time. Keys typed meanwhile are kept for the key decoder; the answer never reaches it.
  int AskCursorColumn(int timeout_ms) {
    if (!interactive_ || !taken_ || !caps_.cursor_report) return 0;
    WriteAll(out_fd_, "\x1b[6n");
    const std::uint64_t until = SteadyMs() + static_cast<std::uint64_t>(timeout_ms);
    std::string got;
    int column = 0;
    while (!TakeCursorReport(got, column)) {
      const std::uint64_t now = SteadyMs();
      if (now >= until || got.size() > 4096) break;
      pollfd fd{in_fd_, POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(until - now)) <= 0) continue;
      char buf[256];
      const ssize_t n = ::read(in_fd_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    // A late answer would end up at the shell prompt as garbage.
    report_pending_ = column == 0;
    early_input_ += got;
    return column;
  }

  // Puts the terminal back as it was found.
  void PutBack() {
    if (!interactive_ || !taken_) return;
    taken_ = false;
    if (report_pending_) ::tcflush(in_fd_, TCIFLUSH);
    if (!aside_) {
      Sequence out;
      out << MouseOffNow();
      AppendResetLook(out, caps_);
      if (full_screen_) AppendLeaveScreen(out, caps_);
      out << AltSendsEsc(caps_, false);
      WriteAll(out_fd_, out.View());
      ::tcsetattr(in_fd_, TCSADRAIN, &saved_);
    }
    full_screen_ = false;
    mouse_ = false;
    g_sig.raw = 0;
    g_sig.full_screen = 0;
    g_sig.mouse = 0;
  }

 private:
  void WriteFrame() {
    std::string out = renderer_.Render(rows_);
    if (out.empty()) return;
    // After a resize or an outside program the terminal may show anything, also right of
    // column 80 on a wider terminal: clear it in the same write that repaints it.
    if (clear_pending_) out.insert(0, "\x1b[0m\x1b[H\x1b[2J");
    clear_pending_ = false;
    WriteAll(out_fd_, out);
    if (line_bytes_per_s_ > 0) {
      const std::uint64_t now = SteadyMs();
      busy_until_ = std::max(busy_until_, now) + out.size() * 1000 / line_bytes_per_s_;
    }
  }

  // How long to hold the next frame back: what the line still has to send beyond a short
  // margin. Known from the driver's output queue (a serial line) or, where that says nothing
  // (a pty), from the speed a slow line reports and the bytes written. Fast lines: 0.
  int DrainWaitMs() const {
    constexpr std::uint64_t kMarginMs = 40;
    if (line_bytes_per_s_ == 0 || !full_screen_) return 0;
    std::uint64_t left = 0;
    int queued = 0;
    if (::ioctl(out_fd_, TIOCOUTQ, &queued) == 0 && queued > 0) {
      left = static_cast<std::uint64_t>(queued) * 1000 / line_bytes_per_s_;
    } else {
      const std::uint64_t now = SteadyMs();
      left = busy_until_ > now ? busy_until_ - now : 0;
    }
    return left > kMarginMs ? static_cast<int>(left - kMarginMs) : 0;
  }

  // Characters per second of a line slower than 38400 baud (a pty says 38400), else 0.
  static std::uint64_t SlowLineSpeed(const termios& modes) {
    static const struct {
      speed_t code;
      unsigned baud;
    } kSpeeds[] = {{B50, 50},     {B75, 75},     {B110, 110},   {B134, 134},    {B150, 150},
                   {B200, 200},   {B300, 300},   {B600, 600},   {B1200, 1200},  {B1800, 1800},
                   {B2400, 2400}, {B4800, 4800}, {B9600, 9600}, {B19200, 19200}};
    const speed_t code = ::cfgetospeed(&modes);
    for (const auto& s : kSpeeds) {
      if (s.code == code) return s.baud / 10;
    }
    return 0;
  }

  // Forgets that reporting is on; answers the bytes that switch it off, empty when it was off.
  std::string MouseOffNow() {
    if (!mouse_) return {};
    mouse_ = false;
    g_sig.mouse = 0;
    return std::string(kMouseOff);
  }

  void TakeOver() {
    if (::tcgetattr(in_fd_, &saved_) != 0) {
      interactive_ = false;
      return;
    }
    raw_ = saved_;
    // Keys only: no echo, no line editing, no signal keys, no flow control, no CR
    // translation. Other output processing stays as it was.
    raw_.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                           ICRNL | IXON | IXOFF);
    raw_.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // Line ends go out as the teletype writes them: a carriage return and a line feed are
    // one CR LF, not CR CR LF.
    raw_.c_oflag &= ~static_cast<tcflag_t>(ONLCR | OCRNL | ONOCR | ONLRET);
    line_bytes_per_s_ = SlowLineSpeed(saved_);
    raw_.c_cc[VMIN] = 1;
    raw_.c_cc[VTIME] = 0;
    ::tcsetattr(in_fd_, TCSAFLUSH, &raw_);  // also drops input typed before the start
    taken_ = true;
    g_sig.fd = in_fd_;
    g_sig.saved = saved_;
    g_sig.raw_modes = raw_;
    const char* term = std::getenv("TERM");
    // tmux and screen do not repeat every glyph, also when told to call themselves xterm.
    caps_ = TerminalCapsFor(term ? term : "", std::getenv("TMUX") || std::getenv("STY"));
    renderer_.SetCaps(caps_);
    g_sig.caps = caps_;
    g_sig.raw = 1;
    WriteAll(out_fd_, AltSendsEsc(caps_, true));
    Measure();
    if (term && std::strncmp(term, "linux", 5) == 0) {
      ActiveKeyDecoder().SetShiftStateSource(LinuxConsoleShiftState);
    }
    // What the built-in families do not know may still be one of the terminal's own keys.
    ActiveKeyDecoder().SetTerminalKeys(TerminalKeyStringsFor(term ? term : ""));
    if (own_signals_) {
      if (g_sig.wake_pipe[0] < 0 && ::pipe2(g_sig.wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        g_sig.wake_pipe[0] = g_sig.wake_pipe[1] = -1;
      }
      Handle(SIGWINCH, OnWinch);
      // A shell without job control starts us with stops ignored: Ctrl-Z then does nothing.
      struct sigaction tstp {};
      job_control_ = ::sigaction(SIGTSTP, nullptr, &tstp) != 0 || tstp.sa_handler != SIG_IGN;
      if (job_control_) Handle(SIGTSTP, OnTstp);
      Handle(SIGCONT, OnCont);
    }
  }

  void Measure() {
    winsize ws{};
    if (::ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) {
      columns_ = ws.ws_col;
      rows_ = std::min<int>(ws.ws_row > 0 ? ws.ws_row : 25, kMaxShownRows);
    }
    renderer_.SetColumns(std::clamp(columns_, kScreenColumns, kMaxScreenColumns));
  }

  bool TakeResize() {
    if (!g_sig.resized && !size_changed_) return false;
    g_sig.resized = 0;
    size_changed_ = false;
    Measure();
    Invalidate();
    return true;
  }

  int in_fd_;
  int out_fd_;
  bool interactive_;
  bool own_signals_;
  bool taken_ = false;
  bool full_screen_ = false;
  bool clear_pending_ = false;
  bool aside_ = false;
  bool pending_cr_ = false;
  bool job_control_ = false;
  bool size_changed_ = false;
  bool mouse_ = false;
  bool report_pending_ = false;
  std::string early_input_;             // read while waiting for the cursor report
  int notice_columns_ = 0;              // width the narrow notice was written for, 0 none
  std::uint64_t line_bytes_per_s_ = 0;  // a slow line's speed, 0 when fast or unknown
  std::uint64_t busy_until_ = 0;        // when the line will have sent what was written
  termios saved_{};
  termios raw_{};
  int rows_ = 25;
  int columns_ = 80;
  TerminalCaps caps_;  // none until the terminal is taken over
  TerminalRenderer renderer_;
};

// The floor below writes its lines and runs its programs without knowing the console; once
// there is a console, its lines go to the teletype and the terminal steps aside for programs.
bool ConnectBaseToConsole() {
  UseTeletypeOutput();
  SetForegroundHooks({TerminalStepAside, TerminalTakeBack});
  return true;
}

std::unique_ptr<ConsoleBackend>& BackendHolder() {
  static std::unique_ptr<ConsoleBackend> holder;
  static const bool connected = ConnectBaseToConsole();
  (void)connected;
  return holder;
}

TerminalBackend* RealTerminal() {
  return dynamic_cast<TerminalBackend*>(BackendHolder().get());
}

void PutBackStep() {
  if (TerminalBackend* t = RealTerminal()) t->PutBack();
}

WindowState g_stream_state;

// Long enough for a terminal over a slow link, short enough not to be noticed.
constexpr int kCursorReportWaitMs = 300;

}  // namespace

ConsoleBackend& Backend() {
  auto& h = BackendHolder();
  if (!h) h = std::make_unique<TerminalBackend>(STDIN_FILENO, STDOUT_FILENO, false, false);
  return *h;
}

void InstallBackend(std::unique_ptr<ConsoleBackend> backend) {
  auto& h = BackendHolder();
  h.reset();  // the old backend puts its terminal back first
  h = std::move(backend);
}

void StartConsole() {
  static bool started = false;
  if (started) return;
  started = true;
  const bool tty = ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO);
  InstallBackend(std::make_unique<TerminalBackend>(STDIN_FILENO, STDOUT_FILENO, tty, tty));
  ConsoleBackend& be = Backend();
  ResetScreenState(be.Rows(), be.Columns());
  SetWindow(1, 1, ScreenColumns(), be.Rows());
  RegisterSignalSafeStep(TerminalEmergencyRestore);
  RegisterExitStep(PutBackStep);
  // The banner's carriage return would overwrite a partial shell line (printf X; kelmo-ed).
  TerminalBackend* t = RealTerminal();
  if (t && t->AskCursorColumn(kCursorReportWaitMs) > 1) {
    TeletypeWrite("\r\n");
  }
}

bool TakeCursorReport(std::string& bytes, int& column) {
  for (std::size_t at = bytes.find("\x1b["); at != std::string::npos;
       at = bytes.find("\x1b[", at + 1)) {
    std::size_t i = at + 2;
    const auto number = [&bytes, &i](int& value) {
      const std::size_t start = i;
      value = 0;
      while (i < bytes.size() && i - start < 5 && bytes[i] >= '0' && bytes[i] <= '9') {
        value = value * 10 + (bytes[i++] - '0');
      }
      return i > start;
    };
    int row = 0;
    int col = 0;
    if (!number(row) || i >= bytes.size() || bytes[i++] != ';' || !number(col)) continue;
    if (i >= bytes.size() || bytes[i] != 'R' || row < 1 || col < 1) continue;
    bytes.erase(at, i + 1 - at);
    column = col;
    return true;
  }
  return false;
}

void EnterFullScreenMode() {
  ConsoleBackend& be = Backend();
  if (be.FullScreen()) return;
  Flush();
  g_stream_state = SaveState();
  be.EnterFullScreen();
  SyncMouseReporting();
  ReloadFromConsole();
}

void LeaveFullScreenMode() {
  ConsoleBackend& be = Backend();
  if (!be.FullScreen()) return;
  Flush();
  be.LeaveFullScreen();  // reporting goes off first
  SyncMouseReporting();
  RestoreState(g_stream_state);
}

bool FullScreenMode() {
  return Backend().FullScreen();
}

void TerminalStepAside() {
  Flush();
  Backend().StepAside();
}

void TerminalTakeBack() {
  Backend().TakeBack();
  ReloadFromConsole();
  Flush();
}

std::uint64_t MonotonicMs() {
  return Backend().NowMs();
}

std::string NarrowNotice(int columns) {
  std::string text = "Kelmo-ED needs 80 columns (now " + std::to_string(columns) + ")";
  if (columns > 0 && static_cast<int>(text.size()) > columns)
    text.resize(static_cast<std::size_t>(columns));
  return text;
}

void UseStreamBackend(int out_fd) {
  InstallBackend(std::make_unique<TerminalBackend>(STDIN_FILENO, out_fd, false, false));
  ResetScreenState(25);
  ResetKeyboardState();
}

void UseTerminalBackend(int in_fd, int out_fd) {
  InstallBackend(std::make_unique<TerminalBackend>(in_fd, out_fd, true, false));
  ResetScreenState(Backend().Rows(), Backend().Columns());
  ResetKeyboardState();
}

}  // namespace kelmo
