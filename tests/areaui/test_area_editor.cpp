/*
 * Drives the area editing form, the area list and the F3 directory browser through an in-memory
 * console, then checks recorded screens, area records and files on disk. A test first queues keys
 * and idle pauses, then runs the form or the list, which reads that script to its end, and only
 * then looks at the results. Screens are recorded while the script runs, by idle callbacks that
 * reach the running fixture through one global pointer. Table-driven tests call SetUp and TearDown
 * again for a case, so both must work when repeated within one test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "areadb/area_record.h"
#include "areadb/database.h"
#include "areadb/table_reader.h"
#include "areaui/area_editor.h"
#include "areaui/area_list.h"
#include "base/collection.h"
#include "base/temp_files.h"
#include "console/backend.h"
#include "console/color_scheme.h"
#include "console/control_file.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/status_line.h"
#include "console/window.h"
#include "support/screen_support.h"
#include "support/test_support.h"
#include "widgets/input_line.h"

namespace kelmo {
namespace {

using test::CharKey;
using test::kSnap;
using test::ScratchDir;

// The default height holds the whole form on 0-based rows 0 to 23 and the status line on row 24.
constexpr int kRows = 25;
// Keys nothing handles: when one is read, the screen is recorded (or the test's hook runs).
constexpr KeyCode kHook = 0xFD00;
// Input lines leave this character out, so it shows whether a stored text was rewritten from its
// line or left alone.
constexpr char kTab = '\t';
constexpr char kBoxLine = static_cast<char>(0xB3);    // a vertical box-drawing line
constexpr char kBoxCorner = static_cast<char>(0xDA);  // a box corner
constexpr char kLetter = static_cast<char>(0xC0);     // a letter of another code page

// A copy of the screen at one moment, indexed by 0-based row and column. It has to be a copy
// because the form goes on drawing before the test looks at it.
struct Shot {
  std::vector<std::string> rows;
  std::vector<std::vector<Attribute>> attrs;
  // 0-based like the rows: with the cursor behind one letter typed at the start of an input line,
  // this is 14.
  int cursor_column = 0;
  int cursor_row = 0;
  bool Shows(std::string_view text) const { return test::Shows(rows, text); }
};

Shot Capture(int rows) {
  Shot s;
  for (int r = 0; r < rows; ++r) {
    std::string row;
    std::vector<Attribute> a;
    for (int c = 0; c < kScreenColumns; ++c) {
      // Box-drawing characters lie above 0x7F and may turn negative as char, so the tests cast
      // back to unsigned char before comparing with codes such as 0xC9.
      row += static_cast<char>(Screen().At(r, c).ch);
      a.push_back(Screen().At(r, c).attr);
    }
    s.rows.push_back(row);
    s.attrs.push_back(a);
  }
  s.cursor_column = AbsCursorColumn();
  s.cursor_row = AbsCursorRow();
  return s;
}

// What the callbacks collect during one run. A shot goes into waits whenever a wait for input
// starts, and into snaps when the snapshot key is read; the hook runs when the hook key is read.
// Both lists take the number of rows given here, so a test on a taller screen must raise it.
struct Recorder {
  IdleClient client;
  int rows = kRows;
  std::vector<Shot> waits;
  std::vector<Shot> snaps;
  std::function<void()> hook;
};
// Set by SetUp and cleared by TearDown. The callbacks capture nothing and use it without a null
// check, so it must point at a live recorder whenever a key is waited for.
Recorder* recorder = nullptr;

// The field (1..20) whose input line has the focused colour; 0 when none has.
int FocusedField(const Shot& s) {
  int found = 0;
  for (int n = 1; n <= kEditorFields; ++n) {
    // On an unscrolled form field n stands on 0-based row n + 1, so field 1 is on row 2 and field
    // 20 on row 21. Column 13 is the first cell of the input line.
    if (s.attrs[static_cast<std::size_t>(n + 1)][13] == Colors().edit_str_color[1]) {
      // Two focused lines give -1, which matches no field number, so a comparison fails instead of
      // passing on the first one found.
      if (found) return -1;
      found = n;
    }
  }
  return found;
}

// What the input line of field n shows (64 columns from screen column 14).
std::string Shown(const Shot& s, int n) {
  // Trailing blanks are cut because the line is padded to its width. A blank that really ends the
  // text is lost too: a line showing "run " is reported as "run".
  std::string t = s.rows[static_cast<std::size_t>(n + 1)].substr(13, kEditorFieldWidth);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

// Common ground for the tests of the form: a fresh memory console, an empty area table and a
// scratch directory as the place where relative file names land. The helpers that push keys only
// queue them; nothing happens on the screen until Edit or RunList runs.
class AreaEditorTest : public ::testing::Test {
 public:
  // Must rebuild everything a case can change, since table-driven tests call it in a loop, and one
  // test calls it a second time without a TearDown in between.
  void SetUp() override {
    console_ = &UseMemoryBackend(kRows);
    ResetControlSettings();
    Clipboard().clear();
    // Drops the shots of the case before, so that SnapAt(0) means the first snapshot of the
    // present case.
    rec_ = Recorder{};
    rec_.client.interval = 100;
    // Recording at the start of a wait catches windows that come and go between scripted keys,
    // such as a question answered at once. EverShown searches these shots.
    rec_.client.on_wait_start = [](IdleClient&) {
      recorder->waits.push_back(Capture(recorder->rows));
    };
    rec_.client.on_key = [](IdleClient&) {
      if (LastKey() == kSnap) recorder->snaps.push_back(Capture(recorder->rows));
      if (LastKey() == kHook && recorder->hook) recorder->hook();
    };
    // Comes before the registration, because the callbacks dereference this pointer.
    recorder = &rec_;
    RegisterIdleClient(&rec_.client);
    // Without this reset the assignment below would build the new object first and destroy the old
    // one afterwards, so leaving the directory would come after entering it.
    in_node_.reset();  // the cases of a table set up again
    in_node_ = std::make_unique<test::InDir>(node_.path());

    AreaDatabase& db = TheAreaDatabase();
    db.area_table = Collection::Create(200, 200);
    db.node_list = StringCollection::Create(200, 100);
    // Starts clean, so that a question about saving the list can only come from what the test
    // changed.
    db.table_modified = false;
    db.command_text = " -E";
    // A relative name: the saved table lands in the scratch directory, where the tests look for it
    // through node_.
    db.table_file_name = "Kelmo.Tbl";
  }
  // Runs at the end of a table case and once more when the test itself ends, so each step has to
  // bear being done twice.
  void TearDown() override {
    ResetKeyboardState();
    // From here on no key may be waited for, because the callbacks would follow a null pointer.
    recorder = nullptr;
    in_node_.reset();
    TheAreaDatabase().area_table.reset();
    TheAreaDatabase().node_list.reset();
    Clipboard().clear();
  }

  // Puts a new area at the end of the table and returns it for later checks. The owning pointer
  // lets go only after Append has the record; otherwise the record would be deleted on return and
  // the table would hold a dangling pointer.
  static AreaRecord& Add(std::string_view name, AreaFields f) {
    auto area = AreaRecord::Create(name, std::move(f), nullptr);
    EXPECT_TRUE(area);
    EXPECT_TRUE(TheAreaDatabase().area_table->Append(area.get()));
    return *area.release();
  }
  // A plain area with five fields filled; the others stay empty. Tests build their expected values
  // by calling it again with the same arguments, so the result must depend on nothing else.
  static AreaFields Fields(std::string_view path, std::string_view comment) {
    AreaFields f;
    f.path = path;
    f.aka = "2:5020/9911";
    f.group = "A";
    f.comment = comment;
    f.flags = "K";
    return f;
  }
  // The table counts from 1, so the first area added is At(1), not At(0).
  static AreaRecord& At(int i) { return *TheAreaDatabase().area_table->At<AreaRecord>(i); }

  void Keys(std::initializer_list<KeyCode> keys) { console_->PushKeys(keys); }
  // With times left out the key is queued once; zero or less queues nothing.
  void Key(KeyCode key, int times = 1) {
    for (int i = 0; i < times; ++i) console_->PushKey(key);
  }
  void Type(std::string_view text) { console_->PushText(text); }
  // A key that closes a dialog; the pause keeps the button effect from eating the next keys.
  void Answer(KeyCode key) {
    console_->PushKey(key);
    console_->PushIdle(1);
  }
  // Queues the snapshot key; the screen is recorded when that key is read, after the keys queued
  // before it have been dealt with. It is still a key press to whatever window is open, so it
  // closes a window that any key closes.
  void Snap() { console_->PushKey(kSnap); }
  // Snapshots are numbered from 0 in the order they were read. A missing one fails the test and
  // yields a blank screen of 25 rows by 80 columns, so that callers indexing rows and cells do not
  // run off an empty vector.
  const Shot& SnapAt(std::size_t i) const {
    static const Shot none{std::vector<std::string>(kRows, std::string(80, ' ')),
                           std::vector<std::vector<Attribute>>(kRows, std::vector<Attribute>(80))};
    EXPECT_LT(i, rec_.snaps.size()) << "the screen was not recorded";
    return i < rec_.snaps.size() ? rec_.snaps[i] : none;
  }
  // Looks through the whole run, not one moment, so it also proves absence: false means that no
  // wait started with the text on the screen.
  bool EverShown(std::string_view text) const {
    return std::any_of(rec_.waits.begin(), rec_.waits.end(),
                       [&](const Shot& s) { return s.Shows(text); });
  }
  // Every scripted key is used, and the form ends on the last one by itself.
  bool Edit(AreaRecord& area) {
    // The second argument is the name the form carries in its title. The result tells whether the
    // form stored something, so leaving with Enter and no change gives false.
    const bool stored = EditArea(area, area.View());
    // A key left over means the form closed too early. The next check covers the opposite: a form
    // still waiting when the script ran out is fed Esc keys, and their count is then above zero.
    EXPECT_EQ(console_->ScriptLeft(), 0u);
    EXPECT_EQ(console_->EndOfScriptKeys(), 0) << "the form did not end on the last key";
    return stored;
  }
  // Runs the list, and any form opened from it, under the same two checks as Edit: the script must
  // be neither too long nor too short.
  void RunList() {
    RunAreaList();
    EXPECT_EQ(console_->ScriptLeft(), 0u);
    EXPECT_EQ(console_->EndOfScriptKeys(), 0) << "the list did not end on the last key";
  }
  // Gives the names in table order, so a comparison also notices areas that changed places.
  std::vector<std::string> TableNames() const {
    std::vector<std::string> out;
    for (int i = 1; i <= TheAreaDatabase().area_table->Count(); ++i)
      out.emplace_back(TheAreaDatabase().area_table->At<AreaRecord>(i)->View());
    return out;
  }

  // Not owned. A test that wants another screen height points it at a new backend, and must do so
  // before queueing keys, since they go to the console it points at then.
  MemoryConsole* console_ = nullptr;
  Recorder rec_;
  ScratchDir node_;
  // Declared after node_ so that it is destroyed first: the directory is left before the object
  // that stands for it goes.
  std::unique_ptr<test::InDir> in_node_;
};

// --- The form. ---

TEST_F(AreaEditorTest, TheFormShowsEveryFieldUnderItsLabelWithTheStatusLine) {
  AreaFields f = Fields("./files/nodelist", "Weekly nodelist");
  f.exclude = "*.bak";
  // The first and the last line of each address group are filled and the middle ones left empty.
  // This pins the numbering: uplink index i is field 4 + i, so 0 and 4 are fields 4 and 8;
  // downlink index i is field 9 + i, so 0 and 4 are fields 9 and 13.
  f.uplinks[0] = "2:5020/100";
  f.uplinks[4] = "2:5020/105";
  f.downlinks[0] = "2:5020/1042 5020/777";
  f.downlinks[4] = "3:633/280";
  f.templ = "tpl";
  f.semaphore = "./flags/nodelist.flg";
  f.exec = "./bin/run.sh";
  f.notify = "2:5020/1";
  AreaRecord& area = Add("NODELIST", std::move(f));
  // The snapshot is queued before Esc, so it shows the form as it opened, with nothing edited.
  Snap();
  Key(kKeyEsc);
  EXPECT_FALSE(Edit(area));

  const Shot& s = SnapAt(0);
  // A double frame over rows 1..24 titled with the name; no shadow.
  // A frame without shadow stands one column inside the window's sides.
  EXPECT_EQ(static_cast<unsigned char>(s.rows[0][1]), 0xC9);
  EXPECT_EQ(static_cast<unsigned char>(s.rows[0][78]), 0xBB);
  EXPECT_EQ(static_cast<unsigned char>(s.rows[23][1]), 0xC8);
  EXPECT_EQ(static_cast<unsigned char>(s.rows[23][78]), 0xBC);
  EXPECT_NE(s.rows[0].find(" NODELIST "), std::string::npos) << s.rows[0];
  // Column 0 lies outside the frame, yet has the window's colour: the window itself reaches the
  // screen's edge.
  EXPECT_EQ(s.attrs[0][0], Colors().view_window_color[0]);
  const std::vector<std::string> labels = {
      "Path",    "Exclude",   "AKA",       "Uplinks",   "Uplinks",   "Uplinks",   "Uplinks",
      "Uplinks", "Downlinks", "Downlinks", "Downlinks", "Downlinks", "Downlinks", "Group",
      "Comment", "Template",  "Semaphore", "Exec",      "Notify",    "Flags"};
  const std::vector<std::string> values = {"./files/nodelist",
                                           "*.bak",
                                           "2:5020/9911",
                                           "2:5020/100",
                                           "",
                                           "",
                                           "",
                                           "2:5020/105",
                                           "2:5020/1042 5020/777",
                                           "",
                                           "",
                                           "",
                                           "3:633/280",
                                           "A",
                                           "Weekly nodelist",
                                           "tpl",
                                           "./flags/nodelist.flg",
                                           "./bin/run.sh",
                                           "2:5020/1",
                                           "K"};
  // Fields count from 1 and both lists from 0, hence n - 1 for the expected text and n + 1 for the
  // screen row.
  for (int n = 1; n <= kEditorFields; ++n) {
    SCOPED_TRACE(n);
    const std::string& row = s.rows[static_cast<std::size_t>(n + 1)];
    const std::size_t len = labels[static_cast<std::size_t>(n - 1)].size();
    EXPECT_EQ(row.substr(3, len), labels[static_cast<std::size_t>(n - 1)]);
    EXPECT_EQ(s.attrs[static_cast<std::size_t>(n + 1)][3], Colors().view_window_color[2]);
    EXPECT_EQ(Shown(s, n), values[static_cast<std::size_t>(n - 1)]);
    // Holds the label function to the same list as the screen. Lines of one address group share a
    // label, so the label alone does not identify a field.
    EXPECT_EQ(EditorFieldLabel(n), labels[static_cast<std::size_t>(n - 1)]);
  }
  EXPECT_EQ(FocusedField(s), 1);
  // The status line takes the last row, index 24 here, just below the form's bottom frame on index
  // 23.
  const std::string& status = s.rows[kRows - 1];
  for (const char* label : {"F1 help", "F3 view DIR", "Alt-F flags", "Enter choice", "ESC cancel"})
    EXPECT_NE(status.find(label), std::string::npos) << label << " in " << status;
  EXPECT_NE(status.find(std::string("\x18\x19 browse")), std::string::npos) << status;
  // Closed: the screen is as it was.
  EXPECT_EQ(StatusDepth(), 0);
}

// Checks focus in two ways: by the colour of the input line, and by where a typed character ends
// up. Either could be wrong alone, for instance if the colour moved but the typing did not follow.
TEST_F(AreaEditorTest, MovingBetweenTheFields) {
  struct Case {
    const char* name;
    std::vector<KeyCode> moves;
    int field;
  };
  const Case cases[] = {
      {"start", {}, 1},
      {"Down", {kKeyDown}, 2},
      {"Up on the Path wraps to the Flags", {kKeyUp}, 20},
      {"Down on the Flags wraps to the Path", {kKeyCtrlPgDn, kKeyDown}, 1},
      {"Ctrl-PgDn", {kKeyDown, kKeyCtrlPgDn}, 20},
      {"Ctrl-PgUp", {kKeyCtrlPgDn, kKeyUp, kKeyCtrlPgUp}, 1},
      {"the Comment's zone", {EditorZoneKey(15)}, 15},
      {"the Flags' zone", {0xFFE8}, 20},
      {"the Path's zone", {kKeyDown, 0xFFFB}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new area and an empty recorder, so the snapshot read back below belongs to
    // this case.
    SetUp();
    AreaRecord& area = Add("AREA", Fields("/srv/files", "Comment"));
    for (KeyCode k : c.moves) Key(k);
    Snap();
    Type("X");
    Key(kKeyEnter);
    EXPECT_TRUE(Edit(area));
    EXPECT_EQ(FocusedField(SnapAt(0)), c.field);
    // The typed character went into that field, at its start; no other field changed.
    AreaFields want = Fields("/srv/files", "Comment");
    // A reference into the expected fields, so the assignment below changes only the field under
    // test. The cursor enters a line at its start, which is why the X goes in front: "Comment"
    // becomes "XComment".
    StoredText& f = EditorField(want, c.field);
    f = "X" + f.str();
    for (int n = 1; n <= kEditorFields; ++n)
      EXPECT_EQ(EditorField(area.fields, n).str(), EditorField(want, n).str()) << "field " << n;
    TearDown();
  }
  // Zone codes run downwards from 0xFFFB for field 1 to 0xFFE8 for field 20, which is 19 steps.
  // The codes just beyond either end, and an ordinary key, must give 0 for no field.
  EXPECT_EQ(EditorFieldOfZone(0xFFE7), 0);
  EXPECT_EQ(EditorFieldOfZone(0xFFFC), 0);
  EXPECT_EQ(EditorFieldOfZone(kKeyEnter), 0);
}

// Follows the rule that only a change brings up the question, and what each answer does. The
// outcome is checked three ways: whether the question appeared, what EditArea returned and what
// the area holds.
TEST_F(AreaEditorTest, EscAndTheSaveQuestion) {
  struct Case {
    const char* name;
    // The keys are kept as a function because the case table is built before SetUp runs for the
    // case; calling it later sends them to that case's console.
    std::function<void(AreaEditorTest&)> script;
    bool asked;
    bool stored;
    std::string comment;
  };
  const Case cases[] = {
      {"only moving leaves at once",
       [](AreaEditorTest& t) {
         // Moves across fields and within a line, and toggles Ins. None of it alters a text, so
         // the Esc at the end must leave without a question.
         t.Keys({kKeyDown, kKeyRight, kKeyEnd, kKeyHome, kKeyIns, kKeyUp, kKeyEsc});
       },
       false, false, "Comment"},
      {"a typed character asks; N leaves the area as it was",
       [](AreaEditorTest& t) {
         t.Key(EditorZoneKey(15));
         t.Type("z");
         t.Key(kKeyEsc);
         t.Answer(kKeyLowerN);
       },
       true, false, "Comment"},
      {"Y stores",
       [](AreaEditorTest& t) {
         t.Key(EditorZoneKey(15));
         t.Type("z");
         t.Key(kKeyEsc);
         t.Answer(kKeyUpperY);
       },
       true, true, "zComment"},
      {"Esc at the question stays in the form",
       [](AreaEditorTest& t) {
         t.Key(EditorZoneKey(15));
         t.Type("z");
         t.Key(kKeyEsc);
         t.Answer(kKeyEsc);
         // The form comes back with the cursor still behind the z, so the y lands second and
         // "Comment" ends as "zyComment".
         t.Type("y");
         t.Key(kKeyEnter);
       },
       true, true, "zyComment"},
      {"Ctrl-B counts as a change",
       [](AreaEditorTest& t) {
         t.Key(EditorZoneKey(15));
         // Copying leaves the text alone, yet the form asks and reports a store. That is why this
         // case expects true together with an unchanged Comment.
         t.Key(kKeyCtrlB);
         t.Key(kKeyEsc);
         t.Answer(kKeyUpperY);
       },
       true, true, "Comment"},
      {"Enter without a change", [](AreaEditorTest& t) { t.Key(kKeyEnter); }, false, false,
       "Comment"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    AreaRecord& area = Add("AREA", Fields("/srv/files", "Comment"));
    c.script(*this);
    EXPECT_EQ(Edit(area), c.stored);
    EXPECT_EQ(EverShown(" Save changes? "), c.asked);
    if (c.asked) {
      EXPECT_TRUE(EverShown("Area variables have been modified."));
    }
    EXPECT_EQ(area.fields.comment.str(), c.comment);
    // The Path has the focus when the form opens, so a key that missed its field would show up
    // here.
    EXPECT_EQ(area.fields.path.str(), "/srv/files");
    TearDown();
  }
}

// The input lines drop characters they do not accept, so storing back what a line shows would
// damage stored text. This test pins the rule: a field is written from its line only if what the
// line shows has changed.
TEST_F(AreaEditorTest, UntouchedFieldsKeepWhatTheLinesCannotShow) {
  AreaFields f = Fields("./files/nodelist", std::string("News ") + kBoxLine + " weekly");
  f.uplinks[0] = std::string("2:5020/100") + kTab + "2:5020/200";
  f.downlinks[1] = std::string(1, kBoxCorner) + "2:5030/15";
  f.exec = std::string("run ") + kLetter + kLetter;
  f.notify = std::string("tail") + kTab + " ";  // a trailing tab and blank, as stored
  AreaRecord& area = Add("NEWS", f);
  Snap();
  // Edit the Group; then type into the Uplinks line and take the character out again: that
  // line shows what it showed, and keeps its tab.
  Key(EditorZoneKey(14));
  // Typing goes in at the cursor, so End is needed to get "AB" and not "BA".
  Key(kKeyEnd);
  Type("B");
  // Field 4 is the first uplink line, the one with a tab inside. The Q is typed and removed, which
  // leaves a touched line whose content is the same as before.
  Key(EditorZoneKey(4));
  Type("Q");
  Key(kKeyBackspace);
  Key(kKeyEnter);
  EXPECT_TRUE(Edit(area));

  // What the form showed: the characters outside the allowed set left out.
  const Shot& s = SnapAt(0);
  // With the tab left out the two addresses run together: "2:5020/100" and "2:5020/200" appear as
  // one word. Storing this would lose both, so the loop below insists on the original text.
  EXPECT_EQ(Shown(s, 4), "2:5020/1002:5020/200");
  EXPECT_EQ(Shown(s, 10), "2:5030/15");
  EXPECT_EQ(Shown(s, 15), "News  weekly");
  EXPECT_EQ(Shown(s, 18), "run");

  EXPECT_EQ(area.fields.group.str(), "AB");
  for (int n = 1; n <= kEditorFields; ++n) {
    // The Group is the one field really edited, and was checked just above.
    if (n == 14) continue;
    EXPECT_EQ(EditorField(area.fields, n).str(), EditorField(f, n).str()) << "field " << n;
  }

  // A field the operator does change is stored from its line, trimmed.
  SetUp();
  AreaRecord& other = Add("NEWS", f);
  Key(EditorZoneKey(15));
  Key(kKeyEnd);
  Type("!  ");
  Key(kKeyEnter);
  EXPECT_TRUE(Edit(other));
  // This time the line was changed, so its shown text replaces the stored one: the box character
  // is gone, leaving two blanks, and the blanks typed after the exclamation mark are trimmed.
  EXPECT_EQ(other.fields.comment.str(), "News  weekly!");
  EXPECT_EQ(other.fields.uplinks[0].str(), f.uplinks[0].str());
}

// Blanks at both ends go and blanks inside stay, so " a  b " is stored as "a  b". Typing only
// blanks stores an empty field and raises no question about an address.
TEST_F(AreaEditorTest, TypedTextIsStoredTrimmed) {
  struct Case {
    std::string typed;
    std::string stored;
    bool bad_address;  // the form asks, and is told to keep it
  };
  const Case cases[] = {
      {"  2:5020/300  ", "2:5020/300", false},
      {"   ", "", false},
      {" a  b ", "a  b", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + c.typed + "]");
    SetUp();
    AreaRecord& area = Add("AREA", Fields("/srv/files", "Comment"));
    Key(EditorZoneKey(6));  // the third uplink line
    Type(c.typed);
    Key(kKeyEnter);
    // Queued only when the question is expected. In the other cases the extra key would stay in
    // the script and fail the check in Edit.
    if (c.bad_address) Answer(kKeyLowerY);
    EXPECT_TRUE(Edit(area));
    EXPECT_EQ(area.fields.uplinks[2].str(), c.stored);
    TearDown();
  }
}

// Runs every case twice, once keeping the odd address and once going back to mend it. A case
// without a question behaves the same in both runs.
TEST_F(AreaEditorTest, ABadAddressIsNamedAndTheOperatorFixesOrKeepsIt) {
  struct Case {
    const char* name;
    int field;
    std::string typed;
    std::string named;  // what the question names; empty: no question
  };
  const Case cases[] = {
      {"AKA", 3, "garbage!", "AKA: \"garbage!\""},
      {"uplink", 4, "2:5020/1 not-an-address2:5020/100",
       "Uplinks line 1: \"not-an-address2:5020/100\""},
      {"last downlink line", 13, "5020/12 x.y", "Downlinks line 5: \"x.y\""},
      {"short forms and a domain", 9, "12 5020/13 2:5020/14.1 2:5020/15@fidonet", ""},
  };
  for (const Case& c : cases) {
    for (const bool keep : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (keep ? " kept" : " fixed"));
      SetUp();
      AreaRecord& area = Add("AREA", Fields("/srv/files", "Comment"));
      const std::string before = EditorField(area.fields, c.field).str();
      Key(EditorZoneKey(c.field));
      // Empties the line first, because the AKA already holds an address and typing would go in
      // front of it.
      Key(kKeyCtrlY);
      Type(c.typed);
      Key(kKeyEnter);
      if (!c.named.empty()) {
        // Recorded while the question is up. The question does not close on this key, so the
        // answer queued next still reaches it.
        Snap();
        if (keep) {
          Answer(kKeyLowerY);
        } else {
          // Back in the form on that field: the operator mends it and leaves again.
          Answer(kKeyLowerN);
          // The second snapshot shows where the operator is put back: in the form, on the field
          // that was named.
          Snap();
          // The refused text is still in the line and has to be cleared, or the new address would
          // be mixed with it.
          Key(kKeyCtrlY);
          Type("2:5020/77");
          Key(kKeyEnter);
        }
      }
      EXPECT_TRUE(Edit(area));
      const std::string stored = EditorField(area.fields, c.field).str();
      // Either nothing was asked or the operator chose to keep it, so the odd address must be
      // stored unaltered.
      if (c.named.empty() || keep) {
        EXPECT_EQ(stored, c.typed) << "stored as typed";
      } else {
        EXPECT_EQ(stored, "2:5020/77");
      }
      if (!c.named.empty()) {
        EXPECT_TRUE(SnapAt(0).Shows(c.named));
        EXPECT_TRUE(SnapAt(0).Shows("is not a FidoNet address."));
        EXPECT_TRUE(SnapAt(0).Shows("Keep it as typed?"));
        if (!keep) {
          EXPECT_EQ(FocusedField(SnapAt(1)), c.field);
          EXPECT_FALSE(SnapAt(1).Shows("Keep it as typed?"));
        }
      }
      TearDown();
    }
  }
}

// Addresses are checked only in fields that were edited. Otherwise changing a Comment would raise
// questions about old entries the operator never touched.
TEST_F(AreaEditorTest, AStoredAddressTheOperatorDidNotTouchIsNotQuestioned) {
  AreaFields f = Fields("/srv/files", "Comment");
  f.uplinks[0] = "odd-word-the-processor-takes";
  AreaRecord& area = Add("AREA", f);
  Key(EditorZoneKey(15));
  Type("x");
  Key(kKeyEnter);
  EXPECT_TRUE(Edit(area));
  EXPECT_EQ(area.fields.uplinks[0].str(), "odd-word-the-processor-takes");
  EXPECT_FALSE(EverShown("is not a FidoNet address."));
}

// Three transfers in one run: a paste from outside, a copy from the AKA and a paste of that copy.
// The copy replaces what the clipboard held, so the second paste must not bring back the first
// text.
TEST_F(AreaEditorTest, TheClipboardCarriesTextBetweenFields) {
  AreaRecord& area = Add("AREA", Fields("/srv/files", "Comment"));
  Clipboard() = std::string("2:5020/1") + kTab + kBoxLine;
  // Field 5 is the second uplink line, uplinks[1], and field 10 further down is the second
  // downlink line, downlinks[1].
  Key(EditorZoneKey(5));
  Key(kKeyCtrlK);  // only the allowed characters are pasted
  Key(EditorZoneKey(3));
  Key(kKeyCtrlB);
  Key(EditorZoneKey(10));
  Key(kKeyCtrlK);
  Key(kKeyEnter);
  EXPECT_TRUE(Edit(area));
  EXPECT_EQ(area.fields.uplinks[1].str(), "2:5020/1");
  EXPECT_EQ(area.fields.downlinks[1].str(), "2:5020/9911");
  // Pasting leaves the clipboard filled, so the copied address is still there at the end.
  EXPECT_EQ(Clipboard().str(), "2:5020/9911");
}

TEST_F(AreaEditorTest, HelpFlagsAndAboutCloseOnAnyKeyAndTheFormGoesOn) {
  AreaRecord& area = Add("AREA", Fields("/srv/files", "Comment"));
  Key(EditorZoneKey(15));
  Key(kKeyF1);
  Snap();  // closes the window as any key does
  // As in Answer, the pause after a window closes keeps the next key from being eaten.
  console_->PushIdle(1);
  Key(kKeyAltF);
  Snap();  // closes the window as any key does
  console_->PushIdle(1);
  Key(kKeyAltA);
  Snap();  // closes the window as any key does
  console_->PushIdle(1);
  // The fourth snapshot, index 3, is read by the form itself, because the three windows have
  // closed by then.
  Snap();
  Type("x");
  Key(kKeyEnter);
  EXPECT_TRUE(Edit(area));
  EXPECT_TRUE(SnapAt(0).Shows("<Ctrl-B> - copy string to clipboard,"));
  EXPECT_TRUE(SnapAt(0).Shows("<F3>     - view area files,"));
  EXPECT_TRUE(SnapAt(1).Shows("W - \"Write Only\" status"));
  EXPECT_TRUE(SnapAt(1).Shows("Y - Symmetrical subscription mode"));
  EXPECT_TRUE(SnapAt(2).Shows("Kelmo areas manager/EDitor v.3.3"));
  // Only the fixed part of the line is compared, since the amount after it depends on the machine.
  EXPECT_TRUE(SnapAt(2).Shows("Memory available: "));
  // Back in the form, on the same field, with nothing of the windows left.
  const Shot& back = SnapAt(3);
  EXPECT_EQ(FocusedField(back), 15);
  EXPECT_FALSE(back.Shows("Command keys"));
  EXPECT_TRUE(back.Shows("F3 view DIR"));
  // The x stands at the very start, so the keys that opened and closed the windows neither moved
  // the cursor nor got into the text.
  EXPECT_EQ(area.fields.comment.str(), "xComment");
}

// Calls EditArea directly, because Edit would fail on the Esc keys supplied after the script has
// ended.
TEST_F(AreaEditorTest, WhenTheInputEndsTheFormLeavesWithoutStoring) {
  AreaRecord& area = Add("AREA", Fields("/srv/files", "Comment"));
  Type("abc");
  // Then nothing more: every key reads as Esc, and the question must not ask for ever.
  EXPECT_FALSE(EditArea(area, "AREA"));
  EXPECT_EQ(area.fields.path.str(), "/srv/files");
  // An Esc at the question normally returns to the form, where the next Esc asks again. With
  // endless Esc keys that would go round for ever, so the form has to notice the end of input; a
  // handful of reads is the limit accepted here.
  EXPECT_LT(console_->EndOfScriptKeys(), 5);
}

TEST_F(AreaEditorTest, TheFormKeepsItsPlaceOnATallerScreenAndThroughAResize) {
  // Makes the recorder take all 40 rows; with the default 25 the status line on row index 39 would
  // not be in the shot.
  rec_.rows = 40;
  console_ = &UseMemoryBackend(40);
  // Registered after the new backend is in place, the same order as in SetUp.
  RegisterIdleClient(&rec_.client);
  AreaRecord& area = Add("AREA", Fields("/srv/files", "Comment"));
  Snap();
  Key(EditorZoneKey(15));
  Type("a");
  Key(kHook);
  // May be set after the key was queued, because the hook is looked up when the key is read inside
  // Edit. The resize thus falls between typing a and typing b.
  rec_.hook = [this] { console_->SetRows(30); };
  Type("b");
  Snap();
  Key(kKeyEnter);
  EXPECT_TRUE(Edit(area));
  EXPECT_EQ(area.fields.comment.str(), "abComment");
  const Shot& tall = SnapAt(0);
  EXPECT_EQ(static_cast<unsigned char>(tall.rows[23][1]), 0xC8);  // the form ends on row 24
  EXPECT_NE(tall.rows[39].find("F3 view DIR"), std::string::npos) << "the status line is last";
  const Shot& after = SnapAt(1);
  EXPECT_EQ(static_cast<unsigned char>(after.rows[23][1]), 0xC8);
  // Both letters are in the same line in the right order, so the resize lost neither the focus nor
  // the cursor's place in the text.
  EXPECT_EQ(Shown(after, 15), "abComment");
}

TEST_F(AreaEditorTest, TheCursorStaysInTheFocusedFieldThroughAResize) {
  AreaRecord& area = Add("AREA", Fields("/srv/files", "Comment"));
  Key(EditorZoneKey(15));
  // Moves the cursor away from the start of the line, so that a resize which put it back to the
  // start would be noticed.
  Key(kKeyEnd);
  Snap();
  console_->PushResize(30);
  Snap();
  Key(kKeyEsc);
  EXPECT_FALSE(Edit(area));
  const Shot& before = SnapAt(0);
  const Shot& after = SnapAt(1);
  EXPECT_EQ(after.cursor_row, before.cursor_row);
  EXPECT_EQ(after.cursor_column, before.cursor_column);
}

// --- A screen shorter than the form. ---

// 0-based screen rows whose input line has the focused colour.
std::vector<int> FocusedRows(const Shot& s) {
  // Works by screen row and not by field number, since on a scrolled form the rule that field n is
  // on row n + 1 no longer holds.
  std::vector<int> rows;
  for (std::size_t r = 0; r < s.rows.size(); ++r)
    if (s.attrs[r][13] == Colors().edit_str_color[1]) rows.push_back(static_cast<int>(r));
  return rows;
}

// Tests for screens with fewer rows than the form needs. It records through the hook key instead
// of the snapshot key, because these shots have to follow the height as it changes.
class ShortScreenTest : public AreaEditorTest {
 public:
  void SetUp() override {
    AreaEditorTest::SetUp();
    // Set after the base SetUp, which replaces the whole recorder. Capturing the present number of
    // rows makes the size of a shot tell how tall the screen was, which ExpectFocusedVisible
    // relies on.
    rec_.hook = [this] { shots_.push_back(Capture(ScreenRows())); };
  }
  // Every field shows its own text: "F1".."F20".
  static AreaFields Numbered() {
    // A distinct text in each field lets a shot prove which field stands on a given row, where
    // labels such as Uplinks repeat.
    AreaFields f;
    for (int n = 1; n <= kEditorFields; ++n) EditorField(f, n) = "F" + std::to_string(n);
    return f;
  }
  // Call it before queueing any key: the script belongs to the backend that was current when the
  // keys were pushed.
  void UseRows(int rows) {
    console_ = &UseMemoryBackend(rows);
    RegisterIdleClient(&rec_.client);
  }
  // The form ends above the status line, which is whole on the last row, and the one focused
  // field is on screen with the cursor in it.
  static void ExpectFocusedVisible(const Shot& s, int field, const std::string& status) {
    // Counts from the bottom of the shot. On 20 rows the status line is row 19, the bottom frame
    // row 18 and the last row inside the frame 17.
    const int rows = static_cast<int>(s.rows.size());
    SCOPED_TRACE("field " + std::to_string(field) + " on " + std::to_string(rows) + " rows");
    EXPECT_EQ(static_cast<unsigned char>(s.rows[static_cast<std::size_t>(rows - 2)][1]), 0xC8)
        << "the form's bottom frame is just above the status line";
    EXPECT_EQ(s.rows.back(), status);
    const std::vector<int> focused = FocusedRows(s);
    // Exactly one line may be focused; the checks below use the first entry and need it to exist.
    ASSERT_EQ(focused.size(), 1u);
    if (focused.empty()) return;
    const int row = focused[0];
    EXPECT_GE(row, 1);
    EXPECT_LE(row, rows - 3) << "inside the frame";
    // The blank at the end keeps "F1 " from matching "F10". The search covers eight cells so that
    // a typed letter in front, as in "aF17 ", does not matter.
    const std::string want = "F" + std::to_string(field) + " ";
    EXPECT_NE(s.rows[static_cast<std::size_t>(row)].substr(13, 8).find(want), std::string::npos)
        << s.rows[static_cast<std::size_t>(row)];
    // A result of 0 means that the label begins exactly at column 3; finding it further right
    // would not do.
    EXPECT_EQ(s.rows[static_cast<std::size_t>(row)].substr(3, 9).find(EditorFieldLabel(field)), 0u);
    EXPECT_EQ(s.cursor_row, row);
  }
  std::vector<Shot> shots_;
};

TEST_F(ShortScreenTest, OnTwentyRowsTheFormScrollsToEveryFieldAndTypingLandsInIt) {
  UseRows(20);
  AreaRecord& area = Add("AREA", Numbered());
  Key(kHook);
  // Records each field as the focus reaches it: with the shot of the Path before the loop that
  // makes 20, and shots_[n - 1] belongs to field n.
  for (int n = 2; n <= kEditorFields; ++n) Keys({kKeyDown, kHook});
  Type("Z");                // into the Flags, the last field
  Keys({kKeyDown, kHook});  // round to the Path at the top
  // From the last field two steps up reach field 18, the Exec. The shot is taken before the Y is
  // typed, so it still shows "F18".
  Keys({kKeyCtrlPgDn, kKeyUp, kKeyUp, kHook});
  Type("Y");  // into the Exec
  Keys({kKeyCtrlPgUp, kKeyDown, kHook});
  Key(kKeyEnter);
  EXPECT_TRUE(Edit(area));
  // Twenty on the way down, then one each for wrapping to the Path, for the Exec and for the
  // Exclude.
  ASSERT_EQ(shots_.size(), 23u);
  const std::string status = shots_[0].rows.back();
  EXPECT_NE(status.find("F1 help"), std::string::npos) << status;
  EXPECT_NE(status.find("ESC cancel"), std::string::npos) << status;
  for (int n = 1; n <= kEditorFields; ++n)
    ExpectFocusedVisible(shots_[static_cast<std::size_t>(n - 1)], n, status);
  // Scrolled to the end: the last field above the blank row, an arrow for those above.
  const Shot& end = shots_[19];
  // Unscrolled, field 20 would be on row 21. Here it is on row 16, so the form has scrolled by
  // five rows and keeps row 17 blank under it.
  EXPECT_EQ(FocusedRows(end), std::vector<int>{16});
  EXPECT_EQ(end.rows[1][2], 24) << end.rows[1];
  // Columns 2 to 77 are the inside of the frame, whose sides stand in columns 1 and 78. All blank
  // also means no arrow here, as nothing lies below.
  EXPECT_EQ(end.rows[17].substr(2, 76), std::string(76, ' '));
  // Back at the top the form is as it opened.
  EXPECT_EQ(shots_[20].rows, shots_[0].rows);
  EXPECT_EQ(shots_[0].rows[17][2], 25) << "fields below are announced";
  ExpectFocusedVisible(shots_[21], 18, status);
  ExpectFocusedVisible(shots_[22], 2, status);
  // The letters are in the fields that had the focus, at the start of their texts, so typing
  // follows the scrolled form and not the screen row.
  EXPECT_EQ(area.fields.flags.str(), "ZF20");
  EXPECT_EQ(area.fields.exec.str(), "YF18");
  EXPECT_EQ(area.fields.path.str(), "F1");
}

TEST_F(ShortScreenTest, AResizeWhileEditingScrollsToTheFieldAndBackAtFullHeightAllShows) {
  UseRows(25);
  AreaRecord& area = Add("AREA", Numbered());
  Key(kHook);
  Key(EditorZoneKey(17));
  Type("a");
  // Queued as part of the script, so the screen shrinks after the a was typed and before the next
  // shot is taken.
  console_->PushResize(18);
  Key(kHook);
  Type("b");
  Keys({kKeyUp, kHook});
  console_->PushResize(25);
  Key(kHook);
  Keys({kKeyEnter});
  {
    // Only the full-screen interface lays out again.
    const ScopedFullScreen full_screen;
    EXPECT_TRUE(Edit(area));
  }
  ASSERT_EQ(shots_.size(), 4u);
  const Shot& full = shots_[0];
  const std::string status = full.rows.back();
  const Shot& shrunk = shots_[1];
  ASSERT_EQ(shrunk.rows.size(), 18u);
  ExpectFocusedVisible(shrunk, 17, status);
  // The letter typed before the screen shrank is still in the line, in front of the field's own
  // text.
  EXPECT_EQ(shrunk.rows[static_cast<std::size_t>(FocusedRows(shrunk)[0])].substr(13, 5), "aF17 ");
  EXPECT_EQ(shrunk.cursor_column, 14) << "after the typed letter";
  ExpectFocusedVisible(shots_[2], 16, status);
  // At 25 rows again every field is where it was at first.
  const Shot& regrown = shots_[3];
  ASSERT_EQ(regrown.rows.size(), 25u);
  // The focus had moved up to field 16, which on the full form stands on row 17.
  EXPECT_EQ(FocusedRows(regrown), std::vector<int>{17});
  EXPECT_EQ(static_cast<unsigned char>(regrown.rows[23][1]), 0xC8);
  for (int n = 1; n <= kEditorFields; ++n) {
    // Field 17 was edited and must differ. The focused field 16 needs no exception, because only
    // characters are compared here, not colours.
    if (n == 17) continue;
    EXPECT_EQ(regrown.rows[static_cast<std::size_t>(n + 1)],
              full.rows[static_cast<std::size_t>(n + 1)])
        << "field " << n;
  }
  EXPECT_EQ(Shown(regrown, 17), "abF17");
  EXPECT_EQ(regrown.rows[24], status);
  EXPECT_EQ(area.fields.semaphore.str(), "abF17");
}

// --- From the area list. ---

// The name in the form's title, or "" when no form is shown.
std::string FormTitle(const Shot& s) {
  // The corner of the double frame at the top left tells a form from the list; without it there is
  // no title to read.
  if (static_cast<unsigned char>(s.rows[0][1]) != 0xC9) return "";
  const std::string& row = s.rows[0];
  // The title stands between two blanks in the frame line, so " BETA " gives "BETA". The search
  // starts behind the corner, because column 0 may itself be blank. A name with a blank inside
  // would be cut at that blank.
  const std::size_t a = row.find(' ', 2);
  const std::size_t b = row.find(' ', a + 1);
  if (a == std::string::npos || b == std::string::npos) return "";
  return row.substr(a + 1, b - a - 1);
}

// Opens the form the way an operator does, through the list, with three areas in a known order. A
// script starts with the list's cursor on ALPHA, so one Down reaches BETA.
class EditorFromListTest : public AreaEditorTest {
 public:
  void SetUp() override {
    AreaEditorTest::SetUp();
    for (const char* name : {"ALPHA", "BETA", "GAMMA"}) {
      AreaFields f = Fields(std::string("/srv/files/") + name, std::string("About ") + name);
      // BETA is alone in its group, so that a group filter can show it by itself.
      f.group = name[0] == 'B' ? "B" : "A";
      Add(name, std::move(f));
    }
  }
};

// Stepping to a neighbour stores the form without asking: no answer is scripted for it, so an
// unexpected question would upset the script. At either end of the table the step opens the same
// area again.
TEST_F(EditorFromListTest, PgUpAndPgDnOpenTheNeighbourAfterStoringTheChanges) {
  struct Case {
    const char* name;
    std::vector<KeyCode> before;  // in the list, before Enter
    KeyCode step;
    std::string first;   // the form opened by Enter
    std::string second;  // the form opened by the step
  };
  const Case cases[] = {
      {"PgDn", {}, kKeyPgDn, "ALPHA", "BETA"},
      {"PgUp", {kKeyDown, kKeyDown}, kKeyPgUp, "GAMMA", "BETA"},
      {"PgDn on the last area opens it again", {kKeyEnd}, kKeyPgDn, "GAMMA", "GAMMA"},
      {"PgUp on the first area opens it again", {}, kKeyPgUp, "ALPHA", "ALPHA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    for (KeyCode k : c.before) Key(k);
    Key(kKeyEnter);
    Snap();
    Key(EditorZoneKey(15));
    // A different mark in each form tells which form wrote what.
    Type("1");
    Key(c.step);
    Snap();
    Key(EditorZoneKey(15));
    Type("2");
    Key(kKeyEnter);
    // Leaves the list, which asks about saving because areas were changed; the Y writes the table.
    Key(kKeyEsc);
    Answer(kKeyUpperY);
    RunList();
    EXPECT_EQ(FormTitle(SnapAt(0)), c.first);
    EXPECT_EQ(FormTitle(SnapAt(1)), c.second);
    std::vector<std::string> comments;
    for (int i = 1; i <= 3; ++i) comments.push_back(At(i).fields.comment.str());
    std::vector<std::string> want = {"About ALPHA", "About BETA", "About GAMMA"};
    const auto index = [](const std::string& name) {
      return static_cast<std::size_t>(name == "ALPHA" ? 0 : name == "BETA" ? 1 : 2);
    };
    // Applied in the order of typing. When both forms were on the same area the second mark goes
    // in front of the first, so "About GAMMA" becomes "21About GAMMA".
    want[index(c.first)] = "1" + want[index(c.first)];
    want[index(c.second)] = "2" + want[index(c.second)];
    EXPECT_EQ(comments, want);
    EXPECT_TRUE(node_.Exists("Kelmo.Tbl")) << "the list saved on Y";
    TearDown();
  }
}

// An area cannot be left with an empty Path; the form offers to delete it instead. The cases try
// each way out of the form and make sure that the question concerns the area being edited, even if
// the list has changed underneath.
TEST_F(EditorFromListTest, AnEmptiedPathBringsUpTheDeleteConfirmationForThatArea) {
  struct Case {
    const char* name;
    std::vector<KeyCode> before;  // in the list
    std::vector<KeyCode> form;    // after emptying the Path
    std::string deleted;
  };
  const Case cases[] = {
      {"Enter", {kKeyDown}, {kKeyEnter}, "BETA"},
      // PgDn would have the Del land in the next area's form: the question comes instead.
      {"PgDn", {kKeyDown}, {kKeyPgDn}, "BETA"},
      {"Esc and Y", {kKeyDown, kKeyDown}, {kKeyEsc, kKeyUpperY}, "GAMMA"},
      // The group filter shows BETA alone; the edit takes it out of the filter, and the
      // question must still be about BETA.
      {"out of the filter",
       {kKeyF4, kKeyDown, kKeyDown, kKeyEnter},
       {EditorZoneKey(14), kKeyCtrlY, kKeyEnter},
       "BETA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    for (KeyCode k : c.before) Key(k);
    Key(kKeyEnter);
    // The form opens on the Path, so this empties it without moving first.
    Key(kKeyCtrlY);
    for (KeyCode k : c.form) {
      // A Y answers the save question and closes it, so it needs the pause; the other keys go to
      // the form.
      if (k == kKeyUpperY) {
        Answer(k);
      } else {
        Key(k);
      }
    }
    Snap();
    Answer(kKeyLowerY);  // delete
    Key(kKeyEsc);
    Answer(kKeyUpperN);  // leave without saving
    RunList();
    const Shot& s = SnapAt(0);
    EXPECT_TRUE(s.Shows("Do you wish to delete area"));
    EXPECT_TRUE(s.Shows(c.deleted)) << "the confirmation names " << c.deleted;
    std::vector<std::string> left = {"ALPHA", "BETA", "GAMMA"};
    // Every case names one of the three areas, so the search finds an entry and the erase is
    // valid.
    left.erase(std::find(left.begin(), left.end(), c.deleted));
    EXPECT_EQ(TableNames(), left);
    TearDown();
  }
}

// Declining must return to the form with the Path still empty and the other edits kept, and no way
// of going on may save an empty Path. The table file is read at the end, since that is what the
// next run would see.
TEST_F(EditorFromListTest, DecliningTheDeleteKeepsTheFormOnThePathAndNeverStoresItEmpty) {
  struct Case {
    const char* name;
    std::vector<KeyCode> leave;  // after emptying the Path and changing the Comment
    KeyCode decline;
    std::function<void(EditorFromListTest&)> then;  // in the form again, on the Path
    std::string path;                               // BETA's Path in the saved table
    std::string comment;
  };
  const Case cases[] = {
      {"Enter, Cancel, a new Path",
       {kKeyEnter},
       kKeyEsc,
       [](EditorFromListTest& t) {
         t.Type("/srv/new/beta");
         t.Key(kKeyEnter);
       },
       "/srv/new/beta",
       "xAbout BETA"},
      {"PgDn, N, Ctrl-Y undone by leaving without storing",
       {kKeyPgDn},
       kKeyLowerN,
       [](EditorFromListTest& t) {
         // Refusing to store drops both the emptied Path and the changed Comment, so BETA must be
         // saved with its old values. GAMMA is then edited only to make the list write the table
         // at all.
         t.Key(kKeyEsc);
         t.Answer(kKeyUpperN);
         t.Key(kKeyEnd);  // anything changed in the list, so that it saves
         t.Key(kKeyEnter);
         t.Key(EditorZoneKey(3));
         t.Type("9");
         t.Key(kKeyEnter);
       },
       "/srv/files/BETA",
       "About BETA"},
      {"Esc, Y, Cancel, then Esc and N",
       {kKeyEsc, kKeyUpperY},
       kKeyEsc,
       [](EditorFromListTest& t) {
         // The Path line is empty at this point, so the new path can be typed without clearing the
         // line.
         t.Type("/srv/b");
         t.Key(kKeyEsc);
         t.Answer(kKeyUpperY);
       },
       "/srv/b",
       "xAbout BETA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Key(kKeyDown);
    Key(kKeyEnter);
    Key(kKeyCtrlY);  // the Path is the first field
    Key(EditorZoneKey(15));
    Type("x");
    for (KeyCode k : c.leave) {
      if (k == kKeyUpperY) {
        Answer(k);
      } else {
        Key(k);
      }
    }
    // The first snapshot shows the delete question and the second, after the answer, the form that
    // is open again.
    Snap();
    Answer(c.decline);
    Snap();
    c.then(*this);
    Key(kKeyEsc);
    Answer(kKeyUpperY);  // save
    RunList();
    EXPECT_TRUE(SnapAt(0).Shows("Do you wish to delete area"));
    EXPECT_EQ(FormTitle(SnapAt(1)), "BETA") << "the form stays open";
    EXPECT_EQ(FocusedField(SnapAt(1)), 1) << "on the Path";
    EXPECT_EQ(Shown(SnapAt(1), 1), "");
    EXPECT_EQ(TableNames(), (std::vector<std::string>{"ALPHA", "BETA", "GAMMA"}));
    const std::string saved = node_.Read("Kelmo.Tbl");
    // Area names the record two lines below its Path, so comparing the three lines together makes
    // sure that this Path is BETA's and not a neighbour's.
    EXPECT_NE(saved.find(" Path         " + c.path + "\r\n Exclude      \r\n Area         BETA"),
              std::string::npos)
        << saved;
    EXPECT_NE(saved.find(" Comment      " + c.comment + "\r\n"), std::string::npos);
    // What the next run reads back holds all three areas.
    AreaDatabase again;
    // Loading into a separate database checks the file alone, independent of the areas still in
    // memory.
    ASSERT_TRUE(LoadAreaTable(node_.File("Kelmo.Tbl"), again).ok);
    EXPECT_EQ(again.area_table->Count(), 3);
    TearDown();
  }
}

TEST_F(EditorFromListTest, TheReadersNoticesOpenTheListInOneMessage) {
  // A reference to the database's own list, so the last check sees that showing the message
  // emptied it. That is also why the message cannot come twice.
  std::vector<Text>& notices = TheAreaDatabase().load_notices;
  for (int line = 10; line < 22; ++line) {
    notices.push_back(Text("Kelmo.Tbl line " + std::to_string(line) +
                           ": area X has no Path; kept as it is, not used"));
  }
  Snap();  // closes the message as any key does
  console_->PushIdle(1);
  Snap();
  Key(kKeyF1);  // help and back: the message does not come again
  Answer(kKeyEnter);
  Key(kKeyEsc);
  RunList();
  const Shot& message = SnapAt(0);
  EXPECT_TRUE(message.Shows(" Kelmo.Tbl "));
  EXPECT_TRUE(message.Shows("Kelmo.Tbl line 10: area X has no Path"));
  EXPECT_TRUE(message.Shows("Kelmo.Tbl line 19: area X has no Path"));
  EXPECT_FALSE(message.Shows("Kelmo.Tbl line 20:"));
  EXPECT_TRUE(message.Shows("... and 2 more"));
  EXPECT_FALSE(SnapAt(1).Shows("has no Path"));
  EXPECT_TRUE(SnapAt(1).Shows("ALPHA"));
  EXPECT_TRUE(notices.empty());
}

// Opening a form and moving about in it must not mark the table as changed. The first Esc leaves
// the form and the second the list, and no table file may appear.
TEST_F(EditorFromListTest, EscWithoutChangesAsksNothingInTheListEither) {
  Key(kKeyEnter);
  Keys({kKeyDown, kKeyDown});
  Key(kKeyEsc);
  Key(kKeyEsc);
  RunList();
  EXPECT_FALSE(EverShown(" Save changes? "));
  EXPECT_FALSE(node_.Exists("Kelmo.Tbl"));
}

// Loads a table, edits one of its two areas through the list and compares the whole saved file.
// Anything not edited has to come back exactly: the header, the comment before an area, the
// untouched area and characters the input lines cannot show.
TEST_F(AreaEditorTest, AFullEditIsSavedThroughTheListByteForByte) {
  const std::string entry =
      "============================== Kelmo Entry ==================================\r\n\r\n";
  const std::string end =
      "============================== EOF Kelmo.tbl ==================================\r\n\r\n";
  // Tabs never come back from a table (the reader turns them into blanks); pseudo-graphics
  // and letters of other code pages do.
  const std::string box(1, kBoxLine);
  const std::string letters = std::string("hub") + kLetter + kLetter + kBoxCorner;
  // Builds one area as it stands in the file: the comment line if there is one, the field lines
  // ending in CR LF, and an empty line to close it.
  const auto area = [](const std::string& comment_line, const std::vector<std::string>& fields) {
    std::string s = comment_line;
    for (const std::string& f : fields) s += f + "\r\n";
    return s + "\r\n";
  };
  const std::string first =
      area("; the hub's own area\r\n",
           {" Path         ./files/nodelist", " Exclude      ", " Area         NODELIST",
            " AKA          2:5020/9911", " Uplinks      2:5020/100 2:5020/200",
            " Downlinks    2:5020/1042 5020/777", " Group        A",
            " Comment      Weekly " + box + " nodelist", " Template     " + letters,
            " Semaphore    ./flags/nodelist.flg", " Exec         ", " Notify       ",
            " Flags        K"});
  const auto second = [&](const std::vector<std::string>& changed) { return area("", changed); };
  const std::vector<std::string> old_second = {" Path         files/texts",
                                               " Exclude      *.bak *.tmp",
                                               " Area         TEXTS",
                                               " AKA          2:5020/9911",
                                               " Uplinks      2:5020/100",
                                               " Downlinks    2:5030/15",
                                               " Downlinks    3:633/280" + box,
                                               " Group        T",
                                               " Comment      Old texts",
                                               " Template     ",
                                               " Semaphore    ",
                                               " Exec         " + letters,
                                               " Notify       ",
                                               " Flags        KU"};
  // Differs from the old list in four places: an added second Uplinks line, the Comment, the
  // Semaphore and the Flags. The box character in Downlinks and the letters in Exec must survive,
  // because those fields are not touched.
  const std::vector<std::string> new_second = {" Path         files/texts",
                                               " Exclude      *.bak *.tmp",
                                               " Area         TEXTS",
                                               " AKA          2:5020/9911",
                                               " Uplinks      2:5020/100",
                                               " Uplinks      2:5020/111",
                                               " Downlinks    2:5030/15",
                                               " Downlinks    3:633/280" + box,
                                               " Group        T",
                                               " Comment      Texts and manuals",
                                               " Template     ",
                                               " Semaphore    ./flags/texts.flg",
                                               " Exec         " + letters,
                                               " Notify       ",
                                               " Flags        KUB"};
  const std::string header = "; Kelmo.Tbl of the test node\r\n\r\n";
  const std::string original = header + entry + first + entry + second(old_second) + end;
  const std::string expected = header + entry + first + entry + second(new_second) + end;
  node_.Write("Kelmo.Tbl", original);
  // Drops the empty table made by SetUp, so the areas come from the file alone.
  TheAreaDatabase().area_table.reset();
  ASSERT_TRUE(LoadAreaTable(node_.File("Kelmo.Tbl"), TheAreaDatabase()).ok);
  ASSERT_EQ(TableNames(), (std::vector<std::string>{"NODELIST", "TEXTS"}));

  Key(kKeyDown);
  Key(kKeyEnter);
  Key(EditorZoneKey(5));  // the second uplink line
  // The leading blanks are typed on purpose; the saved line must hold the address without them.
  Type("  2:5020/111");
  Key(EditorZoneKey(15));
  Key(kKeyCtrlY);
  Type(" Texts and manuals ");
  Key(EditorZoneKey(17));
  Type("./flags/texts.flg");
  Key(kKeyCtrlPgDn);
  // Goes behind the existing flags, so "KU" becomes "KUB"; at the start of the line it would be
  // "BKU".
  Key(kKeyEnd);
  Type("B");
  Key(kKeyEnter);
  Key(kKeyEsc);
  Snap();
  Answer(kKeyUpperY);
  RunList();
  EXPECT_TRUE(SnapAt(0).Shows("Fileecho list has been modified."));
  EXPECT_EQ(node_.Read("Kelmo.Tbl"), expected);
  // The backup holds the file as it was before saving, also byte for byte.
  EXPECT_EQ(node_.Read("Kelmo.Bak"), original);
}

// --- F3: the area's directory. ---

TEST(AreaDirectoryOf, ThePathNamesTheDirectory) {
  ScratchDir d;
  test::InDir in(d.path());
  // One real directory and one real file, because a last part without wildcards is judged by what
  // is on disk: "files/texts" is a directory to browse, while "files/readme.txt" becomes the
  // directory "files/" with the mask "readme.txt".
  std::filesystem::create_directories("files/texts");
  d.Write("files/readme.txt", "x");
  struct Case {
    std::string path;
    std::string dir;
    std::string masks;
  };
  // The results share some rules: a directory that is not empty ends in a slash, backslashes
  // become slashes, and outer blanks go. A name that does not exist counts as a directory, which
  // lets the caller offer to create it.
  const Case cases[] = {
      {"/home/fido/files/nodelist/", "/home/fido/files/nodelist/", "*.*"},
      {"/home/fido/files/nodelist", "/home/fido/files/nodelist/", "*.*"},
      {"files/texts", "files/texts/", "*.*"},
      {"files\\texts\\", "files/texts/", "*.*"},
      {"  files/texts  ", "files/texts/", "*.*"},
      {"files/missing", "files/missing/", "*.*"},
      {"files/*.zip", "files/", "*.zip"},
      {"files/nodel?st.*,*.arj", "files/", "nodel?st.*,*.arj"},
      {"files/readme.txt", "files/", "readme.txt"},
      {"texts", "texts/", "*.*"},
      {"*.zip", "", "*.zip"},
      {"", "", "*.*"},
      {"/", "/", "*.*"},
  };
  for (const Case& c : cases) {
    const AreaDirectory got = AreaDirectoryOf(c.path);
    EXPECT_EQ(got.dir, c.dir) << c.path;
    EXPECT_EQ(got.masks, c.masks) << c.path;
  }
}

TEST_F(AreaEditorTest, AMissingDirectoryIsCreatedWhenTheOperatorSaysSo) {
  node_.Write("plainfile", "x");
  struct Case {
    const char* path;
    KeyCode answer;
    const char* made;  // the directory that must exist afterwards, or none
    bool notice;
  };
  const Case cases[] = {
      {"files/texts", kKeyUpperY, "files/texts", false},
      {"files\\deep\\er\\", kKeyLowerY, "files/deep/er", false},
      {"files/other", kKeyUpperN, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // This loop does not call SetUp, so the shots of the case before have to go; otherwise
    // EverShown would find their question again.
    rec_.waits.clear();
    TheAreaDatabase().area_table = Collection::Create(200, 200);
    AreaRecord& area = Add("AREA", Fields(c.path, "Comment"));
    Key(kKeyF3);
    Answer(c.answer);
    if (c.notice) Answer(kKeyEsc);
    // One Esc is enough after the answer, so the form is what comes back, whether or not the
    // directory was made.
    Key(kKeyEsc);
    EXPECT_FALSE(Edit(area));
    EXPECT_TRUE(EverShown(" Create directory? "));
    EXPECT_TRUE(EverShown("Fileecho directory does not exist."));
    EXPECT_EQ(EverShown("Can't create directory"), c.notice);
    if (c.made) {
      // The path is relative, so it is looked up in the scratch directory that the test runs in.
      EXPECT_TRUE(std::filesystem::is_directory(c.made));
    }
  }
  EXPECT_FALSE(std::filesystem::exists("files/other"));
}

// A directory that is there but cannot be read is not offered for creation: the notice says
// why. (Root reads a mode 000 directory all the same; the file layer's test covers it as
// another user.)
TEST_F(AreaEditorTest, ADirectoryThatCannotBeReadSaysWhyInsteadOfOfferingToCreateIt) {
  node_.Write("plainfile", "x");
  // A named pipe is there but is not a directory, so it has to give the notice and not the offer
  // to create one.
  ASSERT_EQ(::mkfifo(node_.File("fifo").c_str(), 0600), 0);
  std::filesystem::create_directories(node_.File("closed"));
  std::filesystem::permissions(node_.File("closed"), std::filesystem::perms::none);
  struct Case {
    const char* path;
    const char* notice;
  };
  std::vector<Case> cases = {
      {"plainfile/sub", "Can't read plainfile/sub/: Not a directory"},
      {"fifo/", "Can't read fifo/: Not a directory"},
  };
  // Only for ordinary users, because the mode does not stop root from reading the directory.
  if (::geteuid() != 0) cases.push_back({"closed/*.zip", "Can't read closed/: Permission denied"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    rec_.waits.clear();
    TheAreaDatabase().area_table = Collection::Create(200, 200);
    AreaRecord& area = Add("AREA", Fields(c.path, "Comment"));
    Key(kKeyF3);
    // Closes the notice; the Esc after it leaves the form.
    Answer(kKeyEsc);
    Key(kKeyEsc);
    EXPECT_FALSE(Edit(area));
    EXPECT_TRUE(EverShown(c.notice));
    EXPECT_FALSE(EverShown("Fileecho directory not exist."));
  }
  // Gives the owner access again, since a directory with no permissions cannot be listed when the
  // scratch directory is cleared away.
  std::filesystem::permissions(node_.File("closed"), std::filesystem::perms::owner_all);
  EXPECT_FALSE(std::filesystem::exists(node_.File("plainfile/sub")));
}

// The area's directory with a file and an archive, a viewer that records what it was given,
// and a temporary directory of the test's own.
class ViewFilesTest : public AreaEditorTest {
 public:
  void SetUp() override {
    AreaEditorTest::SetUp();
    // The scratch directory outlives a repeated SetUp, so files from the case before are removed
    // first. The log matters most: the viewer appends to it, and old lines would count as new
    // views.
    std::filesystem::remove_all(node_.File("files"));
    std::filesystem::remove(node_.File("viewed.log"));
    std::filesystem::create_directories(node_.File("files/texts"));
    node_.Write("files/texts/readme.txt", "read me\n");
    node_.Write("files/texts/inner.txt", "from the archive\n");
    // Packs inner.txt and then deletes it, so that it exists only inside the archive. The steps
    // are chained so that a failure of any of them shows in the result.
    const std::string zip =
        "cd '" + node_.File("files/texts") + "' && zip -q texts.zip inner.txt && rm inner.txt";
    ASSERT_EQ(std::system(zip.c_str()), 0) << "zip is needed (scripts/install-test-deps.sh)";
    node_.Write("viewer.sh", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + node_.File("viewed.log") +
                                 "'\ncat \"$1\" >> '" + node_.File("viewed.log") + "'\n");
    std::filesystem::permissions(node_.File("viewer.sh"), std::filesystem::perms::owner_all);
    // Set after the base SetUp, which resets the control settings.
    MutableSettings().viewer = Text(node_.File("viewer.sh"));
    MutableSettings().temp_drive = Text(tmp_.path());
  }
  std::vector<std::string> Viewed() const {
    std::vector<std::string> lines;
    // No log means that the viewer never ran, which is a valid result and not an error.
    if (!node_.Exists("viewed.log")) return lines;
    std::string all = node_.Read("viewed.log");
    for (std::size_t at = 0; at < all.size();) {
      // If the last line has no newline the search gives npos; substr then takes the rest and the
      // loop ends. A closing newline adds no empty entry, so "a\nb\n" gives two lines.
      const std::size_t nl = all.find('\n', at);
      lines.push_back(all.substr(at, nl - at));
      at = nl == std::string::npos ? all.size() : nl + 1;
    }
    return lines;
  }
  // Every entry left in the temporary directory, at any depth, that is not a directory.
  std::vector<std::string> FilesLeftInTemp() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(tmp_.path()))
      // The private directory's marker stays with it until the program ends.
      if (!e.is_directory() && e.path().filename() != ".kelmo-ed") out.push_back(e.path().string());
    return out;
  }

  ScratchDir tmp_;
};

// Four spellings of the same directory, relative or absolute, with slashes or backslashes, with or
// without the last separator, must all lead to the same title and hand the viewer the same full
// path.
TEST_F(ViewFilesTest, F3BrowsesThePathAndViewsTheChosenFile) {
  for (const std::string& path : {std::string("files/texts"), std::string("files\\texts\\"),
                                  node_.File("files/texts/"), node_.File("files/texts")}) {
    SCOPED_TRACE(path);
    SetUp();
    AreaRecord& area = Add("TEXTS", Fields(path, "Texts"));
    Key(kKeyF3);
    Snap();
    Keys({CharKey('r'), kKeyEnter});  // readme.txt: to the viewer
    Key(kKeyEsc);                     // the browser comes back; leave it
    Key(kKeyEsc);                     // and the form
    EXPECT_FALSE(Edit(area));
    const Shot& s = SnapAt(0);
    EXPECT_TRUE(s.Shows(node_.File("files/texts") + "/*.*")) << "the browser's title";
    // The list pads the name to eight characters before the extension, hence the two blanks after
    // "readme".
    EXPECT_TRUE(s.Shows("readme  .txt")) << "the listed file";
    EXPECT_EQ(Viewed(),
              (std::vector<std::string>{node_.File("files/texts/readme.txt"), "read me"}));
    // Browsing must not leave the program in another directory, because the table is saved under a
    // relative name.
    EXPECT_EQ(std::filesystem::current_path().string(), node_.path()) << "back in the node";
    TearDown();
  }
}

TEST_F(ViewFilesTest, ADirectoryNameWithBlanksCommasAndShellCharactersIsBrowsedAsItIs) {
  // Blanks and commas could be taken as separators of masks, and the rest would run a command if
  // the name reached a shell unquoted. The whole text has to be treated as one directory name.
  const std::string odd = "files/odd dir,1;$(touch pwned)";
  std::filesystem::create_directories(node_.File(odd));
  node_.Write(odd + "/readme.txt", "odd\n");
  AreaRecord& area = Add("ODD", Fields(odd + "\\", "Odd"));
  Key(kKeyF3);
  Keys({CharKey('r'), kKeyEnter});
  Key(kKeyEsc);
  Key(kKeyEsc);
  EXPECT_FALSE(Edit(area));
  EXPECT_EQ(Viewed(), (std::vector<std::string>{node_.File(odd + "/readme.txt"), "odd"}));
  // The file would appear in the current directory of whichever shell ran the embedded command, so
  // both likely places are looked at.
  EXPECT_FALSE(node_.Exists("pwned"));
  EXPECT_FALSE(node_.Exists("files/pwned"));
}

// Goes three windows deep, from the form to the browser to the archive, and back out one Esc at a
// time. The Comment typed before F3 must still be in the form at the end.
TEST_F(ViewFilesTest, AMemberPickedFromAnArchiveIsViewedAndErased) {
  AreaRecord& area = Add("TEXTS", Fields("files/texts/", "Texts"));
  Key(EditorZoneKey(15));
  Type("new ");
  Key(kKeyF3);
  Keys({CharKey('t'), kKeyEnter});  // texts.zip: the archive viewer opens
  Keys({CharKey('i'), kKeyEnter});  // inner.txt: extracted and viewed
  Key(kKeyEsc);                     // the archive again, where it was: leave it
  Key(kKeyEsc);                     // the browser, on the archive's line: leave it
  Key(kKeyEnter);                   // the form, keeping the comment typed before F3
  EXPECT_TRUE(Edit(area));
  EXPECT_EQ(area.fields.comment.str(), "new Texts");
  const std::vector<std::string> viewed = Viewed();
  // One path line and one content line, so the viewer ran exactly once.
  ASSERT_EQ(viewed.size(), 2u) << "the member was viewed once";
  // The member is extracted below the test's own temporary directory, not next to the archive.
  EXPECT_TRUE(viewed[0].starts_with(tmp_.path() + "/")) << viewed[0];
  EXPECT_TRUE(viewed[0].ends_with("/inner.txt")) << viewed[0];
  EXPECT_EQ(viewed[1], "from the archive");
  EXPECT_FALSE(std::filesystem::exists(viewed[0])) << "the extracted file was erased";
  EXPECT_EQ(FilesLeftInTemp(), std::vector<std::string>{});
  // The archive and the directory are as they were.
  EXPECT_TRUE(node_.Exists("files/texts/texts.zip"));
  EXPECT_FALSE(node_.Exists("files/texts/inner.txt"));
}

}  // namespace
}  // namespace kelmo
