/*
 * Runs dialogs on a scripted in-memory console and checks the answer, the picture shown meanwhile
 * and the state left behind. Keys are pushed before the call. When the dialog waits for a key, an
 * idle client copies the screen, the interface mode and the button count into a global list,
 * because the dialog is gone by the time the call returns. The fixture paints a background and
 * keeps a snapshot; the check after a dialog compares the screen with it and wants the script used
 * up, so keys meant to stay must be read first.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "console/backend.h"
#include "console/color_scheme.h"
#include "console/keyboard.h"
#include "console/status_line.h"
#include "console/window.h"
#include "support/screen_support.h"
#include "widgets/message_box.h"
#include "widgets/push_button.h"

namespace kelmo {
namespace {

using test::Snapshot;

constexpr int kRows = 25;

using Screenful = std::vector<Cell>;

// What the operator saw each time the dialog waited for a key.
struct Seen {
  Screenful screen;
  bool full_screen = false;
  // Counts occupied registry slots, not captions on the screen, so 0 tells a dialog without button
  // objects.
  int buttons = 0;
  // Rows are stored one after another, so with 80 columns At(21, 8) reads index 7 * 80 + 20 = 580.
  // The coordinates are not checked and must lie on the screen.
  Cell At(int x, int y) const {  // 1-based
    return screen[static_cast<std::size_t>((y - 1) * kScreenColumns + (x - 1))];
  }
  std::string Text(int x, int y, int n) const {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(At(x + i, y).ch));
    return s;
  }
  // The first top-left frame corner on the screen, 1-based.
  std::pair<int, int> Corner() const {
    // Rows are searched from the top, each from the left. The background holds only the letters a
    // to z, so the first 0xDA belongs to a dialog; {0, 0} means that there is none.
    for (int y = 1; y <= kRows; ++y)
      for (int x = 1; x <= kScreenColumns; ++x)
        if (At(x, y).ch == 0xDA) return {x, y};
    return {0, 0};
  }
  int RightCorner(int y) const {
    // Searched from the right edge inwards, which finds the outermost corner on this row; 0 means
    // that there is none.
    for (int x = kScreenColumns; x >= 1; --x)
      if (At(x, y).ch == 0xBF) return x;
    return 0;
  }
};

std::vector<Seen> g_seen;
// Runs while a dialog is waiting and so sees it complete, with shadow and status line. The size of
// g_seen tells how often a dialog waited, which the tests use to show that a key did or did not
// end it.
void Capture(IdleClient&) {
  Seen s;
  s.screen = Snapshot(kRows);
  s.full_screen = IsFullScreen() && FullScreenMode();
  // Each comparison adds 1 for a slot in use; slots are numbered from 1.
  for (int slot = 1; slot <= kButtonSlots; ++slot) s.buttons += ButtonInSlot(slot) != nullptr;
  g_seen.push_back(std::move(s));
}
// Needs static lifetime, because its address is handed to RegisterIdleClient and must stay valid
// after SetUp has returned.
IdleClient g_capture{100, &Capture, nullptr, nullptr};

std::vector<HelpTopic> g_help_calls;
// Keeps the topics in order, so a test can check both how often help was called and with what.
void RecordHelp(HelpTopic* topic) {
  g_help_calls.push_back(*topic);
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console_ = &UseMemoryBackend(kRows);
    RegisterIdleClient(&g_capture);
    g_seen.clear();
    g_help_calls.clear();
    old_help_ = HelpHook();
    HelpHook() = &RecordHelp;
    // No value means that no amount of free memory is pretended; the tests of the bare notice set
    // one.
    SetFreeMemoryForTesting(std::nullopt);
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kScreenColumns; ++c) {
        // Letter and attribute both change from cell to cell, so a dialog restored one cell off is
        // noticed. The remainder is at most 0x7C, which keeps the attribute between 0x02 and 0x7E.
        PutText(c, r, std::string(1, static_cast<char>('a' + (r * 3 + c) % 26)),
                static_cast<Attribute>(0x02 + (r + c * 7) % 0x7D));
      }
    }
    before_ = Snapshot(kRows);
  }
  void TearDown() override {
    // These are put back here because a failed ASSERT leaves the test body early, while TearDown
    // still runs.
    HelpHook() = old_help_;
    SetFreeMemoryForTesting(std::nullopt);
    CreateButtonFn() = &CreateButton;
  }
  // Every dialog leaves the screen, the interface and the key state as it found them.
  void ExpectClean(const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(LastKey(), 0);
    EXPECT_TRUE(Snapshot(kRows) == before_) << "the screen differs from the screen before";
    EXPECT_FALSE(IsFullScreen());
    EXPECT_FALSE(FullScreenMode());
    EXPECT_EQ(StatusDepth(), 0);
    for (int slot = 1; slot <= kButtonSlots; ++slot) EXPECT_EQ(ButtonInSlot(slot), nullptr);
    // A test that expects keys to remain has to read them with KeysLeft before it comes here.
    EXPECT_EQ(console_->ScriptLeft(), 0u);
    EXPECT_EQ(console_->EndOfScriptKeys(), 0);
  }

  MemoryConsole* console_ = nullptr;
  Screenful before_;
  HelpProcedure old_help_ = nullptr;
};

TEST_F(DialogTest, MessageBoxWidthFollowsTheLongestLine) {
  struct Case {
    std::vector<std::string_view> lines;
    int width;
  };
  // Both strings are named locals because the cases hold only string_views, which would dangle on
  // temporaries.
  const std::string fifty(50, 'w');
  const std::string coded = "\x0C" + std::string(35, 'l');
  const Case cases[] = {
      {{"short", "also short"}, 40},
      {{"x", fifty}, 60},
      {{coded}, 45},  // the alignment code does not count
      {{"", "Hi", ""}, 40},
  };
  for (const Case& c : cases) {
    g_seen.clear();
    console_->PushKey(kKeyEnter);
    MessageBox("Info", DialogLines(c.lines));
    ExpectClean("message box");
    ASSERT_EQ(g_seen.size(), 1u);
    const Seen& s = g_seen[0];
    const auto [x, y] = s.Corner();
    // Measured between the frame corners, the width is the longest line plus 10, but at least 40.
    // So 50 characters give 60, 35 characters after an alignment code give 45, and short lines
    // give 40.
    EXPECT_EQ(s.RightCorner(y) - x, c.width) << c.lines.back();
    // The frame has width + 1 columns and the title takes 6 with its blanks, so at width 40 it
    // starts (41 - 6) / 2 = 17 columns after the corner.
    EXPECT_EQ(s.Text(x + (c.width + 1 - 6) / 2, y, 6), " Info ");
    EXPECT_EQ(s.At(x + (c.width + 1 - 6) / 2 + 1, y).attr, 0x74);
    EXPECT_EQ(s.buttons, 1);
  }
}

TEST_F(DialogTest, MessageBoxLayout) {
  console_->PushKey(LetterKey('a'));  // any key, also a letter, closes it
  const std::string_view lines[] = {"Centred",
                                    "\x0C"
                                    "Left",
                                    "\x12"
                                    "Right"};
  MessageBox("Info", lines);
  ExpectClean("message box");
  ASSERT_EQ(g_seen.size(), 1u);
  const Seen& s = g_seen[0];
  // Width 40, three lines: rows 13..21 centred on 25 rows, frame from (21, 8).
  ASSERT_EQ(s.Corner(), std::make_pair(21, 8));
  // Interior columns 22..60 (39 wide), rows 9..15.
  EXPECT_EQ(s.Text(38, 10, 7), "Centred");  // (39 - 7) / 2 + 1 = 17
  EXPECT_EQ(s.Text(25, 11, 4), "Left");     // column 4
  EXPECT_EQ(s.At(25, 11).attr, 0x70);
  EXPECT_EQ(s.Text(51, 12, 5), "Right");  // 39 - 5 - 4 = 30
  EXPECT_EQ(s.At(22, 10), (Cell{' ', 0x70}));
  // "Ok" on interior rows 6 and 7, columns 12..28.
  EXPECT_EQ(s.Text(40, 14, 2), "Ok");
  // Interior column 12 is screen column 21 + 12 = 33. The face covers 33 to 48, "Ok" is centred in
  // its 16 columns at 40, and column 49 holds the button's shadow.
  EXPECT_EQ(s.At(33, 14).attr, PushButtonColor());
  EXPECT_EQ(s.At(49, 14), (Cell{220, 0x70}));
  EXPECT_EQ(s.At(49, 15), (Cell{223, 0x70}));
  // Shadow right of and below the body.
  EXPECT_EQ(s.At(63, 9).attr, 0x08);
  EXPECT_EQ(s.At(64, 17).attr, 0x08);
  // The dialog's shadow changes only the attribute: the letter in column 63 of row 9 is still that
  // of the background, at index 8 * 80 + 62.
  EXPECT_EQ(s.At(63, 9).ch, before_[8 * 80 + 62].ch);
  // The status line.
  EXPECT_EQ(s.Text(1, kRows, 29), " Press any key to continue \xB3 ");
  EXPECT_EQ(s.At(8, kRows).attr, Colors().status_bar_color[0]);
  EXPECT_EQ(s.At(2, kRows).attr, Colors().status_bar_color[1]);
  EXPECT_TRUE(s.full_screen);  // switched on from the batch side, and off again
}

// The keys GetKey delivers until the script is used up.
std::vector<KeyCode> KeysLeft() {
  std::vector<KeyCode> keys;
  while (KeyAvailable()) keys.push_back(GetKey());
  // ExpectClean wants LastKey at 0, so the trace of the keys read here is wiped. The reading
  // itself empties the script, which it wants as well.
  LastKey() = 0;
  return keys;
}

TEST_F(DialogTest, OkIsShownPressedAndOnlyTheRepeatOfItsKeyIsDropped) {
  // 'a' closes the box; its auto-repeat goes, what else was typed meanwhile is kept in order.
  console_->PushKeys(
      {LetterKey('a'), LetterKey('a'), LetterKey('s'), LetterKey('a'), kKeyEsc, LetterKey('d')});
  // Inside the interface nothing is flushed after the press: the terminal still shows it.
  BeginFullScreen();
  before_ = Snapshot(kRows);
  const std::uint64_t start = MonotonicMs();
  // The first 'a' closes the box. The two later ones both count as its repeats, although 's'
  // stands between them, so s, Esc and d remain.
  ShowMessage({"Hello"});
  // Closing takes at least kPressedMs, the time for which the button is shown held down.
  EXPECT_GE(MonotonicMs() - start, static_cast<std::uint64_t>(kPressedMs));
  ASSERT_EQ(g_seen.size(), 1u);
  // Released: face 33..48 on row 13, shadow column 49.
  EXPECT_EQ(g_seen[0].Text(40, 13, 2), "Ok");
  EXPECT_EQ(g_seen[0].At(49, 13), (Cell{220, 0x70}));
  // The terminal showed it pressed while the keys were read: face moved right, shadow gone.
  EXPECT_EQ(console_->ShownRowText(12).substr(40, 2), "Ok");
  // The Shown functions count from 0 and Seen from 1, so row 12 is screen row 13 and column 32 is
  // screen column 33. The caption has moved from column 40 to 41, and column 49, a shadow before,
  // now has the face colour.
  EXPECT_EQ(console_->ShownCellAt(12, 32), (Cell{' ', 0x70}));
  EXPECT_EQ(console_->ShownCellAt(12, 48).attr, PushButtonColor());
  EXPECT_EQ(KeysLeft(), (std::vector<KeyCode>{LetterKey('s'), kKeyEsc, LetterKey('d')}));
  EndFullScreen();
  ExpectClean("message");
}

TEST_F(DialogTest, KeysTypedWhileTheButtonIsDownReachTheNextWindow) {
  struct Case {
    const char* name;
    std::vector<KeyCode> keys;  // the first one answers
    std::vector<KeyCode> left;
  };
  const Case cases[] = {
      {"Enter repeats, Down is kept", {kKeyEnter, kKeyEnter, kKeyDown, kKeyEnter}, {kKeyDown}},
      {"Esc then a letter", {kKeyEsc, LetterKey('x')}, {LetterKey('x')}},
      {"nothing after", {kKeyEsc}, {}},
      {"a held Esc alone", {kKeyEsc, kKeyEsc, kKeyEsc}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (KeyCode k : c.keys) console_->PushKey(k);
    HelpTopic topic = kNoHelpTopic;
    AskYesNoCancel(" Save changes? ", {"Save?"}, topic);
    // In the first case the second and fourth keys are Enter again, the key that answered, so only
    // Down is left. Reading the keys also clears them for the next case.
    EXPECT_EQ(KeysLeft(), c.left);
  }
  // Keys that arrive after the window are the next screen's, whatever they are.
  console_->PushKey(kKeyEsc);
  // The idle entry puts a pause between the two Esc keys, so the second is not there yet while the
  // button is down. Unlike the held Esc in the table above, it is therefore kept.
  console_->PushIdle(1);
  console_->PushKey(kKeyEsc);
  EXPECT_FALSE(ConfirmDelete("Delete file?", "README.TXT"));
  EXPECT_EQ(KeysLeft(), std::vector<KeyCode>{kKeyEsc});
  ExpectClean("after the questions");
}

TEST_F(DialogTest, InsideTheFullScreenInterfaceItStaysOn) {
  BeginFullScreen();
  // Taken again inside the interface, because that is the screen the dialog has to restore.
  before_ = Snapshot(kRows);
  console_->PushKey(kKeyEsc);
  ShowMessage({"Hello"});
  EXPECT_TRUE(IsFullScreen());
  EXPECT_EQ(LastKey(), 0);
  EXPECT_TRUE(Snapshot(kRows) == before_);
  EndFullScreen();
}

// A key script and the answer it must give. AskYesNoCancel answers with 'Y', 'N' or 27 for cancel;
// for the two-way questions the same field holds 1 or 0 and is compared as a bool.
struct Script {
  const char* name;
  std::vector<KeyCode> keys;
  char answer;
};

TEST_F(DialogTest, AskYesNoCancelAnswers) {
  const Script scripts[] = {
      {"enter on yes", {kKeyEnter}, 'Y'},
      {"left wraps to cancel", {kKeyLeft, kKeyEnter}, 27},
      {"right to no", {kKeyRight, kKeyEnter}, 'N'},
      {"right wraps to yes", {kKeyRight, kKeyRight, kKeyRight, kKeyEnter}, 'Y'},
      {"left, left to no", {kKeyLeft, kKeyLeft, kKeyEnter}, 'N'},
      {"y", {kKeyLowerY}, 'Y'},
      {"Y", {kKeyUpperY}, 'Y'},
      {"n", {kKeyLowerN}, 'N'},
      {"esc", {kKeyEsc}, 27},
      {"cyrillic on the Y key", {0x15AD}, 'Y'},
      {"cyrillic on the N key", {0x31E2}, 'N'},
      {"other keys go on", {LetterKey('x'), kKeyF2, kKeyUp, kKeySpace, kKeyEnter}, 'Y'},
  };
  // The focus starts on Yes and goes round Yes, No and Cancel, so Right three times is back on Yes
  // and Left once is on Cancel. In the last case x, F2, Up and Space neither answer nor move the
  // focus, since the Enter after them still gives 'Y'.
  for (const Script& s : scripts) {
    for (KeyCode k : s.keys) console_->PushKey(k);
    HelpTopic topic = kNoHelpTopic;
    EXPECT_EQ(
        AskYesNoCancel(" Save changes? ", {"Fileecho list has been modified.", "Save?"}, topic),
        s.answer)
        << s.name;
    ExpectClean(s.name);
  }
  EXPECT_TRUE(g_help_calls.empty());
}

TEST_F(DialogTest, AskYesNoCancelTypedInTheRussianLayout) {
  // PushText enters just the character, where the table in the previous test pushes a whole key
  // code with the same low byte, 0xAD.
  console_->PushText("\xAD");  // the Cyrillic letter on the Y key
  HelpTopic topic = kNoHelpTopic;
  EXPECT_EQ(AskYesNoCancel(" Send information? ", {"Send?"}, topic), 'Y');
  ExpectClean("russian y");
  console_->PushText("\xE2");  // on the N key
  EXPECT_EQ(AskYesNoCancel(" Send information? ", {"Send?"}, topic), 'N');
  ExpectClean("russian n");
}

TEST_F(DialogTest, CyrillicDAnswersYesInEveryQuestion) {
  HelpTopic topic = kNoHelpTopic;
  for (const char* typed : {"\x84", "\xA4"}) {  // Д, д (on the L key)
    // Cast to int so that the trace prints the byte as a number; going through unsigned char first
    // keeps it from becoming negative.
    SCOPED_TRACE(int(static_cast<unsigned char>(typed[0])));
    console_->PushText(typed);
    EXPECT_EQ(AskYesNoCancel(" Send information? ", {"Send?"}, topic), 'Y');
    console_->PushText(typed);
    EXPECT_TRUE(ConfirmDelete("Delete file?", "README.TXT"));
    console_->PushText(typed);
    EXPECT_TRUE(ConfirmAbort());
    ExpectClean("cyrillic d");
  }
  // Another Cyrillic letter answers nothing: Esc is still needed.
  console_->PushText("\xAB");  // л
  // Had the letter before it answered, the result would not be 27.
  console_->PushKey(kKeyEsc);
  EXPECT_EQ(AskYesNoCancel(" Send information? ", {"Send?"}, topic), 27);
}

TEST_F(DialogTest, TheChosenButtonIsShownPressed) {
  // Inside the interface nothing is flushed after the press: the terminal still shows it.
  BeginFullScreen();
  before_ = Snapshot(kRows);
  // The Cyrillic key counts as Y, so the Yes button has to be the one that moves. The d typed
  // after it must survive.
  console_->PushKeys({0x15AD, LetterKey('d')});  // Cyrillic on the Y key
  HelpTopic topic = kNoHelpTopic;
  EXPECT_EQ(AskYesNoCancel(" Send information? ", {"Send?"}, topic), 'Y');
  ASSERT_EQ(g_seen.size(), 1u);
  // Yes over columns 29..36 of row 13: its face moves one column right.
  EXPECT_EQ(g_seen[0].Text(31, 13, 3), "Yes");
  // Offset 31 is column 32, one to the right of the caption's released place. Column 29, where the
  // face began, is blank again.
  EXPECT_EQ(console_->ShownRowText(12).substr(31, 3), "Yes");
  EXPECT_EQ(console_->ShownCellAt(12, 28), (Cell{' ', 0x70}));
  EXPECT_EQ(KeysLeft(), std::vector<KeyCode>{LetterKey('d')});

  // The list still holds the previous question, and the checks below read entry 0.
  g_seen.clear();
  console_->PushKeys({kKeyLowerN, LetterKey('d')});  // n presses Cancel
  EXPECT_FALSE(ConfirmDelete("Delete file?", "README.TXT"));
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].Text(46, 14, 6), "Cancel");
  // Cancel has moved from column 46 to 47, which is offset 46, while Delete is still at column 30,
  // offset 29.
  EXPECT_EQ(console_->ShownRowText(13).substr(46, 6), "Cancel");
  EXPECT_EQ(console_->ShownRowText(13).substr(29, 6), "Delete");  // Delete stays released
  EXPECT_EQ(KeysLeft(), std::vector<KeyCode>{LetterKey('d')});
  EndFullScreen();
  ExpectClean("pressed cancel");
}

TEST_F(DialogTest, AskYesNoCancelFocusMarksAndStatusLine) {
  // Three waits are expected: with the focus on Yes, after Left has wrapped it to Cancel, and
  // after the help call. F1 leaves the question open, and the Enter then answers for Cancel.
  console_->PushKeys({kKeyLeft, kKeyF1, kKeyEnter});
  HelpTopic topic = 7;
  EXPECT_EQ(
      AskYesNoCancel(" Save changes? ", {"Area variables have been modified.", "Save?"}, topic),
      27);
  ExpectClean("focus");
  EXPECT_EQ(g_help_calls, std::vector<HelpTopic>{7});
  ASSERT_EQ(g_seen.size(), 3u);
  // Buttons on row 14: Yes 29..36, No 38..44, Cancel 46..56 (shadow columns included).
  const Seen& first = g_seen[0];
  // 16 and 17 mark the two ends of the focused button's face. The face of Yes ends at column 35,
  // because column 36 is its shadow.
  EXPECT_EQ(first.At(29, 14).ch, 16);
  EXPECT_EQ(first.At(35, 14).ch, 17);
  EXPECT_EQ(first.At(46, 14).ch, ' ');
  EXPECT_EQ(first.Text(31, 14, 3), "Yes");
  EXPECT_EQ(first.Text(40, 14, 2), "No");
  EXPECT_EQ(first.Text(48, 14, 6), "Cancel");
  const Seen& moved = g_seen[1];
  EXPECT_EQ(moved.At(29, 14).ch, ' ');
  EXPECT_EQ(moved.At(35, 14).ch, ' ');
  EXPECT_EQ(moved.At(46, 14), (Cell{16, PushButtonColor()}));
  EXPECT_EQ(moved.At(55, 14), (Cell{17, PushButtonColor()}));
  EXPECT_EQ(first.Text(1, kRows, 39), " F1 help \xB3 Y yes \xB3 N no \xB3 ESC cancel \xB3 ");
  // Lines are centred without alignment codes.
  EXPECT_EQ(first.Text(24, 11, 34), "Area variables have been modified.");
  EXPECT_EQ(first.Text(39, 12, 5), "Save?");
  EXPECT_EQ(first.Text(34, 9, 15), " Save changes? ");
}

// A help screen reads keys of its own; the one that closed it must not answer the dialog.
void HelpClosedWithEsc(HelpTopic* topic) {
  g_help_calls.push_back(*topic);
  // Leaves behind what a real help screen would; a dialog that looked at LastKey after the call
  // would take this for an Esc of its own.
  LastKey() = kKeyEsc;
}

TEST_F(DialogTest, KeysReadByTheHelpScreenDoNotAnswer) {
  HelpHook() = &HelpClosedWithEsc;
  console_->PushKeys({kKeyF1, kKeyEnter});
  HelpTopic topic = 9;
  // 'Y' comes from the Enter that follows the help call; the Esc left in LastKey would have given
  // 27.
  EXPECT_EQ(AskYesNoCancel(" Q ", {"Line"}, topic), 'Y');
  ExpectClean("help in the question");
  console_->PushKeys({kKeyF1, kKeyEnter});
  EXPECT_TRUE(ConfirmDelete("Delete?", "X"));
  ExpectClean("help in the delete confirmation");
  // ConfirmDelete takes no topic, yet F1 reaches the hook there too, with kNoHelpTopic.
  EXPECT_EQ(g_help_calls, (std::vector<HelpTopic>{9, kNoHelpTopic}));
}

TEST_F(DialogTest, AskYesNoCancelWithoutTopicHasNoHelpLabel) {
  console_->PushKey(kKeyEsc);
  HelpTopic topic = kNoHelpTopic;
  AskYesNoCancel(" Q ", {"Line"}, topic);
  ExpectClean("no topic");
  ASSERT_EQ(g_seen.size(), 1u);
  // The F1 label is left out, and the Y label takes its place at the left edge.
  EXPECT_EQ(g_seen[0].Text(1, kRows, 8), " Y yes \xB3");
}

TEST_F(DialogTest, ConfirmDeleteAnswers) {
  const Script scripts[] = {
      {"enter on delete", {kKeyEnter}, 1},
      {"enter on cancel", {kKeyRight, kKeyEnter}, 0},
      {"left wraps to cancel", {kKeyLeft, kKeyEnter}, 0},
      {"n", {kKeyLowerN}, 0},
      {"cyrillic on the N key", {0x31E2}, 0},
      {"y", {kKeyLowerY}, 1},
      {"Y", {kKeyUpperY}, 1},
      {"esc", {kKeyEsc}, 0},
      {"d is not a hot key", {LetterKey('d'), kKeyEsc}, 0},
  };
  for (const Script& s : scripts) {
    for (KeyCode k : s.keys) console_->PushKey(k);
    // The last case shows that d is ignored: if it chose Delete, the call would be true and the
    // Esc would stay unread.
    EXPECT_EQ(ConfirmDelete("Delete this area?", "ECHO.TAG"), s.answer != 0) << s.name;
    ExpectClean(s.name);
  }
}

TEST_F(DialogTest, ConfirmDeleteLayoutAndWidth) {
  console_->PushKey(kKeyEsc);
  EXPECT_FALSE(ConfirmDelete("Delete file?", "README.TXT"));
  ExpectClean("delete");
  ASSERT_EQ(g_seen.size(), 1u);
  const Seen& s = g_seen[0];
  ASSERT_EQ(s.Corner(), std::make_pair(21, 9));
  EXPECT_EQ(s.RightCorner(9) - 21, 40);
  EXPECT_EQ(s.Text(37, 9, 8), " Delete ");
  // The interior is 39 columns from column 22. 12 characters start (39 - 12) / 2 = 13 columns in,
  // at 35, and the 10 of the object name 14 columns in, at 36.
  EXPECT_EQ(s.Text(35, 11, 12), "Delete file?");
  EXPECT_EQ(s.Text(36, 12, 10), "README.TXT");
  // Delete 6..18 and Cancel 22..34 on interior rows 5 and 6.
  EXPECT_EQ(s.At(27, 14).ch, 16);
  EXPECT_EQ(s.At(38, 14).ch, 17);
  EXPECT_EQ(s.At(39, 14), (Cell{220, 0x70}));
  EXPECT_EQ(s.Text(30, 14, 6), "Delete");
  EXPECT_EQ(s.Text(46, 14, 6), "Cancel");
  EXPECT_EQ(s.Text(1, kRows, 27), " Y delete \xB3 N,ESC cancel \xB3 ");

  struct Width {
    std::size_t question, object;
    int width;
  };
  const Width widths[] = {{34, 10, 40}, {35, 10, 41}, {50, 10, 56}, {10, 60, 66}};
  // The width is the longer of question and object plus 6, but at least 40: 34 just reaches 40, 35
  // gives 41, and an object of 60 gives 66.
  for (const Width& w : widths) {
    g_seen.clear();
    console_->PushKey(kKeyEsc);
    ConfirmDelete(std::string(w.question, 'q'), std::string(w.object, 'o'));
    ExpectClean("width");
    ASSERT_EQ(g_seen.size(), 1u);
    const auto [x, y] = g_seen[0].Corner();
    EXPECT_EQ(g_seen[0].RightCorner(y) - x, w.width) << w.question << "/" << w.object;
  }
}

// However long the text, a dialog stays on the screen with both sides of its frame, and text
// that does not fit is cut with "...".
TEST_F(DialogTest, DialogsNeverGetWiderThanTheScreen) {
  const std::string long_text(100, 'w');
  const std::string cut = std::string(67, 'w') + "...";  // 76 inside the frame, 3 margin each
  struct Case {
    const char* name;
    std::function<void()> show;
    std::string shown;
  };
  // The closures below take topic and long_text by reference, so both must live until the loop has
  // run them.
  HelpTopic topic = kNoHelpTopic;
  const Case cases[] = {
      {"message box",
       [&] {
         ShowMessage({"first", long_text});
       },
       cut},
      {"left-aligned line", [&] { ShowMessage({"\x0C" + long_text}); }, cut},
      {"question", [&] { AskYesNoCancel(" Save? ", {long_text}, topic); }, cut},
      {"delete", [&] { ConfirmDelete(long_text, "name"); }, std::string(69, 'w') + "..."},
      {"delete object", [&] { ConfirmDelete("Delete?", std::string(80, 'o')); },
       std::string(69, 'o') + "..."},
      {"bare notice",
       [&] {
         // Little memory is set only around this one call. The bare notice leaves 69 columns for
         // its text: 66 characters and the three dots.
         SetFreeMemoryForTesting(1000);
         ShowNotice(long_text);
         SetFreeMemoryForTesting(std::nullopt);
       },
       std::string(66, 'w') + "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_seen.clear();
    console_->PushKey(kKeyEsc);
    c.show();
    ExpectClean(c.name);
    ASSERT_FALSE(g_seen.empty());
    const Seen& s = g_seen[0];
    const auto [x, y] = s.Corner();
    EXPECT_GE(x, 1);
    const int right = s.RightCorner(y);
    EXPECT_LE(right, kScreenColumns) << "the right side of the frame shows";
    // RightCorner answers 0 when the corner is not on the screen, so this is the check that
    // catches a frame running off the right side.
    EXPECT_GT(right, x);
    bool found = false;
    // The dialogs place their text on different rows and columns, so the area below the top frame
    // line is searched. The column limit keeps the match left of the frame's right side.
    for (int row = y + 1; row < y + 8 && !found; ++row) {
      for (int col = x; col + static_cast<int>(c.shown.size()) <= right && !found; ++col)
        found = s.Text(col, row, static_cast<int>(c.shown.size())) == c.shown;
    }
    EXPECT_TRUE(found) << "cut text inside the frame";
  }
}

TEST_F(DialogTest, ConfirmAbortAnswers) {
  const Script scripts[] = {
      {"enter on yes", {kKeyEnter}, 1},
      {"enter on no", {kKeyRight, kKeyEnter}, 0},
      {"n", {kKeyLowerN}, 0},
      {"y", {kKeyLowerY}, 1},
      {"esc", {kKeyEsc}, 0},
  };
  for (const Script& s : scripts) {
    for (KeyCode k : s.keys) console_->PushKey(k);
    EXPECT_EQ(ConfirmAbort(), s.answer != 0) << s.name;
    ExpectClean(s.name);
  }
  ASSERT_FALSE(g_seen.empty());
  // The list is not cleared between the scripts, so entry 0 belongs to the first one.
  const Seen& s = g_seen[0];
  const auto [x, y] = s.Corner();
  EXPECT_EQ(s.RightCorner(y) - x, 35);
  EXPECT_EQ(s.Text(1, kRows, 22), " Y abort \xB3 N cancel \xB3 ");
  EXPECT_NE(s.Text(x, y, 40).find(" Abort process ? "), std::string::npos);
}

TEST_F(DialogTest, NoticeShowsAMessageBox) {
  console_->PushKey(kKeyF1);
  // A topic is given, but in this form F1 closes the box like another key: there is one wait and
  // the script is used up.
  ShowNotice("Sorry, areas not found", 5);
  ExpectClean("notice");
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].buttons, 1);
  const auto [x, y] = g_seen[0].Corner();
  EXPECT_EQ(g_seen[0].RightCorner(y) - x, 40);
  EXPECT_EQ(g_seen[0].Text(x + 16, y, 9), " Message ");
}

TEST_F(DialogTest, NoticeWithLittleMemoryHasNoButtons) {
  SetFreeMemoryForTesting(1000);
  // Each F1 calls help and leaves the notice open, and the letter closes it, which makes three
  // waits and two help calls.
  console_->PushKeys({kKeyF1, kKeyF1, LetterKey('a')});
  ShowNotice("Disk full", 5);
  ExpectClean("bare notice");
  EXPECT_EQ(g_help_calls, (std::vector<HelpTopic>{5, 5}));
  ASSERT_EQ(g_seen.size(), 3u);
  const Seen& s = g_seen[0];
  EXPECT_EQ(s.buttons, 0);
  ASSERT_EQ(s.Corner(), std::make_pair(32, 10));
  EXPECT_EQ(s.RightCorner(10), 49);
  // Entry 1 colours the frame, entry 0 the title and entry 2 the text.
  const auto& colours = Colors().view_window_color;
  EXPECT_EQ(s.At(32, 10).attr, colours[1]);
  EXPECT_EQ(s.Text(36, 10, 9), " Message ");
  EXPECT_EQ(s.At(37, 10).attr, colours[0]);
  EXPECT_EQ(s.Text(36, 12, 9), "Disk full");
  EXPECT_EQ(s.At(36, 12).attr, colours[2]);
  EXPECT_EQ(s.Text(1, kRows, 39), " F1 help \xB3 Press any key to continue \xB3 ");

  // Without a topic F1 is just a key.
  g_seen.clear();
  console_->PushKey(kKeyF1);
  ShowNotice("Disk full");
  ExpectClean("bare notice, no topic");
  EXPECT_EQ(g_seen.size(), 1u);
  // These are still the two calls of the first notice, so F1 without a topic did not reach the
  // hook.
  EXPECT_EQ(g_help_calls.size(), 2u);
}

// The bare notice takes frame, title and text from three different view colours.
TEST_F(DialogTest, BareNoticeColoursComeFromTheViewColours) {
  const auto saved = Colors().view_window_color;
  // Five different values, of which only the first three may show up: 0x4B for the title, 0x5C for
  // the frame and the blank body, 0x6D for the text.
  MutableColors().view_window_color = {0x4B, 0x5C, 0x6D, 0x11, 0x22};
  SetFreeMemoryForTesting(3999);
  console_->PushKey(kKeyEnter);
  ShowNotice("Disk full");
  ExpectClean("bare notice");
  // Put back before the ASSERT below, which may leave the test early, and because TearDown does
  // not restore the colours.
  MutableColors().view_window_color = saved;
  ASSERT_EQ(g_seen.size(), 1u);
  const Seen& s = g_seen[0];
  EXPECT_EQ(s.buttons, 0);
  // Frame (32, 10)-(49, 14) inside the body (31, 10)-(50, 14); shadow to column 52, row 15.
  for (int y = 9; y <= 16; ++y) {
    // The body is tested before the shadow because the shadow's rectangle, columns 33 to 52 and
    // rows 11 to 15, overlaps it. The scan goes beyond both, so the cells around the notice are
    // checked as untouched.
    for (int x = 29; x <= 54; ++x) {
      SCOPED_TRACE(testing::Message() << "cell " << x << "," << y);
      const Cell c = s.At(x, y);
      if (y >= 10 && y <= 14 && x >= 31 && x <= 50) {
        if (y == 10 && x >= 36 && x <= 44) {
          // Columns 36 to 44 give the indexes 0 to 8, which are the nine characters of the title
          // with its blanks.
          EXPECT_EQ(c, (Cell{static_cast<unsigned char>(" Message "[x - 36]), 0x4B}));
        } else if (y == 12 && x >= 36 && x <= 44) {
          EXPECT_EQ(c, (Cell{static_cast<unsigned char>("Disk full"[x - 36]), 0x6D}));
        } else {
          EXPECT_EQ(c.attr, 0x5C);
        }
      } else if (y >= 11 && y <= 15 && x >= 33 && x <= 52) {
        EXPECT_EQ(c.attr, 0x08);
      } else {
        EXPECT_EQ(c, before_[static_cast<std::size_t>((y - 1) * kScreenColumns + (x - 1))]);
      }
    }
  }
  EXPECT_EQ(s.At(32, 10).ch, 0xDA);
  EXPECT_EQ(s.At(49, 14).ch, 0xD9);
  EXPECT_EQ(s.Text(1, kRows, 29), " Press any key to continue \xB3 ");
}

TEST_F(DialogTest, ConfirmAbortButtons) {
  console_->PushKey(kKeyEsc);
  EXPECT_FALSE(ConfirmAbort());
  ExpectClean("abort");
  ASSERT_EQ(g_seen.size(), 1u);
  const Seen& s = g_seen[0];
  // Columns 1..35 and rows 13..17 centred: frame (23, 10)-(58, 14), interior from (24, 11).
  ASSERT_EQ(s.Corner(), std::make_pair(23, 10));
  EXPECT_EQ(s.At(58, 14).ch, 0xD9);
  EXPECT_EQ(s.At(58, 15).attr, 0x08);
  EXPECT_EQ(s.Text(32, 10, 17), " Abort process ? ");
  const Attribute face = PushButtonColor();
  struct Button {
    int x1, x2;  // interior columns, shadow included
    const char* caption;
  };
  const Button buttons[] = {{4, 16, "Yes"}, {20, 32, "No"}};
  for (const Button& b : buttons) {
    SCOPED_TRACE(b.caption);
    // Interior column 1 is screen column 24, hence the 23. Yes covers 27 to 39 with its face on 27
    // to 38, so its caption starts (12 - 3) / 2 = 4 columns in, at 31; the caption of No starts at
    // 48.
    const int left = 23 + b.x1, right = 23 + b.x2;  // absolute
    const std::string caption = b.caption;
    const int start = left + (right - left - static_cast<int>(caption.size())) / 2;
    for (int x = left; x < right; ++x) {
      // Negative to the left of the caption and too large to the right of it; both give a blank.
      const int i = x - start;
      unsigned char ch = (i >= 0 && i < static_cast<int>(caption.size()))
                             ? static_cast<unsigned char>(caption[static_cast<std::size_t>(i)])
                             : ' ';
      if (b.x1 == 4 && x == left) ch = 16;  // "Yes" has the focus
      if (b.x1 == 4 && x == right - 1) ch = 17;
      EXPECT_EQ(s.At(x, 12), (Cell{ch, face})) << x;
      // The lower shadow lies one column to the right of the face, so it fills left + 1 to right,
      // and the cell under the left end stays blank.
      EXPECT_EQ(s.At(x + 1, 13), (Cell{223, 0x70})) << x;
    }
    EXPECT_EQ(s.At(right, 12), (Cell{220, 0x70}));
    EXPECT_EQ(s.At(left, 13), (Cell{' ', 0x70}));
  }
}

TEST_F(DialogTest, DialogsWorkWhenNoButtonCanBeMade) {
  // A full registry.
  std::vector<PushButton*> fill;
  // Takes up the slots so that the dialogs below get no button. Neighbouring rectangles share a
  // column: 1 to 2, 2 to 3 and so on.
  for (int i = 0; i < kButtonSlots; ++i) {
    fill.push_back(CreateButton(MakeButtonRect(1 + i, 1, 2 + i, 1), "", 0x0101, 0, 0x70));
  }
  const Screenful full = Snapshot(kRows);
  const Screenful empty = before_;
  before_ = full;
  console_->PushKeys({kKeyRight, kKeyEnter});
  HelpTopic topic = kNoHelpTopic;
  // Right and Enter still lead to No, so the focus does not depend on the buttons having been
  // made.
  EXPECT_EQ(AskYesNoCancel(" Q ", {"Line"}, topic), 'N');
  // Compared directly, because ExpectClean would fail here: it wants the button slots empty.
  EXPECT_TRUE(Snapshot(kRows) == full);
  EXPECT_EQ(LastKey(), 0);
  console_->PushKey(kKeyEnter);
  ShowMessage({"Hello"});
  EXPECT_TRUE(Snapshot(kRows) == full);
  // The newest goes first because the rectangles overlap, and the screen has to come back to the
  // one kept in empty.
  for (auto it = fill.rbegin(); it != fill.rend(); ++it) DestroyButton(*it);

  // A replaced routine that makes none.
  CreateButtonFn() = [](const ButtonRect&, std::string_view, KeyCode, Attribute,
                        Attribute) -> PushButton* { return nullptr; };
  // The filling buttons are gone, so the final ExpectClean can compare with the picture from SetUp
  // again.
  before_ = empty;
  console_->PushKey(kKeyEnter);
  EXPECT_TRUE(ConfirmDelete("Delete?", "X"));
  CreateButtonFn() = &CreateButton;
  ExpectClean("no buttons");
}

TEST_F(DialogTest, PressButtonEffectWithoutAMatchingButtonDoesNothing) {
  PushButton* b = CreateButton(MakeButtonRect(10, 5, 20, 6), "Ok", kKeyEsc, 0, 0x70);
  const Screenful drawn = Snapshot(kRows);
  // Set by hand. The button belongs to Esc, so Enter matches nothing, and the effect must neither
  // redraw nor spend the pressed time.
  LastKey() = kKeyEnter;
  const std::uint64_t start = MonotonicMs();
  PressButtonEffect();
  EXPECT_EQ(MonotonicMs(), start);
  EXPECT_TRUE(Snapshot(kRows) == drawn);
  // The null entry is what a dialog holds for a button that could not be made; DisposeButtons has
  // to accept it beside a real one.
  const std::array<PushButton*, 2> buttons{b, nullptr};
  DisposeButtons(buttons);
  // No dialog has run here to clear the value set above, and ExpectClean wants 0.
  LastKey() = 0;
  ExpectClean("no match");
}

}  // namespace
}  // namespace kelmo
