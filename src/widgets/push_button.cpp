/*
 * Keeps text-screen buttons in one shared slot array and paints their two states. Creating a
 * button saves the screen under it before the first drawing, and destroying it puts that screen
 * back, so painting must fall between the two. Both drawing routines work from the same stored
 * rectangle and also set the key code over the cells that stand for the button. Routines that move
 * the output window hold a ScopedWindowState, while the percentage display writes into whatever
 * window is current.
 */
#include "widgets/push_button.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "console/color_scheme.h"
#include "console/status_line.h"

namespace kelmo {

namespace {

constexpr char kLowerHalfBlock = static_cast<char>(220);
constexpr char kFullBlock = static_cast<char>(219);
constexpr char kUpperHalfBlock = static_cast<char>(223);

std::array<std::unique_ptr<PushButton>, kButtonSlots>& Registry() {
  static std::array<std::unique_ptr<PushButton>, kButtonSlots> slots;
  return slots;
}

}  // namespace

ButtonRect MakeButtonRect(int xa, int ya, int xb, int yb) {
  ButtonRect r;
  r.x1 = std::min(xa, xb);
  r.x2 = std::max(xa, xb);
  r.y1 = std::min(ya, yb);
  r.y2 = std::max(ya, yb);
  // Must come before the height is taken: corners (20,5) and (10,5) become columns 10 to 20, rows
  // 5 to 6, width 10, height 1.
  if (r.y2 == r.y1) ++r.y2;  // the shadow needs a row of its own
  r.width = r.x2 - r.x1;
  r.height = r.y2 - r.y1;
  return r;
}

ButtonRect ButtonRectInWindow(int xa, int ya, int xb, int yb) {
  const WindowRect& w = OutputWindow();
  return MakeButtonRect(xa + w.left, ya + w.top, xb + w.left, yb + w.top);
}

// The face colour is read once here, so a later change of the global colour leaves this button as
// it is.
PushButton::PushButton(const ButtonRect& rect, std::string_view caption, KeyCode key_code,
                       Attribute shadow_colour)
    : rect_(rect),
      caption_(caption),
      key_code_(key_code),
      face_colour_(PushButtonColor()),
      shadow_colour_(shadow_colour) {
  ScopedWindowState keep;
  OpenWindow(rect_.x1, rect_.y1, rect_.x2, rect_.y2, background_);
}

std::unique_ptr<PushButton> PushButton::Create(const ButtonRect& rect, std::string_view caption,
                                               KeyCode key_code, Attribute shadow_colour) {
  return std::make_unique<PushButton>(rect, caption, key_code, shadow_colour);
}

PushButton::~PushButton() {
  ScopedWindowState keep;
  CloseWindow(background_);
}

void PushButton::DrawReleased() const {
  ScopedWindowState keep;
  const ButtonRect& r = rect_;
  // Clearing the whole rectangle first drops the zone left by the pressed state; the shadow cells
  // then stay 0.
  SetZone(r.x1, r.y1, r.x2, r.y2, 0);
  SetZone(r.x1, r.y1, r.x2 - 1, r.y2 - 1, key_code_);

  SetWindow(r.x1, r.y1, r.x2 - 1, r.y2 - 1);
  ClearWindow(' ', face_colour_);
  CentreText(1, caption_, face_colour_);

  SetWindow(r.x2, r.y1, r.x2, r.y2);
  DrawRepeated(1, 1, 1, shadow_colour_, kLowerHalfBlock);
  // Stops at the height, one row short of the window, because the bottom strip draws the corner.
  // With height 1 it draws nothing.
  for (int row = 2; row <= r.height; ++row) DrawRepeated(1, row, 1, shadow_colour_, kFullBlock);

  SetWindow(r.x1 + 1, r.y2, r.x2, r.y2);
  DrawRepeated(1, 1, r.width, shadow_colour_, kUpperHalfBlock);
}

void PushButton::DrawPressed() const {
  ScopedWindowState keep;
  const ButtonRect& r = rect_;
  SetZone(r.x1, r.y1, r.x2, r.y2, 0);
  // Wider than the released zone by column x2, as the face now reaches it; the vacated column x1
  // keeps the key too.
  SetZone(r.x1, r.y1, r.x2, r.y2 - 1, key_code_);

  SetWindow(r.x1 + 1, r.y1, r.x2, r.y2 - 1);
  ClearWindow(' ', face_colour_);
  CentreText(1, caption_, face_colour_);

  SetWindow(r.x1, r.y1, r.x1, r.y2 - 1);
  ClearWindow(' ', shadow_colour_);
  SetWindow(r.x1 + 1, r.y2, r.x2, r.y2);
  ClearWindow(' ', shadow_colour_);
}

void SetFocusMark(const PushButton& button, bool on) {
  ScopedWindowState keep;
  const ButtonRect& r = button.Rect();
  SetWindow(r.x1, r.y1, r.x2, r.y1);
  DrawRepeated(1, 1, 1, button.FaceColour(), on ? static_cast<char>(kFocusLeftMark) : ' ');
  // The window includes the shadow column, so column width is x2 - 1, the last one of the released
  // face.
  DrawRepeated(r.width, 1, 1, button.FaceColour(), on ? static_cast<char>(kFocusRightMark) : ' ');
}

PushButton* CreateButton(const ButtonRect& rect, std::string_view caption, KeyCode key_code,
                         Attribute /*face_colour*/, Attribute shadow_colour) {
  auto& slots = Registry();
  const auto free_slot = std::find(slots.begin(), slots.end(), nullptr);
  // Checked before construction, so a full registry leaves the screen untouched.
  if (free_slot == slots.end()) return nullptr;
  *free_slot = PushButton::Create(rect, caption, key_code, shadow_colour);
  (*free_slot)->DrawReleased();
  return free_slot->get();
}

void DestroyButton(PushButton* button) {
  if (!button) return;
  for (auto& slot : Registry()) {
    // Only addresses are compared; the reset runs the destructor, which restores the screen.
    if (slot.get() == button) {
      slot.reset();
      return;
    }
  }
}

PushButton* ButtonInSlot(int slot) {
  if (slot < 1 || slot > kButtonSlots) return nullptr;
  return Registry()[static_cast<std::size_t>(slot - 1)].get();
}

CreateButtonRoutine& CreateButtonFn() {
  static CreateButtonRoutine routine = &CreateButton;
  return routine;
}

DestroyButtonRoutine& DestroyButtonFn() {
  static DestroyButtonRoutine routine = &DestroyButton;
  return routine;
}

// Long double keeps done x 100 from overflowing 64 bits. Halves round up: 1 of 8 is 12.5 and shows
// 13%. Nothing caps the result, so 3 of 2 shows 150%.
void ShowPercent(std::uint64_t done, std::uint64_t total) {
  // Nothing to read counts as all of it read.
  const std::uint64_t percent =
      total == 0 ? 100
                 : static_cast<std::uint64_t>(std::llroundl(
                       static_cast<long double>(done) * 100.0L / static_cast<long double>(total)));
  const std::string text = std::to_string(percent) + "%";
  CentreText(2, text, Colors().view_window_color[2]);
}

}  // namespace kelmo
