#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "areadb/area_record.h"
#include "areadb/database.h"
#include "areaui/area_find.h"
#include "areaui/area_list.h"
#include "base/collection.h"
#include "base/text.h"
#include "console/backend.h"
#include "console/color_scheme.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/status_line.h"
#include "support/screen_support.h"
#include "widgets/event.h"

namespace kelmo {
namespace {

using test::RowText;
using test::TrimmedBoth;

constexpr int kRows = 25;
constexpr int kFindRow = kRows - 2;  // 0-based: the row above the status line
constexpr char kLine = static_cast<char>(179);

// Code page 866.
const std::string kFilesLower = "\xE4\xA0\xA9\xAB\xEB";                 // "файлы"
const std::string kFilesUpper = "\x94\x80\x89\x8B\x9B";                 // "ФАЙЛЫ"
const std::string kProgUpper = "\x8F\x90\x8E\x83\x90\x80\x8C\x8C\x9B";  // "ПРОГРАММЫ"
const std::string kProgLower = "\xAF\xE0\xAE\xA3";                      // "прог"

// What the screen showed each time a key was waited for: the first before any key, then one
// after each key.
struct Wait {
  std::vector<Cell> cells;
  std::string selected;  // the name under the bar
  std::string find_row;  // the row above the status line
  std::uint8_t cursor_shape = 0;
  int cursor_row = -1;
};
std::vector<Wait>* waits = nullptr;

std::string Selected() {
  const Attribute bar = Colors().menu_win_color[3];
  for (int r = 1; r <= kRows - 3; ++r) {
    if (Screen().At(r, 4).attr != bar) continue;
    const std::string row = RowText(r);
    return TrimmedBoth(row.substr(0, row.find(kLine)));
  }
  return {};
}

void RecordWait(IdleClient&) {
  if (!waits) return;
  Wait w;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kScreenColumns; ++c) w.cells.push_back(Screen().At(r, c));
  w.selected = Selected();
  w.find_row = RowText(kFindRow);
  w.cursor_shape = CursorShape();
  w.cursor_row = AbsCursorRow();
  waits->push_back(std::move(w));
}

struct AreaSpec {
  std::string name;
  std::string group;
  std::string comment;
};

const std::vector<AreaSpec> kAreas = {
    {"ALPHA", "A", "First area"},
    {"NETMAIL.ARC", "B", "Archive of the net mail"},
    {"beta", "A", "Second"},
    {"NODELIST", "B", "Weekly nodelist"},
    {"GAMMA", "A", "Network utilities"},
    {"DELTA", "C", "\x94\xA0\xA9\xAB\xEB \xE1\xA5\xE2\xA8"},  // "Файлы сети"
    {kProgUpper, "C", "Programs"},
    {"INTERNET", "A", "Gateways"},
};

class AreaFindTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(kAreas); }
  void TearDown() override { Stop(); }

  void Start(const std::vector<AreaSpec>& areas) {
    console_ = &UseMemoryBackend(kRows);
    waits_.clear();
    waits = &waits_;
    client_ = IdleClient{100, &RecordWait, nullptr, nullptr};
    RegisterIdleClient(&client_);
    AreaDatabase& db = TheAreaDatabase();
    db.area_table = Collection::Create(200, 200);
    db.node_list = StringCollection::Create(200, 100);
    db.table_modified = false;
    db.command_text = " -E";
    for (const AreaSpec& a : areas) {
      AreaFields f;
      f.path = "/files/x";
      f.aka = "9:999/1";
      f.group = a.group;
      f.comment = a.comment;
      auto area = AreaRecord::Create(a.name, std::move(f), nullptr);
      ASSERT_TRUE(area);
      ASSERT_TRUE(db.area_table->Append(area.get()));
      area.release();
    }
  }
  void Stop() {
    ResetKeyboardState();
    waits = nullptr;
    TheAreaDatabase().area_table.reset();
    TheAreaDatabase().node_list.reset();
  }
  void Restart(const std::vector<AreaSpec>& areas) {
    Stop();
    Start(areas);
  }

  void Keys(std::initializer_list<KeyCode> keys) { console_->PushKeys(keys); }
  // Each character as its own key press.
  void Type(const std::string& text) { console_->PushText(text); }
  void Run() {
    // Nothing is changed by a find: no save question, no save.
    RunAreaList([](Text&, std::vector<Text>&) {
      ADD_FAILURE() << "nothing should be saved";
      return false;
    });
    EXPECT_EQ(console_->ScriptLeft(), 0u);
    EXPECT_EQ(console_->EndOfScriptKeys(), 0) << "the screen did not end on the last key";
    EXPECT_FALSE(TheAreaDatabase().table_modified);
  }
  // The names under the bar after each key, the first before any key.
  std::vector<std::string> SelectedAfterEachKey() const {
    std::vector<std::string> out;
    for (const Wait& w : waits_) out.push_back(w.selected);
    return out;
  }
  const Wait& Last() const { return waits_.at(waits_.size() - 1); }
  const Wait& At(std::size_t i) const { return waits_.at(i); }

  MemoryConsole* console_ = nullptr;
  std::vector<Wait> waits_;
  IdleClient client_;
};

