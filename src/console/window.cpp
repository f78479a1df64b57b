/*
 * Opens and closes character windows on the screen, keeping the cells under each so that closing
 * can put them back. OpenWindow saves the state, the click zones and the covered cells, then
 * registers the window as a layer; the framed, centred and shadowed openers build on it.
 * RelayoutScreen takes the layers off from the top down, blanks the screen and builds them again
 * from the bottom up. The saved backgrounds nest, so windows are to be closed in the reverse order
 * of opening. Drawing and region calls work on the current output window, which many steps move
 * and then put back.
 */
#include "console/window.h"

#include <algorithm>
#include <new>
#include <string>
#include <utility>

#include "base/system.h"
#include "console/backend.h"
#include "console/startup.h"
#include "console/status_line.h"

namespace kelmo {

namespace {

// Negative means no limit, zero makes a reservation fail, and a positive value counts down: with
// 2, two reservations go through and the third fails.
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
// The output window is kept 0-based with inclusive edges while SetWindow counts from 1, so {0, 0,
// 79, 24} becomes {1, 1, 80, 25}.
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

// Darkens the current window's cells, keeping their characters; false when memory was short.
bool ShadeCurrentWindow() {
  const std::size_t size = RegionSize();
  // An empty region also gives false. The openers then record no shade, so a rebuild does not
  // darken there either.
  if (size == 0 || InterfaceFreeMemory() < size) return false;
  auto copy = ReserveSaveArea(size);
  if (!copy) return false;
  SaveRegion(std::span<std::uint8_t>(*copy));
  // A saved region holds two bytes a cell, character then attribute, so the odd offsets are the
  // attributes.
  for (std::size_t i = 1; i < copy->size(); i += 2) (*copy)[i] = kShadowAttr;
  RestoreRegion(std::span<const std::uint8_t>(*copy));
  return true;
}

bool Within(const WindowRect& r, int col, int row) {
  return col >= r.left && col <= r.right && row >= r.top && row <= r.bottom;
}

// The sums are narrowed to a byte, so the caller must have limited dx and dy to what keeps the
// rectangle inside the buffer, as WindowLayer::Build does.
WindowRect Shifted(const WindowRect& r, int dx, int dy) {
  const auto by = [](std::uint8_t v, int d) { return static_cast<std::uint8_t>(v + d); };
  return {by(r.left, dx), by(r.top, dy), by(r.right, dx), by(r.bottom, dy)};
}

// Takes 1-based edges; a 0 would wrap round to 255.
WindowRect Rect0(int x1, int y1, int x2, int y2) {
  return {static_cast<std::uint8_t>(x1 - 1), static_cast<std::uint8_t>(y1 - 1),
          static_cast<std::uint8_t>(x2 - 1), static_cast<std::uint8_t>(y2 - 1)};
}

// A click on it is Esc, which closes every framed window; only drawn when a mouse can click.
void DrawCloseButton(const Rect1& frame, Attribute frame_attr, Attribute title_attr) {
  // The button takes columns 3 to 5 of the frame, so a frame under seven columns wide goes without
  // one.
  if (frame.x2 - frame.x1 < 6) return;
  const Rect1 interior = CurrentRect();
  SetRect1(frame);
  DrawText(3, 1, "[", frame_attr);
  DrawText(4, 1, std::string_view("\x0F", 1), title_attr);
  DrawText(5, 1, "]", frame_attr);
  // Zones are set in screen coordinates, unlike the text above: with frame.x1 at 10 the button
  // covers columns 12 to 14.
  SetZone(frame.x1 + 2, frame.y1, frame.x1 + 4, frame.y1, kKeyEsc);
  SetRect1(interior);
}

// The first character of the title picks the form, and a marker is cut off before the text is
// drawn. The output window is left on the interior, which OpenFramedWindow then records as the
// work area.
void TitleAndFrame(const Rect1& frame, Attribute frame_attr, Attribute title_attr,
                   const FrameChars& chars, std::string_view title) {
  SetRect1(frame);
  const Rect1 interior{frame.x1 + 1, frame.y1 + 1, frame.x2 - 1, frame.y2 - 1};
  if (!title.empty() && title.front() == kTitleBarMarker) {
    FrameChars bar = chars;
    // Elements 0 to 2 are the top edge. The title bar takes that row, so they are blanked.
    bar[0] = bar[1] = bar[2] = ' ';
    DrawFrame({}, bar, title_attr, frame_attr);
    // The bar spans the frame plus one cell on each side: the whole body row.
    SetWindow(frame.x1 - 1, frame.y1, frame.x2 + 1, frame.y1);
    ClearWindow(' ', title_attr);
    CentreText(1, title.substr(1), title_attr);
    SetRect1(interior);
  } else if (!title.empty() && title.front() == kBottomTitleMarker) {
    DrawFrame({}, chars, title_attr, frame_attr);
    // DrawFrame has shrunk the window to the interior, from which the bottom edge is out of reach.
    // With y1 5 and y2 12 the title goes on row 8 of the frame.
    SetRect1(frame);
    CentreText(frame.y2 - frame.y1 + 1, title.substr(1), title_attr);
    SetRect1(interior);
  } else {
    DrawFrame(title, chars, title_attr, frame_attr);
  }
  if (MousePresent()) DrawCloseButton(frame, frame_attr, title_attr);
}

// What BeginFullScreen found, held until EndFullScreen puts it back. exit_step_registered outlasts
// a single round, so the exit step is registered once however often the mode is entered.
struct FullScreenRecord {
  bool active = false;
  bool exit_step_registered = false;
  WindowState state{};
  std::optional<std::vector<std::uint8_t>> screen;
  int rows = 25;
  int columns = kScreenColumns;
};
FullScreenRecord& FullScreenState() {
  static FullScreenRecord state;
  return state;
}

void EndFullScreenAtExit() {
  EndFullScreen();
}

void NoHelp(HelpTopic*) {}

// Counts from 1, so the 0 a layer starts with stands for no opening.
std::uint64_t NextOpening() {
  static std::uint64_t openings = 0;
  return ++openings;
}

}  // namespace

// --- Memory. ---

std::optional<std::vector<std::uint8_t>> ReserveSaveArea(std::size_t bytes) {
  if (g_save_area_budget == 0) return std::nullopt;
  if (g_save_area_budget > 0) --g_save_area_budget;
  // A failed allocation becomes an empty result, which callers treat as a window without a
  // background or shadow, not as an error to pass up.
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

// --- The layer stack. ---

class LayerStack {
 public:
  static LayerStack& Instance() {
    static LayerStack stack;
    return stack;
  }

  void Register(ScreenLayer& layer) {
    // An id other than 0 means the layer is in the stack already. A window opened again during a
    // relayout thus keeps its place.
    if (layer.id_ != 0) return;
    layer.id_ = next_id_++;
    if (building_ != 0) {
      // Above the layer being built and whatever it registered before.
      const std::size_t at = Position(building_);
      if (at < layers_.size()) {
        // With layers A, B, C and B being built, X goes to index 2 and then Y to index 3, giving
        // A, B, X, Y, C. Without inserted_, Y would land below X.
        layers_.insert(layers_.begin() + static_cast<std::ptrdiff_t>(at + 1 + inserted_), &layer);
        ++inserted_;
        return;
      }
    }
    layers_.push_back(&layer);
  }

  void Withdraw(ScreenLayer& layer) {
    if (layer.id_ == 0) return;
    const std::size_t at = Position(layer.id_);
    if (at < layers_.size()) {
      // One of the layers the layer being built registered goes again.
      const std::size_t built = Position(building_);
      // If the count stayed as it was, the next layer registered would be put one place too high.
      // Outside a build building_ is 0, an id no stacked layer has, so the test fails.
      if (built < layers_.size() && at > built && at <= built + inserted_) --inserted_;
      layers_.erase(layers_.begin() + static_cast<std::ptrdiff_t>(at));
    }
    layer.id_ = 0;
  }

  ScreenLayer* Find(std::uint64_t id) const {
    const auto at = Position(id);
    return at < layers_.size() ? layers_[at] : nullptr;
  }

  // A copy from bottom to top. RelayoutScreen walks it because building a layer can add or remove
  // others, which would upset iterators into layers_.
  std::vector<std::uint64_t> Ids() const {
    std::vector<std::uint64_t> ids;
    ids.reserve(layers_.size());
    for (const ScreenLayer* l : layers_) ids.push_back(l->id_);
    return ids;
  }

  std::size_t Count() const { return layers_.size(); }
  const std::vector<ScreenLayer*>& Layers() const { return layers_; }
  // Id 0 ends the building, after which new layers go on top again.
  void StartBuilding(std::uint64_t id) {
    building_ = id;
    inserted_ = 0;
  }
  bool running = false;
  // Where a rebuild left the cursor for good (absolute, 0-based); a pane built above forgets it.
  std::optional<std::pair<int, int>> cursor_claim;

 private:
  // Gives layers_.size() for an id that is not in the stack; callers test for that before
  // indexing.
  std::size_t Position(std::uint64_t id) const {
    for (std::size_t i = 0; i < layers_.size(); ++i) {
      if (layers_[i]->id_ == id) return i;
    }
    return layers_.size();
  }
  // Bottom layer first. The pointers are not owned; the ScreenLayer destructor takes its own out.
  std::vector<ScreenLayer*> layers_;
  std::uint64_t next_id_ = 1;
  std::uint64_t building_ = 0;
  std::size_t inserted_ = 0;
};

ScreenLayer::~ScreenLayer() {
  Withdraw();
}

void ScreenLayer::Register() {
  LayerStack::Instance().Register(*this);
}

void ScreenLayer::Withdraw() {
  LayerStack::Instance().Withdraw(*this);
}

// Registered before the first paint, so a layer that the callback registers lands above this one.
PaintedLayer::PaintedLayer(std::function<void()> paint) : paint_(std::move(paint)) {
  Register();
  Build();
}

void PaintedLayer::Build() {
  if (paint_) paint_();
}

std::size_t LayerCount() {
  return LayerStack::Instance().Count();
}

// Has an effect only during a relayout, so it belongs in a build callback. A later claim replaces
// an earlier one.
void KeepCursorAfterRelayout() {
  LayerStack& stack = LayerStack::Instance();
  if (stack.running) stack.cursor_claim = std::make_pair(AbsCursorColumn(), AbsCursorRow());
}

void RelayoutScreen() {
  LayerStack& stack = LayerStack::Instance();
  // The running flag stops a build callback from starting a second relayout inside the first.
  if (!IsFullScreen() || stack.running) return;
  stack.running = true;
  const ScopedFlushHold not_half_done;
  // OpenWindow hides the cursor, so callbacks that open windows again would otherwise leave it
  // hidden.
  const std::uint8_t shape = CursorShape();
  // Window-relative: the window the cursor stood in may have moved (a dialog centred again).
  const int cursor_x = CursorColumn();
  const int cursor_y = CursorRow();
  const std::vector<std::uint64_t> ids = stack.Ids();
  // From the top down, each window is uncovered when its cells are saved, because those above it
  // have already put their backgrounds back.
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
    if (ScreenLayer* layer = stack.Find(*it)) layer->Drop();
  }
  // Every layer records its zones again as it is built, where it now is.
  ClearZones();
  // What an empty terminal shows; every row, so nothing of the old height stays below.
  SetWindow(1, 1, ScreenColumns(), kBufferRows);
  FillWindow(' ', 0x07);
  SetWindow(1, 1, ScreenColumns(), ScreenRows());
  // From the bottom up, each window takes as its background what the layers below have just drawn.
  // Layers registered on the way are not in ids, so they are not built a second time.
  for (const std::uint64_t id : ids) {
    ScreenLayer* layer = stack.Find(id);
    if (!layer) continue;  // gone with a layer built before it
    stack.StartBuilding(id);
    layer->Build();
  }
  stack.StartBuilding(0);
  if (stack.cursor_claim) {
    const WindowRect& w = OutputWindow();
    // The claim is absolute and 0-based, MoveCursor relative and 1-based: a claim of (10, 5) in a
    // window with left 8 and top 2 gives (3, 4).
    MoveCursor(stack.cursor_claim->first - w.left + 1, stack.cursor_claim->second - w.top + 1);
    stack.cursor_claim.reset();
  } else {
    MoveCursor(cursor_x, cursor_y);
  }
  if (CursorShape() != shape) {
    if (shape == kCursorHidden) {
      HideCursor();
    } else if (shape == kCursorBlock) {
      BlockCursor();
    } else {
      NormalCursor();
    }
  }
  stack.running = false;
}

// --- SavedWindow. ---

// An open window as a layer: its background and states, and after a drop the cells it showed.
class WindowLayer final : public ScreenLayer {
 public:
  // A closed window is not in the stack. A dropped one is, but is off the screen, waiting for
  // Build or for its owner to open it again.
  enum class State : std::uint8_t { kClosed, kOpen, kDropped };

