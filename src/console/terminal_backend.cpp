// The real terminal: raw input, escape-sequence output through the renderer, the alternate
// screen for the full-screen interface, and the terminal put back on every way out. Without a
// terminal on both standard input and output, a plain line stream.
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

#include "base/system.h"
#include "console/backend.h"
#include "console/codepage.h"
#include "console/key_decoder.h"
#include "console/mouse.h"
#include "console/startup.h"
#include "console/stdio.h"

namespace kelmo {

namespace {

constexpr std::string_view kAltSendsEscOn = "\x1b[?1036s\x1b[?1036h";
constexpr std::string_view kAltSendsEscOff = "\x1b[?1036r";
constexpr std::string_view kAltScreenOn = "\x1b[?1049h";
constexpr std::string_view kAltScreenOff = "\x1b[?1049l";
// The whole screen scrolls again (the renderer's scroll region off); homes the cursor.
constexpr std::string_view kMarginsOff = "\x1b[r";
constexpr std::string_view kResetLook = "\x1b[0m\x1b[0 q\x1b[?25h";
// Clicks (1000), drags with a button held (1002), reported in urxvt's form (1015) and, where
// the terminal knows it, xterm's SGR form (1006), which wins; terminals with neither send the
// legacy form. Off in the reverse order.
constexpr std::string_view kMouseOn = "\x1b[?1000h\x1b[?1002h\x1b[?1015h\x1b[?1006h";
constexpr std::string_view kMouseOff = "\x1b[?1006l\x1b[?1015l\x1b[?1002l\x1b[?1000l";

void WriteAllFd(int fd, std::string_view s) {
  while (!s.empty()) {
    const ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    s.remove_prefix(static_cast<std::size_t>(n));
  }
}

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
};
SignalView g_sig;

void SignalSafeWrite(int fd, std::string_view s) {
  while (!s.empty()) {
    const ssize_t n = ::write(fd, s.data(), s.size());
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    s.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Puts the terminal back; async-signal-safe.
void TerminalEmergencyRestore() {
  if (!g_sig.raw) return;
  g_sig.raw = 0;
  if (g_sig.mouse) SignalSafeWrite(g_sig.fd, kMouseOff);
  SignalSafeWrite(g_sig.fd, kResetLook);
  if (g_sig.full_screen) {
    SignalSafeWrite(g_sig.fd, kMarginsOff);
    SignalSafeWrite(g_sig.fd, kAltScreenOff);
  }
  SignalSafeWrite(g_sig.fd, kAltSendsEscOff);
  ::tcsetattr(g_sig.fd, TCSADRAIN, &g_sig.saved);
}

// Takes the terminal again after a stop; async-signal-safe.
void TerminalRetake() {
  ::tcsetattr(g_sig.fd, TCSADRAIN, &g_sig.raw_modes);
  SignalSafeWrite(g_sig.fd, kAltSendsEscOn);
  if (g_sig.full_screen) SignalSafeWrite(g_sig.fd, kAltScreenOn);
  if (g_sig.mouse) SignalSafeWrite(g_sig.fd, kMouseOn);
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
        out.append(CellGlyph(b));
      } else {
        out.push_back(c);
      }
    }
    WriteAllFd(out_fd_, out);
  }