using Names = std::vector<std::string>;

TEST_F(AreaFindTest, TypingMovesTheBarToTheFirstMatchFromWhereTheFindStarted) {
  Keys({kKeyFind});
  Type("node");
  Keys({kKeyBackspace, kKeyBackspace, kKeyBackspace, kKeyBackspace});
  Keys({kKeyEnter, kKeyEsc});
  Run();
  // "n" is first in a name (row 2), "no" only in a comment (row 4); shortening the text
  // searches again from the row the find started on.
  EXPECT_EQ(SelectedAfterEachKey(),
            (Names{"ALPHA", "ALPHA", "NETMAIL.ARC", "NODELIST", "NODELIST", "NODELIST", "NODELIST",
                   "NODELIST", "NETMAIL.ARC", "ALPHA", "ALPHA"}));
  const std::string line = At(5).find_row;
  EXPECT_NE(line.find("Find:"), std::string::npos) << line;
  EXPECT_NE(line.find("node"), std::string::npos) << line;
  EXPECT_NE(line.find("^F next  Enter keep  Esc back"), std::string::npos) << line;
  EXPECT_EQ(At(5).cursor_shape, kCursorNormal);
  EXPECT_EQ(At(5).cursor_row, kFindRow) << "the cursor stands in the find field";
}

TEST_F(AreaFindTest, CaseDoesNotMatterInLatinOrCyrillic) {
  struct Case {
    const char* what;
    std::string typed;
    std::string found;
  };
  const Case cases[] = {
      {"lower case against a name", "gamm", "GAMMA"},
      {"upper case against a comment", "WEEKLY", "NODELIST"},
      {"mixed case against a lower-case name", "BeT", "beta"},
      {"Cyrillic capitals against a mixed-case comment", kFilesUpper, "DELTA"},
      {"Cyrillic capitals against a lower-case word", "\x91\x85\x92\x88", "DELTA"},  // "СЕТИ"
      {"Cyrillic small letters against a capital name", kProgLower, kProgUpper},
      {"Cyrillic small letters against a small comment", kFilesLower, "DELTA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restart(kAreas);
    Keys({kKeyFind});
    Type(c.typed);
    Keys({kKeyEnter, kKeyEsc});
    Run();
    const Wait& typed = At(1 + c.typed.size());
    EXPECT_EQ(typed.selected, c.found);
    EXPECT_EQ(typed.find_row.find("Not found"), std::string::npos) << "the whole text matches";
    EXPECT_EQ(Last().selected, c.found) << "Enter keeps the bar there";
  }
}

TEST_F(AreaFindTest, TheSameKeyFindsTheNextMatchGoingRoundAndUpTheOneBefore) {
  Keys({kKeyFind});
  Type("net");  // NETMAIL.ARC, GAMMA ("Network"), INTERNET
  Keys({kKeyFind, kKeyFind, kKeyFind, kKeyUp, kKeyDown, kKeyDown, kKeyEnter, kKeyEsc});
  Run();
  const std::size_t typed = 4;  // Ctrl-F and three letters
  EXPECT_EQ(At(typed).selected, "NETMAIL.ARC");
  const Names expected{"GAMMA", "INTERNET", "NETMAIL.ARC", "INTERNET", "NETMAIL.ARC", "GAMMA"};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(At(typed + 1 + i).selected, expected[i]) << "step " << i;
  }
  // Going round is told.
  EXPECT_EQ(At(typed + 2).find_row.find("From the top"), std::string::npos);
  EXPECT_NE(At(typed + 3).find_row.find("From the top"), std::string::npos)
      << At(typed + 3).find_row;
  EXPECT_NE(At(typed + 4).find_row.find("From the bottom"), std::string::npos);
  EXPECT_EQ(Last().selected, "GAMMA");
}

