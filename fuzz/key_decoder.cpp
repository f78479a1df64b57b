// Terminal input: any byte stream, cut anywhere, must decode to exactly the keys and mouse
// reports of the whole stream fed at once, in the same order; the decoder never crashes, never
// holds more than one sequence and gives at most one key per byte.
//
// The decoder knows the key strings of a terminal whose entry spells some keys in forms no
// built-in family knows, so that the fallback to them is cut and fed like everything else.
//
// Input: one byte that seeds the cuts, then the terminal's bytes.
#include "console/key_decoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kMostHeld = 64;  // a generous bound on the bytes of one sequence

const kelmo::TerminalKeyStrings& OddTerminal() {
  static const kelmo::TerminalKeyStrings keys = {
      {"kf1", "\x1b[99~"}, {"kf12", "\x1b[12w"},   {"kcuu1", "\x1bOX"},
      {"kend", "\x1b[[F"}, {"kdch1", "\x1b[3;9z"}, {"kf2", "\x1b[A"},
  };
  return keys;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

struct Decoded {
  std::vector<kelmo::KeyEvent> keys;
  std::vector<kelmo::MouseEvent> mice;
  std::vector<bool> mouse_order;  // true where a mouse report came, false where a key
};

// Feeds the bytes in pieces whose lengths come from the seed (0: all at once); with
// expire_between the wait for more runs out after every piece, as on a slow line.
Decoded Decode(std::string_view bytes, std::uint8_t seed, bool expire_between = false) {
  kelmo::KeyDecoder d;
  d.SetTerminalKeys(OddTerminal());
  Decoded out;
  const auto drain = [&] {
    while (d.HasKey() || d.HasMouse()) {
      if (d.MouseBeforeKey()) {
        const kelmo::MouseEvent m = d.TakeMouse();
        Check(m.column >= 0 && m.row >= 0);
        out.mice.push_back(m);
        out.mouse_order.push_back(true);
        continue;
      }
      const kelmo::KeyEvent* peek = d.PeekKey();
      Check(peek != nullptr);
      const kelmo::KeyEvent next = *peek;
      const kelmo::KeyEvent e = d.TakeKey();
      Check(e == next);
      out.keys.push_back(e);
      out.mouse_order.push_back(false);
    }
    Check(d.PeekKey() == nullptr);
  };
  std::uint32_t state = seed;
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t n = bytes.size() - i;
    if (seed != 0) {
      state = state * 1103515245u + 12345u;
      n = std::min<std::size_t>(n, 1 + (state >> 16) % 9);
    }
    d.Feed(bytes.substr(i, n));
    i += n;
    Check(d.PendingSize() <= kMostHeld);
    if (expire_between) {
      d.Expire();
      Check(!d.Waiting());
    }
    drain();
  }
  d.Expire();
  Check(!d.Waiting());
  drain();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const Decoded whole = Decode(bytes, 0);
  Check(whole.keys.size() + whole.mice.size() <= bytes.size());
  const std::uint8_t seed = data[0] == 0 ? 1 : data[0];
  const Decoded cut = Decode(bytes, seed);
  Check(cut.keys == whole.keys);
  // Fed whole, the oldest mouse reports may have made room for newer ones.
  if (whole.mice.size() < kelmo::KeyDecoder::kMouseQueueSize) {
    Check(cut.mice == whole.mice);
    Check(cut.mouse_order == whole.mouse_order);
  }
  // Timed out between reads the keys may differ, but the bounds hold.
  const Decoded slow = Decode(bytes, seed, true);
  Check(slow.keys.size() + slow.mice.size() <= bytes.size());
  return 0;
}
