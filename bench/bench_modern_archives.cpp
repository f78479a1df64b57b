// Listing a .tar.xz and a .7z of 10,000 members each, both made by the real tools into a
// temporary directory: detection and listing through our readers (in-process, as the archive
// viewer does it) against tar tvf and 7zz l as whole processes.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "browser/archive_detect.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 5;

double BestSeconds(int rounds, const std::function<void()>& fn) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    const auto t0 = Clock::now();
    fn();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

// Runs the command line through /bin/sh; its exit status.
int Run(const std::string& command) {
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
    return -1;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::size_t CountFiles(const kelmo::Collection& level) {
  std::size_t n = 0;
  for (std::int32_t i = 1; i <= level.Count(); ++i) {
    const auto* e = level.At<kelmo::ArchiveEntry>(i);
    n += e->is_directory() ? CountFiles(*e->children()) : 1;
  }
  return n;
}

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
  mkdir((root + "/files").c_str(), 0755);
  for (int d = 0; d < 100; ++d) {
    const std::string sub = root + "/files/d" + std::to_string(d);
    mkdir(sub.c_str(), 0755);
    for (int f = 0; f < 100; ++f) {
      std::ofstream(sub + "/member_" + std::to_string(f) + ".txt")
          << "file " << f << " of directory " << d << ", a line of text to pack\n";
    }
  }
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
