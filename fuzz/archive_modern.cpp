// The archives of today over any bytes: detection answers 0 or one of their codes, and each of
// their readers agrees with it in check-only mode; a listing answers a defined result and a
// sound tree; unpacking its first file either fails or writes one regular file inside a
// directory of its own, at a path without "..". ZIP, RAR and LZH that their own readers list
// are unpacked in-process the same way, under the same checks.
#include "browser/archive_modern.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "archive_fuzz.h"
#include "private_dir.h"

namespace {

using kelmo::ArchiveEntry;
using kelmo::Collection;

// The fuzzer's own directory, removed when it ends.
const std::string& WorkDir() {
  return kelmo::fuzz::Dir();
}

int RemoveEntry(const char* path, const struct stat*, int, FTW*) {
  return path == WorkDir() ? 0 : remove(path);
}

void EmptyWorkDir() {
  nftw(WorkDir().c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

const ArchiveEntry* FirstFile(const Collection& level, int depth) {
  if (depth > 64) return nullptr;
  for (std::int32_t i = 1; i <= level.Count(); ++i) {
    const auto* e = level.At<ArchiveEntry>(i);
    if (!e->is_directory()) return e;
    if (const ArchiveEntry* inner = FirstFile(*e->children(), depth + 1)) return inner;
  }
  return nullptr;
}

bool HasDotDot(const std::string& path) {
  return path == ".." || path.starts_with("../") || path.ends_with("/..") ||
         path.find("/../") != std::string::npos;
}

// Unpacking the first file either fails or writes one regular file inside the directory.
void CheckExtraction(kelmo::ArchiveSource& source, int format, const Collection& root,
                     const kelmo::ArchiveProgress& progress) {
  const ArchiveEntry* file = FirstFile(root, 0);
  if (!file) return;
  const kelmo::ModernExtraction x =
      kelmo::ExtractModernMemberFrom(source, format,
                                     {std::string(file->stored_path()), file->stamp(),
                                      file->unpacked_size(), file->occurrence(), file->position()},
                                     WorkDir(), progress);
  if (x.ok()) {
    if (x.path.empty() || x.path.front() == '/' || HasDotDot(x.path)) std::abort();
    struct stat st {};
    if (lstat((WorkDir() + "/" + x.path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) std::abort();
  }
  EmptyWorkDir();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kelmo::MemoryArchiveSource source(std::span<const unsigned char>(data, size));
  const int format = kelmo::DetectModernIn(source);
  if (format != kelmo::kNotArchive && !kelmo::IsModernFormat(format)) std::abort();
  for (int f = kelmo::kFormatRar5; f <= kelmo::kLastFormat; ++f) {
    const kelmo::ArchiveStatus check = kelmo::ModernReaderFor(f)(source, nullptr, true, {});
    if ((check == kelmo::ArchiveResult::kDone) != (f == format)) std::abort();
  }
  if (format == kelmo::kNotArchive) {
    for (const int older : {kelmo::kFormatZip, kelmo::kFormatRar, kelmo::kFormatLzh}) {
      std::unique_ptr<Collection> root;
      if (kelmo::ReaderFor(older)(source, &root, false, {}) != kelmo::ArchiveResult::kDone ||
          !root) {
        continue;
      }
      int calls = 0;
      CheckExtraction(source, older, *root, [&](std::uint64_t done, std::uint64_t total) {
        if (total != size || done > total) std::abort();
        return ++calls > 64;
      });
    }
    return 0;
  }

  // A stream may unpack to far more than it is: the progress routine stops it after 64 calls
  // (a call comes every MiB unpacked), as the operator's Esc would.
  int calls = 0;
  const kelmo::ArchiveProgress progress = [&](std::uint64_t done, std::uint64_t total) {
    if (total != size || done > total) std::abort();
    return ++calls > 64;
  };
  std::unique_ptr<Collection> root;
  const kelmo::ArchiveStatus result =
      kelmo::ModernReaderFor(format)(source, &root, false, progress);
  if (result != kelmo::ArchiveResult::kDone && result != kelmo::ArchiveResult::kReadError &&
      result != kelmo::ArchiveResult::kNoMemory) {
    std::abort();
  }
  if ((root != nullptr) != (result == kelmo::ArchiveResult::kDone)) std::abort();
  if (!root) return 0;
  kelmo::fuzz::CheckLevel(*root, 0);

  calls = 0;
  CheckExtraction(source, format, *root, progress);
  return 0;
}
