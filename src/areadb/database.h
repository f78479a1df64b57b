// Program-wide state of the area database and the fatal-error exit.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "areadb/address.h"
#include "areadb/area_record.h"
#include "base/collection.h"
#include "base/file_identity.h"
#include "base/text.h"

namespace kelmo {

struct AreaDatabase {
  std::unique_ptr<Collection> area_table;             // of AreaRecord, capacity 200, growth 200
  std::unique_ptr<StringCollection> node_list;        // "address word", capacity 200, growth 100
  std::unique_ptr<StringCollection> header_comments;  // none until a header comment is read
  // Unusable entries that stood before the first area (those after an area stay with it).
  KeptEntries kept_first;
  // What the reader found worth telling: one line for each unusable entry.
  std::vector<Text> load_notices;
  bool table_modified = false;
  // The method letter of the last sort (-S or the sort menu); 0 while the table is as read.
  char sorted_by = '\0';
  Text command_text;
  // From Kelmo.Ctl.
  FtnAddress main_address;
  Text mail_out_dir;
  // The name the table was read under (found without regard to case); saved back under it.
  std::string table_file_name = "Kelmo.Tbl";
  // What stood under that name in the current directory when the table was read (nothing,
  // when it was read beside the program), then after each save the file written: a save
  // finds out by it whether another program changed the table meanwhile. None: not guarded.
  std::optional<FileIdentity> table_identity;
  // NULLVALUE of the control file: whether empty fields are written; the floor above sets it.
  bool null_value = true;
};

AreaDatabase& TheAreaDatabase();

// Before the area at index (1-based) leaves the table: the unusable entries that followed it
// go behind the area before it (or before the first area), so that no save loses them.
void HandOnKeptEntries(AreaDatabase& db, std::int32_t index);

// Where option (" -L", ...) stands in command_text, without regard to case: options and their
// method letters are case-free, the names that follow them are kept as typed.
std::size_t FindOption(const Text& command_text, std::string_view option);

// "Error: " and the message on standard output, exit code 99; nothing is saved.
[[noreturn]] void FatalError(std::string_view message);
// Out of memory for a collection or record: "Runtime error 220 at " and the place, exit 220.
[[noreturn]] void FatalOutOfMemory(std::string_view place);
// Names the step that runs now, for the out-of-memory report; place must stay valid (a literal).
void SetFailurePlace(const char* place);
// Makes every failed allocation end the program through FatalOutOfMemory at the current place.
void InstallOutOfMemoryExit();

}  // namespace kelmo
