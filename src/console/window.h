// Windows: rectangles of the screen whose background is saved when they open and put back
// when they close, optionally framed, titled and shadowed; the text-placement helpers every
// dialog uses; the switch of the full-screen interface; the help hook.
//
// Windows nest strictly: close them in the reverse order of opening. Prefer ScopedWindow,
// which closes on every way out of the scope.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen.h"

namespace kelmo {

// Top-left, top, top-right, left, right, bottom-left, bottom, bottom-right.
using FrameChars = std::array<unsigned char, 8>;
inline constexpr FrameChars SingleFrame{0xDA, 0xC4, 0xBF, 0xB3, 0xB3, 0xC0, 0xC4, 0xD9};
inline constexpr FrameChars DoubleFrame{0xC9, 0xCD, 0xBB, 0xBA, 0xBA, 0xC8, 0xCD, 0xBC};

// First character of a title: a solid title bar, or the title on the bottom frame line.
// Any other first character belongs to the title, which goes on the top frame line.
inline constexpr char kTitleBarMarker = 6;
inline constexpr char kBottomTitleMarker = 20;

inline constexpr Attribute kShadowAttr = 0x08;

// Alignment codes of WriteAligned.
inline constexpr char kAlignCentre = 3;
inline constexpr char kAlignLeft = 12;
inline constexpr char kAlignRight = 18;

// --- Laying the screen out again after a resize. ---
// Everything on the full screen that depends on the screen's size is a layer, registered
// bottom to top in the order it appears: every open window is one, every status line is one,
// and a screen paints its background through one. After a resize every layer is dropped
// top-down (a window keeps a copy of its cells and puts its background back), the screen is
// cleared, and every layer is built again bottom-up for the new height, saving anew what now
// lies under it. A layer registered while another is being built goes just above that one.
class ScreenLayer {
 public:
  ScreenLayer() = default;
  virtual ~ScreenLayer();
  ScreenLayer(const ScreenLayer&) = delete;
  ScreenLayer& operator=(const ScreenLayer&) = delete;

 protected:
  // On top of the stack (or just above the layer being built); once.
  void Register();
  void Withdraw();
  // Top-down, before the screen is cleared.
  virtual void Drop() {}
  // Bottom-up, for the current ScreenRows().
  virtual void Build() = 0;

 private:
  friend void RelayoutScreen();
  friend class LayerStack;
  std::uint64_t id_ = 0;
};

// Paints with `paint` now and at every rebuild (a screen's background).
class PaintedLayer final : public ScreenLayer {
 public:
  explicit PaintedLayer(std::function<void()> paint);

 protected:
  void Build() override;

 private:
  std::function<void()> paint_;
};

// Drops and builds every layer again for the current ScreenRows(). Only in the full-screen
// interface; elsewhere nothing is laid out.
void RelayoutScreen();
// Layers registered now.
std::size_t LayerCount();
// Called by a rebuild that moved the cursor's place inside its window (a form scrolled to its
// field): the relayout leaves the cursor where it is now instead of putting it back where it
// stood in its window, unless a window built after this one covers it.
void KeepCursorAfterRelayout();

class WindowLayer;

// Top-left corner of a window (1-based, absolute).
struct WindowOrigin {
  int x = 1;
  int y = 1;
};

// One open window: the drawing state inside it and before it, and the cells it covers.
class SavedWindow {
 public:
  SavedWindow();
  SavedWindow(const SavedWindow&) = delete;
  SavedWindow& operator=(const SavedWindow&) = delete;
  SavedWindow(SavedWindow&& other) noexcept;
  SavedWindow& operator=(SavedWindow&& other) noexcept;
  ~SavedWindow();  // frees the copy; closing is the owner's business

  bool IsOpen() const;
  // False when there was no memory for the copy: closing then restores only the state.
  bool HasBackground() const;
  const WindowState& Inner() const;

