#include "areadb/area_record.h"

#include <new>
#include <utility>

namespace kelmo {

AreaRecord::AreaRecord(std::string_view name, AreaFields fields,
                       std::unique_ptr<StringCollection> comment_lines, TextArenaRef texts)
    : TextItem(name, texts.get()),
      texts_(std::move(texts)),
      fields(std::move(fields)),
      comment_lines(std::move(comment_lines)) {}

AreaRecord::~AreaRecord() {
  // The name may lie in the arena, which goes with the members, before the item's own end.
  SetText({});
}

std::unique_ptr<AreaRecord> AreaRecord::Create(std::string_view name, AreaFields fields,
                                               std::unique_ptr<StringCollection> comment_lines,
                                               TextArenaRef texts) {
  std::unique_ptr<AreaRecord> record(new (std::nothrow) AreaRecord(
      name, std::move(fields), std::move(comment_lines), std::move(texts)));
  // The name's copy is the one allocation of its own that can fail.
  if (record && !name.empty() && record->IsEmpty()) return nullptr;
  return record;
}

}  // namespace kelmo
