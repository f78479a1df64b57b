#include "base/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/file_detail.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/system.h"

namespace kelmo {

using file_detail::Checked;
using file_detail::OpenRegular;
using file_detail::OpenWithFlags;
using file_detail::OwnedFd;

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
  data_ = buffer_.data();
  memory_ = end_mark_ = false;
  last_stop_ = 0;
  pos_ = len_ = 0;
  buffer_offset_ = ordinary_until_ = 0;
  hash_ = ContentHash();
  hash_complete_ = false;
  opened_ = FileIdentity();
}

void TextFile::AttachBytes(std::string_view bytes) {
  Close();
  Attach(-1, false);
  memory_ = true;
  data_ = bytes.data();
  len_ = bytes.size();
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

// The Ctrl-Z at data_[pos] ends the file when only Ctrl-Z bytes and line ends follow it.
// The rest of the file is looked at by position, so reading goes on where it was; what was
// found is kept, so a file of many Ctrl-Z bytes is still looked at once.
bool TextFile::EndMarkAt(std::size_t pos) {
  const std::uint64_t at = buffer_offset_ + pos;
  if (at < ordinary_until_) return false;
  for (std::size_t i = pos + 1; i < len_; ++i) {
    if (!IsEndMarkTail(data_[i])) {
      ordinary_until_ = buffer_offset_ + i;
      return false;
    }
  }
  if (memory_) return true;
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
    if (data_[pos_] == '\n' && ++pos_ == len_ && !Fill()) return false;
  }
  return true;
}

bool TextFile::Eof() {
  if (!reading()) return true;
  if (!SkipLfAfterCr()) return true;
  if (data_[pos_] == kCtrlZ && EndMarkAt(pos_)) {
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
  if (!reading()) return LineStatus::kEnd;
  line_.clear();
  bool started = false;  // a byte of this line has been taken
  for (;;) {
    if (!SkipLfAfterCr()) break;
    const char* start = data_ + pos_;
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
      at_end_ = end_mark_ = true;
      last_stop_ = 0;
      pos_ = len_;
      if (!started && i == 0) return LineStatus::kEnd;
    } else {
      last_stop_ = start[i];
      after_cr_ = last_stop_ == '\r';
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
  last_stop_ = 0;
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
  if (fd_ < 0) return Checked((errno = EBADF, false));
  if (::fstat(fd_, &st) != 0) return Checked(false);
  device = static_cast<std::uint64_t>(st.st_dev);
  inode = static_cast<std::uint64_t>(st.st_ino);
  return Checked(true);
}

bool TextFile::ContentIdentity(FileIdentity& out) {
  out = FileIdentity();
  if (fd_ < 0 || writing_) return Checked((errno = EBADF, false));
  if (error_ != 0) return Checked((errno = error_, false));
  if (!hashing_) return Checked((errno = EINVAL, false));
  out = opened_;
  // Bytes not read yet are not what the reader took in; only the tail behind an end-of-file
  // mark is, once it is nothing but that mark.
  if (!at_end_) return Checked(true);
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
  return Checked(true);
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
  if (len_ == 0 && text.size() >= buffer_.size()) {
    // Gathered by the caller already: a copy through the buffer would gain nothing.
    if (!WriteAll(fd_, text.data(), text.size())) {
      error_ = errno;
      return Checked(false);
    }
    if (hashing_) hash_.Update(text.data(), text.size());
    return true;
  }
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
  memory_ = false;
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

bool CloseFile(TextFile& file) {
  SetLastError(0);
  return file.Close();
}

bool EraseFile(TextFile& file) {
  CloseFile(file);
  return EraseFile(file.name());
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

void SplitTextLines(std::string_view bytes, TextLines& out) {
  out.lines.clear();
  out.line_end = "\r\n";
  // Read as a file holding the bytes would be, so both follow the same rules.
  TextFile reader;
  reader.AttachBytes(bytes);
  bool ended = true;  // the last line has its line end
  std::string_view line;
  while (reader.ReadLine(line, std::string_view::npos) == TextFile::LineStatus::kLine) {
    const bool first = out.lines.empty();
    out.lines.emplace_back(line);
    ended = reader.last_stop_ != 0;
    if (first && ended) {
      // All the bytes are at hand: a LF behind the CR is seen right away.
      const bool lf = reader.last_stop_ == '\r' && reader.pos_ < reader.len_ &&
                      reader.data_[reader.pos_] == '\n';
      out.line_end = lf ? "\r\n" : std::string(1, reader.last_stop_);
    }
  }
  out.appendable = ended && !reader.end_mark_;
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

}  // namespace kelmo
