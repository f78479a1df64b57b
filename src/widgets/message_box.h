// The small modal dialogs every screen uses: a message box with an "Ok" button, a one-line
// notice, the Yes/No/Cancel question, the delete confirmation and the abort question.
// Each restores the screen, the status line and the drawing state before it returns, and
// leaves LastKey at 0 so the key that closed it is not seen again below. They switch the
// full-screen interface on for their own duration when it is off (batch side).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "console/keyboard.h"
#include "console/window.h"
#include "widgets/input_line.h"
#include "widgets/push_button.h"

namespace kelmo {

// Answers of the questions.
inline constexpr char kAnswerYes = 'Y';
inline constexpr char kAnswerNo = 'N';
inline constexpr char kAnswerCancel = 27;

// Dialog lines are indexed from 0; an empty line shows an empty row. In a message box a line
// may start with an alignment code of WriteAligned (kAlignCentre, kAlignLeft, kAlignRight).
using DialogLines = std::span<const std::string_view>;

void MessageBox(std::string_view title, DialogLines lines);
void MessageBox(std::string_view title, std::initializer_list<std::string_view> lines);
// A message box titled "Message".
void ShowMessage(DialogLines lines);
void ShowMessage(std::initializer_list<std::string_view> lines);
// One line; F1 calls the help hook when a topic is given. With little free memory a bare
// window without buttons is shown instead.
void ShowNotice(std::string_view text, HelpTopic topic = kNoHelpTopic);
// 'Y', 'N' or 27. The title is used as given (callers add their own blanks).
char AskYesNoCancel(std::string_view title, DialogLines lines, HelpTopic& topic);
char AskYesNoCancel(std::string_view title, std::initializer_list<std::string_view> lines,
                    HelpTopic& topic);
// The help window of a screen: "Command keys" over the key lines, each left-aligned.
void ShowKeysHelp(std::initializer_list<std::string_view> keys);
// True when the operator chose to delete.
bool ConfirmDelete(std::string_view question, std::string_view object);
// True when the operator chose to abort.
bool ConfirmAbort();

// --- The button row the question dialogs share (also the overwrite question). ---

// A button, its rectangle relative to the dialog's output window.
struct DialogButton {
  int x1, y1, x2, y2;
  std::string_view caption;
  KeyCode key;
};
// A key with this scan code answers `answer` and becomes `key`.
struct ScanRule {
  std::uint8_t scan;
  char answer;
  KeyCode key;
};
// Creates the buttons (shadow colour 0x70), focus on the first (or the one of index focus);
// reads keys until the answer (the key's character upper-cased, then the scan rules) is one
// of `ends`; Enter stands for the focused button, Left/Right move the focus round, F1 calls
// the help hook. Then shows the chosen button pressed and disposes of the buttons. The
// caller closes its window and status line and clears LastKey.
char RunButtonRow(std::span<const DialogButton> buttons, std::span<const ScanRule> rules,
                  std::string_view ends, HelpTopic* topic, std::size_t focus = 0);

// The first registered button standing for LastKey is shown pressed for 150 ms; further
// presses of pressed_by (the key the operator pressed, LastKey when not given) that came
// meanwhile are discarded, every other key typed meanwhile is kept in order.
void PressButtonEffect();
void PressButtonEffect(KeyCode pressed_by);
// Destroys the buttons, first to last (a missing one is skipped).
void DisposeButtons(std::span<PushButton* const> buttons);

inline constexpr int kPressedMs = 150;

// --- The one-line edit dialogs (the file list's selection, a file's comment). ---

// Their status line: F1 help, Enter save, ESC cancel.
std::string EditDialogLabels();
// Hands the keys to the input line until Enter (true) or Esc (false); F1 calls the help hook
// without a topic. A key the dialog's own handler takes (it answers true) skips the line.
bool RunEditDialog(InputLine& input, const std::function<bool(KeyCode)>& own_keys = {});

}  // namespace kelmo
