/*
 * Edits one line of text through a field that can be narrower than the text. A key enters at
 * HandleKey, which moves the cursor itself or passes a character to PutChar; both repaint through
 * Draw where the visible text changes. Two 1-based values carry the state: cursor_pos_ is the
 * place in the text, up to one past its end, and cursor_col_ the column in the field. Their
 * difference is the number of characters scrolled off to the left, so code that changes one must
 * keep the other in step.
 */
#include "widgets/input_line.h"

#include <algorithm>

#include "console/color_scheme.h"

namespace kelmo {

namespace {

constexpr unsigned char kCtrlB = 2;
constexpr unsigned char kCtrlG = 7;
constexpr unsigned char kCtrlK = 11;
constexpr unsigned char kCtrlY = 25;
// HandleKey turns the Backspace key into this code, so the deletion runs through the virtual
// PutChar like typed input.
constexpr unsigned char kBackspaceChar = 127;

Attribute IndicatorColour() {
  return Colors().edit_str_color[0];
}
Attribute FocusedColour() {
  return Colors().edit_str_color[1];
}
Attribute UnfocusedColour() {
  return Colors().edit_str_color[2];
}

// Window edges are stored in bytes: never let a left edge fall off column 1.
void SetLineWindow(int x1, int row) {
  SetWindow(std::max(x1, 1), row, ScreenColumns(), row);
}

// WindowRect counts from 0 and SetWindow from 1, hence the added ones.
void RestoreWindow(const WindowRect& w) {
  SetWindow(w.left + 1, w.top + 1, w.right + 1, w.bottom + 1);
}

}  // namespace

// Control codes and 127 stay out of the set; PutChar tests the set first and would otherwise
// insert them instead of running them as commands.
CharSet DefaultAllowedChars() {
  CharSet set;
  for (int c = 32; c <= 126; ++c) set.set(static_cast<std::size_t>(c));
  for (int c = 128; c <= 175; ++c) set.set(static_cast<std::size_t>(c));
  for (int c = 224; c <= 255; ++c) set.set(static_cast<std::size_t>(c));
  return set;
}

Text& Clipboard() {
  static Text clipboard;
  return clipboard;
}

InputLine::InputLine(int field_width)
    : colour_(FocusedColour()),
      allowed_(DefaultAllowedChars()),
      field_width_(std::clamp(field_width, 1, static_cast<int>(Text::kMax))) {}

// Virtual calls made during destruction stop at this class, so a derived Draw no longer runs for
// this last painting.
InputLine::~InputLine() {
  Unfocus();
}

void InputLine::SetPosition(int column, int row) {
  x_ = column;
  y_ = row;
}

// The window's edges count from 0: with left 4, column 1 becomes screen column 5.
void InputLine::SetPositionInWindow(int column, int row) {
  const WindowRect& w = OutputWindow();
  SetPosition(column + w.left, row + w.top);
}

// Translation is not applied and nothing is painted here; the new text shows at the next Draw.
void InputLine::SetText(std::string_view text) {
  SetCursorShape();
  content_.clear();
  for (const char c : text) {
    if (allowed_[static_cast<unsigned char>(c)]) content_ += c;
  }
  cursor_pos_ = 1;
  cursor_col_ = 1;
}

void InputLine::GetText(Text& out) const {
  out = content_;
}

void InputLine::SetTranslation(std::string_view from, std::string_view to) {
  translate_from_ = from;
  translate_to_ = to;
}

void InputLine::SetMaxLength(int n) {
  max_length_ = std::clamp(n, 0, static_cast<int>(Text::kMax));
}

void InputLine::SetFieldWidth(int field_width) {
  field_width_ = std::clamp(field_width, 1, static_cast<int>(Text::kMax));
  // Example: 60 characters, cursor at 61 in column 40 of 40, so 21 are scrolled off. Widening to
  // 50 caps that at 60 + 1 - 50 = 11 and the column becomes 50. The extra 1 keeps a cell for the
  // cursor behind the last character.
  int start = cursor_pos_ - std::min(cursor_col_, field_width_);
  start = std::max(std::min(start, Length() + 1 - field_width_), 0);
  cursor_col_ = cursor_pos_ - start;
}

int InputLine::Length() const {
  return static_cast<int>(content_.size());
}

void InputLine::SetCursorShape() {
  // The screen has one cursor, so a line without focus leaves its shape alone.
  if (!focused_) return;
  if (overwrite_) {
    BlockCursor();
  } else {
    NormalCursor();
  }
}

void InputLine::Focus() {
  focused_ = true;
  colour_ = FocusedColour();
  Draw();
}

void InputLine::Unfocus() {
  focused_ = false;
  colour_ = UnfocusedColour();
  Draw();
}

void InputLine::Draw() {
  if (!visible_) return;
  const WindowRect before = OutputWindow();
  SetLineWindow(x_ - 1, y_);
  // Drawn by absolute cell so a field starting in column 1 loses only its left indicator.
  const int row = y_ - 1;
  const int field = x_ - 1;
  const int len = Length();
  const bool hidden_left = cursor_pos_ != cursor_col_;
  // True when text remains beyond the field: position 50 in column 40 of 40 shows characters 11 to
  // 50, so a length of 60 leaves some hidden.
  const bool hidden_right = cursor_pos_ + field_width_ - cursor_col_ < len;
  const Attribute ind = MaskedAttr(IndicatorColour());
  PutText(field - 1, row, std::string(1, hidden_left ? static_cast<char>(kHiddenLeftChar) : ' '),
          ind);
  PutText(field + field_width_, row,
          std::string(1, hidden_right ? static_cast<char>(kHiddenRightChar) : ' '), ind);
  const auto start = static_cast<std::size_t>(cursor_pos_ - cursor_col_);
  std::string shown(static_cast<std::size_t>(field_width_), ' ');
  for (std::size_t i = 0; i < shown.size() && start + i < content_.size(); ++i) {
    shown[i] = content_[start + i];
  }
  PutText(field, row, shown, MaskedAttr(colour_));
  if (focused_) {
    const WindowRect& w = OutputWindow();
    // MoveCursor counts within the window, whose left edge is read back because SetLineWindow may
    // have clamped it.
    MoveCursor(field + cursor_col_ - 1 - w.left + 1, row - w.top + 1);
    SetCursorShape();
  }
  if (restore_origin_) RestoreWindow(before);
}

// Repaints at the start of the text or when the field scrolls; otherwise just the numbers change
// and the caller places the cursor.
void InputLine::CursorLeft() {
  if (cursor_pos_ <= 1) {
    Draw();
    return;
  }
  --cursor_pos_;
  if (cursor_col_ <= 1) {
    cursor_col_ = 1;
    Draw();
  } else {
    --cursor_col_;
  }
}

void InputLine::CursorRight() {
  if (cursor_pos_ >= Length() + 1) {
    Draw();
    return;
  }
  ++cursor_pos_;
  ++cursor_col_;
  if (cursor_col_ > field_width_) {
    cursor_col_ = field_width_;
    Draw();
  }
}

bool InputLine::PutChar(unsigned char ch) {
  const std::size_t from = translate_from_.find(static_cast<char>(ch));
  // A character of translate_from_ with no partner in translate_to_ stays as it is.
  if (from != Text::npos && from < translate_to_.size()) ch = translate_to_.byte(from);

  const int len = Length();
  if (allowed_[ch]) {
    // A full line still accepts overwriting an existing character, since its length does not grow.
    if (len >= max_length_ && !(overwrite_ && cursor_pos_ <= len)) return false;
    const auto at = static_cast<std::size_t>(cursor_pos_ - 1);
    if (!overwrite_) {
      content_.insert(at, std::string_view(reinterpret_cast<const char*>(&ch), 1));
    } else if (cursor_pos_ <= len) {
      content_[at] = static_cast<char>(ch);
    } else {
      content_ += static_cast<char>(ch);
    }
    ++cursor_pos_;
    // At the last column the position advances alone, which scrolls the text by one.
    cursor_col_ = std::min(cursor_col_ + 1, field_width_);
    Draw();
    return true;
  }

  switch (ch) {
    case kCtrlB:
      Clipboard() = content_;
      return true;
    case kCtrlG:
      if (cursor_pos_ > len) return false;
      content_.erase(static_cast<std::size_t>(cursor_pos_ - 1), 1);
      Draw();
      return true;
    case kCtrlK: {
      content_.clear();
      // The clipboard may come from a line with other rules, so its text is filtered and cut to
      // this line's limits.
      for (const char c : Clipboard().view()) {
        if (Length() >= max_length_) break;
        if (allowed_[static_cast<unsigned char>(c)]) content_ += c;
      }
      cursor_pos_ = 1;
      cursor_col_ = 1;
      Draw();
      return true;
    }
    case kCtrlY:
      content_.clear();
      cursor_pos_ = 1;
      cursor_col_ = 1;
      Draw();
      return true;
    case kBackspaceChar:
      if (cursor_pos_ <= 1) return false;
      // The position is 1-based and the index 0-based: at position 3 the second character, index
      // 1, goes.
      content_.erase(static_cast<std::size_t>(cursor_pos_ - 2), 1);
      CursorLeft();
      // CursorLeft may move the column without painting, so the shortened text needs its own Draw.
      Draw();
      return true;
    default:
      return false;
  }
}

// Returns PutChar's answer; cursor movement, Ins and a plain redraw give false.
bool InputLine::HandleKey(KeyCode key) {
  const WindowRect before = OutputWindow();
  SetLineWindow(x_, y_);
  SetCursorShape();
  MoveCursor(cursor_col_, 1);
  // Draw may put the window back; the cursor is placed against the line itself.
  auto place_cursor = [this] {
    const WindowRect& w = OutputWindow();
    MoveCursor(x_ + cursor_col_ - 1 - w.left, y_ - w.top);
  };
  bool changed = false;
  switch (key) {
    case kKeyNone:
      Draw();
      break;
    case kKeyBackspace:
      changed = PutChar(kBackspaceChar);
      break;
    case kKeyHome:
      cursor_pos_ = 1;
      cursor_col_ = 1;
      Draw();
      break;
    case kKeyLeft:
      CursorLeft();
      place_cursor();
      break;
    case kKeyRight:
      CursorRight();
      place_cursor();
      break;
    case kKeyEnd:
      cursor_pos_ = Length() + 1;
      // With 60 characters in a field of 40, the position is 61 and the column 40, leaving 21
      // characters hidden on the left.
      cursor_col_ = std::min(cursor_pos_, field_width_);
      Draw();
      break;
    case kKeyIns:
      overwrite_ = !overwrite_;
      SetCursorShape();
      break;
    case kKeyDel:
      changed = PutChar(kCtrlG);
      break;
    default:
      changed = PutChar(CharOf(key));
      break;
  }
  if (restore_origin_) RestoreWindow(before);
  return changed;
}

}  // namespace kelmo
