#include "areaui/area_list.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_set>

#include "areadb/address.h"
#include "areadb/database.h"
#include "areadb/table_writer.h"
#include "areaui/area_dialogs.h"
#include "areaui/area_editor.h"
#include "areaui/save_guard.h"
#include "console/auto_halt.h"
#include "console/control_file.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/status_line.h"
#include "console/window.h"
#include "widgets/event.h"
#include "widgets/message_box.h"

namespace kelmo {

namespace {

constexpr std::size_t kRowShown = 250;

// Commands of the keys that do not end the run by themselves.
constexpr Command kCmdAbout = 257;
constexpr Command kCmdSort = 2005;
// Ctrl-F opens the find line; while it is open every key comes with kCmdFindKey.
constexpr Command kCmdFind = 2010;
constexpr Command kCmdFindKey = 2011;

// The filter keys; each asks for the end of the run that opens its pick list.
struct FilterKey {
  KeyCode key;
  ListExit exit;
};
constexpr FilterKey kFilterKeys[] = {
    {kKeyF4, ListExit::kGroupFilter},
    {kKeyF5, ListExit::kAkaFilter},
    {kKeyF6, ListExit::kUplinkFilter},
    {kKeyF7, ListExit::kDownlinkFilter},
};

// Group letters are compared through the national upper case: the pick list offers them
// upper-cased, and an area written with a lower-case group must still be found through it.
bool GroupHas(std::string_view group, char letter) {
  const char wanted = UpperChar(letter);
  return std::any_of(group.begin(), group.end(), [&](char c) { return UpperChar(c) == wanted; });
}

// Calls visit(address) for each link address of the line; stops when visit answers true.
template <class Visit>
bool ForEachLink(std::string_view line, std::string_view aka, Visit visit) {
  Text rest(line);
  ReplaceAll("\t", " ", rest);
  ReplaceAll("  ", " ", rest);
  rest = Trim(rest);
  const std::size_t slash = aka.find('/');
  const std::string_view zone_net =
      slash == std::string_view::npos ? std::string_view() : aka.substr(0, slash + 1);
  std::string_view v = rest.view();
  while (!v.empty()) {
    const std::size_t blank = v.find(' ');
    std::string_view word = v.substr(0, blank);
    v = blank == std::string_view::npos ? std::string_view() : v.substr(blank + 1);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    if (word.starts_with('/')) word.remove_prefix(1);
    if (word.empty()) continue;
    Text address = UpperText(word);
    if (!address.contains("/")) address.insert(0, zone_net);
    if (visit(address)) return true;
  }
  return false;
}

const AreaLinkLines& LinkLines(const AreaRecord& area, bool uplinks) {
  return uplinks ? area.fields.uplinks : area.fields.downlinks;
}

void AppendRow(Collection& rows, std::string_view text) {
  std::unique_ptr<TextItem> item = TextItem::Create(text);
  if (!item) FatalOutOfMemory("AreaList");
  if (!rows.Append(item.get())) FatalOutOfMemory("AreaList");
  item.release();
}

// Rows that are added only once: membership is kept beside the collection so that the
// lists of a large table are built in one pass.
class UniqueRows {
 public:
  explicit UniqueRows(Collection& rows) : rows_(rows) {}
  void Add(std::string_view text) {
    if (!seen_.insert(std::string(text)).second) return;
    AppendRow(rows_, text);
  }

