// The full-screen list of the file-echo areas: rows of names and comments, narrowed by the
// group, AKA, uplink and downlink filters, from which areas are opened, deleted and sorted.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "areadb/area_record.h"
#include "console/text.h"
#include "widgets/collection.h"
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

// --- State of the screen while it runs (and between runs, for tests). ---
// Something changed the table since the screen started.
bool& ListModified();
// The row selected when the list is shown again (1-based).
std::int32_t& RememberedPosition();
// The longest listed name, plus one once the list is shown.
int NameColumnWidth();
AreaFilters& CurrentFilters();
// The filters of the last list that was not empty.
AreaFilters& SavedFilters();

// The whole screen: runs until the operator leaves it; may set Db().table_modified.
void RunAreaList();

// Commands of the list's own keys.
inline constexpr Command CMD_ABOUT = 257;
inline constexpr Command CMD_AREA_DELETED = 2000;
inline constexpr Command CMD_AKA_FILTER = 2001;
inline constexpr Command CMD_UPLINK_FILTER = 2003;
inline constexpr Command CMD_DOWNLINK_FILTER = 2004;
inline constexpr Command CMD_SORT = 2005;
inline constexpr Command CMD_GROUP_FILTER = 2006;

// What a run of the area list viewer answers besides a position (open that area) and 0.
inline constexpr std::int32_t kRunDeleted = -1;
inline constexpr std::int32_t kRunAkaFilter = -2;
inline constexpr std::int32_t kRunUplinkFilter = -3;
inline constexpr std::int32_t kRunDownlinkFilter = -4;
inline constexpr std::int32_t kRunSorted = -5;
inline constexpr std::int32_t kRunGroupFilter = -6;

// Rows as "name  | comment" with the column line running down past the last row; the keys of
// the list (Esc, Alt-A, Alt-S, F1, Del, F4-F7) on top of the viewer's own.
class AreaListViewer : public ListViewer {
 public:
  AreaListViewer(int xa, int ya, int xb, int yb, std::string_view title);
  void GetEvent() override;
  void HandleEvent() override;
  void CurrentText(Text& out) const override;
  void DrawEmptyRow(int row, int width) override;

 private:
  // Ends the run with a negative result.
  void EndRun(std::int32_t result, Command command);
  bool HandleOwnCommand();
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
// and the longest listed name. Out of memory ends the program (exit code 220).
struct AreaRows {
  std::unique_ptr<Collection> rows;
  int name_width = 0;
};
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
