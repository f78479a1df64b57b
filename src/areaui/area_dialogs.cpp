/*
 * Runs the short dialogs around the area list: it builds their text, shows a box or menu and
 * applies the answer to the shared table behind TheAreaDatabase(). Sorting and deleting act on
 * that table, while the help and About windows only show text. A delete passes confirmation, then
 * the notice to the links, then the removal, and stopping before the last step leaves the record
 * in the table. Deleting also updates the viewer's list state; sorting reports through its return
 * value alone. Lines reach the message boxes as views, so the strings behind them must outlive the
 * call.
 */
#include "areaui/area_dialogs.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "areadb/area_record.h"
#include "areadb/database.h"
#include "areadb/netmail.h"
#include "areadb/sorting.h"
#include "areaui/area_list.h"
#include "base/collection.h"
#include "base/paths.h"
#include "base/system.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/status_line.h"
#include "console/window.h"
#include "widgets/list_viewer.h"
#include "widgets/menu.h"
#include "widgets/message_box.h"

namespace kelmo {

namespace {

constexpr std::string_view kPlatform = "Built for Linux";

// The letter ties a row to the sorting code: it is compared with AreaTableOrder() and handed to
// SortAreaTable(). A row's place in the array is its menu position less one.
struct SortChoice {
  std::string_view text;
  KeyCode hot_key;
  char letter;
};
// Hot keys no key produces: the menu is driven by the arrows and Enter only.
constexpr std::array<SortChoice, 6> kSortChoices{{
    {"         sort by name        ", 0xFFFB, 'N'},
    {"       sort by comment       ", 0xFFFA, 'C'},
    {"         sort by AKA         ", 0xFFF6, 'A'},
    {"         sort by path        ", 0xFFF9, 'P'},
    {"        sort by groups       ", 0xFFF8, 'G'},
    {"        sort by uplinks      ", 0xFFF7, 'U'},
}};

// Beside the item of the order the list is in now.
constexpr char kSortMark = static_cast<char>(251);

// The position of the order the table is in (1-based); 0 when none is.
std::uint8_t CurrentSortPosition() {
  const char letter = AreaTableOrder();
  for (std::size_t i = 0; i < kSortChoices.size(); ++i) {
    if (letter && kSortChoices[i].letter == letter) return static_cast<std::uint8_t>(i + 1);
  }
  return 0;
}

// Fits AskYesNoCancel to the title-and-lines callback that NotifyLinks takes, with no help topic.
char AskWithDialog(std::string_view title, std::span<const std::string_view> lines) {
  HelpTopic topic = kNoHelpTopic;
  return AskYesNoCancel(title, lines, topic);
}

std::string Left(std::string_view text) {
  return std::string(1, kAlignLeft) + std::string(text);
}

// The views borrow the caller's strings, so the array must stay alive until the box returns.
void ShowLines(std::string_view title, const std::string* lines, std::size_t count) {
  const std::vector<std::string_view> views(lines, lines + count);
  MessageBox(title, DialogLines(views.data(), views.size()));
}

// Digits of any size with "," between groups of three.
Text GroupedFigure(std::uint64_t n) {
  // GroupedDecimal is given a 32-bit signed value, so only figures up to 2147483647 may take this
  // path.
  if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
    return GroupedDecimal(static_cast<std::int32_t>(n));
  std::string digits = std::to_string(n);
  // Working from the right keeps the positions still to come valid: 4294967296 gets commas at 7, 4
  // and 1 and becomes 4,294,967,296. Stopping above 0 avoids a leading comma.
  for (std::ptrdiff_t i = static_cast<std::ptrdiff_t>(digits.size()) - 3; i > 0; i -= 3)
    digits.insert(static_cast<std::size_t>(i), 1, ',');
  return Text(digits);
}

// The room a message box leaves for a line.
constexpr std::size_t kReportWidth = 64;
constexpr std::size_t kReportRows = 16;

void ShowNotifyReport(const NotifyReport& report) {
  std::vector<std::string> lines = NotifyReportLines(report, kReportWidth);
  if (lines.empty()) return;
  // A box taller than the screen would lose its button.
  if (lines.size() > kReportRows) {
    // The closing line needs a row of its own: of 20 lines the first 15 stay and the box has 16
    // rows, while exactly 16 lines are shown whole.
    lines.resize(kReportRows - 1);
    lines.push_back("... and more");
  }
  ShowLines("Netmail", lines.data(), lines.size());
}

}  // namespace

Text MemoryLine(std::uint64_t bytes) {
  return Text("Memory available: ") + GroupedFigure(bytes) + " bytes";
}

bool SortMenu() {
  ScopedStatusLine status(ZoneLabel(kKeyEnter, "~Enter~ choose") +
                          ZoneLabel(kKeyEsc, "~ESC~ exit"));
  const std::uint8_t current = CurrentSortPosition();
  std::unique_ptr<MenuItem> items;
  // Built from the last choice to the first, because each new item takes the chain so far as its
  // tail; the first choice thus ends up at the head.
  for (std::size_t i = kSortChoices.size(); i-- > 0;) {
    std::string text(kSortChoices[i].text);
    // Overwrites a padding blank, so the label keeps its width; every text must start with at
    // least two blanks.
    if (i + 1 == current) text[1] = kSortMark;
    items =
        NewMenuItem(text, "", kSortChoices[i].hot_key, CMD_NOTHING, kNoHelpTopic, std::move(items));
    if (!items) FatalOutOfMemory("SortMenu");
  }
  const int top = ScreenRows() / 2;
  const int left = 25 + CentringShift();
  MenuWindow menu(left, top, left, top, "Type of sort");
  // Works the place out again from the current screen size instead of keeping the figures computed
  // above.
  menu.SetPlacement([](PanelRect& r) {
    const int x = 25 + CentringShift();
    SetRect(r, x, ScreenRows() / 2, x, ScreenRows() / 2);
  });
  menu.AdoptItems(std::move(items));
  if (current) menu.selected = current;
  const std::uint8_t position = menu.Run();
  menu.DestroyWithItems();
  bool sorted = false;
  // Positions count from 1, so 3 picks kSortChoices[2], the AKA order. A position outside the
  // choices sorts nothing and the answer stays false.
  if (position >= 1 && position <= kSortChoices.size())
    sorted = SortAreaTable(kSortChoices[position - 1].letter);
  status.Pop();
  LastKey() = 0;
  return sorted;
}

bool DeleteArea(AreaListViewer& viewer) {
  AreaRecord* area = viewer.SelectedArea();
  if (!area) return false;
  const Text name(area->View());
  AreaListState& state = viewer.State();
  // The confirmation is matched by record pointer, not by name. It is cleared before any return,
  // so it serves one attempt and never outlives the record.
  const bool confirmed = state.delete_confirmed == area;
  state.delete_confirmed = nullptr;
  if (!confirmed && !ConfirmDelete(kDeleteAreaQuestion, name.view())) return false;
  // The record under the bar itself: another area of the same name is neither told about
  // nor removed.
  Collection& table = *TheAreaDatabase().area_table;
  const std::int32_t index = table.IndexOf(area);
  // Collection positions start at 1 here; anything lower means the record is not in the table.
  if (index < 1) return false;
  NotifyReport report;
  // Must run while the record still exists, since it reads the area. The report is shown even when
  // the answer then stops the delete.
  const bool notified = NotifyLinks(*area, &AskWithDialog, report);
  ShowNotifyReport(report);
  if (!notified) return false;

  const std::int32_t selected = viewer.Current();
  const std::int32_t rows = viewer.Items() ? viewer.Items()->Count() : 0;
  // On the last row the bar steps up, so row 5 of 5 becomes 4; elsewhere the next area moves into
  // the gap and row 2 of 5 stays 2.
  state.remembered_position = selected >= rows ? selected - 1 : selected;
  state.list_modified = true;
  // Has to come before the removal, while index still names this record and not its successor.
  HandOnKeptEntries(TheAreaDatabase(), index);
  table.DestroyAt(index);
  return true;
}

void ShowLoadNotices() {
  std::vector<Text>& notices = TheAreaDatabase().load_notices;
  if (notices.empty()) return;
  constexpr std::size_t kShown = 10;
  std::vector<std::string> texts;
  // Room for the heading, the blank line and the closing count besides the notices shown.
  texts.reserve(kShown + 3);
  texts.emplace_back("What the table holds that is not used:");
  texts.emplace_back();
  for (std::size_t i = 0; i < notices.size() && i < kShown; ++i)
    texts.push_back(Left(notices[i].view()));
  // With 13 notices, ten are listed and the last line says "... and 3 more".
  if (notices.size() > kShown) {
    texts.push_back(Left("... and " + std::to_string(notices.size() - kShown) +
                         " more (all of them are listed when the table is read)"));
  }
  std::vector<std::string_view> lines(texts.begin(), texts.end());
  // The texts are copies, so the notices can be emptied before the box opens; a later call then
  // finds nothing to show.
  notices.clear();
  MessageBox("Kelmo.Tbl", DialogLines(lines.data(), lines.size()));
}

void ShowAbout() {
  const std::string lines[] = {
      "Kelmo areas manager/EDitor " + std::string(kProgramVersion),
      "",
      std::string(kPlatform),
      "",
      "Copyright (C) the Kelmo-ED developers",
      "",
      MemoryLine(AvailableMemory()).str(),
  };
  ShowLines("About", lines, std::size(lines));
}

void ShowListHelp() {
  const std::string lines[] = {
      "Command keys",
      "",
      Left("<ESC>    - exit,          <F1>     - this help,"),
      Left("<Alt-A>  - about,         <letter> - jump to area,"),
      Left("<Ctrl-F> - find by name or comment, again: next,"),
      "",
      Left("<F4>     - GROUPs filter,"),
      Left("<F5>     - AKAs filter,"),
      Left("<F6>     - UPLINKs filter,"),
      Left("<F7>     - DOWNLINKs filter,"),
      "",
      Left("<Alt-S>  - sort filearea name,"),
      Left("<Enter>  - property filearea,"),
      Left("<DEL>    - delete filearea."),
  };
  ShowLines("Help", lines, std::size(lines));
}

void ShowEditorHelp() {
  const std::string lines[] = {
      "Command keys",
      "",
      Left("<Enter>  - save & exit,      <ESC>    - exit,"),
      Left("<PageUp> - prev area,        <PageDn> - next area,"),
      Left("<Up>, <Down>           - previous, next field,"),
      Left("<Ctrl-Up>, <Ctrl-PgUp> - first field (Path),"),
      Left("<Ctrl-Down>, <Ctrl-PgDn> - last field (Flags),"),
      "",
      Left("<Ins>    - insert or overwrite,"),
      Left("<Ctrl-Y> - clear the field,"),
      Left("<Ctrl-B> - copy string to clipboard,"),
      Left("<Ctrl-K> - insert string from clipboard,"),
      "",
      Left("<F3>     - view area files,"),
      Left("<Alt-F>  - show Flags example value,"),
      Left("<Alt-A>  - about."),
  };
  ShowLines("Help", lines, std::size(lines));
}

void ShowFlagsHelp() {
  const std::string lines[] = {
      Left("H - attribute hold"),
      Left("D - attribute direct"),
      Left("T - mode of operations with .tic files"),
      Left("B - FileBox mode"),
      Left("I - Bink-style mode"),
      Left("W - \"Write Only\" status"),
      Left("C - inclusion of CRC-32 count in TIC-files"),
      Left("S - SEEN-BY on single lines"),
      Left("E - REPLACE mode"),
      Left("K - check of accepted files on duplicates"),
      Left("U - AutoFix mode"),
      Left("G - Passthrough mode"),
      Left("Y - Symmetrical subscription mode"),
  };
  // Sized from the lines themselves, so a flag added above needs no second change. The box has no
  // title, hence ShowMessage instead of ShowLines.
  std::array<std::string_view, std::size(lines)> views{};
  for (std::size_t i = 0; i < views.size(); ++i) views[i] = lines[i];
  ShowMessage(DialogLines(views.data(), views.size()));
}

}  // namespace kelmo
