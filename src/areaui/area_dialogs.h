// The small interactions of the area list: the sort menu, deleting an area (with the
// unsubscription offer), the About window and the help windows.
#pragma once

#include <cstdint>

#include "console/text.h"

namespace kelmo {

class ListViewer;

// Asks for the sort key and sorts the area table; true when it sorted. The caller marks the
// list modified (the table's own modified flag is left alone).
bool SortMenu();
// Deletes the area of the viewer's selected row after the confirmation and the offer to tell
// its links; true when the area was removed from the table.
bool DeleteArea(ListViewer& viewer);
void ShowAbout();
void ShowListHelp();
void ShowEditorHelp();
void ShowFlagsHelp();

// "Memory available: " and the figure with "," between groups of three digits.
Text MemoryLine(std::uint64_t bytes);

}  // namespace kelmo
