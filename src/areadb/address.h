// FidoNet four-part addresses and their text form.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/text.h"

namespace kelmo {

struct FtnAddress {
  std::uint16_t zone = 0;
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  std::uint16_t point = 0;
  friend bool operator==(const FtnAddress&, const FtnAddress&) = default;
};

// The parts read before a failure keep their values; callers that ignore ok use them.
struct ParsedAddress {
  bool ok;
  FtnAddress address;
};
ParsedAddress ParseAddress(std::string_view text, bool strict);
// The first blank-separated word of the text that is no address (short forms such as "12" or
// "5020/12" and an "@domain" count as addresses); empty when there is none.
std::string_view FirstBadAddressWord(std::string_view text);
// Always all four parts: zone:net/node.point.
Text FormatAddress(const FtnAddress& a);
// Zero zone, net and node are taken from the defaults; the point never is.
FtnAddress CompleteAddress(const FtnAddress& a, const FtnAddress& defaults);
// 20 characters: zone, net, node and point texts right-aligned in 5 columns each.
Text AddressSortKey(std::string_view text);
// Ordering routine over two TextItems holding address texts.
std::uint8_t AddressOrder(const void* a, const void* b);

}  // namespace kelmo
