#include "widgets/message_box.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "base/text.h"
#include "console/codepage.h"
#include "console/color_scheme.h"
#include "console/status_line.h"

namespace kelmo {

namespace {

constexpr Attribute kDialogAttr = 0x70;
constexpr Attribute kDialogTitleAttr = 0x74;
constexpr Attribute kButtonShadowAttr = 0x70;
// Below this much free memory the notice is shown without buttons.
constexpr std::uint64_t kNoticeMemory = 4000;

std::string HelpLabel(HelpTopic topic) {
  return topic != kNoHelpTopic ? ZoneLabel(kKeyF1, "~F1~ help") : std::string();
}

const std::string& AnyKeyLabel() {
  static const std::string label = ZoneLabel(kKeyEsc, "Press ~any key~ to continue");
  return label;
}

bool HasAlignCode(std::string_view line) {
  return !line.empty() && (line.front() == kAlignCentre || line.front() == kAlignLeft ||
                           line.front() == kAlignRight);
}

// The widest dialog whose body still fits on the screen: centred from column 1 its frame
// ends on column 79 and the body's margin on column 80 (the shadow is cut).
constexpr int kMaxDialogWidth = kScreenColumns - 3;

int ClampedWidth(int width) {
  return std::min(width, kMaxDialogWidth);
}

int DialogWidth(std::size_t longest) {
  return ClampedWidth(std::max(static_cast<int>(longest) + 10, 40));
}

// The text as it fits in room columns: cut with "..." where it is longer.
std::string Fitted(std::string_view text, int room) {
  if (room <= 0) return {};
  if (static_cast<int>(text.size()) <= room) return std::string(text);
  if (room <= 3) return std::string(text.substr(0, static_cast<std::size_t>(room)));
  return std::string(text.substr(0, static_cast<std::size_t>(room - 3))) + "...";
}

// A line with its alignment code kept in front, the rest fitted.
std::string FittedLine(std::string_view line, int room) {
  if (!HasAlignCode(line)) return Fitted(line, room);
  return line.front() + Fitted(line.substr(1), room);
}

// The buttons of a dialog, as a layer above its window. A button stays where it was made, so
// after a resize the dialog's buttons are made anew where the dialog now is, in the output
// window the layers below leave (the dialog's interior), with the focus where it was.
class ButtonSet final : public ScreenLayer {
 public:
  // With focus marks, the button of index focus (or the first) has the focus.
  ButtonSet(std::span<const DialogButton> buttons, bool focus_marks, std::size_t focus = 0)
      : buttons_(buttons.begin(), buttons.end()),
        focus_(focus < buttons.size() ? focus : 0),
        marked_(focus_marks) {
    Register();
    Make();
    Mark(focus_, true);
  }
  ~ButtonSet() override { Dispose(); }
  ButtonSet(const ButtonSet&) = delete;
  ButtonSet& operator=(const ButtonSet&) = delete;

  std::size_t Count() const { return buttons_.size(); }
  const DialogButton& Button(std::size_t i) const { return buttons_[i]; }
  void Focus(std::size_t i) {
    Mark(focus_, false);
    focus_ = i;
    Mark(focus_, true);
  }
  std::size_t Focused() const { return focus_; }
  void Dispose() {
    DisposeButtons(made_);
    made_.clear();
    Withdraw();
  }

 protected:
  void Build() override {
    // The old buttons belong to the screen that was dropped: they have nothing to put back.
    DisposeButtons(made_);
    made_.clear();
    Make();
    Mark(focus_, true);
  }

 private:
  void Make() {
    made_.reserve(buttons_.size());
    for (const DialogButton& b : buttons_) {
      made_.push_back(CreateButtonFn()(ButtonRectInWindow(b.x1, b.y1, b.x2, b.y2), b.caption, b.key,
                                       PushButtonColor(), kButtonShadowAttr));
    }
  }
  void Mark(std::size_t i, bool on) {
    if (marked_ && i < made_.size() && made_[i]) SetFocusMark(*made_[i], on);
  }

