// The find index over names and comments as they come from an area table: any bytes, any
// national table. Rows are the lines of the input ("name", 26, "comment"); the first line is
// the text looked for and the first byte the row the search starts from. Every answer must be
// the one a plain search row by row gives.
#include "areaui/area_find.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/collection.h"
#include "base/text.h"

namespace {

using namespace kelmo;

std::string Folded(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(UpperChar(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at <= input.size();) {
    const std::size_t end = std::min(input.find('\n', at), input.size());
    lines.push_back(input.substr(at, end - at));
    at = end + 1;
  }
  const std::string_view text = lines.front();
  if (lines.size() < 2 || lines.size() > 400) return 0;

  // Odd inputs also fold a letter onto 0 or 26, the bytes the index uses itself.
  const NationalTables defaults = DefaultNationalTables();
  NationalTables tables = defaults;
  if (data[0] & 0x80) {
    tables.upper[data[0] & 0x7F] = (data[0] & 0x40) ? 0 : 26;
    SetNationalTables(tables);
  }

  auto rows = Collection::Create(100, 50);
  std::vector<std::pair<std::string_view, std::string_view>> parts;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view row = lines[i].substr(0, Text::kMax);
    const std::size_t sep = row.find('\x1A');
    parts.emplace_back(row.substr(0, sep),
                       sep == std::string_view::npos ? std::string_view() : row.substr(sep + 1));
    auto item = TextItem::Create(row);
    if (!item || !rows->Append(static_cast<Object*>(item.get()))) std::abort();
    item.release();
  }
  AreaFindIndex built;
  built.Build(*rows, {});
  AreaFindIndex added;
  for (const auto& [name, comment] : parts) added.Add(name, comment);

  const auto n = static_cast<std::int32_t>(parts.size());
  const std::int32_t from = (data[0] & 0x3F) % (n + 2);
  // A plain search. A text holding the separator 26, or a byte that folds onto 0, can match
  // nothing.
  bool possible = !text.empty();
  std::string needle;
  for (const char c : text) {
    const unsigned char folded = UpperChar(static_cast<unsigned char>(c));
    if (c == '\x1A' || folded == 0) possible = false;
    needle += static_cast<char>(folded);
  }
  const auto matches = [&](std::int32_t row) {
    if (!possible) return false;
    const auto& [name, comment] = parts[static_cast<std::size_t>(row - 1)];
    // The table folds a raw 26 onto the separator too: a comment is searched in its pieces.
    for (const std::string_view part : {name, comment}) {
      std::string_view rest = part;
      for (;;) {
        const std::size_t cut = rest.find('\x1A');
        if (Folded(rest.substr(0, cut)).find(needle) != std::string::npos) return true;
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
      }
    }
    return false;
  };
  const std::int32_t start = std::clamp<std::int32_t>(from, 1, n);
  std::int32_t next = 0;
  std::int32_t previous = 0;
  for (std::int32_t k = 0; k < n && !next; ++k) {
    if (matches((start - 1 + k) % n + 1)) next = (start - 1 + k) % n + 1;
  }
  for (std::int32_t k = 0; k < n && !previous; ++k) {
    if (matches((start - 1 - k + n) % n + 1)) previous = (start - 1 - k + n) % n + 1;
  }
  for (const AreaFindIndex* index : {&built, &added}) {
    if (index->Count() != n) std::abort();
    if (index->Next(text, from) != next) std::abort();
    if (index->Previous(text, from) != previous) std::abort();
  }
  SetNationalTables(defaults);
  return 0;
}
