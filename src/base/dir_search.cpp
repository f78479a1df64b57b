/*
 * Answers DOS-style questions about files on a POSIX file system: packed times, wildcard searches,
 * attributes, and names looked up along a directory list. StartSearch has CollectEntries read,
 * describe and sort the matches in one go, and keeps them as a State inside the caller's record;
 * TakeNext then steps through that snapshot, so later changes on disk are not seen. g_open_search,
 * shared by the search functions, points at the record whose search is open. FileExists uses the
 * same collection with a list of its own. The two list lookups share one walk over the directories
 * and differ in the test a candidate must pass.
 */
#include "base/dir_search.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "base/file_detail.h"
#include "base/paths.h"
#include "base/system.h"

namespace kelmo {

using file_detail::DirCloser;

// --- Packed DOS date and time.

std::uint32_t PackDosTime(const DosDateTime& t) {
  // The year takes the top 7 bits, the month 4 and the day 5: 2024-03-15 gives 44 * 512 + 3 * 32 +
  // 15 = 0x586F. Fields are added unchecked, so they must be in range; a month of 16 would carry
  // into the year.
  const std::uint32_t date =
      static_cast<std::uint32_t>(t.year - 1980) * 512u + t.month * 32u + t.day;
  // Hours take 5 bits, minutes 6 and half seconds 5: 13:45:30 gives 13 * 2048 + 45 * 32 + 15 =
  // 0x6DAF. An odd second is rounded down.
  const std::uint32_t time = t.hour * 2048u + t.minute * 32u + t.second / 2u;
  return ((date & 0xFFFFu) << 16) | (time & 0xFFFFu);
}

// Splits the bits without checking them, so a packed 0 comes back as month 0 and day 0 of 1980,
// which is no real date.
DosDateTime UnpackDosTime(std::uint32_t packed) {
  const std::uint32_t date = packed >> 16;
  const std::uint32_t time = packed & 0xFFFFu;
  DosDateTime t;
  t.year = static_cast<std::uint16_t>(1980 + (date >> 9));
  t.month = static_cast<std::uint16_t>((date >> 5) & 15u);
  t.day = static_cast<std::uint16_t>(date & 31u);
  t.hour = static_cast<std::uint16_t>(time >> 11);
  t.minute = static_cast<std::uint16_t>((time >> 5) & 63u);
  t.second = static_cast<std::uint16_t>((time & 31u) * 2u);
  return t;
}

// tm_year counts from 1900, so 80 is 1980 and 207 is 2107. A time that cannot be converted gets
// the low end too, which packs to 0x00210000, since month and day start at 1.
std::uint32_t PackedLocalTime(std::time_t t) {
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return PackDosTime(DosDateTime{});
  if (tm.tm_year < 80) return PackDosTime(DosDateTime{});
  if (tm.tm_year > 207) return PackDosTime(DosDateTime{2107, 12, 31, 23, 59, 58});
  DosDateTime d;
  d.year = static_cast<std::uint16_t>(tm.tm_year + 1900);
  d.month = static_cast<std::uint16_t>(tm.tm_mon + 1);
  d.day = static_cast<std::uint16_t>(tm.tm_mday);
  d.hour = static_cast<std::uint16_t>(tm.tm_hour);
  d.minute = static_cast<std::uint16_t>(tm.tm_min);
  // A leap second (60) is held at 59 and so packs as 58.
  d.second = static_cast<std::uint16_t>(std::min(tm.tm_sec, 59));
  return PackDosTime(d);
}

// --- Directory search.

namespace {

struct Entry {
  std::string name;
  std::uint32_t attr = 0;
  std::uint32_t time = 0;
  std::uint64_t size = 0;
};

// Matches in one loop with a single point to go back to. For "*ab" and "aab" the star first takes
// nothing, "a" matches, "b" fails against the second "a"; the star then takes one character and
// "ab" fits the rest.
bool Glob(std::string_view mask, std::string_view name) {
  std::size_t m = 0, n = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || mask[m] == name[n])) {
      ++m, ++n;
    } else if (m < mask.size() && mask[m] == '*') {
      star = m++;
      resume = n;
    } else if (star != std::string_view::npos) {
      // Going back to the latest star is enough: whatever an earlier star could still give up, the
      // latest one can absorb.
      m = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

bool HasWildcards(std::string_view s) {
  return s.find_first_of("*?") != std::string_view::npos;
}

// Attributes, time and size of the entry at full; false when there is nothing there.
bool DescribeEntry(const std::string& full, std::string_view name, Entry& e) {
  struct stat st {};
  e.name = std::string(name.substr(0, 260));
  // stat follows a link; only when that fails is the link itself described, so a dangling link
  // ends up as a system entry. On failure errno is left from lstat for the callers to translate.
  if (stat(full.c_str(), &st) != 0 && lstat(full.c_str(), &st) != 0) return false;
  e.attr = 0;
  e.size = 0;
  if (S_ISDIR(st.st_mode)) {
    e.attr |= kAttrDirectory;
  } else if (S_ISREG(st.st_mode)) {
    e.attr |= kAttrArchive;
    e.size = static_cast<std::uint64_t>(st.st_size);
    // Read-only when nobody may write it, or this user may not.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(full.c_str(), W_OK) != 0) {
      e.attr |= kAttrReadOnly;
    }
  } else {
    e.attr |= kAttrSystem;
  }
  if (name.starts_with('.') && name != "." && name != "..") e.attr |= kAttrHidden;
  e.time = PackedLocalTime(st.st_mtime);
  return true;
}

// All entries matching the pattern, in the order they are answered; LastError as for
// a first match that is not there.
bool CollectEntries(std::string_view pattern, std::vector<Entry>& out, std::uint32_t& error) {
  const std::string p = NativePath(pattern);
  const std::size_t slash = p.rfind('/');
  // The directory keeps its slash so that a name can be appended directly: "a/b*.c" splits into
  // "a/" and "b*.c", while "*.c" leaves the directory empty.
  const std::string dir = slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
  const std::string mask = slash == std::string::npos ? p : p.substr(slash + 1);
  out.clear();
  if (mask.empty()) {
    error = kErrorFileNotFound;
    return false;
  }
  if (!HasWildcards(mask)) {
    Entry e;
    if (!DescribeEntry(p, mask, e)) {
      error = ErrorCodeFromErrno(errno);
      return false;
    }
    out.push_back(std::move(e));
    return true;
  }
  std::unique_ptr<DIR, DirCloser> d(opendir(dir.empty() ? "." : dir.c_str()));
  if (!d) {
    error = errno == ENOENT ? kErrorPathNotFound : ErrorCodeFromErrno(errno);
    return false;
  }
  // Only the copies used for comparing are folded; the entry is described under its real name, as
  // the file system may tell case apart.
  const std::string folded_mask = AsciiUpperString(mask);
  while (const dirent* de = readdir(d.get())) {
    const std::string_view name(de->d_name);
    if (!MatchesDosMask(folded_mask, AsciiUpperString(name))) continue;
    Entry e;
    // An entry that vanished after readdir returned it is left out rather than failing the search.
    if (DescribeEntry(dir + std::string(name), name, e)) out.push_back(std::move(e));
  }
  // Byte order alone would put a name such as "!x" before ".", so the two dot entries are ranked
  // first.
  auto rank = [](const std::string& n) { return n == "." ? 0 : n == ".." ? 1 : 2; };
  std::sort(out.begin(), out.end(), [&](const Entry& a, const Entry& b) {
    if (rank(a.name) != rank(b.name)) return rank(a.name) < rank(b.name);
    return a.name < b.name;
  });
  if (out.empty()) {
    error = kErrorFileNotFound;
    return false;
  }
  return true;
}

// Not owned. EndSearch and the record's destructor clear it, so StartSearch never ends a search
// through a record that is gone. No lock guards it; callers must not search from several threads
// at once.
TSearchRecX* g_open_search = nullptr;

}  // namespace

