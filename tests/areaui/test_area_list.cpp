/*
 * Drives the interactive area list against an in-memory console: a test scripts keys, runs the
 * list, then compares recorded screens, the area table and the files written. The fixture fills
 * the global database with four areas and registers an idle client whose callbacks copy the
 * screen; they reach the recorder through a global pointer set in SetUp and cleared in TearDown.
 * Keys and pauses have to be queued before the run that consumes them, and recordings are read
 * afterwards. Tests that loop over cases call SetUp and TearDown again themselves, on top of
 * gtest's own calls. Further tests call the helper functions or the viewer directly, and one runs
 * the list in a child process to watch the auto-halt.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "areadb/area_record.h"
#include "areadb/database.h"
#include "areadb/netmail.h"
#include "areadb/table_reader.h"
#include "areadb/table_writer.h"
#include "areaui/area_list.h"
#include "base/collection.h"
#include "console/auto_halt.h"
#include "console/backend.h"
#include "console/color_scheme.h"
#include "console/control_file.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/startup.h"
#include "console/status_line.h"
#include "support/screen_support.h"
#include "support/test_support.h"
#include "widgets/event.h"

namespace kelmo {
namespace {

using test::kSnap;
using test::ScratchDir;
using test::Shows;
using test::TrimmedRight;
using Screenshot = std::vector<std::string>;
using Names = std::vector<std::string>;

// With 25 rows the title is on row 0, areas are looked for on rows 1 to 22 (kRows - 3), row 23 is
// checked for the background and row 24 holds the status line. The tests derive their row limits
// from this value.
constexpr int kRows = 25;
// A key nothing handles: when it is read, the screen is recorded.
// A key nothing handles: when it is read, the test mends what made the save fail.
constexpr KeyCode kMend = 0xFD00;
// Code 179 is the single vertical line of code page 437. The cast keeps it a plain char, so it
// compares equal to the chars of a recorded row whether char is signed or not.
constexpr char kLine = static_cast<char>(179);

// waits and snaps serve different checks: waits grows whenever input is awaited, so short-lived
// dialogs can be found in it later, while snaps grows at the places the script picks and is
// addressed by index.
struct Recorder {
  IdleClient client;
  std::vector<Screenshot> waits;   // the screen each time a key is waited for
  std::vector<Screenshot> snaps;   // the screen when a kSnap key was read
  std::vector<std::string> names;  // the selected area's name at each kSnap key
  std::function<void()> mend;      // run when a kMend key is read
};
// The callbacks dereference this without a null check, so it has to be set before the idle client
// is registered.
Recorder* recorder = nullptr;

Screenshot Capture() {
  return test::ScreenText(kRows);
}

// Screen row of the list's title (0-based row 0), without the blanks around it.
std::string Title(const Screenshot& s) {
  std::string t = TrimmedRight(s[0]);
  return t.substr(t.find_first_not_of(' '));
}

// The area names the list shows, top to bottom: the text before the column line.
Names Listed(const Screenshot& s) {
  // Rows without a column line are skipped, and so are rows whose name cell is blank. The filler
  // rows below the last area therefore add nothing to the result.
  Names out;
  for (int r = 1; r <= kRows - 3; ++r) {
    const std::string& row = s[static_cast<std::size_t>(r)];
    const std::size_t line = row.find(kLine);
    if (line == std::string::npos) continue;
    std::string name = TrimmedRight(row.substr(0, line));
    // find_first_not_of gives npos for a blank cell; limiting it to size() makes substr return an
    // empty string instead of throwing.
    name = name.substr(std::min(name.find_first_not_of(' '), name.size()));
    if (!name.empty()) out.push_back(name);
  }
  return out;
}

// Declared ahead because the on_key callback in SetUp calls it, while the definition stands after
// the fixture.
std::string SelectedName();  // the name under the bar, read from the screen

// SetUp can be run again in the middle of a test: it empties the recorder, both scratch
// directories and the save counter and rebuilds the four areas, so a case in a loop does not see
// what the case before it left behind.
class AreaListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console_ = &UseMemoryBackend(kRows);
    rec_.waits.clear();
    rec_.snaps.clear();
    rec_.names.clear();
    for (const auto& e : std::filesystem::directory_iterator(out_.path()))
      std::filesystem::remove_all(e.path());
    rec_.client.interval = 100;
    rec_.client.on_wait_start = [](IdleClient&) { recorder->waits.push_back(Capture()); };
    // A test's mend closure may capture its loop case by reference, so one left from an earlier
    // case must not stay callable here.
    rec_.mend = nullptr;
    // The screen and the selected name are pushed together on a kSnap key, so snaps[i] and
    // names[i] describe the same moment. A kMend key runs the repair and records nothing.
    rec_.client.on_key = [](IdleClient&) {
      if (LastKey() == kMend && recorder->mend) recorder->mend();
      if (LastKey() != kSnap) return;
      recorder->snaps.push_back(Capture());
      recorder->names.push_back(SelectedName());
    };
    recorder = &rec_;
    RegisterIdleClient(&rec_.client);

    AreaDatabase& db = TheAreaDatabase();
    db.area_table = Collection::Create(200, 200);
    db.node_list = StringCollection::Create(200, 100);
    db.table_modified = false;
    db.sorted_by = '\0';
    // Starts non-empty so that the later check for an empty command_text proves that the run used
    // it up.
    db.command_text = " -E";
    // Netmail goes to out_ while the table is saved into node_. Keeping them apart lets Outbound()
    // list messages without meeting table files.
    db.mail_out_dir = Text(out_.path());
    db.table_file_name = "Kelmo.Tbl";
    saves_ = 0;
    for (const auto& e : std::filesystem::directory_iterator(node_.path()))
      std::filesystem::remove_all(e.path());
    // Message files are numbered, and the tests expect the names 1.msg and 2.msg in each case, so
    // the numbering has to start over here.
    ResetMessageCounterForTesting();
    // name, aka, group, uplink line, downlink lines, comment
    Add("ALPHA", "9:999/1", "A", "9:999/100 /200 300", {"9:999/12"}, "First area");
    // The lower-case group b here and the two-letter group AB of the next area both count for
    // filter B: the filter test expects beta and GAMMA when B is chosen.
    Add("beta", "9:999/1", "b", "9:999/100", {"9:999/13"}, "Second");
    Add("GAMMA", "9:999/2", "AB", "9:999/200", {}, "Third");
    // An area without an uplink and with two downlinks on one line. It alone has the downlink
    // 9:999/14, which the test for a filter that finds nothing depends on.
    Add("DELTA", "9:999/2", "C", "", {"9:999/12 9:999/14"}, "Fourth");
  }
  void TearDown() override {
    ResetKeyboardState();
    recorder = nullptr;
    TheAreaDatabase().area_table.reset();
    TheAreaDatabase().node_list.reset();
  }

  // Fills the first uplink slot and as many downlink slots as there are lines given. A failing
  // ASSERT leaves this helper but not the calling test, so the test goes on with a shorter table
  // and its later comparisons fail too.
  static void Add(std::string_view name, std::string_view aka, std::string_view group,
                  std::string_view uplink, std::vector<std::string_view> downlinks,
                  std::string_view comment) {
    AreaFields f;
    f.path = "/files/" + std::string(name);
    f.aka = aka;
    f.group = group;
    f.uplinks[0] = uplink;
    for (std::size_t i = 0; i < downlinks.size(); ++i) f.downlinks[i] = downlinks[i];
    f.comment = comment;
    auto area = AreaRecord::Create(name, std::move(f), nullptr);
    ASSERT_TRUE(area);
    // Ownership passes to the table once Append succeeds. Until then the smart pointer still holds
    // the record, so a failed assertion returns without leaking it; releasing before the check
    // would lose it.
    ASSERT_TRUE(TheAreaDatabase().area_table->Append(area.get()));
    area.release();
  }
  // A line is a link's address, optionally followed by its password. The netmail tests look for
  // that password in the message written to the link.
  void Nodes(std::initializer_list<std::string_view> lines) {
    for (std::string_view l : lines) ASSERT_TRUE(TheAreaDatabase().node_list->AppendText(l));
  }

  // A key that closes a dialog; the pause keeps the button effect from eating the next keys.
  void Answer(KeyCode key) {
    console_->PushKey(key);
    console_->PushIdle(1);
  }
  void Keys(std::initializer_list<KeyCode> keys) { console_->PushKeys(keys); }
  void Snap() { console_->PushKey(kSnap); }
  // The selected area's name when the last kSnap key was read; empty when none was.
  std::string NameAtLastSnap() const { return rec_.names.empty() ? "" : rec_.names.back(); }
  // Delete the selected area: confirm, then answer the unsubscription question.
  // With Yes to the netmail question, the summary of what was written closes on Esc.
  void Delete(KeyCode notify_answer) {
    console_->PushKey(kKeyDel);
    Answer(kKeyLowerY);
    Answer(notify_answer);
    if (notify_answer == kKeyUpperY || notify_answer == kKeyLowerY) Answer(kKeyEsc);
  }

  // Reads the table itself in its stored order, where Listed() reads the screen. Comparing both
  // shows that a delete or a sort reached the data and not just the display. Positions in a
  // Collection run from 1 to Count().
  Names TableNames() const {
    Names out;
    for (int i = 1; i <= TheAreaDatabase().area_table->Count(); ++i)
      out.emplace_back(TheAreaDatabase().area_table->At<AreaRecord>(i)->View());
    return out;
  }
  std::vector<std::string> Outbound() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(out_.path()))
      names.push_back(e.path().filename().string());
    // A directory iterator returns entries in no particular order, so the names are sorted before
    // they are compared with an expected list.
    std::sort(names.begin(), names.end());
    return names;
  }
  // An index that was not recorded fails the test and yields a blank 25-row screen, so callers can
  // go on reading rows without leaving the vector. The reference points into rec_.snaps and is
  // valid until the next SetUp clears it.
  const Screenshot& SnapAt(std::size_t i) const {
    static const Screenshot none(kRows, std::string());
    EXPECT_LT(i, rec_.snaps.size()) << "the screen was not recorded";
    return i < rec_.snaps.size() ? rec_.snaps[i] : none;
  }
  // Looks at the screens recorded when input was awaited. Text drawn and removed again between two
  // waits is not found, so this suits dialogs that wait for a key.
  bool EverShown(std::string_view text) const {
    return std::any_of(rec_.waits.begin(), rec_.waits.end(),
                       [&](const Screenshot& s) { return Shows(s, text); });
  }

  // Every scripted key is used, and the screen ends on the last one by itself. The table is
  // saved into node_.
  SaveTableFn Saver() {
    // The returned function captures this and must not outlive the fixture. It counts attempts
    // before the result is known, so a failed save followed by a good one leaves saves_ at 2.
    return [this](Text& error, std::vector<Text>& notices) {
      ++saves_;
      const TableStatus s = StoreAreaTable(TheAreaDatabase(), node_.path(), true);
      error = s.message;
      notices = s.notices;
      return s.ok;
    };
  }
  // The two counts catch opposite mistakes: script left over means the list ended too early, and
  // end-of-script keys mean it wanted more input than was scripted. Tests in which the input runs
  // out on purpose call RunAreaList directly instead.
  void Run() {
    RunAreaList(Saver());
    EXPECT_EQ(console_->ScriptLeft(), 0u);
    EXPECT_EQ(console_->EndOfScriptKeys(), 0) << "the screen did not end on the last key";
  }

  // The areas of the table saved into node_, each as "name: comment"; empty when none.
  Names SavedAreas() const {
    Names out;
    // A missing file and a table without areas both give an empty result. A test that has to tell
    // them apart also checks that Kelmo.Tbl exists.
    if (!node_.Exists("Kelmo.Tbl")) return out;
    // Loads into a separate database, so the global one that the list worked on stays as the run
    // left it. The loop tests area_table first because the load may leave it null.
    AreaDatabase saved;
    EXPECT_TRUE(LoadAreaTable(node_.File("Kelmo.Tbl"), saved).ok);
    for (int i = 1; saved.area_table && i <= saved.area_table->Count(); ++i) {
      const auto* area = saved.area_table->At<AreaRecord>(i);
      out.push_back(std::string(area->View()) + ": " + area->fields.comment.str());
    }
    return out;
  }

  MemoryConsole* console_ = nullptr;
  Recorder rec_;
  ScratchDir out_;
  ScratchDir node_;
  int saves_ = 0;
};

// Where the selection bar is, read from the colours when the snap key arrived.
std::string SelectedName() {
  // The selected row is recognised by colour alone: the first list row whose cell in column 4 has
  // the bar's attribute. If no row matches, the name is empty and equals none of the expected
  // ones.
  const Attribute bar = Colors().menu_win_color[3];
  for (int r = 1; r <= kRows - 3; ++r) {
    if (Screen().At(r, 4).attr != bar) continue;
    const std::string row = test::RowText(r);
    const std::size_t line = row.find(kLine);
    std::string name = TrimmedRight(row.substr(0, line));
    return name.substr(std::min(name.find_first_not_of(' '), name.size()));
  }
  return {};
}

TEST_F(AreaListTest, UnfilteredListShowsEveryAreaWithTheColumnLineDownToTheBottom) {
  Snap();
  Keys({kKeyEsc});
  Run();
  const Screenshot& s = SnapAt(0);
  // The bracketed number counts the listed areas. After it come the group, AKA, uplink and
  // downlink filters, here all at the value that filters nothing.
  EXPECT_EQ(Title(s), "Fileecho areas list [4] (Filters: g* a *:*/*.* u *:*/*.* d *:*/*.*)");
  EXPECT_EQ(Listed(s), (Names{"ALPHA", "beta", "GAMMA", "DELTA"}));
  // Names padded to the longest, then blank, line, blank, comment.
  EXPECT_NE(s[1].find(std::string("ALPHA ") + kLine + " First area"), std::string::npos) << s[1];
  EXPECT_NE(s[2].find(std::string("beta  ") + kLine + " Second"), std::string::npos) << s[2];
  const std::size_t column = s[1].find(kLine);
  // The four areas fill rows 1 to 4. Rows 5 to 22 must still carry the column line, in the same
  // column as on row 1, with nothing but blanks to its left.
  for (int r = 5; r <= kRows - 3; ++r) {
    EXPECT_EQ(s[static_cast<std::size_t>(r)].find(kLine), column) << "row " << r;
    EXPECT_EQ(TrimmedRight(s[static_cast<std::size_t>(r)].substr(0, column)), "") << "row " << r;
  }
  EXPECT_NE(s[kRows - 1].find("F1 help"), std::string::npos);
  EXPECT_NE(s[kRows - 1].find("Enter property"), std::string::npos);
  EXPECT_NE(s[kRows - 1].find("Del delete area"), std::string::npos);
  EXPECT_NE(s[kRows - 1].find("ESC exit"), std::string::npos);
  // Nothing changed: no question, nothing to save, and the command text is used up.
  EXPECT_FALSE(EverShown("Save changes?"));
  EXPECT_FALSE(TheAreaDatabase().table_modified);
  EXPECT_TRUE(TheAreaDatabase().command_text.empty());
}

