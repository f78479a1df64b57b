/*
 * Wraps the system calls for opening, writing, checking and renaming files. Names go through
 * NativePath, and most calls pass their result to Checked, which turns errno into LastError, so
 * nothing may disturb errno between the call and Checked. File opens run through OpenChecked,
 * which opens without blocking and then judges the descriptor; writes run through WriteCounted,
 * which calls write(2) or the function set for tests.
 */
#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "base/file_detail.h"
#include "base/paths.h"
#include "base/system.h"

namespace kelmo {

using file_detail::Checked;
using file_detail::OpenRegular;
using file_detail::WriteCounted;

std::int64_t DiskFreeBytes(int /*drive*/) {
  struct statvfs vfs {};
  if (statvfs(".", &vfs) != 0) return -1;
  // f_bavail counts what an unprivileged process may use, without the blocks reserved for root;
  // both block counts are in units of f_frsize.
  return static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
}

std::int64_t DiskSizeBytes(int /*drive*/) {
  struct statvfs vfs {};
  if (statvfs(".", &vfs) != 0) return -1;
  return static_cast<std::int64_t>(vfs.f_blocks) * static_cast<std::int64_t>(vfs.f_frsize);
}

namespace {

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
  // Asking the open descriptor rather than the name means that the entry checked is the one that
  // will be used, even if the name is replaced meanwhile.
  if (::fstat(fd, &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  // O_NONBLOCK has no effect on a regular file; only the others block again.
  if (S_ISREG(st.st_mode)) return 0;
  if (regular_only) return EACCES;
  if (!Blocking(fd)) return errno;
  return 0;
}

}  // namespace

namespace file_detail {

bool Checked(bool ok) {
  SetLastError(ok ? 0 : ErrorCodeFromErrno(errno));
  return ok;
}

int OpenChecked(const std::string& native, int flags, unsigned mode, bool regular_only,
                struct stat* status) {
  const int fd = RetryOnInterrupt([&] {
    return ::open(native.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                  static_cast<mode_t>(mode));
  });
  if (fd < 0) return -1;
  struct stat st {};
  if (const int why = RefusedBecause(fd, regular_only, status ? *status : st)) {
    ::close(fd);
    // close may change errno, so the reason for the refusal is put in after it.
    errno = why;
    return -1;
  }
  return fd;
}

int OpenRegular(const std::string& native, int access) {
  return OpenChecked(native, access, 0, true);
}

int OpenWithFlags(const std::string& name, int flags, unsigned mode, struct stat* status) {
  const std::string native = NativePath(name);
  // Only a writing open with O_CREAT keeps its flags. Otherwise just the access mode is passed on,
  // so O_TRUNC or O_APPEND has no effect there.
  if ((flags & O_ACCMODE) != O_RDONLY && (flags & O_CREAT)) {
    return OpenChecked(native, flags, mode, false, status);
  }
  return OpenChecked(native, flags & O_ACCMODE, 0, true, status);
}

// done is valid on failure too: if 60 of 100 bytes go out and the next write fails, it stays at
// 60.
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

}  // namespace file_detail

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
  // The stat succeeded and left no reason in errno, so the comma expression sets one before
  // Checked reads it.
  if (!S_ISDIR(st.st_mode)) return Checked((errno = ENOTDIR, false));
  // Adding an entry needs both write and search permission on the directory.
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
    // The open proves only that the directory can be listed; entering it needs search permission,
    // which is asked for separately.
    if (access(p.c_str(), X_OK) != 0) error = errno;
  }
  // Checked takes its code from errno, so the saved reason goes back there first.
  if (error != 0) errno = error;
  return Checked(error == 0);
}

bool CreatePrivateDir(std::string_view path) {
  return Checked(mkdir(NativePath(path).c_str(), 0700) == 0);
}

// A symbolic link is removed itself; what it points to stays.
bool EraseFile(std::string_view path) {
  return Checked(unlink(NativePath(path).c_str()) == 0);
}

// As rename(2) does, this replaces an existing file at the new name, where LinkFile would fail.
bool RenameFile(std::string_view from, std::string_view to) {
  return Checked(rename(NativePath(from).c_str(), NativePath(to).c_str()) == 0);
}

// Only an empty directory can be removed.
bool RemoveDir(std::string_view path) {
  return Checked(rmdir(NativePath(path).c_str()) == 0);
}

bool LinkFile(std::string_view existing, std::string_view new_name) {
  return Checked(link(NativePath(existing).c_str(), NativePath(new_name).c_str()) == 0);
}

}  // namespace kelmo
