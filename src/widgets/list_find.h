// Finding a row of a list by any part of its name or comment: the case-folded index a find
// searches, and the find line below the list, which moves the selection bar as the operator
// types. The area list, the directory browser and the archive viewer use it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/collection.h"
#include "base/text.h"
#include "console/keyboard.h"
#include "console/window.h"
#include "widgets/list_viewer.h"

namespace kelmo {

// Ctrl-F: opens the find line, and inside it finds the next match.
inline constexpr KeyCode kKeyFind = CtrlLetterKey('F');

// The names and comments of a list's rows, folded once through the national upper-case table
// into one buffer, so that a keystroke costs one substring search over it. A match lies inside
// one name or one comment, never across the two.
class FindIndex {
 public:
  void Clear();
  // Appends the next row.
  void Add(std::string_view name, std::string_view comment);
  std::int32_t Count() const { return static_cast<std::int32_t>(starts_.size()) - 1; }

  // The first row at or after from (1-based) whose name or comment holds the text without
  // regard to case, going round past the last row; 0 when no row does or the text is empty.
  std::int32_t Next(std::string_view text, std::int32_t from) const;
  // The same backwards: the first match at or before from, going round past the first row.
  std::int32_t Previous(std::string_view text, std::int32_t from) const;

  // The text as the index holds it; empty when it cannot occur (a separator after folding).
  static std::string Fold(std::string_view text);

 protected:
  // Ends a name, a comment and so a row in the index; no typed text can hold it.
  static constexpr char kSeparator = '\0';
  // Parts a list row's own text into name and comment.
  static constexpr char kRowSeparator = 26;
  // One row in this many counts toward the byte figures of a built index.
  static constexpr std::int32_t kSampleEvery = 8;
  using FoldTable = std::array<unsigned char, 256>;
  // Room for n more bytes; answers where they go.
  char* Room(std::size_t n);
  // Writes the folded text and a separator; answers the place after them.
  static char* Put(char* out, const FoldTable& fold, std::string_view text);
  // Counts the bytes from offset from on in the byte figures.
  void Counted(std::size_t from);
  // The first place of folded text in [lo, hi), or none.
  const char* Search(const char* lo, const char* hi, std::string_view folded) const;
  // Searches folded text in rows first..last; the first (or last) matching row, 0 if none.
  std::int32_t FirstIn(std::string_view folded, std::int32_t first, std::int32_t last) const;
  std::int32_t LastIn(std::string_view folded, std::int32_t first, std::int32_t last) const;
  std::int32_t RowAt(std::size_t offset) const;
  static std::array<unsigned char, 256> MakeFoldTable();

  // Each row: name, 0, comment, 0. Grown without clearing: every byte is written before it
  // is read, and a cleared copy would go through the cache twice.
  std::unique_ptr<char[]> folded_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::vector<std::uint32_t> starts_{0};  // where row i begins: starts_[i - 1]; then the end
  // How often each folded byte occurs in a sample of the rows: a search looks for the text's
  // rarest byte first.
  std::array<std::uint32_t, 256> seen_{};
  std::uint64_t sampled_ = 0;
};

// The find line below a list. While it is open every key is its own: typed text moves
// the bar to the first row at or after the row the find started on whose name or comment holds
// it; Ctrl-F or Down goes to the next match and Up to the one before, both going round; Enter
// closes the line with the bar where the find put it, Esc with the bar where it was before.
// Ctrl-F on an empty line brings back the text of the last find. A text that matches nothing
// shows in the error colour with "Not found", and the bar does not move.
class ListFind {
 public:
  // Fills the index with the list's rows, in their order.
  using IndexBuilder = std::function<void(FindIndex&)>;
  // list: the viewer whose bar moves; last_text and index outlive the viewer.
  ListFind(ListViewer& list, Text& last_text, FindIndex& index);
  ~ListFind();
  ListFind(const ListFind&) = delete;
  ListFind& operator=(const ListFind&) = delete;

  bool Active() const { return input_ != nullptr; }
  // Opens the line on the row above the status line, with the bar where it is. The index is
  // built for the list's rows (rows of them) on the first find since it was made or forgotten.
  void Open(std::int32_t rows, const IndexBuilder& build);
  // The list has new rows: the next find builds the index again.
  void ForgetIndex() { index_built_ = false; }
  // A key that the open line acts on: editing keys, typed characters, Ctrl-F, Up, Down, Enter
  // and Esc. Any other key closes the line with the bar kept, then acts in the list.
  static bool Takes(KeyCode key);
  void HandleKey(KeyCode key);
  // keep: the bar stays where the find put it; otherwise it goes back.
  void Close(bool keep);

 private:
  class Line;
  enum class Notice : std::uint8_t { kNone, kNotFound, kFromTop, kFromBottom };

  void TextChanged();
  void Step(bool forward);
  void Show(std::int32_t row);
  void ShowOrigin();
  void Draw();
  // The row above the status line, as wide as the screen.
  void OpenLine();

  ListViewer& list_;
  Text& last_text_;
  FindIndex& index_;
  bool index_built_ = false;
  std::int32_t origin_current_ = 0;
  std::int16_t origin_bar_ = 1;
  std::int32_t anchor_ = 1;  // the row the search of the typed text starts from
  std::int32_t match_ = 0;   // the row the text was last found in; 0 none
  std::string searched_;     // the folded text last searched
  bool failed_ = false;      // searched_ occurs in no row
  Notice notice_ = Notice::kNone;
  int row_ = 0;
  SavedWindow background_;  // the row under the line
  std::unique_ptr<Line> input_;
};

}  // namespace kelmo
