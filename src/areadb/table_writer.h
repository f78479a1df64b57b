// Writing the area table back to Kelmo.Tbl, keeping the previous table as Kelmo.Bak.
#pragma once

#include <string>
#include <string_view>

#include "areadb/database.h"
#include "areadb/table_reader.h"

namespace kelmo {

// The names beside the table, in the table name's case style (kelmo.tbl -> kelmo.$$$,
// kelmo.bak).
std::string TempTableName(std::string_view table_name);
std::string BackupTableName(std::string_view table_name);
// The backup while it is being made (kelmo.tbl -> kelmo.$$b); renamed over the backup.
std::string StagedBackupName(std::string_view table_name);

// Writes the table layout (CR LF line ends) to the open file; false on any write error.
// With null_value false, empty fields are left out instead of written as bare labels.
bool WriteTableLayout(int fd, const AreaDatabase& db, bool null_value);

// Saves db's table as db.table_file_name in dir (empty: the current directory): the new
// table is written and synced under the temporary name, the old one is kept as the backup,
// then the new one replaces it. On failure the table and the backup are as they were.
TableStatus StoreAreaTable(const AreaDatabase& db, const std::string& dir, bool null_value);

// The main sequence's save: nothing when the table is unchanged, otherwise "Saving..." and
// StoreAreaTable; a failure ends through FatalError.
void SaveAreaTable();

}  // namespace kelmo