TEST_F(AreaFindTest, ASingleMatchStaysWhereItIs) {
  Keys({kKeyFind});
  Type("weekly");
  Keys({kKeyFind, kKeyUp, kKeyEnter, kKeyEsc});
  Run();
  EXPECT_EQ(At(7).selected, "NODELIST");
  EXPECT_EQ(At(8).selected, "NODELIST");
  EXPECT_EQ(At(9).selected, "NODELIST");
  EXPECT_EQ(At(8).find_row.find("Not found"), std::string::npos);
}

TEST_F(AreaFindTest, NoMatchLeavesTheBarAndSaysSo) {
  Keys({kKeyDown, kKeyDown, kKeyFind});  // from beta
  Type("nodex");                         // NODELIST, then nothing
  Keys({kKeyFind, kKeyUp});              // nothing to go on to
  Keys({kKeyBackspace});                 // "node" again
  Keys({kKeyEnter, kKeyEsc});
  Run();
  EXPECT_EQ(At(3).selected, "beta");
  EXPECT_EQ(At(7).selected, "NODELIST");
  const Wait& missed = At(8);
  EXPECT_EQ(missed.selected, "NODELIST") << "a text that matches nothing leaves the bar";
  EXPECT_NE(missed.find_row.find("Not found"), std::string::npos) << missed.find_row;
  // The text shows in the error colour.
  const std::size_t field = missed.find_row.find("nodex");
  ASSERT_NE(field, std::string::npos);
  const Attribute error = Colors().error_window_color[0];
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(missed.cells[static_cast<std::size_t>(kFindRow) * kScreenColumns + field + i].attr,
              error);
  }
  EXPECT_EQ(At(9).selected, "NODELIST");
  EXPECT_EQ(At(10).selected, "NODELIST");
  const Wait& again = At(11);
  EXPECT_EQ(again.find_row.find("Not found"), std::string::npos) << again.find_row;
  EXPECT_NE(again.cells[static_cast<std::size_t>(kFindRow) * kScreenColumns + field].attr, error);
  EXPECT_EQ(Last().selected, "NODELIST");

  // Nothing matches from the first key on.
  Restart(kAreas);
  Keys({kKeyDown, kKeyFind, LetterKey('z'), kKeyEsc, kKeyEsc});
  Run();
  EXPECT_EQ(At(3).selected, "NETMAIL.ARC");
  EXPECT_NE(At(3).find_row.find("Not found"), std::string::npos);
}

