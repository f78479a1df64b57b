/*
 * Reads zone:net/node.point texts into numbers, writes them back, and builds keys that put address
 * texts in numeric order. The parser eats the text from the left, one separator at a time, and
 * hands each part to the same converter. A part missing from a loose address stays 0, and
 * CompleteAddress takes that 0 as the sign to fill in a default. The sorting side converts
 * nothing: it only lines up the text parts in columns.
 */
#include "areadb/address.h"

#include <algorithm>

#include "base/collection.h"

namespace kelmo {

namespace {

// One address part: the whole text, blanks around it aside, must be a number 0..65535.
bool ConvertPart(std::string_view text, std::uint16_t& part) {
  const WordResult w = ParseWord(text);
  // A failed part becomes 0, so a caller that ignores ok finds 0 there.
  part = w.ok ? w.value : 0;
  return w.ok;
}

// Cuts to 5 characters and right-aligns in 5 columns.
Text Column5(std::string_view part) {
  part = part.substr(0, 5);
  Text t(5 - part.size(), ' ');
  t += part;
  return t;
}

}  // namespace

ParsedAddress ParseAddress(std::string_view text, bool strict) {
  ParsedAddress r{false, {}};
  if (const std::size_t at = text.find('@'); at != std::string_view::npos) {
    text = text.substr(0, at);
  }
  if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
    if (!ConvertPart(text.substr(0, colon), r.address.zone)) return r;
    text.remove_prefix(colon + 1);
  } else if (strict) {
    return r;
  }
  // Loose "5020/12" arrives here with zone 0, gives net 5020 and leaves "12" for the node.
  if (const std::size_t slash = text.find('/'); slash != std::string_view::npos) {
    if (!ConvertPart(text.substr(0, slash), r.address.net)) return r;
    text.remove_prefix(slash + 1);
  } else if (strict) {
    return r;
  }
  // Nothing behind the slash fails in loose mode too: "2:5020/" keeps zone 2 and net 5020, but ok
  // stays false.
  if (text.empty()) return r;
  const std::size_t dot = text.find('.');
  const std::string_view node = dot == std::string_view::npos ? text : text.substr(0, dot);
  // Loose ".5" passes as node 0, point 5.
  if (node.empty()) {
    if (strict) return r;
  } else if (!ConvertPart(node, r.address.node)) {
    return r;
  }
  text.remove_prefix(dot == std::string_view::npos ? text.size() : dot + 1);
  if (!text.empty() && !ConvertPart(text, r.address.point)) return r;
  r.ok = true;
  return r;
}

std::string_view FirstBadAddressWord(std::string_view text) {
  while (!text.empty()) {
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    text.remove_prefix(start);
    const std::size_t end = std::min(text.find_first_of(" \t"), text.size());
    const std::string_view word = text.substr(0, end);
    if (!ParseAddress(word, false).ok) return word;
    text.remove_prefix(end);
  }
  return {};
}

Text FormatAddress(const FtnAddress& a) {
  return DecimalText(a.zone) + ":" + DecimalText(a.net) + "/" + DecimalText(a.node) + "." +
         DecimalText(a.point);
}

FtnAddress CompleteAddress(const FtnAddress& a, const FtnAddress& defaults) {
  FtnAddress r = a;
  if (r.zone == 0) r.zone = defaults.zone;
  if (r.net == 0) r.net = defaults.net;
  if (r.node == 0) r.node = defaults.node;
  return r;
}

Text AddressSortKey(std::string_view text) {
  std::string_view zone;
  std::string_view net;
  if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
    zone = text.substr(0, colon);
    text.remove_prefix(colon + 1);
  }
  if (const std::size_t slash = text.find('/'); slash != std::string_view::npos) {
    net = text.substr(0, slash);
    text.remove_prefix(slash + 1);
  }
  std::string_view node = text;
  std::string_view point = "    0";
  if (const std::size_t dot = text.find('.'); dot != std::string_view::npos) {
    node = text.substr(0, dot);
    point = text.substr(dot + 1);
  }
  // "2:5020/12" gives "    2 5020   12    0". Blanks sort before digits, so 12 comes before 5020,
  // and a missing point sorts like ".0".
  return Column5(zone) + Column5(net) + Column5(node) + Column5(point);
}

std::uint8_t AddressOrder(const void* a, const void* b) {
  const Text ka = AddressSortKey(static_cast<const TextItem*>(a)->View());
  const Text kb = AddressSortKey(static_cast<const TextItem*>(b)->View());
  const std::uint8_t c = CompareTexts(ka, kb);
  // 255 is -1 in a byte: the first address sorts before the second.
  return c == 0 ? 0 : (c == 1 ? 1 : 255);
}

}  // namespace kelmo