  // A fresh opening clears the callbacks, so those from an earlier use of the same SavedWindow
  // cannot run. A dropped window opened again keeps them and its opening number. Work and body
  // start as the whole window; the framed and shadowed openers narrow them afterwards.
  void Opened(bool fresh) {
    state = State::kOpen;
    work = OutputWindow();
    body = work;
    shade.reset();
    pane = false;
    if (fresh) {
      placement = nullptr;
      rebuilt = nullptr;
      rebuild = nullptr;
      opening = NextOpening();
    }
    Register();
  }
  void Closed() {
    state = State::kClosed;
    shown = {};
    zones_under = {};
    shown_zones = {};
    Withdraw();
  }
  WindowRect Area() const { return {inner.left, inner.top, inner.right, inner.bottom}; }

  // Inner is the state just after the window was set, and its edges span everything saved, shadow
  // included. Outer is the state before opening, which closing returns to.
  WindowState inner{};
  WindowState outer{};
  std::vector<std::uint8_t> background;
  bool has_background = false;
  State state = State::kClosed;
  WindowRect work{};  // the output window right after opening
  WindowRect body{};  // what the window draws itself; the rest of it is shadow or background
  std::optional<WindowRect> shade;  // the shadow, darkened from what lies under it
  std::vector<std::uint8_t> shown;  // the window's cells when it was dropped
  // Gets the old 0-based rectangle and returns the new 1-based top left corner. Without one the
  // window stays where it was.
  SavedWindow::Placement placement;
  // Rebuilt runs after the old cells have been put back and can refresh them. Rebuild takes the
  // place of that work and has to open the window again itself.
  std::function<void()> rebuilt;
  std::function<void()> rebuild;
  // A dialog, menu or list, which takes the clicks while it is on top; a push button's plain
  // window is not one.
  bool pane = false;
  std::uint64_t opening = 0;  // tells one opening from the next
  std::vector<KeyCode> zones_under;
  std::vector<KeyCode> shown_zones;  // the window's own zones when it was dropped

