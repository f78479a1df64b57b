#include "areaui/area_find.h"

#include <string.h>  // memmem

#include <algorithm>
#include <array>

#include "console/color_scheme.h"
#include "console/screen.h"
#include "console/status_line.h"
#include "widgets/input_line.h"

namespace kelmo {

namespace {

// Ends a name, a comment and so a row in the index; no typed text can hold it.
constexpr char kSeparator = '\0';
constexpr char kRowSeparator = 26;

constexpr int kLabelColumn = 2;
constexpr int kFieldColumn = 8;
constexpr int kFieldWidth = 40;
constexpr int kNoticeColumn = kFieldColumn + kFieldWidth + 2;

using FoldTable = std::array<unsigned char, 256>;

FoldTable MakeFoldTable() {
  return National().upper;
}

Attribute LineColour() {
  return Colors().status_bar_color[1];
}
Attribute HighlightColour() {
  return Colors().status_bar_color[0];
}
Attribute NotFoundColour() {
  return Colors().error_window_color[0];
}

}  // namespace

// --- The index. ---

void AreaFindIndex::Clear() {
  folded_.clear();
  starts_.assign(1, 0);
}

void AreaFindIndex::Add(std::string_view name, std::string_view comment) {
  const FoldTable fold = MakeFoldTable();
  const auto put = [&](std::string_view part) {
    const std::size_t at = folded_.size();
    folded_.resize(at + part.size() + 1);
    char* out = folded_.data() + at;
    for (const char c : part) *out++ = static_cast<char>(fold[static_cast<unsigned char>(c)]);
    *out = kSeparator;
  };
  put(name);
  put(comment);
  starts_.push_back(static_cast<std::uint32_t>(folded_.size()));
}

void AreaFindIndex::Build(const Collection& rows, std::span<AreaRecord* const> areas) {
  Clear();
  const std::int32_t n = rows.Count();
  folded_.reserve(static_cast<std::size_t>(n) * 64);
  starts_.reserve(static_cast<std::size_t>(n) + 1);
  for (std::int32_t i = 1; i <= n; ++i) {
    const auto at = static_cast<std::size_t>(i - 1);
    if (at < areas.size() && areas[at]) {
      Add(areas[at]->View(), areas[at]->fields.comment.view());
      continue;
    }
    void* p = rows.ItemAt(i);
    const std::string_view row =
        p ? static_cast<const TextItem*>(static_cast<Object*>(p))->View() : std::string_view();
    const std::size_t sep = row.find(kRowSeparator);
    if (sep == std::string_view::npos) {
      Add(row, {});
    } else {
      Add(row.substr(0, sep), row.substr(sep + 1));
    }
  }
}

std::string AreaFindIndex::Fold(std::string_view text) {
  const FoldTable fold = MakeFoldTable();
  std::string out(text.size(), ' ');
  for (std::size_t i = 0; i < text.size(); ++i) {
    out[i] = static_cast<char>(fold[static_cast<unsigned char>(text[i])]);
    // A national table that folds a letter onto the separator: the text can match nothing.
    if (out[i] == kSeparator) return {};
  }
  return out;
}

std::int32_t AreaFindIndex::RowAt(std::size_t offset) const {
  const auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
  return static_cast<std::int32_t>(it - starts_.begin());
}

std::int32_t AreaFindIndex::FirstIn(std::string_view folded, std::int32_t first,
                                    std::int32_t last) const {
  if (first > last) return 0;
  const std::size_t lo = starts_[static_cast<std::size_t>(first - 1)];
  const std::size_t hi = starts_[static_cast<std::size_t>(last)];
  const void* hit = memmem(folded_.data() + lo, hi - lo, folded.data(), folded.size());
  if (!hit) return 0;
  return RowAt(static_cast<std::size_t>(static_cast<const char*>(hit) - folded_.data()));
}

std::int32_t AreaFindIndex::LastIn(std::string_view folded, std::int32_t first,
                                   std::int32_t last) const {
  std::int32_t found = 0;
  std::int32_t from = first;
  // Each hit skips the rest of its row, so the walk stays one pass over the rows.
  while (from <= last) {
    const std::int32_t row = FirstIn(folded, from, last);
    if (row == 0) break;
    found = row;
    from = row + 1;
  }
  return found;
}

std::int32_t AreaFindIndex::Next(std::string_view text, std::int32_t from) const {
  const std::int32_t n = Count();
  const std::string folded = Fold(text);
  if (n == 0 || folded.empty()) return 0;
  from = std::clamp<std::int32_t>(from, 1, n);
  if (const std::int32_t row = FirstIn(folded, from, n)) return row;
  return FirstIn(folded, 1, from - 1);
}

std::int32_t AreaFindIndex::Previous(std::string_view text, std::int32_t from) const {
  const std::int32_t n = Count();
  const std::string folded = Fold(text);
  if (n == 0 || folded.empty()) return 0;
  from = std::clamp<std::int32_t>(from, 1, n);
  if (const std::int32_t row = LastIn(folded, 1, from)) return row;
  return LastIn(folded, from + 1, n);
}

// --- The find line. ---

// The input field, in the error colour while its text matches nothing.
class AreaFind::Line : public InputLine {
 public:
  Line() : InputLine(kFieldWidth) {}
  void Draw() override {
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

AreaFind::AreaFind(ListViewer& list, Text& last_text) : list_(list), last_text_(last_text) {}

AreaFind::~AreaFind() {
  Close(true);
}

bool AreaFind::Takes(KeyCode key) {
  switch (key) {
    case kKeyEsc:
    case kKeyEnter:
    case kKeyFind:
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

void AreaFind::Open(const Collection& rows, std::span<AreaRecord* const> areas) {
  if (Active()) return;
  if (!index_built_ || index_.Count() != rows.Count()) {
    index_.Build(rows, areas);
    index_built_ = true;
  }
  origin_current_ = list_.current;
  origin_bar_ = list_.bar_row;
  anchor_ = list_.current;
  match_ = 0;
  searched_.clear();
  failed_ = false;
  notice_ = Notice::kNone;
  row_ = std::max(ScreenRows() - 1, 1);
  {
    // The list keeps drawing in its own window.
    ScopedWindowState keep;
    OpenWindow(1, row_, kScreenColumns, row_, background_);
  }
  input_ = std::make_unique<Line>();
  input_->SetPosition(kFieldColumn, row_);
  Draw();
}

void AreaFind::Close(bool keep) {
  if (!Active()) return;
  if (!keep) ShowOrigin();
  if (!input_->Content().empty()) last_text_ = input_->Content();
  // The field draws itself once more as it goes; the row under it comes back after that.
  input_.reset();
  CloseWindow(background_);
  HideCursor();
}

void AreaFind::HandleKey(KeyCode key) {
  if (!Active()) return;
  switch (key) {
    case kKeyEsc:
      Close(false);
      return;
    case kKeyEnter:
      Close(true);
      return;
    case kKeyFind:
    case kKeyDown:
      Step(true);
      break;
    case kKeyUp:
      Step(false);
      break;
    default:
      input_->HandleKey(key);
      TextChanged();
      break;
  }
  Draw();
}

void AreaFind::TextChanged() {
  const Text& text = input_->Content();
  if (text.empty()) {
    searched_.clear();
    failed_ = false;
    match_ = 0;
    notice_ = Notice::kNone;
    anchor_ = origin_current_;
    ShowOrigin();
    return;
  }
  std::string folded = AreaFindIndex::Fold(text.view());
  if (!folded.empty() && folded == searched_) return;  // only the cursor moved
  // A longer text occurs only where the shorter one does: the search goes on from its match,
  // and after a miss there is nothing to look for.
  const bool narrower = !searched_.empty() && folded.find(searched_) != std::string::npos;
  const bool was_failed = failed_;
  searched_ = std::move(folded);
  if (narrower && was_failed) return;
  const std::int32_t from = narrower && match_ > 0 ? match_ : anchor_;
  const std::int32_t row = index_.Next(text.view(), from);
  if (row == 0) {
    failed_ = true;
    notice_ = Notice::kNotFound;
    return;
  }
  failed_ = false;
  notice_ = row < anchor_ ? Notice::kFromTop : Notice::kNone;
  match_ = row;
  Show(row);
}

void AreaFind::Step(bool forward) {
  const std::int32_t count = index_.Count();
  if (count == 0) return;
  std::int32_t after = match_;
  if (input_->Content().empty()) {
    // Ctrl-F Ctrl-F: the last find again, from the row under the bar.
    if (last_text_.empty()) return;
    input_->SetText(last_text_.view());
    input_->HandleKey(kKeyEnd);
    searched_ = AreaFindIndex::Fold(last_text_.view());
    failed_ = false;
    after = list_.current;
  } else if (failed_ || match_ == 0) {
    return;
  }
  const std::int32_t from = forward ? after % count + 1 : (after > 1 ? after - 1 : count);
  const Text& text = input_->Content();
  const std::int32_t row =
      forward ? index_.Next(text.view(), from) : index_.Previous(text.view(), from);
  if (row == 0) {
    failed_ = true;
    notice_ = Notice::kNotFound;
    return;
  }
  failed_ = false;
  // Past the last row (or the first) and round: the match is not below (above) the old one.
  if (forward) {
    notice_ = row <= after ? Notice::kFromTop : Notice::kNone;
  } else {
    notice_ = row >= after ? Notice::kFromBottom : Notice::kNone;
  }
  anchor_ = match_ = row;
  Show(row);
}

void AreaFind::Show(std::int32_t row) {
  if (row == list_.current) return;
  const std::int32_t rows = std::max<std::int32_t>(list_.visible_rows, 1);
  const std::int32_t top = list_.current - list_.bar_row + 1;
  if (row >= top && row < top + rows) {
    // On the page: only the bar moves.
    list_.DrawRow();
    list_.current = row;
    list_.bar_row = static_cast<std::int16_t>(row - top + 1);
    list_.DrawSelectedRow();
    return;
  }
  // Off the page: the row comes to the top, or as far down as a full last page puts it.
  const std::int32_t new_top =
      std::min(row, std::max<std::int32_t>(list_.item_count - rows + 1, 1));
  list_.current = row;
  list_.bar_row = static_cast<std::int16_t>(row - new_top + 1);
  list_.DrawAllRows();
}

void AreaFind::ShowOrigin() {
  if (list_.current == origin_current_ && list_.bar_row == origin_bar_) return;
  list_.current = origin_current_;
  list_.bar_row = origin_bar_;
  list_.DrawAllRows();
}

void AreaFind::Draw() {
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
  input_->failed = failed_;
  input_->Draw();
}

}  // namespace kelmo