TEST_F(AreaListTest, EachFilterOffersTheValuesThatOccurAndNarrowsTheList) {
  struct Case {
    KeyCode key;
    std::string word;  // of the pick list's title
    int downs;         // rows below the first one in the pick list
    Names offered;
    std::string title_part;
    Names listed;
  };
  const Case cases[] = {
      {kKeyF4, "GROUPs", 2, {"*", "A", "B", "C"}, "gB a", {"beta", "GAMMA"}},
      {kKeyF5, "AKAs", 2, {"*:*/*.*", "9:999/1", "9:999/2"}, "a 9:999/2 u", {"GAMMA", "DELTA"}},
      {kKeyF6,
       "UPLINKs",
       3,
       {"*:*/*.*", "9:999/100", "9:999/200", "9:999/300"},
       "u 9:999/300 d",
       {"ALPHA"}},
      {kKeyF7,
       "DOWNLINKs",
       1,
       {"*:*/*.*", "9:999/12", "9:999/13", "9:999/14"},
       "d 9:999/12)",
       {"ALPHA", "DELTA"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title_part);
    SetUp();
    console_->PushKey(c.key);
    // This first snap is taken while the pick list is open, the second one after the choice, when
    // the narrowed list is back. SnapAt(0) and SnapAt(1) below rely on that order.
    Snap();
    for (int i = 0; i < c.downs; ++i) console_->PushKey(kKeyDown);
    Keys({kKeyEnter});
    Snap();
    Keys({kKeyEsc});
    Run();
    const Screenshot& pick = SnapAt(0);
    Names offered;
    for (int r = 5; r < kRows - 5; ++r) {
      const std::string cell = TrimmedRight(pick[static_cast<std::size_t>(r)].substr(20, 38));
      if (!cell.empty()) offered.push_back(cell.substr(cell.find_first_not_of(' ')));
    }
    EXPECT_EQ(offered, c.offered);
    EXPECT_EQ(TrimmedRight(pick[4].substr(20, 40)), "Filter: available " + c.word);
    // The pick list covers columns 20..60 and rows 5..ScreenRows - 5; the background shows
    // around it.
    const auto background = [&](int row, int col) {
      // The cast is needed because char may be signed: the background character 197 would then
      // read as -59 and the comparison would fail.
      return static_cast<unsigned char>(
                 pick[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)]) == 197;
    };
    // The numbers above count from 1, the recorded screen from 0. The window therefore takes
    // columns 19 to 59 and rows 4 to 19, and its neighbours, columns 18 and 60 and rows 3 and 20,
    // must still show the background.
    for (int col = 18; col <= 60; ++col) {
      EXPECT_TRUE(background(3, col)) << "above, column " << col;
      EXPECT_TRUE(background(kRows - 5, col)) << "below, column " << col;
    }
    for (int row = 4; row < kRows - 5; ++row) {
      EXPECT_TRUE(background(row, 18)) << "left of row " << row;
      EXPECT_FALSE(background(row, 19)) << "row " << row;
      EXPECT_FALSE(background(row, 59)) << "row " << row;
      EXPECT_TRUE(background(row, 60)) << "right of row " << row;
    }
    EXPECT_TRUE(Shows(pick, "Enter choice"));
    EXPECT_TRUE(Shows(pick, "ESC cancel"));
    // The pick list has its own status line, so the labels of the area list must be gone while it
    // is open.
    EXPECT_FALSE(Shows(pick, "F1 help"));
    const Screenshot& list = SnapAt(1);
    EXPECT_NE(Title(list).find(c.title_part), std::string::npos) << Title(list);
    EXPECT_NE(Title(list).find("[" + std::to_string(c.listed.size()) + "]"), std::string::npos)
        << Title(list);
    EXPECT_EQ(Listed(list), c.listed);
    TearDown();
  }
}

