// The Lzh reader over any bytes, in check-only and full mode.
#include "archive_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kelmo::fuzz::CheckReader(kelmo::ReadLzhFrom, data, size);
  return 0;
}
