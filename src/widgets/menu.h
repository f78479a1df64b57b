// Pop-up menus: a framed window listing a linked list of items, each posting a command,
// opening a submenu to its right, or being a separator or a disabled entry. Selection by
// arrows, mouse, the highlighted letter (in either keyboard layout) or an item's hot key.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/text.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/window.h"
#include "widgets/event.h"
#include "widgets/list_viewer.h"

namespace kelmo {

enum MenuItemKind : std::uint8_t {
  kMenuCommand = 0,
  kMenuSubmenu = 1,
  kMenuSeparator = 2,
  kMenuDisabled = 3,
};

inline constexpr std::size_t kMenuTextMax = 60;
inline constexpr std::size_t kMenuTitleMax = 30;
inline constexpr std::size_t kMenuTableSize = 45;
// A hot key no keyboard produces.
inline constexpr KeyCode kNoHotKey = 0xFFF7;

// One entry of a menu list. The list owns its items through `next`, and a submenu item owns
// its submenu's list.
struct MenuItem {
  std::uint8_t kind = kMenuCommand;
  std::unique_ptr<MenuItem> next;
  HelpTopic help_context = kNoHelpTopic;
  Text text;    // at most 60 characters; "~" before the hot letter
  Text detail;  // commands and disabled items: right-aligned second text (a shortcut label)
  std::unique_ptr<MenuItem> submenu;  // submenu items: the submenu's first item
  KeyCode hot_key = kNoHotKey;
  Command command = CMD_NONE;

  MenuItem() = default;
  ~MenuItem();  // iterative, so a long list cannot exhaust the stack
  MenuItem(const MenuItem&) = delete;
  MenuItem& operator=(const MenuItem&) = delete;
};

// Lists are built back to front: each new item points at the one built before it, so the
// last built is shown first. None when memory is short (the rest of the list is freed).
std::unique_ptr<MenuItem> NewMenuItem(std::string_view text, std::string_view detail,
                                      KeyCode hot_key, Command command, HelpTopic help_context,
                                      std::unique_ptr<MenuItem> next);
std::unique_ptr<MenuItem> NewSubMenu(std::string_view text, HelpTopic help_context,
                                     std::unique_ptr<MenuItem> first,
                                     std::unique_ptr<MenuItem> next);
std::unique_ptr<MenuItem> NewMenuLine(std::unique_ptr<MenuItem> next);
void DestroyItems(std::unique_ptr<MenuItem> first);

// Set when a command item is activated; cleared by the menu constructors.
bool& MenuDone();
// Command items whose command is below 256 and set here are shown and handled as disabled.
std::bitset<256>& DisabledCommands();

class MenuWindow : public Panel {
 public:
  // Only the top-left corner of the rectangle counts; Draw computes the rest.
  MenuWindow(int xa, int ya, int xb, int yb, std::string_view title);
  // With a list the menu does not own (submenus).
  MenuWindow(int xa, int ya, int xb, int yb, std::string_view title, MenuItem* first);
  // Child submenus close, the state comes back, the window closes. A list handed over with
  // AdoptItems is freed too.
  ~MenuWindow() override;

  void Idle() override;
  // Layout, window, all items.
  void Draw() override;
  void Open() override;
  void GetEvent() override;
  void HandleEvent() override;
  void PlaceCursor(int column, int row) override;

  // Closes the menu now and frees its list (adopted or not: the caller gives it up), then
  // calls ItemsDestroyed.
  virtual void DestroyWithItems();
  // The selected position (0 after a cancel); event_command holds the activated command.
  virtual std::uint8_t Run();
  virtual void DrawItemText(std::string_view text, int row, Attribute colour, Attribute hot);
  virtual void Init();
  virtual void SetDefaultFrame();
  virtual void SetFrame(const FrameChars& chars);
  virtual void ForgetItems();
  virtual void GetItemText(const MenuItem& item, bool with_detail, Text& out) const;
  virtual void DrawSelectedNormal();
  virtual void DrawSelectedHighlighted();
  virtual void ItemsDestroyed();

  // Shows the list; the caller keeps it.
  void SetItems(MenuItem* first);
  // Shows the list and owns it from now on.
  void AdoptItems(std::unique_ptr<MenuItem> first);
  void CopyColours(const MenuWindow& other);

  MenuItem* FirstItem() const { return first_item_; }
  MenuItem* ItemAtPosition(int position) const;
  bool IsOpen() const { return window_.IsOpen(); }

  std::uint8_t selected = 1;
  std::uint8_t width = 0;
  std::uint8_t shown_count = 0;
  // Frame, title, item, item hot, selected, selected hot, disabled, disabled hot, selected
  // disabled, selected disabled hot.
  std::array<Attribute, 10> colours{};
  Text title;
  FrameChars frame_chars = DoubleFrame;
  Text hot_letters;

 private:
  void Construct(std::string_view title_text);
  // Removes the highlight, selects the position (cut to the shown items) and highlights it.
  void MoveTo(int position);
  // The wheel: the highlight goes that many selectable items down (up when negative), stopping
  // at the ends.
  void StepBy(int items);
  // After a resize: open submenus close, the menu is placed and drawn again.
  void Relayout();
  // Where a move command puts the highlight: 0 when it stays, -1 when there is nothing to move.
  int MoveTarget(Command command) const;
  // A click chooses the item under it, a drag moves the highlight, the wheel steps.
  void Click(MouseSpot m);
  void Activate();
  void CloseMenu();
  void DrawItemAt(int position, bool highlighted);
  bool HotLetterOrKey();
  std::array<MenuItem*, kMenuTableSize> item_table_{};
  MenuItem* first_item_ = nullptr;
  std::unique_ptr<MenuItem> owned_items_;
  SavedWindow window_;
  WindowRect interior_;  // inside the frame, where the items are drawn
  PanelRect origin_;     // as constructed; Draw may move the window to keep it on screen
  bool closed_ = false;
};

}  // namespace kelmo
