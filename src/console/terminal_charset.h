// The terminal's character set, taken from the locale. Screen cells hold bytes of the OEM
// code page; they are written in this set, keys and file names are read in it. What the set
// lacks is shown as the nearest ASCII character, never as a byte of another set.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "console/codepage.h"

namespace kelmo {

enum class CharsetKind { kUtf8, kAscii, kSingleByte };

class TerminalCharset {
 public:
  // The set a locale's codeset names ("UTF-8", "KOI8-R", "ANSI_X3.4-1968", ...). A set iconv
  // does not know, or one of several bytes a character other than UTF-8, is taken as ASCII.
  static TerminalCharset Named(std::string_view codeset);

  CharsetKind Kind() const { return kind_; }
  // The canonical name ("UTF-8", "ASCII", "KOI8-R").
  const std::string& Name() const { return name_; }
  // The bytes that show an OEM cell.
  std::string_view Glyph(unsigned char oem, CodePage cp) const;
  // The character a byte of this set stands for; 0 for a byte the set does not define.
  // UTF-8 and ASCII define the ASCII bytes only.
  char32_t CodePointOf(unsigned char byte) const;

 private:
  struct Glyphs {
    std::array<char, 256> bytes{};
  };
  CharsetKind kind_ = CharsetKind::kAscii;
  std::string name_ = "ASCII";
  std::array<Glyphs, 2> glyphs_{};     // per code page: one byte per cell (not for UTF-8)
  std::array<char32_t, 128> upper_{};  // bytes 128-255 of a single-byte set
  void BuildSingleByte(std::string_view iconv_name);
  void BuildGlyphs();
};

// The codeset of the locale the environment chooses for LC_CTYPE (LC_ALL, LC_CTYPE, LANG);
// when that locale is not installed, the codeset its name carries ("ru_RU.KOI8-R").
std::string LocaleCodeset();

// The terminal's set, read from the locale on first use.
const TerminalCharset& ScreenCharset();
void SetScreenCharsetForTesting(std::string_view codeset);

// The bytes of an OEM cell on this terminal, in the active code page.
std::string_view TerminalGlyph(unsigned char oem);

// The nearest printable ASCII character of a Unicode character ('?' when there is none).
char AsciiFallback(char32_t cp);

}  // namespace kelmo
