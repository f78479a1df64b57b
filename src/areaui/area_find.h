// Finding an area by any part of its name or comment: the list's find line (widgets) over an
// index of the area list's rows and their records.
#pragma once

#include <span>

#include "areadb/area_record.h"
#include "base/collection.h"
#include "base/text.h"
#include "widgets/list_find.h"
#include "widgets/list_viewer.h"

namespace kelmo {

// The index of the area list's rows.
class AreaFindIndex : public FindIndex {
 public:
  // Row i is the row's own text ("name", 26, "comment"); where that text was cut at its
  // longest, the name and whole comment of areas[i - 1] when there is one.
  void Build(const Collection& rows, std::span<AreaRecord* const> areas);
};

// What the finds of one run of the area manager share across its lists: the last text, for
// Ctrl-F on an empty line, and the index, whose memory each new list reuses.
struct AreaFindState {
  Text last_text;
  AreaFindIndex index;
};

// The area list's find line (see ListFind).
class AreaFind : public ListFind {
 public:
  // state outlives the viewer.
  AreaFind(ListViewer& list, AreaFindState& state) : ListFind(list, state.last_text, state.index) {}
  // The index is built for these rows on the first find of this viewer.
  void Open(const Collection& rows, std::span<AreaRecord* const> areas);
};

}  // namespace kelmo
