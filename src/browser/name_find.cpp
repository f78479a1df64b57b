/*
 * Runs an incremental search over the lines of a ListViewer, moving the list's own bar to each
 * match. Open folds the names once and remembers where the bar stood; HandleKey then sends each
 * key to closing, to Step or to the input field followed by TextChanged. Both searches go through
 * Search and Show, and set the failure flag and notice that Draw paints. An existing input_ is
 * what makes the find active, so Open has to come before any key has an effect.
 */
#include "browser/name_find.h"

#include <algorithm>
#include <string>
#include <utility>

#include "console/color_scheme.h"
#include "console/screen.h"
#include "console/status_line.h"
#include "widgets/input_line.h"

namespace kelmo {

namespace {

constexpr int kLabelColumn = 2;
constexpr int kFieldColumn = 8;
constexpr int kFieldWidth = 40;
// The field covers columns 8 to 47, so notices start at 50 after two blank columns.
constexpr int kNoticeColumn = kFieldColumn + kFieldWidth + 2;

Attribute LineColour() {
  return Colors().status_bar_color[1];
}
Attribute HighlightColour() {
  return Colors().status_bar_color[0];
}
Attribute NotFoundColour() {
  return Colors().error_window_color[0];
}

std::string Folded(std::string_view text) {
  // Names and typed text both pass through here, which is what makes the search ignore case.
  return UpperText(text).str();
}

}  // namespace

// The input field, in the error colour while its text matches nothing.
class NameFind::Line : public InputLine {
 public:
  Line() : InputLine(kFieldWidth) {}
  void Draw() override {
    // The base class paints first; the characters are then read back from the screen and written
    // again in the error colour, so the visible part of the text stays as the base class placed
    // it.
    InputLine::Draw();
    if (!failed || !Visible()) return;
    const int row = Y() - 1;
    const Attribute attr = MaskedAttr(NotFoundColour());
    for (int i = 0; i < FieldWidth(); ++i) {
      const int col = X() - 1 + i;
      if (col >= kScreenColumns) break;
      PutText(col, row, std::string(1, static_cast<char>(Screen().At(row, col).ch)), attr);
    }
  }
  bool failed = false;
};

NameFind::NameFind(ListViewer& list, NameOf name_of) : list_(list), name_of_(std::move(name_of)) {}

NameFind::~NameFind() {
  Close(true);
}

// HandleKey does not repeat this test: a key refused here would still reach the input field there,
// so callers have to ask first.
bool NameFind::Takes(KeyCode key) {
  switch (key) {
    case kKeyEsc:
    case kKeyEnter:
    case kKeyNameFind:
    case kKeyUp:
    case kKeyDown:
    case kKeyBackspace:
    case kKeyHome:
    case kKeyEnd:
    case kKeyLeft:
    case kKeyRight:
    case kKeyIns:
    case kKeyDel:
      return true;
    default:
      break;
  }
  // The event codes (a mouse click in a zone and the like) are not typing.
  if (ScanOf(key) == 0xFF) return false;
  const unsigned char ch = CharOf(key);
  // Typed characters, and the line's Ctrl-B, Ctrl-G, Ctrl-K and Ctrl-Y.
  return ch >= 32 || ch == 2 || ch == 7 || ch == 11 || ch == 25;
}

void NameFind::Open() {
  // A second call must not replace the remembered origin with a line the find has moved to.
  if (Active()) return;
  names_.clear();
  // The names are a snapshot; lines the list gains later are not searched until the next Open.
  for (std::int32_t i = 1; i <= list_.item_count; ++i) names_.push_back(Folded(name_of_(i)));
  origin_current_ = list_.current;
  origin_bar_ = list_.bar_row;
  anchor_ = list_.current;
  match_ = 0;
  failed_ = false;
  notice_ = Notice::kNone;
  row_ = std::max(ScreenRows() - 1, 1);
  {
    // The list keeps drawing in its own window.
    ScopedWindowState keep;
    OpenWindow(1, row_, kScreenColumns, row_, background_);
  }
  // After a resize the line stays right above the status line, which moved to the last row.
  background_.SetPlacement([](const WindowRect&) {
    return WindowOrigin{1, std::max(ScreenRows() - 1, 1)};
  });
  background_.SetRebuilt([this] {
    row_ = std::max(ScreenRows() - 1, 1);
    // The field does not exist before Open creates it and after Close resets it, though the window
    // is already or still there.
    if (!input_) return;
    input_->SetPosition(kFieldColumn, row_);
    Draw();
  });
  input_ = std::make_unique<Line>();
  input_->SetPosition(kFieldColumn, row_);
  Draw();
}

void NameFind::Close(bool keep) {
  if (!Active()) return;
  if (!keep) ShowOrigin();
  // Read before the field is destroyed. An empty field leaves the older text in place for the next
  // Ctrl-F.
  if (!input_->Content().empty()) last_text_ = input_->Content();
  input_.reset();
  CloseWindow(background_);
  HideCursor();
}

void NameFind::HandleKey(KeyCode key) {
  if (!Active()) return;
  switch (key) {
    case kKeyEsc:
      Close(false);
      // Returns without drawing, since Close has destroyed the field that Draw uses.
      return;
    case kKeyEnter:
      Close(true);
      return;
    case kKeyNameFind:
    case kKeyDown:
      Step(true);
      break;
    case kKeyUp:
      Step(false);
      break;
    default:
      input_->HandleKey(key);
      // Cursor keys come here too; with text and anchor unchanged the search finds the same line
      // again.
      TextChanged();
      break;
  }
  Draw();
}

std::int32_t NameFind::Search(const std::string& folded, std::int32_t from, bool forward) const {
  const auto count = static_cast<std::int32_t>(names_.size());
  // An empty text would be found in every name, so it counts as no match.
  if (count == 0 || folded.empty()) return 0;
  std::int32_t line = std::clamp<std::int32_t>(from, 1, count);
  // Looks at each line once, starting with from itself: with 5 lines and from 4 the order is 4, 5,
  // 1, 2, 3 forward and 4, 3, 2, 1, 5 back.
  for (std::int32_t n = 0; n < count; ++n) {
    if (names_[static_cast<std::size_t>(line - 1)].find(folded) != std::string::npos) return line;
    line = forward ? line % count + 1 : (line > 1 ? line - 1 : count);
  }
  return 0;
}

void NameFind::TextChanged() {
  const Text& text = input_->Content();
  if (text.empty()) {
    failed_ = false;
    match_ = 0;
    notice_ = Notice::kNone;
    anchor_ = origin_current_;
    ShowOrigin();
    return;
  }
  // Searching from the anchor and not from the last match lets a deleted letter undo a jump: with
  // alpha, beta, bravo and the bar on 1, "b" finds 2, "br" finds 3, and "b" again goes back to 2.
  const std::int32_t line = Search(Folded(text.view()), anchor_, true);
  if (line == 0) {
    // The bar stays on the last match, and Step does nothing until the text is found again.
    failed_ = true;
    notice_ = Notice::kNotFound;
    return;
  }
  failed_ = false;
  notice_ = line < anchor_ ? Notice::kFromTop : Notice::kNone;
  match_ = line;
  Show(line);
}

void NameFind::Step(bool forward) {
  const auto count = static_cast<std::int32_t>(names_.size());
  if (count == 0) return;
  std::int32_t after = match_;
  if (input_->Content().empty()) {
    // Ctrl-F Ctrl-F: the last find again, from the line under the bar.
    if (last_text_.empty()) return;
    input_->SetText(last_text_.view());
    // Puts the cursor behind the recalled text, so that typing goes on from its end.
    input_->HandleKey(kKeyEnd);
    after = list_.current;
  } else if (failed_ || match_ == 0) {
    return;
  }
  // Starts one line past the old one, going round: with 5 lines, 5 leads to 1 forward and 1 leads
  // to 5 back.
  const std::int32_t from = forward ? after % count + 1 : (after > 1 ? after - 1 : count);
  const std::int32_t line = Search(Folded(input_->Content().view()), from, forward);
  // Only a recalled text can fail here; otherwise the old match holds the text and the search
  // comes back to it.
  if (line == 0) {
    failed_ = true;
    notice_ = Notice::kNotFound;
    return;
  }
  failed_ = false;
  // Past the last line (or the first) and round: the match is not below (above) the old one.
  if (forward) {
    // Equal means the old line is the sole match, reached again after a full round.
    notice_ = line <= after ? Notice::kFromTop : Notice::kNone;
  } else {
    notice_ = line >= after ? Notice::kFromBottom : Notice::kNone;
  }
  // Further typing now narrows the search from this line instead of the origin.
  anchor_ = match_ = line;
  Show(line);
}

void NameFind::Show(std::int32_t line) {
  if (line == list_.current) return;
  const std::int32_t rows = std::max<std::int32_t>(list_.visible_rows, 1);
  // First line on the page: current 12 on bar row 3 gives 10.
  const std::int32_t top = list_.current - list_.bar_row + 1;
  if (line >= top && line < top + rows) {
    // On the page: only the bar moves.
    list_.DrawRow();
    // Changed between the two draws, so the old row is drawn while current still points to it and
    // the new one afterwards.
    list_.current = line;
    list_.bar_row = static_cast<std::int16_t>(line - top + 1);
    list_.DrawSelectedRow();
    return;
  }
  // Off the page: the line comes to the top, or as far down as a full last page puts it.
  const std::int32_t new_top =
      std::min(line, std::max<std::int32_t>(list_.item_count - rows + 1, 1));
  list_.current = line;
  list_.bar_row = static_cast<std::int16_t>(line - new_top + 1);
  list_.DrawAllRows();
}

void NameFind::ShowOrigin() {
  if (list_.current == origin_current_ && list_.bar_row == origin_bar_) return;
  list_.current = origin_current_;
  // Restoring the bar row with the line brings back the same page, not just the same line.
  list_.bar_row = origin_bar_;
  list_.DrawAllRows();
}

void NameFind::Draw() {
  {
    ScopedWindowState keep;
    SetWindow(1, row_, kScreenColumns, row_);
    DrawRepeated(1, 1, kScreenColumns, LineColour(), ' ');
    DrawText(kLabelColumn, 1, "Find:", LineColour());
    switch (notice_) {
      case Notice::kNotFound:
        DrawText(kNoticeColumn, 1, " Not found ", NotFoundColour());
        break;
      case Notice::kFromTop:
        DrawText(kNoticeColumn, 1, "From the top", HighlightColour());
        break;
      case Notice::kFromBottom:
        DrawText(kNoticeColumn, 1, "From the bottom", HighlightColour());
        break;
      case Notice::kNone:
        DrawLabel(kNoticeColumn, 1, "~^F~ next  ~Enter~ keep  ~Esc~ back", LineColour(),
                  HighlightColour());
        break;
    }
  }
  // Line::Draw reads the flag to choose the colour, so it is set first.
  input_->failed = failed_;
  input_->Draw();
}

}  // namespace kelmo