bool MatchesDosMask(std::string_view mask, std::string_view name) {
  if (mask == "*.*" || mask == "*") return true;
  // Dropping the ".*" lets "README.*" match "README"; the full mask below then covers
  // "README.TXT".
  if (mask.ends_with(".*") && Glob(mask.substr(0, mask.size() - 2), name)) return true;
  return Glob(mask, name);
}

// The snapshot of one search: next is the index of the first entry not yet looked at, excluded the
// attribute bits that make TakeNext pass over an entry.
struct TSearchRecX::State {
  std::vector<Entry> entries;
  std::size_t next = 0;
  std::uint32_t excluded = 0;
};

// The record's only friend, through which the file-local TakeNext reaches the private state.
struct SearchAccess {
  static std::unique_ptr<TSearchRecX::State>& state(TSearchRecX& rec) { return rec.state_; }
  static std::unique_ptr<TSearchRecX::State> NewState() {
    return std::make_unique<TSearchRecX::State>();
  }
};

// Defined here, as is the destructor, because the unique_ptr needs the complete State, which the
// header only declares.
TSearchRecX::TSearchRecX() = default;

TSearchRecX::~TSearchRecX() {
  if (g_open_search == this) g_open_search = nullptr;
}

TSearchRecX::TSearchRecX(const TSearchRecX& other)
    : time(other.time), size(other.size), attr(other.attr), name(other.name) {}

// Leaves state_ alone, so a search open on the assigned record carries on from where it was.
TSearchRecX& TSearchRecX::operator=(const TSearchRecX& other) {
  time = other.time;
  size = other.size;
  attr = other.attr;
  name = other.name;
  return *this;
}

