// The information panel of the directory browser: memory, the file system of the current
// directory, and what the current directory holds.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/text.h"

namespace kelmo {

// What the current directory holds, as the panel counts it: subdirectories (plus one for
// the parent of a directory that is not the root), every other entry as a file (hidden ones
// included), and the bytes of the files.
struct DirectoryFigures {
  std::int32_t directories = 0;
  std::int32_t files = 0;
  std::uint64_t bytes = 0;
};
DirectoryFigures CountCurrentDirectory();

// Decimal with "," between groups of three digits, for figures beyond 32 bits.
Text GroupedBytes(std::uint64_t n);

// The panel; waits for one key. selected_name, when given and not shown whole in the
// browser's name field, is shown in full at the bottom.
void ShowInformation(std::string_view selected_name = {});

}  // namespace kelmo
