// The standard pick list: a window of rows showing the texts of a collection of TextItems,
// a selection bar, a scroll bar, optional marks and jump-by-first-letter. Also Panel, the base
// of list viewers and menus, and the scroll bar.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "base/collection.h"
#include "base/text.h"
#include "console/mouse.h"
#include "console/screen.h"
#include "console/window.h"
#include "widgets/event.h"

namespace kelmo {

// Screen columns and rows, 1-based, x1 <= x2, y1 <= y2; width = x2 - x1, height = y2 - y1.
struct PanelRect {
  std::int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  std::int16_t width = 0, height = 0;
};
// The corners in either order.
void SetRect(PanelRect& rect, int xa, int ya, int xb, int yb);
// The same with the corners relative to the current output window.
void SetRectInWindow(PanelRect& rect, int xa, int ya, int xb, int yb);

// Base of list viewers and menus. Destruction destroys the children and restores the drawing
// state saved at construction.
class Panel {
 public:
  Panel(int xa, int ya, int xb, int yb);
  virtual ~Panel();
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;

  // Gives each child its Idle, stopping as soon as a key is waiting.
  virtual void Idle();
  // SaveState, the window to rect, Open, each child's Draw, RestoreState.
  virtual void Draw();
  // Clears the output window with spaces in fill_colour.
  virtual void Open();
  virtual void GetEvent();
  virtual void HandleEvent();
  // MoveCursor in the current output window.
  virtual void PlaceCursor(int column, int row);

  void AddChild(std::unique_ptr<Panel> child);
  // GetEvent, then each child's HandleEvent in order.
  void Dispatch();
  // Destroys every child panel.
  void DestroyChildren();
  bool HasChildren() const { return !children_.empty(); }
  std::size_t ChildCount() const { return children_.size(); }
  Panel* Child(std::size_t i) const { return i < children_.size() ? children_[i].get() : nullptr; }

  const PanelRect& Rect() const { return rect_; }
  Attribute fill_colour = 0x70;

  // Where the panel goes on a screen of the current height (with SetRect); consulted when the
  // screen is laid out again after a resize. Without one the panel keeps its rectangle.
  using Placement = std::function<void(PanelRect& rect)>;
  void SetPlacement(Placement placement) { placement_ = std::move(placement); }

 protected:
  PanelRect rect_;
  Placement placement_;
  // Children once, and the saved drawing state back once; destructors of derived classes
  // call it where their own order needs it.
  void ReleasePanel();

 private:
  WindowState saved_state_;
  std::vector<std::unique_ptr<Panel>> children_;
  bool released_ = false;
};

class ScrollBar {
 public:
  // Column x1, rows y1 to y2.
  explicit ScrollBar(const PanelRect& rect);
  virtual ~ScrollBar() = default;
  // Arrows at both ends and the thumb, in SCROLLBARCOLOR; the drawing state is kept.
  virtual void Draw() const;
  // A total of 0 counts as 1.
  void SetState(std::uint32_t total, std::uint32_t position);

  std::uint8_t column() const { return column_; }
  std::uint8_t top_row() const { return top_row_; }
  std::uint8_t row_below() const { return row_below_; }
  std::uint32_t total() const { return total_; }
  std::uint32_t position() const { return position_; }

 private:
  std::uint8_t column_;
  std::uint8_t top_row_;
  std::uint8_t row_below_;
  std::uint32_t total_ = 1;
  std::uint32_t position_ = 0;
};

// The caller-owned mark bits of a list: bit (n - 1) mod 8 of byte (n - 1) div 8 marks item n.
inline constexpr std::size_t kMarkBytes = 8000;
using MarkBits = std::array<std::uint8_t, kMarkBytes>;

inline constexpr unsigned char kMarkLeftChar = 16;   // right-pointing triangle
inline constexpr unsigned char kMarkRightChar = 17;  // left-pointing triangle

class ListViewer : public Panel {
 public:
  // No object when the item collection cannot be made.
  static std::unique_ptr<ListViewer> Create(int xa, int ya, int xb, int yb, std::string_view title,
                                            MarkBits* marks);
  // Derived viewers construct directly and check Constructed().
  ListViewer(int xa, int ya, int xb, int yb, std::string_view title, MarkBits* marks);
  bool Constructed() const { return items_ != nullptr; }

  // Scroll bar and items go, the window closes, the state comes back, and the full-screen
  // interface ends when this viewer began it.
  ~ListViewer() override;