  void StreamClearToEol() override {
    if (interactive_) WriteAllFd(out_fd_, "\x1b[K");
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
        WriteAllFd(out_fd_, "\x1b[0m\x1b[?25l\x1b[H\x1b[2J" + NarrowNotice(columns_));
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
    if (interactive_ && !aside_) WriteAllFd(out_fd_, "\a");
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

  void EnterFullScreen() override {
    if (!interactive_ || full_screen_) return;
    full_screen_ = true;
    g_sig.full_screen = 1;
    WriteAllFd(out_fd_, kAltScreenOn);
    renderer_.Invalidate();
    notice_columns_ = 0;
  }
  void LeaveFullScreen() override {
    if (!interactive_ || !full_screen_) return;
    if (renderer_.Staged()) WriteFrame();
    std::string out = MouseOffNow();
    full_screen_ = false;
    g_sig.full_screen = 0;
    out += kResetLook;
    out += kMarginsOff;
    out += kAltScreenOff;
    WriteAllFd(out_fd_, out);
    renderer_.Invalidate();
    notice_columns_ = 0;
    clear_pending_ = false;
  }
  bool FullScreen() const override { return full_screen_; }

  bool CanReportMouse() const override { return interactive_; }
  void SetMouseReporting(bool on) override {
    on = on && interactive_ && full_screen_;
    if (on == mouse_) return;
    if (!on) {
      const std::string out = MouseOffNow();
      if (!aside_) WriteAllFd(out_fd_, out);
      return;
    }
    mouse_ = true;
    g_sig.mouse = 1;
    if (!aside_) WriteAllFd(out_fd_, kMouseOn);
  }
  bool MouseReporting() const override { return mouse_; }

  void StepAside() override {
    if (!interactive_ || aside_) return;
    if (renderer_.Staged()) WriteFrame();
    aside_ = true;
    // The outside program gets a terminal that reports no mouse unless it asks.
    std::string out(mouse_ ? kMouseOff : std::string_view());
    out += kResetLook;
    if (full_screen_) {
      out += kMarginsOff;
      out += kAltScreenOff;
    }
    out += kAltSendsEscOff;
    WriteAllFd(out_fd_, out);
    g_sig.raw = 0;
    ::tcsetattr(in_fd_, TCSADRAIN, &saved_);
  }
  void TakeBack() override {
    if (!interactive_ || !aside_) return;
    aside_ = false;
    ::tcsetattr(in_fd_, TCSADRAIN, &raw_);
    std::string out(kAltSendsEscOn);
    if (full_screen_) out += kAltScreenOn;
    if (mouse_) out += kMouseOn;
    WriteAllFd(out_fd_, out);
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
    if (!interactive_ || !taken_) return 0;
    WriteAllFd(out_fd_, "\x1b[6n");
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
      std::string out = MouseOffNow();
      out += kResetLook;
      if (full_screen_) {
        out += kMarginsOff;
        out += kAltScreenOff;
      }
      out += kAltSendsEscOff;
      WriteAllFd(out_fd_, out);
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
    WriteAllFd(out_fd_, out);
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
    g_sig.raw = 1;
    WriteAllFd(out_fd_, kAltSendsEscOn);
    Measure();
    const char* term = std::getenv("TERM");
    // xterm and the terminals that answer to its name repeat characters; tmux, screen and the
    // Linux console do not (or not for every glyph), also when told to call themselves xterm.
    renderer_.SetRepeat(term && std::strncmp(term, "xterm", 5) == 0 && !std::getenv("TMUX") &&
                        !std::getenv("STY"));
    if (term && std::strncmp(term, "linux", 5) == 0) {
      ActiveKeyDecoder().SetShiftStateSource(LinuxConsoleShiftState);
    }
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
  const char* term = std::getenv("TERM");
  TerminalBackend* t = RealTerminal();
  if (t && term && *term && std::strcmp(term, "dumb") != 0 &&
      t->AskCursorColumn(kCursorReportWaitMs) > 1) {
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

namespace kelmo {

namespace {

constexpr int kEraseRun = 8;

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

std::string SgrFor(Attribute attr) {
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  std::string s = "0;";
  AppendNumber(s, (fg < 8 ? 30 : 90) + PcToAnsi(fg & 7));
  s.push_back(';');
  AppendNumber(s, ((attr & 0x80) ? 100 : 40) + PcToAnsi(bg));
  return s;
}

TerminalRenderer::TerminalRenderer()
    : shadow_(static_cast<std::size_t>(kMaxShownRows * kMaxScreenColumns)),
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
    } else {
      out_ += "\x1b[";
      if (gap > 1) AppendNumber(out_, gap);
      out_.push_back('C');
    }
  } else {
    out_ += "\x1b[";
    AppendNumber(out_, row + 1);
    if (col > 0) {
      out_.push_back(';');
      AppendNumber(out_, col + 1);
    }
    out_.push_back('H');
  }
  cursor_row_ = row;
  cursor_col_ = col;
}

void TerminalRenderer::SetAttr(Attribute attr) {
  if (attr_ == attr) return;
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
    if (cell.ch == ' ' && run >= kEraseRun) {
      out_ += "\x1b[";
      AppendNumber(out_, run);
      out_.push_back('X');
      std::fill_n(shadow_.begin() + static_cast<std::ptrdiff_t>(i), run, cell);
      std::fill_n(known_.begin() + static_cast<std::ptrdiff_t>(i), run, true);
      col += run - 1;  // the cursor stays where the run began
      continue;
    }
    const std::string_view glyph = CellGlyph(cell.ch);
    out_ += glyph;
    int written = 1;
    // The rest of a run repeats the cell just written, where that is shorter.
    const int rest = run - 1;
    if (repeat_ && rest > 0 &&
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
  if (m == 1) {
    // A line feed at the bottom margin moves the region up, a reverse index at the top down.
    MoveTo(shift > 0 ? bottom : top, 0);
    out_ += shift > 0 ? "\n" : "\x1bM";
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
  if (painted >= 3) ScrollMovedRows(n);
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
      out_ += "\x1b[?25l";
    } else {
      if (shape_ == kCursorHidden || shape_ < 0) out_ += "\x1b[?25h";
      out_ += want_shape_ == kCursorBlock ? "\x1b[2 q" : "\x1b[4 q";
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

}  // namespace kelmo
