// The one-row text editor: up to 255 characters through a narrower field that scrolls
// sideways, a set of allowed characters, translation on input, insert and overwrite, and one
// clipboard shared by every input line (Ctrl-B copies the line, Ctrl-K pastes, Ctrl-Y clears).
// The owner reads the keys and hands them to HandleKey.
#pragma once

#include <bitset>
#include <cstdint>
#include <string_view>

#include "base/text.h"
#include "console/keyboard.h"
#include "console/screen.h"

namespace kelmo {

using CharSet = std::bitset<256>;
// Printable ASCII and the national letters of the OEM code page: 32..126, 128..175, 224..255.
CharSet DefaultAllowedChars();

// The text every input line copies into and pastes from.
Text& Clipboard();

inline constexpr unsigned char kHiddenLeftChar = 17;
inline constexpr unsigned char kHiddenRightChar = 16;

class InputLine {
 public:
  explicit InputLine(int field_width);
  // Shown unfocused for the last time.
  virtual ~InputLine();
  InputLine(const InputLine&) = delete;
  InputLine& operator=(const InputLine&) = delete;

  // True when the key changed the text (Ctrl-B counts as a change).
  virtual bool HandleKey(KeyCode key);
  virtual void Draw();
  virtual void CursorLeft();
  virtual void CursorRight();
  virtual bool PutChar(unsigned char ch);
  virtual void SetCursorShape();
  virtual void Unfocus();
  virtual void Focus();
  virtual int Length() const;

  // Screen column and row of the first visible character.
  void SetPosition(int column, int row);
  void SetPositionInWindow(int column, int row);
  // Keeps only the allowed characters; the cursor goes to the start.
  void SetText(std::string_view text);
  void GetText(Text& out) const;
  const Text& Content() const { return content_; }

  void SetAllowed(const CharSet& allowed) { allowed_ = allowed; }
  // Each character of from is replaced on input by the one at the same place in to.
  void SetTranslation(std::string_view from, std::string_view to);
  void SetMaxLength(int n);
  // A field that grows or shrinks with the screen: the cursor stays on its character, and a
  // wider field shows more of the text before it where the end would leave room free.
  void SetFieldWidth(int field_width);
  int MaxLength() const { return max_length_; }
  void SetOverwrite(bool on) { overwrite_ = on; }
  bool Overwrite() const { return overwrite_; }
  void SetVisible(bool on) { visible_ = on; }
  bool Visible() const { return visible_; }
  bool Focused() const { return focused_; }
  int CursorPos() const { return cursor_pos_; }
  int CursorCol() const { return cursor_col_; }
  int FieldWidth() const { return field_width_; }
  int X() const { return x_; }
  int Y() const { return y_; }
  Attribute Colour() const { return colour_; }

 private:
  Attribute colour_;
  CharSet allowed_;
  bool overwrite_ = false;
  Text content_;
  int cursor_pos_ = 1;
  int cursor_col_ = 1;
  int field_width_;
  int max_length_ = 255;
  int x_ = 2;
  int y_ = 1;
  bool restore_origin_ = true;
  Text translate_from_;
  Text translate_to_;
  bool visible_ = true;
  bool focused_ = true;
};

}  // namespace kelmo
