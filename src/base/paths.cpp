/*
 * Pure string work on paths, masks and numbers, plus a few lookups in the file system and the
 * environment. SplitPath is the hub: it cuts a path into directory, name and extension, and the
 * accessors, ChangeExt, FullPath, ShortenPath and MatchMaskList build their results from those
 * parts. The directory part keeps its trailing separator, so parts can be joined again by plain
 * concatenation. The functions share no state and need no order of calls; where a lookup fails,
 * they fall back to the text as given.
 */
#include "base/paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>

#include "base/system.h"

namespace kelmo {

namespace {

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Position after the directory part: after the last separator, or after a DOS drive prefix.
std::size_t DirEnd(std::string_view path) {
  const std::size_t sep = path.find_last_of("/\\");
  // Separators come first, so "C:\dos\a.txt" yields 7; the drive test matters only for a form like
  // "C:a.txt", which yields 2.
  if (sep != std::string_view::npos) return sep + 1;
  if (path.size() >= 2 && path[1] == ':' && IsLetter(path[0])) return 2;
  return 0;
}

// Lets unique_ptr close the directory stream on every way out of the scan; it is not called for a
// null stream.
struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

}  // namespace

std::string FindFileNoCase(std::string_view dir, std::string_view name) {
  std::string base = dir.empty() ? std::string(".") : NativePath(dir);
  if (base.back() != '/') base += '/';
  struct stat st {};
  // lstat rather than stat: a symbolic link that leads nowhere still counts as an existing name.
  if (name.empty() || lstat((base + std::string(name)).c_str(), &st) == 0) {
    return std::string(name);
  }
  std::unique_ptr<DIR, DirCloser> d(opendir(base.c_str()));
  if (!d) return std::string(name);
  std::optional<std::string> best;
  while (const dirent* e = readdir(d.get())) {
    const std::string_view entry(e->d_name);
    // readdir gives entries in no fixed order, so keeping the smallest match makes the answer
    // repeatable. The name is copied because the next readdir may overwrite the entry.
    if (SameIgnoringAsciiCase(entry, name) && (!best || entry < *best)) best = std::string(entry);
  }
  return best ? *best : std::string(name);
}

std::string NativePath(std::string_view path) {
  std::string s(path);
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  return s;
}

Text GroupedDecimal(std::int32_t n) {
  // The sign stays outside the groups: -1000 is -1,000, not -,1000.
  const bool negative = n < 0;
  // Widened to 64 bits before negating, as -INT32_MIN does not fit in 32 bits.
  std::string digits = std::to_string(negative ? -static_cast<std::int64_t>(n) : n);
  // Works from the right, so an insertion never shifts the positions still to come: 1234567 gets
  // commas at 4, then at 1. The index is signed because it ends at zero or below.
  for (std::ptrdiff_t i = static_cast<std::ptrdiff_t>(digits.size()) - 3; i > 0; i -= 3) {
    digits.insert(static_cast<std::size_t>(i), 1, ',');
  }
  return Text(negative ? "-" + digits : digits);
}

Text GroupedReal(double x) {
  const double r = std::round(x);
  // The negated comparison also catches NaN, which ends up as INT32_MIN; converting an
  // out-of-range double to an integer would be undefined.
  if (!(r >= static_cast<double>(INT32_MIN))) return GroupedDecimal(INT32_MIN);
  if (!(r <= static_cast<double>(INT32_MAX))) return GroupedDecimal(INT32_MAX);
  return GroupedDecimal(static_cast<std::int32_t>(r));
}

std::string GroupedSize(std::uint64_t n) {
  std::string digits = std::to_string(n);
  for (std::ptrdiff_t i = static_cast<std::ptrdiff_t>(digits.size()) - 3; i > 0; i -= 3) {
    digits.insert(static_cast<std::size_t>(i), 1, ',');
  }
  return digits;
}

std::string FittedSize(std::uint64_t n, std::size_t width, bool grouped) {
  const auto shown = [grouped](std::uint64_t v) {
    return grouped ? GroupedSize(v) : std::to_string(v);
  };
  std::string text = shown(n);
  if (text.size() <= width) return text;
  std::uint64_t unit = 1;
  // The last unit is 2 to the 60th, so the product stays within 64 bits. If even the E figure is
  // too wide, it is returned anyway and exceeds width.
  for (const char letter : {'K', 'M', 'G', 'T', 'P', 'E'}) {
    unit *= 1024;
    // Rounded to the nearest, without the overflow of n + unit / 2.
    const std::uint64_t figure = n / unit + (n % unit >= unit / 2 ? 1 : 0);
    text = shown(figure) + letter;
    if (text.size() <= width) return text;
  }
  return text;
}

PathParts SplitPath(std::string_view path, std::size_t dir_max, std::size_t name_max,
                    std::size_t ext_max) {
  const std::size_t end = DirEnd(path);
  const std::string_view dir = path.substr(0, end);
  const std::string_view rest = path.substr(end);
  // Searched only behind the directory, so "a.b/c" has no extension, while ".profile" has an empty
  // name and is all extension.
  const std::size_t dot = rest.rfind('.');
  std::string_view name = rest;
  std::string_view ext;
  if (dot != std::string_view::npos) {
    name = rest.substr(0, dot);
    ext = rest.substr(dot);
  }
  PathParts parts;
  parts.dir = dir.substr(0, dir_max);
  parts.name = TrimRight(name.substr(0, name_max));
  parts.ext = TrimRight(ext.substr(0, ext_max));
  return parts;
}

Text DirOf(std::string_view path) {
  return SplitPath(path).dir;
}
Text NameOf(std::string_view path) {
  return SplitPath(path).name;
}

Text ExtOf(std::string_view path) {
  const Text ext = SplitPath(path).ext;
  // The extension still carries its dot here; a path ending in "." gives an empty result.
  return LowerText(ext.empty() ? std::string_view() : ext.view().substr(1));
}

Text ChangeExt(std::string_view path, std::string_view ext) {
  const PathParts parts = SplitPath(path);
  Text result = parts.dir + parts.name;
  // An empty ext therefore leaves a bare trailing dot: "a.txt" becomes "a.".
  if (ext.empty() || ext.front() != '.') result += '.';
  result += ext;
  return result;
}

Text FullPath(std::string_view path) {
  // Only the directory is resolved, so the file itself need not exist, and a link in the last
  // component stays unresolved.
  const PathParts parts = SplitPath(path);
  const std::string dir = parts.dir.empty() ? std::string(".") : NativePath(parts.dir);
  std::string full;
  if (char* real = realpath(dir.c_str(), nullptr)) {
    full = real;
    std::free(real);  // NOLINT: allocated by realpath
    struct stat st {};
    if (stat(full.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) full = NativePath(parts.dir);
  } else {
    full = NativePath(parts.dir);
  }
  if (!full.empty() && full.back() != '/') full += '/';
  return Text(full + std::string(parts.name.view()) + std::string(parts.ext.view()));
}

Text ShortenPath(std::string_view path, std::size_t max) {
  const PathParts parts = SplitPath(path);
  Text shown = UpperText(parts.dir);
  shown += LowerText(parts.name + "." + ExtOf(path));
  if (shown.size() <= max) return shown;
  // The short form needs six columns for the head and the dots; below that, max - 6 would wrap
  // around. With max 20 and 30 characters, the tail starts at 16 and supplies 14.
  if (max < 6) return shown.substr(0, max);
  return shown.substr(0, 3) + "..." + shown.substr(shown.size() - (max - 6));
}

Text ExpandEnvRefs(std::string_view text) {
  Text out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t open = text.find('%', pos);
    if (open == std::string_view::npos) {
      out += text.substr(pos);
      break;
    }
    out += text.substr(pos, open - pos);
    const std::size_t close = text.find('%', open + 1);
    if (close == std::string_view::npos) {
      out += text.substr(open);
      break;
    }
    const std::string_view name = text.substr(open + 1, close - open - 1);
    const Text value = name.empty() ? Text() : EnvValue(name);
    // An unset variable and an empty one look alike here, and "%%" takes the same way: the
    // reference is copied with both its percent signs.
    if (value.empty()) {
      out += text.substr(open, close - open + 1);
    } else {
      out += value;
    }
    // Scanning resumes behind the closing percent sign, so an inserted value is not expanded
    // again.
    pos = close + 1;
  }
  return out;
}

namespace {

// A pattern cut to width, with "*" and everything behind it turned into "?", padded.
Text MaskPattern(std::string_view pattern, std::size_t width) {
  Text p(pattern.substr(0, width));
  const std::size_t star = p.find('*');
  if (star != Text::npos) {
    p.resize(star);
    p.resize(width, '?');
  }
  p.resize(width, ' ');
  return p;
}

bool FieldMatches(Text field, const Text& pattern) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '?') field[i] = '?';
  }
  return field == pattern;
}

}  // namespace

