#include "base/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/paths.h"
#include "base/system.h"

namespace kelmo {

// --- Packed DOS date and time.

std::uint32_t PackDosTime(const DosDateTime& t) {
  const std::uint32_t date =
      static_cast<std::uint32_t>(t.year - 1980) * 512u + t.month * 32u + t.day;
  const std::uint32_t time = t.hour * 2048u + t.minute * 32u + t.second / 2u;
  return ((date & 0xFFFFu) << 16) | (time & 0xFFFFu);
}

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

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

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
  const std::string folded_mask = AsciiUpperString(mask);
  while (const dirent* de = readdir(d.get())) {
    const std::string_view name(de->d_name);
    if (!MatchesDosMask(folded_mask, AsciiUpperString(name))) continue;
    Entry e;
    if (DescribeEntry(dir + std::string(name), name, e)) out.push_back(std::move(e));
  }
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

TSearchRecX* g_open_search = nullptr;

}  // namespace

bool MatchesDosMask(std::string_view mask, std::string_view name) {
  if (mask == "*.*" || mask == "*") return true;
  if (mask.ends_with(".*") && Glob(mask.substr(0, mask.size() - 2), name)) return true;
  return Glob(mask, name);
}

struct TSearchRecX::State {
  std::vector<Entry> entries;
  std::size_t next = 0;
  std::uint32_t excluded = 0;
};

struct SearchAccess {
  static std::unique_ptr<TSearchRecX::State>& state(TSearchRecX& rec) { return rec.state_; }
  static std::unique_ptr<TSearchRecX::State> NewState() {
    return std::make_unique<TSearchRecX::State>();
  }
};

TSearchRecX::TSearchRecX() = default;

TSearchRecX::~TSearchRecX() {
  if (g_open_search == this) g_open_search = nullptr;
}

TSearchRecX::TSearchRecX(const TSearchRecX& other)
    : time(other.time), size(other.size), attr(other.attr), name(other.name) {}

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
  SetLastError(kErrorNoMoreFiles);
  EndSearch(rec);
  return false;
}

}  // namespace