  std::vector<DialogButton> buttons_;
  std::vector<PushButton*> made_;
  std::size_t focus_ = 0;
  bool marked_;
};

}  // namespace

void MessageBox(std::string_view title, DialogLines lines) {
  ScopedFullScreen full_screen;
  std::size_t longest = 0;
  int last = -1;  // the last line that shows anything
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (HasAlignCode(line)) line.remove_prefix(1);
    if (line.empty()) continue;
    longest = std::max(longest, line.size());
    last = static_cast<int>(i);
  }
  // Empty lines after the last one would only push the button off the window.
  last = std::max(last, 0);
  const std::string framed_title = " " + std::string(title) + " ";
  const int width = DialogWidth(longest);
  ScopedWindow window = ScopedWindow::Centred(1, 13, width, last + 19, kDialogAttr,
                                              kDialogTitleAttr, SingleFrame, framed_title);
  // Three columns of margin on either side of the text.
  const int room = OutputWindow().Width() - 6;
  for (int i = 0; i <= last && i < static_cast<int>(lines.size()); ++i) {
    WriteAligned(4, i + 2, FittedLine(lines[static_cast<std::size_t>(i)], room), kDialogAttr);
  }
  const int m = CentreColumn();
  const std::array<DialogButton, 1> ok{{{m - 8, last + 4, m + 8, last + 5, "Ok", kKeyEsc}}};
  ButtonSet buttons(ok, false);
  ScopedStatusLine status(AnyKeyLabel());
  const KeyCode pressed_by = GetKey();
  LastKey() = kKeyEsc;
  PressButtonEffect(pressed_by);
  buttons.Dispose();
  status.Pop();
  window.Close();
  LastKey() = 0;
}

void MessageBox(std::string_view title, std::initializer_list<std::string_view> lines) {
  MessageBox(title, DialogLines(lines.begin(), lines.size()));
}

void ShowMessage(DialogLines lines) {
  MessageBox("Message", lines);
}

void ShowMessage(std::initializer_list<std::string_view> lines) {
  ShowMessage(DialogLines(lines.begin(), lines.size()));
}

void ShowKeysHelp(std::initializer_list<std::string_view> keys) {
  std::vector<std::string> lines{"Command keys", ""};
  for (const std::string_view key : keys) {
    lines.push_back(key.empty() ? std::string() : std::string(1, kAlignLeft) + std::string(key));
  }
  const std::vector<std::string_view> views(lines.begin(), lines.end());
  MessageBox("Help", DialogLines(views.data(), views.size()));
}

void ShowNotice(std::string_view text, HelpTopic topic) {
  if (text.size() > Text::kMax) text = text.substr(0, Text::kMax);
  if (InterfaceFreeMemory() >= kNoticeMemory) {
    const std::array<std::string_view, 1> line{text};
    ShowMessage(line);
    return;
  }
  // Short of memory: a bare window, no buttons.
  ScopedFullScreen full_screen;
  // As wide as the screen allows, the text cut to fit.
  const int len = std::min(static_cast<int>(text.size()), kMaxDialogWidth - 8);
  const std::string shown = Fitted(text, len);
  const int x1 = (40 - len / 2) - 4;
  const int x2 = x1 + len + 7;
  const int y1 = ScreenRows() / 2 - 2;
  const int y2 = y1 + 4;
  const auto& colours = Colors().view_window_color;
  ScopedWindow window =
      ScopedWindow::Centred(x1, y1, x2, y2, colours[1], colours[0], SingleFrame, " Message ");
  CentreText(2, shown, colours[2]);
  ScopedStatusLine status(HelpLabel(topic) + AnyKeyLabel());
  for (;;) {
    GetKey();
    if (LastKey() == kKeyF1 && topic != kNoHelpTopic) {
      CallHelpHook(&topic);
      continue;
    }
    break;
  }
  status.Pop();
  window.Close();
  LastKey() = 0;
}