  void Idle() override;
  void Draw() override;
  // Opens the window the first time, then (every time) draws all rows.
  void Open() override;
  // Waits for a key and translates it.
  void GetEvent() override;
  void HandleEvent() override;
  void PlaceCursor(int column, int row) override;

  // Appends (not in sorted order); none when there is no memory.
  virtual TextItem* AddLine(std::string_view text);
  // Adopts the collection (of TextItems or classes derived from it).
  virtual void SetList(std::unique_ptr<Collection> list);
  // Hands the collection back without destroying it.
  virtual std::unique_ptr<Collection> ForgetList();
  virtual void SetOrder(OrderingFn routine);
  virtual bool IsMarked() const;
  // Sets or clears the mark of the current item and posts a move down; false beyond 64000.
  virtual bool SetMarked(bool on);
  virtual std::int32_t Current() const;
  // The current item's text, cut to 250 characters.
  virtual void CurrentText(Text& out) const;
  virtual TextItem* CurrentItem() const;
  virtual void TextOf(std::int32_t position, Text& out) const;
  // Shows the viewer and runs its loop; the selected position, or 0 (cancel, empty list).
  virtual std::int32_t Run();
  virtual std::int32_t RunAt(std::int32_t position);
  // The window closes and the background comes back.
  virtual void Close();
  virtual void DrawSelectedRow();
  virtual void DrawAllRows();
  virtual void DrawRow();
  virtual void DrawEmptyRow(int row, int width);

  // Sorts the items by their texts.
  void SortLines();

  Collection* Items() const { return items_.get(); }
  bool IsOpen() const { return window_.IsOpen(); }
  void SetCurrent(std::int32_t position) { current = position; }

  Text empty_row_text;
  MarkBits* marks = nullptr;
  bool clear_marks_on_run = true;
  bool shadow = true;
  HelpTopic help_context = kNoHelpTopic;
  Text title;
  std::int32_t current = 1;
  std::int32_t item_count = 0;
  std::int32_t top_skip = 0;
  std::int16_t visible_rows = 0;
  std::int16_t bar_row = 1;
  Command accept_command = CMD_SELECT;
  // A click on a row chooses it (a pick list); otherwise a click puts the bar there and a
  // double click chooses.
  bool click_accepts = false;
  bool letter_search = true;
  bool letter_search_ignore_case = true;
  std::int32_t found = 0;
  // Title, frame, row, selected row, two unused, marked row, marked selected row.
  std::array<Attribute, 8> colours{};

 protected:
  // Width of an item row in columns: the output window of the item rows.
  int RowWidth() const;
  // The item rows move one row down (from the top) or up (from the bottom); the row left
  // behind keeps its old contents until it is drawn.
  void ScrollRowsDown();
  void ScrollRowsUp();
  const ScrollBar& Bar() const { return scroll_bar_; }
  // Selects the position (cut to the items) with the bar on the given row (cut to the rows
  // and to the position) and draws what changed: the two rows, a scroll by one row, or all.
  // The event is cleared.
  void MoveTo(std::int32_t position, std::int32_t bar);
  // The wheel: the rows move by that many (down when positive) with the bar on its row; where
  // the list can go no further the bar goes the rest of the way.
  void ScrollBy(std::int32_t rows);

 private:
  // The first item whose text starts with the character (in either case when asked); 0 = none.
  std::int32_t FirstLetterMatch(unsigned char ch) const;
  // One command of the loop; false when the loop stops (done, nothing to do, or waiting).
  bool HandleCommand(Command command);
  bool PageUp();
  bool PageDown();
  // By value: what the click was, whatever the handling reads next.
  bool Click(MouseSpot m);
  void DrawRowIn(Attribute indicator, Attribute text_colour);
  // The item at position drawn on row r of the item rows (an empty row past the last item).
  void DrawRowAt(std::int32_t position, int r);
  // Opens the window when it is not open, else draws all rows; the title; the selected row.
  void Show();
  // After a resize: the rectangle of the placement, the same item selected with as many
  // items shown as fit, everything drawn again.
  void Relayout();
  PanelRect base_rect_;  // as constructed; opening shifts rect_ in the old window style
  bool owns_screen_buffer_ = false;
  bool old_style_ = false;  // OLDWINDOWSTYLE at construction
  SavedWindow window_;
  std::unique_ptr<Collection> items_;
  ScrollBar scroll_bar_;
};

}  // namespace kelmo
