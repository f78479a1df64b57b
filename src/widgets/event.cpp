#include "widgets/event.h"

namespace kelmo {

EventSlot& CurrentEvent() {
  static EventSlot slot;
  return slot;
}

void PostEvent(KeyCode key, Command command) {
  EventSlot& e = CurrentEvent();
  LastKey() = key;
  e.event_key = key;
  e.event_command = command;
  e.event_pending = true;
}

void ClearEvent() {
  EventSlot& e = CurrentEvent();
  LastKey() = 0;
  e.event_key = 0;
  e.event_command = CMD_NONE;
  e.event_pending = false;
}

void WaitEvent() {
  EventSlot& e = CurrentEvent();
  if (e.event_pending) return;
  ClearEvent();
  // A widget may have marked the previous key used by zeroing LastKey; wait for a real one.
  while (LastKey() == 0) GetKey();
  if (LastKey() == kKeyFF00) e.event_command = CMD_KEY_FF00;
  e.event_key = LastKey();
  e.event_pending = true;
}

}  // namespace kelmo
