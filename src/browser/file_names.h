// How the browser shows and compares the names of a Linux file system. A name that is a DOS
// 8.3 name shows in the 8.3 name field; any other name shows its own characters, cut with a
// mark when it is longer than the field. Every action uses the real name, never these forms.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/text.h"

namespace kelmo {

// Columns of the name field of a browser line.
inline constexpr std::size_t kNameFieldWidth = 12;
// Stands where a name was cut (shown as a right arrow); never part of a shown name.
inline constexpr char kCutMark = 26;

// The name in the console's code page: a UTF-8 name character by character through the code
// page (a character it lacks as "?"), any other name byte by byte; control characters as "?".
std::string DisplayName(std::string_view real);

// True when the shown name is a DOS name: 1 to 8 characters, optionally a dot and 1 to 3
// more, none of them blank, control, wildcard or otherwise forbidden in DOS names.
bool IsDosName(std::string_view shown);

// The name field of `width` columns (12 or more): a DOS name as name part padded to 8 and
// extension with its dot padded to 4 (directories upper-cased, files lower-cased through the
// national tables, or in their own case when keep_case); any other name in its own characters,
// or when longer its first half and the end around the cut mark (6 and 5 of 12). Padded to
// the width.
Text NameField(std::string_view real, bool directory, bool keep_case = false,
               std::size_t width = kNameFieldWidth);
// A field that tells one of several names apart: the first characters of the name, the cut
// mark and the number.
Text NumberedNameField(std::string_view real, unsigned number, std::size_t width = kNameFieldWidth);

// Names compared without regard to ASCII case (other bytes as they are).
std::string NameKey(std::string_view name);
bool SameName(std::string_view a, std::string_view b);

// The name as a description file line names it: a DOS name of ASCII characters upper-cased,
// any other name as it is stored on disk.
std::string DescribedName(std::string_view real);

// A path for a window line of at most max columns: shown characters, and when longer the
// first three, "..." and the end.
Text ShownPath(std::string_view path, std::size_t max);

}  // namespace kelmo
