#include "widgets/list_find.h"

#include <string.h>  // memmem

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

#include "console/color_scheme.h"
#include "console/screen.h"
#include "console/status_line.h"
#include "widgets/input_line.h"

namespace kelmo {

namespace {

constexpr int kLabelColumn = 2;
constexpr int kFieldColumn = 8;
constexpr int kFieldWidth = 40;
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

}  // namespace

// --- The index. ---

// The national upper case; the row separator of the list's rows ends a part as well.
std::array<unsigned char, 256> FindIndex::MakeFoldTable() {
  std::array<unsigned char, 256> t = National().upper;
  t[static_cast<unsigned char>(kRowSeparator)] = static_cast<unsigned char>(kSeparator);
  return t;
}

namespace {

// A byte that makes up more than this share of the text (1 in n) is too common to look for
// first: the two-way search of memmem keeps such a search linear.
constexpr std::uint64_t kCommonShare = 32;
// Rows searched at a time when going backwards, so that a match close above costs little even
// when every row matches.
constexpr std::int32_t kBackWindow = 256;

}  // namespace

void FindIndex::Clear() {
  size_ = 0;
  starts_.assign(1, 0);
  seen_.fill(0);
  sampled_ = 0;
}

char* FindIndex::Room(std::size_t n) {
  if (capacity_ - size_ < n) {
    const std::size_t capacity = std::max(size_ + n, capacity_ * 2);
    auto grown = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_) std::memcpy(grown.get(), folded_.get(), size_);
    folded_ = std::move(grown);
    capacity_ = capacity;
  }
  return folded_.get() + size_;
}

char* FindIndex::Put(char* out, const FoldTable& fold, std::string_view text) {
  // Local pointers: a char store may alias anything, so members would be read again each time.
  const unsigned char* table = fold.data();
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t left = text.size();
  // Eight bytes a store: left to itself the compiler gathers sixteen through the stack, which
  // stalls on every block.
  for (; std::endian::native == std::endian::little && left >= 8; left -= 8, in += 8, out += 8) {
    std::uint64_t word = 0;
    for (int k = 7; k >= 0; --k) word = word << 8 | table[in[k]];
    std::memcpy(out, &word, 8);
  }
  for (; left > 0; --left) *out++ = static_cast<char>(table[*in++]);
  *out++ = kSeparator;
  return out;
}

void FindIndex::Counted(std::size_t from) {
  for (std::size_t i = from; i < size_; ++i) ++seen_[static_cast<unsigned char>(folded_[i])];
  sampled_ += size_ - from;
}

void FindIndex::Add(std::string_view name, std::string_view comment) {
  const std::size_t at = size_;
  const FoldTable fold = MakeFoldTable();
  const char* end = Put(Put(Room(name.size() + comment.size() + 2), fold, name), fold, comment);
  size_ = static_cast<std::size_t>(end - folded_.get());
  Counted(at);
  starts_.push_back(static_cast<std::uint32_t>(size_));
}

std::string FindIndex::Fold(std::string_view text) {
  const FoldTable fold = MakeFoldTable();
  std::string out(text.size(), ' ');
  for (std::size_t i = 0; i < text.size(); ++i) {
    out[i] = static_cast<char>(fold[static_cast<unsigned char>(text[i])]);
    // A national table that folds a letter onto the separator: the text can match nothing.
    if (out[i] == kSeparator) return {};
  }
  return out;
}

const char* FindIndex::Search(const char* lo, const char* hi, std::string_view folded) const {
  const std::size_t m = folded.size();
  if (m == 0 || static_cast<std::size_t>(hi - lo) < m) return nullptr;
  std::size_t pick = 0;
  for (std::size_t i = 1; i < m; ++i) {
    if (seen_[static_cast<unsigned char>(folded[i])] <
        seen_[static_cast<unsigned char>(folded[pick])])
      pick = i;
  }
  const unsigned char rare = static_cast<unsigned char>(folded[pick]);
  if (seen_[rare] * kCommonShare > sampled_) {
    return static_cast<const char*>(
        memmem(lo, static_cast<std::size_t>(hi - lo), folded.data(), m));
  }
  // The rarest byte by memchr, then the text around it.
  const char* p = lo + pick;
  const char* const last = hi - (m - pick);  // the latest place the byte can have
  while (p <= last) {
    const auto* h =
        static_cast<const char*>(memchr(p, rare, static_cast<std::size_t>(last - p) + 1));
    if (!h) return nullptr;
    const char* start = h - pick;
    if (memcmp(start, folded.data(), m) == 0) return start;
    p = h + 1;
  }
  return nullptr;
}

std::int32_t FindIndex::RowAt(std::size_t offset) const {
  const auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
  return static_cast<std::int32_t>(it - starts_.begin());
}

std::int32_t FindIndex::FirstIn(std::string_view folded, std::int32_t first,
                                std::int32_t last) const {
  if (first > last) return 0;
  const char* lo = folded_.get() + starts_[static_cast<std::size_t>(first - 1)];
  const char* hi = folded_.get() + starts_[static_cast<std::size_t>(last)];
  const char* hit = Search(lo, hi, folded);
  return hit ? RowAt(static_cast<std::size_t>(hit - folded_.get())) : 0;
}

