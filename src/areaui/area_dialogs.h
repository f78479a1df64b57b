// The small interactions of the area list: the sort menu, deleting an area (with the
// unsubscription offer), the About window and the help windows.
#pragma once

#include <cstdint>

#include "base/text.h"

namespace kelmo {

class AreaListViewer;

// Asks for the sort key and sorts the area table; true when it sorted. The caller marks the
// list modified (the table's own modified flag is left alone).
bool SortMenu();
// Deletes the record under the viewer's bar after the confirmation and the offer to tell its
// links; true when it was removed from the table (the viewer's list state then remembers the
// row to show and that the table changed).
bool DeleteArea(AreaListViewer& viewer);
void ShowAbout();
void ShowListHelp();
void ShowEditorHelp();
void ShowFlagsHelp();

// "Memory available: " and the figure with "," between groups of three digits.
Text MemoryLine(std::uint64_t bytes);

}  // namespace kelmo