TEST_F(AreaFindTest, EscPutsTheBarAndTheScreenBackAsTheyWere) {
  // More areas than rows: the match lies beyond the page.
  std::vector<AreaSpec> many;
  for (int i = 1; i <= 60; ++i) {
    many.push_back({"AREA" + std::to_string(100 + i), "A", "Comment " + std::to_string(i)});
  }
  many[49].comment = "The one with the needle";
  Restart(many);
  Keys({kKeyDown, kKeyDown, kKeyDown, kKeyFind});
  Type("needle");
  Keys({kKeyEsc, kKeyEsc});
  Run();
  const Wait& before = At(3);  // AREA104, before Ctrl-F
  const Wait& found = At(10);
  const Wait& after = At(11);
  EXPECT_EQ(before.selected, "AREA104");
  EXPECT_EQ(found.selected, "AREA150");
  EXPECT_EQ(after.selected, "AREA104");
  EXPECT_TRUE(after.cells == before.cells) << "every cell, the find row and the list page too";
  EXPECT_EQ(after.cursor_shape, kCursorHidden);

  // Enter keeps it, and the keys of the list go on from there.
  Restart(many);
  Keys({kKeyFind});
  Type("needle");
  Keys({kKeyEnter, kKeyDown, kKeyEsc});
  Run();
  EXPECT_EQ(At(8).selected, "AREA150");
  EXPECT_EQ(At(8).find_row, At(0).find_row) << "the row comes back when the find line closes";
  EXPECT_EQ(At(8).cursor_shape, kCursorHidden);
  EXPECT_EQ(At(9).selected, "AREA151");
}

TEST_F(AreaFindTest, AMatchBeyondThePageIsShownWithAFullPage) {
  std::vector<AreaSpec> many;
  for (int i = 1; i <= 60; ++i) many.push_back({"AREA" + std::to_string(100 + i), "A", ""});
  Restart(many);
  // 22 rows show: a match near the end fills the page up to the last area; one in the middle
  // comes to the top.
  Keys({kKeyFind});
  Type("area159");
  Keys({kKeyEnter, kKeyFind});
  Type("area130");
  Keys({kKeyEnter, kKeyEsc});
  Run();
  const auto first_listed = [](const Wait& w) {
    std::string row;
    for (int c = 0; c < kScreenColumns; ++c)
      row += static_cast<char>(w.cells[kScreenColumns + c].ch);
    return TrimmedBoth(row.substr(0, row.find(kLine)));
  };
  EXPECT_EQ(At(8).selected, "AREA159");
  EXPECT_EQ(first_listed(At(8)), "AREA139");
  EXPECT_EQ(At(17).selected, "AREA130");
  EXPECT_EQ(first_listed(At(17)), "AREA130");
}

TEST_F(AreaFindTest, TheFindSeesOnlyTheAreasTheFiltersShow) {
  // Group B: NETMAIL.ARC and NODELIST.
  Keys({kKeyF4, kKeyDown, kKeyDown, kKeyEnter});
  Keys({kKeyFind});
  Type("gam");  // GAMMA is group A
  Keys({kKeyEsc, kKeyFind});
  Type("weekly");
  Keys({kKeyEnter, kKeyFind});
  Type("net");  // from NODELIST: round to NETMAIL.ARC, never GAMMA or INTERNET
  Keys({kKeyFind, kKeyEnter, kKeyEsc});
  Run();
  const std::size_t list = 4;  // after the pick list
  EXPECT_EQ(At(list).selected, "NETMAIL.ARC");
  EXPECT_NE(At(list + 4).find_row.find("Not found"), std::string::npos);
  EXPECT_EQ(At(list + 4).selected, "NETMAIL.ARC");
  EXPECT_EQ(At(list + 12).selected, "NODELIST");
  EXPECT_EQ(At(list + 17).selected, "NETMAIL.ARC");
  EXPECT_EQ(At(list + 18).selected, "NETMAIL.ARC") << "the only other match is filtered out";
  EXPECT_EQ(Last().selected, "NETMAIL.ARC");
}

TEST_F(AreaFindTest, CtrlFOnAnEmptyLineFindsTheLastTextAgain) {
  Keys({kKeyFind});
  Type("net");
  Keys({kKeyEnter});           // NETMAIL.ARC
  Keys({kKeyFind, kKeyFind});  // GAMMA
  Keys({kKeyFind});            // INTERNET
  Keys({kKeyEsc});             // back to NETMAIL.ARC
  Keys({kKeyFind, kKeyUp});    // backwards from there: INTERNET
  Keys({kKeyEnter, kKeyEsc});
  Run();
  EXPECT_EQ(At(5).selected, "NETMAIL.ARC");
  EXPECT_EQ(At(7).selected, "GAMMA");
  EXPECT_NE(At(7).find_row.find("net"), std::string::npos) << At(7).find_row;
  EXPECT_EQ(At(8).selected, "INTERNET");
  EXPECT_EQ(At(9).selected, "NETMAIL.ARC");
  EXPECT_EQ(At(11).selected, "INTERNET");
}

