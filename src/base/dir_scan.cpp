#include "base/dir_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

namespace {

// An entry read from the directory, before its kind and size are settled.
struct Pending {
  std::string name;
  Kind kind;
  bool ask;  // a stat is still needed: a link, an unknown kind, or a regular file's size
  struct stat st;
};

// Stats take most of the time for a big directory, in the path lookups; they run side by side
// on a few threads, each over its own share of the entries.
constexpr std::size_t kEntriesPerThread = 2048;
constexpr unsigned kMostThreads = 4;

void Ask(int dfd, std::vector<Pending>& pending, std::size_t from, std::size_t step) {
  for (std::size_t i = from; i < pending.size(); i += step) {
    Pending& p = pending[i];
    if (p.ask) p.kind = AskedKind(dfd, p.name.c_str(), p.st);
  }
}

void AskAll(int dfd, std::vector<Pending>& pending, std::size_t asked) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const auto threads = static_cast<unsigned>(
      std::min<std::size_t>({asked / kEntriesPerThread, cores, kMostThreads}));
  if (threads <= 1) {
    Ask(dfd, pending, 0, 1);
    return;
  }
  std::vector<std::thread> helpers;
  helpers.reserve(threads - 1);
  for (unsigned t = 1; t < threads; ++t) {
    helpers.emplace_back([&, t] { Ask(dfd, pending, t, threads); });
  }
  Ask(dfd, pending, 0, threads);
  for (std::thread& h : helpers) h.join();
}

DirectoryEntry EntryOf(Pending& p) {
  DirectoryEntry e;
  e.name = std::move(p.name);
  if (p.kind == Kind::kDirectory) {
    e.attr = kAttrDirectory;
  } else if (p.kind == Kind::kRegular) {
    e.attr = kAttrArchive;
    e.size = static_cast<std::uint64_t>(p.st.st_size);
    if ((p.st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) e.attr |= kAttrReadOnly;
  } else {
    e.attr = kAttrSystem;
  }
  if (e.name.starts_with('.')) e.attr |= kAttrHidden;
  return e;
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
  std::vector<Pending> pending;
  std::size_t asked = 0;
  while (const dirent* de = readdir(d.get())) {
    const std::string_view name(de->d_name);
    if (name == "." || name == "..") continue;
    Pending p{std::string(name), Kind::kOther, false, {}};
    if (de->d_type == DT_DIR) {
      p.kind = Kind::kDirectory;
    } else if (de->d_type == DT_REG) {
      p.kind = Kind::kRegular;
      p.ask = true;  // for its size; it may also have changed kind since
    } else if (de->d_type == DT_LNK || de->d_type == DT_UNKNOWN) {
      // What it is decides whether it is wanted.
      p.kind = AskedKind(dfd, de->d_name, p.st);
      if (p.kind == Kind::kGone) continue;
    }
    if (!wanted(name, p.kind == Kind::kDirectory)) continue;
    asked += p.ask ? 1 : 0;
    pending.push_back(std::move(p));
  }
  AskAll(dfd, pending, asked);
  out.reserve(pending.size());
  for (Pending& p : pending) {
    if (p.kind != Kind::kGone) out.push_back(EntryOf(p));
  }
  std::sort(out.begin(), out.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  SetLastError(0);
  return true;
}

}  // namespace kelmo
