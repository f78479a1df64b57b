// Listing a .tar.xz and a .7z of 10,000 members each, both made by the real tools into a
// temporary directory: detection and listing through our readers (in-process, as the archive
// viewer does it) against tar tvf and 7zz l as whole processes.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench_support.h"
#include "browser/archive_detect.h"

namespace {

using kelmo::bench::BestSeconds;
using kelmo::bench::CountFiles;
using kelmo::bench::Run;

constexpr int kRounds = 5;

// What the viewer does with the file: detect it, then list it.
std::size_t Ours(const std::string& path, int want) {
  const int format = kelmo::DetectArchive(path);
  if (format != want) return 0;
  std::unique_ptr<kelmo::Collection> root;
  if (kelmo::ReadArchive(format, path, &root) != kelmo::kArchiveDone || !root) return 0;
  return CountFiles(*root);
}

bool Bench(const char* title, int format, const std::string& path, std::size_t members,
           const std::string& tool_command) {
  const std::size_t listed = Ours(path, format);
  std::printf("%s: %zu files listed (of %zu)\n", title, listed, members);
  if (listed != members) return false;
  const double ours = BestSeconds(kRounds, [&] { Ours(path, format); });
  const double tool = BestSeconds(kRounds, [&] { Run(tool_command + " >/dev/null"); });
  std::printf("  ours %8.2f ms   %-10s %8.2f ms   ratio ours/peer %5.2f\n", ours * 1e3,
              tool_command.substr(0, tool_command.find(' ', 4)).c_str(), tool * 1e3,
              tool > 0 ? ours / tool : 0.0);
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
  std::printf("making the archives with tar, xz and 7zz...\n");
  if (Run("cd " + q + "/files && tar -cJf ../big.tar.xz .") != 0 ||
      Run("cd " + q + "/files && 7zz a -bd -bso0 ../big.7z . >/dev/null") != 0) {
    std::printf("tar or 7zz failed (packages xz-utils, 7zip)\n");
    Run("rm -rf " + q);
    return 1;
  }
  std::printf("best of %d rounds; ratio = ours / peer (below 1: we are faster)\n", kRounds);
  bool ok = Bench(".tar.xz, 10,000 members", kelmo::kFormatTxz, root + "/big.tar.xz", 10000,
                  "tar tvf " + q + "/big.tar.xz");
  ok = Bench(".7z, 10,000 members (solid)", kelmo::kFormat7z, root + "/big.7z", 10000,
             "7zz l " + q + "/big.7z") &&
       ok;
  Run("rm -rf " + q);
  return ok ? 0 : 1;
}
