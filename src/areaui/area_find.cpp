#include "areaui/area_find.h"

#include <cstddef>

namespace kelmo {

void AreaFindIndex::Build(const Collection& rows, std::span<AreaRecord* const> areas) {
  Clear();
  const std::int32_t n = rows.Count();
  // The row's own compact text ("name", 26, "comment": the 26 folds onto the separator), or
  // the record's name and whole comment where the row had to be cut.
  const auto row_text = [&](std::int32_t i) {
    void* p = rows.ItemAt(i);
    return p ? static_cast<const TextItem*>(static_cast<Object*>(p))->View() : std::string_view();
  };
  const auto record = [&](std::int32_t i, std::string_view row) -> const AreaRecord* {
    const auto at = static_cast<std::size_t>(i - 1);
    return row.size() >= Text::kMax && at < areas.size() ? areas[at] : nullptr;
  };
  std::size_t total = 0;
  for (std::int32_t i = 1; i <= n; ++i) {
    const std::string_view row = row_text(i);
    const AreaRecord* area = record(i, row);
    // A row's own text needs one separator more when it has none of its own.
    total += area ? area->View().size() + area->fields.comment.size() + 2 : row.size() + 2;
  }
  // One allocation, which a list built again reuses.
  char* const base = Room(total);
  starts_.resize(static_cast<std::size_t>(n) + 1);
  const FoldTable fold = MakeFoldTable();
  char* out = base;
  for (std::int32_t i = 1; i <= n; ++i) {
    const std::string_view row = row_text(i);
    if (const AreaRecord* area = record(i, row)) {
      out = Put(Put(out, fold, area->View()), fold, area->fields.comment.view());
    } else {
      out = Put(out, fold, row);
      // A row without its separator is a name alone.
      if (row.find(kRowSeparator) == std::string_view::npos) {
        *out++ = kSeparator;
      }
    }
    starts_[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(out - base);
  }
  size_ = static_cast<std::size_t>(out - base);
  // The byte figures from a sample of the rows.
  for (std::int32_t i = 1; i <= n; i += kSampleEvery) {
    const auto row = static_cast<std::size_t>(i);
    for (std::size_t k = starts_[row - 1]; k < starts_[row]; ++k) {
      ++seen_[static_cast<unsigned char>(folded_[k])];
    }
    sampled_ += starts_[row] - starts_[row - 1];
  }
}

void AreaFind::Open(const Collection& rows, std::span<AreaRecord* const> areas) {
  ListFind::Open(rows.Count(),
                 [&](FindIndex& index) { static_cast<AreaFindIndex&>(index).Build(rows, areas); });
}

}  // namespace kelmo
