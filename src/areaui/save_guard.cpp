/*
 * Lets the operator settle a save when the table file changed on disk after it was read.
 * SaveTableGuarded first tries a save that refuses to overwrite a changed file; if that is the
 * reason it failed, AskChangedTable asks whether to overwrite, name another file or go back.
 * SaveUnderOtherName repeats its own prompt until a file is saved or Esc is pressed, and then the
 * question comes up again. The list and its modified flag live in TheAreaDatabase(), which all of
 * these steps share.
 */
#include "areaui/save_guard.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "areadb/database.h"
#include "areadb/table_writer.h"
#include "base/dir_search.h"
#include "base/directories.h"
#include "base/replace_file.h"
#include "console/control_file.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/status_line.h"
#include "console/window.h"
#include "widgets/input_line.h"
#include "widgets/message_box.h"

namespace kelmo {

namespace {

constexpr Attribute kDialogAttr = 0x70;
constexpr Attribute kDialogTitleAttr = 0x74;

// The high byte is the key's scan code and the low byte its lower-case letter. The same scan
// codes, 0x1E and 0x18, stand in kRules in AskChangedTable, so change both together.
constexpr KeyCode kKeySaveAnyway = 0x1E61;  // the A key
constexpr KeyCode kKeyOtherName = 0x186F;   // the O key
constexpr char kAnswerOverwrite = 'A';
constexpr char kAnswerOtherName = 'O';

std::string Label(KeyCode zone, std::string_view text) {
  return ZoneCode(zone) + std::string(text) + kLabelEnd;
}

// The name typed, or empty after Esc; typed keeps what was typed for the next try.
bool AskFileName(Text& typed) {
  ScopedFullScreen full_screen;
  ScopedStatusLine status(Label(kKeyEnter, "~Enter~ save") + Label(kKeyEsc, "~ESC~ back"));
  ScopedWindow window = ScopedWindow::Centred(1, 13, 70, 18, kDialogAttr, kDialogTitleAttr,
                                              SingleFrame, " Save to another file ");
  DrawText(3, 2, "Save the fileecho list as:", kDialogAttr);
  auto input = std::make_unique<InputLine>(62);
  input->SetPositionInWindow(3, 3);
  input->SetText(typed.view());
  // Passing End before the first real key lets a second try go on behind the name typed earlier.
  input->HandleKey(kKeyEnd);
  bool save = false;
  for (;;) {
    const KeyCode key = GetKey();
    if (key == kKeyEnter || key == kKeyEsc) {
      save = key == kKeyEnter;
      break;
    }
    // F1 is handled here and never reaches the input line.
    if (key == kKeyF1) {
      HelpTopic topic = kNoHelpTopic;
      CallHelpHook(&topic);
      continue;
    }
    // A resize may have centred the window anew.
    input->SetPositionInWindow(3, 3);
    input->HandleKey(key);
  }
  // The text is fetched after Esc as well as Enter; only the return value tells the two apart.
  input->GetText(typed);
  // The input line is destroyed before the window it was placed in is closed.
  input.reset();
  window.Close();
  status.Pop();
  // Otherwise the Enter or Esc that ended this dialog would still stand as the last key.
  LastKey() = 0;
  return save;
}

// Where a file name leads, in full, for telling the operator.
std::string FullPathOf(const std::string& path) {
  std::string where = ReplacementTarget(path);
  if (!where.empty() && where.front() == '/') return where;
  const std::string dir = CurrentDirectoryPath();
  if (dir.empty()) return where;
  // With the current directory /data, "./list" becomes /data/list. At the root, dir already ends
  // in a slash, so none is added and the result is /list.
  if (where.starts_with("./")) where.erase(0, 2);
  return dir.back() == '/' ? dir + where : dir + "/" + where;
}

// Whether the list may go to path: the operator is told why not, or agrees to replace the
// file there.
bool MayTake(const std::string& path, std::string_view table_name) {
  // Shows the reason and yields false, so each check below is a single return.
  const auto refuse = [](const std::string& why) {
    ShowNotice(why);
    return false;
  };
  if (path.empty()) return refuse("No file name given");
  FileIdentity there;
  if (!IdentifyFile(path, there)) return refuse(path + " cannot be looked at");
  FileIdentity table;
  // Two tests are needed. Comparing paths still works when the table was deleted and there is no
  // file to identify; comparing device and inode catches another spelling or a hard link to the
  // same file.
  const bool is_table =
      FullPathOf(path) == FullPathOf(std::string(table_name)) ||
      (there.exists && IdentifyFile(std::string(table_name), table) && table.exists &&
       table.device == there.device && table.inode == there.inode);
  if (is_table) {
    return refuse(path + " is " + std::string(table_name) + " itself: choose Save anyway");
  }
  if (!there.exists) return true;
  if (FileAttributes(path) & kAttrDirectory) return refuse(path + " is a directory");
  // A device or FIFO would be replaced by the list, not written to.
  if (!there.regular) return refuse(path + " is not a regular file");
  HelpTopic topic = kNoHelpTopic;
  const std::string exists = path + " already exists.";
  // No and Cancel both count as a refusal, which brings SaveUnderOtherName back to its file name
  // prompt.
  return AskYesNoCancel(" Save ", {exists, "Replace it?"}, topic) == kAnswerYes;
}

}  // namespace

ChangedTableAnswer AskChangedTable(std::string_view name, FileChange change) {
  ScopedFullScreen full_screen;
  const std::string what = std::string(TableChangedText(name, change).view()) + ".";
  const std::string anyway =
      change == FileChange::kDeleted
          ? "Save anyway: your list is written as " + std::string(name) + " again."
          : "Save anyway: its changes are lost, " + BackupTableName(name) + " keeps them.";
  // The array only refers to the text of what and anyway, so both must stay alive until the lines
  // are drawn.
  const std::array<std::string_view, 5> lines{what, "", anyway,
                                              "Other name: your list goes to a file you name.",
                                              "Back: to the list, nothing is saved."};
  std::size_t longest = 0;
  for (std::string_view line : lines) longest = std::max(longest, line.size());
  // With five lines last is 4: the text takes window rows 2 to 6, the buttons rows 8 and 9, and
  // the window ends at screen row 23. Another line moves all of this down by one.
  const int last = static_cast<int>(lines.size()) - 1;
  // A longest line of 60 characters gives a width of 70. The minimum of 56 leaves room for the
  // button row, and the upper limit keeps the window on the screen.
  const int width = std::min(std::max(static_cast<int>(longest) + 10, 56), kScreenColumns - 3);
  ScopedWindow window = ScopedWindow::Centred(1, 13, width, last + 19, kDialogAttr,
                                              kDialogTitleAttr, SingleFrame, " Table changed ");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    CentreText(static_cast<int>(i) + 2, lines[i], kDialogAttr);
  }
  ScopedStatusLine status(Label(kKeySaveAnyway, "~A~ save anyway") +
                          Label(kKeyOtherName, "~O~ other name") +
                          Label(kKeyEsc, "~ESC~ back to list"));
  // The buttons are 16 columns wide with one free column between them, from m - 25 to m + 24, 50
  // columns in all.
  const int m = CentreColumn();
  const std::array<DialogButton, 3> buttons{{
      {m - 25, last + 4, m - 10, last + 5, "Save anyway", kKeySaveAnyway},
      {m - 8, last + 4, m + 7, last + 5, "Other name", kKeyOtherName},
      {m + 9, last + 4, m + 24, last + 5, "Back to list", kKeyEsc},
  }};
  // By the key's place, whatever the national layout makes of it.
  static constexpr std::array<ScanRule, 2> kRules{
      {{0x1E, kAnswerOverwrite, kKeySaveAnyway}, {0x18, kAnswerOtherName, kKeyOtherName}}};
  HelpTopic topic = kNoHelpTopic;
  // The safe answer has the focus: Enter alone loses nothing.
  const char answer = RunButtonRow(buttons, kRules, "AO\x1B", &topic, 2);
  status.Pop();
  window.Close();
  LastKey() = 0;
  // Esc, and whatever else is not one of the two letters, ends as kBack, the answer that writes
  // nothing.
  switch (answer) {
    case kAnswerOverwrite:
      return ChangedTableAnswer::kOverwrite;
    case kAnswerOtherName:
      return ChangedTableAnswer::kOtherName;
    default:
      return ChangedTableAnswer::kBack;
  }
}

