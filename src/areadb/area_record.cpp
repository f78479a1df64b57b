#include "areadb/area_record.h"

#include <new>
#include <utility>

namespace kelmo {

AreaRecord::AreaRecord(std::string_view name, AreaFields fields,
                       std::unique_ptr<StringCollection> comment_lines,
                       std::shared_ptr<const TextArena> texts)
    : TextItem(name),
      texts_(std::move(texts)),
      fields(std::move(fields)),
      comment_lines(std::move(comment_lines)) {}

AreaRecord::~AreaRecord() = default;

std::unique_ptr<AreaRecord> AreaRecord::Create(std::string_view name, AreaFields fields,
                                               std::unique_ptr<StringCollection> comment_lines,
                                               std::shared_ptr<const TextArena> texts) {
  std::unique_ptr<AreaRecord> record(new (std::nothrow) AreaRecord(
      name, std::move(fields), std::move(comment_lines), std::move(texts)));
  // The name's copy is the one allocation of its own that can fail.
  if (record && !name.empty() && record->IsEmpty()) return nullptr;
  return record;
}

}  // namespace kelmo
