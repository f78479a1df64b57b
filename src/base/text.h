// Length-prefixed texts of at most 255 bytes, the national case tables and the basic text
// operations everything else builds on.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelmo {

// A text of at most 255 bytes in the console's OEM code page. Every assignment, append and
// insert cuts the result at 255 bytes, as the stored files and screens expect.
class Text {
 public:
  static constexpr std::size_t kMax = 255;
  static constexpr std::size_t npos = std::string_view::npos;

  Text() = default;
  Text(std::string_view s) { assign(s); }  // NOLINT: implicit on purpose
  Text(const char* s) { assign(s ? std::string_view(s) : std::string_view()); }  // NOLINT
  Text(const std::string& s) { assign(std::string_view(s)); }                    // NOLINT
  Text(std::size_t count, char c) { assign(count, c); }

  Text& operator=(std::string_view s) { return assign(s); }
  Text& operator=(const char* s) { return assign(s ? std::string_view(s) : std::string_view()); }
  Text& operator=(const std::string& s) { return assign(std::string_view(s)); }

  Text& assign(std::string_view s);
  Text& assign(std::size_t count, char c);

  std::size_t size() const { return len_; }
  std::size_t length() const { return len_; }
  bool empty() const { return len_ == 0; }
  const char* data() const { return buf_.data(); }
  const char* c_str() const { return buf_.data(); }  // always NUL-terminated
  std::string_view view() const { return std::string_view(buf_.data(), len_); }
  std::string str() const { return std::string(view()); }
  operator std::string_view() const { return view(); }  // NOLINT

  // 0-based access; out-of-range reads give 0.
  char operator[](std::size_t i) const { return i < len_ ? buf_[i] : '\0'; }
  char& operator[](std::size_t i) { return buf_[i < kMax ? i : kMax - 1]; }
  unsigned char byte(std::size_t i) const { return static_cast<unsigned char>((*this)[i]); }
  char front() const { return (*this)[0]; }
  char back() const { return len_ ? buf_[len_ - 1] : '\0'; }

  Text& operator+=(std::string_view s) { return append(s); }
  Text& operator+=(const Text& s) { return append(s.view()); }
  Text& operator+=(const char* s) { return append(std::string_view(s)); }
  Text& operator+=(char c) { return append(std::string_view(&c, 1)); }
  Text& append(std::string_view s);
  Text& append(std::size_t count, char c);
  void push_back(char c) { append(std::string_view(&c, 1)); }
  void pop_back() {
    if (len_) set_len(len_ - 1);
  }

  // Cut to n bytes, or pad with c up to n (n is cut at 255).
  void resize(std::size_t n, char c = ' ');
  void clear() { set_len(0); }

  Text substr(std::size_t pos, std::size_t n = npos) const;
  std::size_t find(std::string_view s, std::size_t from = 0) const { return view().find(s, from); }
  std::size_t find(char c, std::size_t from = 0) const { return view().find(c, from); }
  std::size_t rfind(char c, std::size_t from = npos) const { return view().rfind(c, from); }
  bool contains(std::string_view s) const { return find(s) != npos; }
  bool starts_with(std::string_view s) const { return view().starts_with(s); }
  bool ends_with(std::string_view s) const { return view().ends_with(s); }

  Text& erase(std::size_t pos, std::size_t n = npos);
  Text& insert(std::size_t pos, std::string_view s);

  // Byte-wise unsigned comparison; a shorter text that is a prefix orders first.
  friend bool operator==(const Text& a, const Text& b) { return a.view() == b.view(); }
  friend bool operator==(const Text& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const Text& a, const char* b) { return a.view() == std::string_view(b); }
  friend std::strong_ordering operator<=>(const Text& a, const Text& b);

 private:
  void set_len(std::size_t n) {
    len_ = static_cast<std::uint8_t>(n);
    buf_[n] = '\0';
  }
  std::uint8_t len_ = 0;
  std::array<char, kMax + 1> buf_{};
};

Text operator+(const Text& a, std::string_view b);
Text operator+(const Text& a, const Text& b);
Text operator+(const Text& a, const char* b);
Text operator+(const Text& a, char b);
Text operator+(std::string_view a, const Text& b);
Text operator+(const char* a, const Text& b);

// Byte-wise text comparison: 0 equal, 255 a orders before b, 1 after.
std::uint8_t CompareTexts(std::string_view a, std::string_view b);

// The three national tables: upper case, lower case and the Latin look-alike table.
struct NationalTables {
  std::array<unsigned char, 256> upper;
  std::array<unsigned char, 256> lower;
  std::array<unsigned char, 256> third;
};
const NationalTables& National();
NationalTables DefaultNationalTables();
// Replaces the tables (start-up only, from national.set).
void SetNationalTables(const NationalTables& tables);

unsigned char UpperChar(unsigned char c);
char UpperChar(char c);
unsigned char LowerChar(unsigned char c);
char LowerChar(char c);
Text UpperText(std::string_view t);
Text LowerText(std::string_view t);

Text TrimLeft(std::string_view t);  // blanks and tabs
Text TrimRight(std::string_view t);
Text Trim(std::string_view t);
// Spaces only: a tab stays.
Text TrimSpaces(std::string_view t);

// The same basics without the 255-byte cut, for lines and names of any length.
// Inline: the table's reader and writer ask these for every line.
inline bool IsBlankOrTab(char c) {
  return c == ' ' || c == '\t';
}
inline std::string_view TrimmedRightView(std::string_view s) {
  while (!s.empty() && IsBlankOrTab(s.back())) s.remove_suffix(1);
  return s;
}
inline std::string_view TrimmedView(std::string_view s) {
  while (!s.empty() && IsBlankOrTab(s.front())) s.remove_prefix(1);
  return TrimmedRightView(s);
}
// Without the runs of c at the end, though never down to nothing: "/" stays "/".
std::string_view TrimmedRightOf(std::string_view s, char c);
// Upper-cased with the national table.
std::string UpperString(std::string_view s);
// Only a to z upper-cased, other bytes as they are: names on disk compare the same whatever
// the national table says.
std::string AsciiUpperString(std::string_view s);
bool SameIgnoringAsciiCase(std::string_view a, std::string_view b);

// Replaces s by r in t until s no longer occurs, cutting t to max_len each time.
// r must not contain s.
void ReplaceAll(std::string_view s, std::string_view r, Text& t, std::size_t max_len = Text::kMax);

Text DecimalText(std::int64_t v);

// Decimal or "$" hexadecimal, optional sign, blanks and tabs around it allowed.
// {false, 0} on anything else.
struct NumberResult {
  bool ok;
  std::int32_t value;
};
NumberResult ParseNumber(std::string_view t);
struct WordResult {
  bool ok;
  std::uint16_t value;
};
WordResult ParseWord(std::string_view t);

}  // namespace kelmo
