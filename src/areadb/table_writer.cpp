#include "areadb/table_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "areadb/area_record.h"
#include "console/control_file.h"
#include "console/stdio.h"
#include "widgets/collection.h"

namespace kelmo {

namespace {

constexpr std::string_view kEntryLine =
    "============================== Kelmo Entry ==================================";
constexpr std::string_view kEndLine =
    "============================== EOF Kelmo.tbl ==================================";
constexpr std::size_t kFlushAt = 1 << 18;

// Buffered output to a file descriptor that remembers the first failure.
class LayoutSink {
 public:
  explicit LayoutSink(int fd) : fd_(fd) { buf_.reserve(kFlushAt + 1024); }

  void Line(std::string_view s = {}) {
    buf_.append(s);
    buf_.append("\r\n");
    if (buf_.size() >= kFlushAt) Flush();
  }
  // A field line: the 14-character label, then the value without trailing blanks.
  void Field(std::string_view label, std::string_view value, bool null_value) {
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
    if (value.empty() && !null_value) return;
    const std::size_t start = buf_.size();
    buf_.append(label);
    buf_.append(value);
    // A line end inside a value would split the entry on the next read.
    for (std::size_t i = start + label.size(); i < buf_.size(); ++i) {
      if (buf_[i] == '\r' || buf_[i] == '\n') buf_[i] = ' ';
    }
    Line();
  }
  bool Flush() {
    std::string_view s(buf_);
    while (!failed_ && !s.empty()) {
      const ssize_t n = ::write(fd_, s.data(), s.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failed_ = true;
        break;
      }
      s.remove_prefix(static_cast<std::size_t>(n));
    }
    buf_.clear();
    return !failed_;
  }

