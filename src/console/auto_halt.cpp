#include "console/auto_halt.h"

#include <algorithm>
#include <string>
#include <utility>

#include "base/exit_steps.h"
#include "console/backend.h"
#include "console/control_file.h"
#include "console/screen.h"
#include "console/startup.h"
#include "console/status_line.h"
#include "console/stdio.h"
#include "console/window.h"

namespace kelmo {

namespace {

// A pass this much later than the one before means the program was stopped (Ctrl-Z, then fg):
// whoever brought it back is at the keyboard, so the time does not count as idle.
constexpr std::int64_t kStoppedGap = 20;

struct HaltState {
  HaltClock clock;
  std::int64_t deadline = kHaltNever;
  std::int64_t last_look = 0;
  std::int64_t planned = 0;  // when the next look was asked for
  bool warned = false;
  HaltRescue rescue;
  StatusLine countdown;  // up while the seconds left are shown
  std::int64_t shown = -1;
};

HaltState& H() {
  static HaltState state;
  return state;
}

std::int64_t Now() {
  const HaltState& h = H();
  if (h.clock) return h.clock();
  return static_cast<std::int64_t>(MonotonicMs() / 1000);
}

void StartCountdown(std::int64_t now) {
  HaltState& h = H();
  const std::uint16_t minutes = AutoHaltMinutes();
  h.deadline = minutes != 0 ? now + std::int64_t{minutes} * 60 : kHaltNever;
  h.warned = false;
  h.last_look = now;
  h.planned = now;
}

void OnWaitStart(IdleClient&) {
  StartCountdown(Now());
}

void HideCountdown() {
  HaltState& h = H();
  if (h.shown < 0) return;
  PopStatusLine(h.countdown);
  h.shown = -1;
}

// Only the full-screen interface has a status line; a prompt in line mode keeps its row.
void ShowCountdown(std::int64_t left) {
  HaltState& h = H();
  if (left == h.shown || !IsFullScreen()) return;
  HideCountdown();
  h.countdown = PushStatusLine(HaltCountdownLabel(left).view());
  h.shown = left;
}

void OnKey(IdleClient&) {
  HideCountdown();
}

// Saved while the screen still stands, told once the terminal is back.
[[noreturn]] void Halt() {
  HaltState& h = H();
  Text note;
  if (h.rescue) note = h.rescue();
  RunExitSteps();
  if (!note.empty()) ErrLine(note.view());
  ExitProgram(ExitCode::kNormal);
}

void CheckCountdown(IdleClient&) {
  HaltState& h = H();
  if (h.deadline == kHaltNever) return;
  const std::int64_t now = Now();
  if (now - std::max(h.last_look, h.planned) > kStoppedGap) {
    StartCountdown(now);
    return;
  }
  h.last_look = now;
  if (!h.warned && now >= h.deadline - kHaltWarningSeconds) {
    Beep();
    Pause(100);
    Beep();
    Pause(100);
    Beep();
    h.warned = true;
  }
  if (now >= h.deadline) {
    RunKeyClients();
    Beep();
    // A normal end: the exit steps put the terminal and the start directory back. Nothing
    // after the key wait runs; unsaved work goes only where the rescue puts it.
    Halt();
  }
  if (h.warned) ShowCountdown(h.deadline - now);
}

// Asleep until the warning, then once a second to its end: no fixed tick.
std::int64_t NextDue(IdleClient&) {
  HaltState& h = H();
  if (h.deadline == kHaltNever) return -1;
  const std::int64_t now = Now();
  const std::int64_t warn_at = h.deadline - kHaltWarningSeconds;
  const std::int64_t seconds = now < warn_at ? warn_at - now : 1;
  h.planned = now + seconds;
  return seconds * 1000;
}

IdleClient g_client{kAutoHaltInterval, OnWaitStart, OnKey, CheckCountdown, NextDue};

}  // namespace

void Beep() {
  if (Settings().sound) Backend().Bell();
}

void SetAutoHaltClock(HaltClock clock) {
  H().clock = std::move(clock);
}

IdleClient& AutoHaltClient() {
  return g_client;
}

void RegisterAutoHalt() {
  // Off means no idle client at all, so the key wait can sleep until a key comes.
  if (AutoHaltMinutes() != 0) RegisterIdleClient(&g_client);
}

std::int64_t AutoHaltDeadline() {
  return H().deadline;
}

bool AutoHaltWarned() {
  return H().warned;
}

Text HaltCountdownLabel(std::int64_t seconds) {
  return Text("Idle: the program ends in ~" + std::to_string(seconds) +
              " s~ unless a key is pressed");
}

void SetAutoHaltRescue(HaltRescue rescue) {
  H().rescue = std::move(rescue);
}

HaltRescue TakeAutoHaltRescue() {
  return std::exchange(H().rescue, nullptr);
}

void ResetAutoHalt() {
  HaltState& h = H();
  HideCountdown();
  h.rescue = nullptr;
  h.clock = nullptr;
  h.deadline = kHaltNever;
  h.warned = false;
  h.last_look = 0;
}

}  // namespace kelmo
