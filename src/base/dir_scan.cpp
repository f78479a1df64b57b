#include "base/dir_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>

#include "base/paths.h"
#include "base/system.h"

namespace kelmo {

namespace {

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

enum class Kind : unsigned char { kDirectory, kRegular, kOther, kGone };

Kind KindOf(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return Kind::kDirectory;
  return S_ISREG(st.st_mode) ? Kind::kRegular : Kind::kOther;
}

// A link, or a file system that records no kinds, has to be asked; a dangling link is what it
// is itself.
Kind AskedKind(int dfd, const char* name, struct stat& st) {
  if (fstatat(dfd, name, &st, 0) == 0) return KindOf(st);
  if (fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) return Kind::kOther;
  return Kind::kGone;
}

}  // namespace

bool ScanDirectory(std::string_view dir, const EntryWanted& wanted,
                   std::vector<DirectoryEntry>& out) {
  out.clear();
  const std::string path = dir.empty() ? std::string(".") : NativePath(dir);
  std::unique_ptr<DIR, DirCloser> d(opendir(path.c_str()));
  if (!d) {
    SetLastError(errno == ENOENT ? kErrorPathNotFound : ErrorCodeFromErrno(errno));
    return false;
  }
  const int dfd = dirfd(d.get());
  while (const dirent* de = readdir(d.get())) {
    const std::string_view name(de->d_name);
    if (name == "." || name == "..") continue;
    struct stat st {};
    bool asked = false;
    Kind kind = Kind::kOther;
    if (de->d_type == DT_DIR) {
      kind = Kind::kDirectory;
    } else if (de->d_type == DT_REG) {
      kind = Kind::kRegular;
    } else if (de->d_type == DT_LNK || de->d_type == DT_UNKNOWN) {
      kind = AskedKind(dfd, de->d_name, st);
      asked = true;
    }
    if (kind == Kind::kGone || !wanted(name, kind == Kind::kDirectory)) continue;
    DirectoryEntry e;
    if (kind == Kind::kRegular && !asked) {
      // The size: and the file may have changed kind since the directory was read.
      kind = AskedKind(dfd, de->d_name, st);
      if (kind == Kind::kGone) continue;
    }
    e.name = std::string(name);
    if (kind == Kind::kDirectory) {
      e.attr = kAttrDirectory;
    } else if (kind == Kind::kRegular) {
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

}  // namespace kelmo
