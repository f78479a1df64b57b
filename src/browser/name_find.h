// The find line of the archive viewer's list: Ctrl-F opens it on the row above the status line,
// and the bar moves to the first line whose name holds the typed text (without regard to case)
// as the operator types; Ctrl-F or Down finds the next, Up the one before, Enter keeps the bar
// there and Esc puts it back. The keys and texts are the area list's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "console/keyboard.h"
#include "console/window.h"
#include "widgets/list_viewer.h"

namespace kelmo {

inline constexpr KeyCode kKeyNameFind = CtrlLetterKey('F');

class NameFind {
 public:
  // The name a line is found by (empty: never found), for lines 1 to the list's count.
  using NameOf = std::function<std::string(std::int32_t line)>;

  NameFind(ListViewer& list, NameOf name_of);
  ~NameFind();
  NameFind(const NameFind&) = delete;
  NameFind& operator=(const NameFind&) = delete;

  bool Active() const { return input_ != nullptr; }
  // Opens the line with the bar where it is; the names are taken from the lines now.
  void Open();
  // A key that the open line acts on: editing keys, typed characters, Ctrl-F, Up, Down, Enter
  // and Esc. Any other key closes the line with the bar kept, then acts in the list.
  static bool Takes(KeyCode key);
  void HandleKey(KeyCode key);
  // keep: the bar stays where the find put it; otherwise it goes back.
  void Close(bool keep);
  // The text of the last find, for Ctrl-F on an empty line; it outlives the line.
  const Text& last_text() const { return last_text_; }

 private:
  class Line;
  enum class Notice : std::uint8_t { kNone, kNotFound, kFromTop, kFromBottom };

  // The first line from `from` on (or back) whose name holds the folded text, going round;
  // 0 when none does.
  std::int32_t Search(const std::string& folded, std::int32_t from, bool forward) const;
  void TextChanged();
  void Step(bool forward);
  void Show(std::int32_t line);
  void ShowOrigin();
  void Draw();

  ListViewer& list_;
  NameOf name_of_;
  std::vector<std::string> names_;  // folded, line i at i - 1
  Text last_text_;
  std::int32_t origin_current_ = 0;
  std::int16_t origin_bar_ = 1;
  std::int32_t anchor_ = 1;  // the line the search of the typed text starts from
  std::int32_t match_ = 0;   // the line the text was last found in; 0 none
  bool failed_ = false;      // the text is in no name
  Notice notice_ = Notice::kNone;
  int row_ = 0;
  SavedWindow background_;  // the row under the line
  std::unique_ptr<Line> input_;
};

}  // namespace kelmo
