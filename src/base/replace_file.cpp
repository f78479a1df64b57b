#include "base/replace_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/file_detail.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/system.h"

namespace kelmo {

using file_detail::Checked;
using file_detail::OpenChecked;
using file_detail::OpenRegular;
using file_detail::OwnedFd;

// --- Replacing a file as a whole.

struct ReplaceAccess {
  static void Attach(TextFile& file, int fd) { file.Attach(fd, true); }
  static bool Flush(TextFile& file) { return file.FlushOut(); }
  static bool Close(TextFile& file) { return file.Close(); }
  static const ContentHash& Hash(const TextFile& file) { return file.hash_; }
  static bool OpenAppendOnFreshLine(TextFile& file);
};

namespace {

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

ReplaceOptions OwnTemporaryNamesFor(std::string_view path) {
  ReplaceOptions options;
  const std::size_t slash = path.rfind('/');
  options.temp_names =
      TemporaryNamesFor(slash == std::string_view::npos ? path : path.substr(slash + 1));
  options.stale_temp_removed = false;
  return options;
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

// Opened for reading too, so the last byte can be looked at; a list this user may only write
// is appended to as it is. The file a link led to is opened itself.
bool ReplaceAccess::OpenAppendOnFreshLine(TextFile& file) {
  std::string target;
  if (!WriteTarget(file.name_, target)) return false;
  const std::string given = file.name_;
  file.name_ = target;
  struct stat st {};
  bool opened = file.Open(O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW, &st);
  if (!opened && LastError() == kErrorAccessDenied) {
    opened = file.Open(O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW);
    st.st_size = 0;
  }
  file.name_ = given;
  if (!opened) return false;
  char last = '\n';
  if (st.st_size > 0 &&
      RetryOnInterrupt([&] { return ::pread(file.fd_, &last, 1, st.st_size - 1); }) != 1) {
    last = '\n';
  }
  return last == '\n' || last == '\r' || file.Write(file.line_end_);
}

bool OpenAppendOnFreshLine(TextFile& file) {
  return ReplaceAccess::OpenAppendOnFreshLine(file);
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

}  // namespace kelmo
