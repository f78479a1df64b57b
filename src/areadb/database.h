// Program-wide state of the area database and the fatal-error exit.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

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
  bool table_modified = false;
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

// "Error: " and the message on standard output, exit code 99; nothing is saved.
[[noreturn]] void FatalError(std::string_view message);
// Out of memory for a collection or record: "Runtime error 220 at " and the place, exit 220.
[[noreturn]] void FatalOutOfMemory(std::string_view place);
// Names the step that runs now, for the out-of-memory report; place must stay valid (a literal).
void SetFailurePlace(const char* place);
// Makes every failed allocation end the program through FatalOutOfMemory at the current place.
void InstallOutOfMemoryExit();

}  // namespace kelmo