TEST_F(AreaListTest, EscInThePickListKeepsTheFilter) {
  // The first visit sets the uplink to 9:999/100. The second moves the bar and then leaves with
  // Esc, which must discard the move and keep the filter from before.
  Keys({kKeyF6, kKeyDown, kKeyEnter, kKeyF6, kKeyDown, kKeyEsc});
  Snap();
  Keys({kKeyEsc});
  Run();
  EXPECT_NE(Title(SnapAt(0)).find("u 9:999/100 d"), std::string::npos) << Title(SnapAt(0));
  EXPECT_EQ(Listed(SnapAt(0)), (Names{"ALPHA", "beta"}));
}

// AKA 9:999/2 leaves GAMMA and DELTA. GAMMA brings the uplink 9:999/200 and DELTA has none, while
// 9:999/100 occurs just under the other AKA and must not be offered.
TEST_F(AreaListTest, UplinksOfferedFollowTheAkaFilter) {
  Keys({kKeyF5, kKeyDown, kKeyDown, kKeyEnter, kKeyF6});  // AKA 9:999/2
  Snap();
  Keys({kKeyEsc, kKeyEsc});
  Run();
  EXPECT_TRUE(Shows(SnapAt(0), "9:999/200"));
  EXPECT_FALSE(Shows(SnapAt(0), "9:999/100"));
}

TEST_F(AreaListTest, AFilterThatFindsNothingBringsTheOldFiltersBack) {
  Keys({kKeyF6, kKeyDown, kKeyDown, kKeyDown, kKeyEnter});  // uplink 300: ALPHA
  // Three presses reach 9:999/14 because the downlinks of the whole table are offered here,
  // although the uplink filter has already narrowed the list to ALPHA. No area has both links, so
  // the new filter is dropped and the uplink filter stays.
  Keys({kKeyF7, kKeyDown, kKeyDown, kKeyDown, kKeyEnter});  // downlink 14: DELTA only
  Answer(kKeyEsc);                                          // closes the notice
  Snap();
  Keys({kKeyEsc});
  Run();
  EXPECT_TRUE(EverShown("Sorry, areas not found, restore old status"));
  const Screenshot& s = SnapAt(0);
  EXPECT_EQ(Title(s), "Fileecho areas list [1] (Filters: g* a *:*/*.* u 9:999/300 d *:*/*.*)");
  EXPECT_EQ(Listed(s), (Names{"ALPHA"}));
}

// Runs without the fixture, since it needs an empty table and no areas to record. RunAreaList is
// also called without a saver, as there is nothing to store.
TEST(AreaListEmpty, AnEmptyTableSaysSoAndLeaves) {
  MemoryConsole& console = UseMemoryBackend(kRows);
  TheAreaDatabase().area_table = Collection::Create(200, 200);
  Screenshot notice;
  // The callback receives just the idle client, so it reaches the local screenshot through this
  // static pointer.
  static Screenshot* seen = nullptr;
  seen = &notice;
  IdleClient client;
  client.on_wait_start = [](IdleClient&) {
    // Keeps the screen of the first wait and ignores later ones, so the checks see the notice
    // itself.
    if (seen->empty()) *seen = Capture();
  };
  RegisterIdleClient(&client);
  console.PushKey(kKeyEsc);
  RunAreaList();
  EXPECT_TRUE(Shows(notice, "Sorry, areas not found"));
  EXPECT_FALSE(Shows(notice, "restore old status"));
  EXPECT_EQ(console.ScriptLeft(), 0u);
  EXPECT_EQ(console.EndOfScriptKeys(), 0) << "the screen should leave after the notice";
  EXPECT_FALSE(TheAreaDatabase().table_modified);
  TheAreaDatabase().area_table.reset();
}

TEST_F(AreaListTest, LettersJumpToTheFirstNameInEitherCase) {
  struct Case {
    KeyCode key;
    std::string name;
  };
  const Case cases[] = {
      {LetterKey('b'), "beta"},  {LetterKey('B'), "beta"},  {LetterKey('g'), "GAMMA"},
      {LetterKey('d'), "DELTA"}, {LetterKey('a'), "ALPHA"},
  };
  Keys({kKeyEnd});  // start away from the first row
  for (const Case& c : cases) {
    console_->PushKey(c.key);
    Snap();
  }
  Keys({kKeyEsc});
  Run();
  const std::vector<std::string>& seen = rec_.names;
  // An ASSERT, because the loop below uses the position in seen as an index into cases and must
  // not run with more names than cases.
  ASSERT_EQ(seen.size(), std::size(cases));
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], cases[i].name) << i;
}

TEST_F(AreaListTest, DeletingTheOnlyAreaTheFiltersShowResetsThem) {
  // Once ALPHA is deleted this filter matches nothing, yet the table still holds three areas. The
  // filters must then fall back to their defaults, where an empty table would bring the notice
  // instead.
  Keys({kKeyF6, kKeyDown, kKeyDown, kKeyDown, kKeyEnter});  // uplink 300: ALPHA only
  Delete(kKeyUpperN);
  Snap();
  Keys({kKeyEsc});
  // The delete changed the table, so leaving brings up the save question and the script has to
  // answer it. Without this the run would read past the end of the script.
  Answer(kKeyUpperN);
  Run();
  EXPECT_EQ(Title(SnapAt(0)),
            "Fileecho areas list [3] (Filters: g* a *:*/*.* u *:*/*.* d *:*/*.*)");
  EXPECT_EQ(Listed(SnapAt(0)), (Names{"beta", "GAMMA", "DELTA"}));
  EXPECT_EQ(TableNames(), (Names{"beta", "GAMMA", "DELTA"}));
  EXPECT_TRUE(Outbound().empty());
}

TEST_F(AreaListTest, TheSelectionAfterADelete) {
  struct Case {
    std::vector<KeyCode> moves;
    Names left;
    std::string selected;
  };
  // The bar keeps its row number where it can. Deleting beta on row 2 moves GAMMA up to row 2, and
  // it becomes selected; deleting DELTA on row 4 leaves three rows, so the bar goes to GAMMA on
  // row 3.
  const Case cases[] = {
      {{kKeyEnd}, {"ALPHA", "beta", "GAMMA"}, "GAMMA"},    // the last row: the new last row
      {{kKeyDown}, {"ALPHA", "GAMMA", "DELTA"}, "GAMMA"},  // another row: the same row number
      {{}, {"beta", "GAMMA", "DELTA"}, "beta"},            // the first row
  };
  for (const Case& c : cases) {
    SetUp();
    for (KeyCode k : c.moves) console_->PushKey(k);
    Delete(kKeyUpperN);
    Snap();
    Keys({kKeyEsc});
    Answer(kKeyUpperN);
    Run();
    EXPECT_EQ(TableNames(), c.left);
    EXPECT_EQ(Listed(SnapAt(0)), c.left);
    EXPECT_EQ(NameAtLastSnap(), c.selected);
    TearDown();
  }
}