 protected:
  void Drop() override {
    if (state != State::kOpen) return;
    // Makes the whole window the output window again, so that SaveRegion reads it in full and the
    // background goes back to the same cells.
    RestoreState(inner);
    shown = SaveRegion();
    shown_zones = SaveZones(Area());
    RestoreZones(Area(), zones_under);
    if (has_background) RestoreRegion(std::span<const std::uint8_t>(background));
    background = {};
    has_background = false;
    state = State::kDropped;
  }

  void Build() override {
    // A callback of a lower layer may have opened this window again already. It is then kOpen and
    // is left alone.
    if (state != State::kDropped) return;
    // The cursor of a window below is covered by this one.
    if (pane) LayerStack::Instance().cursor_claim.reset();
    if (rebuild) {
      // Called through a copy, because the callback may set a new rebuild or open the window
      // afresh, either of which replaces the function being run.
      const std::function<void()> owner = rebuild;
      owner();
      // An owner that did not open the window again has given it up, so the layer leaves the
      // stack.
      if (state == State::kDropped) Closed();
      return;
    }
    const WindowRect opened{inner.left, inner.top, inner.right, inner.bottom};
    WindowOrigin origin{opened.left + 1, opened.top + 1};
    if (placement) origin = placement(opened);
    // Keeps the moved window inside the buffer. Were the buffer 80 columns wide, a window 30 wide
    // placed at x 60 would get left 50, and from an old left of 20 dx would be 30. The upper limit
    // cannot be negative, as opening clamps the edges to the buffer.
    const int dx = std::clamp(origin.x - 1, 0, kBufferColumns - opened.Width()) - opened.left;
    const int dy = std::clamp(origin.y - 1, 0, kBufferRows - opened.Height()) - opened.top;
    const WindowRect now = Shifted(opened, dx, dy);
    inner.left = now.left;
    inner.top = now.top;
    inner.right = now.right;
    inner.bottom = now.bottom;
    work = Shifted(work, dx, dy);
    body = Shifted(body, dx, dy);
    if (shade) shade = Shifted(*shade, dx, dy);
    // Has to come before the region calls, which measure and read the current output window.
    RestoreState(inner);
    if (auto area = ReserveSaveArea(RegionSize())) {
      background = std::move(*area);
      SaveRegion(std::span<std::uint8_t>(background));
      has_background = true;
    }
    zones_under = SaveZones(now);
    // Without a background nothing may be drawn: closing could not take it away again. The
    // body shows what it showed; the shadow darkens what now lies under it.
    if (has_background && shown.size() == background.size()) {
      // Starting from the new background leaves cells outside both body and shade showing what now
      // lies under them. Body is tested first because the shade rectangle runs beneath it.
      std::vector<std::uint8_t> cells = background;
      std::size_t i = 0;
      for (int row = now.top; row <= now.bottom; ++row) {
        for (int col = now.left; col <= now.right; ++col, i += 2) {
          if (Within(body, col, row)) {
            cells[i] = shown[i];
            cells[i + 1] = shown[i + 1];
          } else if (shade && Within(*shade, col, row)) {
            cells[i + 1] = kShadowAttr;
          }
        }
      }
      RestoreRegion(std::span<const std::uint8_t>(cells));
      RestoreZones(now, shown_zones);
    }
    shown = {};
    shown_zones = {};
    state = State::kOpen;
    // The callback finds the output window as it was right after opening, not widened to the frame
    // and shadow.
    SetWindow(work.left + 1, work.top + 1, work.right + 1, work.bottom + 1);
    if (rebuilt) {
      const std::function<void()> owner = rebuilt;
      owner();
    }
  }
};

// The layer lives on the heap, so its address, which the stack holds, stays the same when the
// SavedWindow is moved.
SavedWindow::SavedWindow() : layer_(std::make_unique<WindowLayer>()) {}

// Takes the layer out of the stack but does not put the covered cells back; that needs
// CloseWindow.
SavedWindow::~SavedWindow() = default;

// The source gets a new closed layer, so it never holds a null pointer and can be opened again.
SavedWindow::SavedWindow(SavedWindow&& other) noexcept
    : layer_(std::exchange(other.layer_, std::make_unique<WindowLayer>())) {}

SavedWindow& SavedWindow::operator=(SavedWindow&& other) noexcept {
  if (this != &other) layer_ = std::exchange(other.layer_, std::make_unique<WindowLayer>());
  return *this;
}

bool SavedWindow::IsOpen() const {
  return layer_->state == WindowLayer::State::kOpen;
}
bool SavedWindow::HasBackground() const {
  return layer_->has_background;
}
const WindowState& SavedWindow::Inner() const {
  return layer_->inner;
}
// Set this and the two callbacks below after opening, since a fresh opening clears them.
void SavedWindow::SetPlacement(Placement placement) {
  layer_->placement = std::move(placement);
}
void SavedWindow::SetRebuilt(std::function<void()> rebuilt) {
  layer_->rebuilt = std::move(rebuilt);
}
void SavedWindow::SetRebuild(std::function<void()> rebuild) {
  layer_->rebuild = std::move(rebuild);
}

bool& WindowShadow() {
  static bool on = true;
  return on;
}

// --- Opening and closing. ---

bool OpenWindow(int x1, int y1, int x2, int y2, SavedWindow& w) {
  // The window must be closed or dropped. Opening one that is still open would overwrite the
  // background and outer state it needs for closing.
  WindowLayer& l = w.Layer();
  // Opened again after a resize: the state before it is still the one from its first opening.
  const bool again = l.state == WindowLayer::State::kDropped;
  if (!again) l.outer = SaveState();
  SetWindowClamped(x1, y1, x2, y2);
  l.inner = SaveState();
  // A new window has no zones until its owner records them; those under it come back when it
  // closes.
  l.zones_under = SaveZones(OutputWindow());
  ClearZones(OutputWindow());
  l.background.clear();
  l.has_background = false;
  if (auto area = ReserveSaveArea(RegionSize())) {
    l.background = std::move(*area);
    SaveRegion(std::span<std::uint8_t>(l.background));
    l.has_background = true;
  }
  l.Opened(!again);
  HideCursor();
  // On false the window is open and registered all the same and still needs CloseWindow; only the
  // cells under it could not be kept.
  return l.has_background;
}

void CloseWindow(SavedWindow& w) {
  WindowLayer& l = w.Layer();
  if (l.state == WindowLayer::State::kClosed) return;
  // A dropped window's background belongs to a screen that is gone.
  if (l.state == WindowLayer::State::kOpen && l.has_background) {
    // The region goes back into the current output window, so the inner state comes first, and the
    // outer state last, to give the caller its own window back.
    RestoreState(l.inner);
    RestoreRegion(std::span<const std::uint8_t>(l.background));
  }
  // Zones are kept even when the background could not be, so they are restored apart from it.
  if (l.state == WindowLayer::State::kOpen) RestoreZones(l.Area(), l.zones_under);
  l.background = {};
  l.has_background = false;
  RestoreState(l.outer);
  l.Closed();
}

bool OpenFramedWindow(int x1, int y1, int x2, int y2, Attribute frame_attr, Attribute title_attr,
                      const FrameChars& chars, std::string_view title, SavedWindow& w) {
  // The frame and shadow need room inside the buffer.
  x1 = std::clamp(x1, 1, kBufferColumns - 5);
  y1 = std::clamp(y1, 1, kBufferRows - 1);
  // The lower limit is the clamped x1, so an x2 left of it gives one column, not an inverted
  // window.
  x2 = std::clamp(x2, x1, kBufferColumns - 5);
  y2 = std::clamp(y2, y1, kBufferRows - 1);
  const bool shadow = WindowShadow();
  if (shadow) {
    // For columns 10 to 40 and rows 5 to 15 this saves columns 10 to 45 and rows 5 to 16. The body
    // covers 10 to 43, leaving two columns of shadow on the right and one row below.
    const bool saved = OpenWindow(x1, y1, x2 + 5, y2 + 1, w);
    // Drawn on in any case, so it takes the clicks in any case.
    w.Layer().pane = true;
    if (!saved) return false;
    // Shaded before the body is cleared: the body then covers the overlap, and only the right and
    // bottom strips stay dark.
    SetWindow(x1 + 2, y1 + 1, x2 + 5, y2 + 1);
    if (ShadeCurrentWindow()) w.Layer().shade = Rect0(x1 + 2, y1 + 1, x2 + 5, y2 + 1);
    SetWindow(x1, y1, x2 + 3, y2);
    w.Layer().body = OutputWindow();
  } else {
    const bool saved = OpenWindow(x1, y1, x2, y2, w);
    // Opened sets pane to false, so it can be set only after OpenWindow.
    w.Layer().pane = true;
    if (!saved) return false;
  }
  SetCurrentAttr(frame_attr);
  ClearWindow(' ', frame_attr);
  // The body keeps one blank column on each side of the frame: for x1 10 and x2 40 the frame runs
  // from 11 to 42 with a shadow, and from 11 to 39 without.
  const Rect1 frame = shadow ? Rect1{x1 + 1, y1, x2 + 2, y2} : Rect1{x1 + 1, y1, x2 - 1, y2};
  TitleAndFrame(frame, frame_attr, title_attr, chars, title);
  w.Layer().work = OutputWindow();
  return true;
}

// Only the size of the given rectangle counts. On an 80 by 25 screen (1, 1, 41, 11) gives left 39
// / 2 = 19 and top 15 / 2 = 7, so (19, 7, 59, 17). A framed body with a shadow ends three columns
// further on, at 62, which leaves 18 columns on both sides. A window too large for the screen
// starts at 1.
CentredRect CentredRectFor(int x1, int y1, int x2, int y2) {
  const int d = x2 - x1;
  int left = std::max(ScreenColumns() - 1 - d, 1) / 2;
  if (left < 1) left = 1;
  const int e = y2 - y1;
  int top = std::max(ScreenRows() - e, 1) / 2;
  if (top < 1) top = 1;
  return {left, top, left + d, top + e};
}

bool OpenCentredWindow(int x1, int y1, int x2, int y2, Attribute frame_attr, Attribute title_attr,
                       const FrameChars& chars, std::string_view title, SavedWindow& w) {
  const CentredRect r = CentredRectFor(x1, y1, x2, y2);
  const bool saved =
      OpenFramedWindow(r.x1, r.y1, r.x2, r.y2, frame_attr, title_attr, chars, title, w);
  // Centred again on a screen of another height.
  const int d = x2 - x1;
  const int e = y2 - y1;
  // Set after the opening, which would clear it. It holds only the spans, so each relayout centres
  // for the screen size of that moment.
  w.SetPlacement([d, e](const WindowRect&) {
    const CentredRect c = CentredRectFor(1, 1, 1 + d, 1 + e);
    return WindowOrigin{c.x1, c.y1};
  });
  return saved;
}

bool OpenShadowedArea(int x1, int y1, int x2, int y2, SavedWindow& w) {
  x1 = std::clamp(x1, 1, kBufferColumns - 2);
  y1 = std::clamp(y1, 1, kBufferRows - 1);
  x2 = std::clamp(x2, x1, kBufferColumns - 2);
  y2 = std::clamp(y2, y1, kBufferRows - 1);
  // The strip for the shadow, two columns and one row, is saved even when shadows are off.
  const bool saved = OpenWindow(x1, y1, x2 + 2, y2 + 1, w);
  w.Layer().pane = true;
  w.Layer().body = Rect0(x1, y1, x2, y2);
  if (!saved) return false;
  if (WindowShadow()) {
    const Rect1 opened = CurrentRect();
    // This darkens most of the area as well as the strip beside it; the area itself is left for
    // the caller to draw over.
    SetWindow(x1 + 2, y1 + 1, x2 + 2, y2 + 1);
    if (ShadeCurrentWindow()) w.Layer().shade = Rect0(x1 + 2, y1 + 1, x2 + 2, y2 + 1);
    // Goes back to the whole saved rectangle, shadow strip included, so the work area is larger
    // than the body.
    SetRect1(opened);
  }
  w.Layer().work = OutputWindow();
  return true;
}

// Painted layers and plain windows on top are passed over, so the pane below them is still found.
// The opening number lets a caller tell a window from a later one in the same place.
std::optional<Pane> TopmostPane() {
  const std::vector<ScreenLayer*>& layers = LayerStack::Instance().Layers();
  for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
    const auto* w = dynamic_cast<const WindowLayer*>(*it);
    if (w && w->state == WindowLayer::State::kOpen && w->pane) return Pane{w->body, w->opening};
  }
  return std::nullopt;
}