  // After a resize a window comes back with the cells it showed, where `placement` puts it
  // (it gets the rectangle as opened, shadow included; without one it stays where it was;
  // centred windows are centred again), and then `rebuilt` runs with the window's working
  // area (the output window right after opening, moved along) as the output window.
  // Set both after opening: a new opening forgets them.
  using Placement = std::function<WindowOrigin(const WindowRect& opened)>;
  void SetPlacement(Placement placement);
  void SetRebuilt(std::function<void()> rebuilt);
  // Instead, the owner opens the window again itself: an Open* call on this window then keeps
  // its place in the stack. A window the owner does not open again counts as closed.
  void SetRebuild(std::function<void()> rebuild);

 private:
  friend bool OpenWindow(int x1, int y1, int x2, int y2, SavedWindow& w);
  friend void CloseWindow(SavedWindow& w);
  friend bool OpenFramedWindow(int x1, int y1, int x2, int y2, Attribute frame_attr,
                               Attribute title_attr, const FrameChars& chars,
                               std::string_view title, SavedWindow& w);
  friend bool OpenCentredWindow(int x1, int y1, int x2, int y2, Attribute frame_attr,
                                Attribute title_attr, const FrameChars& chars,
                                std::string_view title, SavedWindow& w);
  friend bool OpenShadowedArea(int x1, int y1, int x2, int y2, SavedWindow& w);
  WindowLayer& Layer() const { return *layer_; }
  std::unique_ptr<WindowLayer> layer_;
};

// Framed windows are drawn shadowed while this is on (initially on). Switch it with
// ScopedWindowShadow so the old value comes back.
bool& WindowShadow();

class ScopedWindowShadow {
 public:
  explicit ScopedWindowShadow(bool on) : old_(WindowShadow()) { WindowShadow() = on; }
  ~ScopedWindowShadow() { WindowShadow() = old_; }
  ScopedWindowShadow(const ScopedWindowShadow&) = delete;
  ScopedWindowShadow& operator=(const ScopedWindowShadow&) = delete;

 private:
  bool old_;
};

// Coordinates are absolute and 1-based. Every Open answers whether the background was saved.

// Saves state and background, makes the rectangle the output window, hides the cursor.
bool OpenWindow(int x1, int y1, int x2, int y2, SavedWindow& w);
// Background and previous state back; a window without a saved background gets only its
// state back. Closing a window that is not open does nothing.
void CloseWindow(SavedWindow& w);
// Opens, shades, clears, frames and titles a window; the frame's interior becomes the output
// window. frame_attr colours the body and the frame lines, title_attr only the title.
bool OpenFramedWindow(int x1, int y1, int x2, int y2, Attribute frame_attr, Attribute title_attr,
                      const FrameChars& chars, std::string_view title, SavedWindow& w);
// The same, centred on the screen; only the size of the rectangle counts.
bool OpenCentredWindow(int x1, int y1, int x2, int y2, Attribute frame_attr, Attribute title_attr,
                       const FrameChars& chars, std::string_view title, SavedWindow& w);
// A window two columns wider and one row taller whose extra part is shaded; no frame, no fill.
bool OpenShadowedArea(int x1, int y1, int x2, int y2, SavedWindow& w);
void CloseFramedWindow(SavedWindow& w);

// The topmost open framed, centred or shadowed window (a dialog, a menu, a list): what it
// draws itself, without its shadow (absolute, 0-based), and which opening it is. The plain
// windows of push buttons do not count.
struct Pane {
  WindowRect body;
  std::uint64_t id = 0;
};
std::optional<Pane> TopmostPane();

// The rectangle OpenCentredWindow uses for a given size.
struct CentredRect {
  int x1, y1, x2, y2;
};
CentredRect CentredRectFor(int x1, int y1, int x2, int y2);

// Closes the window it opened at scope end (or at Close).
class ScopedWindow {
 public:
  static ScopedWindow Plain(int x1, int y1, int x2, int y2);
  static ScopedWindow Framed(int x1, int y1, int x2, int y2, Attribute frame_attr,
                             Attribute title_attr, const FrameChars& chars, std::string_view title);
  static ScopedWindow Centred(int x1, int y1, int x2, int y2, Attribute frame_attr,
                              Attribute title_attr, const FrameChars& chars,
                              std::string_view title);
  static ScopedWindow ShadowedArea(int x1, int y1, int x2, int y2);

