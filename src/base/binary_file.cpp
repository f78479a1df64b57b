/*
 * Reads and writes files in whole records through a POSIX descriptor that BinaryFile owns. The
 * opening and creating functions differ only in the flags and permission bits they hand to
 * BinaryFile::Open; after that, positions, sizes and transfers are counted in records and
 * converted to bytes here. Outcomes mostly pass through Checked, with errno set first where no
 * system call has done so. The two ExeImageSize functions work out a DOS program's length from its
 * header.
 */
#include "base/binary_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "base/file_detail.h"
#include "base/files.h"
#include "base/system.h"

namespace kelmo {

using file_detail::Checked;
using file_detail::OpenWithFlags;
using file_detail::WriteCounted;

// --- Binary files.

BinaryFile::~BinaryFile() {
  // An error from this close is lost; call CloseFile first where it matters.
  if (fd_ >= 0) close(fd_);
}

bool BinaryFile::Open(std::string_view name, std::size_t record_size, int flags, unsigned mode) {
  // An object can be opened again: the old file is closed first. If the new open fails, the object
  // stays closed but already carries the new name and record size.
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  name_ = std::string(name);
  // Never 0, because positions, sizes and transfer counts are divided by it.
  record_size_ = std::max<std::size_t>(record_size, 1);
  const int fd = OpenWithFlags(name_, flags, mode);
  if (fd < 0) return Checked(false);
  fd_ = fd;
  return Checked(true);
}

std::int64_t BinaryFile::Position() const {
  if (fd_ < 0) return -1;
  const off_t pos = lseek(fd_, 0, SEEK_CUR);
  // Rounds down: byte 25 with records of 10 bytes is position 2.
  return pos < 0 ? -1 : static_cast<std::int64_t>(pos) / static_cast<std::int64_t>(record_size_);
}

std::int64_t BinaryFile::Size() const {
  struct stat st {};
  if (fd_ < 0 || fstat(fd_, &st) != 0) return -1;
  // An incomplete record at the end is not counted.
  return static_cast<std::int64_t>(st.st_size) / static_cast<std::int64_t>(record_size_);
}

bool BinaryFile::Seek(std::int64_t record) {
  if (fd_ < 0 || record < 0) return Checked((errno = EINVAL, false));
  // Records count from 0, so record 3 of 128 bytes starts at byte 384.
  return Checked(lseek(fd_, static_cast<off_t>(record * static_cast<std::int64_t>(record_size_)),
                       SEEK_SET) >= 0);
}

bool BinaryFile::SyncToDisk() {
  if (fd_ < 0) return Checked((errno = EBADF, false));
  return Checked(::fsync(fd_) == 0);
}

bool OpenBinaryForReading(BinaryFile& file, std::string_view name, std::size_t record_size,
                          int mode) {
  // Any mode other than 1 or 2 means read only.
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
  // O_EXCL makes the existence test and the creation one step, so no other program can slip a file
  // in between.
  return file.Open(name, record_size, O_RDWR | O_CREAT | O_EXCL, mode);
}

bool CreateBinaryPrivate(BinaryFile& file, std::string_view name, std::size_t record_size) {
  // O_EXCL never follows a link at the name, not even one that points nowhere.
  return file.Open(name, record_size, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
}

bool CloseFile(BinaryFile& file) {
  if (file.fd_ < 0) return Checked((errno = EBADF, false));
  const bool ok = close(file.fd_) == 0;
  // Cleared even when close reports an error, since Linux has released the descriptor by then and
  // its number may be reused.
  file.fd_ = -1;
  return Checked(ok);
}

bool ReadBlock(BinaryFile& file, void* buffer, std::size_t count, std::size_t* transferred) {
  const std::size_t want = count * file.record_size_;
  std::size_t got = 0;
  bool ok = file.fd_ >= 0;
  if (!ok) errno = EBADF;
  // A read may deliver less than asked, so it goes on until everything is there, the file ends or
  // an error occurs.
  while (ok && got < want) {
    const ssize_t n = RetryOnInterrupt(
        [&] { return ::read(file.fd_, static_cast<char*>(buffer) + got, want - got); });
    if (n < 0) ok = false;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  // With records of 10 bytes, asking for 3 when 25 bytes are left reports 2; the 5 odd bytes are
  // in the buffer but not counted.
  if (transferred) *transferred = got / file.record_size_;
  if (!ok) return Checked(false);
  // Reaching the end early returns false with the last error 0, which tells it from a real read
  // error.
  SetLastError(0);
  return got == want;
}

bool WriteBlock(BinaryFile& file, const void* buffer, std::size_t count, std::size_t* transferred) {
  const std::size_t want = count * file.record_size_;
  std::size_t done = 0;
  bool ok = file.fd_ >= 0;
  if (!ok) errno = EBADF;
  if (ok) ok = WriteCounted(file.fd_, buffer, want, done);
  // Set on failure too, so the caller learns how many whole records were written.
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
  // Zero pages would wrap around in the unsigned subtraction below; 1250 pages are 640000 bytes.
  if (pages < 1 || pages > 1250) return 0;
  // The last page may be partly used: 3 pages with last 100 give 2 * 512 + 100 = 1124 bytes, while
  // last 0 means a full page, 1536 bytes.
  const std::uint32_t length = (pages - 1) * 512u + (last == 0 ? 512u : last);
  struct stat st {};
  // A file shorter than its header claims gives 0; a longer one is accepted, and the extra bytes
  // are not counted.
  if (fstat(file.fd_, &st) != 0 || st.st_size < static_cast<off_t>(length)) return 0;
  return length;
}

// Applies the same arithmetic as ExeImageSize to bytes already in memory, so a change to the
// limits belongs in both.
std::uint32_t ExeImageSizeOf(const unsigned char (&head)[6], std::int64_t size) {
  const std::uint32_t last = head[2] | (head[3] << 8);
  const std::uint32_t pages = head[4] | (head[5] << 8);
  if (pages < 1 || pages > 1250) return 0;
  const std::uint32_t length = (pages - 1) * 512u + (last == 0 ? 512u : last);
  // Compared as signed values, so a negative size also gives 0.
  return size < static_cast<std::int64_t>(length) ? 0 : length;
}

}  // namespace kelmo
