/*
 * Runs menus on a scripted in-memory console and checks the screen, the answer and the current
 * event left behind. Keys are pushed first; Run then reads them until an item is chosen or the
 * menu is cancelled, and answers with the 1-based position in the menu that was run, or 0. The
 * fixture paints a patterned background and keeps a snapshot, and its teardown compares the screen
 * with it, so a window left behind fails the test. The event, the disabled commands, the help hook
 * and the mouse position are shared state outside the menu objects.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console/backend.h"
#include "console/color_scheme.h"
#include "console/control_file.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/window.h"
#include "support/screen_support.h"
#include "widgets/event.h"
#include "widgets/menu.h"

namespace kelmo {
namespace {

using test::At;
using test::CharKey;
using test::Snapshot;

constexpr int kRows = 25;
// Tag has command 2 but stands at position 3, because the separator takes position 2. Answers and
// commands are therefore checked separately.
constexpr Command kCmdName = 1, kCmdTag = 2, kCmdOff = 5, kCmdPlain = 6, kCmdFile = 7, kCmdUp = 10,
                  kCmdDown = 11, kCmdZed = 12;

// Shown in this order:
//   1 ~N~ame (Alt-N)  2 separator  3 ~T~ag  4 ~G~roup > (~U~p, ~D~own, ~M~ore > (~Z~ed))
//   5 Disabled ~X~    6 No hot (F5)  7 ~Ф~айл (a Cyrillic hot letter)
std::unique_ptr<MenuItem> SampleItems() {
  // Each builder takes the rest of its list as the last argument, so the lists are built from the
  // last item to the first. More is finished before the list of Group, and that before the main
  // list, since a parent takes over its children when it is created.
  auto more = NewMenuItem("~Z~ed", "", kNoHotKey, kCmdZed, 0, nullptr);
  auto group = NewSubMenu("~M~ore", 0, std::move(more), nullptr);
  group = NewMenuItem("~D~own", "", kNoHotKey, kCmdDown, 0, std::move(group));
  group = NewMenuItem("~U~p", "", kNoHotKey, kCmdUp, 0, std::move(group));
  auto list = NewMenuItem("~\x94~\xA0\xA9\xAB", "", kNoHotKey, kCmdFile, 0, nullptr);
  list = NewMenuItem("No hot", "F5", kKeyF5, kCmdPlain, 0, std::move(list));
  list = NewMenuItem("Disabled ~X~", "", kNoHotKey, kCmdOff, 0, std::move(list));
  list = NewSubMenu("~G~roup", 0, std::move(group), std::move(list));
  // 77 is the help context that the help test expects from this item; the other items have 0.
  list = NewMenuItem("~T~ag", "", kNoHotKey, kCmdTag, 77, std::move(list));
  list = NewMenuLine(std::move(list));
  list = NewMenuItem("~N~ame", "Alt-N", kKeyAltN, kCmdName, 0, std::move(list));
  return list;
}

class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console_ = &UseMemoryBackend(kRows);
    ResetControlSettings();
    WindowShadow() = true;
    DisabledCommands().reset();
    ClearEvent();
    // The letter moves on by one per column and by three per row, and the attribute changes with
    // the row, so a window restored a few cells off shows up. The first cell of row 0 is 'A' on
    // 0x17, the first of row 1 is 'D' on 0x18.
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kScreenColumns; ++c)
        PutText(c, r, std::string(1, static_cast<char>('A' + (r * 3 + c) % 26)),
                static_cast<Attribute>(0x17 + r % 3));
    SetWindow(1, 1, 80, kRows);
    before_ = Snapshot(kRows);
  }
  void TearDown() override {
    DisabledCommands().reset();
    HelpHook() = nullptr;
    // Locals of a test body are destroyed before TearDown runs, so a menu still open at the end of
    // a test has to give the screen back from its destructor for this to hold.
    EXPECT_TRUE(Snapshot(kRows) == before_) << "the screen differs from the screen before";
  }

  // The window stays open after Run returns, which lets the tests read its cells and call Run
  // again on the same menu.
  std::unique_ptr<MenuWindow> Sample(const char* title = "Sort") {
    auto m = std::make_unique<MenuWindow>(5, 3, 5, 3, title);
    m->AdoptItems(SampleItems());
    return m;
  }
  // x and y are 1-based as in At, while RowText and substr count from 0: Text(8, 4, 4) reads row 3
  // from offset 7.
  std::string Text(int x, int y, std::size_t n) const {
    return console_->RowText(y - 1).substr(static_cast<std::size_t>(x - 1), n);
  }

  MemoryConsole* console_ = nullptr;
  std::vector<Cell> before_;
};

TEST_F(MenuTest, LayoutFitsTheWidestItemAndDrawsDetailSeparatorAndColours) {
  auto m = Sample();
  console_->PushKey(kKeyEsc);
  EXPECT_EQ(m->Run(), 0);
  // Widest: "Disabled X" and two blanks and the separator, 13 columns.
  EXPECT_EQ(m->width, 13);
  EXPECT_EQ(m->shown_count, 7);
  // The rectangle ends one past the contents: x2 is 5 + 13 + 1, and y2 is 3 + 7 + 1 for the seven
  // shown items, separator included.
  EXPECT_EQ(m->Rect().x2, 19);
  EXPECT_EQ(m->Rect().y2, 11);
  // The frame one column in from the body; items from the second interior column.
  EXPECT_EQ(At(6, 3).ch, 0xC9);
  EXPECT_EQ(At(21, 3).ch, 0xBB);
  EXPECT_EQ(At(6, 11).ch, 0xC8);
  EXPECT_EQ(Text(11, 3, 6), " Sort ");
  EXPECT_EQ(Text(8, 4, 4), "Name");
  EXPECT_EQ(Text(15, 4, 5), "Alt-N");  // ends in the last item column
  EXPECT_EQ(Text(8, 6, 3), "Tag");
  EXPECT_EQ(Text(18, 7, 2), " \x10");  // submenu triangle
  EXPECT_EQ(At(6, 5).ch, 0xC3);        // separator joins the frame
  EXPECT_EQ(At(13, 5).ch, 0xC4);
  EXPECT_EQ(At(21, 5).ch, 0xB4);
  // Hot letters in the hot colour; the selection was cancelled, item 1 drawn highlighted.
  EXPECT_EQ(At(8, 6), (Cell{'T', 0x74}));
  EXPECT_EQ(At(9, 6), (Cell{'a', 0x70}));
  EXPECT_EQ(At(8, 4), (Cell{'N', 0x24}));
  EXPECT_EQ(At(9, 4), (Cell{'a', 0x20}));
  EXPECT_EQ(At(19, 7).attr, 0x74);
  // One character per shown item, zero where there is no hot letter. It is built from a character
  // list because a string literal would end at the first zero. The last item keeps the Latin
  // letter of its key, 'A', instead of the Cyrillic one.
  const std::string expected_hot = {'N', '\0', 'T', 'G', 'X', '\0', 'A'};
  EXPECT_EQ(m->hot_letters.str(), expected_hot);
}

TEST_F(MenuTest, MenusKeepInsideTheScreen) {
  {
    // 40 columns wide at column 50: moved left to end at column 72.
    auto m = std::make_unique<MenuWindow>(50, 2, 50, 2, "");
    // 37 characters and the same 3 extra columns as in the sample menu give width 40. With x2 held
    // at 72, x1 becomes 72 - 40 - 1 = 31, and the frame starts one column further, at 32.
    m->AdoptItems(NewMenuItem(std::string(37, 'w'), "", kNoHotKey, 1, 0, nullptr));
    console_->PushKey(kKeyEsc);
    m->Run();
    EXPECT_EQ(m->width, 40);
    EXPECT_EQ(m->Rect().x1, 31);
    EXPECT_EQ(m->Rect().x2, 72);
    EXPECT_EQ(At(32, 2).ch, 0xC9);
  }
  {
    // Five items from row 22 would end on row 28: moved up to end on row 24.
    auto m = std::make_unique<MenuWindow>(10, 22, 10, 22, "");
    std::unique_ptr<MenuItem> list;
    // Built from item 5 down to item 1, as each new item goes in front of the list. With y2 held
    // at 24 and five items shown, y1 is 24 - 5 - 1 = 18.
    for (int i = 5; i >= 1; --i)
      list = NewMenuItem("Item " + std::to_string(i), "", kNoHotKey, 1, 0, std::move(list));
    m->AdoptItems(std::move(list));
    console_->PushKey(kKeyEsc);
    m->Run();
    EXPECT_EQ(m->Rect().y1, 18);
    EXPECT_EQ(m->Rect().y2, 24);
    EXPECT_EQ(m->shown_count, 5);
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(Text(13, 18 + i, 6), "Item " + std::to_string(i));
    EXPECT_EQ(At(11, 24).ch, 0xC8);
  }
}

// One scripted run: the keys, the answer of Run and the command the event must then hold. For a
// choice made in a submenu the answer is still the position in the top menu, 4 for Group, and only
// the command tells which inner item it was.
struct KeyCase {
  const char* name;
  std::vector<KeyCode> keys;
  std::uint8_t answer;
  Command command;
};

TEST_F(MenuTest, KeysSelectAndActivate) {
  const unsigned char cyr_t = CyrillicOfLatin('T');  // the T key in the Russian layout
  const KeyCase cases[] = {
      {"Up on the first item wraps to the last", {kKeyUp, kKeyEnter}, 7, kCmdFile},
      {"Down skips the separator", {kKeyDown, kKeyEnter}, 3, kCmdTag},
      {"Down on the last item wraps to the first", {kKeyEnd, kKeyDown, kKeyEnter}, 1, kCmdName},
      {"Up over the separator", {kKeyDown, kKeyUp, kKeyEnter}, 1, kCmdName},
      {"PgDn and PgUp", {kKeyPgDn, kKeyPgUp, kKeyEnter}, 1, kCmdName},
      {"hot letter", {CharKey('t')}, 3, kCmdTag},
      {"hot letter upper case", {CharKey('T')}, 3, kCmdTag},
      {"hot letter in the other layout", {CharKey(cyr_t)}, 3, kCmdTag},
      {"Cyrillic hot letter by its Latin key", {CharKey('a')}, 7, kCmdFile},
      {"Cyrillic hot letter typed", {CharKey(0xE4)}, 7, kCmdFile},
      {"hot key of an item without a hot letter", {kKeyF5}, 6, kCmdPlain},
      {"Alt hot key", {kKeyAltN}, 1, kCmdName},
      {"unknown keys do nothing", {CharKey('q'), kKeyF9, CharKey('t')}, 3, kCmdTag},
      {"Esc", {kKeyDown, kKeyEsc}, 0, CMD_CANCEL},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new menu for each case puts the highlight back on the first item, from which the key
    // sequences are counted.
    auto m = Sample();
    for (KeyCode k : c.keys) console_->PushKey(k);
    EXPECT_EQ(m->Run(), c.answer);
    EXPECT_EQ(CurrentEvent().event_command, c.command);
    // Keys left over would mean that Run ended too early, and they would spill into the next case.
    EXPECT_EQ(console_->ScriptLeft(), 0u);
  }
}

// A hot letter normally activates its item at once; on a disabled item it only moves the highlight
// there.
TEST_F(MenuTest, DisabledCommandIsDrawnDisabledAndDoesNothing) {
  DisabledCommands().set(kCmdOff);
  auto m = Sample();
  // Its hot letter reaches it, Enter does nothing, the menu goes on.
  console_->PushKeys({CharKey('x'), kKeyEnter, kKeyEsc});
  EXPECT_EQ(m->Run(), 0);
  EXPECT_EQ(m->ItemAtPosition(5)->kind, kMenuDisabled);
  EXPECT_EQ(At(8, 8), (Cell{'D', 0x28}));  // selected disabled
  // The same menu is run again while still open: x goes to item 5, Down to item 6, and Enter
  // answers 6. Item 5 is then drawn unselected, with its hot letter in the same colour as the rest
  // of its text.
  console_->PushKeys({CharKey('x'), kKeyDown, kKeyEnter});
  EXPECT_EQ(m->Run(), 6);
  EXPECT_EQ(CurrentEvent().event_command, kCmdPlain);
  EXPECT_EQ(At(8, 8), (Cell{'D', 0x78}));
  EXPECT_EQ(At(17, 8), (Cell{'X', 0x78}));
}

TEST_F(MenuTest, EscClosesOneSubmenuLevelAtATime) {
  auto m = Sample();
  console_->PushKey(CharKey('t'));
  ASSERT_EQ(m->Run(), 3);
  // The answer has left the highlight on Tag, so this picture is the reference for the cases below
  // that also answer 3.
  const std::vector<Cell> plain = Snapshot(kRows);

  // Group opens to the right, on the row below it.
  console_->PushKeys({CharKey('g'), CharKey('t')});
  // Group has the hot letters U, D and M, so 't' is unknown there and goes up to the parent, which
  // closes the submenu and answers 3.
  EXPECT_EQ(m->Run(), 3);
  EXPECT_EQ(m->ChildCount(), 0u);  // the hot letter of the parent closed it

  const KeyCase cases[] = {
      {"Esc closes the submenu", {CharKey('g'), kKeyEsc, CharKey('t')}, 3, kCmdTag},
      {"item of the submenu", {CharKey('g'), CharKey('d')}, 4, kCmdDown},
      {"Enter in the submenu", {CharKey('g'), kKeyDown, kKeyEnter}, 4, kCmdDown},
      {"inner Esc closes only the inner one",
       {CharKey('g'), CharKey('m'), kKeyEsc, CharKey('u')},
       4,
       kCmdUp},
      {"two Esc close both",
       {CharKey('g'), CharKey('m'), kKeyEsc, kKeyEsc, CharKey('t')},
       3,
       kCmdTag},
      {"three Esc cancel", {CharKey('g'), CharKey('m'), kKeyEsc, kKeyEsc, kKeyEsc}, 0, CMD_CANCEL},
      {"innermost item", {CharKey('g'), CharKey('m'), CharKey('z')}, 4, kCmdZed},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (KeyCode k : c.keys) console_->PushKey(k);
    EXPECT_EQ(m->Run(), c.answer);
    EXPECT_EQ(CurrentEvent().event_command, c.command);
    EXPECT_EQ(console_->ScriptLeft(), 0u);
    // Only with this answer is the highlight on Tag as in the reference picture; with another one
    // the screens differ anyway.
    if (c.answer == 3) {
      EXPECT_TRUE(Snapshot(kRows) == plain) << "a submenu was left on the screen";
    }
    // A choice inside a submenu leaves that submenu open, so it is closed here and the next case
    // starts at the top level with its 'g'.
    m->DestroyChildren();
  }
}

TEST_F(MenuTest, SubmenuOpensBesideTheParent) {
  auto m = Sample();
  // Stop inside the submenu: the script ends with a key that only the submenu knows.
  console_->PushKeys({CharKey('g'), CharKey('u')});
  EXPECT_EQ(m->Run(), 4);
  // The submenu window starts at x1 + width = 18, on row 8 (below row 7 of Group).
  EXPECT_EQ(At(19, 8).ch, 0xC9);
  // The offsets are those of the parent: text starts three columns right of x1, 18 + 3 = 21, and
  // the items follow the frame row 8, so Up, Down and More are on rows 9, 10 and 11.
  EXPECT_EQ(Text(21, 9, 2), "Up");
  EXPECT_EQ(Text(21, 11, 4), "More");
}

HelpTopic g_topic = 0;
void RecordHelp(HelpTopic* topic) {
  g_topic = *topic;
}

TEST_F(MenuTest, HelpKeysCallTheHookForItemsWithAContext) {
  HelpHook() = &RecordHelp;
  g_topic = 0;
  auto m = Sample();
  // F1 is pressed on Name, whose context is 0, and Alt-F1 on Tag, which Down reaches over the
  // separator, so the last recorded topic must be 77. Help does not end the menu, and Enter still
  // answers 3.
  console_->PushKeys({kKeyF1, kKeyDown, kKeyAltF1, kKeyEnter});
  EXPECT_EQ(m->Run(), 3);
  EXPECT_EQ(g_topic, 77u);
}

TEST_F(MenuTest, MouseClickActivatesTheClickedItem) {
  auto m = Sample();
  // A click is a position together with the mouse key in the script, and the position has to be
  // set before Run reads that key. Items start on row 4, so row 6 is item 3.
  MousePosition() = {9, 6};  // the Tag row
  console_->PushKey(kMouseZoneKey);
  EXPECT_EQ(m->Run(), 3);
  EXPECT_EQ(CurrentEvent().event_command, kCmdTag);
  MousePosition() = {9, 5};  // the separator: ignored
  console_->PushKeys({kMouseZoneKey, kKeyEsc});
  EXPECT_EQ(m->Run(), 0);
  // TearDown does not reset the mouse position, so the test does it itself.
  MousePosition() = {};
}

TEST_F(MenuTest, EmptyMenuAnswersZeroWithoutDrawing) {
  MenuWindow m(5, 3, 5, 3, "Empty");
  console_->PushKey(kKeyEnter);
  EXPECT_EQ(m.Run(), 0);
  EXPECT_FALSE(m.IsOpen());
  // The Enter is still in the script, which shows that Run returned without reading a key.
  EXPECT_EQ(console_->ScriptLeft(), 1u);
}

TEST_F(MenuTest, ItemTextsAreCutAndListsFreeCleanly) {
  auto item = NewMenuItem(std::string(80, 'a'), std::string(70, 'b'), kNoHotKey, 1, 0, nullptr);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->text.size(), kMenuTextMax);
  EXPECT_EQ(item->detail.size(), kMenuTextMax);
  MenuWindow m(1, 1, 1, 1, std::string(40, 't'));
  EXPECT_EQ(m.title.size(), kMenuTitleMax);
  // A long list goes without deep recursion.
  std::unique_ptr<MenuItem> list;
  // Each new line takes over the list built so far, so 200000 nodes hang one from another. Freeing
  // them by nested destructors would need a stack level for each node.
  for (int i = 0; i < 200000; ++i) list = NewMenuLine(std::move(list));
  DestroyItems(std::move(list));
}

TEST_F(MenuTest, DestroyWithItemsClosesTheWindowAndFreesTheList) {
  auto m = Sample();
  console_->PushKey(CharKey('t'));
  m->Run();
  EXPECT_TRUE(m->IsOpen());
  // The window outlives Run, so it has to be closed explicitly. The MenuWindow object itself
  // survives this call, and its destructor later runs with the window closed and the list empty.
  m->DestroyWithItems();
  EXPECT_FALSE(m->IsOpen());
  EXPECT_EQ(m->FirstItem(), nullptr);
  EXPECT_TRUE(Snapshot(kRows) == before_);
}

TEST_F(MenuTest, KeyTranslationTable) {
  struct Case {
    const char* name;
    KeyCode key;
    Command command;
  };
  const Case cases[] = {
      {"Esc", kKeyEsc, CMD_CANCEL},
      {"Enter", kKeyEnter, CMD_SELECT},
      {"F1", kKeyF1, CMD_HELP},
      {"Home", kKeyHome, CMD_FIRST},
      {"PgUp", kKeyPgUp, CMD_FIRST},
      {"Up", kKeyUp, CMD_LINE_UP},
      {"End", kKeyEnd, CMD_LAST},
      {"PgDn", kKeyPgDn, CMD_LAST},
      {"Down", kKeyDown, CMD_LINE_DOWN},
      {"Alt-F1", kKeyAltF1, CMD_HELP_ALT},
      {"mouse zone", kMouseZoneKey, CMD_MOUSE_CLICK},
      {"the keyboard's FF00", kKeyFF00, CMD_KEY_FF00},
      {"Ctrl-Enter is not a menu key", kKeyCtrlEnter, CMD_NONE},
      {"Ins is not a menu key", kKeyIns, CMD_NONE},
      {"a letter", CharKey('t'), CMD_NONE},
  };
  // GetEvent can be tried on its own, without items and without opening the window. A key that has
  // no command still gives a pending event with CMD_NONE and the key in it, so a letter is not
  // lost.
  MenuWindow m(5, 3, 5, 3, "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this a case could pass on the pending flag, key or command left by the case before
    // it.
    ClearEvent();
    console_->PushKey(c.key);
    m.GetEvent();
    EXPECT_TRUE(CurrentEvent().event_pending);
    EXPECT_EQ(CurrentEvent().event_key, c.key);
    EXPECT_EQ(CurrentEvent().event_command, c.command);
  }
  ClearEvent();
}

TEST_F(MenuTest, ColoursComeFromTheMenuSet) {
  // Frame, title, item, item hot, selected, selected hot, disabled, disabled hot, selected
  // disabled, selected disabled hot: all different here.
  MutableColors().menu_color = {0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F, 0x71, 0x02, 0x13, 0x24};
  DisabledCommands().set(kCmdOff);
  auto m = Sample();
  console_->PushKey(kKeyEsc);
  EXPECT_EQ(m->Run(), 0);
  EXPECT_EQ(At(6, 3), (Cell{0xC9, 0x1A}));
  EXPECT_EQ(At(6, 6), (Cell{0xBA, 0x1A}));
  EXPECT_EQ(At(6, 5), (Cell{0xC3, 0x3C}));  // the separator joins in the item colour
  EXPECT_EQ(At(12, 3), (Cell{'S', 0x2B}));
  // Item 1 highlighted (drawn last), the others plain.
  EXPECT_EQ(At(7, 4), (Cell{' ', 0x5E}));
  EXPECT_EQ(At(8, 4), (Cell{'N', 0x6F}));
  EXPECT_EQ(At(9, 4), (Cell{'a', 0x5E}));
  // This N belongs to the detail text Alt-N, so it gets the plain selected colour, while the N of
  // Name in column 8 gets the hot one.
  EXPECT_EQ(At(19, 4), (Cell{'N', 0x5E}));
  EXPECT_EQ(At(20, 4), (Cell{' ', 0x5E}));  // the row's fill reaches the frame
  EXPECT_EQ(At(8, 6), (Cell{'T', 0x4D}));
  EXPECT_EQ(At(9, 6), (Cell{'a', 0x3C}));
  EXPECT_EQ(At(7, 6), (Cell{' ', 0x3C}));
  EXPECT_EQ(At(8, 8), (Cell{'D', 0x71}));
  EXPECT_EQ(At(17, 8), (Cell{'X', 0x02}));
  // The disabled item selected.
  console_->PushKeys({CharKey('x'), kKeyEsc});
  EXPECT_EQ(m->Run(), 0);
  EXPECT_EQ(At(8, 8), (Cell{'D', 0x13}));
  EXPECT_EQ(At(17, 8), (Cell{'X', 0x24}));
}

TEST_F(MenuTest, WrapAroundSkipsSeparatorsAtTheEnds) {
  struct Case {
    const char* name;
    std::vector<KeyCode> keys;
    std::uint8_t answer;
  };
  // A, B, separator: the separator at the end is never selected by the arrows.
  const Case cases[] = {
      {"Up from the first", {kKeyUp, kKeyEnter}, 2},
      {"Down from the last item", {kKeyDown, kKeyDown, kKeyEnter}, 1},
      {"Up twice", {kKeyUp, kKeyUp, kKeyEnter}, 1},
  };
  // From A, Up passes over the separator at position 3 and lands on B. Down twice goes to B and
  // then over the separator back to A.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = NewMenuLine(nullptr);
    list = NewMenuItem("B", "", kNoHotKey, 2, 0, std::move(list));
    list = NewMenuItem("A", "", kNoHotKey, 1, 0, std::move(list));
    MenuWindow m(5, 3, 5, 3, "");
    m.AdoptItems(std::move(list));
    for (KeyCode k : c.keys) console_->PushKey(k);
    EXPECT_EQ(m.Run(), c.answer);
    // A is item 1 with command 1 and B is item 2 with command 2, so one number serves for both
    // checks.
    EXPECT_EQ(CurrentEvent().event_command, c.answer);
  }
}

TEST_F(MenuTest, ItemsBeyondTheShownCountCannotBeReached) {
  // 25 rows: at most 20 items are shown.
  std::unique_ptr<MenuItem> list;
  for (int i = 22; i >= 1; --i) {
    // Item 21 has the hot letter Q and item 22 the hot key F5; both lie beyond the 20 shown.
    // Command and position are the same number here.
    const std::string text = i == 21 ? std::string("~Q~uit") : "Item " + std::to_string(i);
    list = NewMenuItem(text, "", i == 22 ? kKeyF5 : kNoHotKey, static_cast<Command>(i), 0,
                       std::move(list));
  }
  auto m = std::make_unique<MenuWindow>(5, 1, 5, 1, "");
  m->AdoptItems(std::move(list));
  // Q and F5 must do nothing, End goes to item 20 and Enter answers it. Had a hidden item reacted,
  // the answer would be 21 or 22.
  console_->PushKeys({CharKey('q'), kKeyF5, kKeyEnd, kKeyEnter});
  EXPECT_EQ(m->Run(), 20);
  EXPECT_EQ(m->shown_count, 20);
  EXPECT_EQ(CurrentEvent().event_command, 20);
  EXPECT_EQ(m->Rect().y2, 22);
  // Up from the first item wraps to the last shown item, not to the last one in the list.
  console_->PushKeys({kKeyHome, kKeyUp, kKeyEnter});
  EXPECT_EQ(m->Run(), 20);
}

TEST_F(MenuTest, EscCancelsEvenWhenAnItemHasItAsItsHotKey) {
  // Leave is item 2 with command 9. If hot keys were looked up before Esc, Run would answer 2 with
  // command 9 instead of 0 with CMD_CANCEL.
  auto list = NewMenuItem("Leave", "", kKeyEsc, 9, 0, nullptr);
  list = NewMenuItem("Stay", "", kNoHotKey, 8, 0, std::move(list));
  MenuWindow m(5, 3, 5, 3, "");
  m.AdoptItems(std::move(list));
  console_->PushKey(kKeyEsc);
  EXPECT_EQ(m.Run(), 0);
  EXPECT_EQ(CurrentEvent().event_command, CMD_CANCEL);
}

TEST_F(MenuTest, CharacterFourIsDrawnWithoutAdvancing) {
  // A leading 4 lands in the margin column; the text after it starts in column 2.
  MenuWindow m(5, 3, 5, 3, "");
  // The 4 and the four letters of Open make five characters, and 3 extra columns give the width of
  // 8. The O stands in column 8, where it would be without the leading 4, and is still found as
  // the hot letter.
  m.AdoptItems(NewMenuItem("\x04~O~pen", "", kNoHotKey, 1, 0, nullptr));
  console_->PushKey(kKeyEsc);
  m.Run();
  EXPECT_EQ(m.width, 8);  // the 4 counts in the width
  EXPECT_EQ(At(7, 4), (Cell{4, 0x20}));
  EXPECT_EQ(At(8, 4), (Cell{'O', 0x24}));
  EXPECT_EQ(Text(9, 4, 3), "pen");
  EXPECT_EQ(m.hot_letters.str(), "O");
}

}  // namespace
}  // namespace kelmo
