// One file-echo area of the table.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "base/collection.h"
#include "base/stored_text.h"
#include "base/text.h"

namespace kelmo {

constexpr int kLinkLines = 5;

using AreaLinkLines = std::array<StoredText, kLinkLines>;  // index 0 is the first line

// Entries of the table that name no area the program can use (no Path, no Area name): each
// is the lines after its separator exactly as read, written back so.
using KeptEntry = std::vector<std::string>;
using KeptEntries = std::vector<KeptEntry>;

// The fields behind the area name, as the table reader hands them over. Each is a compact heap
// copy or a text of the arena: a table of 100,000 areas must stay close to the size of its
// file in memory.
struct AreaFields {
  StoredText path;
  StoredText exclude;
  StoredText aka;
  AreaLinkLines uplinks;
  AreaLinkLines downlinks;
  StoredText group;
  StoredText comment;
  StoredText templ;  // TEMPLATE
  StoredText semaphore;
  StoredText exec;
  StoredText notify;
  StoredText flags;
};

// The TextItem's text is the area tag (AREA).
class AreaRecord : public TextItem {
 public:
  // Only the table reader creates records; comment_lines may be null (no comment lines).
  // texts holds the fields' characters kept in an arena (none: each field has its own).
  static std::unique_ptr<AreaRecord> Create(std::string_view name, AreaFields fields,
                                            std::unique_ptr<StringCollection> comment_lines,
                                            TextArenaRef texts = nullptr);
  AreaRecord(std::string_view name, AreaFields fields,
             std::unique_ptr<StringCollection> comment_lines, TextArenaRef texts);
  ~AreaRecord() override;

  Text Name() const { return GetText(); }

 private:
  // Declared before the fields, so it goes after them.
  TextArenaRef texts_;

 public:
  // Copies of these fields are copies of their own; moved elsewhere they must not outlive
  // the record.
  AreaFields fields;
  std::unique_ptr<StringCollection> comment_lines;  // none when the area has no comment lines
  // The unusable entries that followed this area in the table; they move with it.
  std::unique_ptr<KeptEntries> kept_after;
};

}  // namespace kelmo