void CloseFramedWindow(SavedWindow& w) {
  CloseWindow(w);
}

// --- ScopedWindow. ---

ScopedWindow::ScopedWindow(Kind kind, int x1, int y1, int x2, int y2, Attribute frame_attr,
                           Attribute title_attr, const FrameChars& chars, std::string_view title)
    : framed_(kind == Kind::kFramed || kind == Kind::kCentred),
      kind_(kind),
      frame_attr_(frame_attr),
      title_attr_(title_attr),
      chars_(chars),
      title_(title) {
  Reopen(x1, y1, x2, y2);
}

// Serves the first opening and a rebuild callback alike: the opener sees a dropped window and
// keeps its old outer state. The openers' results are not passed on; window_ records whether a
// background was saved.
void ScopedWindow::Reopen(int x1, int y1, int x2, int y2) {
  switch (kind_) {
    case Kind::kPlain:
      OpenWindow(x1, y1, x2, y2, window_);
      break;
    case Kind::kFramed:
      OpenFramedWindow(x1, y1, x2, y2, frame_attr_, title_attr_, chars_, title_, window_);
      break;
    case Kind::kCentred:
      OpenCentredWindow(x1, y1, x2, y2, frame_attr_, title_attr_, chars_, title_, window_);
      break;
    case Kind::kShadowedArea:
      OpenShadowedArea(x1, y1, x2, y2, window_);
      break;
  }
}