bool MatchMaskList(std::string_view name, std::string_view masks) {
  if (name.empty() || masks.empty()) return false;
  // Both sides are upper-cased, which makes the match ignore case, and a directory in front of the
  // name plays no part.
  const PathParts parts = SplitPath(UpperText(name));
  Text file_name = parts.name;
  // Fixed fields of 8 and 3 as in the masks: a longer name is compared by its first eight
  // characters only.
  file_name.resize(8, ' ');
  Text file_ext = parts.ext.empty() ? Text() : parts.ext.substr(1);
  file_ext.resize(3, ' ');

  Text list = Trim(UpperText(masks));
  if (!list.ends_with(",")) list += ',';
  std::size_t start = 0;
  while (start < list.size()) {
    const std::size_t comma = list.find(',', start);
    const std::string_view mask = list.view().substr(start, comma - start);
    start = comma + 1;
    const std::size_t dot = mask.find('.');
    const std::string_view name_pattern = mask.substr(0, dot);
    // A mask without a dot gets a blank extension pattern, so "*" matches only names without an
    // extension, while "*.*" accepts those with one too.
    const std::string_view ext_pattern =
        dot == std::string_view::npos ? std::string_view() : mask.substr(dot + 1);
    if (FieldMatches(file_name, MaskPattern(name_pattern, 8)) &&
        FieldMatches(file_ext, MaskPattern(ext_pattern, 3))) {
      return true;
    }
  }
  return false;
}

}  // namespace kelmo