std::int32_t FindIndex::LastIn(std::string_view folded, std::int32_t first,
                               std::int32_t last) const {
  // Windows of rows from the bottom up; inside one, each hit skips the rest of its row.
  for (std::int32_t high = last; high >= first; high -= kBackWindow) {
    const std::int32_t low = std::max(first, high - kBackWindow + 1);
    std::int32_t found = 0;
    for (std::int32_t from = low; from <= high;) {
      const std::int32_t row = FirstIn(folded, from, high);
      if (row == 0) break;
      found = row;
      from = row + 1;
    }
    if (found) return found;
  }
  return 0;
}

std::int32_t FindIndex::Next(std::string_view text, std::int32_t from) const {
  const std::int32_t n = Count();
  const std::string folded = Fold(text);
  if (n == 0 || folded.empty()) return 0;
  from = std::clamp<std::int32_t>(from, 1, n);
  if (const std::int32_t row = FirstIn(folded, from, n)) return row;
  return FirstIn(folded, 1, from - 1);
}

std::int32_t FindIndex::Previous(std::string_view text, std::int32_t from) const {
  const std::int32_t n = Count();
  const std::string folded = Fold(text);
  if (n == 0 || folded.empty()) return 0;
  from = std::clamp<std::int32_t>(from, 1, n);
  if (const std::int32_t row = LastIn(folded, 1, from)) return row;
  return LastIn(folded, from + 1, n);
}

// --- The find line. ---

// The input field, in the error colour while its text matches nothing.
class ListFind::Line : public InputLine {
 public:
  Line() : InputLine(kFieldWidth) {}
  void Draw() override {
    InputLine::Draw();
    if (!failed || !Visible()) return;
    const int row = Y() - 1;
    const Attribute attr = MaskedAttr(NotFoundColour());
    for (int i = 0; i < FieldWidth(); ++i) {
      const int col = X() - 1 + i;
      if (col >= ScreenColumns()) break;
      PutText(col, row, std::string(1, static_cast<char>(Screen().At(row, col).ch)), attr);
    }
  }
  bool failed = false;
};

ListFind::ListFind(ListViewer& list, Text& last_text, FindIndex& index)
    : list_(list), last_text_(last_text), index_(index) {}

ListFind::~ListFind() {
  Close(true);
}

bool ListFind::Takes(KeyCode key) {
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

void ListFind::Open(std::int32_t rows, const IndexBuilder& build) {
  if (Active()) return;
  // The shared index may hold the rows of another list.
  if (!index_built_ || index_.Count() != rows) {
    index_.Clear();
    build(index_);
    index_built_ = true;
  }
  origin_current_ = list_.current;
  origin_bar_ = list_.bar_row;
  anchor_ = list_.current;
  match_ = 0;
  searched_.clear();
  failed_ = false;
  notice_ = Notice::kNone;
  OpenLine();
  // After a resize the line stays right above the status line, which moved to the last row,
  // and spans the new width.
  background_.SetRebuild([this] {
    OpenLine();
    if (!input_) return;
    input_->SetPosition(kFieldColumn, row_);
    Draw();
  });
  input_ = std::make_unique<Line>();
  input_->SetPosition(kFieldColumn, row_);
  Draw();
}

void ListFind::OpenLine() {
  row_ = std::max(ScreenRows() - 1, 1);
  // The list keeps drawing in its own window.
  ScopedWindowState keep;
  OpenWindow(1, row_, ScreenColumns(), row_, background_);
}

void ListFind::Close(bool keep) {
  if (!Active()) return;
  if (!keep) ShowOrigin();
  if (!input_->Content().empty()) last_text_ = input_->Content();
  // The field draws itself once more as it goes; the row under it comes back after that.
  input_.reset();
  CloseWindow(background_);
  HideCursor();
}

void ListFind::HandleKey(KeyCode key) {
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

void ListFind::TextChanged() {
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
  std::string folded = FindIndex::Fold(text.view());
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

void ListFind::Step(bool forward) {
  const std::int32_t count = index_.Count();
  if (count == 0) return;
  std::int32_t after = match_;
  if (input_->Content().empty()) {
    // Ctrl-F Ctrl-F: the last find again, from the row under the bar.
    if (last_text_.empty()) return;
    input_->SetText(last_text_.view());
    input_->HandleKey(kKeyEnd);
    searched_ = FindIndex::Fold(last_text_.view());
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

void ListFind::Show(std::int32_t row) {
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

void ListFind::ShowOrigin() {
  if (list_.current == origin_current_ && list_.bar_row == origin_bar_) return;
  list_.current = origin_current_;
  list_.bar_row = origin_bar_;
  list_.DrawAllRows();
}

void ListFind::Draw() {
  {
    ScopedWindowState keep;
    SetWindow(1, row_, ScreenColumns(), row_);
    DrawRepeated(1, 1, ScreenColumns(), LineColour(), ' ');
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