  ~ScopedWindow() { Close(); }
  ScopedWindow(const ScopedWindow&) = delete;
  ScopedWindow& operator=(const ScopedWindow&) = delete;

  bool Saved() const { return window_.HasBackground(); }
  bool IsOpen() const { return window_.IsOpen(); }
  void Close();
  // A window whose size follows the screen's: after a resize `rebuild` runs instead of the
  // cells coming back, and opens it again with Reopen (then draws it anew).
  void SetRebuild(std::function<void()> rebuild) { window_.SetRebuild(std::move(rebuild)); }
  // The same kind of window with the same colours, frame and title, at a new place and size.
  void Reopen(int x1, int y1, int x2, int y2);

 private:
  enum class Kind : std::uint8_t { kPlain, kFramed, kCentred, kShadowedArea };
  ScopedWindow(Kind kind, int x1, int y1, int x2, int y2, Attribute frame_attr,
               Attribute title_attr, const FrameChars& chars, std::string_view title);
  SavedWindow window_;
  bool framed_ = false;
  Kind kind_;
  Attribute frame_attr_;
  Attribute title_attr_;
  FrameChars chars_;
  std::string title_;
};

// --- Drawing helpers on the current output window (1-based window coordinates). ---

// Frames the window (title on the top line, cut so both corners stay), then shrinks the
// window to the interior.
void DrawFrame(std::string_view title, const FrameChars& chars, Attribute title_attr,
               Attribute frame_attr);
void CentreText(int row, std::string_view text, Attribute attr);
// The first character is an alignment code: centred, left-aligned at column x in 0x70, or
// right-aligned; a text without a code is centred whole.
void WriteAligned(int x, int row, std::string_view text, Attribute attr);
// The whole row in attr with the text centred.
void TitleLine(int row, std::string_view text, Attribute attr);
// junctions: left junction, line, right junction. The junctions land on the frame's sides.
void DrawSeparator(int row, std::string_view junctions, Attribute attr);

// --- The full-screen interface. ---
// Callers switch it on only when it is off and off only when they switched it on; use
// ScopedFullScreen for that.
void BeginFullScreen();
void EndFullScreen();
bool IsFullScreen();

class ScopedFullScreen {
 public:
  ScopedFullScreen() : mine_(!IsFullScreen()) {
    if (mine_) BeginFullScreen();
  }
  ~ScopedFullScreen() {
    if (mine_) EndFullScreen();
  }
  ScopedFullScreen(const ScopedFullScreen&) = delete;
  ScopedFullScreen& operator=(const ScopedFullScreen&) = delete;

 private:
  bool mine_;
};

// --- Help. ---
using HelpTopic = std::uint32_t;
inline constexpr HelpTopic kNoHelpTopic = 0;
using HelpProcedure = void (*)(HelpTopic* topic);
// Called by the widgets on F1. The default does nothing.
HelpProcedure& HelpHook();
void CallHelpHook(HelpTopic* topic);

// --- Memory for the interface's save areas (window backgrounds, status-line blocks, the
// whole-screen copy). ---
// A zeroed block, or nothing when memory is short.
std::optional<std::vector<std::uint8_t>> ReserveSaveArea(std::size_t bytes);
// Free memory as the interface sees it (shadows and the notice fall back when it is low).
std::uint64_t InterfaceFreeMemory();
// Tests: after n further reservations every one fails (negative: off); and a fixed free
// memory figure (nullopt: the real one).
void SetSaveAreaBudgetForTesting(long n);
void SetFreeMemoryForTesting(std::optional<std::uint64_t> bytes);

}  // namespace kelmo
