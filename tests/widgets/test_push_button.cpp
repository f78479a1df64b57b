/*
 * Exercises push buttons and the percentage display against an in-memory console, comparing
 * individual cells of character and attribute. The fixture paints a patterned screen and records
 * it with the window state. A test then creates buttons, checks face, shadow and untouched
 * neighbours, and destroys them. Teardown compares the screen with the recording, so a button that
 * fails to bring back its background fails the test even when its own checks pass. Colours,
 * settings and the save-area budget are shared between tests, so whatever changes them must put
 * them back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/backend.h"
#include "console/color_scheme.h"
#include "console/control_file.h"
#include "console/window.h"
#include "support/screen_support.h"
#include "widgets/push_button.h"

namespace kelmo {
namespace {

using test::At;
using test::Snapshot;

constexpr int kRows = 25;
constexpr Attribute kShadow = 0x70;

class PushButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console_ = &UseMemoryBackend(kRows);
    SetSaveAreaBudgetForTesting(-1);
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kScreenColumns; ++c) {
        // Digit and attribute both change from one column to the next, so a background restored
        // one cell off does not match. Attributes stay within 0x01 to 0x7E.
        PutText(c, r, std::string(1, static_cast<char>('0' + (r + c) % 10)),
                static_cast<Attribute>(0x01 + (r * 5 + c) % 0x7E));
      }
    }
    // The window does not start at the screen corner, which shows that button rectangles use
    // screen coordinates: a button made at column 10, row 5 is expected exactly there.
    SetWindow(3, 2, 70, 20);
    MoveCursor(2, 2);
    // Recorded last, after the pattern, window and cursor are set, because teardown compares
    // against this state.
    before_ = Snapshot(kRows);
    state_ = SaveState();
    face_ = PushButtonColor();
  }
  void TearDown() override {
    SetSaveAreaBudgetForTesting(-1);
    // Slots count from 1. A button left registered by a test is reported here.
    for (int slot = 1; slot <= kButtonSlots; ++slot) EXPECT_EQ(ButtonInSlot(slot), nullptr);
    if (!check_restored_) return;
    EXPECT_TRUE(Snapshot(kRows) == before_) << "the screen differs from the screen before";
    const WindowState now = SaveState();
    EXPECT_EQ(now.left, state_.left);
    EXPECT_EQ(now.top, state_.top);
    EXPECT_EQ(now.right, state_.right);
    EXPECT_EQ(now.cursor_x, state_.cursor_x);
    EXPECT_EQ(now.cursor_shape, state_.cursor_shape);
  }
  // Takes 1-based screen coordinates like At; column 10, row 5 is index 4 * kScreenColumns + 9.
  Cell Before(int x, int y) const {
    return before_[static_cast<std::size_t>((y - 1) * kScreenColumns + (x - 1))];
  }
  // The face row from x1 to x2 holding the caption centred.
  void ExpectFace(int x1, int x2, int y, const std::string& caption) {
    const int width = x2 - x1 + 1;
    // Integer division puts an odd spare column on the right. For "Ok" on columns 10 to 21 the
    // width is 12 and the start is 10 + (12 - 2) / 2 = 15.
    const int start = x1 + (width - static_cast<int>(caption.size())) / 2;
    for (int x = x1; x <= x2; ++x) {
      const int i = x - start;
      const char ch = (i >= 0 && i < static_cast<int>(caption.size())) ? caption[i] : ' ';
      EXPECT_EQ(At(x, y), (Cell{static_cast<unsigned char>(ch), face_})) << x << "," << y;
    }
  }

  MemoryConsole* console_ = nullptr;
  std::vector<Cell> before_;
  WindowState state_{};
  Attribute face_ = 0xF0;
  // Cleared by a test that leaves the screen changed on purpose; the slot check still runs.
  bool check_restored_ = true;
};

TEST_F(PushButtonTest, ReleasedFaceAndShadow) {
  ASSERT_EQ(face_, 0xF0);
  PushButton* two = CreateButton(MakeButtonRect(10, 5, 22, 6), "Ok", kKeyEsc, 0, kShadow);
  ASSERT_NE(two, nullptr);
  // The rectangle's last column and last row belong to the shadow, so corners 10,5 and 22,6 give a
  // face on columns 10 to 21 of row 5 only.
  ExpectFace(10, 21, 5, "Ok");
  EXPECT_EQ(At(22, 5), (Cell{220, kShadow}));
  for (int x = 11; x <= 22; ++x) EXPECT_EQ(At(x, 6), (Cell{223, kShadow})) << x;
  // The shadow is shifted one column right, so the cell below the face's left end keeps its
  // background.
  EXPECT_EQ(At(10, 6), Before(10, 6));
  EXPECT_EQ(At(23, 5), Before(23, 5));

  PushButton* three = CreateButton(MakeButtonRect(30, 5, 42, 7), "Cancel", kKeyEsc, 0, kShadow);
  ASSERT_NE(three, nullptr);
  ExpectFace(30, 41, 5, "Cancel");
  ExpectFace(30, 41, 6, "");
  EXPECT_EQ(At(42, 5), (Cell{220, kShadow}));
  EXPECT_EQ(At(42, 6), (Cell{219, kShadow}));
  for (int x = 31; x <= 42; ++x) EXPECT_EQ(At(x, 7), (Cell{223, kShadow})) << x;
  EXPECT_EQ(At(30, 7), Before(30, 7));

  DestroyButton(three);
  DestroyButton(two);
}

TEST_F(PushButtonTest, PressedFaceMovesRightAndShadowGoes) {
  PushButton* b = CreateButton(MakeButtonRect(10, 5, 22, 6), "Ok", kKeyEsc, 0, kShadow);
  ASSERT_NE(b, nullptr);
  b->DrawPressed();
  ExpectFace(11, 22, 5, "Ok");
  // The column the face has left is blanked in the shadow attribute, not given back its
  // background.
  EXPECT_EQ(At(10, 5), (Cell{' ', kShadow}));
  for (int x = 11; x <= 22; ++x) EXPECT_EQ(At(x, 6), (Cell{' ', kShadow})) << x;
  EXPECT_EQ(At(10, 6), Before(10, 6));
  b->DrawReleased();
  ExpectFace(10, 21, 5, "Ok");
  EXPECT_EQ(At(22, 5), (Cell{220, kShadow}));
  DestroyButton(b);
}

TEST_F(PushButtonTest, PressedThreeRowButtonBlanksTheWholeLeftColumnAndBottomRow) {
  PushButton* b = CreateButton(MakeButtonRect(30, 5, 42, 7), "Cancel", kKeyEsc, 0, kShadow);
  ASSERT_NE(b, nullptr);
  b->DrawPressed();
  // The scan reaches one cell beyond the rectangle on each side, so drawing outside it is caught.
  // The cell at column 30, row 7 must also keep its background.
  for (int y = 4; y <= 8; ++y) {
    for (int x = 29; x <= 43; ++x) {
      Cell expect = Before(x, y);
      if (y >= 5 && y <= 6 && x == 30) expect = Cell{' ', kShadow};
      if (y == 7 && x >= 31 && x <= 42) expect = Cell{' ', kShadow};
      if (y >= 5 && y <= 6 && x >= 31 && x <= 42) continue;  // the face, checked below
      EXPECT_EQ(At(x, y), expect) << x << "," << y;
    }
  }
  ExpectFace(31, 42, 5, "Cancel");
  ExpectFace(31, 42, 6, "");
  DestroyButton(b);
}

TEST_F(PushButtonTest, HeightZeroGetsARowForTheShadow) {
  // The corners come in swapped horizontally and are put in order. Equal rows push y2 down to 7,
  // and width and height are differences: 22 - 10 = 12 and 7 - 6 = 1.
  const ButtonRect r = MakeButtonRect(22, 6, 10, 6);
  EXPECT_EQ(r.x1, 10);
  EXPECT_EQ(r.x2, 22);
  EXPECT_EQ(r.y1, 6);
  EXPECT_EQ(r.y2, 7);
  EXPECT_EQ(r.width, 12);
  EXPECT_EQ(r.height, 1);
  SetWindow(5, 3, 60, 20);
  const ButtonRect w = ButtonRectInWindow(2, 3, 14, 4);  // window-relative corners
  // A window corner at 5,3 maps column 2 to 5 + 2 - 1 = 6 and row 3 to 3 + 3 - 1 = 5.
  EXPECT_EQ(w.x1, 6);
  EXPECT_EQ(w.y1, 5);
  EXPECT_EQ(w.x2, 18);
  EXPECT_EQ(w.y2, 6);
  // Teardown compares the window bounds, so the fixture's window has to return.
  RestoreState(state_);
}

TEST_F(PushButtonTest, FocusMarksOnTheFaceEnds) {
  PushButton* b = CreateButton(MakeButtonRect(10, 5, 22, 6), "Ok", kKeyEsc, 0, kShadow);
  ASSERT_NE(b, nullptr);
  SetFocusMark(*b, true);
  EXPECT_EQ(At(10, 5), (Cell{16, face_}));
  // The right mark sits on the last face column, 21, not on the shadow column 22.
  EXPECT_EQ(At(21, 5), (Cell{17, face_}));
  EXPECT_EQ(At(22, 5), (Cell{220, kShadow}));
  SetFocusMark(*b, false);
  EXPECT_EQ(At(10, 5), (Cell{' ', face_}));
  EXPECT_EQ(At(21, 5), (Cell{' ', face_}));
  DestroyButton(b);
}

TEST_F(PushButtonTest, ThirtyFirstButtonIsRefusedAndShowsNothing) {
  std::vector<PushButton*> made;
  for (int i = 0; i < kButtonSlots; ++i) {
    // Ten buttons to a row, 8 columns apart and 7 wide, with rows 3 apart, so no two overlap and
    // each saves plain background.
    const int x = 1 + (i % 10) * 8;
    const int y = 1 + (i / 10) * 3;
    made.push_back(CreateButton(MakeButtonRect(x, y, x + 6, y + 1), "B",
                                static_cast<KeyCode>(i + 1), 0, kShadow));
    ASSERT_NE(made.back(), nullptr) << i;
    EXPECT_EQ(ButtonInSlot(i + 1), made.back());
  }
  // Taken with every slot in use; the refused creation must leave this picture unchanged.
  const std::vector<Cell> full = Snapshot(kRows);
  EXPECT_EQ(CreateButton(MakeButtonRect(10, 15, 20, 16), "No", kKeyEsc, 0, kShadow), nullptr);
  EXPECT_TRUE(Snapshot(kRows) == full);

  // A freed slot is taken again first.
  DestroyButton(made[4]);
  PushButton* again = CreateButton(MakeButtonRect(33, 1, 39, 2), "B", 5, 0, kShadow);
  EXPECT_EQ(ButtonInSlot(5), again);
  // Replaces the destroyed pointer so the loop below does not destroy it a second time.
  made[4] = again;

  for (auto it = made.rbegin(); it != made.rend(); ++it) DestroyButton(*it);
}

TEST_F(PushButtonTest, UnregisteredButtonsAreLeftAlone) {
  DestroyButton(nullptr);
  auto loose = PushButton::Create(MakeButtonRect(10, 5, 22, 6), "X", kKeyEnter, kShadow);
  loose->DrawReleased();
  DestroyButton(loose.get());  // not in the registry: still drawn
  EXPECT_EQ(At(22, 5), (Cell{220, kShadow}));
  loose.reset();  // its own destruction brings the screen back
}

TEST_F(PushButtonTest, RoutineVariablesHoldCreateAndDestroy) {
  EXPECT_EQ(CreateButtonFn(), &CreateButton);
  EXPECT_EQ(DestroyButtonFn(), &DestroyButton);
  PushButton* b = CreateButtonFn()(MakeButtonRect(10, 5, 22, 6), "Ok", kKeyEsc, 0, kShadow);
  ASSERT_NE(b, nullptr);
  DestroyButtonFn()(b);
}

TEST_F(PushButtonTest, NoMemoryForTheBackgroundStillDrawsTheButton) {
  // A zero budget makes saving the background fail, while creation itself must still succeed.
  SetSaveAreaBudgetForTesting(0);
  PushButton* b = CreateButton(MakeButtonRect(10, 5, 22, 6), "Ok", kKeyEsc, 0, kShadow);
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(b->BackgroundSaved());
  ExpectFace(10, 21, 5, "Ok");
  DestroyButton(b);
  ExpectFace(10, 21, 5, "Ok");  // nothing to bring back
  // The face stays on screen after destruction, so the comparison with the first snapshot cannot
  // hold.
  check_restored_ = false;
}

TEST_F(PushButtonTest, ShowPercent) {
  SavedWindow w;
  ASSERT_TRUE(OpenWindow(20, 10, 39, 12, w));  // 20 columns
  struct Case {
    std::uint64_t done, total;
    const char* text;
  };
  // The cases pin rounding to nearest (2/3 gives 67, and 0.5 goes up to 1), a zero total counting
  // as complete, and totals beyond 32 bits.
  const Case cases[] = {
      {1, 3, "33%"},
      {2, 3, "67%"},
      {3, 3, "100%"},
      {0, 3, "0%"},
      {1, 200, "1%"},
      {0, 0, "100%"},
      {3'000'000'000ULL, 6'000'000'000ULL, "50%"},
  };
  const Attribute attr = Colors().view_window_color[2];
  for (const Case& c : cases) {
    // Wipes the previous text, since "0%" after "100%" is shorter and would leave characters
    // behind.
    ClearWindow(' ', 0x07);
    ShowPercent(c.done, c.total);
    const std::string text = c.text;
    const int start = (20 - static_cast<int>(text.size())) / 2;
    // RowText and substr count from 0 while At counts from 1: row 10 and offset 19 + start are the
    // same place as row 11 and column 20 + start.
    EXPECT_EQ(console_->RowText(10).substr(19 + start, text.size()), text) << c.done;
    EXPECT_EQ(At(20 + start, 11).attr, attr);
  }
  CloseWindow(w);
}

// Each value of the view colours different, so a percentage drawn in the wrong one shows.
TEST_F(PushButtonTest, ShowPercentDrawsInTheThirdViewColourOnRowTwoOnly) {
  // A copy, since the shared colours are overwritten next and put back at the end.
  const auto saved = Colors().view_window_color;
  MutableColors().view_window_color = {0x31, 0x32, 0x3A, 0x34, 0x35};
  SavedWindow w;
  ASSERT_TRUE(OpenWindow(20, 10, 39, 12, w));  // 20 columns
  ClearWindow('.', 0x07);
  struct Case {
    std::uint64_t done, total;
    const char* text;
    int start;  // 1-based window column: (20 - length) / 2 + 1
  };
  const Case cases[] = {{1, 3, "33%", 9}, {2, 3, "67%", 9}, {3, 3, "100%", 9}};
  for (const Case& c : cases) {
    // No clearing between cases: each text starts at window column 9 and is at least as long as
    // the one before, so it covers it fully.
    ShowPercent(c.done, c.total);
    const std::string text = c.text;
    for (int y = 10; y <= 12; ++y) {
      for (int x = 20; x <= 39; ++x) {
        // Window column 9 is screen column 19 + 9 = 28, where i is 0.
        const int i = x - (19 + c.start);
        Cell expect{'.', 0x07};
        if (y == 11 && i >= 0 && i < static_cast<int>(text.size())) {
          expect = Cell{static_cast<unsigned char>(text[static_cast<std::size_t>(i)]), 0x3A};
        }
        EXPECT_EQ(At(x, y), expect) << c.text << " at " << x << "," << y;
      }
    }
  }
  CloseWindow(w);
  MutableColors().view_window_color = saved;
}

TEST_F(PushButtonTest, VisualBlinkCharGivesTheGreenFace) {
  MutableSettings().visual_blink_char = true;
  // Setup read the colour before the setting changed, so ExpectFace would otherwise look for the
  // old one.
  face_ = PushButtonColor();
  EXPECT_EQ(face_, 0x2F);
  // Passing 0xF0 here still yields a 0x2F face: the setting decides the colour, not this argument.
  PushButton* b = CreateButton(MakeButtonRect(10, 5, 22, 6), "Ok", kKeyEsc, 0xF0, kShadow);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->FaceColour(), 0x2F);
  ExpectFace(10, 21, 5, "Ok");
  SetFocusMark(*b, true);
  EXPECT_EQ(At(10, 5), (Cell{16, 0x2F}));
  EXPECT_EQ(At(21, 5), (Cell{17, 0x2F}));
  DestroyButton(b);
  // The setting outlives the test, and later ones expect the 0xF0 face.
  MutableSettings().visual_blink_char = false;
  EXPECT_EQ(PushButtonColor(), 0xF0);
}

}  // namespace
}  // namespace kelmo
