// Path, mask and number-format helpers. Paths from the area table and control files may be
// written the DOS way: "\" is accepted as a separator beside "/", and a leading "X:" drive
// prefix is recognised as a directory part (it names nothing on this system).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"

namespace kelmo {

// The existing name of a fixed file in dir (empty dir: the current directory): the exact name
// when it exists, otherwise the first entry, in byte order, whose name equals it without
// regard to ASCII case; the given name when nothing matches. name is a plain file name.
std::string FindFileNoCase(std::string_view dir, std::string_view name);

// The path with every "\" turned into "/".
std::string NativePath(std::string_view path);

// Decimal with "," between groups of three digits: 1234567 gives 1,234,567.
Text GroupedDecimal(std::int32_t n);
// The number rounded to an integer, grouped as above.
Text GroupedReal(double x);
// A size of any width, grouped as above.
std::string GroupedSize(std::uint64_t n);
// The size in at most width columns: its digits (grouped or not) when they fit, otherwise
// rounded to the first of K, M, G, T, P, E (units of 1024) whose figure with its letter does,
// e.g. 4,882,813K for 5,000,000,000 in ten columns. Not padded.
std::string FittedSize(std::uint64_t n, std::size_t width, bool grouped);

struct PathParts {
  Text dir;   // up to and including the last separator (or the drive prefix); may be empty
  Text name;  // before the last "."
  Text ext;   // the last "." and what follows it, or empty
};
// Each part is cut to its maximum; trailing blanks of name and extension are removed.
PathParts SplitPath(std::string_view path, std::size_t dir_max = Text::kMax,
                    std::size_t name_max = Text::kMax, std::size_t ext_max = Text::kMax);
Text DirOf(std::string_view path);
Text NameOf(std::string_view path);
// The extension without its ".", lower-cased.
Text ExtOf(std::string_view path);
// Directory and name of the path followed by ext ("." put in front when missing).
Text ChangeExt(std::string_view path, std::string_view ext);

// The full path of path: the directory part resolved against the current directory (real
// case kept, "/" separators), then the name and extension as given. A directory that does
// not exist is kept as given. The current directory is not changed.
Text FullPath(std::string_view path);

// Display form: directory upper-cased, then name + "." + extension lower-cased; when longer
// than max, the first three characters, "..." and the last max - 6 characters.
Text ShortenPath(std::string_view path, std::size_t max);

// Every %NAME% with a non-empty value replaced by that value; other references stay as they
// are, percent signs included.
Text ExpandEnvRefs(std::string_view text);

// True when the name matches one of the comma-separated 8.3 masks ("*" and "?").
bool MatchMaskList(std::string_view name, std::string_view masks);

}  // namespace kelmo
