/*
 * Runs the area manager's dialogs against a console held in memory and checks what they draw and
 * what they change. A test pushes its keys first and then calls the dialog, which reads them until
 * it closes. The screen can't be seen from outside while the dialog is open, so a hook that is
 * called when a wait for a key begins takes the picture, which the test inspects afterwards. The
 * dialogs work on the shared area database, which the fixture fills before a test and empties
 * after it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "areadb/area_record.h"
#include "areadb/database.h"
#include "areadb/sorting.h"
#include "areaui/area_dialogs.h"
#include "areaui/area_list.h"
#include "base/collection.h"
#include "console/backend.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/status_line.h"
#include "support/screen_support.h"
#include "support/test_support.h"
#include "widgets/event.h"
#include "widgets/list_viewer.h"

namespace kelmo {
namespace {

using Screenshot = std::vector<std::string>;
using Names = std::vector<std::string>;

constexpr int kRows = 25;
// A key without a meaning of its own in these windows, for those that close on any key.
constexpr KeyCode kAnyKey = LetterKey('q');

Screenshot Capture() {
  return test::ScreenText(kRows);
}

// The screen while the first key is waited for: the window under test.
Screenshot* first_wait = nullptr;
// The key a click on each cell of the bottom row stands for, at the same moment.
std::vector<KeyCode> bottom_zones;
void RecordFirstWait(IdleClient&) {
  // Only an empty target is filled, so later waits don't overwrite the first picture. Clearing
  // shot_ arms the hook again for another dialog in the same test.
  if (first_wait && first_wait->empty()) {
    *first_wait = Capture();
    bottom_zones.clear();
    // The zones are read here because they belong to the open dialog. By the time it has returned,
    // the bottom row stands for something else.
    for (int c = 0; c < kScreenColumns; ++c) bottom_zones.push_back(ZoneAt(c, kRows - 1));
  }
}

struct Placed {
  int row = -1;
  int column = -1;  // 0-based, -1 when not shown
};
// Gives the first match from the top, so a text that occurs twice is found at its upper place.
// When nothing matches, row stays -1, which is why the tests check for row >= 0.
Placed Find(const Screenshot& s, std::string_view text) {
  for (std::size_t r = 0; r < s.size(); ++r) {
    const std::size_t c = s[r].find(text);
    if (c != std::string::npos) return {static_cast<int>(r), static_cast<int>(c)};
  }
  return {};
}

class AreaDialogsTest : public ::testing::Test {
 protected:
  // Some tests call this and TearDown themselves for each case of a loop, so it has to set up
  // everything again, including the empty picture and the unsorted state.
  void SetUp() override {
    console_ = &UseMemoryBackend(kRows);
    shot_.clear();
    first_wait = &shot_;
    client_.on_wait_start = &RecordFirstWait;
    RegisterIdleClient(&client_);
    TheAreaDatabase().area_table = Collection::Create(200, 200);
    TheAreaDatabase().node_list = StringCollection::Create(200, 100);
    TheAreaDatabase().table_modified = false;
    TheAreaDatabase().sorted_by = '\0';
  }
  void TearDown() override {
    ResetKeyboardState();
    // The global pointer refers to a member of this fixture and would dangle once the fixture is
    // gone.
    first_wait = nullptr;
    TheAreaDatabase().area_table.reset();
    TheAreaDatabase().node_list.reset();
  }

  // An ASSERT in here ends only this function. The calling test goes on without the area and fails
  // at its own checks.
  static void Add(std::string_view name, std::string_view comment, std::string_view aka,
                  std::string_view path, std::string_view group, std::string_view uplink) {
    AreaFields f;
    f.comment = comment;
    f.aka = aka;
    f.path = path;
    f.group = group;
    f.uplinks[0] = uplink;
    auto area = AreaRecord::Create(name, std::move(f), nullptr);
    ASSERT_TRUE(area);
    ASSERT_TRUE(TheAreaDatabase().area_table->Append(area.get()));
    // The table takes over the record only when Append has succeeded. Until then the unique_ptr
    // owns it, so a failed Append frees it, and giving it up afterwards prevents a second delete.
    area.release();
  }
  // Three areas whose six sort keys give six different orders.
  static void AddSortFixture() {
    // name, comment, aka, path, group, uplink
    Add("BBB", "charlie", "9:999/3", "/f/a/x", "B", "1:1/1");
    Add("CCC", "bravo", "9:999/1", "/f/b/x", "A", "1:1/3");
    Add("AAA", "alpha", "9:999/2", "/f/c/x", "C", "1:1/2");
  }
  static Names TableNames() {
    Names out;
    for (int i = 1; i <= TheAreaDatabase().area_table->Count(); ++i)
      out.emplace_back(TheAreaDatabase().area_table->At<AreaRecord>(i)->View());
    return out;
  }

  // The dialog's frame: the columns of its left and right border on the given row.
  static std::pair<int, int> Frame(const Screenshot& s, int row) {
    const std::string& r = s[static_cast<std::size_t>(row)];
    // 179 is the single vertical line in code page 437. The row has to contain a border: without
    // one, find returns npos and the columns are of no use.
    const auto left = r.find(static_cast<char>(179));
    const auto right = r.rfind(static_cast<char>(179));
    return {static_cast<int>(left), static_cast<int>(right)};
  }
  // True when the text stands in the middle of its row's frame (within one column).
  static bool Centred(const Screenshot& s, std::string_view text) {
    const Placed p = Find(s, text);
    if (p.row < 0) return false;
    const auto [left, right] = Frame(s, p.row);
    // With borders in columns 10 and 41 and a text of 17 characters at column 17, there are 6
    // blanks before it and 7 after. The 13 left over can't be split evenly, so a difference of one
    // still counts as centred.
    const int before = p.column - left - 1;
    const int after = right - (p.column + static_cast<int>(text.size()));
    return std::abs(before - after) <= 1;
  }

  // Points to the console that UseMemoryBackend returned; the fixture doesn't own it.
  MemoryConsole* console_ = nullptr;
  IdleClient client_;
  Screenshot shot_;
};

TEST(AreaDialogs, MemoryFigureIsGroupedByThousands) {
  struct Case {
    std::uint64_t bytes;
    std::string line;
  };
  // 999 and 1,000 lie on either side of the first comma. 2,147,483,647 is the largest signed
  // 32-bit number, and the two values after it no longer fit in 32 bits at all.
  const Case cases[] = {
      {0, "Memory available: 0 bytes"},
      {999, "Memory available: 999 bytes"},
      {1000, "Memory available: 1,000 bytes"},
      {1234567, "Memory available: 1,234,567 bytes"},
      {2147483647, "Memory available: 2,147,483,647 bytes"},
      // Beyond 32 bits, as a machine of today has.
      {3221225472ull, "Memory available: 3,221,225,472 bytes"},
      {68719476736ull, "Memory available: 68,719,476,736 bytes"},
  };
  for (const Case& c : cases) EXPECT_EQ(MemoryLine(c.bytes).str(), c.line);
}

TEST_F(AreaDialogsTest, AboutShowsItsCentredLinesAndClosesOnAnyKey) {
  // The key has to be queued before the dialog is called, because ShowAbout returns only after
  // reading one.
  console_->PushKey(kAnyKey);
  const Screenshot before = Capture();
  ShowAbout();
  // Together the two checks say that the window took exactly one key: none is left over, and none
  // was asked for after the script had ended.
  EXPECT_EQ(console_->ScriptLeft(), 0u);
  EXPECT_EQ(console_->EndOfScriptKeys(), 0);
  EXPECT_TRUE(Find(shot_, " About ").row >= 0);
  for (std::string_view line : {"Kelmo areas manager/EDitor v.3.3", "Built for Linux",
                                "Copyright (C) the Kelmo-ED developers"}) {
    EXPECT_TRUE(Centred(shot_, line)) << line;
  }
  // One version, the one --version prints.
  for (const std::string& row : shot_) EXPECT_EQ(row.find("Version"), std::string::npos) << row;
  const Placed memory = Find(shot_, "Memory available: ");
  ASSERT_GE(memory.row, 0);
  const std::string& row = shot_[static_cast<std::size_t>(memory.row)];
  std::smatch m;
  // The figure depends on the machine, so only its form is checked: one to three digits, then
  // groups of three.
  ASSERT_TRUE(
      std::regex_search(row, m, std::regex("Memory available: [0-9]{1,3}(,[0-9]{3})* bytes")))
      << row;
  EXPECT_TRUE(Centred(shot_, m.str()));
  // Lines 0, 2, 4 and 6 with an empty line between each.
  EXPECT_EQ(Find(shot_, "Built for").row, Find(shot_, "Kelmo areas").row + 2);
  EXPECT_EQ(memory.row, Find(shot_, "Built for").row + 4);
  EXPECT_EQ(Capture(), before) << "the screen comes back";
}

TEST_F(AreaDialogsTest, HelpWindowsShowTheirLinesLeftAligned) {
  struct Case {
    void (*show)();
    std::string title;
    std::string centred;  // the one centred line, or empty
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {&ShowListHelp,
       " Help ",
       "Command keys",
       {"<ESC>    - exit,          <F1>     - this help,",
        "<Alt-A>  - about,         <letter> - jump to area,",
        "<Ctrl-F> - find by name or comment, again: next,", "", "<F4>     - GROUPs filter,",
        "<F5>     - AKAs filter,", "<F6>     - UPLINKs filter,", "<F7>     - DOWNLINKs filter,", "",
        "<Alt-S>  - sort filearea name,", "<Enter>  - property filearea,",
        "<DEL>    - delete filearea."}},
      {&ShowEditorHelp,
       " Help ",
       "Command keys",
       {"<Enter>  - save & exit,      <ESC>    - exit,",
        "<PageUp> - prev area,        <PageDn> - next area,",
        "<Up>, <Down>           - previous, next field,",
        "<Ctrl-Up>, <Ctrl-PgUp> - first field (Path),",
        "<Ctrl-Down>, <Ctrl-PgDn> - last field (Flags),", "", "<Ins>    - insert or overwrite,",
        "<Ctrl-Y> - clear the field,", "<Ctrl-B> - copy string to clipboard,",
        "<Ctrl-K> - insert string from clipboard,", "", "<F3>     - view area files,",
        "<Alt-F>  - show Flags example value,", "<Alt-A>  - about."}},
      {&ShowFlagsHelp,
       " Message ",
       "",
       {"H - attribute hold", "D - attribute direct", "T - mode of operations with .tic files",
        "B - FileBox mode", "I - Bink-style mode", "W - \"Write Only\" status",
        "C - inclusion of CRC-32 count in TIC-files", "S - SEEN-BY on single lines",
        "E - REPLACE mode", "K - check of accepted files on duplicates", "U - AutoFix mode",
        "G - Passthrough mode", "Y - Symmetrical subscription mode"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left.front());
    // GoogleTest has called SetUp once already. Calling it again clears the picture, without which
    // the second window would be checked against the first one's screen.
    SetUp();
    console_->PushKey(kAnyKey);
    c.show();
    EXPECT_EQ(console_->ScriptLeft(), 0u);
    EXPECT_EQ(console_->EndOfScriptKeys(), 0);
    EXPECT_GE(Find(shot_, c.title).row, 0);
    int first_row = 0;
    if (!c.centred.empty()) {
      EXPECT_TRUE(Centred(shot_, c.centred));
      // The heading and the empty line below it put the first text line two rows further down. The
      // flags window has no heading, so its first line is looked up directly.
      first_row = Find(shot_, c.centred).row + 2;  // an empty line after the heading
    } else {
      first_row = Find(shot_, c.left.front()).row;
    }
    // The column of the first line is the measure for all others, which is what makes this a test
    // of left alignment.
    const int column = Find(shot_, c.left.front()).column;
    for (std::size_t i = 0; i < c.left.size(); ++i) {
      const int row = first_row + static_cast<int>(i);
      const std::string& shown = shot_[static_cast<std::size_t>(row)];
      if (c.left[i].empty()) {
        // Searching for an empty text would succeed anywhere, so for these lines the part between
        // the borders is checked for anything that isn't a blank. The width r - l - 1 leaves out
        // both border columns.
        const auto [l, r] = Frame(shot_, row);
        EXPECT_EQ(shown.substr(static_cast<std::size_t>(l + 1), static_cast<std::size_t>(r - l - 1))
                      .find_first_not_of(' '),
                  std::string::npos)
            << "row " << row << " should be empty";
      } else {
        // The text is compared at its exact place and not searched for, so a line shifted by one
        // column fails.
        EXPECT_EQ(shown.substr(static_cast<std::size_t>(column), c.left[i].size()), c.left[i])
            << "row " << row;
      }
    }
    TearDown();
  }
}

TEST_F(AreaDialogsTest, SortMenuSortsByTheChosenKey) {
  struct Case {
    int position;
    Names order;
    KeyCode hot_key;  // what the chosen item posts, with the command 265
  };
  const Case cases[] = {
      {1, {"AAA", "BBB", "CCC"}, 0xFFFB},  // name
      {2, {"AAA", "CCC", "BBB"}, 0xFFFA},  // comment
      {3, {"CCC", "AAA", "BBB"}, 0xFFF6},  // AKA
      {4, {"BBB", "CCC", "AAA"}, 0xFFF9},  // path
      {5, {"CCC", "BBB", "AAA"}, 0xFFF8},  // groups
      {6, {"BBB", "AAA", "CCC"}, 0xFFF7},  // uplinks
  };
  // The expected orders follow from the fixture. By AKA, for example, 9:999/1 is CCC, 9:999/2 is
  // AAA and 9:999/3 is BBB, which gives CCC, AAA, BBB.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    SetUp();
    AddSortFixture();
    // The bar starts on the first item of an unsorted table, so item 3 needs two steps down. If
    // SetUp didn't reset the sort state, the bar would start on the order of the previous case.
    for (int i = 1; i < c.position; ++i) console_->PushKey(kKeyDown);
    console_->PushKey(kKeyEnter);
    EXPECT_TRUE(SortMenu());
    EXPECT_EQ(TableNames(), c.order);
    EXPECT_FALSE(TheAreaDatabase().table_modified) << "the list decides about saving";
    // The choice is passed on as an event, not as a last key, so the Enter that made it must not
    // remain for the caller to act on a second time.
    EXPECT_EQ(LastKey(), 0);
    EXPECT_EQ(CurrentEvent().event_key, c.hot_key);
    EXPECT_EQ(CurrentEvent().event_command, CMD_NOTHING);
    TearDown();
  }
}

TEST_F(AreaDialogsTest, SortMenuLayoutAndEsc) {
  AddSortFixture();
  // The bar is moved before Esc to show that moving alone doesn't sort the table.
  console_->PushKeys({kKeyDown, kKeyEsc});
  const Screenshot before = Capture();
  EXPECT_FALSE(SortMenu());
  EXPECT_EQ(TableNames(), (Names{"BBB", "CCC", "AAA"}));
  EXPECT_EQ(Capture(), before) << "the menu and its status line are gone";
  // Top-left corner at column 25, row 12 (half the screen rows).
  // The framed window opened there keeps a margin column before its frame.
  EXPECT_EQ(static_cast<unsigned char>(shot_[11][25]), 201);
  // Rows in the picture count from 0, so row 12 of the screen is shot_[11]. The title may not
  // stand above that row, and the six items follow in picture rows 12 to 17.
  EXPECT_GE(Find(shot_, " Type of sort ").row, 11);
  const char* items[] = {"         sort by name        ", "       sort by comment       ",
                         "         sort by AKA         ", "         sort by path        ",
                         "        sort by groups       ", "        sort by uplinks      "};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Find(shot_, items[i]).row, 12 + i) << items[i];
  // The last row of the picture is kRows - 1, so this comparison pins the labels to the bottom
  // line.
  EXPECT_GE(Find(shot_, "Enter choose").row, kRows - 1);
  EXPECT_GE(Find(shot_, "ESC exit").row, kRows - 1);
}

// The menu marks the order the table is in and starts its bar there, whether the sort came
// from the menu or from -S; a table as read has no mark and the bar on the first item.
TEST_F(AreaDialogsTest, SortMenuMarksTheCurrentOrder) {
  // Indexed by position - 1, in the order of the menu items.
  constexpr KeyCode kHotKeys[] = {0xFFFB, 0xFFFA, 0xFFF6, 0xFFF9, 0xFFF8, 0xFFF7};
  struct Case {
    const char* command;  // -S on the command line; none: sorted from the menu
    int position;         // the item of that order; 0: not sorted
  };
  const Case cases[] = {
      {nullptr, 0}, {nullptr, 1}, {nullptr, 3}, {nullptr, 6}, {" -SG", 5}, {" -SC", 2}, {" -SP", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.command ? c.command : "menu") << " " << c.position);
    SetUp();
    AddSortFixture();
    if (c.command) {
      TheAreaDatabase().command_text = c.command;
      // Sorting from the command line may print to standard output. Capturing it keeps the test's
      // own output readable; the text itself isn't checked.
      testing::internal::CaptureStdout();
      ASSERT_TRUE(SortAreaTable(' '));
      testing::internal::GetCapturedStdout();
    } else if (c.position > 0) {
      for (int i = 1; i < c.position; ++i) console_->PushKey(kKeyDown);
      console_->PushKey(kKeyEnter);
      ASSERT_TRUE(SortMenu());
    }
    // The first call of SortMenu has already filled the picture, so it is emptied to catch the
    // menu as it opens the second time.
    shot_.clear();
    // Enter without any step down takes the item the bar starts on, so the posted key shows where
    // that was.
    console_->PushKey(kKeyEnter);
    EXPECT_TRUE(SortMenu());
    const int chosen = c.position > 0 ? c.position : 1;
    EXPECT_EQ(CurrentEvent().event_key, kHotKeys[chosen - 1]) << "the bar starts on the order";
    int marks = 0;
    for (std::size_t r = 12; r < 18; ++r) {
      // 251 is the check mark in code page 437. Rows 12 to 17 hold the six items, and row 16, for
      // example, gives position 5.
      const auto at = shot_[r].find(static_cast<char>(251));
      if (at == std::string::npos) continue;
      ++marks;
      EXPECT_EQ(static_cast<int>(r) - 11, c.position) << "marked row";
      // Beside the item text, which is otherwise as it stands.
      EXPECT_EQ(shot_[r][at - 1], ' ');
      EXPECT_NE(shot_[r].find(" sort by "), std::string::npos);
    }
    // Counting the marks catches a mark left on an earlier order as well as one that is absent.
    EXPECT_EQ(marks, c.position > 0 ? 1 : 0);
    TearDown();
  }
}

TEST_F(AreaDialogsTest, SortMenuStatusLabelsStandForTheirKeys) {
  // Mouse presence is a global setting, so it is switched off again right after the menu closes
  // and before any check can end the test.
  SetMousePresent(true);
  console_->PushKey(kKeyEsc);
  SortMenu();
  SetMousePresent(false);
  ASSERT_EQ(bottom_zones.size(), static_cast<std::size_t>(kScreenColumns));
  for (const auto& [label, key] :
       {std::pair{"Enter choose", kKeyEnter}, std::pair{"ESC exit", kKeyEsc}}) {
    const Placed p = Find(shot_, label);
    ASSERT_EQ(p.row, kRows - 1) << label;
    // Each cell of the label must give the key, including the blank between its words, so that a
    // click anywhere on it works.
    for (std::size_t i = 0; i < std::string_view(label).size(); ++i) {
      EXPECT_EQ(bottom_zones[static_cast<std::size_t>(p.column) + i], key) << label << " " << i;
    }
  }
}

TEST_F(AreaDialogsTest, DeletingAnAreaWithoutLinksAsksOnlyTheConfirmation) {
  Add("FIRST", "", "9:999/1", "/f/1", "A", "");
  Add("SECOND", "", "9:999/1", "/f/2", "A", "");
  AreaListState state;
  AreaListViewer viewer(1, 1, 80, 20, "t", state);
  // The rows are built with empty filters, so both areas are listed and a row number equals the
  // area's position in the table.
  viewer.SetRows(BuildAreaRows(*TheAreaDatabase().area_table, AreaFilters{}));
  viewer.SetCurrent(2);
  // Just one key is queued. An area with links would need a second answer, about sending netmail.
  console_->PushKey(kKeyLowerY);
  EXPECT_TRUE(DeleteArea(viewer));
  EXPECT_EQ(console_->ScriptLeft(), 0u);
  EXPECT_EQ(console_->EndOfScriptKeys(), 0) << "no further question";
  EXPECT_GE(Find(shot_, "Do you wish to delete area").row, 0);
  EXPECT_GE(Find(shot_, "SECOND").row, 0);
  EXPECT_EQ(TableNames(), (Names{"FIRST"}));
  EXPECT_TRUE(state.list_modified);
  // Row 2 no longer exists after the delete, so the remembered position has to move back to row 1.
  EXPECT_EQ(state.remembered_position, 1) << "the last row was deleted";
}

// Every screen a wait began on, in order.
std::vector<Screenshot>* every_wait = nullptr;
// Keeps each screen and not just the first, since the deletion of a linked area goes through
// several windows.
void RecordEveryWait(IdleClient&) {
  if (every_wait) every_wait->push_back(Capture());
}

TEST_F(AreaDialogsTest, ADeleteThatSentNetmailSaysWhatWasWrittenAndWhere) {
  test::ScratchDir out;
  TheAreaDatabase().mail_out_dir = out.path();
  // A node entry is an address followed by its password. Node 14 is left out on purpose, so that
  // one of the three links can't be told.
  ASSERT_TRUE(TheAreaDatabase().node_list->AppendText("9:999/12.0 SecretPw"));
  ASSERT_TRUE(TheAreaDatabase().node_list->AppendText("9:999/13.0 OtherPw"));
  // The links are written in short form and take zone and net from the area's AKA: 12 with 9:999/1
  // becomes 9:999/12.0.
  Add("LINKED", "", "9:999/1", "/f/1", "A", "12 13 14");
  AreaListState state;
  AreaListViewer viewer(1, 1, 80, 20, "t", state);
  viewer.SetRows(BuildAreaRows(*TheAreaDatabase().area_table, AreaFilters{}));
  viewer.SetCurrent(1);
  std::vector<Screenshot> waits;
  every_wait = &waits;
  client_.on_wait_start = &RecordEveryWait;
  // Delete? Yes; send? Yes; then the summary waits for a key.
  console_->PushKey(kKeyLowerY);
  console_->PushKey(kKeyLowerY);
  console_->PushKey(kAnyKey);
  EXPECT_TRUE(DeleteArea(viewer));
  // waits is local to the test, so the global pointer is cleared before it goes out of scope.
  every_wait = nullptr;
  // TearDown doesn't reset this directory, so it is done here; a later test would otherwise
  // inherit it.
  TheAreaDatabase().mail_out_dir = Text();
  EXPECT_EQ(console_->ScriptLeft(), 0u) << "the summary took the last key";
  // The three waits are the delete question, the question about sending and the summary, which is
  // therefore the last screen.
  ASSERT_GE(waits.size(), 3u);
  const Screenshot& summary = waits.back();
  EXPECT_GE(Find(summary, " Netmail ").row, 0);
  EXPECT_GE(Find(summary, "2 messages written to").row, 0);
  EXPECT_GE(Find(summary, out.path()).row, 0);
  EXPECT_GE(Find(summary, "9:999/12.0 (1.msg) 9:999/13.0 (2.msg)").row, 0);
  EXPECT_GE(Find(summary, "No NODE password, not told: 9:999/14.0").row, 0);
  // "Pw" occurs in both passwords, so this proves that neither is shown in the summary, although
  // both were needed for the messages.
  for (const std::string& row : summary) EXPECT_EQ(row.find("Pw"), std::string::npos) << row;
  EXPECT_TRUE(std::filesystem::exists(out.File("1.msg")));
  EXPECT_TRUE(std::filesystem::exists(out.File("2.msg")));
  EXPECT_EQ(TableNames(), Names{});
}

TEST_F(AreaDialogsTest, AnUnsentMessageIsNamedAndTheAreaStays) {
  test::ScratchDir out;
  // This directory is not created, so writing the message fails while everything before it works
  // as usual.
  TheAreaDatabase().mail_out_dir = out.File("missing");
  ASSERT_TRUE(TheAreaDatabase().node_list->AppendText("9:999/12.0 pw"));
  Add("LINKED", "", "9:999/1", "/f/1", "A", "12");
  AreaListState state;
  AreaListViewer viewer(1, 1, 80, 20, "t", state);
  viewer.SetRows(BuildAreaRows(*TheAreaDatabase().area_table, AreaFilters{}));
  viewer.SetCurrent(1);
  std::vector<Screenshot> waits;
  every_wait = &waits;
  client_.on_wait_start = &RecordEveryWait;
  console_->PushKey(kKeyLowerY);
  console_->PushKey(kKeyLowerY);
  // The summary also appears after a failure and waits for a key of its own.
  console_->PushKey(kAnyKey);
  // The result is false because a link could not be told. Deleting the area anyway would leave
  // that node without notice.
  EXPECT_FALSE(DeleteArea(viewer));
  every_wait = nullptr;
  TheAreaDatabase().mail_out_dir = Text();
  // back() on an empty vector is undefined, so the test stops here if no wait was recorded.
  ASSERT_FALSE(waits.empty());
  EXPECT_GE(Find(waits.back(), "0 messages written to").row, 0);
  EXPECT_GE(Find(waits.back(), "Not written: 9:999/12.0").row, 0);
  EXPECT_GE(Find(waits.back(), "The area is kept.").row, 0);
  EXPECT_EQ(TableNames(), Names{"LINKED"});
}

}  // namespace
}  // namespace kelmo
