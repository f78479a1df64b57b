// One file-echo area of the table.
#pragma once

#include <array>
#include <memory>

#include "console/text.h"
#include "widgets/collection.h"

namespace kelmo {

constexpr int kLinkLines = 5;

// The fields behind the area name, as the table reader hands them over.
struct AreaFields {
  Text path;
  Text exclude;
  Text aka;
  std::array<Text, kLinkLines> uplinks;  // index 0 is the first line
  std::array<Text, kLinkLines> downlinks;
  Text group;
  Text comment;
  Text templ;  // TEMPLATE
  Text semaphore;
  Text exec;
  Text notify;
  Text flags;
};

// The TextItem's text is the area tag (AREA).
class AreaRecord : public TextItem {
 public:
  // Only the table reader creates records; comment_lines may be null (no comment lines).
  static std::unique_ptr<AreaRecord> Create(std::string_view name, const AreaFields& fields,
                                            std::unique_ptr<StringCollection> comment_lines);
  AreaRecord(std::string_view name, const AreaFields& fields,
             std::unique_ptr<StringCollection> comment_lines);
  ~AreaRecord() override;

  Text Name() const { return GetText(); }

  AreaFields fields;
  std::unique_ptr<StringCollection> comment_lines;  // none when the area has no comment lines
};

}  // namespace kelmo