ScopedWindow ScopedWindow::Plain(int x1, int y1, int x2, int y2) {
  // Reopen uses no colours, frame or title for this kind, so the values given here have no effect.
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
  // A dropped window does not count as open either, so a call between Drop and Build does nothing.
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
  // Elements 0 to 2 are the top left corner, top edge and top right corner, 3 and 4 the left and
  // right sides, 5 to 7 the bottom row in the same order.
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
    // A title of 5 in a width of 20 starts at 15 / 2 + 1 = 8; the odd column is left over on the
    // right.
    DrawText((width - static_cast<int>(title.size())) / 2 + 1, 1, title, title_attr);
  }
  for (int row = 2; row < height; ++row) {
    DrawRepeated(1, row, 1, frame_attr, Ch(chars[3]));
    DrawRepeated(width, row, 1, frame_attr, Ch(chars[4]));
  }
  // In a window one row high this falls on row 1 and covers the top edge and the title.
  DrawRepeated(1, height, 1, frame_attr, Ch(chars[5]));
  DrawRepeated(2, height, inner, frame_attr, Ch(chars[6]));
  DrawRepeated(width, height, 1, frame_attr, Ch(chars[7]));
  // Later drawing lands inside the frame. A caller that needs the edge again must set the window
  // back first.
  ShrinkWindow();
}

