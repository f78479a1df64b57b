// What a directory tree holds, for tests that check that nothing else on disk changed.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "base/replace_file.h"
#include "support/test_support.h"

namespace kelmo::test {

// Relative path -> "file:" + contents, "dir", "link:" + target, or "other". The empty lock file
// that replacements leave in a directory is not part of what a tree holds.
inline std::map<std::string, std::string> TreeOf(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (auto it = std::filesystem::recursive_directory_iterator(root);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    const std::string rel = std::filesystem::relative(it->path(), root).string();
    if (it->path().filename() == kLockFileName) {
      if (std::filesystem::file_size(it->path()) == 0) continue;
    }
    struct stat st {};
    if (lstat(it->path().c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      tree[rel] = "link:" + std::filesystem::read_symlink(it->path()).string();
    } else if (S_ISDIR(st.st_mode)) {
      tree[rel] = "dir";
    } else if (S_ISREG(st.st_mode)) {
      tree[rel] = "file:" + ReadFile(it->path().string());
    } else {
      tree[rel] = "other";
    }
  }
  return tree;
}

}  // namespace kelmo::test
