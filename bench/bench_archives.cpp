// Listing a ZIP of 10,000 members and an LZH of 2,000, both made by the real tools into a
// temporary directory: our readers against libarchive listing the same files in-process (a
// loop of archive_read_next_header), and against unzip -Z1 and lhasa l as whole processes.
#include <cstdio>
#include <cstdlib>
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

constexpr int kRounds = 7;

// Returns 0 when the read fails or leaves no root, which Bench sees as a wrong count. The tree is
// freed on return, so a timed call covers building, counting and freeing it.
std::size_t Ours(int format, const std::string& path) {
  std::unique_ptr<kelmo::Collection> root;
  if (kelmo::ReadArchive(format, path, &root) != kelmo::ArchiveResult::kDone || !root) return 0;
  return CountFiles(*root);
}

#ifdef KELMO_HAVE_LIBARCHIVE
// Only the one format is enabled, so libarchive doesn't probe for others. A failed open gives 0,
// and any status but ARCHIVE_OK ends the loop, so trouble shows up as a short count.
std::size_t Libarchive(bool zip, const std::string& path) {
  archive* a = archive_read_new();
  if (zip) {
    archive_read_support_format_zip(a);
  } else {
    archive_read_support_format_lha(a);
  }
  std::size_t n = 0;
  if (archive_read_open_filename(a, path.c_str(), 16384) == ARCHIVE_OK) {
    archive_entry* entry;
    while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
      if (archive_entry_filetype(entry) != AE_IFDIR) ++n;
    }
  }
  archive_read_free(a);
  return n;
}
#endif

// Takes seconds and prints milliseconds: 0.004 against 0.002 gives 4.00 ms, 2.00 ms and ratio
// 2.00, where above 1 means ours is slower. A peer time of 0 prints ratio 0.00 instead of dividing
// by it.
void Report(const char* what, double ours, double peer, const char* peer_name) {
  std::printf("  %-30s ours %8.2f ms   %-14s %8.2f ms   ratio %5.2f\n", what, ours * 1e3, peer_name,
              peer * 1e3, peer > 0 ? ours / peer : 0.0);
}

// Both readers must list exactly the expected number of files before they are timed, so a reader
// that stops early can't pass for a fast one.
bool Bench(const char* title, int format, const std::string& path, std::size_t members,
           const std::string& tool_command) {
  const std::size_t listed = Ours(format, path);
  std::printf("%s: %zu files listed (of %zu)\n", title, listed, members);
  if (listed != members) return false;
  const double ours = BestSeconds(kRounds, [&] { Ours(format, path); });
#ifdef KELMO_HAVE_LIBARCHIVE
  const std::size_t peer_listed = Libarchive(format == kelmo::kFormatZip, path);
  if (peer_listed != members) {
    std::printf("  libarchive listed %zu files\n", peer_listed);
    return false;
  }
  const double lib = BestSeconds(kRounds, [&] { Libarchive(format == kelmo::kFormatZip, path); });
  Report("in-process listing", ours, lib, "libarchive");
#else
  std::printf("  libarchive not found at build time: no in-process peer\n");
#endif
  const double tool = BestSeconds(3, [&] { Run(tool_command); });
  // The peer's label is the command's first word: "unzip -Z1 ..." gives "unzip".
  Report("listing as a process", ours, tool,
         tool_command.substr(0, tool_command.find(' ')).c_str());
  return true;
}

}  // namespace

int main() {
  // mkdtemp writes the final name over the X's, so this has to be a writable array.
  char pattern[] = "/tmp/kelmo-bench-archives-XXXXXX";
  const char* dir = mkdtemp(pattern);
  if (!dir) return 1;
  const std::string root = dir;
  // 100 directories of 100 small files each; the LZH holds the first 20 directories.
  kelmo::bench::MakeMemberTree(root, "");
  std::printf("making the archives with zip and jlha (this takes a while)...\n");
  const std::string q = "'" + root + "'";
  // -D leaves directory entries out of the ZIP, so its members are the 100 x 100 files. seq names
  // d0 to d19, giving 20 x 100 = 2,000 for the LZH.
  if (Run("cd " + q + "/files && zip -q -r -D ../big.zip .") != 0 ||
      Run("cd " + q + "/files && jlha a2 ../big.lzh $(seq -f 'd%g' 0 19) >/dev/null 2>&1") != 0) {
    std::printf("zip or jlha failed (packages zip, jlha-utils)\n");
    Run("rm -rf " + q);
    return 1;
  }
  std::printf("best of %d rounds (processes: best of 3); ratio = ours / peer\n", kRounds);
  bool ok = Bench("ZIP, 10,000 members", kelmo::kFormatZip, root + "/big.zip", 10000,
                  "unzip -Z1 " + q + "/big.zip >/dev/null");
  // Bench stands before ok in the && so that the LZH runs even when the ZIP failed.
  ok = Bench("LZH, 2,000 members", kelmo::kFormatLzh, root + "/big.lzh", 2000,
             "lhasa l " + q + "/big.lzh >/dev/null") &&
       ok;
  Run("rm -rf " + q);
  return ok ? 0 : 1;
}
