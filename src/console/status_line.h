// The status line on the bottom screen row and the hot-key label notation shared with menus
// and dialogs.
//
// In a HotKeyLabel "~" toggles between the normal and the highlight attribute, a backquote
// ends a label (drawn as blank, vertical line, blank), 0x7F followed by two bytes (high byte
// first) gives the key code a mouse click on the following characters stands for, and "|" is
// not drawn.
//
// Status lines form a stack like windows: pop them in the reverse order of pushing. Prefer
// ScopedStatusLine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/keyboard.h"
#include "console/screen.h"

namespace kelmo {

inline constexpr char kLabelEnd = '`';
inline constexpr char kLabelZoneMark = 0x7F;
inline constexpr char kLabelToggle = '~';
inline constexpr char kLabelHidden = '|';

// The zone-code prefix of a label: 0x7F, high byte, low byte.
std::string ZoneCode(KeyCode code);
// A whole label: the zone code, the text and the label end.
std::string ZoneLabel(KeyCode code, std::string_view text);

// Draws the label at window column x, row y; answers the column after its last character.
int DrawLabel(int x, int y, std::string_view label, Attribute normal, Attribute highlight);
// The whole window row: blanks, the label from column x, blanks to the end; then the row is
// flushed so it shows at once.
void DrawLabelLine(int x, int y, std::string_view label, Attribute normal, Attribute highlight);

class StatusLineLayer;

// What a pushed status line saved: a block holding the bottom row's cells (character,
// attribute) at the width of the moment, then as many zone codes; room for the widest screen.
// Empty (false) when nothing was saved.
// After a resize the status line moves to the new bottom row.
class StatusLine {
 public:
  static constexpr std::size_t kBlockSize = 4 * kMaxScreenColumns;
  StatusLine();
  StatusLine(StatusLine&&) noexcept;
  StatusLine& operator=(StatusLine&&) noexcept;
  ~StatusLine();
  StatusLine(const StatusLine&) = delete;
  StatusLine& operator=(const StatusLine&) = delete;
  explicit operator bool() const;

 private:
  friend StatusLine PushStatusLine(std::string_view label);
  friend void PopStatusLine(StatusLine& handle);
  std::unique_ptr<StatusLineLayer> layer_;
};

// Puts the label up on the bottom row in the status-bar colours.
StatusLine PushStatusLine(std::string_view label);
// Puts the previous bottom row back and releases (and clears) the handle.
void PopStatusLine(StatusLine& handle);
// Status lines pushed and not yet popped.
int StatusDepth();

class ScopedStatusLine {
 public:
  explicit ScopedStatusLine(std::string_view label) : handle_(PushStatusLine(label)) {}
  ~ScopedStatusLine() { Pop(); }
  ScopedStatusLine(const ScopedStatusLine&) = delete;
  ScopedStatusLine& operator=(const ScopedStatusLine&) = delete;
  bool Saved() const { return static_cast<bool>(handle_); }
  void Pop() {
    if (!popped_) {
      popped_ = true;
      PopStatusLine(handle_);
    }
  }

 private:
  StatusLine handle_;
  bool popped_ = false;
};

// The upper-cased character after the first "~", or 0.
unsigned char HotLetterOf(std::string_view label);
// The label's length without its "~" characters.
int LabelWidth(std::string_view label);

// --- Mouse zones: the key code a click on each screen cell would post. ---
// Recorded only while the terminal reports the mouse (SyncMouseReporting, console/mouse.h).
bool MousePresent();
void SetMousePresent(bool present);
// Absolute, 1-based rectangle.
void SetZone(int x1, int y1, int x2, int y2, KeyCode code);
// Absolute 0-based cell; 0 = no zone.
KeyCode ZoneAt(int abs_col, int abs_row);
// Every zone 0 (the full-screen interface does this when it starts).
void ClearZones();
// The zones under a rectangle of absolute 0-based cells (as WindowRect), row by row; cells off
// the map count as 0. A window keeps those under it, as it keeps the cells.
std::vector<KeyCode> SaveZones(const WindowRect& r);
void RestoreZones(const WindowRect& r, std::span<const KeyCode> zones);
void ClearZones(const WindowRect& r);

}  // namespace kelmo
