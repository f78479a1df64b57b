// national.set: any file replaces the tables it has complete bytes for, in order (a short
// table takes the bytes there are), leaves the rest at their defaults, and case conversion
// through whatever tables result stays within its texts.
#include "base/national_file.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.h"
#include "private_dir.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelmo;
  const kelmo::NationalTables defaults = DefaultNationalTables();
  SetNationalTables(defaults);
  fuzz::Put(fuzz::Dir() + "/national.set",
            std::string_view(reinterpret_cast<const char*>(data), size));
  Check(LoadNationalFileFrom(fuzz::Dir()));

  // What the file must have given each table.
  kelmo::NationalTables want = defaults;
  std::size_t at = 0;
  for (auto* table : {&want.upper, &want.lower, &want.third}) {
    const std::size_t n = std::min(table->size(), size - at);
    std::copy(data + at, data + at + n, table->begin());
    at += n;
    if (n < table->size()) break;
  }
  const kelmo::NationalTables& got = National();
  Check(got.upper == want.upper && got.lower == want.lower && got.third == want.third);

  std::string all(256, '\0');
  for (int c = 0; c < 256; ++c) all[c] = static_cast<char>(c);
  const Text up = UpperText(std::string_view(all).substr(0, Text::kMax));
  const Text low = LowerText(std::string_view(all).substr(1, Text::kMax));
  Check(up.size() == Text::kMax && low.size() == Text::kMax);
  for (std::size_t i = 0; i < Text::kMax; ++i) {
    Check(static_cast<unsigned char>(up[i]) == got.upper[i]);
    Check(static_cast<unsigned char>(low[i]) == got.lower[i + 1]);
  }
  SetNationalTables(defaults);
  return 0;
}
