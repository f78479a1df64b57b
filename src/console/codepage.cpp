/*
 * Turns OEM bytes into the UTF-8 a terminal shows, and typed characters back into OEM bytes. Both
 * directions rest on the same code point tables: glyphs are encoded once, at first use, while the
 * way back searches the table. Calls that name no page use one process-wide choice, which starts
 * from the environment and which SetActiveCodePage replaces.
 */
#include "console/codepage.h"

#include <array>
#include <cstdlib>
#include <cstring>

namespace kelmo {

namespace {

#include "console/codepage_tables.inc"

struct Utf8Table {
  std::array<std::array<char, 4>, 256> bytes{};
  std::array<std::uint8_t, 256> len{};
};

// Writes at most three bytes, so cp must stay below 0x10000. U+0414 gives 0xD0 0x94: 0x414 >> 6 is
// 0x10, the low six bits are 0x14.
std::size_t EncodeUtf8(char32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | (cp >> 12));
  out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (cp & 0x3F));
  return 3;
}

Utf8Table MakeTable(const char32_t* cps) {
  Utf8Table t;
  for (int i = 0; i < 256; ++i) {
    t.len[static_cast<std::size_t>(i)] =
        static_cast<std::uint8_t>(EncodeUtf8(cps[i], t.bytes[static_cast<std::size_t>(i)].data()));
  }
  return t;
}

const Utf8Table& TableOf(CodePage cp) {
  static const Utf8Table t866 = MakeTable(kCp866CodePoints);
  static const Utf8Table t437 = MakeTable(kCp437CodePoints);
  return cp == CodePage::k437 ? t437 : t866;
}

CodePage FromEnv() {
  const char* v = std::getenv("KELMO_CODEPAGE");
  // Unset or anything but exactly "437" means 866.
  return (v && std::strcmp(v, "437") == 0) ? CodePage::k437 : CodePage::k866;
}

CodePage& Active() {
  static CodePage cp = FromEnv();
  return cp;
}

}  // namespace

CodePage ActiveCodePage() {
  return Active();
}
void SetActiveCodePage(CodePage cp) {
  Active() = cp;
}

std::string_view CellGlyph(unsigned char oem, CodePage cp) {
  const Utf8Table& t = TableOf(cp);
  // The view points into a static table, so it stays valid; its length comes from len, not from a
  // terminator.
  return {t.bytes[oem].data(), t.len[oem]};
}
std::string_view CellGlyph(unsigned char oem) {
  return CellGlyph(oem, Active());
}

char32_t CellCodePoint(unsigned char oem, CodePage cp) {
  return cp == CodePage::k437 ? kCp437CodePoints[oem] : kCp866CodePoints[oem];
}

int OemOfCodePoint(char32_t cp, CodePage page) {
  if (cp < 0x80) return static_cast<int>(cp);
  const char32_t* t = page == CodePage::k437 ? kCp437CodePoints : kCp866CodePoints;
  // Starts at 128, so a glyph found only at bytes 1-31 yields -1.
  for (int b = 128; b < 256; ++b) {
    if (t[b] == cp) return b;
  }
  return -1;
}
int OemOfCodePoint(char32_t cp) {
  return OemOfCodePoint(cp, Active());
}

char AnswerLetterOf(unsigned char oem) {
  if (oem < 0x80) return 0;
  const char32_t cp = CellCodePoint(oem, Active());
  if (cp == U'\u0414' || cp == U'\u0434') return 'Y';
  return 0;
}

}  // namespace kelmo
