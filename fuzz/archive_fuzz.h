// The checks every archive-reader target makes: a reader given any bytes answers a defined
// result, a tree exactly when it answers 0, and a tree whose entries are sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "browser/archive_detect.h"

namespace kelmo::fuzz {

// Entries below the level; aborts on a broken invariant.
inline std::size_t CheckLevel(const Collection& level, int depth) {
  if (depth > 4096) std::abort();
  std::size_t n = 0;
  for (std::int32_t i = 1; i <= level.Count(); ++i) {
    const auto* e = level.At<ArchiveEntry>(i);
    if (!e || e->IsEmpty() || e->Length() > 255) std::abort();
    ++n;
    if (e->is_directory()) {
      if (!e->children()) std::abort();
      n += CheckLevel(*e->children(), depth + 1);
    } else if (e->packed_size() > e->unpacked_size()) {
      std::abort();
    }
  }
  return n;
}

inline void CheckReader(ArchiveReader reader, const std::uint8_t* data, std::size_t size) {
  MemoryArchiveSource source(std::span<const unsigned char>(data, size));
  const ArchiveStatus check = reader(source, nullptr, true, {});
  if (check != ArchiveResult::kDone && check != ArchiveResult::kReadError &&
      check != ArchiveResult::kNotFormat) {
    std::abort();
  }
  std::unique_ptr<Collection> root;
  std::size_t calls = 0;
  const ArchiveStatus result =
      reader(source, &root, false, [&](std::uint64_t done, std::uint64_t total) {
        if (total != size || done > total) std::abort();
        ++calls;
        return false;
      });
  if (result != ArchiveResult::kDone && result != ArchiveResult::kReadError &&
      result != ArchiveResult::kNotFormat) {
    std::abort();
  }
  if ((root != nullptr) != (result == ArchiveResult::kDone)) std::abort();
  // Every header read takes at least a byte of the input, and a progress call comes every
  // 50 reads; no entry comes from nothing.
  if (calls > size / 50 + 1) std::abort();
  if (root && CheckLevel(*root, 0) > size + 1) std::abort();
}

}  // namespace kelmo::fuzz
