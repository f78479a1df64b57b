/*
 * Runs a modal pick list: Run shows the window, then loops over waiting for a key, turning it into
 * a command and carrying the command out, until a cancel or a done event ends it. Control and
 * drawing meet in one shared event slot: GetEvent posts a command there, HandleEvent reads it
 * back, and MoveTo and DrawAllRows clear it, so anything that must survive a redraw is posted or
 * restored afterwards. The selection is the pair current and bar_row, and the first shown item is
 * derived from them as current - bar_row + 1. Panel supplies the children and the saved drawing
 * state.
 */
#include "widgets/list_viewer.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "console/color_scheme.h"
#include "console/control_file.h"
#include "console/keyboard.h"
#include "console/status_line.h"

namespace kelmo {

namespace {

// Counted in bytes of the text as GetText returns it; TextOf applies the cut, so drawing and
// first-letter search see the same text.
constexpr std::size_t kTextCut = 250;

char Ch(unsigned char c) {
  return static_cast<char>(c);
}

// AddLine stores its items as Object pointers, so the void pointer goes back through Object before
// the downcast. A direct cast to TextItem would be wrong if the Object part did not sit at the
// start of the item.
TextItem* AsTextItem(void* p) {
  return p ? static_cast<TextItem*>(static_cast<Object*>(p)) : nullptr;
}

// The scroll bar runs down the right edge beside the item rows.
PanelRect ScrollBarRect(int xa, int ya, int xb, int yb, bool old_style) {
  PanelRect r;
  SetRect(r, xa, ya, xb, yb);
  PanelRect bar;
  // The title row is left out at the top and, in the old style, the frame row at the bottom: a
  // list on rows 1 to 20 gets a bar on rows 2 to 20, or 2 to 19 with a frame.
  SetRect(bar, r.x2, r.y1 + 1, r.x2, old_style ? r.y2 - 1 : r.y2);
  return bar;
}

// The keys every list viewer knows; Ins marks only where the list has marks.
struct ViewerKey {
  KeyCode key;
  Command command;
  bool needs_marks;
};
// GetEvent looks a key up here by its exact code before it tries the first-letter search, so a key
// in this table is never taken as a letter.
constexpr ViewerKey kViewerKeys[] = {
    {kKeyEsc, CMD_CANCEL, false},     {kKeyCtrlEnter, CMD_SELECT_ALT, false},
    {kKeyEnter, CMD_SELECT, false},   {kKeyF1, CMD_HELP, false},
    {kKeyHome, CMD_FIRST, false},     {kKeyUp, CMD_LINE_UP, false},
    {kKeyPgUp, CMD_PAGE_UP, false},   {kKeyEnd, CMD_LAST, false},
    {kKeyDown, CMD_LINE_DOWN, false}, {kKeyPgDn, CMD_PAGE_DOWN, false},
    {kKeyIns, CMD_TOGGLE_MARK, true}, {kMouseZoneKey, CMD_MOUSE_CLICK, false},
};

}  // namespace

// --- Rectangles. ---

void SetRect(PanelRect& rect, int xa, int ya, int xb, int yb) {
  // Width and height are differences, not counts: columns 1 and 80 give a width of 79, and code
  // that fills the whole span adds 1.
  rect.x1 = static_cast<std::int16_t>(std::min(xa, xb));
  rect.x2 = static_cast<std::int16_t>(std::max(xa, xb));
  rect.y1 = static_cast<std::int16_t>(std::min(ya, yb));
  rect.y2 = static_cast<std::int16_t>(std::max(ya, yb));
  rect.width = static_cast<std::int16_t>(rect.x2 - rect.x1);
  rect.height = static_cast<std::int16_t>(rect.y2 - rect.y1);
}

void SetRectInWindow(PanelRect& rect, int xa, int ya, int xb, int yb) {
  // The window's left and top are added without subtracting 1, so a corner given as 0 lands on
  // left or top itself and 1 lands one cell further in.
  const WindowRect& w = OutputWindow();
  SetRect(rect, xa + w.left, ya + w.top, xb + w.left, yb + w.top);
}

// --- Panel. ---

Panel::Panel(int xa, int ya, int xb, int yb) : saved_state_(SaveState()) {
  SetRect(rect_, xa, ya, xb, yb);
}

Panel::~Panel() {
  ReleasePanel();
}

// Runs its body once. A derived destructor may call it early, and ~Panel calls it again; without
// the flag the second call would restore the drawing state a second time, after the derived class
// had finished its own teardown.
void Panel::ReleasePanel() {
  if (released_) return;
  released_ = true;
  DestroyChildren();
  RestoreState(saved_state_);
}

void Panel::DestroyChildren() {
  // Children opened their windows in order; they close in reverse.
  while (!children_.empty()) children_.pop_back();
}

void Panel::Idle() {
  for (std::size_t i = 0; i < children_.size(); ++i) {
    if (KeyAvailable()) return;
    children_[i]->Idle();
  }
}

void Panel::Draw() {
  // The caller's window comes back when this scope ends, so whatever Open and the children select
  // as output window does not outlast the call.
  ScopedWindowState keep;
  SetWindow(rect_.x1, rect_.y1, rect_.x2, rect_.y2);
  // Virtual: for a ListViewer this reaches ListViewer::Open, which opens the framed window on the
  // first call and draws the rows.
  Open();
  for (std::size_t i = 0; i < children_.size(); ++i) children_[i]->Draw();
}

void Panel::Open() {
  ClearWindow(' ', fill_colour);
}

void Panel::GetEvent() {
  WaitEvent();
}

void Panel::HandleEvent() {
  Dispatch();
}

void Panel::PlaceCursor(int column, int row) {
  MoveCursor(column, row);
}

void Panel::AddChild(std::unique_ptr<Panel> child) {
  if (child) children_.push_back(std::move(child));
}

void Panel::Dispatch() {
  // Also virtual, so the children find the event already translated into a command by the derived
  // class.
  GetEvent();
  // A child may close its own children while handling; only the list of this panel is
  // walked, by position.
  for (std::size_t i = 0; i < children_.size(); ++i) children_[i]->HandleEvent();
}

// --- ScrollBar. ---

ScrollBar::ScrollBar(const PanelRect& rect)
    : column_(static_cast<std::uint8_t>(rect.x1)),
      top_row_(static_cast<std::uint8_t>(rect.y1)),
      row_below_(static_cast<std::uint8_t>(rect.y2 + 1)) {}

void ScrollBar::SetState(std::uint32_t total, std::uint32_t position) {
  // Draw divides by the total, so it must not be 0.
  total_ = total == 0 ? 1 : total;
  position_ = position;
}

// The arrows take rows 1 and n, which leaves rows 2 to n - 1 for the thumb. With 20 rows, 200
// items and position 100, percent is 50, g is 18 * 50 / 100 = 9 and the thumb stands on row 10; at
// position 200 g is 18 and the thumb is on row 19, just above the lower arrow.
void ScrollBar::Draw() const {
  const int n = row_below_ - top_row_;
  if (n < 1) return;
  ScopedWindowState keep;
  SetWindow(column_, top_row_, column_, row_below_ - 1);
  const Attribute colour = Colors().scroll_bar_color[0];
  if (n >= 3) {
    // Widened to 64 bits because position times 100 passes the 32-bit range from about 43 million
    // on.
    const auto percent = static_cast<std::uint64_t>(position_) * 100 / total_;
    const auto g = static_cast<int>(static_cast<std::uint64_t>(n - 2) * percent / 100);
    int thumb = g + 1;
    // A g of 0 would put the thumb on row 1, where the upper arrow is.
    if (position_ <= 1 || g == 0) thumb = 2;
    if (thumb > n - 1) thumb = n - 1;
    for (int row = 2; row < n; ++row) {
      // A total of 1 shows no thumb, as there is nowhere to scroll.
      const unsigned char c = (row == thumb && total_ != 1) ? 254 : 177;
      DrawRepeated(1, row, 1, colour, Ch(c));
    }
  }
  DrawRepeated(1, 1, 1, colour, Ch(30));
  if (n >= 2) DrawRepeated(1, n, 1, colour, Ch(31));
  // Each cell of the bar is tied to a key the viewer already knows, so the bar needs no click
  // handling of its own. The paging zones split at the middle of the bar, not at the thumb: with
  // 20 rows, 2 to 9 page up and 10 to 19 page down.
  if (MousePresent()) {
    SetZone(column_, top_row_, column_, top_row_, kKeyUp);
    for (int row = 2; row < n; ++row) {
      SetZone(column_, top_row_ + row - 1, column_, top_row_ + row - 1,
              row < n / 2 ? kKeyPgUp : kKeyPgDn);
    }
    SetZone(column_, row_below_ - 1, column_, row_below_ - 1, kKeyDown);
  }
}

// --- ListViewer. ---

std::unique_ptr<ListViewer> ListViewer::Create(int xa, int ya, int xb, int yb,
                                               std::string_view title, MarkBits* marks) {
  auto viewer = std::make_unique<ListViewer>(xa, ya, xb, yb, title, marks);
  if (!viewer->Constructed()) return nullptr;
  return viewer;
}

ListViewer::ListViewer(int xa, int ya, int xb, int yb, std::string_view title_text,
                       MarkBits* mark_bits)
    : Panel(xa, ya, xb, yb),
      marks(mark_bits),
      old_style_(Settings().old_window_style),
      scroll_bar_(ScrollBarRect(xa, ya, xb, yb, Settings().old_window_style)) {
  fill_colour = 0x70;
  std::copy(Colors().menu_win_color.begin(), Colors().menu_win_color.end(), colours.begin());
  // Several viewers can be open at once; only the one that found full-screen mode off turns it on,
  // and the flag makes its destructor the one that ends it.
  if (!IsFullScreen()) {
    BeginFullScreen();
    owns_screen_buffer_ = true;
  }
  help_context = kNoHelpTopic;
  shadow = WindowShadow();
  accept_command = CMD_SELECT;
  scroll_bar_.SetState(1, 1);
  title = title_text;
  std::unique_ptr<SortedCollection> list = SortedCollection::Create(100, 50, true);
  if (list) {
    list->SetCompare(&TextItemOrder);
    items_ = std::move(list);
  }
  // base_rect_ keeps the full outer rectangle, while rect_ is narrowed for the frame. The height
  // is already the number of item rows, since the title row is not counted in a difference: rows 1
  // to 20 give 19 items, or 18 in the old style.
  base_rect_ = rect_;
  if (old_style_) --rect_.height;
  visible_rows = rect_.height;
  HideCursor();
}

ListViewer::~ListViewer() {
  items_.reset();
  if (window_.IsOpen()) CloseFramedWindow(window_);
  // Called here although ~Panel would do it too: ~Panel runs after this body, when full-screen
  // mode may already have ended, and the children and drawing state have to go before that.
  ReleasePanel();
  if (owns_screen_buffer_) EndFullScreen();
}

void ListViewer::Idle() {
  Panel::Idle();
}

void ListViewer::Draw() {
  Panel::Draw();
}

void ListViewer::Open() {
  if (!window_.IsOpen()) {
    rect_ = base_rect_;
    if (old_style_) --rect_.height;
    {
      ScopedWindowShadow use(shadow);
      OpenShadowedArea(rect_.x1, rect_.y1, rect_.x2, rect_.y2, window_);
    }
    // Capturing this is sound because Panel cannot be copied, so the viewer stays at one address,
    // and window_ is its own member.
    window_.SetRebuild([this] { Relayout(); });
    SetWindow(rect_.x1, rect_.y1 + 1, rect_.x2, rect_.y2);
    ClearWindow(' ', colours[2]);
    // The frame takes the first column and the last row, so rect_ gives them up here; Show steps
    // back out by the same amounts to draw the frame.
    if (old_style_) {
      ++rect_.x1;
      --rect_.y2;
    }
  }
  SetWindow(rect_.x1 + 1, rect_.y1 + 1, rect_.x2, rect_.y2);
  // Ends one column short of rect_.x2, which belongs to the scroll bar and its own zones.
  SetZone(rect_.x1, rect_.y1 + 1, rect_.x2 - 1, rect_.y2, kMouseZoneKey);
  DrawAllRows();
  top_skip = 0;
}

// Replaces the command of the event just read and posts it again under the same key. A key that is
// neither bound nor a matching letter keeps the command it came with. Ins on a list without marks
// does too, and is not tried as a letter.
void ListViewer::GetEvent() {
  WaitEvent();
  const EventSlot& e = CurrentEvent();
  const KeyCode key = e.event_key;
  Command command = e.event_command;
  const auto bound = std::find_if(std::begin(kViewerKeys), std::end(kViewerKeys),
                                  [key](const ViewerKey& k) { return k.key == key; });
  if (bound != std::end(kViewerKeys)) {
    if (!bound->needs_marks || marks) command = bound->command;
  } else if (ScanOf(key) != 0 && CharOf(key) != 0 && letter_search && items_) {
    if (const std::int32_t pos = FirstLetterMatch(CharOf(key)); pos != 0) {
      found = pos;
      command = CMD_JUMP_FOUND;
    }
  }
  PostEvent(key, command);
}

// Needs items_, which GetEvent checks first. Each call reads texts in order through the virtual
// TextOf until one matches, so a derived viewer is searched by the text it reports; empty texts
// are passed over because they have no first byte.
std::int32_t ListViewer::FirstLetterMatch(unsigned char ch) const {
  // Always from the top, so the same letter again lands on the same item.
  const unsigned char wanted = letter_search_ignore_case ? UpperChar(ch) : ch;
  const std::int32_t count = items_->Count();
  Text text;
  for (std::int32_t pos = 1; pos <= count; ++pos) {
    TextOf(pos, text);
    if (text.empty()) continue;
    const unsigned char first = letter_search_ignore_case ? UpperChar(text.byte(0)) : text.byte(0);
    if (first == wanted) return pos;
  }
  return 0;
}

void ListViewer::HandleEvent() {
  Dispatch();
  const EventSlot& e = CurrentEvent();
  // e refers to the shared slot, so a command posted by a handler is taken up in the next pass.
  // That is how SetMarked moves the bar: it posts CMD_LINE_DOWN and answers true, and the move
  // follows without another key. A move clears the event, which ends the loop.
  while (e.event_pending && HandleCommand(e.event_command)) {
  }
}

// CMD_CANCEL has no case on purpose of the loop: it falls to the default, stays in the event slot,
// and Run sees it there and ends.
bool ListViewer::HandleCommand(Command command) {
  switch (command) {
    case CMD_LINE_UP:
      if (current <= 1) return false;
      MoveTo(current - 1, bar_row - 1);
      return true;
    case CMD_LINE_DOWN:
      if (current >= item_count) return false;
      MoveTo(current + 1, bar_row + 1);
      return true;
    case CMD_SELECT:
    case CMD_SELECT_ALT:
      PostEvent(kEventDoneKey, command);
      return false;
    case CMD_PAGE_UP:
      return PageUp();
    case CMD_PAGE_DOWN:
      return PageDown();
    case CMD_FIRST:
      if (current <= 1) return false;
      MoveTo(1, 1);
      return true;
    case CMD_LAST:
      if (current >= item_count) return false;
      // The last item goes to the bottom row, or to its own row when the list is shorter than the
      // window: with 20 rows, 50 items put the bar on row 20 and 5 items on row 5.
      MoveTo(item_count, std::min<std::int32_t>(visible_rows, item_count));
      return true;
    case CMD_MOUSE_CLICK:
      return Click(MousePosition());
    case CMD_HELP:
      if (help_context != kNoHelpTopic) {
        // The hook gets the address of a copy, so nothing it writes there reaches help_context.
        HelpTopic topic = help_context;
        CallHelpHook(&topic);
      }
      return false;
    case CMD_JUMP_FOUND:
      if (current == found || found < 1 || found > item_count) return false;
      // The item found becomes the top row; near the end of the list this leaves empty rows below
      // the last item.
      MoveTo(found, 1);
      return true;
    case CMD_TOGGLE_MARK:
      return SetMarked(!IsMarked());
    default:
      return false;
  }
}

bool ListViewer::PageUp() {
  if (current <= 1) return false;
  if (current < visible_rows + 1) {
    MoveTo(1, 1);
  } else {
    const std::int32_t target = current - visible_rows;
    // When the target lies within the first page the bar takes the target's own row, which makes
    // the top item 1. With 10 rows, going up from item 15 gives target 5 on row 5; going up from
    // item 30 on row 4 gives item 20, still on row 4.
    MoveTo(target, target < visible_rows ? target : bar_row);
  }
  return true;
}

bool ListViewer::PageDown() {
  if (current >= item_count) return false;
  // A full page keeps the bar's row. Otherwise the last item is chosen: with 10 rows, 50 items and
  // the bar on item 45, the bar goes to row 50 - 45 + 1 = 6, so item 45 is at the top.
  if (current + visible_rows <= item_count) {
    MoveTo(current + visible_rows, bar_row);
  } else {
    // The old selection becomes the top row, unless everything fits.
    MoveTo(item_count, visible_rows >= item_count ? item_count : item_count - current + 1);
  }
  return true;
}

bool ListViewer::Click(MouseSpot m) {
  if (m.wheel != 0) {
    ScrollBy(m.wheel);
    return true;
  }
  // Item row 1 is the screen row just below rect_.y1, where the title is.
  const int clicked = m.row - rect_.y1;
  if (clicked < 1 || clicked > visible_rows) return false;
  // The pointer's single click only puts the bar on a row; the second click of a double
  // click chooses it, and so does a zone key fed as a key.
  const bool pointer_click = m.clicks >= 1 && !m.drag;
  if (clicked == bar_row) {
    if (m.drag || (m.clicks == 1 && !click_accepts)) return false;
    PostEvent(kEventDoneKey, accept_command);
    return false;
  }
  if (clicked < bar_row) {
    MoveTo(current - (bar_row - clicked), clicked);
  } else if (current + (clicked - bar_row) <= item_count) {
    MoveTo(current + (clicked - bar_row), clicked);
  } else {
    MoveTo(current, bar_row);  // below the last item: nothing moves
    return true;
  }
  // The post has to follow MoveTo, which clears the event. A drag only moves the bar, even in a
  // list where a click chooses.
  if (click_accepts && pointer_click) {
    PostEvent(kEventDoneKey, accept_command);
    return false;
  }
  return true;
}

// The old row is drawn in its plain colours first, while current and bar_row still point at it; a
// scroll then carries it along already unselected. Drawn later, the shifted rows would keep a
// second bar.
void ListViewer::MoveTo(std::int32_t position, std::int32_t bar) {
  const std::int32_t old_top = current - bar_row + 1;
  DrawRow();
  current = std::clamp<std::int32_t>(position, 1, std::max<std::int32_t>(item_count, 1));
  const std::int32_t rows = std::max<std::int32_t>(visible_rows, 1);
  // Callers may ask for a row outside the window. A line down from the bottom row asks for rows +
  // 1 and is cut to rows, so the top item grows by one and the list scrolls. Cutting to current as
  // well keeps the top at 1 or more: item 3 on row 8 becomes item 3 on row 3.
  bar_row = static_cast<std::int16_t>(std::clamp<std::int32_t>(bar, 1, std::min(rows, current)));
  const std::int32_t top = current - bar_row + 1;
  if (top == old_top + 1 || top == old_top - 1) {
    // One row further: the rows shift and only the one that comes into view is drawn.
    const bool down = top < old_top;
    if (down) {
      ScrollRowsDown();
      DrawRowAt(top, 1);
    } else {
      ScrollRowsUp();
      DrawRowAt(top + rows - 1, static_cast<int>(rows));
    }
  } else if (top != old_top) {
    DrawAllRows();
    // DrawAllRows has already drawn the selected row and cleared the event.
    return;
  }
  DrawSelectedRow();
  ClearEvent();
}

void ListViewer::ScrollBy(std::int32_t rows) {
  if (item_count < 1) {
    ClearEvent();
    return;
  }
  const std::int32_t shown = std::max<std::int32_t>(visible_rows, 1);
  const std::int32_t top = current - bar_row + 1;
  const std::int32_t last_top = std::max<std::int32_t>(item_count - shown + 1, 1);
  const std::int32_t new_top = std::clamp<std::int32_t>(top + rows, 1, last_top);
  std::int32_t target = current + (new_top - top);
  // Reached when the top could not move the full distance. With 100 items, 20 rows, top 80 and the
  // bar on item 85, a turn of 3 moves the top to 81 only; the bar still goes to item 88, from row
  // 6 to row 8.
  if (new_top - top != rows) target = std::clamp<std::int32_t>(current + rows, 1, item_count);
  MoveTo(target, target - new_top + 1);
}

void ListViewer::DrawRowAt(std::int32_t position, int r) {
  if (position < 1 || position > item_count) {
    DrawEmptyRow(r, RowWidth());
    return;
  }
  // DrawRow and what it calls read the item and row from current and bar_row, so both are lent to
  // the row being drawn and then put back. DrawAllRows does the same; an override of DrawRow must
  // not rely on changes it makes to them.
  const std::int32_t keep_current = current;
  const std::int16_t keep_bar = bar_row;
  current = position;
  bar_row = static_cast<std::int16_t>(r);
  DrawRow();
  current = keep_current;
  bar_row = keep_bar;
}

void ListViewer::PlaceCursor(int column, int row) {
  Panel::PlaceCursor(column, row);
}

TextItem* ListViewer::AddLine(std::string_view text) {
  if (!items_) return nullptr;
  std::unique_ptr<TextItem> item = TextItem::Create(text);
  if (!item) return nullptr;
  // The collection takes the item over only when Append succeeds. Until then the unique_ptr owns
  // it and destroys it on failure; the pointer returned afterwards is for looking, not for
  // deleting.
  if (!items_->Append(static_cast<Object*>(item.get()))) return nullptr;
  ++item_count;
  return item.release();
}

void ListViewer::SetList(std::unique_ptr<Collection> list) {
  // Destroys the collection held before, and with it the items it owns. The selection is not
  // touched here; Run cuts it to the new count.
  items_ = std::move(list);
  item_count = items_ ? items_->Count() : 0;
}

std::unique_ptr<Collection> ListViewer::ForgetList() {
  // Leaves items_ null: Constructed() answers false, AddLine adds nothing and TextOf gives an
  // empty text until SetList supplies another collection.
  return std::move(items_);
}

void ListViewer::SetOrder(OrderingFn routine) {
  if (items_) items_->SetCompare(routine);
}

bool ListViewer::IsMarked() const {
  if (!marks || current < 1) return false;
  const auto byte = static_cast<std::size_t>((current - 1) / 8);
  if (byte >= kMarkBytes) return false;
  // Item 10 is bit 1 of byte 1, since (10 - 1) / 8 = 1 and (10 - 1) % 8 = 1.
  return ((*marks)[byte] >> ((current - 1) % 8) & 1) != 0;
}

bool ListViewer::SetMarked(bool on) {
  if (!marks || current < 1) return false;
  const auto byte = static_cast<std::size_t>((current - 1) / 8);
  if (byte >= kMarkBytes) return false;
  DrawRow();
  const auto bit = static_cast<std::uint8_t>(1u << ((current - 1) % 8));
  if (on) {
    (*marks)[byte] = static_cast<std::uint8_t>((*marks)[byte] | bit);
  } else {
    (*marks)[byte] = static_cast<std::uint8_t>((*marks)[byte] & ~bit);
  }
  DrawSelectedRow();
  PostEvent(CurrentEvent().event_key, CMD_LINE_DOWN);
  return true;
}

std::int32_t ListViewer::Current() const {
  return current;
}

void ListViewer::CurrentText(Text& out) const {
  TextOf(current, out);
}

TextItem* ListViewer::CurrentItem() const {
  return items_ ? AsTextItem(items_->ItemAt(current)) : nullptr;
}

void ListViewer::TextOf(std::int32_t position, Text& out) const {
  out.clear();
  const TextItem* item = items_ ? AsTextItem(items_->ItemAt(position)) : nullptr;
  if (!item) return;
  item->GetText(out);
  if (out.size() > kTextCut) out.resize(kTextCut);
}

// The window is left open on return, so a caller can run the list again without a flicker of the
// background, and Close takes it away. An empty list returns before anything is shown.
std::int32_t ListViewer::Run() {
  if (marks && clear_marks_on_run) marks->fill(0);
  item_count = items_ ? items_->Count() : 0;
  if (item_count == 0) {
    current = 0;
    return 0;
  }
  // The list may have changed since the last run.
  current = std::clamp<std::int32_t>(current, 1, item_count);
  const std::int32_t rows = std::max<std::int32_t>(visible_rows, 1);
  bar_row = static_cast<std::int16_t>(
      std::clamp<std::int32_t>(bar_row, 1, std::min<std::int32_t>(rows, current)));

  Show();

  EventSlot& e = CurrentEvent();
  do {
    scroll_bar_.SetState(static_cast<std::uint32_t>(item_count),
                         static_cast<std::uint32_t>(current));
    scroll_bar_.Draw();
    // Drops a command that the last pass refused, so it cannot be taken for the next one.
    ClearEvent();
    HandleEvent();
  } while (e.event_command != CMD_CANCEL && e.event_key != kEventDoneKey);

  // The next Run cuts this 0 up to 1, so after a cancel the list starts at its first item unless a
  // position is set.
  if (e.event_command == CMD_CANCEL) current = 0;
  return Current();
}

// A position past the first page is shown on the bottom row: with 20 rows, position 35 stands on
// row 20 below items 16 to 34. A position outside the list leaves the earlier selection in force.
std::int32_t ListViewer::RunAt(std::int32_t position) {
  top_skip = 0;
  item_count = items_ ? items_->Count() : 0;
  if (position > 0 && position <= item_count) {
    current = position;
    if (position <= visible_rows) {
      bar_row = static_cast<std::int16_t>(position);
    } else {
      bar_row = visible_rows;
      top_skip = position - visible_rows;
    }
  }
  return Run();
}

void ListViewer::Show() {
  if (!window_.IsOpen()) {
    Draw();
  } else {
    SetWindow(rect_.x1 + 1, rect_.y1 + 1, rect_.x2, rect_.y2);
    DrawAllRows();
  }

  if (old_style_) {
    SetWindow(rect_.x1 - 1, rect_.y1, rect_.x2, rect_.y2 + 1);
    const Text framed = title.empty() ? Text() : Text(" ") + title + " ";
    DrawFrame(framed, SingleFrame, colours[0], colours[1]);
  } else {
    SetWindow(rect_.x1, rect_.y1, rect_.x2, rect_.y1);
    DrawRepeated(1, 1, rect_.width + 1, colours[0], ' ');
    DrawText(2, 1, title, colours[0]);
  }

  // Drawing the title changed the output window; the item window and the cursor on the bar are put
  // back before the key loop starts.
  SetWindow(rect_.x1 + 1, rect_.y1 + 1, rect_.x2, rect_.y2);
  DrawSelectedRow();
}

void ListViewer::Relayout() {
  // Laid out from inside a key wait: the event being read is not this drawing's business.
  const EventSlot event = CurrentEvent();
  const KeyCode last_key = LastKey();
  // The placement changes base_rect_, from which rect_ and the scroll bar are derived, so a later
  // Close and Open use the new place too.
  if (placement_) placement_(base_rect_);
  rect_ = base_rect_;
  if (old_style_) --rect_.height;
  visible_rows = rect_.height;
  scroll_bar_ = ScrollBar(
      ScrollBarRect(base_rect_.x1, base_rect_.y1, base_rect_.x2, base_rect_.y2, old_style_));
  item_count = items_ ? items_->Count() : 0;
  if (item_count > 0) {
    current = std::clamp<std::int32_t>(current, 1, item_count);
    const std::int32_t rows = std::max<std::int32_t>(visible_rows, 1);
    // The bar stays on its row while that still fits, and no rows stay empty while items
    // above are hidden.
    std::int32_t top = current - std::min<std::int32_t>(bar_row, rows) + 1;
    // With 30 items and a window grown from 10 rows to 25, item 25 on row 5 would keep top 21 and
    // leave rows empty; the top is cut to 30 - 25 + 1 = 6 and the bar goes to row 20.
    top = std::min(top, std::max<std::int32_t>(item_count - rows + 1, 1));
    top = std::max<std::int32_t>(top, 1);
    bar_row = static_cast<std::int16_t>(current - top + 1);
  }
  Show();
  scroll_bar_.SetState(static_cast<std::uint32_t>(item_count), static_cast<std::uint32_t>(current));
  scroll_bar_.Draw();
  SetWindow(rect_.x1 + 1, rect_.y1 + 1, rect_.x2, rect_.y2);
  PlaceCursor(1, bar_row);
  // Put back last, because the drawing above clears the event.
  CurrentEvent() = event;
  LastKey() = last_key;
}

void ListViewer::Close() {
  if (!window_.IsOpen()) return;
  CloseFramedWindow(window_);
  // The next opening starts again from the rectangle as constructed.
  rect_ = base_rect_;
  if (old_style_) --rect_.height;
}

int ListViewer::RowWidth() const {
  // The item window runs from x1 + 1 to x2, and its last column is the scroll bar's: x1 = 1 and x2
  // = 40 give 38 columns.
  return std::max(rect_.x2 - rect_.x1 - 1, 0);
}

// Pads or cuts the text to the row's width so that nothing of an earlier, longer text remains. The
// right mark shares the last text column and covers its character, so it is drawn after the text.
void ListViewer::DrawRowIn(Attribute indicator, Attribute text_colour) {
  const int width = RowWidth();
  if (width < 1 || bar_row < 1 || bar_row > visible_rows) return;
  SetWindow(rect_.x1 + 1, rect_.y1 + 1, rect_.x2, rect_.y2);
  Text text;
  CurrentText(text);
  // Columns 2..width; the scroll bar keeps the window's last column.
  text.resize(static_cast<std::size_t>(width - 1), ' ');
  const bool marked = IsMarked();
  DrawText(2, bar_row, text, text_colour);
  DrawRepeated(1, bar_row, 1, indicator, marked ? Ch(kMarkLeftChar) : ' ');
  if (marked) DrawRepeated(width, bar_row, 1, indicator, Ch(kMarkRightChar));
}

void ListViewer::DrawRow() {
  DrawRowIn(colours[2], IsMarked() ? colours[6] : colours[2]);
}

void ListViewer::DrawSelectedRow() {
  DrawRowIn(colours[3], IsMarked() ? colours[7] : colours[3]);
  PlaceCursor(1, bar_row);
}

void ListViewer::DrawEmptyRow(int row, int width) {
  if (width < 1) return;
  SetWindow(rect_.x1 + 1, rect_.y1 + 1, rect_.x2, rect_.y2);
  DrawRepeated(1, row, width, colours[2], ' ');
  if (!empty_row_text.empty() && width > 1) {
    DrawText(2, row, empty_row_text.view().substr(0, static_cast<std::size_t>(width - 1)),
             colours[2]);
  }
}

// Leaves the event cleared, so callers post a new one only after it.
void ListViewer::DrawAllRows() {
  const std::int32_t keep_current = current;
  const std::int16_t keep_bar = bar_row;
  const std::int32_t top = current - bar_row + 1;
  const int width = RowWidth();
  for (int r = 1; r <= visible_rows; ++r) {
    const std::int32_t pos = top + r - 1;
    if (pos < 1 || pos > item_count) {
      DrawEmptyRow(r, width);
    } else {
      current = pos;
      bar_row = static_cast<std::int16_t>(r);
      DrawRow();
    }
  }
  current = keep_current;
  bar_row = keep_bar;
  DrawSelectedRow();
  ClearEvent();
}

// Copies screen cells instead of drawing items again: with 10 rows, the cells of rows 1 to 9 are
// saved and put back on rows 2 to 10. The region stops before the scroll bar's column. A single
// row has nothing to shift, and its source region would end above its start.
void ListViewer::ScrollRowsDown() {
  if (visible_rows < 2 || RowWidth() < 1) return;
  ScopedWindowState keep;
  const int left = rect_.x1 + 1;
  const int right = rect_.x1 + RowWidth();
  const int top = rect_.y1 + 1;
  SetWindow(left, top, right, top + visible_rows - 2);
  const std::vector<std::uint8_t> cells = SaveRegion();
  SetWindow(left, top + 1, right, top + visible_rows - 1);
  RestoreRegion(cells);
}

// The mirror case: rows 2 to 10 go to rows 1 to 9, and MoveTo then draws row 10.
void ListViewer::ScrollRowsUp() {
  if (visible_rows < 2 || RowWidth() < 1) return;
  ScopedWindowState keep;
  const int left = rect_.x1 + 1;
  const int right = rect_.x1 + RowWidth();
  const int top = rect_.y1 + 1;
  SetWindow(left, top + 1, right, top + visible_rows - 1);
  const std::vector<std::uint8_t> cells = SaveRegion();
  SetWindow(left, top, right, top + visible_rows - 2);
  RestoreRegion(cells);
}

void ListViewer::SortLines() {
  // Positions are not carried over: current and the mark bits keep their numbers, and may stand
  // for other items after the sort.
  if (items_) items_->SortBy(&TextItemOrder);
}

}  // namespace kelmo