TEST_F(AreaListTest, SortByGroupsShowsTheNewOrderAndAsksOnLeaving) {
  console_->PushKey(kKeyAltS);
  Snap();
  Keys({kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyEnter});
  Snap();
  Keys({kKeyEsc});
  Answer(kKeyUpperY);
  Run();
  EXPECT_TRUE(Shows(SnapAt(0), "Type of sort"));
  EXPECT_TRUE(Shows(SnapAt(0), "        sort by groups       "));
  // Groups compare without regard to case: A, AB, b, C. In plain byte order the lower-case b would
  // come after C and put beta last.
  const Names sorted{"ALPHA", "GAMMA", "beta", "DELTA"};
  EXPECT_EQ(Listed(SnapAt(1)), sorted);
  EXPECT_EQ(TableNames(), sorted);
  EXPECT_TRUE(EverShown(" Save changes? "));
  EXPECT_TRUE(EverShown("Fileecho list has been modified."));
  EXPECT_EQ(SavedAreas(),
            (Names{"ALPHA: First area", "GAMMA: Third", "beta: Second", "DELTA: Fourth"}));
  EXPECT_FALSE(TheAreaDatabase().table_modified)
      << "saved already: the main sequence must not save again";
}

TEST_F(AreaListTest, TheSortMenuMarksTheOrderOfTheList) {
  // Code 251 is the check mark of code page 437. The menu shows it beside the order the list was
  // last sorted by, and nowhere before the first sort.
  const std::string marked = std::string(" ") + static_cast<char>(251) + "      sort by groups";
  console_->PushKey(kKeyAltS);
  Snap();
  Keys({kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyEnter});
  console_->PushKey(kKeyAltS);
  Snap();
  // The first Esc closes the reopened sort menu, the second leaves the list and raises the save
  // question, because the sort changed the table.
  Keys({kKeyEsc, kKeyEsc});
  Answer(kKeyUpperN);
  Run();
  ASSERT_EQ(rec_.snaps.size(), 2u);
  EXPECT_FALSE(Shows(SnapAt(0), std::string(1, static_cast<char>(251)))) << "as read: no mark";
  EXPECT_TRUE(Shows(SnapAt(1), marked));
}

TEST_F(AreaListTest, EscInTheSortMenuChangesNothing) {
  Keys({kKeyAltS, kKeyDown, kKeyEsc});
  Snap();
  Keys({kKeyEsc});
  Run();
  EXPECT_EQ(Listed(SnapAt(0)), (Names{"ALPHA", "beta", "GAMMA", "DELTA"}));
  EXPECT_EQ(TableNames(), (Names{"ALPHA", "beta", "GAMMA", "DELTA"}));
  EXPECT_FALSE(EverShown("Save changes?"));
  EXPECT_EQ(saves_, 0);
  EXPECT_FALSE(TheAreaDatabase().table_modified);
}

TEST_F(AreaListTest, TheSaveQuestion) {
  struct Case {
    KeyCode answer;
    bool saved;
  };
  for (const Case c : {Case{kKeyUpperY, true}, Case{kKeyUpperN, false}}) {
    SetUp();
    // A delete makes the table count as changed, which is what brings up the question. The script
    // then answers it twice: Esc returns to the list, and the answer under test ends the run.
    Delete(kKeyUpperN);
    Keys({kKeyEsc});
    Answer(kKeyEsc);  // stays in the list
    Snap();
    Keys({kKeyEsc});
    Answer(c.answer);
    Run();
    EXPECT_EQ(Listed(SnapAt(0)), (Names{"beta", "GAMMA", "DELTA"}));
    EXPECT_EQ(saves_, c.saved ? 1 : 0);
    EXPECT_EQ(SavedAreas(),
              c.saved ? (Names{"beta: Second", "GAMMA: Third", "DELTA: Fourth"}) : Names{});
    // The flag is false after No as well as after Yes, so a declined change is not left pending
    // for a later save.
    EXPECT_FALSE(TheAreaDatabase().table_modified);
    TearDown();
  }
}

TEST_F(AreaListTest, AboutAndHelpShowAndTheListGoesOn) {
  // The snap key also closes the window it records.
  console_->PushKey(kKeyAltA);
  Answer(kSnap);
  console_->PushKey(kKeyF1);
  Answer(kSnap);
  // The recordings are, in order, the about window, the help window and the list after both are
  // closed. The last one proves that neither window ended the list.
  Snap();
  Keys({kKeyEsc});
  Run();
  EXPECT_TRUE(Shows(SnapAt(0), "Kelmo areas manager/EDitor v.3.3"));
  EXPECT_TRUE(Shows(SnapAt(0), "Built for Linux"));
  for (const char* line :
       {"<F7>     - DOWNLINKs filter,", "<Ctrl-F> - find by name or comment", "<Alt-A>  - about,",
        "<F1>     - this help,", "<letter> - jump to area,"}) {
    EXPECT_TRUE(Shows(SnapAt(1), line)) << line;
  }
  EXPECT_EQ(Listed(SnapAt(2)).size(), 4u);
}

TEST_F(AreaListTest, DeletingTheLastAreaOfTheTableEndsAtTheSaveQuestion) {
  // Replaces the four areas with an empty table before adding one. With the uplink filter set and
  // the area deleted, both the filtered list and the table are empty, so the notice has no older
  // state to offer.
  TheAreaDatabase().area_table = Collection::Create(200, 200);
  Add("ONLY", "9:999/1", "A", "9:999/100", {}, "The one area");
  Keys({kKeyF6, kKeyDown, kKeyEnter});  // uplink 9:999/100
  Delete(kKeyUpperN);
  Answer(kKeyEsc);     // the notice
  Answer(kKeyUpperY);  // save
  Run();
  EXPECT_TRUE(EverShown("Sorry, areas not found"));
  EXPECT_FALSE(EverShown("restore old status"))
      << "the filters of a list that is gone must not come back";
  EXPECT_TRUE(TableNames().empty());
  EXPECT_EQ(saves_, 1);
  // SavedAreas() is also empty when no file was written, so the file's existence has to be checked
  // separately to show that an empty table was saved.
  EXPECT_TRUE(node_.Exists("Kelmo.Tbl"));
  EXPECT_TRUE(SavedAreas().empty());
}

TEST_F(AreaListTest, WhenTheInputEndsTheListLeavesWithoutSaving) {
  Delete(kKeyUpperN);
  // Called directly because Run() would report the missing input as a failure, and here the script
  // ends on purpose while the save question is open.
  RunAreaList(Saver());
  EXPECT_TRUE(EverShown(" Save changes? "));
  EXPECT_GT(console_->EndOfScriptKeys(), 0);
  EXPECT_LT(console_->EndOfScriptKeys(), 5) << "the question must not be asked again and again";
  EXPECT_EQ(saves_, 0);
  // Leaving because the input ended drops the change: there is no save now, and the flag asks for
  // none later.
  EXPECT_FALSE(TheAreaDatabase().table_modified);
}

// --- Deleting with the unsubscription netmail. ---

