#include "console/window.h"

#include <algorithm>
#include <new>
#include <string>
#include <utility>

#include "console/backend.h"
#include "console/startup.h"
#include "console/status_line.h"
#include "console/system.h"

namespace kelmo {

namespace {

long g_save_area_budget = -1;
std::optional<std::uint64_t> g_free_memory_override;

// Window bytes hold column - 1; anything wider than the buffer would wrap round.
int ClampColumn(int x) {
  return std::clamp(x, 1, kBufferColumns);
}
int ClampRow(int y) {
  return std::clamp(y, 1, kBufferRows);
}

void SetWindowClamped(int x1, int y1, int x2, int y2) {
  SetWindow(ClampColumn(x1), ClampRow(y1), ClampColumn(x2), ClampRow(y2));
}

// The current window in 1-based absolute coordinates.
struct Rect1 {
  int x1, y1, x2, y2;
};
Rect1 CurrentRect() {
  const WindowRect& w = OutputWindow();
  return {w.left + 1, w.top + 1, w.right + 1, w.bottom + 1};
}
void SetRect1(const Rect1& r) {
  SetWindow(r.x1, r.y1, r.x2, r.y2);
}

char Ch(unsigned char c) {
  return static_cast<char>(c);
}

// Darkens the current window's cells, keeping their characters.
void ShadeCurrentWindow() {
  const std::size_t size = RegionSize();
  if (size == 0 || InterfaceFreeMemory() < size) return;
  auto copy = ReserveSaveArea(size);
  if (!copy) return;
  SaveRegion(std::span<std::uint8_t>(*copy));
  for (std::size_t i = 1; i < copy->size(); i += 2) (*copy)[i] = kShadowAttr;
  RestoreRegion(std::span<const std::uint8_t>(*copy));
}

void TitleAndFrame(const Rect1& frame, Attribute frame_attr, Attribute title_attr,
                   const FrameChars& chars, std::string_view title) {
  SetRect1(frame);
  const Rect1 interior{frame.x1 + 1, frame.y1 + 1, frame.x2 - 1, frame.y2 - 1};
  if (!title.empty() && title.front() == kTitleBarMarker) {
    FrameChars bar = chars;
    bar[0] = bar[1] = bar[2] = ' ';
    DrawFrame({}, bar, title_attr, frame_attr);
    // The bar spans the frame plus one cell on each side: the whole body row.
    SetWindow(frame.x1 - 1, frame.y1, frame.x2 + 1, frame.y1);
    ClearWindow(' ', title_attr);
    CentreText(1, title.substr(1), title_attr);
    SetRect1(interior);
  } else if (!title.empty() && title.front() == kBottomTitleMarker) {
    DrawFrame({}, chars, title_attr, frame_attr);
    SetRect1(frame);
    CentreText(frame.y2 - frame.y1 + 1, title.substr(1), title_attr);
    SetRect1(interior);
  } else {
    DrawFrame(title, chars, title_attr, frame_attr);
  }
}

struct FullScreenState {
  bool active = false;
  bool exit_step_registered = false;
  WindowState state{};
  std::optional<std::vector<std::uint8_t>> screen;
  int rows = 25;
};
FullScreenState& Full() {
  static FullScreenState state;
  return state;
}

void EndFullScreenAtExit() {
  EndFullScreen();
}

void NoHelp(HelpTopic*) {}

}  // namespace

// --- Memory. ---

std::optional<std::vector<std::uint8_t>> ReserveSaveArea(std::size_t bytes) {
  if (g_save_area_budget == 0) return std::nullopt;
  if (g_save_area_budget > 0) --g_save_area_budget;
  try {
    return std::vector<std::uint8_t>(bytes);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::uint64_t InterfaceFreeMemory() {
  return g_free_memory_override ? *g_free_memory_override : AvailableMemory();
}

void SetSaveAreaBudgetForTesting(long n) {
  g_save_area_budget = n < 0 ? -1 : n;
}
void SetFreeMemoryForTesting(std::optional<std::uint64_t> bytes) {
  g_free_memory_override = bytes;
}

// --- SavedWindow. ---

SavedWindow::SavedWindow(SavedWindow&& other) noexcept
    : inner_(other.inner_),
      outer_(other.outer_),
      background_(std::move(other.background_)),
      has_background_(std::exchange(other.has_background_, false)),
      open_(std::exchange(other.open_, false)) {}

SavedWindow& SavedWindow::operator=(SavedWindow&& other) noexcept {
  if (this != &other) {
    inner_ = other.inner_;
    outer_ = other.outer_;
    background_ = std::move(other.background_);
    has_background_ = std::exchange(other.has_background_, false);
    open_ = std::exchange(other.open_, false);
  }
  return *this;
}

bool& WindowShadow() {
  static bool on = true;
  return on;
}

// --- Opening and closing. ---

bool OpenWindow(int x1, int y1, int x2, int y2, SavedWindow& w) {
  w.outer_ = SaveState();
  SetWindowClamped(x1, y1, x2, y2);
  w.inner_ = SaveState();
  w.background_.clear();
  w.has_background_ = false;
  if (auto area = ReserveSaveArea(RegionSize())) {
    w.background_ = std::move(*area);
    SaveRegion(std::span<std::uint8_t>(w.background_));
    w.has_background_ = true;
  }
  w.open_ = true;
  HideCursor();
  return w.has_background_;
}

void CloseWindow(SavedWindow& w) {
  if (!w.open_) return;
  if (w.has_background_) {
    RestoreState(w.inner_);
    RestoreRegion(std::span<const std::uint8_t>(w.background_));
    w.background_ = {};
    w.has_background_ = false;
  }
  RestoreState(w.outer_);
  w.open_ = false;
}

bool OpenFramedWindow(int x1, int y1, int x2, int y2, Attribute frame_attr, Attribute title_attr,
                      const FrameChars& chars, std::string_view title, SavedWindow& w) {
  // The frame and shadow need room inside the buffer.
  x1 = std::clamp(x1, 1, kBufferColumns - 5);
  y1 = std::clamp(y1, 1, kBufferRows - 1);
  x2 = std::clamp(x2, x1, kBufferColumns - 5);
  y2 = std::clamp(y2, y1, kBufferRows - 1);
  const bool shadow = WindowShadow();
  if (shadow) {
    if (!OpenWindow(x1, y1, x2 + 5, y2 + 1, w)) return false;
    SetWindow(x1 + 2, y1 + 1, x2 + 5, y2 + 1);
    ShadeCurrentWindow();
    SetWindow(x1, y1, x2 + 3, y2);
  } else {
    if (!OpenWindow(x1, y1, x2, y2, w)) return false;
  }
  SetCurrentAttr(frame_attr);
  ClearWindow(' ', frame_attr);
  const Rect1 frame = shadow ? Rect1{x1 + 1, y1, x2 + 2, y2} : Rect1{x1 + 1, y1, x2 - 1, y2};
  TitleAndFrame(frame, frame_attr, title_attr, chars, title);
  return true;
}

CentredRect CentredRectFor(int x1, int y1, int x2, int y2) {
  const int d = x2 - x1;
  int left = std::max(79 - d, 1) / 2;
  if (left < 1) left = 1;
  const int e = y2 - y1;
  int top = std::max(ScreenRows() - e, 1) / 2;
  if (top < 1) top = 1;
  return {left, top, left + d, top + e};
}

bool OpenCentredWindow(int x1, int y1, int x2, int y2, Attribute frame_attr, Attribute title_attr,
                       const FrameChars& chars, std::string_view title, SavedWindow& w) {
  const CentredRect r = CentredRectFor(x1, y1, x2, y2);
  return OpenFramedWindow(r.x1, r.y1, r.x2, r.y2, frame_attr, title_attr, chars, title, w);
}

bool OpenShadowedArea(int x1, int y1, int x2, int y2, SavedWindow& w) {
  x1 = std::clamp(x1, 1, kBufferColumns - 2);
  y1 = std::clamp(y1, 1, kBufferRows - 1);
  x2 = std::clamp(x2, x1, kBufferColumns - 2);
  y2 = std::clamp(y2, y1, kBufferRows - 1);
  if (!OpenWindow(x1, y1, x2 + 2, y2 + 1, w)) return false;
  if (WindowShadow()) {
    const Rect1 opened = CurrentRect();
    SetWindow(x1 + 2, y1 + 1, x2 + 2, y2 + 1);
    ShadeCurrentWindow();
    SetRect1(opened);
  }
  return true;
}

void CloseFramedWindow(SavedWindow& w) {
  CloseWindow(w);
}

// --- ScopedWindow. ---

ScopedWindow::ScopedWindow(Kind kind, int x1, int y1, int x2, int y2, Attribute frame_attr,
                           Attribute title_attr, const FrameChars& chars, std::string_view title) {
  switch (kind) {
    case Kind::kPlain:
      OpenWindow(x1, y1, x2, y2, window_);
      break;
    case Kind::kFramed:
      framed_ = true;
      OpenFramedWindow(x1, y1, x2, y2, frame_attr, title_attr, chars, title, window_);
      break;
    case Kind::kCentred:
      framed_ = true;
      OpenCentredWindow(x1, y1, x2, y2, frame_attr, title_attr, chars, title, window_);
      break;
    case Kind::kShadowedArea:
      OpenShadowedArea(x1, y1, x2, y2, window_);
      break;
  }
}

ScopedWindow ScopedWindow::Plain(int x1, int y1, int x2, int y2) {
  return ScopedWindow(Kind::kPlain, x1, y1, x2, y2, 0, 0, SingleFrame, {});
}
ScopedWindow ScopedWindow::Framed(int x1, int y1, int x2, int y2, Attribute frame_attr,
                                  Attribute title_attr, const FrameChars& chars,
                                  std::string_view title) {
  return ScopedWindow(Kind::kFramed, x1, y1, x2, y2, frame_attr, title_attr, chars, title);
}
ScopedWindow ScopedWindow::Centred(int x1, int y1, int x2, int y2, Attribute frame_attr,
                                   Attribute title_attr, const FrameChars& chars,
                                   std::string_view title) {
  return ScopedWindow(Kind::kCentred, x1, y1, x2, y2, frame_attr, title_attr, chars, title);
}
ScopedWindow ScopedWindow::ShadowedArea(int x1, int y1, int x2, int y2) {
  return ScopedWindow(Kind::kShadowedArea, x1, y1, x2, y2, 0, 0, SingleFrame, {});
}

void ScopedWindow::Close() {
  if (!window_.IsOpen()) return;
  if (framed_) {
    CloseFramedWindow(window_);
  } else {
    CloseWindow(window_);
  }
}

// --- Drawing helpers. ---

void DrawFrame(std::string_view title, const FrameChars& chars, Attribute title_attr,
               Attribute frame_attr) {
  const WindowRect& w = OutputWindow();
  const int width = w.Width();
  const int height = w.Height();
  if (title.size() > 78) title = title.substr(0, 78);
  const auto room = static_cast<std::size_t>(std::max(width - 2, 0));
  if (title.size() > room) title = title.substr(0, room);

  const int inner = std::max(width - 2, 0);
  DrawRepeated(1, 1, 1, frame_attr, Ch(chars[0]));
  DrawRepeated(2, 1, inner, frame_attr, Ch(chars[1]));
  DrawRepeated(width, 1, 1, frame_attr, Ch(chars[2]));
  if (!title.empty()) {
    DrawText((width - static_cast<int>(title.size())) / 2 + 1, 1, title, title_attr);
  }
  for (int row = 2; row < height; ++row) {
    DrawRepeated(1, row, 1, frame_attr, Ch(chars[3]));
    DrawRepeated(width, row, 1, frame_attr, Ch(chars[4]));
  }
  DrawRepeated(1, height, 1, frame_attr, Ch(chars[5]));
  DrawRepeated(2, height, inner, frame_attr, Ch(chars[6]));
  DrawRepeated(width, height, 1, frame_attr, Ch(chars[7]));
  ShrinkWindow();
}

void CentreText(int row, std::string_view text, Attribute attr) {
  if (text.empty()) return;
  const int width = OutputWindow().Width();
  if (width <= 0) return;
  if (static_cast<int>(text.size()) > width) text = text.substr(0, static_cast<std::size_t>(width));
  DrawText((width - static_cast<int>(text.size())) / 2 + 1, row, text, attr);
}

void WriteAligned(int x, int row, std::string_view text, Attribute attr) {
  if (text.empty()) return;
  const std::string_view rest = text.substr(1);
  switch (text.front()) {
    case kAlignCentre:
      CentreText(row, rest, attr);
      break;
    case kAlignLeft:
      DrawText(std::max(x, 1), row, rest, 0x70);
      break;
    case kAlignRight: {
      const int start = OutputWindow().Width() - static_cast<int>(rest.size()) - x;
      DrawText(std::max(start, 1), row, rest, attr);
      break;
    }
    default:
      CentreText(row, text, attr);
      break;
  }
}

void TitleLine(int row, std::string_view text, Attribute attr) {
  const int width = OutputWindow().Width();
  if (width <= 0) return;
  if (static_cast<int>(text.size()) > width) text = text.substr(0, static_cast<std::size_t>(width));
  const int len = static_cast<int>(text.size());
  const int c = (width - len) / 2 + 1;
  DrawRepeated(1, row, c - 1, attr, ' ');
  DrawText(c, row, text, attr);
  DrawRepeated(c + len, row, width - (c + len) + 1, attr, ' ');
}

void DrawSeparator(int row, std::string_view junctions, Attribute attr) {
  if (junctions.size() < 3) return;
  const WindowRect saved = OutputWindow();
  DrawRepeated(1, row, saved.Width(), attr, junctions[1]);
  const int left = saved.left > 0 ? saved.left - 1 : saved.left;
  const int right = saved.right < kScreenColumns - 1 ? saved.right + 1 : saved.right;
  SetWindow(left + 1, saved.top + 1, right + 1, saved.bottom + 1);
  DrawText(1, row, junctions.substr(0, 1), attr);
  DrawText(right - left + 1, row, junctions.substr(2, 1), attr);
  SetWindow(saved.left + 1, saved.top + 1, saved.right + 1, saved.bottom + 1);
}

// --- Full-screen interface. ---

void BeginFullScreen() {
  FullScreenState& f = Full();
  if (f.active) return;
  // The terminal switch first: it keeps the state it finds and puts it back when leaving.
  EnterFullScreenMode();
  ClearZones();
  f.state = SaveState();
  f.rows = ScreenRows();
  SetWindow(1, 1, kScreenColumns, f.rows);
  f.screen = ReserveSaveArea(RegionSize());
  if (f.screen) SaveRegion(std::span<std::uint8_t>(*f.screen));
  HideCursor();
  f.active = true;
  if (!f.exit_step_registered) {
    f.exit_step_registered = true;
    RegisterExitStep(&EndFullScreenAtExit);
  }
}

void EndFullScreen() {
  FullScreenState& f = Full();
  if (!f.active) return;
  f.active = false;
  SetWindow(1, 1, kScreenColumns, f.rows);
  if (f.screen) {
    RestoreRegion(std::span<const std::uint8_t>(*f.screen));
  } else {
    ClearScreen();
  }
  f.screen.reset();
  RestoreState(f.state);
  LeaveFullScreenMode();
  const int last_row = ScreenRows() - 1;
  if (AbsCursorRow() > last_row) {
    const WindowRect& w = OutputWindow();
    MoveCursor(AbsCursorColumn() - w.left + 1, last_row - w.top + 1);
  }
  NormalCursor();
  ClearZones();
}

bool IsFullScreen() {
  return Full().active;
}

// --- Help. ---

HelpProcedure& HelpHook() {
  static HelpProcedure hook = &NoHelp;
  return hook;
}

void CallHelpHook(HelpTopic* topic) {
  if (HelpProcedure hook = HelpHook()) hook(topic);
}

}  // namespace kelmo
