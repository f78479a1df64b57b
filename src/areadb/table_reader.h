// Reading Kelmo.Tbl, the file-echo area table, into the area database.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "areadb/database.h"
#include "base/text.h"
#include "base/text_file.h"

namespace kelmo {

// Outcome of a load or save step: ok, or the message that follows "Error: ". Notices are
// lines worth telling the operator after a step that succeeded all the same.
struct TableStatus {
  bool ok = true;
  Text message;
  std::vector<Text> notices;
  static TableStatus Fail(std::string_view m) { return {false, Text(m), {}}; }
};

// Reads an area table from the file into the database's area table and header comments
// (the table is created when missing). An entry with fields but without an Area name or a
// Path is no area: it is kept as read, behind the area it follows (db.kept_first before the
// first), and named in a notice with its line. Memory shortage ends the program with exit
// code 220.
TableStatus LoadAreaTable(const std::string& path, AreaDatabase& db);
// The same from a file opened by the caller; lines are read up to kTableLineMax bytes.
TableStatus LoadAreaTable(TextFile& file, AreaDatabase& db);
inline constexpr std::size_t kTableLineMax = 2048;

// Finds Kelmo.Tbl in the current directory or beside the program, writes the progress and
// "Found N fileareas" lines and the reader's notices (kept in load_notices as well) and fills
// TheAreaDatabase(); any failure ends through FatalError.
void ReadAreaTable();

}  // namespace kelmo