namespace {

// Fills the record with the next entry that has no excluded bit; false when none is left.
bool TakeNext(TSearchRecX& rec) {
  auto& state = SearchAccess::state(rec);
  while (state->next < state->entries.size()) {
    const Entry& e = state->entries[state->next++];
    if (e.attr & state->excluded) continue;
    rec.time = e.time;
    rec.size = e.size;
    rec.attr = e.attr;
    rec.name = e.name;
    SetLastError(0);
    return true;
  }
  // Ending the search here frees the snapshot, so a further NextMatch finds no state and reports
  // the same error.
  SetLastError(kErrorNoMoreFiles);
  EndSearch(rec);
  return false;
}

}  // namespace

bool StartSearch(std::string_view pattern, std::uint32_t attr, TSearchRecX& rec) {
  if (g_open_search) EndSearch(*g_open_search);
  EndSearch(rec);
  auto state = SearchAccess::NewState();
  // With attr 16 (directories) this is 30 & ~16 = 14, so hidden, system and volume entries are
  // skipped. The read-only and archive bits never exclude an entry.
  state->excluded = (kAttrHidden | kAttrSystem | kAttrVolume | kAttrDirectory) & ~attr;
  std::uint32_t error = 0;
  if (!CollectEntries(pattern, state->entries, error)) {
    SetLastError(error);
    return false;
  }
  SearchAccess::state(rec) = std::move(state);
  // Must be set before TakeNext, which ends the search again when every match is excluded and then
  // clears this pointer.
  g_open_search = &rec;
  return TakeNext(rec);
}

bool NextMatch(TSearchRecX& rec) {
  if (!rec.searching()) {
    SetLastError(kErrorNoMoreFiles);
    return false;
  }
  return TakeNext(rec);
}

// May be called on a record with no search. The fields of the last found entry stay as they were.
void EndSearch(TSearchRecX& rec) {
  SearchAccess::state(rec).reset();
  if (g_open_search == &rec) g_open_search = nullptr;
}

bool FileExists(std::string_view path) {
  std::vector<Entry> entries;
  std::uint32_t error = 0;
  const bool found = CollectEntries(path, entries, error);
  SetLastError(found ? 0 : error);
  return found;
}

// Wildcards have no meaning here: the path is looked up as written. Only its last part is passed
// as the name, since that decides the hidden bit.
std::uint32_t FileAttributes(std::string_view path) {
  const std::string p = NativePath(path);
  const std::size_t slash = p.rfind('/');
  Entry e;
  if (!DescribeEntry(p, slash == std::string::npos ? p : p.substr(slash + 1), e)) {
    SetLastError(ErrorCodeFromErrno(errno));
    return kNoAttributes;
  }
  SetLastError(0);
  return e.attr;
}

namespace {

// Calls visit with each directory, ending in "/", until one call returns true. Blank parts are
// skipped and never stand for the current directory: "bin;;lib" visits "bin/" and "lib/".
template <class Visit>
bool ForEachListedDir(std::string_view dirs, Visit visit) {
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find_first_of(";:", start);
    if (end == std::string_view::npos) end = dirs.size();
    const std::string_view dir = dirs.substr(start, end - start);
    if (!Trim(dir).empty()) {
      std::string candidate = NativePath(Trim(dir));
      if (candidate.back() != '/') candidate += '/';
      if (visit(candidate)) return true;
    }
    start = end + 1;
  }
  return false;
}

bool IsFileNotDir(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The regular-file test is needed because X_OK also succeeds for a directory that may be searched.
bool IsRunnable(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// An empty path leaves LastError alone, so the not-found code that both lookups set at their start
// stands.
Text Found(const std::string& path) {
  if (path.empty()) return Text();
  SetLastError(0);
  return Text(path);
}

// own in the first listed directory where it fits.
template <class Fits>
Text FoundInListedDir(const std::string& own, std::string_view dirs, Fits fits) {
  std::string found;
  ForEachListedDir(dirs, [&](const std::string& dir) {
    if (!fits(dir + own)) return false;
    found = dir + own;
    return true;
  });
  return Found(found);
}

}  // namespace

Text SearchPath(std::string_view name, std::string_view dirs) {
  SetLastError(kErrorFileNotFound);
  if (name.empty()) return Text();
  const std::string own = NativePath(name);
  if (IsFileNotDir(own)) return Found(own);
  return FoundInListedDir(own, dirs, IsFileNotDir);
}

Text SearchProgram(std::string_view name, std::string_view dirs) {
  SetLastError(kErrorFileNotFound);
  if (name.empty()) return Text();
  const std::string own = NativePath(name);
  // A name with a slash never falls back to the list, even when it cannot be run.
  if (own.find('/') != std::string::npos) return IsRunnable(own) ? Found(own) : Text();
  return FoundInListedDir(own, dirs, IsRunnable);
}

}  // namespace kelmo