TEST_F(AreaListTest, DeleteWithNetmail) {
  enum class Out : std::uint8_t { kFine, kMissing, kFull };
  struct Case {
    std::string name;
    KeyCode answer;
    Out outbound;
    Names left;
    std::vector<std::string> files;
  };
  const Names all{"ALPHA", "beta", "GAMMA", "DELTA"};
  const Names rest{"beta", "GAMMA", "DELTA"};
  // With No the area is deleted and no message is written. With Esc, or when a message cannot be
  // written, the area stays in the table and the outbound directory stays empty.
  const Case cases[] = {
      {"yes", kKeyUpperY, Out::kFine, rest, {"1.msg", "2.msg"}},
      {"no", kKeyUpperN, Out::kFine, rest, {}},
      {"esc", kKeyEsc, Out::kFine, all, {}},
      {"outbound missing", kKeyUpperY, Out::kMissing, all, {}},
      {"outbound cannot be written", kKeyUpperY, Out::kFull, all, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // ALPHA has the uplinks 9:999/100, /200 and /300, but two messages are expected: 9:999/200 has
    // no password here and gets none. The word after pw300 is not part of the password, which the
    // check on the second message confirms.
    Nodes({"9:999/100.0 pw100", "9:999/300.0 pw300 extra", "9:999/200.0"});
    if (c.outbound == Out::kMissing) TheAreaDatabase().mail_out_dir = Text(out_.path() + "/none");
    Delete(c.answer);
    Snap();
    Keys({kKeyEsc});
    // An area that was kept leaves the table unchanged, so no save question appears. An answer
    // queued for it would be left over and fail Run().
    if (c.left.size() < all.size()) Answer(kKeyUpperN);
    {
      // Writes beyond a few bytes fail, as on a full disk.
      rlimit saved{};
      if (c.outbound == Out::kFull) {
        // Writing past RLIMIT_FSIZE raises SIGXFSZ, which kills the process by default. With the
        // signal ignored the write fails with an error that the code under test can report. Just
        // the soft limit is lowered, so it can be raised again afterwards.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit small = saved;
        small.rlim_cur = 100;
        setrlimit(RLIMIT_FSIZE, &small);
      }
      Run();
      if (c.outbound == Out::kFull) {
        // The limit goes back before the signal handling: with the default action restored first,
        // a long write in between would end the test program.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, SIG_DFL);
      }
    }
    EXPECT_TRUE(EverShown("Do you wish to delete area"));
    EXPECT_TRUE(EverShown("Send unsubscription information for uplinks/downlinks?"));
    EXPECT_EQ(TableNames(), c.left);
    EXPECT_EQ(Listed(SnapAt(0)), c.left);
    EXPECT_EQ(Outbound(), c.files);
    // What was written, or not, is told; a failed message keeps the area.
    EXPECT_EQ(EverShown(" Netmail "), c.answer == kKeyUpperY);
    if (c.answer == kKeyUpperY) {
      // The count is shown for failures too: a run that wrote nothing must say 0 messages and add
      // that the area is kept.
      EXPECT_TRUE(EverShown(std::to_string(c.files.size()) + " messages written to"));
      EXPECT_EQ(EverShown("The area is kept."), c.files.empty());
    }
    if (!c.files.empty()) {
      const std::string first = test::ReadFile(out_.File("1.msg"));
      const std::string second = test::ReadFile(out_.File("2.msg"));
      // In a .msg file the subject field starts at byte 72, after two name fields of 36 bytes. The
      // link's password is expected there.
      EXPECT_EQ(first.substr(72, 5), "pw100");
      // The explicit length keeps the terminating zero in the expected string; built from the
      // literal alone it would stop before it. The zero proves that the password ends after pw300.
      EXPECT_EQ(second.substr(72, 6), std::string("pw300\0", 6));
      // The text ends with the area name after a minus sign, a carriage return and a zero byte: 1
      // + 5 + 1 + 1 = 8 characters for ALPHA.
      EXPECT_TRUE(first.ends_with(std::string("-ALPHA\r\0", 8)));
      EXPECT_TRUE(second.ends_with(std::string("-ALPHA\r\0", 8)));
    }
    TearDown();
  }
}

TEST_F(AreaListTest, CancellingTheConfirmationKeepsTheArea) {
  // Both n and Esc at the first question must stop the delete before the netmail question is
  // reached, and the untouched table must not raise the save question either.
  for (KeyCode key : {kKeyLowerN, kKeyEsc}) {
    SetUp();
    console_->PushKey(kKeyDel);
    Answer(key);
    Keys({kKeyEsc});
    Run();
    EXPECT_FALSE(EverShown("Send unsubscription information"));
    EXPECT_EQ(TableNames(), (Names{"ALPHA", "beta", "GAMMA", "DELTA"}));
    EXPECT_FALSE(EverShown("Save changes?"));
    TearDown();
  }
}

// --- Two areas of one name. ---

TEST_F(AreaListTest, DelAndEnterActOnTheRecordUnderTheBarNotTheFirstOfItsName) {
  struct Case {
    const char* name;
    std::vector<KeyCode> moves;
    Names kept;
    std::string password;  // of the link the netmail goes to
    std::uint16_t node;    // its destination node
  };
  // Rows 1 and 3 share the name SAME but have different uplinks and comments. The comment shows
  // which record was removed and the password which link was written to, so a lookup by name would
  // be caught in the second case.
  const Case cases[] = {
      {"the first", {}, {"OTHER: Between", "SAME: Second of the name"}, "pw100", 100},
      {"the second",
       {kKeyDown, kKeyDown},
       {"SAME: First of the name", "OTHER: Between"},
       "pw300",
       300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    TheAreaDatabase().area_table = Collection::Create(200, 200);
    Add("SAME", "9:999/1", "A", "9:999/100", {}, "First of the name");
    Add("OTHER", "9:999/1", "A", "", {}, "Between");
    Add("SAME", "9:999/1", "A", "9:999/300", {}, "Second of the name");
    Nodes({"9:999/100.0 pw100", "9:999/300.0 pw300"});
    for (KeyCode k : c.moves) console_->PushKey(k);
    Delete(kKeyUpperY);
    Keys({kKeyEsc});
    Answer(kKeyUpperY);
    Run();
    EXPECT_EQ(SavedAreas(), c.kept);
    ASSERT_EQ(Outbound(), (std::vector<std::string>{"1.msg"}));
    const std::string msg = test::ReadFile(out_.File("1.msg"));
    EXPECT_EQ(msg.substr(72, c.password.size() + 1), c.password + '\0');
    // The destination node is a 16-bit number at bytes 166 and 167, low byte first. Node 300 is
    // stored as 0x2C 0x01, and 0x2C | 0x01 << 8 gives 44 + 256 = 300. The casts keep bytes above
    // 127 from turning negative.
    EXPECT_EQ(static_cast<unsigned char>(msg[166]) | static_cast<unsigned char>(msg[167]) << 8,
              c.node);
    EXPECT_TRUE(msg.ends_with(std::string("-SAME\r\0", 7)));
    TearDown();
  }

  // Enter hands the record under the bar to the property editor.
  SetUp();
  // The table now has a second beta, as its fifth area. End moves the bar there, and comparing
  // record pointers below tells it from the beta on row 2, which a comparison of names could not.
  Add("beta", "9:999/1", "A", "", {}, "Another of the name");
  AreaListState state;
  AreaListViewer viewer(1, 1, 80, kRows - 2, "t", state);
  viewer.SetRows(BuildAreaRows(*TheAreaDatabase().area_table, AreaFilters{}));
  Keys({kKeyEnd, kKeyEnter});
  EXPECT_EQ(viewer.Run(), 5);
  EXPECT_EQ(viewer.SelectedArea(), TheAreaDatabase().area_table->At<AreaRecord>(5));
  EXPECT_EQ(viewer.SelectedArea()->fields.comment.str(), "Another of the name");
}

// --- Saving on leaving. ---

TEST_F(AreaListTest, AFailedSaveIsShownAndTheListStaysWithEveryChange) {
  struct Case {
    const char* name;
    std::function<void(const ScratchDir&)> spoil;
    std::function<void(const ScratchDir&)> mend;
    std::string reason;
  };
  // Static so that the lambdas below can use it without capturing it, and so that the value stored
  // by spoil is still there when mend runs.
  static rlimit saved_limit{};
  const auto restore_limit = [](const ScratchDir&) {
    setrlimit(RLIMIT_FSIZE, &saved_limit);
    std::signal(SIGXFSZ, SIG_DFL);
  };
  const Case cases[] = {
      {"a directory where the new table is written",
       [](const ScratchDir& d) { std::filesystem::create_directory(d.File("Kelmo.$$$")); },
       [](const ScratchDir& d) { std::filesystem::remove(d.File("Kelmo.$$$")); },
       "can't create Kelmo.$$$"},
      {"a full disk",
       [](const ScratchDir&) {
         // Writes beyond a few bytes fail, as on a full disk.
         std::signal(SIGXFSZ, SIG_IGN);
         getrlimit(RLIMIT_FSIZE, &saved_limit);
         rlimit small = saved_limit;
         small.rlim_cur = 100;
         setrlimit(RLIMIT_FSIZE, &small);
       },
       restore_limit, "write error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // Stores the table once before anything is spoiled, so that there is an original whose
    // survival as Kelmo.Bak can be checked at the end.
    ASSERT_TRUE(StoreAreaTable(TheAreaDatabase(), node_.path(), true).ok);
    const std::string original = node_.Read("Kelmo.Tbl");
    c.spoil(node_);
    // Runs in the middle of the script, when the kMend key is read. The first save thus meets the
    // obstacle and the second does not, within a single run of the list.
    rec_.mend = [&] { c.mend(node_); };
    Delete(kKeyUpperN);                     // ALPHA goes
    Keys({kKeyAltS, kKeyDown, kKeyEnter});  // sorted by comment
    Keys({kKeyEsc});
    Answer(kKeyUpperY);  // fails
    Answer(kSnap);       // records and closes the error
    Snap();
    console_->PushKey(kMend);
    Keys({kKeyEsc});
    Answer(kKeyUpperY);  // succeeds
    Run();
    // Repeated in case the run ended before the kMend key was read; otherwise a lowered file size
    // limit would spoil later tests. A second call does no harm: removing a missing path is no
    // error, and setting the same limit again changes nothing.
    c.mend(node_);
    EXPECT_TRUE(Shows(SnapAt(0), "Fileecho list has not been saved:"));
    EXPECT_TRUE(Shows(SnapAt(0), c.reason));
    EXPECT_EQ(Title(SnapAt(1)),
              "Fileecho areas list [3] (Filters: g* a *:*/*.* u *:*/*.* d *:*/*.*)");
    // The comments sort as Fourth, Second, Third, which gives DELTA, beta, GAMMA. Both the delete
    // and the sort must survive the failed save.
    EXPECT_EQ(Listed(SnapAt(1)), (Names{"DELTA", "beta", "GAMMA"}));
    EXPECT_EQ(saves_, 2);
    EXPECT_EQ(SavedAreas(), (Names{"DELTA: Fourth", "beta: Second", "GAMMA: Third"}));
    // The backup must hold the table from before the run, which shows that the failed attempt
    // neither replaced the table nor spoiled the backup.
    EXPECT_EQ(node_.Read("Kelmo.Bak"), original);
    EXPECT_FALSE(node_.Exists("Kelmo.$$$"));
    EXPECT_FALSE(TheAreaDatabase().table_modified);
    TearDown();
  }
}

TEST_F(AreaListTest, AFailedSaveWhenTheInputHasEndedIsLeftToTheMainSequence) {
  std::filesystem::create_directory(node_.File("Kelmo.$$$"));
  Delete(kKeyUpperN);
  Keys({kKeyEsc});
  Answer(kKeyUpperY);
  // The obstacle is not removed and the script is over after the one answer, so the run has to end
  // by itself after a single attempt. Unlike a declined save, the failed one leaves table_modified
  // set.
  RunAreaList(Saver());
  EXPECT_TRUE(EverShown("Fileecho list has not been saved:"));
  EXPECT_EQ(saves_, 1);
  EXPECT_LT(console_->EndOfScriptKeys(), 5) << "the question must not be asked again and again";
  EXPECT_TRUE(TheAreaDatabase().table_modified)
      << "the main sequence tries again and reports the failure";
}

TEST_F(AreaListTest, WithoutASaverTheTableIsWrittenUnderTheNameItWasReadFrom) {
  for (const bool backup_blocked : {false, true}) {
    SCOPED_TRACE(backup_blocked ? "a directory where the backup goes" : "plain");
    SetUp();
    // A lower-case name, unlike the fixture's Kelmo.Tbl: the save has to go to kelmo.tbl again,
    // and its backup to kelmo.bak. On a file system that respects case a fixed spelling would be
    // noticed.
    TheAreaDatabase().table_file_name = "kelmo.tbl";
    ASSERT_TRUE(StoreAreaTable(TheAreaDatabase(), node_.path(), true).ok);
    const std::string original = node_.Read("kelmo.tbl");
    if (backup_blocked) std::filesystem::create_directory(node_.File("kelmo.bak"));
    Delete(kKeyUpperN);
    Keys({kKeyEsc});
    Answer(kKeyUpperY);
    if (backup_blocked) Answer(kKeyEsc);  // the notice
    {
      // Without a saver the table is written to the current directory, so the run has to take
      // place inside node_. The extra block limits this to the one call.
      test::InDir in_node(node_.path());
      RunAreaList();
    }
    EXPECT_EQ(console_->ScriptLeft(), 0u);
    EXPECT_EQ(console_->EndOfScriptKeys(), 0);
    AreaDatabase saved;
    ASSERT_TRUE(LoadAreaTable(node_.File("kelmo.tbl"), saved).ok);
    EXPECT_EQ(saved.area_table->Count(), 3);
    // A backup that cannot be made does not stop the save, and the operator is told.
    EXPECT_EQ(EverShown("kelmo.bak not updated"), backup_blocked);
    // With a directory in the way the backup cannot be read as a file, so its content is compared
    // just in the plain case.
    if (!backup_blocked) {
      EXPECT_EQ(node_.Read("kelmo.bak"), original);
    }
    EXPECT_FALSE(EverShown("has not been saved"));
    EXPECT_FALSE(TheAreaDatabase().table_modified);
    TearDown();
  }
}

TEST_F(AreaListTest, EnterKeepsThePositionAcrossTheRebuild) {
  // The bar is on row 3 when Enter opens the form. Closing the form rebuilds the list, which must
  // put the bar back on GAMMA and not on the first row.
  Keys({kKeyDown, kKeyDown, kKeyEnter, kKeyEsc});  // the form opens and closes unchanged
  Snap();
  Keys({kKeyEsc});
  Run();
  EXPECT_EQ(NameAtLastSnap(), "GAMMA");
}

// --- The pieces. ---

TEST(AreaListPieces, LinkMatching) {
  struct Case {
    std::string line;
    std::string aka;
    std::vector<std::string> addresses;
  };
  // Parts that are missing come from the area's AKA: with 9:999/1, both /200 and 300 get the
  // prefix 9:999/. An entry that has a net but no zone, such as 5020/777, stays as written, and so
  // does 12 when there is no AKA to complete it.
  const Case cases[] = {
      {"9:999/100 /200 300", "9:999/1", {"9:999/100", "9:999/200", "9:999/300"}},
      {" 9:999/100\t\t/200   300 ", "9:999/1", {"9:999/100", "9:999/200", "9:999/300"}},
      {"2:5020/100.3 5020/777", "2:5020/9911", {"2:5020/100.3", "5020/777"}},
      {"", "9:999/1", {}},
      {"12", "", {"12"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const Text& t : LinkAddresses(c.line, c.aka)) got.push_back(t.str());
    EXPECT_EQ(got, c.addresses) << c.line;
  }
}

TEST(AreaListPieces, RowDisplayAndName) {
  const std::string row = std::string("NAME") + kRowSeparator + "comment";
  // The width of 9 includes the blank before the column line: NAME is padded with 5 blanks to 9
  // characters, then come the line, a blank and the comment.
  const Text shown = AreaRowDisplay(row, 9);  // the longest name has 8 characters
  EXPECT_EQ(shown.str(), std::string("NAME     ") + kLine + " comment");
  EXPECT_EQ(AreaNameFromDisplay(shown.view()).str(), "NAME");
  const Text shown_long =
      AreaRowDisplay(std::string(120, 'x') + kRowSeparator + std::string(120, 'c'), 161);
  // Uncut, this row would have 161 + 1 + 1 + 120 = 283 characters; the result is limited to 250.
  EXPECT_EQ(shown_long.size(), 250u);
}

TEST(AreaListPieces, PickListRowsComeOnceWithNoFilterFirst) {
  auto table = Collection::Create(10, 10);
  const auto add = [&](std::string_view name, std::string_view aka, std::string_view group,
                       std::string_view down1, std::string_view down2) {
    AreaFields f;
    f.aka = aka;
    f.group = group;
    f.downlinks[0] = down1;
    // Slot 1 stays empty, so the search for links must go on after a gap: 10:1/1, expected below,
    // is found in slot 2 of the first area.
    f.downlinks[2] = down2;
    auto area = AreaRecord::Create(name, std::move(f), nullptr);
    ASSERT_TRUE(table->Append(area.get()));
    area.release();
  };
  add("A", "2:5020/9911", "ba", "5020/777 2:5020/1042", "10:1/1");
  add("B", "2:5020/9911.1", "", "2:5020/1042 /204", "");
  add("C", "2:5020/9911", "A", "", "2:5020/1042.3");
  const auto rows = [&](FilterKind kind, const AreaFilters& filters) {
    std::vector<std::string> out;
    const auto choices = FilterChoices(kind, *table, filters);
    for (int i = 1; i <= choices->Count(); ++i) out.emplace_back(choices->At<TextItem>(i)->View());
    return out;
  };
  using Rows = std::vector<std::string>;
  // The groups are ba, empty and A. The letters are taken singly and in upper case, duplicates
  // merge, and an area without a group adds no row.
  EXPECT_EQ(rows(FilterKind::kGroup, {}), (Rows{"*", "A", "B"}));
  EXPECT_EQ(rows(FilterKind::kAka, {}), (Rows{"*:*/*.*", "2:5020/9911", "2:5020/9911.1"}));
  // A link written without its zone still sorts after the no-filter row.
  EXPECT_EQ(rows(FilterKind::kDownlink, {}),
            (Rows{"*:*/*.*", "5020/777", "2:5020/204", "2:5020/1042", "2:5020/1042.3", "10:1/1"}));
  AreaFilters point_aka;
  point_aka.aka = "2:5020/9911.1";
  // The AKA filter leaves area B alone. /204 is completed to 2:5020/204 without the AKA's point,
  // and it comes before 2:5020/1042 because the numbers are compared as numbers; as text, 1042
  // would come first.
  EXPECT_EQ(rows(FilterKind::kDownlink, point_aka), (Rows{"*:*/*.*", "2:5020/204", "2:5020/1042"}));
}

TEST(AreaListPieces, NamedLetterKeysAreWhatTheKeyboardDelivers) {
  for (char upper = 'A'; upper <= 'Z'; ++upper) {
    const char lower = static_cast<char>(upper - 'A' + 'a');
    for (const char c : {upper, lower}) {
      const auto ch = static_cast<unsigned char>(c);
      // A letter's key code has the scan code in the high byte and the character in the low byte.
      // For Y that is 0x15 and 0x59, giving 0x1559; with Alt the low byte is zero, as in 0x1E00
      // for A.
      EXPECT_EQ(LetterKey(c), static_cast<KeyCode>(ScanOfChar(ch) << 8 | ch)) << c;
      EXPECT_EQ(AltLetterKey(c), AltKeyOf(ch)) << c;
    }
  }
  EXPECT_EQ(kKeyAltA, 0x1E00);
  EXPECT_EQ(kKeyAltS, 0x1F00);
  EXPECT_EQ(kKeyUpperY, 0x1559);
  EXPECT_EQ(kKeyLowerN, 0x316E);
}

TEST(AreaListPieces, TitleOfALargeList) {
  EXPECT_EQ(AreaListTitle(120, AreaFilters{}).str(),
            "Fileecho areas list [120] (Filters: g* a *:*/*.* u *:*/*.* d *:*/*.*)");
}

}  // namespace
}  // namespace kelmo

namespace kelmo {
namespace {

// The bottom row's labels with the key a click on them stands for; the background above it.
struct BottomRows {
  std::vector<std::pair<std::string, KeyCode>> labels;
  // Starts true and is combined with each checked cell, so one wrong cell is enough to make it
  // false for good.
  bool background = true;
  bool shadow_from_third = false;
};
// Null except while a test wants the bottom rows recorded. It points at a local of that test, so
// it has to be cleared before the local goes away.
BottomRows* bottom = nullptr;

void RecordBottom(IdleClient&) {
  // Works beside the fixture's own recorder: both react to the same kSnap key, and this one does
  // nothing while no target is set.
  if (LastKey() != kSnap || !bottom) return;
  const std::string row = Capture()[kRows - 1];
  // Just the texts are used here; the zero key codes fill the second half of the pair. A text
  // missing from the row is skipped, so the resulting list also shows which labels are absent.
  const std::pair<std::string, KeyCode> wanted[] = {
      {"F1 help", 0},         {std::string(1, 24), 0}, {std::string(1, 25), 0},
      {"browse", 0},          {"Enter property", 0},   {"Enter choice", 0},
      {"Del delete area", 0}, {"ESC exit", 0},         {"ESC cancel", 0}};
  bottom->labels.clear();
  for (const auto& [text, unused] : wanted) {
    const std::size_t at = row.find(text);
    if (at == std::string::npos) continue;
    // Every cell of the label stands for the same key.
    const KeyCode code = ZoneAt(static_cast<int>(at), kRows - 1);
    for (std::size_t i = 1; i < text.size(); ++i) {
      if (ZoneAt(static_cast<int>(at + i), kRows - 1) != code) {
        // Adds an entry that no expected list contains, so a label whose cells lead to different
        // keys fails the comparison and names itself in the output.
        bottom->labels.emplace_back(text + " (mixed zones)", 0);
      }
    }
    bottom->labels.emplace_back(text, code);
  }
  for (int c = 0; c < kScreenColumns; ++c) {
    const Cell cell = Screen().At(kRows - 2, c);
    // The list's shadow darkens the row from the third column on.
    const bool shaded = c >= 2 && bottom->shadow_from_third;
    // In shaded cells just the character is compared, since the shadow changes the colour;
    // elsewhere the attribute must be 0x80 as well.
    bottom->background = bottom->background && cell.ch == 197 && (shaded || cell.attr == 0x80);
  }
}

TEST_F(AreaListTest, BackgroundAndTheStatusLinesWithTheirKeys) {
  SetMousePresent(true);
  BottomRows list_rows;
  list_rows.shadow_from_third = true;
  BottomRows pick_rows;
  IdleClient client;
  client.on_key = &RecordBottom;
  RegisterIdleClient(&client);
  bottom = &list_rows;
  Snap();
  Keys({kKeyEsc});
  Run();
  // The list's row was recorded; now the pick list's.
  bottom = &pick_rows;
  // Starts over from the fixture's initial state for the pick list. The mouse flag and the second
  // client are then set again, after SetUp has done its own registration.
  SetUp();
  SetMousePresent(true);
  RegisterIdleClient(&client);
  Keys({kKeyF6});
  Snap();
  Keys({kKeyEsc, kKeyEsc});
  Run();
  bottom = nullptr;
  SetMousePresent(false);

  using Labels = std::vector<std::pair<std::string, KeyCode>>;
  // The word browse between the labels answers like the down arrow beside it, so a click on it
  // moves down.
  EXPECT_EQ(list_rows.labels, (Labels{{"F1 help", kKeyF1},
                                      {std::string(1, 24), kKeyUp},
                                      {std::string(1, 25), kKeyDown},
                                      {"browse", kKeyDown},
                                      {"Enter property", kKeyEnter},
                                      {"Del delete area", kKeyDel},
                                      {"ESC exit", kKeyEsc}}));
  EXPECT_EQ(pick_rows.labels, (Labels{{std::string(1, 24), kKeyUp},
                                      {std::string(1, 25), kKeyDown},
                                      {"browse", kKeyDown},
                                      {"Enter choice", kKeyEnter},
                                      {"ESC cancel", kKeyEsc}}));
  EXPECT_TRUE(list_rows.background) << "the row above the status line shows 197 in 0x80";
  EXPECT_TRUE(pick_rows.background);
}

TEST_F(AreaListTest, EachKeyEndsTheRunWithItsResultAndCommand) {
  struct Case {
    const char* name;
    std::vector<KeyCode> keys;
    std::int32_t result;
    Command command;
  };
  // Enter returns the row number and Esc 0, while the other keys return negative codes. F7 and
  // Alt-S share the command 2004 and differ just in the result, -4 against -5, so a caller has to
  // look at the result to tell them apart.
  const Case cases[] = {
      {"F4", {kKeyF4}, -6, 2006},
      {"F5", {kKeyF5}, -2, 2001},
      {"F6", {kKeyF6}, -3, 2003},
      {"F7", {kKeyF7}, -4, 2004},
      {"Alt-S, sort by name", {kKeyAltS, kKeyEnter}, -5, 2004},
      {"Del, confirmed, no netmail", {kKeyDel, kKeyLowerY, 0, kKeyUpperN, 0}, -1, 2000},
      {"Enter", {kKeyDown, kKeyEnter}, 2, CMD_SELECT},
      {"Esc", {kKeyEsc}, 0, CMD_CANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    AreaListState state;
    AreaListViewer viewer(1, 1, 80, kRows - 2, "t", state);
    viewer.SetRows(BuildAreaRows(*TheAreaDatabase().area_table, AreaFilters{}));
    for (KeyCode k : c.keys) {
      // A zero in the key list stands for a pause, which gives a closing dialog time before the
      // next key is read.
      if (k == 0) {
        console_->PushIdle(1);
      } else {
        console_->PushKey(k);
      }
    }
    EXPECT_EQ(viewer.Run(), c.result);
    EXPECT_EQ(console_->ScriptLeft(), 0u);
    EXPECT_EQ(console_->EndOfScriptKeys(), 0);
    EXPECT_EQ(CurrentEvent().event_command, c.command);
    TearDown();
  }
}

TEST_F(AreaListTest, TheRememberedRowAfterEachKindOfRebuild) {
  struct Case {
    const char* name;
    std::vector<KeyCode> keys;  // 0: a pause that lets a dialog close
    std::string selected;
    bool modified;  // the save question comes on leaving
  };
  // In the case with Enter on row 2, AKA 9:999/2 leaves GAMMA and DELTA, and row 2 of those is
  // DELTA. With Enter on row 4 the same filter has no row 4, so the bar goes to the first one,
  // GAMMA.
  const Case cases[] = {
      // After a delete the list is beta, GAMMA, DELTA; Esc at the save question stays.
      {"Esc on the last row: the row before it",
       {kKeyDel, kKeyLowerY, 0, kKeyUpperN, 0, kKeyEnd, kKeyEsc, kKeyEsc, 0},
       "GAMMA",
       true},
      {"Esc on another row: that row",
       {kKeyDel, kKeyLowerY, 0, kKeyUpperN, 0, kKeyDown, kKeyEsc, kKeyEsc, 0},
       "GAMMA",
       true},
      // A sort shows the table from the row remembered last, not the row under the bar.
      {"sort", {kKeyDown, kKeyDown, kKeyAltS, kKeyEnter}, "ALPHA", true},
      {"filter after Enter on row 2",
       {kKeyDown, kKeyEnter, kKeyEsc, kKeyF5, kKeyDown, kKeyDown, kKeyEnter},
       "DELTA",
       false},
      {"a filter with fewer rows than remembered: the first",
       {kKeyEnd, kKeyEnter, kKeyEsc, kKeyF5, kKeyDown, kKeyDown, kKeyEnter},
       "GAMMA",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    for (KeyCode k : c.keys) {
      if (k == 0) {
        console_->PushIdle(1);
      } else {
        console_->PushKey(k);
      }
    }
    Snap();
    Keys({kKeyEsc});
    // Deletes and sorts bring up the save question on leaving; a filter does not change the table,
    // and an answer for it would stay unread.
    if (c.modified) Answer(kKeyUpperN);
    Run();
    EXPECT_EQ(NameAtLastSnap(), c.selected);
    TearDown();
  }
}

TEST(AreaListPieces, RowTextsHoldNameSeparatorAndComment) {
  auto table = Collection::Create(10, 10);
  for (const auto& [name, comment] : {std::pair{"SHORT", "one"}, std::pair{"LONGER.NAME", ""}}) {
    AreaFields f;
    f.comment = comment;
    auto area = AreaRecord::Create(name, std::move(f), nullptr);
    ASSERT_TRUE(table->Append(area.get()));
    area.release();
  }
  const AreaRows built = BuildAreaRows(*table, AreaFilters{});
  ASSERT_EQ(built.rows->Count(), 2);
  EXPECT_EQ(built.rows->At<TextItem>(1)->View(), std::string("SHORT\x1A") + "one");
  // An empty comment still leaves the separator in the row text, so a row can be split the same
  // way whether it has a comment or not.
  EXPECT_EQ(built.rows->At<TextItem>(2)->View(), "LONGER.NAME\x1A");
  // The longest name, LONGER.NAME, has 11 characters. The width is that of the name alone, without
  // the blank before the column line.
  EXPECT_EQ(built.name_width, 11);
}

// The auto-halt on a clock that moves one second per idle pass, as the program's own clock
// would while nobody types.
std::int64_t g_halt_now = 0;
IdleClient g_halt_ticker{100, nullptr, nullptr, [](IdleClient&) { ++g_halt_now; }};

// Left unattended after a change, the list ends by itself: the change goes to Kelmo.Rcv
// beside the table, never over it, and the operator reads where it went once the terminal is
// back. Without a change nothing is written; a recovery name that cannot take it says so.
TEST_F(AreaListTest, TheAutoHaltKeepsUnsavedChangesInTheRecoveryFile) {
  // said is a regular expression matched against the child's standard error. The anchors make most
  // cases exact, down to ^$ for no output at all; the last one leaves its end open because the
  // reason for the failure follows there.
  struct Case {
    const char* what;
    std::vector<KeyCode> keys;
    std::function<void(const ScratchDir&)> plant;
    const char* said;  // on standard error
    bool recovered;
  };
  // Sorting by name goes by byte value, so the lower-case beta comes after the upper-case names,
  // unlike in the sort by groups.
  const Names sorted = {"ALPHA", "DELTA", "GAMMA", "beta"};
  const std::vector<Case> cases = {
      {"sorted",
       {kKeyAltS, kKeyEnter},
       nullptr,
       "^Unsaved changes written to Kelmo\\.Rcv\n$",
       true},
      {"nothing changed", {kKeyDown}, nullptr, "^$", false},
      {"an older recovery file",
       {kKeyAltS, kKeyEnter},
       [](const ScratchDir& d) { d.Write("Kelmo.Rcv", "old\r\n"); },
       "^Unsaved changes written to Kelmo\\.Rcv\n$",
       true},
      {"Kelmo.Rcv a link to the table",
       {kKeyAltS, kKeyEnter},
       [](const ScratchDir& d) {
         // The link target is relative, so it resolves to the table in the same directory. Writing
         // through the link would overwrite the table, which the comparison with original below
         // would reveal.
         std::filesystem::create_symlink("Kelmo.Tbl", d.File("Kelmo.Rcv"));
       },
       "^Unsaved changes not written to Kelmo\\.Rcv: that name is the table itself\n$",
       false},
      {"Kelmo.Rcv a directory",
       {kKeyAltS, kKeyEnter},
       [](const ScratchDir& d) { std::filesystem::create_directory(d.File("Kelmo.Rcv")); },
       "^Unsaved changes not written to Kelmo\\.Rcv: ",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    ASSERT_TRUE(StoreAreaTable(TheAreaDatabase(), node_.path(), true).ok);
    const std::string original = node_.Read("Kelmo.Tbl");
    if (c.plant) c.plant(node_);
    for (const KeyCode k : c.keys) console_->PushKey(k);
    // A large supply of idle passes keeps the list waiting for input until the clock reaches the
    // halt; without it the script would run out first and the list would leave in the ordinary
    // way.
    console_->PushIdle(1000000);
    // The block runs in a child process, because the halt ends the program. The parent sees just
    // the exit code, the standard error and the files: 0 means the halt came, 5 that the list
    // returned instead.
    EXPECT_EXIT(
        {
          test::InDir in_node(node_.path());
          InstallExitHandlers();
          MutableSettings().auto_halt[0] = 1;
          SetAutoHaltClock([] { return g_halt_now; });
          RegisterIdleClient(&g_halt_ticker);
          RegisterAutoHalt();
          RunAreaList(Saver());
          std::_Exit(5);  // the list came back: no halt
        },
        ::testing::ExitedWithCode(0), c.said);
    EXPECT_EQ(node_.Read("Kelmo.Tbl"), original) << "the table itself is never written";
    EXPECT_FALSE(node_.Exists("Kelmo.Bak"));
    EXPECT_FALSE(node_.Exists("Kelmo.$$$"));
    if (c.recovered) {
      AreaDatabase rescued;
      // The recovery file must load as a complete table of its own, holding the areas in their new
      // order, while Kelmo.Tbl keeps the old content.
      ASSERT_TRUE(LoadAreaTable(node_.File("Kelmo.Rcv"), rescued).ok);
      Names names;
      for (int i = 1; i <= rescued.area_table->Count(); ++i)
        names.emplace_back(rescued.area_table->At<AreaRecord>(i)->View());
      EXPECT_EQ(names, sorted);
    } else if (!c.plant) {
      // Checked just where nothing was planted, since a planted link or directory occupies that
      // name whether or not the halt wrote anything.
      EXPECT_FALSE(node_.Exists("Kelmo.Rcv"));
    }
    TearDown();
  }
}

}  // namespace
}  // namespace kelmo
