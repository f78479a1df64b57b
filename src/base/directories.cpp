/*
 * Lists directories, returns to a remembered one, creates files below one and removes whole trees,
 * working largely through open descriptors so that a path renamed on the way matters less. A
 * NewFileBelow goes through Create, then Write as often as needed, then Keep; without Keep the
 * destructor discards the file. Trees are emptied by two separate walks: EmptyDirAt collects names
 * in memory, while EmptyDirSignalSafe manages with system calls and a stack buffer. For the
 * latter, IdentifyPrivateEntry must have recorded the directory's identity beforehand, since
 * RemovePrivateTreeSignalSafe compares it before removing anything.
 */
#include "base/directories.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/dir_search.h"
#include "base/file_detail.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/system.h"

namespace kelmo {

using file_detail::Checked;
using file_detail::DirCloser;

// --- Whole directories, the full current directory, regular-file text reading and appending.

bool ListDirectory(std::string_view dir, std::vector<DirectoryEntry>& out) {
  // Cleared before the directory is opened, so a failed call leaves an empty list and not the
  // previous one.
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
    // The first call follows a link; the second describes the link itself when its target is
    // missing. Looking up relative to dfd keeps all entries in the directory that was opened.
    if (fstatat(dfd, de->d_name, &st, 0) != 0 &&
        fstatat(dfd, de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;  // gone since it was read
    }
    if (S_ISDIR(st.st_mode)) {
      e.attr = kAttrDirectory;
    } else if (S_ISREG(st.st_mode)) {
      e.attr = kAttrArchive;
      e.size = static_cast<std::uint64_t>(st.st_size);
      // Goes by the mode bits alone, unlike DescribeEntry, which also asks whether this user may
      // write the file.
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

// Doubles the buffer while getcwd reports ERANGE. With a PATH_MAX of 4096 it starts at 4097 bytes,
// and the last try, after eight doublings, has 1048832, just over the 1 MiB limit.
std::string CurrentDirectoryPath() {
  std::vector<char> buf(PATH_MAX + 1);
  for (;;) {
    if (getcwd(buf.data(), buf.size())) return std::string(buf.data());
    if (errno != ERANGE || buf.size() > (std::size_t{1} << 20)) return std::string();
    buf.resize(buf.size() * 2);
  }
}

// O_PATH needs no read permission on the directory. The path is recorded as well, for when the
// open fails or fchdir does.
KeptCurrentDirectory::KeptCurrentDirectory()
    : fd_(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)), path_(CurrentDirectoryPath()) {}

KeptCurrentDirectory::~KeptCurrentDirectory() {
  // Has to come before the close, since going back uses the descriptor.
  Restore();
  if (fd_ >= 0) close(fd_);
}

bool KeptCurrentDirectory::Restore() {
  if (fd_ >= 0 && fchdir(fd_) == 0) return Checked(true);
  return Checked(!path_.empty() && chdir(path_.c_str()) == 0);
}

// --- A new file below a directory.

NewFileBelow::~NewFileBelow() {
  Discard();
}

// Only closes and resets; removing the file is left to Discard and Keep. With both descriptors at
// -1 a second call does nothing.
void NewFileBelow::CloseAll() {
  if (fd_ >= 0) close(fd_);
  if (dir_fd_ >= 0) close(dir_fd_);
  fd_ = dir_fd_ = -1;
  name_.clear();
}

// The whole relative path is checked before the disk is touched, so a refused one leaves nothing
// behind. "a//./b/c.txt" becomes the parts a, b and c.txt: the last is the file, the others are
// directories to enter.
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
  // dir itself may be reached through a symbolic link; the refusal to follow links starts with the
  // parts below it.
  int fd = RetryOnInterrupt(
      [&] { return open(NativePath(dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return Checked(false);
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string part(parts[i]);
    // EEXIST is no failure yet: the openat below decides whether what is there is a directory.
    // Directories made here stay, even if a later step fails or the file is discarded.
    if (mkdirat(fd, part.c_str(), 0700) != 0 && errno != EEXIST) {
      const int e = errno;
      close(fd);
      return Checked((errno = e, false));
    }
    // A link planted in place of the directory is not entered (ELOOP or ENOTDIR).
    const int sub = RetryOnInterrupt(
        [&] { return openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
    // Saved at once because close may overwrite errno. The walk then holds only the descriptor of
    // the directory it has just entered.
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
  // The members take over the descriptors only now, so after a failed Create the holder is empty
  // and Discard has nothing to remove. The directory stays open so that the file can be unlinked
  // by name inside it, wherever the directory has moved.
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
  // Sets both access and modification time, and must follow the last Write, which would renew the
  // modification time. Failing to set them does not fail Keep.
  const timespec times[2] = {{mtime, 0}, {mtime, 0}};
  futimens(fd_, times);
  const int fd = fd_;
  // Forgotten before the close, because Linux releases the descriptor even when close reports an
  // error; CloseAll closing it again could hit an unrelated file.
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
  // Both descriptors are open only between a successful Create and Keep or Discard, so a kept file
  // is never unlinked here. errno is preserved for a caller that is already reporting a failure.
  if (fd_ >= 0 && dir_fd_ >= 0) {
    const int saved = errno;
    close(fd_);
    fd_ = -1;
    unlinkat(dir_fd_, name_.c_str(), 0);
    errno = saved;
  }
  CloseAll();
}

// --- Private working directories.

namespace {

// Empties the directory open at fd; every failure is counted, the walk goes on.
bool EmptyDirAt(int fd, int depth) {
  // Each level keeps a descriptor open and uses stack, so the depth is bounded.
  if (depth > 256) return Checked((errno = ELOOP, false));
  // Owner rights to list and remove, whatever the unpacker set.
  fchmod(fd, S_IRWXU);
  // closedir closes the descriptor given to fdopendir; the copy lets fd live on for the removals
  // below, and its owner remains the caller.
  const int list_fd = dup(fd);
  if (list_fd < 0) return Checked(false);
  DIR* d = fdopendir(list_fd);
  if (!d) {
    close(list_fd);
    return Checked(false);
  }
  // All names are read before the first removal, so that the listing is not changed while it is
  // being read.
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
      // The call stands left of && so that it runs even when an earlier entry has failed; the
      // removal below is written the same way.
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
  // O_NOFOLLOW makes this fail when the last part of the path is a symbolic link, so the tree
  // behind a link is not emptied.
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Checked(false);
  const bool emptied = EmptyDirAt(fd, 0);
  const int saved = errno;
  close(fd);
  errno = saved;
  if (!emptied) return Checked(false);
  return Checked(rmdir(path.c_str()) == 0);
}

// Only the parent is resolved, so the entry itself need not exist. With dir "/t" and a real
// directory "/t/x", the path "/t/x/../../e" has the parent "/" and is not inside.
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
  // The added slash keeps "/tmp/ab" from counting as inside "/tmp/a"; the root directory already
  // ends in one.
  const std::string prefix = root == "/" ? root : root + "/";
  return real_parent.starts_with(prefix);
}

bool IdentifyPrivateEntry(std::string_view path, bool directory, PrivateEntryId& out) {
  struct stat st {};
  // lstat does not follow a link, so a link fails the type test below. On failure out is left as
  // it was.
  if (lstat(NativePath(path).c_str(), &st) != 0) return Checked(false);
  const bool type_ok = directory ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
  if (!type_ok || st.st_uid != geteuid() || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    return Checked((errno = EPERM, false));
  }
  out.dev = st.st_dev;
  out.ino = st.st_ino;
  return Checked(true);
}

namespace {

// The layout in which getdents64 fills the buffer. d_name runs on past its declared size up to a
// zero byte, and d_reclen leads to the next record.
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
  // Every level has its own 4096-byte buffer on the stack, so levels 0 to 64 together need about
  // 260 KB for buffers alone.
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
        // Unlinking is tried first and settles files and symbolic links alike. A directory refuses
        // it, and is then opened, emptied and removed as a directory.
        if (unlinkat(fd, name, 0) == 0) {
          removed = true;
          continue;
        }
        const int sub = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0) {
          // The result can be ignored: if anything is left inside, the removal below fails and is
          // counted.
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
    // A directory of two files takes two passes: the first removes both, the second finds nothing
    // and ends the loop. A failure in any pass makes the final result false.
    if (!removed) return ok && !failed;
    ok = ok && !failed;
  }
  return false;
}

}  // namespace

bool RemovePrivateTreeSignalSafe(const char* path, const PrivateEntryId& id) {
  // Restored on every return, because the code a signal interrupted may be about to read errno.
  const int saved = errno;
  const int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return (errno = saved, false);
  struct stat st {};
  // The check is made on the open descriptor, so the directory identified is the very one emptied,
  // even if path comes to name another. The rmdir at the end goes by path, but can remove only an
  // empty directory.
  const bool ours =
      fstat(fd, &st) == 0 && st.st_uid == geteuid() && st.st_dev == id.dev && st.st_ino == id.ino;
  bool ok = ours && EmptyDirSignalSafe(fd, 0);
  close(fd);
  ok = ok && rmdir(path) == 0;
  errno = saved;
  return ok;
}

}  // namespace kelmo
