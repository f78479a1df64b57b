// The full-screen list of the file-echo areas: rows of names and comments, narrowed by the
// group, AKA, uplink and downlink filters, from which areas are opened, deleted and sorted.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "areadb/area_record.h"
#include "areaui/area_find.h"
#include "base/collection.h"
#include "base/text.h"
#include "widgets/event.h"
#include "widgets/list_viewer.h"

namespace kelmo {

inline constexpr std::string_view kNoGroupFilter = "*";
inline constexpr std::string_view kNoAddressFilter = "*:*/*.*";
inline constexpr std::size_t kAddressFilterMax = 50;
// Separates name and comment in a row's text; never shown.
inline constexpr char kRowSeparator = 26;
inline constexpr char kColumnLine = static_cast<char>(179);

struct AreaFilters {
  Text group{kNoGroupFilter};
  Text aka{kNoAddressFilter};
  Text uplink{kNoAddressFilter};
  Text downlink{kNoAddressFilter};

  // True when every filter lets everything through.
  bool None() const;
  friend bool operator==(const AreaFilters& a, const AreaFilters& b) {
    return a.group == b.group && a.aka == b.aka && a.uplink == b.uplink && a.downlink == b.downlink;
  }
};

// What the list remembers across its rebuilds while the area manager runs; each run owns one.
struct AreaListState {
  // Something changed the table since the screen started.
  bool list_modified = false;
  // The row selected when the list is shown again (1-based).
  std::int32_t remembered_position = 1;
  // The longest listed name, plus one once the list is shown.
  int name_column_width = 0;
  AreaFilters filters;
  // The filters of the last list that was not empty.
  AreaFilters saved;
  // The last text and the index of Ctrl-F.
  AreaFindState find;
  // The record the bar goes to when the list is built next, when it is listed.
  const AreaRecord* focus_area = nullptr;
  // The record whose delete the operator confirmed in its form already: the Del the form
  // queued for it asks no second time.
  const AreaRecord* delete_confirmed = nullptr;
};

// Writes the area table back; false, with the reason in error, when it could not be written
// (the table on disk is then as it was), false with an empty error when the operator chose
// not to save after all. What the operator should know about a save that went through all
// the same (a backup that could not be made) goes to notices.
using SaveTableFn = std::function<bool(Text& error, std::vector<Text>& notices)>;

// The whole screen: runs until the operator leaves it. The answer Y to the save question
// saves through save; when that fails the reason is shown and the operator stays in the list
// with every change kept, to answer the question again once the cause is mended.
void RunAreaList(const SaveTableFn& save);
// The same, saving with the table writer under the name the table was read from; a table
// another program changed on disk meanwhile is not overwritten unasked (SaveTableGuarded).
void RunAreaList();

// How a run of the area list viewer ends besides a position (open that area) and 0 (leave);
// the value is what the run answers.
enum class ListExit : std::int32_t {
  kDeleted = -1,
  kAkaFilter = -2,
  kUplinkFilter = -3,
  kDownlinkFilter = -4,
  kSorted = -5,
  kGroupFilter = -6,
};
constexpr std::int32_t RunResult(ListExit exit) {
  return static_cast<std::int32_t>(exit);
}
// The command posted as the run ends; a sort ends like the downlink filter.
constexpr Command ExitCommand(ListExit exit) {
  switch (exit) {
    case ListExit::kDeleted:
      return 2000;
    case ListExit::kAkaFilter:
      return 2001;
    case ListExit::kUplinkFilter:
      return 2003;
    case ListExit::kDownlinkFilter:
    case ListExit::kSorted:
      return 2004;
    case ListExit::kGroupFilter:
      return 2006;
  }
  return CMD_NONE;
}
// The exit a run's answer names; none for a position or 0.
std::optional<ListExit> ExitOfResult(std::int32_t result);

// The list's rows: row i ("name", 26, "comment") stands for areas[i - 1].
struct AreaRows {
  std::unique_ptr<Collection> rows;
  std::vector<AreaRecord*> areas;
  int name_width = 0;
};

// Rows as "name  | comment" with the column line running down past the last row; the keys of
// the list (Esc, Alt-A, Alt-S, F1, Del, F4-F7, Ctrl-F) on top of the viewer's own. Each row stands
// for one record of the table, which Del and Enter act on.
class AreaListViewer : public ListViewer {
 public:
  AreaListViewer(int xa, int ya, int xb, int yb, std::string_view title, AreaListState& state);
  // Adopts the rows and the records they stand for.
  void SetRows(AreaRows rows);
  void SetList(std::unique_ptr<Collection> list) override;
  // The record of the row under the bar; none when there is no row.
  AreaRecord* SelectedArea() const;
  AreaListState& State() const { return state_; }

  void GetEvent() override;
  void HandleEvent() override;
  void CurrentText(Text& out) const override;
  void DrawEmptyRow(int row, int width) override;

 private:
  void EndRun(ListExit exit);
  bool HandleOwnCommand();

  AreaListState& state_;
  std::vector<AreaRecord*> areas_;
  // Ctrl-F; closes before the viewer's window does.
  AreaFind find_;
};

// --- The pieces the screen is built from. ---

// The link addresses of one uplink or downlink line: words upper-cased, a leading "/"
// dropped, and a word without "/" (a bare node number) prefixed with the zone and net of
// the area's AKA.
std::vector<Text> LinkAddresses(std::string_view line, std::string_view aka);
// One of the area's five uplink (or downlink) lines yields exactly this address.
bool AreaHasLink(const AreaRecord& area, bool uplinks, std::string_view address);
bool AreaPassesFilters(const AreaRecord& area, const AreaFilters& filters);

// The rows of the areas the filters let through, in table order ("name", 26, "comment"),
// the record behind each and the longest listed name. Out of memory ends the program (exit
// code 220).
AreaRows BuildAreaRows(const Collection& table, const AreaFilters& filters);

Text AreaListTitle(std::int32_t count, const AreaFilters& filters);
// A row as the list shows it: the name padded to name_column_width - 1, blank, 179, blank,
// the comment; at most 250 characters.
Text AreaRowDisplay(std::string_view row_text, int name_column_width);
// The area name back from a displayed row.
Text AreaNameFromDisplay(std::string_view display);

enum class FilterKind : std::uint8_t { kGroup, kAka, kUplink, kDownlink };
// "GROUPs", "AKAs", "UPLINKs", "DOWNLINKs".
std::string_view FilterKindWord(FilterKind kind);
// The values that occur in the table, each once, ordered by address with the no-filter value
// first. Uplinks and downlinks come only from areas of the AKA filter.
std::unique_ptr<Collection> FilterChoices(FilterKind kind, const Collection& table,
                                          const AreaFilters& filters);
// The filter that kind names, and the value a chosen row gives it (cut to its width).
Text& FilterOf(AreaFilters& filters, FilterKind kind);
void SetFilter(AreaFilters& filters, FilterKind kind, std::string_view chosen);

}  // namespace kelmo
