/*
 * Reads national.set into a copy of the current national tables and then installs the copy. OpenIn
 * opens the file in one directory, and Apply reads, closes and installs.
 */
#include "base/national_file.h"

#include <string>

#include "base/binary_file.h"
#include "base/paths.h"
#include "base/system.h"
#include "base/text.h"

namespace kelmo {

namespace {

constexpr std::string_view kNationalFile = "national.set";

bool OpenIn(std::string_view dir, BinaryFile& file) {
  std::string path(dir);
  if (!path.empty() && path.back() != '/') path += '/';
  // Read-only: a table file installed without write permission is still used.
  return OpenBinaryForReading(file, path + FindFileNoCase(dir, kNationalFile), 1, 0);
}

bool Apply(BinaryFile& file) {
  // Starting from the current tables leaves the ones the file does not reach as they were, so a
  // short file is still applied and counts as loaded.
  NationalTables tables = National();
  for (auto* table : {&tables.upper, &tables.lower, &tables.third}) {
    std::size_t got = 0;
    const bool complete = ReadBlock(file, table->data(), table->size(), &got);
    if (!complete) break;
  }
  CloseFile(file);
  SetNationalTables(tables);
  return true;
}

}  // namespace

bool LoadNationalFileFrom(std::string_view dir) {
  BinaryFile file;
  return OpenIn(dir, file) && Apply(file);
}

bool LoadNationalFile() {
  BinaryFile file;
  // The first file that opens wins; the program's directory is tried only when the working
  // directory gave none.
  if (OpenIn("", file) || OpenIn(ProgramDir(), file)) return Apply(file);
  return false;
}

}  // namespace kelmo
