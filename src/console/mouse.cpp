#include "console/mouse.h"

#include "console/backend.h"
#include "console/control_file.h"
#include "console/screen.h"
#include "console/status_line.h"
#include "console/window.h"

namespace kelmo {

namespace {

struct MouseMemory {
  // The last press, for telling a double click.
  bool pressed = false;
  int column = 0;
  int row = 0;
  std::uint64_t at_ms = 0;
  std::uint64_t pane = 0;
  int clicks = 0;
  // A drag moves a list's bar only when the press began on that list's rows: a press that
  // chose a menu item, and so closed the menu, must not drag the list below it.
  bool drag_on_rows = false;
};

MouseMemory& Memory() {
  static MouseMemory memory;
  return memory;
}

bool InUse() {
  return Settings().mouse && MousePresent() && IsFullScreen();
}

bool Inside(const WindowRect& r, int col, int row) {
  return col >= r.left && col <= r.right && row >= r.top && row <= r.bottom;
}

bool ScrollBarZone(KeyCode zone) {
  return zone == kKeyUp || zone == kKeyDown || zone == kKeyPgUp || zone == kKeyPgDn;
}

using Action = MouseEvent::Action;

}  // namespace

MouseSpot& MousePosition() {
  static MouseSpot spot;
  return spot;
}

bool MouseReportWanted(const MouseEvent& e) {
  if (!InUse()) return false;
  switch (e.action) {
    case Action::kPress:
    case Action::kDrag:
      return e.button == 1;
    case Action::kWheelUp:
    case Action::kWheelDown:
      return true;
    default:
      return false;
  }
}

std::optional<KeyCode> KeyForMouse(const MouseEvent& e, std::uint64_t at_ms) {
  if (!MouseReportWanted(e)) return std::nullopt;
  // Past the reach of the legacy form, or off the screen.
  if (e.column < 1 || e.row < 1 || e.column > ScreenColumns() || e.row > ScreenRows())
    return std::nullopt;
  const int col = e.column - 1;
  const int row = e.row - 1;
  MouseMemory& m = Memory();
  const bool status_row = e.row == ScreenRows();
  const std::optional<Pane> pane = TopmostPane();
  const std::uint64_t pane_id = pane ? pane->id : 0;
  if (!status_row && pane && !Inside(pane->body, col, row)) {
    // Outside the dialog on top: nothing happens, and the next click starts afresh.
    m.pressed = false;
    return std::nullopt;
  }
  const KeyCode zone = ZoneAt(col, row);
  MouseSpot& spot = MousePosition();

  switch (e.action) {
    case Action::kPress: {
      const bool again = m.pressed && m.clicks == 1 && m.column == e.column && m.row == e.row &&
                         m.pane == pane_id && at_ms >= m.at_ms && at_ms - m.at_ms <= kDoubleClickMs;
      m.pressed = true;
      m.column = e.column;
      m.row = e.row;
      m.at_ms = at_ms;
      m.pane = pane_id;
      m.clicks = again ? 2 : 1;
      m.drag_on_rows = zone == kMouseZoneKey && !status_row;
      if (zone == 0) return std::nullopt;
      spot = MouseSpot{e.column, e.row, m.clicks, 0, false};
      return zone;
    }
    case Action::kDrag:
      if (status_row || zone != kMouseZoneKey || !m.drag_on_rows || m.pane != pane_id)
        return std::nullopt;
      // A press after a drag is a click of its own.
      m.pressed = false;
      spot = MouseSpot{e.column, e.row, 1, 0, true};
      return kMouseZoneKey;
    case Action::kWheelUp:
    case Action::kWheelDown:
      // Lists and menus scroll; the scroll bar is part of its list.
      if (status_row || (zone != kMouseZoneKey && !ScrollBarZone(zone))) return std::nullopt;
      spot = MouseSpot{e.column, e.row, 0, e.action == Action::kWheelUp ? -kWheelRows : kWheelRows,
                       false};
      return kMouseZoneKey;
    default:
      return std::nullopt;
  }
}

void SyncMouseReporting() {
  ConsoleBackend& be = Backend();
  if (!be.CanReportMouse()) return;
  be.SetMouseReporting(be.FullScreen() && Settings().mouse);
  SetMousePresent(be.MouseReporting());
}

void ResetMouseState() {
  Memory() = MouseMemory{};
}

}  // namespace kelmo