char RunButtonRow(std::span<const DialogButton> buttons, std::span<const ScanRule> rules,
                  std::string_view ends, HelpTopic* topic, std::size_t focus) {
  ButtonSet set(buttons, true, focus);

  char answer = 0;
  KeyCode key = 0;
  for (;;) {
    GetKey();
    key = LastKey();
    // A click on a button standing for Enter is that button, wherever the focus is.
    if (key == kKeyEnter && set.Focused() < set.Count() && !LastKeyFromPointer()) {
      LastKey() = set.Button(set.Focused()).key;
    } else if (key == kKeyF1) {
      // Whatever the help screen read is not this dialog's answer.
      CallHelpHook(topic);
      continue;
    } else if ((key == kKeyLeft || key == kKeyRight) && set.Count() > 0) {
      const std::size_t n = set.Count();
      set.Focus(key == kKeyLeft ? (set.Focused() + n - 1) % n : (set.Focused() + 1) % n);
    }
    answer = static_cast<char>(UpperChar(CharOf(LastKey())));
    std::uint8_t scan = ScanOf(LastKey());
    // Д (on the L key) answers as Y; the other Cyrillic letters answer by their key.
    if (const char latin = AnswerLetterOf(CharOf(LastKey()))) {
      answer = latin;
      scan = LetterScan(latin);
    }
    for (const ScanRule& rule : rules) {
      if (scan == rule.scan) {
        answer = rule.answer;
        LastKey() = rule.key;
        break;
      }
    }
    if (answer != 0 && ends.find(answer) != std::string_view::npos) break;
  }
  PressButtonEffect(key);
  set.Dispose();
  return answer;
}

char AskYesNoCancel(std::string_view title, DialogLines lines, HelpTopic& topic) {
  ScopedFullScreen full_screen;
  std::size_t longest = 0;
  for (std::string_view line : lines) longest = std::max(longest, line.size());
  const int last = std::max(static_cast<int>(lines.size()) - 1, 0);
  ScopedWindow window = ScopedWindow::Centred(1, 13, DialogWidth(longest), last + 19, kDialogAttr,
                                              kDialogTitleAttr, SingleFrame, title);
  const int room = OutputWindow().Width() - 6;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    CentreText(static_cast<int>(i) + 2, Fitted(lines[i], room), kDialogAttr);
  }
  ScopedStatusLine status(HelpLabel(topic) + ZoneLabel(kKeyUpperY, "~Y~ yes") +
                          ZoneLabel(kKeyUpperN, "~N~ no") + ZoneLabel(kKeyEsc, "~ESC~ cancel"));
  const int m = CentreColumn();
  const std::array<DialogButton, 3> buttons{{
      {m - 12, last + 4, m - 5, last + 5, "Yes", kKeyUpperY},
      {m - 3, last + 4, m + 3, last + 5, "No", kKeyUpperN},
      {m + 5, last + 4, m + 15, last + 5, "Cancel", kKeyEsc},
  }};
  static constexpr std::array<ScanRule, 2> kRules{
      {{LetterScan('Y'), kAnswerYes, kKeyUpperY}, {LetterScan('N'), kAnswerNo, kKeyUpperN}}};
  const char answer = RunButtonRow(buttons, kRules, "YN\x1B", &topic);
  status.Pop();
  window.Close();
  LastKey() = 0;
  return answer;
}

char AskYesNoCancel(std::string_view title, std::initializer_list<std::string_view> lines,
                    HelpTopic& topic) {
  return AskYesNoCancel(title, DialogLines(lines.begin(), lines.size()), topic);
}

