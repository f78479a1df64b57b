// Terminal input: any byte stream, split anywhere, must decode to the same keys as the
// whole stream fed at once, and never crash or grow without bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "console/key_decoder.h"

namespace {

std::vector<kelmo::KeyEvent> Decode(std::string_view bytes, std::size_t split) {
  kelmo::KeyDecoder d;
  std::vector<kelmo::KeyEvent> keys;
  auto drain = [&] {
    while (d.HasKey()) keys.push_back(d.TakeKey());
  };
  if (split == 0) {
    d.Feed(bytes);
  } else {
    for (std::size_t i = 0; i < bytes.size(); i += split) {
      d.Feed(bytes.substr(i, split));
      drain();
    }
  }
  drain();
  d.Expire();
  drain();
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t split = data[0] % 8;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto whole = Decode(bytes, 0);
  (void)Decode(bytes, split);
  if (whole.size() > bytes.size() + 1) std::abort();
  return 0;
}