bool StartSearch(std::string_view pattern, std::uint32_t attr, TSearchRecX& rec) {
  if (g_open_search) EndSearch(*g_open_search);
  EndSearch(rec);
  auto state = SearchAccess::NewState();
  state->excluded = (kAttrHidden | kAttrSystem | kAttrVolume | kAttrDirectory) & ~attr;
  std::uint32_t error = 0;
  if (!CollectEntries(pattern, state->entries, error)) {
    SetLastError(error);
    return false;
  }
  SearchAccess::state(rec) = std::move(state);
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

bool IsRunnable(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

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
  if (own.find('/') != std::string::npos) return IsRunnable(own) ? Found(own) : Text();
  return FoundInListedDir(own, dirs, IsRunnable);
}

std::int64_t DiskFreeBytes(int /*drive*/) {
  struct statvfs vfs {};
  if (statvfs(".", &vfs) != 0) return -1;
  return static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
}

std::int64_t DiskSizeBytes(int /*drive*/) {
  struct statvfs vfs {};
  if (statvfs(".", &vfs) != 0) return -1;
  return static_cast<std::int64_t>(vfs.f_blocks) * static_cast<std::int64_t>(vfs.f_frsize);
}

namespace {

bool Checked(bool ok) {
  SetLastError(ok ? 0 : ErrorCodeFromErrno(errno));
  return ok;
}

WriteFunction g_write = nullptr;

ssize_t CallWrite(int fd, const void* data, std::size_t size) {
  return g_write ? g_write(fd, data, size) : ::write(fd, data, size);
}

// Takes O_NONBLOCK off again once the open did not hang.
bool Blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// Why the open file at fd is not taken; 0 when it is (the descriptor then blocks again).
int RefusedBecause(int fd, bool regular_only, struct stat& st) {
  if (::fstat(fd, &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  // O_NONBLOCK has no effect on a regular file; only the others block again.
  if (S_ISREG(st.st_mode)) return 0;
  if (regular_only) return EACCES;
  if (!Blocking(fd)) return errno;
  return 0;
}

// O_NONBLOCK keeps the open from hanging on a FIFO (or a device that waits for a carrier).
int OpenChecked(const std::string& native, int flags, unsigned mode, bool regular_only,
                struct stat* status = nullptr) {
  const int fd = RetryOnInterrupt([&] {
    return ::open(native.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                  static_cast<mode_t>(mode));
  });
  if (fd < 0) return -1;
  struct stat st {};
  if (const int why = RefusedBecause(fd, regular_only, status ? *status : st)) {
    ::close(fd);
    errno = why;
    return -1;
  }
  return fd;
}

// An existing regular file, never a FIFO, device or directory.
int OpenRegular(const std::string& native, int access) {
  return OpenChecked(native, access, 0, true);
}

// A file to write (O_CREAT) is created when missing and is never a directory; a FIFO with
// nobody reading it is refused (ENXIO) instead of hanging, devices such as /dev/null are
// written. Anything else is opened as an existing regular file.
int OpenWithFlags(const std::string& name, int flags, unsigned mode = 0666,
                  struct stat* status = nullptr) {
  const std::string native = NativePath(name);
  if ((flags & O_ACCMODE) != O_RDONLY && (flags & O_CREAT)) {
    return OpenChecked(native, flags, mode, false, status);
  }
  return OpenChecked(native, flags & O_ACCMODE, 0, true, status);
}

}  // namespace

namespace {

bool WriteCounted(int fd, const void* data, std::size_t size, std::size_t& done) {
  const char* p = static_cast<const char*>(data);
  done = 0;
  while (done < size) {
    const ssize_t n = RetryOnInterrupt([&] { return CallWrite(fd, p + done, size - done); });
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool WriteAll(int fd, const void* data, std::size_t size) {
  std::size_t done = 0;
  return WriteCounted(fd, data, size, done);
}

void SetWriteFunctionForTesting(WriteFunction write) {
  g_write = write;
}

int OpenInputFile(std::string_view path) {
  return OpenRegular(NativePath(path), O_RDONLY);
}

void IgnoreFileSizeSignal() {
  ::signal(SIGXFSZ, SIG_IGN);
}

bool NameTaken(std::string_view path) {
  struct stat st {};
  if (lstat(NativePath(path).c_str(), &st) == 0) {
    SetLastError(0);
    return true;
  }
  Checked(false);
  return false;
}

bool PathExists(std::string_view path) {
  return Checked(access(NativePath(path).c_str(), F_OK) == 0);
}

bool RegularFileMode(std::string_view path, unsigned& mode) {
  struct stat st {};
  if (lstat(NativePath(path).c_str(), &st) != 0) return Checked(false);
  if (!S_ISREG(st.st_mode)) {
    SetLastError(kErrorAccessDenied);
    return false;
  }
  mode = st.st_mode & 07777;
  SetLastError(0);
  return true;
}

bool WritableDirectory(std::string_view path) {
  const std::string p = NativePath(path);
  struct stat st {};
  if (stat(p.c_str(), &st) != 0) return Checked(false);
  if (!S_ISDIR(st.st_mode)) return Checked((errno = ENOTDIR, false));
  return Checked(access(p.c_str(), W_OK | X_OK) == 0);
}

bool ReadableDirectory(std::string_view path, int& error) {
  const std::string p = path.empty() ? std::string(".") : NativePath(path);
  // O_DIRECTORY refuses a FIFO or device before the open could block on it.
  const int fd = open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  error = 0;
  if (fd < 0) {
    error = errno;
  } else {
    close(fd);
    if (access(p.c_str(), X_OK) != 0) error = errno;
  }
  if (error != 0) errno = error;
  return Checked(error == 0);
}

bool CreatePrivateDir(std::string_view path) {
  return Checked(mkdir(NativePath(path).c_str(), 0700) == 0);
}

bool EraseFile(std::string_view path) {
  return Checked(unlink(NativePath(path).c_str()) == 0);
}

bool RenameFile(std::string_view from, std::string_view to) {
  return Checked(rename(NativePath(from).c_str(), NativePath(to).c_str()) == 0);
}

bool RemoveDir(std::string_view path) {
  return Checked(rmdir(NativePath(path).c_str()) == 0);
}

bool LinkFile(std::string_view existing, std::string_view new_name) {
  return Checked(link(NativePath(existing).c_str(), NativePath(new_name).c_str()) == 0);
}

// --- Text files.

namespace {

constexpr char kCtrlZ = '\x1A';

bool IsEndMarkTail(char c) {
  return c == kCtrlZ || c == '\r' || c == '\n';
}

}  // namespace

TextFile::~TextFile() {
  Close();
}

void TextFile::SetBufferSize(std::size_t bytes) {
  buffer_size_ = std::max<std::size_t>(bytes, 16);
}

void TextFile::Attach(int fd, bool writing) {
  fd_ = fd;
  writing_ = writing;
  at_end_ = after_cr_ = false;
  error_ = 0;
  if (buffer_.size() != buffer_size_) buffer_.assign(buffer_size_, '\0');
  pos_ = len_ = 0;
  buffer_offset_ = ordinary_until_ = 0;
  hash_ = ContentHash();
  hash_complete_ = false;
  opened_ = FileIdentity();
}

bool TextFile::Open(int flags, struct stat* status) {
  Close();
  SetLastError(0);
  if (name_.empty()) return Checked((errno = ENOENT, false));
  struct stat st {};
  if (!status) status = &st;
  const int fd = OpenWithFlags(name_, flags, 0666, status);
  if (fd < 0) return Checked(false);
  Attach(fd, (flags & O_ACCMODE) != O_RDONLY);
  if (hashing_) opened_ = IdentityOfStat(*status, WallClockSeconds());
  return true;
}

// Opened for reading too, so the last byte can be looked at; a list this user may only write
// is appended to as it is.
// A link is followed only as WriteTarget says, and the file it led to is opened itself.
bool TextFile::OpenAppendOnFreshLine() {
  std::string target;
  if (!WriteTarget(name_, target)) return false;
  const std::string given = name_;
  name_ = target;
  struct stat st {};
  bool opened = Open(O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW, &st);
  if (!opened && LastError() == kErrorAccessDenied) {
    opened = Open(O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW);
    st.st_size = 0;
  }
  name_ = given;
  if (!opened) return false;
  char last = '\n';
  if (st.st_size > 0 &&
      RetryOnInterrupt([&] { return ::pread(fd_, &last, 1, st.st_size - 1); }) != 1) {
    last = '\n';
  }
  return last == '\n' || last == '\r' || Write(line_end_);
}

bool TextFile::Fill() {
  if (at_end_ || writing_ || fd_ < 0) return false;
  buffer_offset_ += len_;
  pos_ = len_ = 0;
  const ssize_t n = RetryOnInterrupt([&] { return ::read(fd_, buffer_.data(), buffer_.size()); });
  if (n <= 0) {
    if (n < 0) {
      error_ = errno;
      Checked(false);
    } else {
      hash_complete_ = true;  // every byte of the file went through Fill
    }
    at_end_ = true;
    return false;
  }
  len_ = static_cast<std::size_t>(n);
  if (hashing_ && !hash_complete_) hash_.Update(buffer_.data(), len_);
  return true;
}

// The Ctrl-Z at buffer_[pos] ends the file when only Ctrl-Z bytes and line ends follow it.
// The rest of the file is looked at by position, so reading goes on where it was; what was
// found is kept, so a file of many Ctrl-Z bytes is still looked at once.
bool TextFile::EndMarkAt(std::size_t pos) {
  const std::uint64_t at = buffer_offset_ + pos;
  if (at < ordinary_until_) return false;
  for (std::size_t i = pos + 1; i < len_; ++i) {
    if (!IsEndMarkTail(buffer_[i])) {
      ordinary_until_ = buffer_offset_ + i;
      return false;
    }
  }
  char chunk[4096];
  std::uint64_t offset = buffer_offset_ + len_;
  for (;;) {
    const ssize_t n = RetryOnInterrupt(
        [&] { return ::pread(fd_, chunk, sizeof chunk, static_cast<off_t>(offset)); });
    // A failing read is left to the reading itself to report.
    if (n < 0) return false;
    if (n == 0) return true;
    for (ssize_t i = 0; i < n; ++i) {
      if (!IsEndMarkTail(chunk[i])) {
        ordinary_until_ = offset + static_cast<std::uint64_t>(i);
        return false;
      }
    }
    offset += static_cast<std::uint64_t>(n);
  }
}

// A CR that ended the last line takes a LF right behind it along. False at the end.
bool TextFile::SkipLfAfterCr() {
  if (pos_ == len_ && !Fill()) return false;
  if (after_cr_) {
    after_cr_ = false;
    if (buffer_[pos_] == '\n' && ++pos_ == len_ && !Fill()) return false;
  }
  return true;
}

bool TextFile::Eof() {
  if (fd_ < 0 || writing_) return true;
  if (!SkipLfAfterCr()) return true;
  if (buffer_[pos_] == kCtrlZ && EndMarkAt(pos_)) {
    at_end_ = true;
    pos_ = len_;
    return true;
  }
  return false;
}

namespace {

// How many bytes from the start are all above 0x1A (none can end a line), eight at a time: a
// table is tens of megabytes of such bytes.
std::size_t SkipOrdinaryBytes(const char* p, std::size_t n) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t v;
    std::memcpy(&v, p + i, sizeof v);
    // A byte below 0x1B is the lowest to borrow and keeps its high bit; ~v leaves out the
    // bytes that had theirs already.
    if ((v - kOnes * 0x1B) & ~v & kHigh) break;
  }
  return i;
}

}  // namespace

TextFile::LineStatus TextFile::ReadLine(std::string_view& line, std::size_t max) {
  line = {};
  if (fd_ < 0 || writing_) return LineStatus::kEnd;
  line_.clear();
  bool started = false;  // a byte of this line has been taken
  for (;;) {
    if (!SkipLfAfterCr()) break;
    const char* start = buffer_.data() + pos_;
    const std::size_t avail = len_ - pos_;
    std::size_t i = SkipOrdinaryBytes(start, avail);
    bool end_mark = false;
    for (; i < avail; ++i) {
      const char c = start[i];
      // All three stop bytes are below 0x1B: one test passes every other byte.
      if (static_cast<unsigned char>(c) > 0x1A) continue;
      if (c == '\n' || c == '\r') break;
      if (c == kCtrlZ && EndMarkAt(pos_ + i)) {
        end_mark = true;
        break;
      }
    }
    if (i == avail) {
      // The line goes on in the next piece of the file.
      if (line_.size() < max) line_.append(start, std::min(i, max - line_.size()));
      started = true;
      pos_ = len_;
      continue;
    }
    if (end_mark) {
      at_end_ = true;
      pos_ = len_;
      if (!started && i == 0) return LineStatus::kEnd;
    } else {
      after_cr_ = start[i] == '\r';
      pos_ += i + 1;
    }
    if (!started) {
      line = std::string_view(start, std::min(i, max));
      return LineStatus::kLine;
    }
    if (line_.size() < max) line_.append(start, std::min(i, max - line_.size()));
    line = line_;
    return LineStatus::kLine;
  }
  if (error_ != 0) return LineStatus::kError;
  if (!started) return LineStatus::kEnd;
  line = line_;
  return LineStatus::kLine;
}

bool TextFile::ReadLine(Text& line) {
  std::string_view view;
  const bool ok = ReadLine(view, Text::kMax) == LineStatus::kLine;
  line = view;
  return ok;
}

bool TextFile::ReadLine(std::string& line) {
  std::string_view view;
  const bool ok = ReadLine(view, std::string::npos) == LineStatus::kLine;
  line.assign(view);
  return ok;
}

bool TextFile::Identify(std::uint64_t& device, std::uint64_t& inode) const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return false;
  device = static_cast<std::uint64_t>(st.st_dev);
  inode = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

bool TextFile::ContentIdentity(FileIdentity& out) {
  out = FileIdentity();
  if (fd_ < 0 || writing_ || !hashing_ || error_ != 0) return false;
  out = opened_;
  // Bytes not read yet are not what the reader took in; only the tail behind an end-of-file
  // mark is, once it is nothing but that mark.
  if (!at_end_) return true;
  bool tail_is_mark = true;
  if (!hash_complete_) {
    std::vector<char> chunk(1 << 16);
    auto offset = static_cast<off_t>(buffer_offset_ + len_);
    for (;;) {
      const ssize_t n =
          RetryOnInterrupt([&] { return ::pread(fd_, chunk.data(), chunk.size(), offset); });
      if (n < 0) {
        error_ = errno;
        return Checked(false);
      }
      if (n == 0) break;
      const auto got = static_cast<std::size_t>(n);
      // Something else behind the mark was written after the reader looked.
      if (!std::all_of(chunk.begin(), chunk.begin() + n, IsEndMarkTail)) tail_is_mark = false;
      hash_.Update(chunk.data(), got);
      offset += n;
    }
    hash_complete_ = true;
  }
  if (tail_is_mark) {
    out.digest_known = true;
    out.digest = hash_.Digest();
    out.digest_size = hash_.Size();
  }
  return true;
}

bool TextFile::FlushOut() {
  const std::size_t n = len_;
  len_ = 0;
  if (n == 0 || error_ != 0) return error_ == 0 || Checked((errno = error_, false));
  if (!WriteAll(fd_, buffer_.data(), n)) {
    error_ = errno;
    return Checked(false);
  }
  if (hashing_) hash_.Update(buffer_.data(), n);
  return true;
}

bool TextFile::Write(std::string_view text) {
  if (fd_ < 0 || !writing_) return Checked((errno = EBADF, false));
  if (error_ != 0) return Checked((errno = error_, false));
  while (!text.empty()) {
    const std::size_t n = std::min(text.size(), buffer_.size() - len_);
    std::memcpy(buffer_.data() + len_, text.data(), n);
    len_ += n;
    text.remove_prefix(n);
    if (len_ == buffer_.size() && !FlushOut()) return false;
  }
  return true;
}

bool TextFile::WriteLine(std::string_view text) {
  return Write(text) && Write(line_end_);
}

bool TextFile::Close() {
  if (fd_ < 0) return true;
  bool ok = !writing_ || FlushOut();
  if (::close(fd_) != 0 && ok) ok = Checked(false);
  fd_ = -1;
  writing_ = false;
  pos_ = len_ = 0;
  return ok;
}

bool OpenForReading(TextFile& file, std::string_view name) {
  file.Assign(name);
  return file.Open(O_RDONLY);
}

bool CreateText(TextFile& file) {
  return file.Open(O_WRONLY | O_CREAT | O_TRUNC);
}
bool OpenAppend(TextFile& file) {
  return file.Open(O_WRONLY | O_CREAT | O_APPEND);
}
bool OpenAppendOnFreshLine(TextFile& file) {
  return file.OpenAppendOnFreshLine();
}

bool CloseFile(TextFile& file) {
  SetLastError(0);
  return file.Close();
}

bool EraseFile(TextFile& file) {
  CloseFile(file);
  return EraseFile(file.name());
}

// --- Binary files.

BinaryFile::~BinaryFile() {
  if (fd_ >= 0) close(fd_);
}

bool BinaryFile::Open(std::string_view name, std::size_t record_size, int flags, unsigned mode) {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  name_ = std::string(name);
  record_size_ = std::max<std::size_t>(record_size, 1);
  const int fd = OpenWithFlags(name_, flags, mode);
  if (fd < 0) return Checked(false);
  fd_ = fd;
  return Checked(true);
}

std::int64_t BinaryFile::Position() const {
  if (fd_ < 0) return -1;
  const off_t pos = lseek(fd_, 0, SEEK_CUR);
  return pos < 0 ? -1 : static_cast<std::int64_t>(pos) / static_cast<std::int64_t>(record_size_);
}

std::int64_t BinaryFile::Size() const {
  struct stat st {};
  if (fd_ < 0 || fstat(fd_, &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size) / static_cast<std::int64_t>(record_size_);
}

bool BinaryFile::Seek(std::int64_t record) {
  if (fd_ < 0 || record < 0) return Checked((errno = EINVAL, false));
  return Checked(lseek(fd_, static_cast<off_t>(record * static_cast<std::int64_t>(record_size_)),
                       SEEK_SET) >= 0);
}

bool BinaryFile::SyncToDisk() {
  if (fd_ < 0) return Checked((errno = EBADF, false));
  return Checked(::fsync(fd_) == 0);
}

bool OpenBinaryForReading(BinaryFile& file, std::string_view name, std::size_t record_size,
                          int mode) {
  const int access_mode = mode == 1 ? O_WRONLY : mode == 2 ? O_RDWR : O_RDONLY;
  return file.Open(name, record_size, access_mode);
}

bool OpenRegularForReading(BinaryFile& file, std::string_view name, std::size_t record_size) {
  return file.Open(name, record_size, O_RDONLY);
}

bool CreateBinary(BinaryFile& file, std::string_view name, std::size_t record_size) {
  return file.Open(name, record_size, O_RDWR | O_CREAT | O_TRUNC);
}

bool CreateBinaryNew(BinaryFile& file, std::string_view name, std::size_t record_size,
                     unsigned mode) {
  return file.Open(name, record_size, O_RDWR | O_CREAT | O_EXCL, mode);
}

bool CreateBinaryPrivate(BinaryFile& file, std::string_view name, std::size_t record_size) {
  // O_EXCL never follows a link at the name, not even one that points nowhere.
  return file.Open(name, record_size, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
}

bool CloseFile(BinaryFile& file) {
  if (file.fd_ < 0) return Checked((errno = EBADF, false));
  const bool ok = close(file.fd_) == 0;
  file.fd_ = -1;
  return Checked(ok);
}

bool ReadBlock(BinaryFile& file, void* buffer, std::size_t count, std::size_t* transferred) {
  const std::size_t want = count * file.record_size_;
  std::size_t got = 0;
  bool ok = file.fd_ >= 0;
  if (!ok) errno = EBADF;
  while (ok && got < want) {
    const ssize_t n = RetryOnInterrupt(
        [&] { return ::read(file.fd_, static_cast<char*>(buffer) + got, want - got); });
    if (n < 0) ok = false;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (transferred) *transferred = got / file.record_size_;
  if (!ok) return Checked(false);
  SetLastError(0);
  return got == want;
}

bool WriteBlock(BinaryFile& file, const void* buffer, std::size_t count, std::size_t* transferred) {
  const std::size_t want = count * file.record_size_;
  std::size_t done = 0;
  bool ok = file.fd_ >= 0;
  if (!ok) errno = EBADF;
  if (ok) ok = WriteCounted(file.fd_, buffer, want, done);
  if (transferred) *transferred = done / file.record_size_;
  return Checked(ok);
}

std::uint32_t ExeImageSize(BinaryFile& file) {
  unsigned char head[6] = {};
  // Read by position so the caller's place in the file stays where it was.
  if (file.fd_ < 0 || pread(file.fd_, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) {
    return 0;
  }
  const std::uint32_t last = head[2] | (head[3] << 8);
  const std::uint32_t pages = head[4] | (head[5] << 8);
  if (pages < 1 || pages > 1250) return 0;
  const std::uint32_t length = (pages - 1) * 512u + (last == 0 ? 512u : last);
  struct stat st {};
  if (fstat(file.fd_, &st) != 0 || st.st_size < static_cast<off_t>(length)) return 0;
  return length;
}

// --- Replacing a file as a whole.

struct ReplaceAccess {
  static void Attach(TextFile& file, int fd) { file.Attach(fd, true); }
  static bool Flush(TextFile& file) { return file.FlushOut(); }
  static bool Close(TextFile& file) { return file.Close(); }
  static const ContentHash& Hash(const TextFile& file) { return file.hash_; }
};

namespace {

// A descriptor closed at scope end.
class OwnedFd {
 public:
  explicit OwnedFd(int fd = -1) : fd_(fd) {}
  ~OwnedFd() { Reset(); }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  int get() const { return fd_; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
  // Closes now; false when the close reported an error.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || close(fd) == 0;
  }

 private:
  int fd_;
};

constexpr std::size_t kReplaceBuffer = 1 << 16;
constexpr int kLockWaitMs = 60000;
constexpr int kLockPollMs = 20;
constexpr int kMaxLinkHops = 40;

void (*g_before_install_hook)() = nullptr;

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Beside(const std::string& path, std::string_view name) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string(name);
  return path.substr(0, slash + 1) + std::string(name);
}

// The kernel's protected-symlinks rule: a link is trusted when it is ours or belongs to the
// owner of its directory; anyone else's may have been planted to redirect our write.
bool LinkTrusted(const std::string& link, const struct stat& st) {
  if (st.st_uid == ::geteuid()) return true;
  struct stat dir {};
  return ::stat(DirectoryOf(link).c_str(), &dir) == 0 && dir.st_uid == st.st_uid;
}

std::string LinkText(const std::string& link) {
  std::vector<char> buf(PATH_MAX + 1);
  const ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  std::string to(buf.data(), static_cast<std::size_t>(n));
  return to.front() == '/' ? to : Beside(link, to);
}

// The lock file of a directory, and the directory held open for the final sync.
class DirectoryLock {
 public:
  explicit DirectoryLock(const std::string& dir)
      : dir_(RetryOnInterrupt(
            [&] { return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); })) {}
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  // False when another holder kept the lock for the whole wait (errno EWOULDBLOCK) or the
  // lock file is not a regular file (kLock). A directory where no lock file can be made or
  // opened, or a file system without locks, stays unlocked: refusing would make the file
  // unsaveable, and whoever cannot open the lock file cannot replace the file either.
  bool Acquire(ReplaceResult::Step& step) {
    step = ReplaceResult::Step::kLock;
    if (dir_.get() < 0) return true;
    lock_.Reset(RetryOnInterrupt([&] {
      return ::openat(dir_.get(), std::string(kLockFileName).c_str(),
                      O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0660);
    }));
    if (lock_.get() < 0) return errno == EACCES || errno == EPERM || errno == EROFS;
    struct stat st {};
    if (::fstat(lock_.get(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) return (errno = EINVAL, false);
    // Only an empty file of one name can be one we made: a hard link planted at the lock
    // name to another file of ours must not get its mode changed.
    if (st.st_uid == ::geteuid() && st.st_nlink == 1 && st.st_size == 0) KeepPrivate(st);
    step = ReplaceResult::Step::kCreate;
    return Wait();
  }
  void Sync() {
    if (dir_.get() >= 0) ::fsync(dir_.get());
  }

 private:
  // Owner and group of the directory only; the umask would keep the group out.
  void KeepPrivate(const struct stat& st) {
    struct stat dir {};
    if (::fstat(dir_.get(), &dir) == 0 && dir.st_gid != st.st_gid)
      (void)::fchown(lock_.get(), static_cast<uid_t>(-1), dir.st_gid);
    if ((st.st_mode & 07777) != 0660) (void)::fchmod(lock_.get(), 0660);
  }
  bool Wait() {
    for (int waited = 0;; waited += kLockPollMs) {
      if (::flock(lock_.get(), LOCK_EX | LOCK_NB) == 0) return true;
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) return true;
      if (waited >= kLockWaitMs) {
        errno = EWOULDBLOCK;
        return false;
      }
      ::usleep(kLockPollMs * 1000);
    }
  }

  OwnedFd dir_;
  OwnedFd lock_;  // closing it releases the lock
};

// The old file's owner, group and mode for the new one: the owner first, since a change of
// owner clears the setuid and setgid bits. False when not all of them could be given.
bool TakeAttributes(int fd, const struct stat& old) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return false;
  if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
    // Another user's file keeps at least its group when this user belongs to it.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0)
      (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  }
  const mode_t mode = old.st_mode & 07777;
  (void)::fchmod(fd, mode);
  // The kernel drops a setgid bit silently for a group the user is not in: look again.
  if (::fstat(fd, &now) != 0) return false;
  return now.st_uid == old.st_uid && now.st_gid == old.st_gid && (now.st_mode & 07777) == mode;
}

ReplaceResult Failure(ReplaceResult::Step step, int error) {
  ReplaceResult r;
  r.failed = step;
  r.error = error;
  return r;
}

// The temporary file, created anew under the first name the options allow.
int CreateTemporary(const std::string& path, const ReplaceOptions& options, bool have_old,
                    std::string& temp) {
  errno = EINVAL;
  for (const std::string& name : options.temp_names) {
    temp = Beside(path, name);
    if (temp == path) continue;
    // A stale file is removed by name: unlink never follows a link, so a planted one only
    // loses its name.
    if (options.stale_temp_removed && ::unlink(temp.c_str()) != 0 && errno != ENOENT) return -1;
    // Without an old file the new one gets the usual mode under the umask; with one, it stays
    // private until it has the old file's attributes.
    const int fd = RetryOnInterrupt([&] {
      return ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                    have_old ? 0600 : 0666);
    });
    if (fd >= 0 || options.stale_temp_removed || errno != EEXIST) return fd;
  }
  return -1;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when both regular files hold the same bytes.
bool SameBytes(const std::string& a, const std::string& b) {
  OwnedFd fa(OpenChecked(a, O_RDONLY | O_NOFOLLOW, 0, true));
  OwnedFd fb(OpenChecked(b, O_RDONLY | O_NOFOLLOW, 0, true));
  struct stat sa {
  }, sb{};
  if (fa.get() < 0 || fb.get() < 0 || ::fstat(fa.get(), &sa) != 0 || ::fstat(fb.get(), &sb) != 0)
    return false;
  if (sa.st_size != sb.st_size) return false;
  std::vector<char> ba(1 << 16), bb(1 << 16);
  for (;;) {
    const ssize_t na = RetryOnInterrupt([&] { return ::read(fa.get(), ba.data(), ba.size()); });
    if (na < 0) return false;
    if (na == 0) return RetryOnInterrupt([&] { return ::read(fb.get(), bb.data(), 1); }) == 0;
    std::size_t got = 0;
    while (got < static_cast<std::size_t>(na)) {
      const ssize_t nb = RetryOnInterrupt(
          [&] { return ::read(fb.get(), bb.data() + got, static_cast<std::size_t>(na) - got); });
      if (nb <= 0) return false;
      got += static_cast<std::size_t>(nb);
    }
    if (std::memcmp(ba.data(), bb.data(), got) != 0) return false;
  }
}

bool Exchange(const std::string& a, const std::string& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

// The file system cannot exchange: the rename of today is used.
bool NoExchange(int error) {
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// After the exchange the old file stands under temp. Answers the failed step.
ReplaceResult::Step AfterExchange(const std::string& path, const std::string& temp,
                                  const struct stat& made, const ReplaceOptions& options) {
  struct stat out {};
  const bool regular = ::lstat(temp.c_str(), &out) == 0 && S_ISREG(out.st_mode);
  if (regular && options.came_out_ok(temp)) {
    if (options.keep_old) options.keep_old(temp);
    ::unlink(temp.c_str());
    return ReplaceResult::Step::kNone;
  }
  // Another program put its file in place meanwhile: it goes back, ours comes out.
  if (!Exchange(temp, path)) {
    if (options.keep_old) options.keep_old(temp);
    ::unlink(temp.c_str());
    return ReplaceResult::Step::kNone;
  }
  struct stat back {};
  if (::lstat(temp.c_str(), &back) == 0 && !SameFile(back, made) && options.keep_old) {
    // Yet another file came in before the swap back: it is kept, never removed.
    options.keep_old(temp);
  }
  ::unlink(temp.c_str());
  return ReplaceResult::Step::kCheck;
}

// Puts the written temporary file in place; answers the failed step and its errno.
ReplaceResult::Step Install(const std::string& path, const std::string& temp, bool have_old,
                            const struct stat& made, const ReplaceOptions& options, int& error) {
  if (g_before_install_hook) g_before_install_hook();
  if (have_old && options.came_out_ok) {
    if (Exchange(temp, path)) return AfterExchange(path, temp, made, options);
    if (!NoExchange(errno)) {
      error = errno;
      ::unlink(temp.c_str());
      return ReplaceResult::Step::kInstall;
    }
  }
  if (options.keep_old) options.keep_old(path);
  bool renamed = false;
  if (!have_old && options.came_out_ok) {
    // Where there was no file, none that came meanwhile is replaced.
    renamed = ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0;
    if (!renamed && NoExchange(errno)) renamed = ::rename(temp.c_str(), path.c_str()) == 0;
  } else {
    renamed = ::rename(temp.c_str(), path.c_str()) == 0;
  }
  if (renamed) return ReplaceResult::Step::kNone;
  error = errno;
  ::unlink(temp.c_str());
  return error == EEXIST ? ReplaceResult::Step::kCheck : ReplaceResult::Step::kInstall;
}

void NoteInstalled(ReplaceResult& result, const std::string& path, struct stat made,
                   const ContentHash& hash) {
  struct stat now {};
  // When another program's file took the place already, ours keeps its own times and
  // inode, so that file does not pass for ours on the next look.
  if (::stat(path.c_str(), &now) == 0 && SameFile(now, made)) made = now;
  result.installed = IdentityOfStat(made, WallClockSeconds());
  result.installed.digest_known = true;
  result.installed.digest = hash.Digest();
  result.installed.digest_size = hash.Size();
}

}  // namespace

bool WriteTarget(std::string_view given, std::string& target) {
  const std::string path = NativePath(given);
  target = path;
  std::string at = path;
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    if (hops == kMaxLinkHops) return Checked((errno = ELOOP, false));
    if (!LinkTrusted(at, st)) return Checked((errno = EACCES, false));
    at = LinkText(at);
    if (at.empty()) return Checked(true);
  }
  if (at == path) return Checked(true);
  char* real = ::realpath(at.c_str(), nullptr);
  if (!real) return Checked(true);  // a dangling link is replaced itself
  target = real;
  std::free(real);
  return Checked(true);
}

std::string ReplacementTarget(std::string_view given) {
  std::string target;
  WriteTarget(given, target);
  return target;
}

std::vector<std::string> TemporaryNamesFor(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  const std::string stem(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
  std::vector<std::string> names{stem + ".$$$", stem + ".tmp", stem + ".tm"};
  for (int i = 0; i < 100; ++i) {
    names.push_back(stem + ".$" + static_cast<char>('0' + i / 10) +
                    static_cast<char>('0' + i % 10));
  }
  return names;
}

void SetBeforeInstallHookForTesting(void (*hook)()) {
  g_before_install_hook = hook;
}

ReplaceResult ReplaceFile(std::string_view given_path, const ContentWriter& write,
                          const ReplaceOptions& options) {
  using Step = ReplaceResult::Step;
  std::string path;
  if (!WriteTarget(given_path, path)) return Failure(Step::kLink, errno);
  DirectoryLock lock(DirectoryOf(path));
  Step lock_step = Step::kLock;
  if (!lock.Acquire(lock_step)) return Failure(lock_step, errno);

  struct stat old {};
  const bool have_old = ::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  std::string temp;
  const int fd = CreateTemporary(path, options, have_old, temp);
  if (fd < 0) return Failure(Step::kCreate, errno);

  TextFile out;
  out.SetBufferSize(kReplaceBuffer);
  out.SetContentHashing(true);
  ReplaceAccess::Attach(out, fd);
  const auto fail = [&](Step step, int error) {
    ReplaceAccess::Close(out);
    ::unlink(temp.c_str());
    return Failure(step, error);
  };
  const bool written = write(out) && ReplaceAccess::Flush(out);
  if (!written) return fail(Step::kWrite, out.error() ? out.error() : errno ? errno : EIO);
  if (::fsync(fd) != 0) return fail(Step::kWrite, errno);
  ReplaceResult result;
  if (have_old) result.attributes_kept = TakeAttributes(fd, old);
  // The new file as it goes in place; the rename changes its ctime, which is taken after it.
  struct stat made {};
  const bool known = ::fstat(fd, &made) == 0;
  const ContentHash hash = ReplaceAccess::Hash(out);
  if (!ReplaceAccess::Close(out)) return fail(Step::kWrite, errno);

  if (options.may_install && !options.may_install(path)) return fail(Step::kCheck, 0);
  if (have_old && options.same_bytes_kept && SameBytes(temp, path)) {
    ::unlink(temp.c_str());
    struct stat now {};
    result.unchanged = true;
    result.attributes_kept = true;
    if (known && ::stat(path.c_str(), &now) == 0) NoteInstalled(result, path, now, hash);
    return result;
  }
  int error = 0;
  const Step installed = Install(path, temp, have_old, made, options, error);
  if (installed != Step::kNone) return Failure(installed, error);
  lock.Sync();
  if (known) NoteInstalled(result, path, made, hash);
  return result;
}

ReplaceResult ReplaceFile(std::string_view path, std::string_view temp_name,
                          const ContentWriter& write, const std::function<void()>& before_install,
                          const std::function<bool()>& may_install) {
  ReplaceOptions options;
  options.temp_names = {std::string(temp_name)};
  if (before_install) options.keep_old = [&](const std::string&) { before_install(); };
  if (may_install) options.may_install = [&](const std::string&) { return may_install(); };
  return ReplaceFile(path, write, options);
}

bool IdentifyFile(std::string_view path, FileIdentity& out) {
  out = FileIdentity();
  struct stat st {};
  if (::stat(NativePath(path).c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      SetLastError(0);
      return true;
    }
    return Checked(false);
  }
  out = IdentityOfStat(st, WallClockSeconds());
  SetLastError(0);
  return true;
}

namespace {

// The hash of a regular file's bytes and their count; false when it cannot be read.
bool HashOfFile(std::string_view path, std::uint64_t& digest, std::uint64_t& size) {
  const int fd = OpenInputFile(path);
  if (fd < 0) return false;
  ContentHash hash;
  std::vector<char> chunk(1 << 16);
  bool ok = true;
  for (;;) {
    const ssize_t n = RetryOnInterrupt([&] { return ::read(fd, chunk.data(), chunk.size()); });
    if (n < 0) ok = false;
    if (n <= 0) break;
    hash.Update(chunk.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  digest = hash.Digest();
  size = hash.Size();
  return ok;
}

}  // namespace

FileChange CompareWithFile(const FileIdentity& known, std::string_view path) {
  FileIdentity now;
  if (!IdentifyFile(path, now)) return FileChange::kChanged;
  if (!now.exists) return known.exists ? FileChange::kDeleted : FileChange::kSame;
  if (!known.exists) return FileChange::kCreated;
  if (!known.recent && known.SameMetadata(now)) return FileChange::kSame;
  if (!known.digest_known || !now.regular || now.size != known.digest_size) {
    return FileChange::kChanged;
  }
  std::uint64_t digest = 0;
  std::uint64_t size = 0;
  if (!HashOfFile(path, digest, size)) return FileChange::kChanged;
  return digest == known.digest && size == known.digest_size ? FileChange::kSame
                                                             : FileChange::kChanged;
}

std::uint32_t ExeImageSizeOf(const unsigned char (&head)[6], std::int64_t size) {
  const std::uint32_t last = head[2] | (head[3] << 8);
  const std::uint32_t pages = head[4] | (head[5] << 8);
  if (pages < 1 || pages > 1250) return 0;
  const std::uint32_t length = (pages - 1) * 512u + (last == 0 ? 512u : last);
  return size < static_cast<std::int64_t>(length) ? 0 : length;
}

// --- Text-file slots.

namespace {

struct SlotPool {
  std::array<TextFile, kTextSlots> files;
  std::array<bool, kTextSlots> used{};
};

SlotPool& Pool() {
  static SlotPool pool;
  return pool;
}

void Release(TextFile* file) {
  if (!file) return;
  SlotPool& pool = Pool();
  const auto index = static_cast<std::size_t>(file - pool.files.data());
  if (index >= pool.files.size()) return;
  const std::uint32_t kept = LastError();
  CloseFile(*file);  // errors ignored
  SetLastError(kept);
  file->Assign({});
  pool.used[index] = false;
}

}  // namespace

TextSlot::~TextSlot() {
  Release(file_);
}

TextSlot::TextSlot(TextSlot&& other) noexcept : file_(other.file_) {
  other.file_ = nullptr;
}

TextSlot& TextSlot::operator=(TextSlot&& other) noexcept {
  if (this != &other) {
    Release(file_);
    file_ = other.file_;
    other.file_ = nullptr;
  }
  return *this;
}

TextSlot TakeTextSlot(std::size_t buffer_kb) {
  SlotPool& pool = Pool();
  for (std::size_t i = 0; i < pool.files.size(); ++i) {
    if (pool.used[i]) continue;
    pool.used[i] = true;
    pool.files[i].SetBufferSize(std::clamp<std::size_t>(buffer_kb, 1, 63) * 1024);
    pool.files[i].SetLineEnd("\r\n");
    SetLastError(0);
    return TextSlot(&pool.files[i]);
  }
  SetLastError(kErrorTooManyOpenFiles);
  return TextSlot();
}

void AssignTextSlot(TextFile& file, std::string_view name) {
  file.Assign(name);
}

void ReleaseTextSlot(TextSlot& slot) {
  Release(slot.file_);
  slot.file_ = nullptr;
}

int TextSlotsInUse() {
  const SlotPool& pool = Pool();
  return static_cast<int>(std::count(pool.used.begin(), pool.used.end(), true));
}

// --- Whole directories, the full current directory, regular-file text reading and appending.

bool ListDirectory(std::string_view dir, std::vector<DirectoryEntry>& out) {
  out.clear();
  const std::string path = dir.empty() ? std::string(".") : NativePath(dir);
  std::unique_ptr<DIR, DirCloser> d(opendir(path.c_str()));
  if (!d) {
    SetLastError(errno == ENOENT ? kErrorPathNotFound : ErrorCodeFromErrno(errno));
    return false;
  }
  const int dfd = dirfd(d.get());
  errno = 0;
  while (const dirent* de = readdir(d.get())) {
    const std::string_view name(de->d_name);
    if (name == "." || name == "..") continue;
    DirectoryEntry e;
    e.name = std::string(name);
    struct stat st {};
    if (fstatat(dfd, de->d_name, &st, 0) != 0 &&
        fstatat(dfd, de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;  // gone since it was read
    }
    if (S_ISDIR(st.st_mode)) {
      e.attr = kAttrDirectory;
    } else if (S_ISREG(st.st_mode)) {
      e.attr = kAttrArchive;
      e.size = static_cast<std::uint64_t>(st.st_size);
      if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) e.attr |= kAttrReadOnly;
    } else {
      e.attr = kAttrSystem;
    }
    if (name.starts_with('.')) e.attr |= kAttrHidden;
    out.push_back(std::move(e));
  }
  std::sort(out.begin(), out.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  SetLastError(0);
  return true;
}

std::string CurrentDirectoryPath() {
  std::vector<char> buf(PATH_MAX + 1);
  for (;;) {
    if (getcwd(buf.data(), buf.size())) return std::string(buf.data());
    if (errno != ERANGE || buf.size() > (std::size_t{1} << 20)) return std::string();
    buf.resize(buf.size() * 2);
  }
}

KeptCurrentDirectory::KeptCurrentDirectory()
    : fd_(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)), path_(CurrentDirectoryPath()) {}

KeptCurrentDirectory::~KeptCurrentDirectory() {
  Restore();
  if (fd_ >= 0) close(fd_);
}

bool KeptCurrentDirectory::Restore() {
  if (fd_ >= 0 && fchdir(fd_) == 0) return Checked(true);
  return Checked(!path_.empty() && chdir(path_.c_str()) == 0);
}

void SplitTextLines(std::string_view bytes, TextLines& out) {
  out.lines.clear();
  out.line_end = "\r\n";
  // The end-of-file mark: the first Ctrl-Z of the tail made only of Ctrl-Z's and line ends.
  std::size_t tail = bytes.size();
  while (tail > 0 &&
         (bytes[tail - 1] == '\x1A' || bytes[tail - 1] == '\r' || bytes[tail - 1] == '\n')) {
    --tail;
  }
  const std::size_t mark = bytes.find('\x1A', tail);
  if (mark != std::string_view::npos) bytes = bytes.substr(0, mark);
  out.appendable = mark == std::string_view::npos &&
                   (bytes.empty() || bytes.back() == '\n' || bytes.back() == '\r');
  bool first_end = true;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t end = bytes.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) {
      out.lines.emplace_back(bytes.substr(pos));
      break;
    }
    out.lines.emplace_back(bytes.substr(pos, end - pos));
    std::size_t next = end + 1;
    if (bytes[end] == '\r' && next < bytes.size() && bytes[next] == '\n') ++next;
    if (first_end) {
      out.line_end = std::string(bytes.substr(end, next - end));
      first_end = false;
    }
    pos = next;
  }
}

namespace {

bool ReadLinesOf(int opened, TextLines& out, std::uint64_t max_bytes) {
  out = TextLines{};
  OwnedFd fd(opened);
  if (fd.get() < 0) return Checked(false);
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) return Checked(false);
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    SetLastError(kErrorNotEnoughMemory);
    return false;
  }
  std::string bytes;
  std::array<char, 65536> buf;
  for (;;) {
    const ssize_t n = read(fd.get(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Checked(false);
    if (n == 0) break;
    bytes.append(buf.data(), static_cast<std::size_t>(n));
    if (bytes.size() > max_bytes) {
      SetLastError(kErrorNotEnoughMemory);
      return false;
    }
  }
  SplitTextLines(bytes, out);
  return Checked(true);
}

}  // namespace

bool ReadTextLines(std::string_view name, TextLines& out, std::uint64_t max_bytes) {
  return ReadLinesOf(OpenInputFile(name), out, max_bytes);
}

bool ReadTextLinesNoFollow(std::string_view name, TextLines& out) {
  return ReadLinesOf(OpenRegular(NativePath(name), O_RDONLY | O_NOFOLLOW), out,
                     std::uint64_t{64} << 20);
}

bool AppendToFile(std::string_view name, std::string_view bytes) {
  std::string target;
  if (!WriteTarget(name, target)) return false;
  DirectoryLock lock(DirectoryOf(target));
  ReplaceResult::Step step = ReplaceResult::Step::kLock;
  if (!lock.Acquire(step)) return Checked(false);
  OwnedFd fd(OpenRegular(target, O_WRONLY | O_APPEND | O_NOFOLLOW));
  if (fd.get() < 0) return Checked(false);
  const bool ok = WriteAll(fd.get(), bytes.data(), bytes.size()) && ::fsync(fd.get()) == 0;
  return Checked(fd.Close() && ok);
}

// --- A new file below a directory.

NewFileBelow::~NewFileBelow() {
  Discard();
}

void NewFileBelow::CloseAll() {
  if (fd_ >= 0) close(fd_);
  if (dir_fd_ >= 0) close(dir_fd_);
  fd_ = dir_fd_ = -1;
  name_.clear();
}

bool NewFileBelow::Create(std::string_view dir, std::string_view relative) {
  Discard();
  if (relative.empty() || relative.front() == '/') return Checked((errno = EINVAL, false));
  std::vector<std::string_view> parts;
  for (std::size_t start = 0; start <= relative.size();) {
    std::size_t slash = relative.find('/', start);
    if (slash == std::string_view::npos) slash = relative.size();
    const std::string_view part = relative.substr(start, slash - start);
    if (part == "..") return Checked((errno = EINVAL, false));
    if (!part.empty() && part != ".") parts.push_back(part);
    start = slash + 1;
  }
  if (parts.empty()) return Checked((errno = EINVAL, false));
  int fd = RetryOnInterrupt(
      [&] { return open(NativePath(dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return Checked(false);
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string part(parts[i]);
    if (mkdirat(fd, part.c_str(), 0700) != 0 && errno != EEXIST) {
      const int e = errno;
      close(fd);
      return Checked((errno = e, false));
    }
    // A link planted in place of the directory is not entered (ELOOP or ENOTDIR).
    const int sub = RetryOnInterrupt(
        [&] { return openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
    const int e = errno;
    close(fd);
    if (sub < 0) return Checked((errno = e, false));
    fd = sub;
  }
  const std::string name(parts.back());
  const int file = RetryOnInterrupt([&] {
    return openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  });
  if (file < 0) {
    const int e = errno;
    close(fd);
    return Checked((errno = e, false));
  }
  dir_fd_ = fd;
  fd_ = file;
  name_ = name;
  return Checked(true);
}

bool NewFileBelow::Write(const void* data, std::size_t size) {
  if (fd_ < 0) return Checked((errno = EBADF, false));
  return Checked(WriteAll(fd_, data, size));
}

bool NewFileBelow::Keep(std::time_t mtime) {
  if (fd_ < 0) return Checked((errno = EBADF, false));
  const timespec times[2] = {{mtime, 0}, {mtime, 0}};
  futimens(fd_, times);
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) {
    const int e = errno;
    unlinkat(dir_fd_, name_.c_str(), 0);
    CloseAll();
    return Checked((errno = e, false));
  }
  CloseAll();
  return Checked(true);
}

void NewFileBelow::Discard() {
  if (fd_ >= 0 && dir_fd_ >= 0) {
    const int saved = errno;
    close(fd_);
    fd_ = -1;
    unlinkat(dir_fd_, name_.c_str(), 0);
    errno = saved;
  }
  CloseAll();
}

}  // namespace kelmo

// --- Private working directories.

namespace kelmo {

namespace {

// Empties the directory open at fd; every failure is counted, the walk goes on.
bool EmptyDirAt(int fd, int depth) {
  if (depth > 256) return Checked((errno = ELOOP, false));
  // Owner rights to list and remove, whatever the unpacker set.
  fchmod(fd, S_IRWXU);
  const int list_fd = dup(fd);
  if (list_fd < 0) return Checked(false);
  DIR* d = fdopendir(list_fd);
  if (!d) {
    close(list_fd);
    return Checked(false);
  }
  std::vector<std::string> names;
  while (const dirent* e = readdir(d)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  closedir(d);
  bool ok = true;
  for (const std::string& name : names) {
    struct stat st {};
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = false;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      const int sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) {
        ok = false;
        continue;
      }
      ok = EmptyDirAt(sub, depth + 1) && ok;
      close(sub);
      ok = unlinkat(fd, name.c_str(), AT_REMOVEDIR) == 0 && ok;
    } else {
      ok = unlinkat(fd, name.c_str(), 0) == 0 && ok;
    }
  }
  return ok;
}

// The real path of a directory, or empty.
std::string RealDir(const std::string& dir) {
  char* real = realpath(dir.empty() ? "." : dir.c_str(), nullptr);
  if (!real) return {};
  std::string out = real;
  std::free(real);  // NOLINT: allocated by realpath
  return out;
}

}  // namespace

bool RemoveTree(std::string_view dir) {
  const std::string path = NativePath(dir);
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Checked(false);
  const bool emptied = EmptyDirAt(fd, 0);
  const int saved = errno;
  close(fd);
  errno = saved;
  if (!emptied) return Checked(false);
  return Checked(rmdir(path.c_str()) == 0);
}

bool EntryInside(std::string_view dir, std::string_view path) {
  std::string p = NativePath(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const std::size_t slash = p.rfind('/');
  const std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return false;
  const std::string parent = slash == std::string::npos ? std::string(".")
                             : slash == 0               ? std::string("/")
                                                        : p.substr(0, slash);
  const std::string root = RealDir(NativePath(dir));
  const std::string real_parent = RealDir(parent);
  if (root.empty() || real_parent.empty()) return false;
  if (real_parent == root) return true;
  const std::string prefix = root == "/" ? root : root + "/";
  return real_parent.starts_with(prefix);
}

}  // namespace kelmo

namespace kelmo {

bool IdentifyPrivateEntry(std::string_view path, bool directory, PrivateEntryId& out) {
  struct stat st {};
  if (lstat(NativePath(path).c_str(), &st) != 0) return Checked(false);
  const bool type_ok = directory ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
  if (!type_ok || st.st_uid != geteuid() || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    return Checked((errno = EPERM, false));
  }
  out.dev = st.st_dev;
  out.ino = st.st_ino;
  return true;
}

namespace {

struct LinuxDirent64 {
  ino64_t d_ino;
  off64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];
};

// Empties the directory open at fd with system calls alone. Entries are removed while the
// listing is read, so it is read again from the start until a pass finds nothing to remove.
bool EmptyDirSignalSafe(int fd, int depth) {
  if (depth > 64) return false;
  fchmod(fd, S_IRWXU);
  alignas(8) char buf[4096];
  bool ok = true;
  for (int pass = 0; pass < 1000; ++pass) {
    lseek(fd, 0, SEEK_SET);
    bool removed = false;
    bool failed = false;
    for (;;) {
      const long n = syscall(SYS_getdents64, fd, buf, sizeof buf);
      if (n <= 0) break;
      for (long off = 0; off < n;) {
        const auto* e = reinterpret_cast<const LinuxDirent64*>(buf + off);
        off += e->d_reclen;
        const char* name = e->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        if (unlinkat(fd, name, 0) == 0) {
          removed = true;
          continue;
        }
        const int sub = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0) {
          EmptyDirSignalSafe(sub, depth + 1);
          close(sub);
        }
        if (unlinkat(fd, name, AT_REMOVEDIR) == 0) {
          removed = true;
        } else {
          failed = true;
        }
      }
    }
    if (!removed) return ok && !failed;
    ok = ok && !failed;
  }
  return false;
}

}  // namespace

bool RemovePrivateTreeSignalSafe(const char* path, const PrivateEntryId& id) {
  const int saved = errno;
  const int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return (errno = saved, false);
  struct stat st {};
  const bool ours =
      fstat(fd, &st) == 0 && st.st_uid == geteuid() && st.st_dev == id.dev && st.st_ino == id.ino;
  bool ok = ours && EmptyDirSignalSafe(fd, 0);
  close(fd);
  ok = ok && rmdir(path) == 0;
  errno = saved;
  return ok;
}

}  // namespace kelmo