namespace {

// Enter or Y for the first button, Esc or N for the second; the dialog closes either way.
bool Confirmed(std::span<const DialogButton> buttons, ScopedStatusLine& status,
               ScopedWindow& window) {
  static constexpr std::array<ScanRule, 2> kRules{
      {{ScanOf(kKeyEnter), kAnswerYes, kKeyEnter}, {LetterScan('N'), kAnswerCancel, kKeyEsc}}};
  HelpTopic topic = kNoHelpTopic;
  const char answer = RunButtonRow(buttons, kRules, "Y\x1B", &topic);
  status.Pop();
  window.Close();
  LastKey() = 0;
  return answer == kAnswerYes;
}

}  // namespace

bool ConfirmDelete(std::string_view question, std::string_view object) {
  ScopedFullScreen full_screen;
  int width = 40;
  if (question.size() > 34) width = static_cast<int>(question.size()) + 6;
  width = ClampedWidth(std::max(width, static_cast<int>(object.size()) + 6));
  ScopedWindow window = ScopedWindow::Centred(1, 13, width, 20, kDialogAttr, kDialogTitleAttr,
                                              SingleFrame, " Delete ");
  // Two columns of margin on either side.
  const int room = OutputWindow().Width() - 4;
  CentreText(2, Fitted(question, room), kDialogAttr);
  CentreText(3, Fitted(object, room), kDialogAttr);
  ScopedStatusLine status(ZoneLabel(kKeyLowerY, "~Y~ delete") +
                          ZoneLabel(kKeyLowerN, "~N~,~ESC~ cancel"));
  const int left = width / 2 - 14;
  const int right = width / 2 + 2;
  const std::array<DialogButton, 2> buttons{{
      {left, 5, left + 12, 6, "Delete", kKeyEnter},
      {right, 5, right + 12, 6, "Cancel", kKeyEsc},
  }};
  return Confirmed(buttons, status, window);
}

bool ConfirmAbort() {
  ScopedFullScreen full_screen;
  ScopedWindow window = ScopedWindow::Centred(1, 13, 35, 17, kDialogAttr, kDialogTitleAttr,
                                              SingleFrame, " Abort process ? ");
  ScopedStatusLine status(ZoneLabel(kKeyEnter, "~Y~ abort") + ZoneLabel(kKeyEsc, "~N~ cancel"));
  static constexpr std::array<DialogButton, 2> kButtons{{
      {4, 2, 16, 3, "Yes", kKeyEnter},
      {20, 2, 32, 3, "No", kKeyEsc},
  }};
  return Confirmed(kButtons, status, window);
}

void PressButtonEffect() {
  PressButtonEffect(LastKey());
}

void PressButtonEffect(KeyCode pressed_by) {
  for (int slot = 1; slot <= kButtonSlots; ++slot) {
    PushButton* button = ButtonInSlot(slot);
    if (!button || button->Key() != LastKey()) continue;
    // A resize now would make the button anew under this pointer.
    const ScopedResizeHold hold;
    button->DrawPressed();
    Pause(kPressedMs);
    // A held key would answer the next window too; whatever else was typed is meant for it.
    DropWaitingPresses(pressed_by);
    button->DrawReleased();
    return;
  }
}

void DisposeButtons(std::span<PushButton* const> buttons) {
  for (PushButton* b : buttons) {
    if (b) DestroyButtonFn()(b);
  }
}

std::string EditDialogLabels() {
  return ZoneLabel(kKeyF1, "~F1~ help") + ZoneLabel(kKeyEnter, "~Enter~ save") +
         ZoneLabel(kKeyEsc, "~ESC~ cancel");
}

bool RunEditDialog(InputLine& input, const std::function<bool(KeyCode)>& own_keys) {
  for (;;) {
    const KeyCode key = GetKey();
    if (key == kKeyEnter || key == kKeyEsc) return key == kKeyEnter;
    if (own_keys && own_keys(key)) continue;
    if (key == kKeyF1) {
      HelpTopic topic = kNoHelpTopic;
      CallHelpHook(&topic);
    } else {
      input.HandleKey(key);
    }
  }
}

}  // namespace kelmo
