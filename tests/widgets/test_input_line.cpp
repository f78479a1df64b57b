/*
 * Drives InputLine, a one-row text field, with key codes on an in-memory console and checks its
 * text, cursor and painted cells. HandleKey answers whether the text changed, and the screen is
 * then read back. CursorPos counts in the text and CursorCol in the visible field, both from 1, so
 * their difference is the number of characters scrolled out on the left. The clipboard is shared
 * between lines, so the fixture empties it before and after a test.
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
#include "widgets/input_line.h"

namespace kelmo {
namespace {

using test::At;
using test::CharKey;
using test::Snapshot;

constexpr int kRows = 25;
// The first colours the one-column marks on either side of the field, the other two the field
// itself with and without the focus.
constexpr Attribute kIndicator = 0x9E, kFocused = 0x9F, kUnfocused = 0x9B;

class InputLineTest : public ::testing::Test {
 protected:
  // The pattern needs the memory backend, and the snapshot has to follow the pattern but precede
  // OpenWindow, because TearDown compares it with the screen after the window is closed.
  void SetUp() override {
    console_ = &UseMemoryBackend(kRows);
    ResetControlSettings();
    Clipboard().clear();
    // Neighbouring cells get different letters, so a screen restored one cell off would show. Row
    // 1, column 3 gets 'a' + 7, which is 'h'.
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kScreenColumns; ++c)
        PutText(c, r, std::string(1, static_cast<char>('a' + (r + 2 * c) % 26)), 0x07);
    SetWindow(1, 1, 80, kRows);
    before_ = Snapshot(kRows);
    // Every line of a test lives inside this window, which puts the screen back.
    OpenWindow(1, 1, 80, kRows, window_);
  }
  // The lines of a test are locals of its body and already destroyed here, so their last drawing
  // lies in the window and goes with it. Comparing before CloseWindow would fail.
  void TearDown() override {
    CloseWindow(window_);
    Clipboard().clear();
    EXPECT_TRUE(Snapshot(kRows) == before_) << "the screen differs from the screen before";
  }

  // Goes through unsigned char so that a byte above 0x7F does not turn negative. The answers are
  // dropped, so a refused character is passed over without a failure.
  void Type(InputLine& line, std::string_view text) {
    for (char c : text) line.HandleKey(CharKey(static_cast<unsigned char>(c)));
  }
  // Takes x and y from 1, as SetPosition does, while RowText and substr count from 0.
  std::string Row(int x, int y, std::size_t n) const {
    return console_->RowText(y - 1).substr(static_cast<std::size_t>(x - 1), n);
  }

  MemoryConsole* console_ = nullptr;
  std::vector<Cell> before_;
  SavedWindow window_;
};

// After 70 characters the cursor stands at position 71. A 64-column field that keeps it visible
// must start at 71 - 64 + 1 = 8, so seven characters are hidden on the left.
TEST_F(InputLineTest, TypingPastColumn64ScrollsAndShowsTheLeftIndicator) {
  InputLine line(64);
  line.SetPosition(5, 3);
  std::string typed;
  for (int i = 0; i < 70; ++i) typed += static_cast<char>('A' + i % 26);
  Type(line, typed);
  Text t;
  line.GetText(t);
  EXPECT_EQ(t.str(), typed);
  EXPECT_EQ(line.CursorPos(), 71);
  EXPECT_EQ(line.CursorCol(), 64);
  // Characters 8..70 in columns 5..67 and the blank at the cursor in column 68.
  EXPECT_EQ(Row(5, 3, 63), typed.substr(7));
  EXPECT_EQ(At(68, 3), (Cell{' ', kFocused}));
  EXPECT_EQ(At(4, 3), (Cell{17, kIndicator}));
  EXPECT_EQ(At(69, 3), (Cell{' ', kIndicator}));
  EXPECT_EQ(AbsCursorColumn(), 67);
  EXPECT_EQ(AbsCursorRow(), 2);

  // Home: the start again, the hidden end marked on the right.
  EXPECT_FALSE(line.HandleKey(kKeyHome));
  EXPECT_EQ(Row(5, 3, 64), typed.substr(0, 64));
  EXPECT_EQ(At(4, 3), (Cell{' ', kIndicator}));
  EXPECT_EQ(At(69, 3), (Cell{16, kIndicator}));
  EXPECT_EQ(AbsCursorColumn(), 4);

  // Left at the first column scrolls right; Right at the last scrolls left.
  line.HandleKey(kKeyEnd);
  EXPECT_EQ(line.CursorCol(), 64);
  for (int i = 0; i < 63; ++i) line.HandleKey(kKeyLeft);
  EXPECT_EQ(line.CursorCol(), 1);
  EXPECT_EQ(line.CursorPos(), 8);
  line.HandleKey(kKeyLeft);
  EXPECT_EQ(line.CursorCol(), 1);
  EXPECT_EQ(Row(5, 3, 3), "GHI");
  // From position 7 it takes 64 steps to reach 71; the six left over must have no effect.
  for (int i = 0; i < 70; ++i) line.HandleKey(kKeyRight);
  EXPECT_EQ(line.CursorPos(), 71);
  EXPECT_EQ(line.CursorCol(), 64);
  EXPECT_EQ(Row(5, 3, 63), typed.substr(7));
}

// Ctrl-K replaces the whole text instead of inserting at the cursor, and it drops characters that
// are not allowed instead of refusing the paste.
TEST_F(InputLineTest, CtrlKPastesOnlyAllowedCharacters) {
  InputLine line(20);
  line.SetPosition(10, 5);
  // The literal is split because a hex escape takes in all hex digits that follow: in one piece,
  // the c after \xC4 would become part of the escape.
  Clipboard() = std::string(
      "a\tb\xB3\xC4"
      "c\xDB\x7F"
      "d\xE0");
  line.SetText("old text");
  line.HandleKey(kKeyEnd);
  EXPECT_TRUE(line.HandleKey(kKeyCtrlK));
  EXPECT_EQ(line.Content(), "abcd\xE0");
  EXPECT_EQ(line.CursorPos(), 1);
  EXPECT_EQ(line.CursorCol(), 1);
  EXPECT_EQ(Row(10, 5, 6), "abcd\xE0 ");
}

TEST_F(InputLineTest, ClipboardIsSharedAndPastesRespectTheLengthLimit) {
  InputLine from(20), to(20);
  from.SetPosition(2, 2);
  to.SetPosition(2, 4);
  from.SetText("FILEBOX1");
  EXPECT_TRUE(from.HandleKey(kKeyCtrlB));
  EXPECT_EQ(from.Content(), "FILEBOX1");
  EXPECT_EQ(Clipboard(), "FILEBOX1");
  // The limit is separate from the width of 20 columns. It cuts the eight pasted characters to
  // four, and later lets only the first four of six typed ones in.
  to.SetMaxLength(4);
  EXPECT_TRUE(to.HandleKey(kKeyCtrlK));
  EXPECT_EQ(to.Content(), "FILE");
  EXPECT_TRUE(to.HandleKey(kKeyCtrlY));
  EXPECT_EQ(to.Content(), "");
  EXPECT_EQ(to.CursorPos(), 1);
  EXPECT_EQ(Row(2, 4, 4), "    ");
  Type(to, "abcdef");
  EXPECT_EQ(to.Content(), "abcd");
}

struct KeyCase {
  const char* name;
  const char* text;
  bool overwrite;
  std::vector<KeyCode> before;  // keys that set the cursor up
  KeyCode key;
  bool changed;
  const char* after;
  int cursor_pos;
};

TEST_F(InputLineTest, KeysAnswerWhetherTheTextChanged) {
  const KeyCase cases[] = {
      {"Backspace at position 1", "abc", false, {}, kKeyBackspace, false, "abc", 1},
      {"Del at the end", "abc", false, {kKeyEnd}, kKeyDel, false, "abc", 4},
      {"Backspace in the middle",
       "abc",
       false,
       {kKeyRight, kKeyRight},
       kKeyBackspace,
       true,
       "ac",
       2},
      {"Del in the middle", "abc", false, {kKeyRight}, kKeyDel, true, "ac", 2},
      {"Ctrl-G deletes like Del", "abc", false, {}, CtrlLetterKey('G'), true, "bc", 1},
      {"insert before the cursor", "abc", false, {kKeyRight}, CharKey('X'), true, "aXbc", 3},
      {"overwrite replaces", "abc", true, {kKeyRight}, CharKey('X'), true, "aXc", 3},
      {"overwrite at the end appends", "abc", true, {kKeyEnd}, CharKey('X'), true, "abcX", 5},
      {"Enter changes nothing", "abc", false, {}, kKeyEnter, false, "abc", 1},
      {"a function key changes nothing", "abc", false, {}, kKeyF2, false, "abc", 1},
      {"Tab is not allowed", "abc", false, {}, kKeyTab, false, "abc", 1},
      {"box drawing is not allowed", "abc", false, {}, 0x00C4, false, "abc", 1},
      {"Ctrl-Y empties", "abc", false, {kKeyEnd}, kKeyCtrlY, true, "", 1},
      {"Ctrl-B counts as a change", "abc", false, {}, kKeyCtrlB, true, "abc", 1},
      {"navigation answers false", "abc", false, {}, kKeyEnd, false, "abc", 4},
      {"Ins answers false", "abc", false, {}, kKeyIns, false, "abc", 1},
      {"no key redraws only", "abc", false, {}, 0, false, "abc", 1},
  };
  // A new line for each case starts with the cursor at position 1. In "Backspace in the middle"
  // two Rights bring it to 3, and the key removes the b before it, leaving "ac" with the cursor at
  // 2.
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    InputLine line(10);
    line.SetPosition(20, 8);
    line.SetText(c.text);
    line.SetOverwrite(c.overwrite);
    line.Draw();
    for (KeyCode k : c.before) line.HandleKey(k);
    EXPECT_EQ(line.HandleKey(c.key), c.changed);
    EXPECT_EQ(line.Content(), c.after);
    EXPECT_EQ(line.CursorPos(), c.cursor_pos);
    std::string shown(c.after);
    shown.resize(10, ' ');
    EXPECT_EQ(Row(20, 8, 10), shown);
  }
}

// A full line refuses a key only when the text would grow. Overwriting the a keeps three
// characters; at the end there is nothing to replace, so overwriting would append a fourth.
TEST_F(InputLineTest, LengthLimitAllowsOverwriteInsideTheText) {
  InputLine line(10);
  line.SetMaxLength(3);
  line.SetText("abc");
  EXPECT_FALSE(line.HandleKey(CharKey('x')));
  line.SetOverwrite(true);
  EXPECT_TRUE(line.HandleKey(CharKey('x')));
  EXPECT_EQ(line.Content(), "xbc");
  line.HandleKey(kKeyEnd);
  EXPECT_FALSE(line.HandleKey(CharKey('y')));
  EXPECT_EQ(line.Content(), "xbc");
}

TEST_F(InputLineTest, TranslationAndAllowedSet) {
  InputLine line(10);
  line.SetTranslation("\\a", "/A");
  CharSet only;
  for (unsigned char c : std::string_view("/ABab")) only.set(c);
  line.SetAllowed(only);
  // The allowed set is applied to the translated character: the backslash is not in the set, but
  // its replacement / is. The x has no replacement and is refused.
  Type(line, "a\\bxB");
  EXPECT_EQ(line.Content(), "A/bB");
  line.SetText("bxa\\");
  EXPECT_EQ(line.Content(), "ba");  // SetText keeps allowed characters, untranslated
  // These characters sit on the edges of the refused ranges: 0xB0 and 0xDF are refused, their
  // outer neighbours 0xAF and 0xE0 are not.
  EXPECT_TRUE(DefaultAllowedChars()[' ']);
  EXPECT_TRUE(DefaultAllowedChars()[0xAF]);
  EXPECT_TRUE(DefaultAllowedChars()[0xE0]);
  EXPECT_FALSE(DefaultAllowedChars()[0x7F]);
  EXPECT_FALSE(DefaultAllowedChars()[0xB0]);
  EXPECT_FALSE(DefaultAllowedChars()[0xDF]);
  EXPECT_FALSE(DefaultAllowedChars()[0x1F]);
}

TEST_F(InputLineTest, FocusColoursCursorShapeAndWindowKept) {
  // The smaller window shows that a position in the window is added to its corner: 30 + 2 - 1 = 31
  // and 10 + 3 - 1 = 12.
  SetWindow(30, 10, 60, 20);
  {
    InputLine line(8);
    line.SetPositionInWindow(2, 3);  // column 31, row 12
    EXPECT_EQ(line.X(), 31);
    EXPECT_EQ(line.Y(), 12);
    line.SetText("abc");
    line.Draw();
    EXPECT_EQ(At(31, 12), (Cell{'a', kFocused}));
    EXPECT_EQ(CursorShape(), kCursorNormal);
    line.HandleKey(kKeyIns);
    EXPECT_EQ(CursorShape(), kCursorBlock);
    EXPECT_TRUE(line.Overwrite());
    line.Unfocus();
    EXPECT_EQ(At(31, 12), (Cell{'a', kUnfocused}));
    line.HandleKey(kKeyIns);
    EXPECT_EQ(CursorShape(), kCursorBlock);  // an unfocused line leaves the cursor alone
    line.Focus();
    EXPECT_EQ(At(31, 12), (Cell{'a', kFocused}));
    line.HandleKey(CharKey('z'));
    // The owner's window is back after every key.
    EXPECT_EQ(OutputWindow().left, 29);
    EXPECT_EQ(OutputWindow().right, 59);
    EXPECT_EQ(OutputWindow().top, 9);
  }
  EXPECT_EQ(At(31, 12), (Cell{'z', kUnfocused}));  // overwritten; destroyed: shown unfocused
  SetWindow(1, 1, 80, kRows);
}

// A field at column 1 has no column for its left mark, and ten columns from 75 would reach 84 on
// an 80-column screen. Only the drawing is clipped; the text stays whole.
TEST_F(InputLineTest, FieldAtTheScreenEdgesIsClipped) {
  InputLine left(5);
  left.SetPosition(1, 2);
  left.SetText("hello world");
  left.HandleKey(kKeyEnd);
  EXPECT_EQ(Row(1, 2, 5), "orld ");
  InputLine right(10);
  right.SetPosition(75, 3);
  Type(right, "abcdefgh");
  EXPECT_EQ(Row(75, 3, 6), "abcdef");
  EXPECT_EQ(right.Content(), "abcdefgh");
}

// The second snapshot is taken after the line is destroyed, so its destructor must not draw
// either.
TEST_F(InputLineTest, InvisibleLineDrawsNothing) {
  const std::vector<Cell> shown = Snapshot(kRows);
  {
    InputLine line(10);
    line.SetVisible(false);
    line.SetPosition(5, 5);
    EXPECT_TRUE(line.HandleKey(CharKey('q')));
    EXPECT_EQ(line.Content(), "q");
  }
  EXPECT_TRUE(Snapshot(kRows) == shown);
}

// At End the cursor needs a blank after the last character. Ten characters therefore scroll by one
// in a ten-column field and hide the a, while nine leave room for the blank.
TEST_F(InputLineTest, IndicatorsAtTheBoundaries) {
  struct Case {
    const char* name;
    int length;
    KeyCode key;
    bool left, right;
    const char* shown;
  };
  // A 10-column field: the right mark only when a character is hidden past its last column.
  const Case cases[] = {
      {"exactly full, at the start", 10, kKeyHome, false, false, "abcdefghij"},
      {"one more, at the start", 11, kKeyHome, false, true, "abcdefghij"},
      {"exactly full, at the end", 10, kKeyEnd, true, false, "bcdefghij "},
      {"shorter, at the end", 9, kKeyEnd, false, false, "abcdefghi "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InputLine line(10);
    line.SetPosition(20, 6);
    line.SetText(std::string("abcdefghijklmnop").substr(0, static_cast<std::size_t>(c.length)));
    line.HandleKey(c.key);
    EXPECT_EQ(At(19, 6),
              (Cell{c.left ? kHiddenLeftChar : static_cast<unsigned char>(' '), kIndicator}));
    EXPECT_EQ(At(30, 6),
              (Cell{c.right ? kHiddenRightChar : static_cast<unsigned char>(' '), kIndicator}));
    EXPECT_EQ(Row(20, 6, 10), c.shown);
  }
}

// After End the view starts at the seventh character. Backspace shortens the hidden part, so the
// start of the view moves back with the cursor, from 7 to 6, and the same characters stay in
// place.
TEST_F(InputLineTest, DeletingInAScrolledTextKeepsTheViewConsistent) {
  InputLine line(5);
  line.SetPosition(10, 4);
  line.SetText("0123456789");
  line.HandleKey(kKeyEnd);  // "6789 " shown, cursor on the blank after 9
  EXPECT_EQ(Row(10, 4, 5), "6789 ");
  for (int i = 0; i < 4; ++i) line.HandleKey(kKeyLeft);  // cursor on 6, column 1
  EXPECT_EQ(line.CursorCol(), 1);
  // Backspace at column 1 of a scrolled text deletes the hidden 5; the cursor stays on 6.
  EXPECT_TRUE(line.HandleKey(kKeyBackspace));
  EXPECT_EQ(line.Content(), "012346789");
  EXPECT_EQ(line.CursorPos(), 6);
  EXPECT_EQ(line.CursorCol(), 1);
  EXPECT_EQ(Row(10, 4, 5), "6789 ");
  EXPECT_EQ(At(9, 4).ch, kHiddenLeftChar);
  // Del takes the character under the cursor and pulls the rest in.
  EXPECT_TRUE(line.HandleKey(kKeyDel));
  EXPECT_EQ(line.Content(), "01234789");
  EXPECT_EQ(Row(10, 4, 5), "789  ");
  EXPECT_EQ(AbsCursorColumn(), 9);
}

// The a would be allowed by itself; it is its replacement that is checked and refused.
TEST_F(InputLineTest, TranslationIntoADisallowedCharacterIsRefused) {
  InputLine line(10);
  line.SetTranslation("a", "\xC4");  // a box-drawing line is not allowed
  EXPECT_FALSE(line.HandleKey(CharKey('a')));
  EXPECT_EQ(line.Content(), "");
  EXPECT_TRUE(line.HandleKey(CharKey('b')));
  EXPECT_EQ(line.Content(), "b");
}

}  // namespace
}  // namespace kelmo
