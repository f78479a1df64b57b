// The terminal byte decoder on its own: every case is fed whole, byte by byte and cut at every
// one and every two points, and must give the same keys each way.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "console/key_decoder.h"
#include "console/keyboard.h"

namespace kelmo {

// How gtest shows a key event in a failure: "Ctrl-Shift scan 48 char 00".
void PrintTo(const KeyEvent& e, std::ostream* os) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  *os << (e.ctrl ? "Ctrl-" : "") << (e.alt ? "Alt-" : "") << (e.shift ? "Shift-" : "") << "scan "
      << kHex[e.scan >> 4] << kHex[e.scan & 15] << " char " << kHex[e.ch >> 4] << kHex[e.ch & 15];
}

namespace {

using namespace std::string_literals;

constexpr KeyEvent Key(std::uint8_t scan, std::uint8_t ch = 0) {
  return KeyEvent{scan, ch, false, false, false};
}
constexpr KeyEvent Shift(KeyEvent e) {
  e.shift = true;
  return e;
}
constexpr KeyEvent Ctrl(KeyEvent e) {
  e.ctrl = true;
  return e;
}
constexpr KeyEvent Alt(KeyEvent e) {
  e.alt = true;
  return e;
}

constexpr KeyEvent kEsc = Key(0x01, 0x1B);
constexpr KeyEvent kEnter = Key(0x1C, 0x0D);
constexpr KeyEvent kUp = Key(0x48);
constexpr KeyEvent kA = Key(0x1E, 'a');
constexpr KeyEvent kB = Key(0x30, 'b');
constexpr KeyEvent kX = Key(0x2D, 'x');

struct DecoderCase {
  const char* name;
  std::string bytes;
  std::vector<KeyEvent> keys;
};

void PrintTo(const DecoderCase& c, std::ostream* os) {
  *os << '"' << c.name << '"';
}

// The bytes fed in pieces that end at the given cuts, then the wait for more expired.
std::vector<KeyEvent> Decode(const std::string& bytes, const std::vector<std::size_t>& cuts) {
  KeyDecoder d;
  std::vector<KeyEvent> keys;
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    d.Feed(std::string_view(bytes).substr(from, cut - from));
    from = cut;
    while (d.HasKey()) keys.push_back(d.TakeKey());
  }
  d.Feed(std::string_view(bytes).substr(from));
  d.Expire();
  while (d.HasKey()) keys.push_back(d.TakeKey());
  EXPECT_FALSE(d.Waiting());
  return keys;
}

std::string Describe(const std::vector<std::size_t>& cuts) {
  if (cuts.empty()) return "fed whole";
  std::string s = "cut at";
  for (std::size_t c : cuts) s += " " + std::to_string(c);
  return s;
}

// Whole, byte by byte, at every cut and every two cuts: the same keys every time.
void ExpectSameKeysHoweverSplit(const DecoderCase& c) {
  EXPECT_EQ(Decode(c.bytes, {}), c.keys) << "fed whole";
  std::vector<std::size_t> each;
  for (std::size_t i = 1; i < c.bytes.size(); ++i) each.push_back(i);
  EXPECT_EQ(Decode(c.bytes, each), c.keys) << "fed byte by byte";
  std::vector<std::vector<std::size_t>> splits;
  for (std::size_t i = 1; i < c.bytes.size(); ++i) {
    splits.push_back({i});
    for (std::size_t j = i + 1; j < c.bytes.size(); ++j) splits.push_back({i, j});
  }
  for (const auto& cuts : splits) {
    const auto got = Decode(c.bytes, cuts);
    if (got != c.keys) {
      EXPECT_EQ(got, c.keys) << Describe(cuts);
      return;  // the first split that differs says enough
    }
  }
}

// "Ctrl-Up, xterm" -> "Ctrl_Up_xterm": gtest names allow letters, digits and underscores.
std::string TestName(const char* name) {
  std::string out;
  for (const char* p = name; *p; ++p) {
    const auto ch = static_cast<unsigned char>(*p);
    if (std::isalnum(ch)) {
      out += static_cast<char>(ch);
    } else if (!out.empty() && out.back() != '_') {
      out += '_';
    }
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out;
}

const std::string kDigits50(50, '1');

// Sequences longer than the decoder holds are dropped up to their final byte; what follows
// them is read as keys, whether the bytes come in one read or many.
const std::vector<DecoderCase> kOverlongCases = {
    {"overlong tilde key then letters", "\x1b["s + kDigits50 + "~ab", {kA, kB}},
    {"overlong separators then Enter", "\x1b["s + std::string(60, ';') + "A\r", {kEnter}},
    {"overlong with Alt prefix then x", "\x1b\x1b["s + kDigits50 + "Px", {kX}},
    {"overlong broken off by a sequence", "\x1b["s + kDigits50 + "\x1b[A", {kUp}},
    {"overlong broken off by a control byte", "\x1b["s + kDigits50 + "\r", {kEnter}},
    {"overlong cut off at the end", "\x1b["s + kDigits50, {}},
    {"overlong rxvt dollar final", "\x1b["s + kDigits50 + "$x", {kX}},
    {"overlong dollar without parameters is no final",
     "\x1b["s + std::string(50, ' ') + "$x" + "a",
     {kA}},
    {"longest sequence held", "\x1b["s + std::string(36, '0') + "1;5A" + "a", {Ctrl(kUp), kA}},
    {"one byte too long", "\x1b["s + std::string(37, '0') + "1;5A" + "a", {kA}},
};

class Overlong : public ::testing::TestWithParam<DecoderCase> {};

TEST_P(Overlong, SameKeysHoweverSplit) {
  ExpectSameKeysHoweverSplit(GetParam());
}

INSTANTIATE_TEST_SUITE_P(KeyDecoder, Overlong, ::testing::ValuesIn(kOverlongCases),
                         [](const auto& info) { return TestName(info.param.name); });

// A long sequence still waiting keeps the decoder waiting; once its time is up, what is typed
// next is a key again, not the rest of the sequence.
TEST(KeyDecoderOverlong, WaitsThenLetsTheNextKeyThrough) {
  KeyDecoder d;
  d.Feed("\x1b["s + kDigits50);
  EXPECT_TRUE(d.Waiting());
  EXPECT_FALSE(d.HasKey());
  d.Expire();
  EXPECT_FALSE(d.Waiting());
  d.Feed("a");
  ASSERT_TRUE(d.HasKey());
  EXPECT_EQ(d.TakeKey(), kA);
}

}  // namespace
}  // namespace kelmo
