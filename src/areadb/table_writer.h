// Writing the area table back to Kelmo.Tbl, keeping the previous table as Kelmo.Bak.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "areadb/database.h"
#include "areadb/table_reader.h"
#include "base/text.h"
#include "base/text_file.h"

namespace kelmo {

// The names beside the table, in the table name's case style (kelmo.tbl -> kelmo.$$$,
// kelmo.bak).
std::string TempTableName(std::string_view table_name);
std::string BackupTableName(std::string_view table_name);
// The backup while it is being made (kelmo.tbl -> kelmo.$$b); renamed over the backup.
std::string StagedBackupName(std::string_view table_name);
// Where work not saved goes when the program ends unattended (kelmo.tbl -> kelmo.rcv).
std::string RecoveryTableName(std::string_view table_name);

// Writes the table layout to the file opened for writing (its line end, CR LF unless told
// otherwise); false on any write error. With null_value false, empty fields are left out
// instead of written as bare labels. The entries the reader kept are written as they were
// read, each after its separator, behind the area they followed.
bool WriteTableLayout(TextFile& out, const AreaDatabase& db, bool null_value);

// What a save does with a table that another program changed on disk since it was read (or
// since this program last saved it).
enum class IfTableChanged : std::uint8_t { kRefuse, kOverwrite };

struct SaveStatus : TableStatus {
  // Why nothing was written when the table changed on disk (with kRefuse); kSame otherwise.
  FileChange change = FileChange::kSame;
};

// "Kelmo.Tbl was changed by another program since it was read" and its variants for a table
// deleted or created meanwhile, with the name the table was read under.
Text TableChangedText(std::string_view name, FileChange change);

// Saves db's table as db.table_file_name in dir (empty: the current directory), where a link
// of that name points: the new table is written and synced under the temporary name with the
// old table's owner, group and mode, the old one is kept as the backup, then the new one
// replaces it; all under the node directory's save lock, so saves of two instances never
// interleave. On failure the table and the backup are as they were. A backup that cannot be
// made (or an owner that cannot be kept) does not stop the save: it is said in a notice.
// When db remembers the table (db.table_identity), the table is looked at once more under the
// lock right before it is replaced: if another program changed it, kRefuse writes nothing
// and answers the change; kOverwrite replaces it, and the backup then holds the other
// program's table. After a save db remembers the file written (when it remembered one).
SaveStatus StoreAreaTable(AreaDatabase& db, const std::string& dir, bool null_value,
                          IfTableChanged if_changed = IfTableChanged::kRefuse);

// Saves db's table to another file, path (relative to the current directory), the same safe
// way but without a backup; the table itself and what db remembers of it are left alone.
TableStatus StoreAreaTableAs(const AreaDatabase& db, const std::string& path, bool null_value);

// Writes db's table to RecoveryTableName beside the table, the safe way, replacing an older
// recovery file; never the table itself, not even through a link of that name. Answers the
// line for the operator: "Unsaved changes written to Kelmo.Rcv", or why they were not.
Text StoreRecoveryTable(const AreaDatabase& db, bool null_value);

// The area manager's save: writes TheAreaDatabase()'s table when it was changed (nothing otherwise)
// and never ends the program. True when it was written, and the changed flag is cleared; false with
// the message of the failure in error ("write error", ...), and with the change when the table
// changed on disk (see StoreAreaTable) in change when given. The notices of a save that went
// through go to notices when given.
bool TrySaveAreaTable(Text& error, std::vector<Text>* notices = nullptr,
                      IfTableChanged if_changed = IfTableChanged::kRefuse,
                      FileChange* change = nullptr);

// The main sequence's save: nothing when the table is unchanged, otherwise "Saving...",
// StoreAreaTable and its notices as lines; a failure, a table changed on disk included, ends
// through FatalError.
void SaveAreaTable();

}  // namespace kelmo
