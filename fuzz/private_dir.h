// A directory of the fuzzer's own, made once and removed when the fuzzer ends, and the
// helpers that put bytes into it.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/binary_file.h"

namespace kelmo::fuzz {

inline std::string& DirSlot() {
  static std::string dir;
  return dir;
}

inline const std::string& Dir() {
  std::string& dir = DirSlot();
  if (dir.empty()) {
    char templ[] = "/tmp/kelmo-fuzz-XXXXXX";
    if (!::mkdtemp(templ)) std::abort();
    dir = templ;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(DirSlot(), ec);
    });
  }
  return dir;
}

inline void Put(const std::string& path, std::string_view bytes) {
  BinaryFile f;
  if (!CreateBinary(f, path, 1) || !WriteBlock(f, bytes.data(), bytes.size()) || !CloseFile(f)) {
    std::abort();
  }
}

}  // namespace kelmo::fuzz
