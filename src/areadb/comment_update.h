// Copies area descriptions from a hub's area list into the comments of the table's areas (-U).
#pragma once

#include <cstdint>
#include <string_view>

#include "base/collection.h"
#include "base/text.h"

namespace kelmo {

enum class UpdateMethod {
  kAll,        // A: every listed area gets the list's description
  kEmptyOnly,  // N: only areas without a comment
};

// The entry a list line gives: the upper-cased tag, one blank and the description with "_" in
// place of its blanks. `line` is stripped and already joined with its continuation lines.
// False for a line that gives no entry (a GROUP line). `cut`, when given, tells whether a
// description of several words kept only its first (no two blanks to end it).
bool ListLineEntry(std::string_view line, Text& entry, bool* cut = nullptr);

// Sets the comments of the areas of `table` from the sorted entries; the first entry in their
// order whose tag equals an area's name counts. Answers the number of areas updated.
std::int32_t ApplyListEntries(const StringCollection& entries, UpdateMethod method,
                              Collection& table);

// The -U action of the main sequence: takes the method letter and the list file name from
// TheAreaDatabase().command_text, reads the list, updates TheAreaDatabase().area_table and sets the
// modified flag; unrecoverable errors end the program through FatalError.
void UpdateComments();

}  // namespace kelmo
