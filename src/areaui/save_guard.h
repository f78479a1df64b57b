// The area manager's save when another program (the TIC processor, run from cron) changed the
// table on disk since it was read: the operator decides instead of losing either side's work.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/file_identity.h"
#include "base/text.h"

namespace kelmo {

// Saves TheAreaDatabase()'s table as TrySaveAreaTable does (a SaveTableFn of the area list). When
// the table changed on disk, the operator chooses: save anyway (the backup then holds the other
// program's table), save the list under another name, or go back to the list. True when the
// list was saved, to the table or elsewhere; false with the reason in error when a save
// failed, false with an empty error when the operator went back (nothing is written).
bool SaveTableGuarded(Text& error, std::vector<Text>& notices);

enum class ChangedTableAnswer : std::uint8_t { kBack, kOverwrite, kOtherName };
// The question about the table name (as it was read) that changed on disk; Esc and the
// default button go back to the list.
ChangedTableAnswer AskChangedTable(std::string_view name, FileChange change);

// Asks for a file name and saves TheAreaDatabase()'s table there the safe way; table_name, the
// table itself, is refused, and so are an empty name, a directory and anything but a regular file;
// an existing file is replaced only when the operator confirms. True once it was saved and the
// operator was told where; false when the operator gave up (Esc). The notices of the save go to
// notices.
bool SaveUnderOtherName(std::string_view table_name, std::vector<Text>& notices);

}  // namespace kelmo
