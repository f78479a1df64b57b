// The optional national.set file: up to 768 bytes replacing the upper-case, lower-case and
// third national tables, in that order.
#pragma once

#include <string_view>

namespace kelmo {

// Looks for national.set in the working directory, then beside the program, and applies
// what it holds: each table takes the bytes the file has for it, a table is read only when
// the one before it was complete, and missing tables keep their defaults. True when a file
// was read.
bool LoadNationalFile();
// The same for the file in dir (empty: the working directory) only.
bool LoadNationalFileFrom(std::string_view dir);

}  // namespace kelmo
