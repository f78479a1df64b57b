// Format detection over any bytes: a code of 0 to 13, and the reader of that code accepts the
// first header.
#include <cstdlib>

#include "archive_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kelmo::MemoryArchiveSource source(std::span<const unsigned char>(data, size));
  const int format = kelmo::DetectArchiveIn(source);
  if (format < kelmo::kNotArchive || format > kelmo::kLastFormat) std::abort();
  if (format != kelmo::kNotArchive &&
      kelmo::ReaderFor(format)(source, nullptr, true, {}) != kelmo::ArchiveResult::kDone) {
    std::abort();
  }
  return 0;
}
