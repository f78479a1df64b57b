#include <gtest/gtest.h>

#include <string>

#include "base/crc32.h"

namespace kelmo {
namespace {

// The check values every CRC-32 of ZIP, RAR and 7z agrees on.
TEST(Crc32, KnownValues) {
  struct Case {
    std::string bytes;
    std::uint32_t crc;
  } cases[] = {
      {"", 0},
      {"123456789", 0xCBF43926u},
      {"a", 0xE8B7BE43u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
      {std::string(32, '\0'), 0x190A55ADu},
      {std::string(32, '\xFF'), 0xFF6CAB0Bu},
  };
  for (const Case& c : cases) EXPECT_EQ(Crc32(c.bytes.data(), c.bytes.size()), c.crc) << c.bytes;
}

}  // namespace
}  // namespace kelmo
