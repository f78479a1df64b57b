/*
 * Turns screen cells, held as bytes of code page 866 or 437, into the bytes that a terminal with a
 * given character set can show. The codeset name from the locale is normalised, then probed
 * through iconv one byte at a time, and from the result a table of one output byte per cell value
 * is built for both code pages. Characters the set lacks become ASCII lookalikes, while UTF-8
 * skips the tables. One shared set, made on first use, serves the whole screen, so drawing a cell
 * is only a lookup.
 */
#include "console/terminal_charset.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <utility>

namespace kelmo {

namespace {

// Drops '-' and '_' and raises ASCII letters, so "koi8-r" and "KOI8_R" both give "KOI8R". Dots
// stay, which is why the table in IconvName has the key "ANSIX3.41968".
std::string Squeezed(std::string_view name) {
  std::string out;
  for (const char c : name) {
    if (c == '-' || c == '_') continue;
    out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return out;
}

// The name iconv knows a codeset by; empty for ASCII, "UTF-8" for UTF-8.
std::string IconvName(std::string_view codeset) {
  static constexpr std::pair<std::string_view, std::string_view> kKnown[] = {
      {"UTF8", "UTF-8"},
      {"ANSIX3.41968", ""},
      {"ASCII", ""},
      {"USASCII", ""},
      {"", ""},
      {"KOI8R", "KOI8-R"},
      {"KOI8U", "KOI8-U"},
      {"CP1251", "CP1251"},
      {"WINDOWS1251", "CP1251"},
      {"CP866", "CP866"},
      {"IBM866", "CP866"},
      {"866", "CP866"},
      {"ISO88595", "ISO-8859-5"}};
  const std::string key = Squeezed(codeset);
  for (const auto& [squeezed, name] : kKnown) {
    if (key == squeezed) return std::string(name);
  }
  // A name outside the table goes on as it was spelled, and iconv_open decides whether it means
  // anything.
  return std::string(codeset);
}

// Owns one iconv descriptor. Copying is deleted because two copies would close it twice, and
// Valid() must hold before Decode is called.
class Converter {
 public:
  explicit Converter(const std::string& from) : cd_(iconv_open("UTF-32LE", from.c_str())) {}
  ~Converter() {
    if (Valid()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool Valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // The character of one byte; 0 when it is none, nothing when the byte begins a longer one.
  std::optional<char32_t> Decode(unsigned char byte) {
    // Returns the descriptor to its initial state, so that a byte tried earlier cannot change the
    // meaning of this one.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char in = static_cast<char>(byte);
    // Room for two UTF-32 units: a byte that yields two characters is then caught by the length
    // check below.
    unsigned char out[8] = {};
    char* in_p = &in;
    char* out_p = reinterpret_cast<char*>(out);
    std::size_t in_left = 1;
    std::size_t out_left = sizeof out;
    if (iconv(cd_, &in_p, &in_left, &out_p, &out_left) == static_cast<std::size_t>(-1)) {
      // EINVAL is iconv's report of an incomplete sequence; other failures count as a byte without
      // a character.
      if (errno == EINVAL) return std::nullopt;
      return char32_t{0};
    }
    if (sizeof out - out_left != 4) return char32_t{0};
    // Puts the little-endian bytes together whatever the host's byte order: 10 04 00 00 gives
    // 0x410.
    return static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
  }

 private:
  iconv_t cd_;
};

// Expects a code point in U+2500..U+257F. Whatever is in neither list, corners and crossings
// included, becomes '+', so U+2550 gives '-' and U+2554 gives '+'.
char BoxFallback(char32_t cp) {
  static constexpr char32_t kLines[] = {0x2500, 0x2501, 0x2504, 0x2505, 0x2508,
                                        0x2509, 0x254C, 0x254D, 0x2550, 0x2574,
                                        0x2576, 0x2578, 0x257A, 0x257C, 0x257E};
  static constexpr char32_t kBars[] = {0x2502, 0x2503, 0x2506, 0x2507, 0x250A,
                                       0x250B, 0x254E, 0x254F, 0x2551, 0x2575,
                                       0x2577, 0x2579, 0x257B, 0x257D, 0x257F};
  for (const char32_t c : kLines) {
    if (c == cp) return '-';
  }
  for (const char32_t c : kBars) {
    if (c == cp) return '|';
  }
  return '+';
}

char CyrillicFallback(char32_t cp) {
  // One Latin character per letter from U+0410 on. U+0436 has index 6, 'Z', and is lowered to 'z';
  // the apostrophes have no case and stay.
  static constexpr std::string_view kUpper = "ABVGDEZZIJKLMNOPRSTUFHCCSS'Y'EUA";
  if (cp >= 0x410 && cp <= 0x42F) return kUpper[cp - 0x410];
  if (cp >= 0x430 && cp <= 0x44F) {
    const char c = kUpper[cp - 0x430];
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  // Sixteen capitals, then their small forms, hence the 16 added below: U+0451 has index 17, 'e'.
  static constexpr std::string_view kOthers = "EEDGESIIJLNCKIUDeedgesiijlnckiud";  // U+0400..
  if (cp >= 0x400 && cp <= 0x40F) return kOthers[cp - 0x400];
  if (cp >= 0x450 && cp <= 0x45F) return kOthers[cp - 0x450 + 16];
  if (cp == 0x490) return 'G';
  if (cp == 0x491) return 'g';
  // Zero tells AsciiFallback to try the next table.
  return 0;
}

char SymbolFallback(char32_t cp) {
  static constexpr std::pair<char32_t, char> kSymbols[] = {
      {0x00A0, ' '}, {0x00A1, '!'}, {0x00A2, 'c'}, {0x00A3, 'L'}, {0x00A4, '*'}, {0x00A5, 'Y'},
      {0x00A7, 'S'}, {0x00AA, 'a'}, {0x00AB, '<'}, {0x00AC, '-'}, {0x00B0, 'o'}, {0x00B1, '+'},
      {0x00B2, '2'}, {0x00B5, 'u'}, {0x00B6, 'P'}, {0x00B7, '.'}, {0x00BA, 'o'}, {0x00BB, '>'},
      {0x00BC, '4'}, {0x00BD, '2'}, {0x00BF, '?'}, {0x00D7, 'x'}, {0x00F7, '/'}, {0x0192, 'f'},
      {0x0393, 'G'}, {0x0398, 'O'}, {0x03A3, 'S'}, {0x03A6, 'F'}, {0x03A9, 'O'}, {0x03B1, 'a'},
      {0x03B4, 'd'}, {0x03B5, 'e'}, {0x03C0, 'p'}, {0x03C3, 's'}, {0x03C4, 't'}, {0x03C6, 'f'},
      {0x2022, '*'}, {0x203C, '!'}, {0x207F, 'n'}, {0x20A7, 'P'}, {0x2116, 'N'}, {0x2190, '<'},
      {0x2191, '^'}, {0x2192, '>'}, {0x2193, 'v'}, {0x2194, '-'}, {0x2195, '|'}, {0x21A8, '|'},
      {0x2219, '.'}, {0x221A, 'v'}, {0x221E, '8'}, {0x221F, 'L'}, {0x2229, 'n'}, {0x2248, '~'},
      {0x2261, '='}, {0x2264, '<'}, {0x2265, '>'}, {0x2302, '^'}, {0x2310, '-'}, {0x2320, '|'},
      {0x2321, '|'}, {0x2580, '#'}, {0x2584, '#'}, {0x2588, '#'}, {0x258C, '#'}, {0x2590, '#'},
      {0x2591, '.'}, {0x2592, ':'}, {0x2593, '#'}, {0x25A0, '#'}, {0x25AC, '-'}, {0x25B2, '^'},
      {0x25BA, '>'}, {0x25BC, 'v'}, {0x25C4, '<'}, {0x25CB, 'o'}, {0x25D8, '#'}, {0x25D9, 'o'},
      {0x263A, 'o'}, {0x263B, 'o'}, {0x263C, '*'}, {0x2640, '+'}, {0x2642, 'o'}, {0x2660, '*'},
      {0x2663, '*'}, {0x2665, '*'}, {0x2666, '*'}, {0x266A, 'd'}, {0x266B, 'd'}};
  for (const auto& [c, ascii] : kSymbols) {
    if (c == cp) return ascii;
  }
  // Latin-1 letters without their accents.
  static constexpr std::string_view kLatin =
      "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYPsaaaaaaaceeeeiiiidnooooo/ouuuuypy";
  if (cp >= 0xC0 && cp <= 0xFF) return kLatin[cp - 0xC0];
  return 0;
}

}  // namespace

// Gives a printable character for any input; control characters end as '?'. The box range is
// tested first, and the two later helpers answer 0 for what they do not cover.
char AsciiFallback(char32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return static_cast<char>(cp);
  if (cp >= 0x2500 && cp <= 0x257F) return BoxFallback(cp);
  if (const char c = CyrillicFallback(cp)) return c;
  if (const char c = SymbolFallback(cp)) return c;
  return '?';
}

TerminalCharset TerminalCharset::Named(std::string_view codeset) {
  TerminalCharset set;
  const std::string iconv_name = IconvName(codeset);
  if (iconv_name == "UTF-8") {
    set.kind_ = CharsetKind::kUtf8;
    set.name_ = "UTF-8";
  } else if (!iconv_name.empty()) {
    set.BuildSingleByte(iconv_name);
  }
  // Must follow BuildSingleByte, since the tables are made from kind_ and upper_. If that call
  // gave up, or the set is ASCII, they hold only fallbacks.
  if (set.kind_ != CharsetKind::kUtf8) set.BuildGlyphs();
  return set;
}

// All or nothing: the members are written only after every byte has passed, so an early return
// leaves the set as it was.
void TerminalCharset::BuildSingleByte(std::string_view iconv_name) {
  Converter conv{std::string(iconv_name)};
  if (!conv.Valid()) return;
  // Only a set that keeps ASCII in its place and gives every byte a meaning of its own can be
  // written cell by cell.
  for (int b = 0x20; b < 0x7F; ++b) {
    if (conv.Decode(static_cast<unsigned char>(b)) != static_cast<char32_t>(b)) return;
  }
  std::array<char32_t, 128> upper{};
  for (int b = 0x80; b < 0x100; ++b) {
    const std::optional<char32_t> cp = conv.Decode(static_cast<unsigned char>(b));
    if (!cp) return;  // a byte that begins a longer character
    // C1 controls are never text.
    upper[static_cast<std::size_t>(b - 0x80)] = (*cp >= 0x80 && *cp < 0xA0) ? 0 : *cp;
  }
  kind_ = CharsetKind::kSingleByte;
  name_ = std::string(iconv_name);
  upper_ = upper;
}

void TerminalCharset::BuildGlyphs() {
  for (const CodePage cp : {CodePage::k866, CodePage::k437}) {
    Glyphs& g = glyphs_[cp == CodePage::k437 ? 1 : 0];
    for (int oem = 0; oem < 256; ++oem) {
      const char32_t want = CellCodePoint(static_cast<unsigned char>(oem), cp);
      // The fallback stands unless the set has the exact character. With KOI8-R, U+0410 is found
      // at i = 0x61, so the byte is 0x80 + 0x61 = 0xE1.
      char byte = AsciiFallback(want);
      for (std::size_t i = 0; i < upper_.size(); ++i) {
        if (kind_ == CharsetKind::kSingleByte && upper_[i] == want) {
          byte = static_cast<char>(0x80 + i);
          break;
        }
      }
      g.bytes[static_cast<std::size_t>(oem)] = byte;
    }
  }
}

// Outside UTF-8 the view is one byte inside this object, without a terminator, and must not
// outlive it.
std::string_view TerminalCharset::Glyph(unsigned char oem, CodePage cp) const {
  if (kind_ == CharsetKind::kUtf8) return CellGlyph(oem, cp);
  return {&glyphs_[cp == CodePage::k437 ? 1 : 0].bytes[oem], 1};
}

// Gives 0 for the upper half unless the set is single-byte; in UTF-8 such a byte is no character
// by itself.
char32_t TerminalCharset::CodePointOf(unsigned char byte) const {
  if (byte < 0x80) return byte;
  return kind_ == CharsetKind::kSingleByte ? upper_[byte - 0x80u] : 0;
}

std::string LocaleCodeset() {
  // The program's own LC_CTYPE stays "C": only the name of the set is wanted, and every text
  // comparison keeps working on bytes.
  const char* current = setlocale(LC_CTYPE, nullptr);
  // Copied because later setlocale calls may overwrite the returned string.
  const std::string saved = current ? current : "C";
  if (setlocale(LC_CTYPE, "")) {
    // Also copied before the locale is restored, which may change nl_langinfo's buffer.
    std::string codeset = nl_langinfo(CODESET);
    setlocale(LC_CTYPE, saved.c_str());
    return codeset;
  }
  // A locale that is not installed still names the terminal's set.
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(var);
    if (!v || !*v) continue;
    const std::string_view name(v);
    const std::size_t dot = name.find('.');
    // The first variable that is not empty decides, even without a codeset; the result is then
    // ASCII.
    if (dot == std::string_view::npos) break;
    // "ru_RU.KOI8-R@x" has the dot at 5 and '@' at 12, so 6 characters are taken. Without '@' the
    // length is huge and substr stops at the end.
    return std::string(name.substr(dot + 1, name.find('@', dot) - dot - 1));
  }
  return "ANSI_X3.4-1968";
}

namespace {

// The locale is read once, on the first call; later changes to the environment go unnoticed.
TerminalCharset& ActiveCharset() {
  static TerminalCharset set = TerminalCharset::Named(LocaleCodeset());
  return set;
}

}  // namespace

const TerminalCharset& ScreenCharset() {
  return ActiveCharset();
}

// Assigns in place, so references already taken from ScreenCharset() see the new set.
void SetScreenCharsetForTesting(std::string_view codeset) {
  ActiveCharset() = TerminalCharset::Named(codeset);
}

// The code page is asked for on each call; both tables exist already, so switching it needs no
// rebuild.
std::string_view TerminalGlyph(unsigned char oem) {
  return ScreenCharset().Glyph(oem, ActiveCodePage());
}

}  // namespace kelmo
