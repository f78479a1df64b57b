// Listing a .tar.gz, a .tar.xz and a .7z of 10,000 members each, all made by the real tools into
// a temporary directory: detection and listing through our readers (in-process, as the archive
// viewer does it) against libarchive listing the same file in-process (a loop of
// archive_read_next_header, the floor of any listing through it; and the same loop taking each
// entry's name, size and time, as any listing must), and against tar tvf and 7zz l as whole
// processes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#ifdef KELMO_HAVE_LIBARCHIVE
#include <archive.h>
#include <archive_entry.h>
#endif

#include "bench_support.h"
#include "browser/archive_detect.h"

namespace {

using kelmo::bench::BestSeconds;
using kelmo::bench::CountFiles;
using kelmo::bench::Run;

constexpr int kRounds = 5;

// What the viewer does with the file: detect it and list it, in one open.
std::size_t Ours(const std::string& path, int want) {
  const kelmo::ArchiveListing listing = kelmo::ListArchive(path);
  if (listing.format != want || !listing.status.ok() || !listing.root) return 0;
  return CountFiles(*listing.root);
}

#ifdef KELMO_HAVE_LIBARCHIVE
// With read_fields, each entry's name, size and time are taken as well.
std::size_t Libarchive(int format, const std::string& path, bool read_fields = false) {
  archive* a = archive_read_new();
  if (format == kelmo::kFormat7z) {
    archive_read_support_format_7zip(a);
  } else {
    archive_read_support_format_tar(a);
    archive_read_support_filter_gzip(a);
    archive_read_support_filter_xz(a);
  }
  std::size_t n = 0;
  std::size_t sink = 0;
  if (archive_read_open_filename(a, path.c_str(), 65536) == ARCHIVE_OK) {
    archive_entry* entry;
    while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
      if (read_fields) {
        const char* name = archive_entry_pathname(entry);
        sink += (name ? std::strlen(name) : 0) +
                static_cast<std::size_t>(archive_entry_size(entry) + archive_entry_mtime(entry));
      }
      if (archive_entry_filetype(entry) != AE_IFDIR) ++n;
    }
  }
  archive_read_free(a);
  return sink == 1 ? n + 1 : n;  // the fields are used, so they are read
}
#endif

void Report(const char* what, double ours, double peer) {
  std::printf("  ours %8.2f ms   %-14s %8.2f ms   ratio ours/peer %5.2f\n", ours * 1e3, what,
              peer * 1e3, peer > 0 ? ours / peer : 0.0);
}

bool Bench(const char* title, int format, const std::string& path, std::size_t members,
           const std::string& tool_command) {
  const std::size_t listed = Ours(path, format);
  std::printf("%s: %zu files listed (of %zu)\n", title, listed, members);
  if (listed != members) return false;
  const double ours = BestSeconds(kRounds, [&] { Ours(path, format); });
#ifdef KELMO_HAVE_LIBARCHIVE
  if (Libarchive(format, path) != members) {
    std::printf("  libarchive listed %zu files\n", Libarchive(format, path));
    return false;
  }
  Report("libarchive", ours, BestSeconds(kRounds, [&] { Libarchive(format, path); }));
  Report("+ names read", ours, BestSeconds(kRounds, [&] { Libarchive(format, path, true); }));
#endif
  const double tool = BestSeconds(kRounds, [&] { Run(tool_command + " >/dev/null"); });
  Report(tool_command.substr(0, tool_command.find(' ', 4)).c_str(), ours, tool);
  return true;
}

}  // namespace

int main() {
  char pattern[] = "/tmp/kelmo-bench-modern-XXXXXX";
  const char* dir = mkdtemp(pattern);
  if (!dir) return 1;
  const std::string root = dir;
  const std::string q = "'" + root + "'";
  // 100 directories of 100 small files each.
  kelmo::bench::MakeMemberTree(root, ", a line of text to pack");
  std::printf("making the archives with tar, gzip, xz and 7zz...\n");
  if (Run("cd " + q + "/files && tar -czf ../big.tar.gz .") != 0 ||
      Run("cd " + q + "/files && tar -cJf ../big.tar.xz .") != 0 ||
      Run("cd " + q + "/files && 7zz a -bd -bso0 ../big.7z . >/dev/null") != 0) {
    std::printf("tar or 7zz failed (packages gzip, xz-utils, 7zip)\n");
    Run("rm -rf " + q);
    return 1;
  }
  std::printf("best of %d rounds; ratio = ours / peer (below 1: we are faster)\n", kRounds);
  bool ok = Bench(".tar.gz, 10,000 members", kelmo::kFormatTgz, root + "/big.tar.gz", 10000,
                  "tar tvf " + q + "/big.tar.gz");
  ok = Bench(".tar.xz, 10,000 members", kelmo::kFormatTxz, root + "/big.tar.xz", 10000,
             "tar tvf " + q + "/big.tar.xz") &&
       ok;
  ok = Bench(".7z, 10,000 members (solid)", kelmo::kFormat7z, root + "/big.7z", 10000,
             "7zz l " + q + "/big.7z") &&
       ok;
  Run("rm -rf " + q);
  return ok ? 0 : 1;
}
