/*
 * Builds linked lists of menu entries and shows one in a framed window, where keys and the mouse
 * choose an entry. Run draws the menu, then calls HandleEvent until an entry is activated or the
 * menu is cancelled. Draw fills a table and a string of hot letters, both indexed by position
 * minus one, and the event code looks entries up through them. Submenus are child panels that
 * borrow their list from the parent's item. All menus share one MenuDone flag and one event slot,
 * so activating an entry in a submenu also ends the parent's loop.
 */
#include "widgets/menu.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

#include "console/color_scheme.h"
#include "console/status_line.h"

namespace kelmo {

namespace {

constexpr unsigned char kLine = 196;
constexpr unsigned char kSubmenuMark = 16;
constexpr char kPartSeparator = '\0';
// A character with this value is drawn without moving on a column, so it lands in the cell of the
// character before it.
constexpr unsigned char kNoAdvance = 4;
constexpr std::string_view kSeparatorJunctions = "\xC3\xC4\xB4";

char Ch(unsigned char c) {
  return static_cast<char>(c);
}

std::unique_ptr<MenuItem> NewItem() {
  try {
    return std::make_unique<MenuItem>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

Text Cut(std::string_view t, std::size_t n) {
  return Text(t.substr(0, std::min(t.size(), n)));
}

// A disabled entry can hold the highlight but not be activated, which is left to Activate to
// refuse. Null counts as not selectable, so results of ItemAtPosition can be passed straight in.
bool Selectable(const MenuItem* item) {
  return item &&
         (item->kind == kMenuCommand || item->kind == kMenuSubmenu || item->kind == kMenuDisabled);
}

}  // namespace

MenuItem::~MenuItem() {
  // Each step takes the next node out before its owner is deleted, so that node's own destructor
  // finds no successor and does not recurse along the list. Submenus still recurse, once per
  // nesting level.
  std::unique_ptr<MenuItem> rest = std::move(next);
  while (rest) rest = std::move(rest->next);
}

std::unique_ptr<MenuItem> NewMenuItem(std::string_view text, std::string_view detail,
                                      KeyCode hot_key, Command command, HelpTopic help_context,
                                      std::unique_ptr<MenuItem> next) {
  std::unique_ptr<MenuItem> item = NewItem();
  // On this return the list passed in as next is still owned by the parameter and is freed with
  // it.
  if (!item) return nullptr;
  item->kind = kMenuCommand;
  item->text = Cut(text, kMenuTextMax);
  item->detail = Cut(detail, kMenuTextMax);
  item->hot_key = hot_key;
  item->command = command;
  item->help_context = help_context;
  item->next = std::move(next);
  return item;
}

std::unique_ptr<MenuItem> NewSubMenu(std::string_view text, HelpTopic help_context,
                                     std::unique_ptr<MenuItem> first,
                                     std::unique_ptr<MenuItem> next) {
  std::unique_ptr<MenuItem> item = NewItem();
  if (!item) return nullptr;
  item->kind = kMenuSubmenu;
  item->text = Cut(text, kMenuTextMax);
  item->submenu = std::move(first);
  item->help_context = help_context;
  item->next = std::move(next);
  return item;
}

std::unique_ptr<MenuItem> NewMenuLine(std::unique_ptr<MenuItem> next) {
  std::unique_ptr<MenuItem> item = NewItem();
  if (!item) return nullptr;
  item->kind = kMenuSeparator;
  item->next = std::move(next);
  return item;
}

void DestroyItems(std::unique_ptr<MenuItem> first) {
  first.reset();
}

bool& MenuDone() {
  static bool done = false;
  return done;
}

std::bitset<256>& DisabledCommands() {
  static std::bitset<256> set;
  return set;
}

// --- MenuWindow. ---

MenuWindow::MenuWindow(int xa, int ya, int xb, int yb, std::string_view title_text)
    : Panel(xa, ya, xb, yb) {
  Construct(title_text);
  ForgetItems();
}

MenuWindow::MenuWindow(int xa, int ya, int xb, int yb, std::string_view title_text, MenuItem* first)
    : Panel(xa, ya, xb, yb), first_item_(first) {
  Construct(title_text);
}

void MenuWindow::Construct(std::string_view title_text) {
  // Draw overwrites rect_ with the place it settles on, so Relayout needs the original corner to
  // start from.
  origin_ = rect_;
  title = Cut(title_text, kMenuTitleMax);
  selected = 1;
  std::copy(Colors().menu_color.begin(), Colors().menu_color.end(), colours.begin());
  // During construction a virtual call reaches this class's version, so an override of Init or
  // SetDefaultFrame in a derived class does not run from here.
  Init();
  SetDefaultFrame();
  MenuDone() = false;
}

MenuWindow::~MenuWindow() {
  CloseMenu();
}

void MenuWindow::CloseMenu() {
  // DestroyWithItems closes the menu before the destructor does, and the flag makes the second
  // call do nothing. Draw clears it again, since a redrawn menu has a window to close.
  if (closed_) return;
  closed_ = true;
  ReleasePanel();
  CloseFramedWindow(window_);
}

void MenuWindow::Idle() {
  Panel::Idle();
}

void MenuWindow::Open() {
  Panel::Open();
}

void MenuWindow::PlaceCursor(int column, int row) {
  Panel::PlaceCursor(column, row);
}

void MenuWindow::Init() {}

void MenuWindow::SetDefaultFrame() {
  frame_chars = DoubleFrame;
}

void MenuWindow::SetFrame(const FrameChars& chars) {
  frame_chars = chars;
}

void MenuWindow::ForgetItems() {
  first_item_ = nullptr;
}

void MenuWindow::ItemsDestroyed() {}

void MenuWindow::SetItems(MenuItem* first) {
  // Frees a list adopted earlier. The position table and shown_count are refilled by Draw, which
  // must run before the new items can be selected.
  owned_items_.reset();
  first_item_ = first;
}

void MenuWindow::AdoptItems(std::unique_ptr<MenuItem> first) {
  owned_items_ = std::move(first);
  first_item_ = owned_items_.get();
}

void MenuWindow::CopyColours(const MenuWindow& other) {
  colours = other.colours;
}

void MenuWindow::DestroyWithItems() {
  // The window and its submenus go first because submenus hold plain pointers into this list. The
  // table is emptied before the items it points to are freed.
  CloseMenu();
  first_item_ = nullptr;
  item_table_.fill(nullptr);
  shown_count = 0;
  owned_items_.reset();
  ItemsDestroyed();
}

MenuItem* MenuWindow::ItemAtPosition(int position) const {
  // Positions count from 1. Zero is a legal argument, because selected is 0 after a cancelled Run.
  if (position < 1 || position > shown_count) return nullptr;
  return item_table_[static_cast<std::size_t>(position - 1)];
}

// Joins both columns in one string with a zero byte between them: "~O~pen" with detail "F3"
// becomes "~O~pen", two blanks, the zero byte, "F3". DrawItemAt splits it there again, so the text
// must be handled by length and not as a C string.
void MenuWindow::GetItemText(const MenuItem& item, bool with_detail, Text& out) const {
  out.clear();
  switch (item.kind) {
    case kMenuSeparator:
      out.append(3, Ch(kLine));
      if (with_detail) {
        out += kPartSeparator;
        out.append(3, Ch(kLine));
      }
      return;
    case kMenuSubmenu:
      out = item.text;
      if (with_detail) {
        out += "  ";
        out += kPartSeparator;
        // The tildes switch to the hot colour and back, so the submenu mark is drawn in the hot
        // colour.
        out += " ~";
        out += Ch(kSubmenuMark);
        out += '~';
      }
      return;
    default:
      out = item.text;
      if (with_detail) {
        out += "  ";
        out += kPartSeparator;
        out += item.detail;
      }
      return;
  }
}

void MenuWindow::Draw() {
  if (window_.IsOpen()) {
    // Drawn again: the old window goes first so the backgrounds stay in stack order.
    DestroyChildren();
    CloseFramedWindow(window_);
  }
  closed_ = false;

  // Blanks are added only where missing, so drawing again does not widen the title. A 30-character
  // title without blanks grows to 32 and is cut back to 30, losing its last character and the
  // closing blank.
  if (!title.empty()) {
    if (title.front() != ' ') title.insert(0, " ");
    if (title.back() != ' ') title += ' ';
    if (title.size() > kMenuTitleMax) title.resize(kMenuTitleMax);
  }

  int count = 0;
  int widest = 0;
  Text display;
  for (MenuItem* item = first_item_; item; item = item->next.get()) {
    ++count;
    // The new kind is stored in the item itself, so clearing the command's bit later does not turn
    // the entry back into a command.
    if (item->kind == kMenuCommand && item->command < 256 && DisabledCommands()[item->command]) {
      item->kind = kMenuDisabled;
    }
    GetItemText(*item, true, display);
    // Items that will not fit on the screen are measured too, so the width can come from an entry
    // that is not shown.
    widest = std::max(widest, LabelWidth(display));
  }
  width = static_cast<std::uint8_t>(std::min(widest, 255));
  // With 25 rows at most 20 items are shown; from 50 rows on, the table size of 45 is the limit.
  const int limit = std::clamp(ScreenRows() - 5, 0, static_cast<int>(kMenuTableSize));
  shown_count = static_cast<std::uint8_t>(std::min(count, limit));

  int x1 = rect_.x1;
  int y1 = rect_.y1;
  int x2 = x1 + width + 1;
  int y2 = y1 + shown_count + 1;
  // The frame and its shadow stay on the screen.
  const int right_limit = ScreenColumns() - 8;
  // On 80 columns the limit is 72. A menu 20 wide at column 60 would end at 81, so it moves to
  // columns 51 to 72.
  if (x2 > right_limit) {
    x1 = std::max(1, right_limit - 1 - width);
    x2 = x1 + width + 1;
  }
  const int bottom = ScreenRows() - 1;
  if (y2 > bottom) {
    const int height = y2 - y1;
    y2 = bottom;
    y1 = std::max(1, y2 - height);
  }
  // Click and the placing of submenus work from rect_, so it must hold the final position.
  SetRect(rect_, x1, y1, x2, y2);

  OpenFramedWindow(x1, y1, x2, y2, colours[0], colours[1], frame_chars, title, window_);
  // The callback keeps a pointer to this object, so the window has to be closed before the object
  // goes away.
  window_.SetRebuild([this] { Relayout(); });
  interior_ = OutputWindow();
  SetZone(x1, y1, x2, y2, 0);
  SetZone(x1 + 3, y1, x1 + 5, y1, kKeyEsc);
  // These are the bounds Click tests for, so the two must change together.
  SetZone(x1 + 2, y1 + 1, x2 + 1, y2 - 1, kMouseZoneKey);

  item_table_.fill(nullptr);
  hot_letters.clear();
  MenuItem* item = first_item_;
  for (int i = 1; i <= shown_count && item; ++i, item = item->next.get()) {
    item_table_[static_cast<std::size_t>(i - 1)] = item;
    GetItemText(*item, true, display);
    const std::size_t sep = display.find(kPartSeparator);
    const Text left = display.substr(0, sep == Text::npos || sep == 0 ? sep : sep - 1);
    // One character is added for every shown item, separators included, to keep the index in step
    // with the position: index 2 is position 3.
    hot_letters += static_cast<char>(LatinOf(HotLetterOf(left)));
    DrawItemAt(i, false);
  }
  // A selection still in range survives a redraw. The 0 left by a cancelled Run becomes 1 here.
  if (selected < 1 || selected > shown_count) selected = 1;
  DrawSelectedHighlighted();
}

void MenuWindow::Relayout() {
  DestroyChildren();
  rect_ = origin_;
  if (placement_) placement_(rect_);
  Draw();
}

// Unlike MoveTarget this does not wrap. With command, separator, command, a step of 2 from
// position 1 skips to 3, finds nothing beyond and stays there.
void MenuWindow::StepBy(int items) {
  const int step = items < 0 ? -1 : 1;
  int pos = selected;
  for (int left = std::abs(items); left > 0; --left) {
    int next = pos + step;
    while (next >= 1 && next <= shown_count && !Selectable(ItemAtPosition(next))) next += step;
    if (next < 1 || next > shown_count) break;
    pos = next;
  }
  if (pos != selected) MoveTo(pos);
}

void MenuWindow::MoveTo(int position) {
  // With no items the clamp below would get an upper bound under its lower one, which is
  // undefined.
  if (shown_count == 0) return;
  // Has to run before selected changes, as it redraws whatever position selected names.
  DrawSelectedNormal();
  selected = static_cast<std::uint8_t>(std::clamp(position, 1, static_cast<int>(shown_count)));
  DrawSelectedHighlighted();
}

void MenuWindow::DrawItemAt(int position, bool highlighted) {
  const MenuItem* item = ItemAtPosition(position);
  if (!item) return;
  SetWindow(interior_.left + 1, interior_.top + 1, interior_.right + 1, interior_.bottom + 1);
  const bool disabled = item->kind == kMenuDisabled;
  // Index of the normal colour, with the hot one right after it: a highlighted disabled item uses
  // 8 and 9.
  const std::size_t pair = highlighted ? (disabled ? 8 : 4) : (disabled ? 6 : 2);
  Text display;
  GetItemText(*item, true, display);
  const std::size_t sep = display.find(kPartSeparator);
  if (sep == Text::npos) {
    DrawItemText(display, position, colours[pair], colours[pair + 1]);
    return;
  }
  // The left part must come first, because drawing it blanks the whole row and would wipe out the
  // detail. The right part keeps its zero byte, which tells DrawItemText to align it right.
  DrawItemText(display.substr(0, sep == 0 ? 0 : sep - 1), position, colours[pair],
               colours[pair + 1]);
  DrawItemText(display.substr(sep), position, colours[pair], colours[pair + 1]);
}

void MenuWindow::DrawItemText(std::string_view text, int row, Attribute colour, Attribute hot) {
  // The second character is tested because the right half of a separator starts with the zero
  // byte. Both halves therefore end up here.
  if (text.size() >= 2 && static_cast<unsigned char>(text[1]) == kLine) {
    DrawSeparator(row, kSeparatorJunctions, colour);
    return;
  }
  int column = 1;
  if (!text.empty() && text.front() == kPartSeparator) {
    text.remove_prefix(1);
    const int label = LabelWidth(text);
    // The column moves on before each character is drawn, so a 2-wide label in a width of 20
    // starts from 18 and fills columns 19 and 20.
    column = label > width ? width : width - label;
  }
  const int edge = OutputWindow().Width();
  if (edge >= column) DrawRepeated(column, row, edge - column + 1, colour, ' ');
  Attribute attr = colour;
  for (const char c : text) {
    if (c == '~') {
      attr = attr == colour ? hot : colour;
      continue;
    }
    if (static_cast<unsigned char>(c) != kNoAdvance) ++column;
    DrawRepeated(column, row, 1, attr, c);
  }
}

void MenuWindow::DrawSelectedNormal() {
  DrawItemAt(selected, false);
}

void MenuWindow::DrawSelectedHighlighted() {
  DrawItemAt(selected, true);
}

void MenuWindow::GetEvent() {
  WaitEvent();
  EventSlot& e = CurrentEvent();
  Command command = e.event_command;
  switch (e.event_key) {
    case kKeyEsc:
      command = CMD_CANCEL;
      break;
    case kKeyEnter:
      command = CMD_SELECT;
      break;
    case kKeyF1:
      command = CMD_HELP;
      break;
    case kKeyHome:
    case kKeyPgUp:
      command = CMD_FIRST;
      break;
    case kKeyUp:
      command = CMD_LINE_UP;
      break;
    case kKeyEnd:
    case kKeyPgDn:
      command = CMD_LAST;
      break;
    case kKeyDown:
      command = CMD_LINE_DOWN;
      break;
    case kKeyAltF1:
      command = CMD_HELP_ALT;
      break;
    case kMouseZoneKey:
      command = CMD_MOUSE_CLICK;
      break;
    default:
      break;
  }
  // The key is posted along with the command because HotLetterOrKey still needs it. Keys not
  // listed above keep the command they came with.
  PostEvent(e.event_key, command);
}

void MenuWindow::Activate() {
  MenuItem* item = ItemAtPosition(selected);
  if (!item || item->kind == kMenuDisabled || item->kind == kMenuSeparator) {
    ClearEvent();
    return;
  }
  if (item->kind == kMenuSubmenu) {
    DestroyChildren();
    auto sub =
        std::make_unique<MenuWindow>(rect_.x1 + width, rect_.y1 + selected + 1, rect_.x1 + width,
                                     rect_.y1 + selected + 1, "", item->submenu.get());
    sub->CopyColours(*this);
    sub->SetFrame(frame_chars);
    sub->Draw();
    AddChild(std::move(sub));
    ClearEvent();
    return;
  }
  // The event stays pending for the caller of Run to read, while the flag ends the loops of this
  // menu and its parents.
  PostEvent(item->hot_key, item->command);
  MenuDone() = true;
}

bool MenuWindow::HotLetterOrKey() {
  EventSlot& e = CurrentEvent();
  int position = 0;
  const unsigned char ch = CharOf(e.event_key);
  if (ch != 0) {
    const unsigned char latin = LatinOf(ch);
    // Entries without a Latin hot letter may have stored a zero, so zero must not be searched for.
    if (latin != 0) {
      const std::size_t at = hot_letters.find(static_cast<char>(latin));
      if (at != Text::npos) position = static_cast<int>(at) + 1;
    }
  }
  // Hot keys are tried only when no letter matched, and only for enabled commands. A cancel is
  // left out so that it can still close the menu.
  if (position == 0 && e.event_command != CMD_CANCEL) {
    for (int i = 1; i <= shown_count; ++i) {
      const MenuItem* item = ItemAtPosition(i);
      if (item && item->kind == kMenuCommand && item->hot_key == e.event_key) {
        position = i;
        break;
      }
    }
  }
  if (position == 0) return false;
  DestroyChildren();
  MoveTo(position);
  // HandleEvent goes round its loop again and activates the entry through CMD_SELECT.
  PostEvent(e.event_key, CMD_SELECT);
  return true;
}

void MenuWindow::HandleEvent() {
  Dispatch();
  EventSlot& e = CurrentEvent();
  // A cancel that reaches a menu with an open submenu closes just that submenu. Clearing the event
  // keeps Run from ending as well.
  if (e.event_pending && e.event_command == CMD_CANCEL && HasChildren()) {
    DestroyChildren();
    ClearEvent();
  }
  while (e.event_pending && !MenuDone()) {
    switch (e.event_command) {
      case CMD_LINE_UP:
      case CMD_LINE_DOWN:
      case CMD_FIRST:
      case CMD_LAST: {
        const int target = MoveTarget(e.event_command);
        // An empty menu leaves a line move to the menu it opened from.
        if (target < 0) return;
        if (target > 0) MoveTo(target);
        ClearEvent();
        return;
      }
      case CMD_SELECT:
        Activate();
        break;
      case CMD_MOUSE_CLICK:
        Click(MousePosition());
        return;
      case CMD_HELP: {
        const MenuItem* item = ItemAtPosition(selected);
        // The event is left pending, so a parent menu can answer with its own help topic.
        if (!item || item->help_context == kNoHelpTopic) return;
        // The hook gets the address of a copy, so anything it writes there does not reach the
        // item.
        HelpTopic topic = item->help_context;
        CallHelpHook(&topic);
        ClearEvent();
        return;
      }
      case CMD_HELP_ALT:
        PostEvent(kKeyF1, CMD_HELP);
        break;
      default:
        if (!HotLetterOrKey()) return;
        break;
    }
  }
}

int MenuWindow::MoveTarget(Command command) const {
  // Returns 0 when the highlight is already there, so HandleEvent clears the event without
  // redrawing.
  if (command == CMD_FIRST || command == CMD_LAST) {
    const int target = command == CMD_FIRST ? 1 : shown_count;
    return target == selected ? 0 : target;
  }
  if (shown_count == 0) return -1;
  // Round from one end to the other, over separators.
  const int step = command == CMD_LINE_UP ? -1 : 1;
  int pos = selected;
  // Bounding the tries by the item count ends the search even if nothing is selectable. Up from 1
  // in a menu of five gives 0, which wraps to 5.
  for (int tries = 0; tries < shown_count; ++tries) {
    pos += step;
    if (pos < 1) pos = shown_count;
    if (pos > shown_count) pos = 1;
    if (Selectable(ItemAtPosition(pos))) break;
  }
  return pos;
}

void MenuWindow::Click(MouseSpot m) {
  // Handled before the bounds test, so the wheel works wherever the pointer is.
  if (m.wheel != 0) {
    StepBy(m.wheel);
    ClearEvent();
    return;
  }
  if (m.column < rect_.x1 + 2 || m.column > rect_.x2 + 1 || m.row < rect_.y1 + 1 ||
      m.row > rect_.y2 - 1) {
    return;
  }
  // The frame takes row y1, so the row just below it is position 1.
  const int pos = m.row - rect_.y1;
  const MenuItem* item = ItemAtPosition(pos);
  if (m.drag) {
    // The highlight follows the pointer; only a click chooses.
    if (Selectable(item) && pos != selected) MoveTo(pos);
    ClearEvent();
    return;
  }
  DestroyChildren();
  if (!item || item->kind == kMenuSeparator) return;
  if (pos != selected) {
    MoveTo(pos);
    ClearEvent();
  }
  Activate();
}

std::uint8_t MenuWindow::Run() {
  if (!first_item_) {
    // An empty menu has nothing to offer: answer as if cancelled.
    ClearEvent();
    selected = 0;
    return 0;
  }
  // A menu may run again after an activation.
  MenuDone() = false;
  Draw();
  // A reference to the shared slot, so the loop condition sees events posted during HandleEvent.
  EventSlot& e = CurrentEvent();
  do {
    ClearEvent();
    HandleEvent();
  } while (!MenuDone() && e.event_command != CMD_CANCEL);
  // For an entry chosen in a submenu, the returned position is that of the submenu's entry in this
  // menu; the command itself is in the event slot.
  if (e.event_command == CMD_CANCEL || e.event_key == kKeyEsc) selected = 0;
  return selected;
}

}  // namespace kelmo