 private:
  int fd_;
  std::string buf_;
  bool failed_ = false;
};

// Stored comment lines carry the reader's line-count byte in front.
void CommentLines(LayoutSink& out, const StringCollection* lines) {
  if (!lines) return;
  for (std::int32_t i = 1; i <= lines->Count(); ++i) {
    const std::string_view stored = lines->TextAt(i);
    out.Line(stored.empty() ? stored : stored.substr(1));
  }
}

void AreaLines(LayoutSink& out, const AreaRecord& area, bool null_value) {
  const AreaFields& f = area.fields;
  out.Line(kEntryLine);
  out.Line();
  CommentLines(out, area.comment_lines.get());
  out.Field(" Path         ", f.path, null_value);
  out.Field(" Exclude      ", f.exclude, null_value);
  out.Field(" Area         ", area.View(), null_value);
  out.Field(" AKA          ", f.aka, null_value);
  out.Field(" Uplinks      ", f.uplinks[0], null_value);
  for (int i = 1; i < kLinkLines; ++i) out.Field(" Uplinks      ", f.uplinks[i], false);
  out.Field(" Downlinks    ", f.downlinks[0], null_value);
  for (int i = 1; i < kLinkLines; ++i) out.Field(" Downlinks    ", f.downlinks[i], false);
  out.Field(" Group        ", f.group, null_value);
  out.Field(" Comment      ", f.comment, null_value);
  out.Field(" Template     ", f.templ, null_value);
  out.Field(" Semaphore    ", f.semaphore, null_value);
  out.Field(" Exec         ", f.exec, null_value);
  out.Field(" Notify       ", f.notify, null_value);
  out.Field(" Flags        ", f.flags, null_value);
  out.Line();
}

std::string ReplaceExtension(std::string_view name, std::string_view ext) {
  const std::size_t dot = name.rfind('.');
  std::string result(name.substr(0, dot));
  result.push_back('.');
  const std::string_view old_ext = dot == std::string_view::npos ? "" : name.substr(dot + 1);
  for (std::size_t i = 0; i < ext.size(); ++i) {
    const char c = ext[i];
    const char model = i < old_ext.size() ? old_ext[i] : c;
    if (model >= 'a' && model <= 'z' && c >= 'A' && c <= 'Z') {
      result.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (model >= 'A' && model <= 'Z' && c >= 'a' && c <= 'z') {
      result.push_back(static_cast<char>(c - 'a' + 'A'));
    } else {
      result.push_back(c);
    }
  }
  return result;
}

std::string InDir(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string p = dir;
  if (p.back() != '/') p.push_back('/');
  p.append(name);
  return p;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool SyncAndClose(Fd& fd) {
  const bool synced = ::fsync(fd.get()) == 0 || errno == EINVAL;  // devices cannot sync
  return fd.Close() && synced;
}

bool CopyFile(const std::string& from, const std::string& to, mode_t mode) {
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return false;
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (out.get() < 0) return false;
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out.get(), buf + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += w;
    }
  }
  return SyncAndClose(out);
}

void SyncDirectory(const std::string& dir) {
  Fd d(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.get() >= 0) ::fsync(d.get());
}

}  // namespace

std::string TempTableName(std::string_view table_name) {
  return ReplaceExtension(table_name, "$$$");
}

std::string BackupTableName(std::string_view table_name) {
  return ReplaceExtension(table_name, "Bak");
}

std::string StagedBackupName(std::string_view table_name) {
  return ReplaceExtension(table_name, "$$B");
}

bool WriteTableLayout(int fd, const AreaDatabase& db, bool null_value) {
  LayoutSink out(fd);
  CommentLines(out, db.header_comments.get());
  out.Line();
  if (db.area_table) {
    const std::int32_t count = db.area_table->Count();
    for (std::int32_t i = 1; i <= count; ++i) {
      if (const auto* area = db.area_table->At<AreaRecord>(i)) AreaLines(out, *area, null_value);
    }
  }
  out.Line(kEndLine);
  out.Line();
  return out.Flush();
}

TableStatus StoreAreaTable(const AreaDatabase& db, const std::string& given_dir, bool null_value) {
  std::string dir = given_dir;
  std::string name = db.table_file_name;
  // A table that is a symbolic link is saved where the link points, so the processor that
  // reads the real file sees the change and the link stays a link.
  struct stat link_stat {};
  if (::lstat(InDir(dir, name).c_str(), &link_stat) == 0 && S_ISLNK(link_stat.st_mode)) {
    if (char* real = ::realpath(InDir(dir, name).c_str(), nullptr)) {
      const std::string resolved(real);
      std::free(real);
      const std::size_t slash = resolved.rfind('/');
      dir = resolved.substr(0, slash == 0 ? 1 : slash);
      name = resolved.substr(slash + 1);
    }
  }
  const std::string table = InDir(dir, name);
  const std::string temp_name = TempTableName(name);
  const std::string temp = InDir(dir, temp_name);
  const std::string backup = InDir(dir, BackupTableName(name));

  struct stat old_table {};
  const bool have_table = ::stat(table.c_str(), &old_table) == 0 && S_ISREG(old_table.st_mode);
  // The new table keeps the permissions the sysop gave the old one.
  const mode_t mode = have_table ? (old_table.st_mode & 07777) : 0644;

  Fd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (out.get() < 0) return TableStatus::Fail("can't create " + temp_name);
  const auto fail = [&]() {
    ::unlink(temp.c_str());
    return TableStatus::Fail("write error");
  };
  if (!WriteTableLayout(out.get(), db, null_value)) return fail();
  if (!SyncAndClose(out)) return fail();

  // The old table stays in place until the new one is complete and on disk, so a complete
  // table exists at every moment; the backup is a second name for the old table. It is made
  // under a name of its own first, so the previous backup goes only once its successor exists.
  if (have_table) {
    const std::string staged = InDir(dir, StagedBackupName(name));
    ::unlink(staged.c_str());
    const bool made = ::link(table.c_str(), staged.c_str()) == 0 || CopyFile(table, staged, mode);
    if (!made || ::rename(staged.c_str(), backup.c_str()) != 0) {
      ::unlink(staged.c_str());
      return fail();
    }
  }
  if (::rename(temp.c_str(), table.c_str()) != 0) return fail();
  SyncDirectory(dir);
  return {};
}

void SaveAreaTable() {
  if (!Db().table_modified) return;
  OutLine("Saving...");
  const TableStatus s = StoreAreaTable(Db(), "", Settings().null_value);
  if (!s.ok) FatalError(s.message.view());
}

}  // namespace kelmo
