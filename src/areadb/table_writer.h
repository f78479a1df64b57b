// Writing the area table back to Kelmo.Tbl, keeping the previous table as Kelmo.Bak.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "areadb/database.h"
#include "areadb/table_reader.h"
#include "console/files.h"
#include "console/text.h"

namespace kelmo {

// The names beside the table, in the table name's case style (kelmo.tbl -> kelmo.$$$,
// kelmo.bak).
std::string TempTableName(std::string_view table_name);
std::string BackupTableName(std::string_view table_name);
// The backup while it is being made (kelmo.tbl -> kelmo.$$b); renamed over the backup.
std::string StagedBackupName(std::string_view table_name);

// Writes the table layout to the file opened for writing (its line end, CR LF unless told
// otherwise); false on any write error. With null_value false, empty fields are left out
// instead of written as bare labels.
bool WriteTableLayout(TextFile& out, const AreaDatabase& db, bool null_value);

// Saves db's table as db.table_file_name in dir (empty: the current directory), where a link
// of that name points: the new table is written and synced under the temporary name with the
// old table's owner, group and mode, the old one is kept as the backup, then the new one
// replaces it; all under the node directory's save lock, so saves of two instances never
// interleave. On failure the table and the backup are as they were. A backup that cannot be
// made (or an owner that cannot be kept) does not stop the save: it is said in a notice.
TableStatus StoreAreaTable(const AreaDatabase& db, const std::string& dir, bool null_value);

// The area manager's save: writes Db()'s table when it was changed (nothing otherwise) and
// never ends the program. True when it was written, and the changed flag is cleared; false
// with the message of the failure in error ("write error", ...). The notices of a save that
// went through go to notices when given.
bool TrySaveAreaTable(Text& error, std::vector<Text>* notices = nullptr);

// The main sequence's save: nothing when the table is unchanged, otherwise "Saving...",
// StoreAreaTable and its notices as lines; a failure ends through FatalError.
void SaveAreaTable();

}  // namespace kelmo