TEST_F(AreaFindTest, AnyOtherKeyClosesTheFindWithTheBarKeptAndThenActs) {
  struct Case {
    const char* what;
    std::vector<KeyCode> keys;  // after the find for "gam" (GAMMA, row 5)
    std::string selected;       // when the last key has been handled
    bool find_open;
  };
  const Case cases[] = {
      {"PgUp", {kKeyPgUp}, "ALPHA", false},
      {"PgDn", {kKeyPgDn}, "INTERNET", false},
      {"Tab does nothing in the list", {kKeyTab}, "GAMMA", false},
      {"editing keys stay in the line",
       {kKeyHome, kKeyDel, kKeyLeft, kKeyRight, kKeyIns},
       "GAMMA",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restart(kAreas);
    Keys({kKeyFind});
    Type("gam");
    for (KeyCode k : c.keys) console_->PushKey(k);
    Keys({kKeyEsc});
    if (c.find_open) Keys({kKeyEsc});
    Run();
    const Wait& w = At(4 + c.keys.size());
    EXPECT_EQ(w.selected, c.selected);
    EXPECT_EQ(w.find_row.find("Find:") != std::string::npos, c.find_open) << w.find_row;
  }

  // A filter key opens its pick list at once.
  Restart(kAreas);
  Keys({kKeyFind});
  Type("gam");
  Keys({kKeyF4, kKeyEsc, kKeyEsc});
  Run();
  EXPECT_EQ(At(5).find_row.find("Find:"), std::string::npos);
  std::string pick_title;
  for (int c = 20; c < 60; ++c)
    pick_title += static_cast<char>(At(5).cells[4 * kScreenColumns + c].ch);
  EXPECT_EQ(TrimmedBoth(pick_title), "Filter: available GROUPs");
}

TEST_F(AreaFindTest, CtrlEnterAfterAFindOpensTheAreaFound) {
  AreaListState state;
  AreaListViewer viewer(1, 1, 80, kRows - 2, "t", state);
  viewer.SetRows(BuildAreaRows(*TheAreaDatabase().area_table, AreaFilters{}));
  Keys({kKeyFind});
  Type("utilities");
  Keys({kKeyCtrlEnter});
  EXPECT_EQ(viewer.Run(), 5);
  EXPECT_EQ(CurrentEvent().event_command, CMD_SELECT_ALT);
  EXPECT_EQ(viewer.SelectedArea()->View(), "GAMMA");
  EXPECT_EQ(state.find.last_text.str(), "utilities") << "kept for the next Ctrl-F";
  EXPECT_EQ(console_->ScriptLeft(), 0u);
}

TEST_F(AreaFindTest, TheListKeysAreAsTheyWereAndTheStatusLineNamesTheFind) {
  Keys({LetterKey('n'), LetterKey('g'), kKeyEnd, kKeyHome, kKeyEsc});
  Run();
  // The letter jump still goes by the first letter of the name only.
  EXPECT_EQ(SelectedAfterEachKey(), (Names{"ALPHA", "NETMAIL.ARC", "GAMMA", "INTERNET", "ALPHA"}));
  std::string status;
  for (int c = 0; c < kScreenColumns; ++c)
    status += static_cast<char>(At(0).cells[(kRows - 1) * kScreenColumns + c].ch);
  const std::size_t label = status.find("^F find");
  ASSERT_NE(label, std::string::npos) << status;
  EXPECT_LT(status.find("Del delete area"), label);
  EXPECT_GT(status.find("ESC exit"), label);
}

TEST_F(AreaFindTest, WhenTheInputEndsTheFindAndTheListClose) {
  Keys({kKeyFind});
  Type("gam");
  RunAreaList([](Text&, std::vector<Text>&) { return false; });
  EXPECT_GT(console_->EndOfScriptKeys(), 0);
  EXPECT_LT(console_->EndOfScriptKeys(), 5);
  EXPECT_FALSE(TheAreaDatabase().table_modified);
}

// --- The index on its own. ---

AreaFindIndex IndexOf(const std::vector<std::pair<std::string, std::string>>& rows) {
  AreaFindIndex index;
  for (const auto& [name, comment] : rows) index.Add(name, comment);
  return index;
}

TEST(AreaFindIndexTest, NextAndPreviousGoRoundAndStayInsideANameOrAComment) {
  const AreaFindIndex index = IndexOf({
      {"ABC", "DEF"},     // 1
      {"xyz", "abcdef"},  // 2
      {"", "Q"},          // 3
      {"ABCDEF", ""},     // 4
  });
  struct Case {
    std::string text;
    std::int32_t from;
    std::int32_t next;
    std::int32_t previous;
  };
  const Case cases[] = {
      {"cd", 1, 2, 4},  // never across name and comment of row 1
      {"cd", 3, 4, 2},      {"cd", 4, 4, 4},
      {"cd", 5, 4, 4},  // beyond the end counts as the last row
      {"abc", 3, 4, 2},     {"abc", 1, 1, 1},
      {"q", 1, 3, 3},       {"fx", 1, 0, 0},  // never across two rows
      {"CDEF", 2, 2, 2},    {"", 1, 0, 0},
      {"abcdefg", 1, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(index.Next(c.text, c.from), c.next) << c.text << " from " << c.from;
    EXPECT_EQ(index.Previous(c.text, c.from), c.previous) << c.text << " from " << c.from;
  }
  EXPECT_EQ(AreaFindIndex().Next("a", 1), 0);
}

// Against a plain search row by row, on rows over a few letters (some so common that the
// search takes another way for them) and more rows than a backward window holds.
TEST(AreaFindIndexTest, AgreesWithAPlainSearchOfEveryRow) {
  std::uint32_t seed = 12345;
  const auto random = [&](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  // Mostly a; Cyrillic a and kha; z rare enough to be looked for first, the others not.
  const std::string letters = std::string(30, 'a') + "AAbBc \xA0\x80\xE5z";
  const auto word = [&](std::uint32_t max) {
    std::string w;
    for (std::uint32_t k = random(max + 1); k > 0; --k) w += letters[random(letters.size())];
    return w;
  };
  std::vector<std::pair<std::string, std::string>> rows;
  for (int i = 0; i < 700; ++i) rows.emplace_back(word(6), word(12));
  rows[650].second = "q rare";
  const AreaFindIndex index = IndexOf(rows);
  const auto folded = [](std::string s) {
    for (char& c : s) c = UpperChar(c);
    return s;
  };
  const auto matches = [&](std::size_t row, const std::string& text) {
    const std::string t = folded(text);
    return folded(rows[row].first).find(t) != std::string::npos ||
           folded(rows[row].second).find(t) != std::string::npos;
  };
  const auto n = static_cast<std::int32_t>(rows.size());
  for (int q = 0; q < 400; ++q) {
    std::string text = word(4);
    if (q % 50 == 0) text = "RARE";
    if (text.empty()) continue;
    const auto from = static_cast<std::int32_t>(random(static_cast<std::uint32_t>(n))) + 1;
    std::int32_t next = 0;
    std::int32_t previous = 0;
    for (std::int32_t k = 0; k < n && !next; ++k) {
      const std::int32_t row = (from - 1 + k) % n + 1;
      if (matches(static_cast<std::size_t>(row - 1), text)) next = row;
    }
    for (std::int32_t k = 0; k < n && !previous; ++k) {
      const std::int32_t row = (from - 1 - k + n) % n + 1;
      if (matches(static_cast<std::size_t>(row - 1), text)) previous = row;
    }
    ASSERT_EQ(index.Next(text, from), next) << "'" << text << "' from " << from;
    ASSERT_EQ(index.Previous(text, from), previous) << "'" << text << "' from " << from;
  }
}

TEST(AreaFindIndexTest, RowsWithoutRecordsAreSplitAtTheSeparator) {
  auto rows = Collection::Create(10, 10);
  for (const std::string& text : {std::string("NAME\x1A") + "a comment", std::string("BARE")}) {
    auto item = TextItem::Create(text);
    ASSERT_TRUE(rows->Append(static_cast<Object*>(item.get())));
    item.release();
  }
  AreaFindIndex index;
  index.Build(*rows, {});
  EXPECT_EQ(index.Count(), 2);
  EXPECT_EQ(index.Next("a comment", 1), 1);
  EXPECT_EQ(index.Next("ea", 1), 0) << "the separator is not part of the text";
  EXPECT_EQ(index.Next("bare", 1), 2);
}

TEST(AreaFindIndexTest, FoldingFollowsTheNationalTables) {
  const NationalTables defaults = DefaultNationalTables();
  // The default tables leave the letter YO alone; a national.set may fold it.
  const std::string yo_small = "\xF1";
  const std::string yo_capital = "\xF0";
  EXPECT_EQ(IndexOf({{"A" + yo_capital, ""}}).Next("a" + yo_small, 1), 0);
  NationalTables tables = defaults;
  tables.upper[0xF1] = 0xF0;
  SetNationalTables(tables);
  EXPECT_EQ(IndexOf({{"A" + yo_capital, ""}}).Next("a" + yo_small, 1), 1);
  // A table that folds a letter onto the index's separator finds nothing with it, safely.
  tables.upper[static_cast<unsigned char>('z')] = 0;
  SetNationalTables(tables);
  EXPECT_EQ(IndexOf({{"AZ", "B"}}).Next("z", 1), 0);
  EXPECT_EQ(IndexOf({{"AZ", "B"}}).Next("b", 1), 1);
  SetNationalTables(defaults);
}

}  // namespace
}  // namespace kelmo

namespace kelmo {
namespace {

// The last two rows of the screen at each key wait, whatever the height is then.
std::vector<std::pair<std::string, std::string>>* bottom_rows = nullptr;
void RecordBottom(IdleClient&) {
  if (!bottom_rows) return;
  const int rows = ScreenRows();
  bottom_rows->emplace_back(RowText(rows - 2), RowText(rows - 1));
}

TEST_F(AreaFindTest, AResizeKeepsTheFindLineRightAboveTheStatusLine) {
  std::vector<std::pair<std::string, std::string>> seen;
  bottom_rows = &seen;
  static IdleClient bottom{100, &RecordBottom, nullptr, nullptr};
  RegisterIdleClient(&bottom);
  Keys({kKeyFind});
  Type("gam");
  console_->PushResize(30);
  Type("m");
  Keys({kKeyEsc});
  console_->PushResize(20);
  Keys({kKeyEsc});
  Run();
  bottom_rows = nullptr;

  ASSERT_GE(seen.size(), 7u);
  // After "m" at 30 rows: the find line with its text above the status line.
  const auto& tall = seen[5];
  EXPECT_NE(tall.first.find("Find:"), std::string::npos) << tall.first;
  EXPECT_NE(tall.first.find("gamm"), std::string::npos) << tall.first;
  EXPECT_NE(tall.second.find("ESC"), std::string::npos)
      << "status line on the last row: " << tall.second;
  // After Esc and a shrink: no find line anywhere, the status line last.
  const auto& after = seen.back();
  EXPECT_EQ(after.first.find("Find:"), std::string::npos) << after.first;
  EXPECT_NE(after.second.find("ESC"), std::string::npos) << after.second;
  EXPECT_EQ(Last().selected, "ALPHA") << "Esc put the bar back";
}

}  // namespace
}  // namespace kelmo
