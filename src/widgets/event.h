// The current event every interactive widget shares: one key and the command it was
// translated to, with the command codes of the widgets and screens.
#pragma once

#include <cstdint>

#include "console/keyboard.h"
#include "console/mouse.h"  // kMouseZoneKey, MousePosition: the click a zone key stands for

namespace kelmo {

using Command = std::uint16_t;

inline constexpr Command CMD_NONE = 0;
inline constexpr Command CMD_LINE_UP = 258;
inline constexpr Command CMD_LINE_DOWN = 259;
inline constexpr Command CMD_SELECT = 262;
inline constexpr Command CMD_CANCEL = 263;
inline constexpr Command CMD_NOTHING = 265;
inline constexpr Command CMD_PAGE_UP = 266;
inline constexpr Command CMD_PAGE_DOWN = 267;
inline constexpr Command CMD_FIRST = 269;
inline constexpr Command CMD_LAST = 270;
inline constexpr Command CMD_MOUSE_CLICK = 271;
inline constexpr Command CMD_HELP = 274;
inline constexpr Command CMD_HELP_ALT = 275;
inline constexpr Command CMD_JUMP_FOUND = 276;
inline constexpr Command CMD_TOGGLE_MARK = 277;
inline constexpr Command CMD_KEY_FF00 = 10000;
inline constexpr Command CMD_SELECT_ALT = 10001;

// A run loop ends when the event's key becomes this: the widget accepted, and the reason is
// in event_command.
inline constexpr KeyCode kEventDoneKey = 0xFFFF;
// The keyboard's own special key word that becomes CMD_KEY_FF00.
inline constexpr KeyCode kKeyFF00 = 0xFF00;

struct EventSlot {
  KeyCode event_key = 0;
  Command event_command = CMD_NONE;
  bool event_pending = false;
};

// The process-wide event; only the widget in the foreground loop reads or clears it.
EventSlot& CurrentEvent();

// LastKey and event_key = key, event_command = command, pending.
void PostEvent(KeyCode key, Command command);
// LastKey, the key, the command and the pending flag all 0.
void ClearEvent();
// Returns at once while an event is pending; otherwise reads keys until one arrives.
void WaitEvent();

}  // namespace kelmo