// Text that is too long loses its end. The cells beside the text are left as they are, where
// TitleLine fills them.
void CentreText(int row, std::string_view text, Attribute attr) {
  if (text.empty()) return;
  const int width = OutputWindow().Width();
  if (width <= 0) return;
  if (static_cast<int>(text.size()) > width) text = text.substr(0, static_cast<std::size_t>(width));
  DrawText((width - static_cast<int>(text.size())) / 2 + 1, row, text, attr);
}

// The first character chooses the alignment and is not shown; text without a marker is centred
// whole.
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
      // Here x counts from the right edge: width 40, a text of 5 and x 2 give start 33, so the
      // text ends at 37 with x + 1 columns free. A text that is too long starts at column 1.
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
  // For width 20 and a text of 5, c is 8: 7 blanks, the text in 8 to 12 and 8 blanks fill the row.
  // An empty text still paints the row.
  const int c = (width - len) / 2 + 1;
  DrawRepeated(1, row, c - 1, attr, ' ');
  DrawText(c, row, text, attr);
  DrawRepeated(c + len, row, width - (c + len) + 1, attr, ' ');
}

void DrawSeparator(int row, std::string_view junctions, Attribute attr) {
  // Needs three characters: the left junction, the line and the right junction.
  if (junctions.size() < 3) return;
  // A copy, since OutputWindow gives a reference and the window is changed below.
  const WindowRect saved = OutputWindow();
  DrawRepeated(1, row, saved.Width(), attr, junctions[1]);
  // One column wider on each side reaches the frame around the window: columns 10 to 29 become 9
  // to 30, with the right junction at column 22. At the edge of the screen there is no such
  // column, and the junction covers the end of the line.
  const int left = saved.left > 0 ? saved.left - 1 : saved.left;
  const int right = saved.right < ScreenColumns() - 1 ? saved.right + 1 : saved.right;
  SetWindow(left + 1, saved.top + 1, right + 1, saved.bottom + 1);
  DrawText(1, row, junctions.substr(0, 1), attr);
  DrawText(right - left + 1, row, junctions.substr(2, 1), attr);
  SetWindow(saved.left + 1, saved.top + 1, saved.right + 1, saved.bottom + 1);
}

