// The idle auto-halt: ends the program normally (exit code 0) when nobody has pressed a key
// for the AUTOHALT minutes of the control file, after a warning 30 seconds before; the seconds
// left then show on the status line until a key comes. It is an idle client: the countdown
// starts with every key wait and is checked while the wait goes on.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "base/text.h"
#include "console/keyboard.h"

namespace kelmo {

// The terminal bell, when SOUND is YES.
void Beep();

inline constexpr std::int64_t kHaltNever = 2147483610;
inline constexpr int kHaltWarningSeconds = 30;
// Milliseconds between two looks at the countdown while a key is awaited.
inline constexpr std::uint16_t kAutoHaltInterval = 100;

// The countdown's clock in seconds. It only goes forward: a change of the wall clock (summer
// time, a date set by hand) neither ends the program early nor keeps it open longer.
using HaltClock = std::function<std::int64_t()>;
// Puts in another clock (tests); an empty one puts back the backend's monotonic clock.
void SetAutoHaltClock(HaltClock clock);

// The client record.
IdleClient& AutoHaltClient();
// The start-up step: the client takes its slot among the idle clients.
void RegisterAutoHalt();
// The end of the current wait's countdown on the halt clock; kHaltNever when AUTOHALT is 0.
std::int64_t AutoHaltDeadline();
// Whether the current wait's warning was given.
bool AutoHaltWarned();
// No countdown, no rescue, and the monotonic clock back (tests).
void ResetAutoHalt();

// The status line of the last 30 seconds: the seconds left before the halt.
Text HaltCountdownLabel(std::int64_t seconds);

// Work not saved yet when the halt comes: the screen that holds it puts in a rescue, which the
// halt calls once at the deadline, before the exit steps. A non-empty answer (where the work
// went, or why it could not go) is written to standard error after the exit steps, once the
// terminal is back. An empty function: nothing to rescue.
using HaltRescue = std::function<Text()>;
void SetAutoHaltRescue(HaltRescue rescue);
HaltRescue TakeAutoHaltRescue();

// Puts a rescue in for a scope and the one before it back at its end.
class ScopedHaltRescue {
 public:
  explicit ScopedHaltRescue(HaltRescue rescue) : previous_(TakeAutoHaltRescue()) {
    SetAutoHaltRescue(std::move(rescue));
  }
  ~ScopedHaltRescue() { SetAutoHaltRescue(std::move(previous_)); }
  ScopedHaltRescue(const ScopedHaltRescue&) = delete;
  ScopedHaltRescue& operator=(const ScopedHaltRescue&) = delete;

 private:
  HaltRescue previous_;
};

}  // namespace kelmo