bool SaveUnderOtherName(std::string_view table_name, std::vector<Text>& notices) {
  // Declared outside the loop, so a refused name or a failed save offers the same text for
  // correction.
  Text typed;
  for (;;) {
    if (!AskFileName(typed)) return false;
    // Trimming comes before the check, so a name of blanks becomes empty and MayTake refuses it.
    typed = Trim(typed.view());
    const std::string path(typed.view());
    if (!MayTake(path, table_name)) continue;
    const TableStatus s = StoreAreaTableAs(TheAreaDatabase(), path, Settings().null_value);
    if (!s.ok) {
      MessageBox("Error", {"Fileecho list has not been saved:", s.message.view()});
      continue;
    }
    // Set only after a successful save; giving up leaves the caller's notices alone.
    notices = s.notices;
    MessageBox("Saved", {"Fileecho list saved to", FullPathOf(path), "",
                         std::string(table_name) + " is not written."});
    return true;
  }
}

bool SaveTableGuarded(Text& error, std::vector<Text>& notices) {
  FileChange change = FileChange::kSame;
  TheAreaDatabase().null_value = Settings().null_value;
  // The first attempt never overwrites a changed table. If it fails and change is still kSame, the
  // cause was something else, and error goes to the caller as it is.
  if (TrySaveAreaTable(error, &notices, IfTableChanged::kRefuse, &change)) return true;
  if (change == FileChange::kSame) return false;
  const std::string name = TheAreaDatabase().table_file_name;
  for (;;) {
    switch (AskChangedTable(name, change)) {
      case ChangedTableAnswer::kOverwrite:
        // The operator has agreed, so this result is final: a failure here returns with its own
        // error and no further question.
        return TrySaveAreaTable(error, &notices, IfTableChanged::kOverwrite);
      case ChangedTableAnswer::kOtherName:
        if (!SaveUnderOtherName(name, notices)) continue;  // asked again
        // The list now counts as saved although the table itself was not written.
        TheAreaDatabase().table_modified = false;
        error.clear();
        return true;
      case ChangedTableAnswer::kBack:
        // The refused first attempt may have left a message. The caller tells going back from a
        // failed save by the empty error.
        error.clear();
        return false;
    }
  }
}

}  // namespace kelmo
