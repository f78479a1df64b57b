#include "base/stored_text.h"

#include <algorithm>
#include <cstring>

namespace kelmo {

StoredText& StoredText::assign(std::string_view s) {
  const std::size_t n = std::min(s.size(), Text::kMax);
  if (n == 0) {
    data_.reset();
    return *this;
  }
  // Build the copy first: s may point into our own characters.
  std::unique_ptr<char[]> fresh(new char[n + 2]);
  fresh[0] = static_cast<char>(n);
  std::memcpy(fresh.get() + 1, s.data(), n);
  fresh[n + 1] = '\0';
  data_ = std::move(fresh);
  return *this;
}

}  // namespace kelmo