 private:
  Collection& rows_;
  std::unordered_set<std::string> seen_;
};

}  // namespace

bool AreaFilters::None() const {
  return group == kNoGroupFilter && aka == kNoAddressFilter && uplink == kNoAddressFilter &&
         downlink == kNoAddressFilter;
}

std::optional<ListExit> ExitOfResult(std::int32_t result) {
  if (result < RunResult(ListExit::kGroupFilter) || result > RunResult(ListExit::kDeleted))
    return std::nullopt;
  return static_cast<ListExit>(result);
}

std::vector<Text> LinkAddresses(std::string_view line, std::string_view aka) {
  std::vector<Text> out;
  ForEachLink(line, aka, [&](const Text& address) {
    out.push_back(address);
    return false;
  });
  return out;
}

bool AreaHasLink(const AreaRecord& area, bool uplinks, std::string_view address) {
  const std::string_view aka = area.fields.aka.view();
  for (const auto& line : LinkLines(area, uplinks)) {
    if (line.empty()) continue;
    if (ForEachLink(line.view(), aka, [&](const Text& a) { return a == address; })) return true;
  }
  return false;
}

bool AreaPassesFilters(const AreaRecord& area, const AreaFilters& filters) {
  if (filters.group != kNoGroupFilter && !GroupHas(area.fields.group.view(), filters.group[0]))
    return false;
  if (filters.aka != kNoAddressFilter && filters.aka != area.fields.aka) return false;
  if (filters.uplink != kNoAddressFilter && !AreaHasLink(area, true, filters.uplink.view()))
    return false;
  if (filters.downlink != kNoAddressFilter && !AreaHasLink(area, false, filters.downlink.view()))
    return false;
  return true;
}

AreaRows BuildAreaRows(const Collection& table, const AreaFilters& filters) {
  AreaRows out;
  out.rows = Collection::Create(100, 50);
  if (!out.rows) FatalOutOfMemory("AreaList");
  const std::int32_t n = table.Count();
  for (std::int32_t i = 1; i <= n; ++i) {
    auto* area = table.At<AreaRecord>(i);
    if (!area || !AreaPassesFilters(*area, filters)) continue;
    const std::string_view name = area->View();
    out.name_width = std::max(out.name_width, static_cast<int>(name.size()));
    Text row(name);
    row += kRowSeparator;
    row += area->fields.comment.view();
    AppendRow(*out.rows, row.view());
    out.areas.push_back(area);
  }
  return out;
}

Text AreaListTitle(std::int32_t count, const AreaFilters& filters) {
  Text t("Fileecho areas list [");
  t += DecimalText(count);
  t += "] (Filters: g";
  t += filters.group;
  t += " a ";
  t += filters.aka;
  t += " u ";
  t += filters.uplink;
  t += " d ";
  t += filters.downlink;
  t += ")";
  return t;
}

Text AreaRowDisplay(std::string_view row_text, int name_column_width) {
  const std::size_t sep = row_text.find(kRowSeparator);
  const std::string_view name = row_text.substr(0, sep);
  const std::string_view comment =
      sep == std::string_view::npos ? std::string_view() : row_text.substr(sep + 1);
  Text t(name);
  const int pad = name_column_width - 1;
  if (pad > 0 && static_cast<int>(t.size()) < pad) t.resize(static_cast<std::size_t>(pad), ' ');
  t += ' ';
  t += kColumnLine;
  t += ' ';
  t += comment;
  if (t.size() > kRowShown) t.resize(kRowShown);
  return t;
}

Text AreaNameFromDisplay(std::string_view display) {
  const char marker[] = {' ', kColumnLine, ' '};
  const std::size_t at = display.find(std::string_view(marker, 3));
  return Trim(display.substr(0, at));
}

std::string_view FilterKindWord(FilterKind kind) {
  switch (kind) {
    case FilterKind::kGroup:
      return "GROUPs";
    case FilterKind::kAka:
      return "AKAs";
    case FilterKind::kUplink:
      return "UPLINKs";
    case FilterKind::kDownlink:
      return "DOWNLINKs";
  }
  return {};
}

Text& FilterOf(AreaFilters& filters, FilterKind kind) {
  switch (kind) {
    case FilterKind::kGroup:
      return filters.group;
    case FilterKind::kAka:
      return filters.aka;
    case FilterKind::kUplink:
      return filters.uplink;
    case FilterKind::kDownlink:
      break;
  }
  return filters.downlink;
}

void SetFilter(AreaFilters& filters, FilterKind kind, std::string_view chosen) {
  const std::size_t width = kind == FilterKind::kGroup ? 1 : kAddressFilterMax;
  FilterOf(filters, kind) = chosen.substr(0, width);
}

std::unique_ptr<Collection> FilterChoices(FilterKind kind, const Collection& table,
                                          const AreaFilters& filters) {
  std::unique_ptr<Collection> rows = Collection::Create(100, 50);
  if (!rows) FatalOutOfMemory("FilterList");
  const std::string_view none = kind == FilterKind::kGroup ? kNoGroupFilter : kNoAddressFilter;
  UniqueRows unique(*rows);
  unique.Add(none);
  const std::int32_t n = table.Count();
  for (std::int32_t i = 1; i <= n; ++i) {
    const auto* area = table.At<AreaRecord>(i);
    if (!area) continue;
    const AreaFields& f = area->fields;
    switch (kind) {
      case FilterKind::kGroup: {
        const Text group = f.group.empty() ? Text(kNoGroupFilter) : UpperText(f.group);
        for (const char c : group.view()) unique.Add(std::string_view(&c, 1));
        break;
      }
      case FilterKind::kAka:
        unique.Add(f.aka.view());
        break;
      case FilterKind::kUplink:
      case FilterKind::kDownlink: {
        if (filters.aka != kNoAddressFilter && filters.aka != f.aka) break;
        for (const auto& line : LinkLines(*area, kind == FilterKind::kUplink)) {
          ForEachLink(line.view(), f.aka.view(), [&](const Text& a) {
            unique.Add(a.view());
            return false;
          });
        }
        break;
      }
    }
  }
  rows->SortBy(AddressOrder);
  // An address written without its zone sorts before the no-filter value; the operator still
  // finds "no filter" on the first row.
  for (std::int32_t i = 2; i <= rows->Count(); ++i) {
    if (rows->At<TextItem>(i)->View() != none) continue;
    void* item = rows->TakeAt(i);
    if (!rows->InsertAt(1, item)) {
      rows->DestroyItem(item);
      FatalOutOfMemory("FilterList");
    }
    break;
  }
  return rows;
}

// --- The viewer. ---

AreaListViewer::AreaListViewer(int xa, int ya, int xb, int yb, std::string_view title,
                               AreaListState& state)
    : ListViewer(xa, ya, xb, yb, title, nullptr), state_(state), find_(*this, state.find) {}

void AreaListViewer::SetRows(AreaRows rows) {
  ListViewer::SetList(std::move(rows.rows));
  areas_ = std::move(rows.areas);
}

void AreaListViewer::SetList(std::unique_ptr<Collection> list) {
  // Rows without their records: Del and Enter find nothing to act on.
  areas_.clear();
  ListViewer::SetList(std::move(list));
}

AreaRecord* AreaListViewer::SelectedArea() const {
  const std::int32_t rows = Items() ? Items()->Count() : 0;
  if (current < 1 || current > rows || static_cast<std::size_t>(current) > areas_.size())
    return nullptr;
  return areas_[static_cast<std::size_t>(current) - 1];
}

void AreaListViewer::GetEvent() {
  if (find_.Active()) {
    // The find line's key; the list's own translation (and its letter search) is skipped.
    WaitEvent();
    PostEvent(CurrentEvent().event_key, kCmdFindKey);
    return;
  }
  ListViewer::GetEvent();
  const KeyCode key = CurrentEvent().event_key;
  switch (key) {
    case kKeyEsc: {
      // Seen again when the event is translated twice; the answer is the same.
      const std::int32_t rows = Items() ? Items()->Count() : 0;
      state_.remembered_position = current >= rows ? current - 1 : current;
      return;
    }
    case kKeyAltA:
      PostEvent(key, kCmdAbout);
      return;
    case kKeyAltS:
      PostEvent(key, kCmdSort);
      return;
    case kKeyDel:
      PostEvent(key, ExitCommand(ListExit::kDeleted));
      return;
    case kKeyFind:
      PostEvent(key, kCmdFind);
      return;
    default:
      break;
  }
  for (const FilterKey& f : kFilterKeys) {
    if (f.key == key) PostEvent(key, ExitCommand(f.exit));
  }
}

void AreaListViewer::EndRun(ListExit exit) {
  current = RunResult(exit);
  PostEvent(kEventDoneKey, ExitCommand(exit));
}

bool AreaListViewer::HandleOwnCommand() {
  const EventSlot& e = CurrentEvent();
  if (!e.event_pending) return false;
  if (e.event_command == kCmdFindKey) {
    const KeyCode key = e.event_key;
    if (AreaFind::Takes(key)) {
      find_.HandleKey(key);
      ClearEvent();
      return true;
    }
    // Any other key leaves the bar where the find put it and then does what it does.
    find_.Close(true);
    PostEvent(key, CMD_NONE);
    GetEvent();
    return HandleOwnCommand();
  }
  if (e.event_key == kKeyF1) {
    ShowListHelp();
    ClearEvent();
    return true;
  }
  switch (e.event_command) {
    case kCmdAbout:
      ShowAbout();
      ClearEvent();
      return true;
    case kCmdSort:
      if (SortMenu()) {
        state_.list_modified = true;
        EndRun(ListExit::kSorted);
      } else {
        ClearEvent();
      }
      return true;
    case kCmdFind:
      if (Items()) find_.Open(*Items(), areas_);
      ClearEvent();
      return true;
    case ExitCommand(ListExit::kDeleted):
      if (DeleteArea(*this)) {
        EndRun(ListExit::kDeleted);
      } else {
        ClearEvent();
      }
      return true;
    default:
      break;
  }
  for (const FilterKey& f : kFilterKeys) {
    if (e.event_command == ExitCommand(f.exit)) {
      EndRun(f.exit);
      return true;
    }
  }
  return false;
}

void AreaListViewer::HandleEvent() {
  Dispatch();
  if (HandleOwnCommand()) return;
  // The viewer's own keys; its Dispatch finds the event pending and translates it again.
  ListViewer::HandleEvent();
}

void AreaListViewer::CurrentText(Text& out) const {
  Text row;
  TextOf(current, row);
  out = AreaRowDisplay(row.view(), state_.name_column_width);
}

void AreaListViewer::DrawEmptyRow(int row, int width) {
  ListViewer::DrawEmptyRow(row, width);
  // The column line sits where the rows draw it: text from column 2, after the padded name
  // and one blank.
  const int column = 2 + state_.name_column_width;
  if (width < 1 || column >= width) return;
  DrawRepeated(column, row, 1, colours[2], kColumnLine);
}

// --- The screen. ---

namespace {

constexpr char kArrowUp = 24;
constexpr char kArrowDown = 25;
constexpr Attribute kBackgroundAttr = 0x80;
constexpr char kBackgroundChar = static_cast<char>(197);

std::string ListLabels() {
  std::string s;
  s += ZoneCode(kKeyF1) + "~F1~ help" + kLabelEnd;
  s += ZoneCode(kKeyUp) + "~" + kArrowUp + "~";
  s += ZoneCode(kKeyDown) + "~" + kArrowDown + "~ browse" + kLabelEnd;
  s += ZoneCode(kKeyEnter) + "~Enter~ property" + kLabelEnd;
  s += ZoneCode(kKeyDel) + "~Del~ delete area" + kLabelEnd;
  s += ZoneCode(kKeyFind) + "~^F~ find" + kLabelEnd;
  s += ZoneCode(kKeyEsc) + "~ESC~ exit" + kLabelEnd;
  return s;
}

std::string PickLabels() {
  std::string s;
  s += ZoneCode(kKeyUp) + "~" + kArrowUp + "~|";
  s += ZoneCode(kKeyDown) + "~" + kArrowDown + "~ browse" + kLabelEnd;
  s += ZoneCode(kKeyEnter) + "~Enter~ choice" + kLabelEnd;
  s += ZoneCode(kKeyEsc) + "~ESC~ cancel" + kLabelEnd;
  return s;
}

void SetAll(AreaFilters& filters) {
  filters = AreaFilters{};
}

// The list takes the whole screen above the status line and the shadow row; a pick list keeps
// four rows free above and below, in the middle. Both follow the screen's size.
void PlaceAreaList(PanelRect& r) {
  SetRect(r, 1, 1, ScreenColumns(), std::max(ScreenRows() - 2, 3));
}
void PlacePickList(PanelRect& r) {
  const int shift = CentringShift();
  SetRect(r, 20 + shift, 5, 60 + shift, std::max(ScreenRows() - 5, 7));
}

void PickFilter(FilterKind kind, AreaFilters& filters) {
  ScopedStatusLine status(PickLabels());
  const Text title = Text("Filter: available ") + FilterKindWord(kind);
  PanelRect r;
  PlacePickList(r);
  std::unique_ptr<ListViewer> pick =
      ListViewer::Create(r.x1, r.y1, r.x2, r.y2, title.view(), nullptr);
  if (!pick) FatalOutOfMemory("FilterList");
  pick->SetPlacement(PlacePickList);
  pick->click_accepts = true;
  pick->SetList(FilterChoices(kind, *TheAreaDatabase().area_table, filters));
  if (pick->Run() > 0) {
    Text chosen;
    pick->CurrentText(chosen);
    SetFilter(filters, kind, chosen.view());
  }
  pick.reset();
  status.Pop();
}

FilterKind KindOfExit(ListExit exit) {
  switch (exit) {
    case ListExit::kGroupFilter:
      return FilterKind::kGroup;
    case ListExit::kAkaFilter:
      return FilterKind::kAka;
    case ListExit::kUplinkFilter:
      return FilterKind::kUplink;
    default:
      return FilterKind::kDownlink;
  }
}

bool SaveWithTableWriter(Text& error, std::vector<Text>& notices) {
  return SaveTableGuarded(error, notices);
}

void ShowSaveFailure(std::string_view error) {
  MessageBox("Error", {"Fileecho list has not been saved:", error, "",
                       "All changes are kept: mend the cause and save again."});
}

// The leave step: true when the screen ends, false when the operator stays in the list.
bool ConfirmLeave(const AreaListState& state, const SaveTableFn& save) {
  if (!state.list_modified) return true;
  HelpTopic topic = kNoHelpTopic;
  const char answer =
      AskYesNoCancel(" Save changes? ", {"Fileecho list has been modified.", "Save?"}, topic);
  // Once the input has ended every key reads as Esc: staying would ask for ever, so the
  // screen ends without saving.
  if (answer == kAnswerCancel) return InputEnded();
  if (answer != kAnswerYes) return true;
  AreaDatabase& db = TheAreaDatabase();
  db.table_modified = true;
  Text error;
  std::vector<Text> notices;
  const bool saved = save(error, notices);
  for (const Text& notice : notices) ShowNotice(notice.view());
  if (saved) {
    // On disk now: the main sequence has nothing left to write.
    db.table_modified = false;
    return true;
  }
  // Without a reason the operator chose not to save after all.
  if (!error.empty()) ShowSaveFailure(error.view());
  // Once the input has ended nobody is left to mend the cause: the flag stays, and the main
  // sequence tries once more and reports a failure.
  if (InputEnded()) return true;
  // The operator answers the question again on leaving.
  db.table_modified = false;
  return false;
}

// The rows of the area to put the bar on, when one is named.
void FocusArea(AreaListState& state, const AreaRows& built) {
  if (!state.focus_area) return;
  const auto at = std::find(built.areas.begin(), built.areas.end(), state.focus_area);
  if (at != built.areas.end())
    state.remembered_position = static_cast<std::int32_t>(at - built.areas.begin()) + 1;
  state.focus_area = nullptr;
}

// The filters found nothing: true when the screen ends.
bool LeaveEmptyList(AreaListState& state, const SaveTableFn& save) {
  const bool restore = !(state.filters == state.saved);
  ShowNotice(restore ? "Sorry, areas not found, restore old status" : "Sorry, areas not found");
  if (restore) {
    state.filters = state.saved;
  } else if (state.filters.None()) {
    return ConfirmLeave(state, save);
  } else {
    // The remembered filters found nothing either: start over from the whole table.
    SetAll(state.filters);
    SetAll(state.saved);
  }
  return false;
}

// The list ended on one of its exits: the filter it asks for is picked, then the list again.
void FollowExit(ListExit exit, std::int32_t count, AreaListState& state,
                std::unique_ptr<AreaListViewer>& viewer) {
  if (exit == ListExit::kDeleted) {
    if (count == 1) {
      // The list the filters made is gone; so is the point of coming back to it.
      SetAll(state.filters);
      SetAll(state.saved);
    }
  } else if (exit != ListExit::kSorted) {
    viewer.reset();
    PickFilter(KindOfExit(exit), state.filters);
  }
}

// The area chosen from the list goes to the property editor; the list comes back on it.
void EditChosenArea(AreaRecord& area, AreaListState& state) {
  const Text name(area.View());
  bool delete_confirmed = false;
  if (EditArea(area, name.view(), &delete_confirmed)) state.list_modified = true;
  state.delete_confirmed = delete_confirmed ? &area : nullptr;
  if (delete_confirmed && !AreaPassesFilters(area, state.filters)) {
    // The emptied Path asks for the delete confirmation, which must find this area under
    // the bar: the whole table is shown when the edit took it out of the filters.
    SetAll(state.filters);
    SetAll(state.saved);
  }
  state.focus_area = &area;
}

// The list of the areas the filters let through, once, and what follows from the way it
// ended; true when the screen ends.
bool ShowAreaListOnce(AreaListState& state, const SaveTableFn& save) {
  AreaRows built = BuildAreaRows(*TheAreaDatabase().area_table, state.filters);
  state.name_column_width = built.name_width;
  FocusArea(state, built);
  const std::int32_t count = built.rows->Count();
  const Text title = AreaListTitle(count, state.filters);
  PanelRect r;
  PlaceAreaList(r);
  auto viewer = std::make_unique<AreaListViewer>(r.x1, r.y1, r.x2, r.y2, title.view(), state);
  if (!viewer->Constructed()) FatalOutOfMemory("AreaList");
  viewer->SetPlacement(PlaceAreaList);
  viewer->SetRows(std::move(built));

  if (count == 0) {
    viewer.reset();
    return LeaveEmptyList(state, save);
  }

  state.saved = state.filters;
  ++state.name_column_width;
  const std::int32_t result = viewer->RunAt(state.remembered_position);

  if (const std::optional<ListExit> exit = ExitOfResult(result)) {
    FollowExit(*exit, count, state, viewer);
    return false;
  }
  if (result == 0) return ConfirmLeave(state, save);
  // The record under the bar, not the first one of its name: tables written by hand or by
  // other tools may hold two areas of one name.
  AreaRecord* area = viewer->SelectedArea();
  state.remembered_position = result;
  viewer.reset();
  if (area) EditChosenArea(*area, state);
  return false;
}

// Changes not saved yet go to the recovery file when the auto-halt ends the program.
HaltRescue RescueOf(const AreaListState& state) {
  return [&state] {
    const AreaDatabase& db = TheAreaDatabase();
    if (!state.list_modified && !db.table_modified) return Text();
    return StoreRecoveryTable(db, Settings().null_value);
  };
}

}  // namespace

void RunAreaList() {
  RunAreaList(&SaveWithTableWriter);
}

void RunAreaList(const SaveTableFn& save) {
  AreaDatabase& db = TheAreaDatabase();
  db.command_text.clear();
  if (!db.area_table) return;

  ScopedFullScreen full_screen;
  PaintedLayer background([] {
    SetWindow(1, 1, ScreenColumns(), ScreenRows());
    ClearWindow(kBackgroundChar, kBackgroundAttr);
  });
  ScopedStatusLine status(ListLabels());
  ShowLoadNotices();

  AreaListState state;
  // The auto-halt ends the program from any key wait below: what was changed is kept.
  const ScopedHaltRescue rescue(RescueOf(state));

  while (!ShowAreaListOnce(state, save)) {
  }
  status.Pop();
}

}  // namespace kelmo