// --- Full-screen interface. ---

void BeginFullScreen() {
  FullScreenRecord& f = FullScreenState();
  if (f.active) return;
  // The terminal switch first: it keeps the state it finds and puts it back when leaving.
  EnterFullScreenMode();
  ClearZones();
  f.state = SaveState();
  // The size is kept because the terminal may be resized before the end, and the saved cells fit
  // only a rectangle of the size they were read from.
  f.rows = ScreenRows();
  f.columns = ScreenColumns();
  SetWindow(1, 1, f.columns, f.rows);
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
  FullScreenRecord& f = FullScreenState();
  if (!f.active) return;
  // Cleared first, so a second call, such as the one from the exit step, returns at once.
  f.active = false;
  SetWindow(1, 1, f.columns, f.rows);
  if (f.screen) {
    RestoreRegion(std::span<const std::uint8_t>(*f.screen));
  } else {
    ClearScreen();
  }
  f.screen.reset();
  RestoreState(f.state);
  LeaveFullScreenMode();
  // The terminal may have fewer rows now than when the state was saved, so a cursor below the last
  // row is brought up to it.
  const int last_row = ScreenRows() - 1;
  if (AbsCursorRow() > last_row) {
    const WindowRect& w = OutputWindow();
    MoveCursor(AbsCursorColumn() - w.left + 1, last_row - w.top + 1);
  }
  NormalCursor();
  ClearZones();
}

bool IsFullScreen() {
  return FullScreenState().active;
}

// --- Help. ---

HelpProcedure& HelpHook() {
  // Returned by reference so that callers can assign their own. It starts with a procedure that
  // does nothing, and CallHelpHook also accepts null.
  static HelpProcedure hook = &NoHelp;
  return hook;
}

void CallHelpHook(HelpTopic* topic) {
  if (HelpProcedure hook = HelpHook()) hook(topic);
}

}  // namespace kelmo
