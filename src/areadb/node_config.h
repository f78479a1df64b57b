// Reading Kelmo.Ctl, the TIC processor's node configuration: main address, netmail outbound
// and the linked nodes with their FileFix passwords.
#pragma once

#include <string>

#include "areadb/database.h"
#include "areadb/table_reader.h"
#include "base/text_file.h"

namespace kelmo {

// Reads the file into db.main_address, db.mail_out_dir and db.node_list (created when missing;
// each entry "zone:net/node.point password"). Memory shortage ends with exit code 220.
TableStatus LoadNodeConfig(const std::string& path, AreaDatabase& db);
// The same on a file opened by the caller (lines of at most kNodeConfigLineMax bytes).
TableStatus LoadNodeConfig(TextFile& file, AreaDatabase& db);
inline constexpr std::size_t kNodeConfigLineMax = 255;

// Finds Kelmo.Ctl in the current directory, writes the progress line and fills TheAreaDatabase();
// any failure ends through FatalError.
void ReadNodeConfig();

}  // namespace kelmo
