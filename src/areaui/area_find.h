// Finding an area by any part of its name or comment: the case-folded index a find searches,
// and the find line of the area list, which moves the selection bar as the operator types.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "areadb/area_record.h"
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
class AreaFindIndex {
 public:
  void Clear();
  // Appends the next row.
  void Add(std::string_view name, std::string_view comment);
  // Row i is the row's own text ("name", 26, "comment"); where that text was cut at its
  // longest, the name and whole comment of areas[i - 1] when there is one.
  void Build(const Collection& rows, std::span<AreaRecord* const> areas);
  std::int32_t Count() const { return static_cast<std::int32_t>(starts_.size()) - 1; }

  // The first row at or after from (1-based) whose name or comment holds the text without
  // regard to case, going round past the last row; 0 when no row does or the text is empty.
  std::int32_t Next(std::string_view text, std::int32_t from) const;
  // The same backwards: the first match at or before from, going round past the first row.
  std::int32_t Previous(std::string_view text, std::int32_t from) const;

  // The text as the index holds it; empty when it cannot occur (a separator after folding).
  static std::string Fold(std::string_view text);

 private:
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

// What the finds of one run of the area manager share across its lists: the last text, for
// Ctrl-F on an empty line, and the index, whose memory each new list reuses.
struct AreaFindState {
  Text last_text;
  AreaFindIndex index;
};

// The find line below the area list. While it is open every key is its own: typed text moves
// the bar to the first row at or after the row the find started on whose name or comment holds
// it; Ctrl-F or Down goes to the next match and Up to the one before, both going round; Enter
// closes the line with the bar where the find put it, Esc with the bar where it was before.
// Ctrl-F on an empty line brings back the text of the last find. A text that matches nothing
// shows in the error colour with "Not found", and the bar does not move.
class AreaFind {
 public:
  // list: the viewer whose bar moves; state outlives the viewer.
  AreaFind(ListViewer& list, AreaFindState& state);
  ~AreaFind();
  AreaFind(const AreaFind&) = delete;
  AreaFind& operator=(const AreaFind&) = delete;

  bool Active() const { return input_ != nullptr; }
  // Opens the line on the row above the status line, with the bar where it is. The index is
  // built for these rows on the first find of this viewer.
  void Open(const Collection& rows, std::span<AreaRecord* const> areas);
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
  AreaFindIndex& index_;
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
