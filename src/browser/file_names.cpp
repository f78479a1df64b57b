/*
 * Turns stored file names into the characters and columns the browser can show, and gives the
 * forms used to compare names and to write them in description files. DisplayName converts through
 * the screen's character set; the name fields and ShownPath start from its result and then cut,
 * pad or change case. A shown name has one byte for each character, so its size serves as its
 * width in columns. No state is kept between calls.
 */
#include "browser/file_names.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "console/codepage.h"
#include "console/terminal_charset.h"

namespace kelmo {

namespace {

// The code points of a UTF-8 text; nothing when it is not UTF-8.
std::optional<std::vector<char32_t>> DecodeUtf8(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    int extra = 0;
    char32_t cp = 0;
    // Smallest code point that needs this many bytes. A lower result is an overlong form and is
    // refused: C0 80 would decode to 0, below 0x80.
    char32_t least = 0;
    if ((b & 0xE0) == 0xC0) {
      extra = 1, cp = b & 0x1F, least = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2, cp = b & 0x0F, least = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3, cp = b & 0x07, least = 0x10000;
    } else {
      return std::nullopt;
    }
    // i + extra is the index of the last continuation byte, so a sequence cut off by the end of
    // the text is refused before the loop can read past it.
    if (i + static_cast<std::size_t>(extra) >= s.size()) return std::nullopt;
    for (int k = 1; k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      if ((c & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (c & 0x3F);
    }
    // One bad sequence rejects the whole text, and DisplayName then shows that name byte by byte.
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    out.push_back(cp);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

bool IsControl(unsigned char c) {
  return c < 32 || c == 127;
}

char Shown(int oem) {
  // Turning control codes into "?" also keeps kCutMark (26) out of shown names, so the mark cannot
  // be taken for a character of the name.
  if (oem < 0 || IsControl(static_cast<unsigned char>(oem))) return '?';
  return static_cast<char>(oem);
}

constexpr std::string_view kForbidden = "\"*+,/:;<=>?[\\]| ";

bool DosChar(unsigned char c) {
  // IsDosName splits at the first dot, so a dot found here is a second one: "a.b.c" has the
  // extension "b.c" and fails.
  return !IsControl(c) && kForbidden.find(static_cast<char>(c)) == std::string_view::npos &&
         c != '.';
}

bool IsAscii(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::string DisplayName(std::string_view real) {
  std::string out;
  out.reserve(real.size());
  // Names on disk are in the locale's set, as every other program of the system writes them.
  const TerminalCharset& set = ScreenCharset();
  if (set.Kind() == CharsetKind::kSingleByte) {
    for (const char c : real) {
      const char32_t cp = set.CodePointOf(static_cast<unsigned char>(c));
      out += Shown(cp == 0 ? -1 : OemOfCodePoint(cp));
    }
    return out;
  }
  if (const auto cps = DecodeUtf8(real)) {
    for (const char32_t cp : *cps) out += Shown(OemOfCodePoint(cp));
  } else {
    for (const char c : real) out += Shown(static_cast<unsigned char>(c));
  }
  return out;
}

bool IsDosName(std::string_view shown) {
  const std::size_t dot = shown.find('.');
  const std::string_view name = shown.substr(0, dot);
  const std::string_view ext =
      dot == std::string_view::npos ? std::string_view() : shown.substr(dot + 1);
  // A leading dot leaves the name part empty, so ".profile" is no DOS name.
  if (name.empty() || name.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string_view::npos && ext.empty()) return false;
  for (const char c : name) {
    if (!DosChar(static_cast<unsigned char>(c))) return false;
  }
  for (const char c : ext) {
    if (!DosChar(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

Text NameField(std::string_view real, bool directory, bool keep_case, std::size_t width) {
  width = std::max(width, kNameFieldWidth);
  const std::string shown = DisplayName(real);
  Text field;
  if (IsDosName(shown)) {
    const std::size_t dot = shown.find('.');
    field = std::string_view(shown).substr(0, dot);
    field.resize(8, ' ');
    // The extension keeps its dot, so "read.me" fills 8 columns with "read" and 4 with ".me".
    Text ext = dot == std::string::npos ? Text() : Text(std::string_view(shown).substr(dot));
    ext.resize(4, ' ');
    field += ext;
    if (!keep_case) field = directory ? UpperText(field) : LowerText(field);
    field.resize(width, ' ');
    return field;
  }
  if (shown.size() <= width) {
    field = shown;
    field.resize(width, ' ');
    return field;
  }
  // The longer half goes to the front: at width 12 "longfilename.txt" gives "longfi", the mark and
  // "e.txt".
  const std::size_t head = (width + 1) / 2;
  field = std::string_view(shown).substr(0, head);
  field += kCutMark;
  field += std::string_view(shown).substr(shown.size() - (width - head - 1));
  return field;
}

Text NumberedNameField(std::string_view real, unsigned number, std::size_t width) {
  width = std::max(width, kNameFieldWidth);
  const std::string digits = std::to_string(number);
  const std::string shown = DisplayName(real);
  // The number is kept whole and the name gives way: at width 12, number 7 leaves 10 characters of
  // the name and number 12 leaves 9.
  const std::size_t head = digits.size() + 1 < width ? width - 1 - digits.size() : 0;
  Text field(std::string_view(shown).substr(0, head));
  field.resize(head, ' ');
  field += kCutMark;
  field += std::string_view(digits);
  return field;
}

std::string NameKey(std::string_view name) {
  return AsciiUpperString(name);
}

bool SameName(std::string_view a, std::string_view b) {
  return SameIgnoringAsciiCase(a, b);
}

std::string DescribedName(std::string_view real) {
  if (IsAscii(real) && IsDosName(real)) return NameKey(real);
  return std::string(real);
}

Text ShownPath(std::string_view path, std::size_t max) {
  const std::string shown = DisplayName(path);
  if (shown.size() <= max) return Text(shown);
  // Below 6 columns max - 6 would wrap round, so the path is simply cut. With max 10,
  // "/home/user/docs" becomes "/ho...docs".
  if (max < 6) return Text(std::string_view(shown).substr(0, max));
  return Text(std::string_view(shown).substr(0, 3)) + "..." +
         std::string_view(shown).substr(shown.size() - (max - 6));
}

}  // namespace kelmo
