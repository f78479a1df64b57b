/*
 * Edits short byte texts held in a fixed buffer, looks up letter case in tables, and parses
 * numbers. Each change to a Text ends in set_len, which writes the length and the closing NUL
 * together, and what does not fit is cut without an error. The case functions read one shared set
 * of tables, so replacing it changes their later results, while the ASCII ones do not depend on
 * it. The parsers report bad input through ok in their result.
 */
#include "base/text.h"

#include <algorithm>
#include <cstring>

namespace kelmo {

Text& Text::assign(std::string_view s) {
  const std::size_t n = std::min(s.size(), kMax);
  // The source may be a view into this same buffer, so the copy must allow overlap. An empty view
  // may hold a null pointer, which must not reach memmove.
  if (n) std::memmove(buf_.data(), s.data(), n);
  set_len(n);
  return *this;
}

Text& Text::assign(std::size_t count, char c) {
  const std::size_t n = std::min(count, kMax);
  std::memset(buf_.data(), c, n);
  set_len(n);
  return *this;
}

Text& Text::append(std::string_view s) {
  // len_ never exceeds kMax, so the room left cannot wrap: at 250 bytes, a 10-byte text adds only
  // its first 5.
  const std::size_t n = std::min(s.size(), kMax - len_);
  if (n) std::memmove(buf_.data() + len_, s.data(), n);
  set_len(len_ + n);
  return *this;
}

Text& Text::append(std::size_t count, char c) {
  const std::size_t n = std::min(count, kMax - len_);
  std::memset(buf_.data() + len_, c, n);
  set_len(len_ + n);
  return *this;
}

void Text::resize(std::size_t n, char c) {
  n = std::min(n, kMax);
  if (n > len_) std::memset(buf_.data() + len_, c, n - len_);
  set_len(n);
}

Text Text::substr(std::size_t pos, std::size_t n) const {
  // A view's own substr would throw for a position past the end; here that gives the empty text.
  if (pos >= len_) return Text();
  return Text(view().substr(pos, n));
}

Text& Text::erase(std::size_t pos, std::size_t n) {
  if (pos >= len_) return *this;
  // Clipping to the bytes left also makes npos mean "to the end", and keeps the subtraction below
  // from wrapping.
  n = std::min(n, len_ - pos);
  std::memmove(buf_.data() + pos, buf_.data() + pos + n, len_ - pos - n);
  set_len(len_ - n);
  return *this;
}

Text& Text::insert(std::size_t pos, std::string_view s) {
  if (pos > len_) pos = len_;
  // Joined outside the buffer, so s may point into this text and the cut comes once, at the end.
  // Inserting 10 bytes at the front of a 250-byte text keeps all 10 and drops the last 5 old ones.
  std::string joined;
  joined.reserve(len_ + s.size());
  joined.append(view().substr(0, pos));
  joined.append(s);
  joined.append(view().substr(pos));
  return assign(joined);
}

std::strong_ordering operator<=>(const Text& a, const Text& b) {
  const std::uint8_t r = CompareTexts(a.view(), b.view());
  if (r == 0) return std::strong_ordering::equal;
  return r == 255 ? std::strong_ordering::less : std::strong_ordering::greater;
}

Text operator+(const Text& a, std::string_view b) {
  Text r(a);
  r += b;
  return r;
}
Text operator+(const Text& a, const Text& b) {
  return a + b.view();
}
Text operator+(const Text& a, const char* b) {
  return a + std::string_view(b);
}
Text operator+(const Text& a, char b) {
  return a + std::string_view(&b, 1);
}
Text operator+(std::string_view a, const Text& b) {
  Text r(a);
  r += b;
  return r;
}
Text operator+(const char* a, const Text& b) {
  return std::string_view(a) + b;
}

std::uint8_t CompareTexts(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  // memcmp compares as unsigned bytes.
  if (const int r = n ? std::memcmp(a.data(), b.data(), n) : 0; r != 0) return r < 0 ? 255 : 1;
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? 255 : 1;
}

NationalTables DefaultNationalTables() {
  NationalTables t{};
  for (int c = 0; c < 256; ++c) {
    // Every byte starts as itself, so a lookup leaves a character without an entry below
    // unchanged.
    t.upper[c] = t.lower[c] = t.third[c] = static_cast<unsigned char>(c);
  }
  for (int c = 'a'; c <= 'z'; ++c) {
    t.upper[c] = static_cast<unsigned char>(c - 32);
    t.third[c] = static_cast<unsigned char>(c - 32);
    t.lower[c - 32] = static_cast<unsigned char>(c);
  }
  // Code page 866: а..п are A0..AF, р..я are E0..EF; their capitals are 80..9F.
  for (int i = 0; i < 16; ++i) {
    t.upper[0xA0 + i] = static_cast<unsigned char>(0x80 + i);
    t.upper[0xE0 + i] = static_cast<unsigned char>(0x90 + i);
    t.lower[0x80 + i] = static_cast<unsigned char>(0xA0 + i);
    t.lower[0x90 + i] = static_cast<unsigned char>(0xE0 + i);
  }
  // Cyrillic letters drawn like Latin capitals, capital and small forms.
  const struct {
    unsigned char cap, small;
    char latin;
  } lookalikes[] = {{0x80, 0xA0, 'A'}, {0x82, 0xA2, 'B'}, {0x85, 0xA5, 'E'}, {0x8A, 0xAA, 'K'},
                    {0x8C, 0xAC, 'M'}, {0x8D, 0xAD, 'H'}, {0x8E, 0xAE, 'O'}, {0x90, 0xE0, 'P'},
                    {0x91, 0xE1, 'C'}, {0x92, 0xE2, 'T'}, {0x95, 0xE5, 'X'}};
  // Both forms give the same Latin capital: 0x92 and 0xE2 become 'T'. Cyrillic letters outside the
  // list keep their own codes in this table, small ones included.
  for (const auto& l : lookalikes) {
    t.third[l.cap] = static_cast<unsigned char>(l.latin);
    t.third[l.small] = static_cast<unsigned char>(l.latin);
  }
  t.third[0x1D] = '^';
  t.third[0x1E] = '^';
  return t;
}

namespace {
NationalTables& MutableNational() {
  // Built on the first call, so other static initializers can already use it. Replacing the tables
  // assigns into this object, and references from National stay valid.
  static NationalTables tables = DefaultNationalTables();
  return tables;
}
}  // namespace

const NationalTables& National() {
  return MutableNational();
}
void SetNationalTables(const NationalTables& tables) {
  MutableNational() = tables;
}

unsigned char UpperChar(unsigned char c) {
  return National().upper[c];
}
char UpperChar(char c) {
  // Plain char may be signed; without the cast, bytes from 0x80 up could index before the table.
  return static_cast<char>(National().upper[static_cast<unsigned char>(c)]);
}
unsigned char LowerChar(unsigned char c) {
  return National().lower[c];
}
char LowerChar(char c) {
  return static_cast<char>(National().lower[static_cast<unsigned char>(c)]);
}

Text UpperText(std::string_view t) {
  Text r(t);
  for (std::size_t i = 0; i < r.size(); ++i) r[i] = UpperChar(r[i]);
  return r;
}

Text LowerText(std::string_view t) {
  Text r(t);
  for (std::size_t i = 0; i < r.size(); ++i) r[i] = LowerChar(r[i]);
  return r;
}

Text TrimLeft(std::string_view t) {
  std::size_t i = 0;
  while (i < t.size() && IsBlankOrTab(t[i])) ++i;
  return Text(t.substr(i));
}

Text TrimRight(std::string_view t) {
  std::size_t n = t.size();
  while (n > 0 && IsBlankOrTab(t[n - 1])) --n;
  return Text(t.substr(0, n));
}

Text Trim(std::string_view t) {
  // The right-trimmed text is already cut at 255 bytes, so leading blanks count towards that
  // limit.
  return TrimLeft(TrimRight(t).view());
}

std::string_view TrimmedRightOf(std::string_view s, char c) {
  while (s.size() > 1 && s.back() == c) s.remove_suffix(1);
  return s;
}

Text TrimSpaces(std::string_view t) {
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  // Both ends are trimmed on the view first, so here only what remains counts towards the 255
  // bytes.
  return Text(t);
}

std::string UpperString(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = UpperChar(c);
  return out;
}

namespace {
char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
}  // namespace

std::string AsciiUpperString(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

void ReplaceAll(std::string_view s, std::string_view r, Text& t, std::size_t max_len) {
  // An empty s would match at once for ever, and an r that holds s would bring back each match it
  // replaced.
  if (s.empty() || r.find(s) != std::string_view::npos) return;
  max_len = std::min(max_len, Text::kMax);
  // The search restarts at the front because a replacement can form a new match with its
  // neighbours: with two blanks replaced by one, a run of four shrinks to a single blank. Neither
  // s nor r may point into t, whose bytes move here.
  for (std::size_t pos = t.find(s); pos != Text::npos; pos = t.find(s)) {
    t.erase(pos, s.size());
    t.insert(pos, r);
    if (t.size() > max_len) t.resize(max_len);
  }
}

Text DecimalText(std::int64_t v) {
  return Text(std::to_string(v));
}

NumberResult ParseNumber(std::string_view raw) {
  const Text trimmed = Trim(raw);
  std::string_view t = trimmed.view();
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  int base = 10;
  if (!t.empty() && t[0] == '$') {
    base = 16;
    t.remove_prefix(1);
  }
  // A sign or "$" with no digit after it is refused. The sign comes first: "-$1F" is -31, but
  // "$-1" fails.
  if (t.empty()) return {false, 0};
  std::int64_t v = 0;
  for (char c : t) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return {false, 0};
    }
    // The limit is checked after each digit, so v is at most 0xFFFFFFFF before this step and
    // cannot overflow 64 bits.
    v = v * base + d;
    // Hexadecimal may spell the full 32-bit pattern, decimal must fit the signed range.
    if (v > (base == 16 ? 0xFFFFFFFFLL : 0x80000000LL)) return {false, 0};
  }
  if (negative) v = -v;
  // The loop lets 2147483648 through because only the sign decides: with a minus it is the lowest
  // 32-bit value, without one it is refused here.
  if (base == 10 && (v > 0x7FFFFFFFLL || v < -0x80000000LL)) return {false, 0};
  // Hexadecimal keeps its low 32 bits as a pattern, so "$FFFFFFFF" gives -1.
  return {true, static_cast<std::int32_t>(static_cast<std::uint32_t>(v))};
}

WordResult ParseWord(std::string_view t) {
  const NumberResult n = ParseNumber(t);
  // "$FFFF" passes as 65535, while "$FFFFFFFF" arrives as -1 and is refused.
  if (!n.ok || n.value < 0 || n.value > 65535) return {false, 0};
  return {true, static_cast<std::uint16_t>(n.value)};
}

}  // namespace kelmo
