// The small interactions of the area list: the sort menu, deleting an area (with the
// unsubscription offer), the About window and the help windows.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/text.h"

namespace kelmo {

class AreaListViewer;

// Asks for the sort key and sorts the area table; true when it sorted. The order the table is
// in is marked and the bar starts on it. The caller marks the list modified (the table's own
// modified flag is left alone).
bool SortMenu();
// The question of the delete confirmation, above the area's name.
inline constexpr std::string_view kDeleteAreaQuestion = "Do you wish to delete area";

// Deletes the record under the viewer's bar after the confirmation (not asked again for the
// record the list state names as confirmed in its form) and the offer to tell its links; true
// when it was removed from the table (the viewer's list state then remembers the row to show
// and that the table changed).
bool DeleteArea(AreaListViewer& viewer);
// Once: the reader's notices about the table (the unusable entries it keeps) in one message.
void ShowLoadNotices();
void ShowAbout();
void ShowListHelp();
void ShowEditorHelp();
void ShowFlagsHelp();

// "Memory available: " and the figure with "," between groups of three digits.
Text MemoryLine(std::uint64_t bytes);

}  // namespace kelmo
