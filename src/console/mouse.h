// The mouse: the terminal's reports (console/key_decoder.h) become the key codes of the zones
// the screens record (SetZone, console/status_line.h). A click on a status-line label is that
// label's key, on a push button the button's key, on a list row or a menu item the zone key
// kMouseZoneKey with the place in MousePosition(); the wheel and drags with the left button
// reach only lists and menus. Only the topmost window (dialog, menu, list) and the status line
// take clicks: a click anywhere else is dropped, as a modal dialog expects.
#pragma once

#include <cstdint>
#include <optional>

#include "console/key_decoder.h"
#include "console/keyboard.h"

namespace kelmo {

// The key word a click inside a list's or a menu's zone delivers.
inline constexpr KeyCode kMouseZoneKey = 0xFFFE;

// Rows one notch of the wheel scrolls.
inline constexpr int kWheelRows = 3;
// Two presses on one cell within this many milliseconds (the backend's clock) are a double
// click.
inline constexpr std::uint64_t kDoubleClickMs = 400;

// Where the last click landed (absolute, 1-based) and what it was.
struct MouseSpot {
  int column = 0;
  int row = 0;
  // 1 a click, 2 the second click of a double click; 0 when the zone key was not made by the
  // pointer (fed as a key), which a list takes as a click on the row under the bar.
  int clicks = 0;
  // Rows the wheel turned: below 0 up, above 0 down; 0 for a click.
  int wheel = 0;
  // Moved with the left button held: the bar follows, nothing is chosen.
  bool drag = false;
};
MouseSpot& MousePosition();

// The key a mouse report stands for on the screen as it is now (zones, windows), or nothing.
// at_ms is when the report was read, on the backend's clock.
std::optional<KeyCode> KeyForMouse(const MouseEvent& event, std::uint64_t at_ms);
// Reports that can stand for something at all (left presses and drags, the wheel, and only
// while the mouse is in use); the rest is dropped as it is read.
bool MouseReportWanted(const MouseEvent& event);

// Switches the terminal's mouse reporting on while the full-screen interface runs and the
// control file says MOUSE YES, off otherwise; zones are recorded while it is on. Nothing
// happens on a backend that cannot report the mouse.
void SyncMouseReporting();

// Forgets the last click (double clicks, drags); tests and start-up.
void ResetMouseState();

}  // namespace kelmo
