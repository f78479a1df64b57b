// What the benchmarks share: best-of timing, running a peer as a whole process, counting the
// files of a listed archive and the tree of small files they pack.
#pragma once

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <fstream>
#include <functional>
#include <string>

#include "browser/archive_detect.h"

extern char** environ;

namespace kelmo::bench {

using Clock = std::chrono::steady_clock;

// The fastest of rounds runs of fn, in seconds.
inline double BestSeconds(int rounds, const std::function<void()>& fn) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    const auto t0 = Clock::now();
    fn();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

// Runs the command line through /bin/sh; its exit status, -1 when it did not run or end.
inline int Run(const std::string& command) {
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
    return -1;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The files (not directories) of a listed archive level and all below it.
inline std::size_t CountFiles(const Collection& level) {
  std::size_t n = 0;
  for (std::int32_t i = 1; i <= level.Count(); ++i) {
    const auto* e = level.At<ArchiveEntry>(i);
    n += e->is_directory() ? CountFiles(*e->children()) : 1;
  }
  return n;
}

// root/files/d0 .. d99 of 100 small text files each, every line ending in tail.
inline void MakeMemberTree(const std::string& root, const std::string& tail) {
  mkdir((root + "/files").c_str(), 0755);
  for (int d = 0; d < 100; ++d) {
    const std::string sub = root + "/files/d" + std::to_string(d);
    mkdir(sub.c_str(), 0755);
    for (int f = 0; f < 100; ++f) {
      std::ofstream(sub + "/member_" + std::to_string(f) + ".txt")
          << "file " << f << " of directory " << d << tail << "\n";
    }
  }
}

}  // namespace kelmo::bench
