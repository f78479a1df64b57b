// DOS-style directory search: attribute bits, packed DOS time stamps, wildcard masks, and
// looking a name up along a list of directories.
// A failure is told as base/files.h says.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "base/text.h"

namespace kelmo {

// DOS attribute bits. A name starting with "." is hidden; anything that is neither a regular
// file nor a directory is system; regular files carry the archive bit; a file the user may
// not write is read-only. There are no volume labels.
inline constexpr std::uint32_t kAttrReadOnly = 1;
inline constexpr std::uint32_t kAttrHidden = 2;
inline constexpr std::uint32_t kAttrSystem = 4;
inline constexpr std::uint32_t kAttrVolume = 8;
inline constexpr std::uint32_t kAttrDirectory = 16;
inline constexpr std::uint32_t kAttrArchive = 32;
inline constexpr std::uint32_t kAttrAll = 63;
inline constexpr std::uint32_t kNoAttributes = 0xFFFFFFFFu;

// --- Packed DOS date and time: date in the high 16 bits, time (2-second steps) in the low.
struct DosDateTime {
  std::uint16_t year = 1980;
  std::uint16_t month = 1;
  std::uint16_t day = 1;
  std::uint16_t hour = 0;
  std::uint16_t minute = 0;
  std::uint16_t second = 0;
  friend bool operator==(const DosDateTime&, const DosDateTime&) = default;
};
std::uint32_t PackDosTime(const DosDateTime& t);
DosDateTime UnpackDosTime(std::uint32_t packed);
// A file time as local packed DOS time; times outside 1980..2107 are held at the ends.
std::uint32_t PackedLocalTime(std::time_t t);

// --- Directory search.
class TSearchRecX {
 public:
  TSearchRecX();
  ~TSearchRecX();
  // A copy holds the found entry, never the search itself.
  TSearchRecX(const TSearchRecX& other);
  TSearchRecX& operator=(const TSearchRecX& other);

  std::uint32_t time = 0;  // packed local DOS time of the last write
  std::uint64_t size = 0;
  std::uint32_t attr = 0;
  std::string name;  // at most 260 characters

  bool searching() const { return state_ != nullptr; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  friend struct SearchAccess;
};

// The pattern is a directory part and a name with "*" and "?" (compared without regard to
// case; "*.*" matches every name). A name without wildcards is looked up exactly. Entries
// come in byte order of their names, "." and ".." (never hidden) first. Entries with a
// hidden, system, volume or directory bit not in attr are skipped. One search stays open
// at a time: a new StartSearch ends the one still open. True when an entry was found
// (LastError 0); otherwise LastError is 2 (no match), 3 (no such directory) or 18.
bool StartSearch(std::string_view pattern, std::uint32_t attr, TSearchRecX& rec);
// The next entry; when there is none, LastError 18 and the search is closed.
bool NextMatch(TSearchRecX& rec);
void EndSearch(TSearchRecX& rec);
// DOS wildcards ("*" and "?") over a whole name, compared exactly (fold both sides first for
// a match without regard to case): "*.*" matches every name, and "X.*" also matches "X".
bool MatchesDosMask(std::string_view mask, std::string_view name);

// True when the pattern matches an entry of any kind. Leaves the open search alone.
bool FileExists(std::string_view path);
// Attribute bits of the entry, or kNoAttributes when there is none.
std::uint32_t FileAttributes(std::string_view path);
// The name itself, then dir + "/" + name for every directory of the list (separated by ";"
// or ":"): the first that exists and is not a directory. Empty when none.
Text SearchPath(std::string_view name, std::string_view dirs);
// A program to run: a name holding "/" is taken as it is; a bare name is looked for only in
// the directories of the list, never in the current directory. Only executable regular
// files count. Empty when none.
Text SearchProgram(std::string_view name, std::string_view dirs);

}  // namespace kelmo
