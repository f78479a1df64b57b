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
  std::unique_ptr<char[]> fresh(new char[n + 3]);
  fresh[0] = kOwnCopy;
  fresh[1] = static_cast<char>(n);
  std::memcpy(fresh.get() + 2, s.data(), n);
  fresh[n + 2] = '\0';
  data_.reset(fresh.release() + 1);
  return *this;
}

char* TextArena::Copy(std::string_view s) {
  const std::size_t n = std::min(s.size(), Text::kMax);
  if (n == 0) return nullptr;
  if (used_ + n + 3 > kBlock) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlock));
    used_ = 0;
  }
  char* at = blocks_.back().get() + used_;
  at[0] = StoredText::kArenaCopy;
  at[1] = static_cast<char>(n);
  std::memcpy(at + 2, s.data(), n);
  at[n + 2] = '\0';
  used_ += n + 3;
  return at + 1;
}

}  // namespace kelmo
