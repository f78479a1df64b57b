// Push buttons: a coloured face with a centred caption and a half/full block shadow, drawn
// released, or pressed (face one column right, shadow gone) while chosen. Live buttons sit in
// a 30-slot registry so a dialog can find the button that stands for a key. Also the
// percentage indicator of the archive readers.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "base/text.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/window.h"

namespace kelmo {

// Screen rectangle, 1-based; width = x2 - x1, height = y2 - y1. The last column and the last
// row are the shadow, the rest is the face.
struct ButtonRect {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int width = 0, height = 0;
};
// The corners in either order; a rectangle of height 0 gets one more row.
ButtonRect MakeButtonRect(int xa, int ya, int xb, int yb);
// The same with the corners relative to the current output window.
ButtonRect ButtonRectInWindow(int xa, int ya, int xb, int yb);

inline constexpr unsigned char kFocusLeftMark = 16;
inline constexpr unsigned char kFocusRightMark = 17;

class PushButton {
 public:
  // Saves the screen under the rectangle; draws nothing; the drawing state stays as it was.
  static std::unique_ptr<PushButton> Create(const ButtonRect& rect, std::string_view caption,
                                            KeyCode key_code, Attribute shadow_colour);
  // Brings back the screen that was under the button.
  virtual ~PushButton();
  virtual void DrawReleased() const;
  virtual void DrawPressed() const;

  PushButton(const ButtonRect& rect, std::string_view caption, KeyCode key_code,
             Attribute shadow_colour);
  PushButton(const PushButton&) = delete;
  PushButton& operator=(const PushButton&) = delete;

  const ButtonRect& Rect() const { return rect_; }
  KeyCode Key() const { return key_code_; }
  Attribute FaceColour() const { return face_colour_; }
  bool BackgroundSaved() const { return background_.HasBackground(); }

 private:
  ButtonRect rect_;
  Text caption_;
  KeyCode key_code_;
  Attribute face_colour_;
  Attribute shadow_colour_;
  SavedWindow background_;
};

// The focus marks on the button's first row: 16 at the face's first column and 17 at its
// last, or blanks.
void SetFocusMark(const PushButton& button, bool on);

inline constexpr int kButtonSlots = 30;

// Creates, registers in the first free slot and draws released; none when all 30 slots are
// taken (the button is not shown). The registry owns the button. face_colour is not used:
// buttons take the global push-button colour.
PushButton* CreateButton(const ButtonRect& rect, std::string_view caption, KeyCode key_code,
                         Attribute face_colour, Attribute shadow_colour);
// Frees the button's slot and destroys it; a button that is not registered is left alone.
void DestroyButton(PushButton* button);
// The button in a slot (1..30), or none.
PushButton* ButtonInSlot(int slot);

// The replaceable routines the dialogs call; they hold CreateButton and DestroyButton.
using CreateButtonRoutine = PushButton* (*)(const ButtonRect&, std::string_view, KeyCode, Attribute,
                                            Attribute);
using DestroyButtonRoutine = void (*)(PushButton*);
CreateButtonRoutine& CreateButtonFn();
DestroyButtonRoutine& DestroyButtonFn();

// done x 100 / total, rounded, and "%", centred on row 2 of the output window.
void ShowPercent(std::uint64_t done, std::uint64_t total);

}  // namespace kelmo
