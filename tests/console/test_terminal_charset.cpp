// The terminal's character set: cells written in it, keys read in it. Every glyph is checked
// against an independent iconv decoding of the bytes written, so no byte of another set and no
// control byte can reach the terminal.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "console/codepage.h"
#include "console/key_decoder.h"
#include "console/terminal_charset.h"

namespace kelmo {
namespace {

// The one character the bytes stand for in the set; nothing when they are not exactly one.
std::optional<char32_t> DecodedIn(const char* set, std::string_view bytes) {
  iconv_t cd = iconv_open("UTF-32LE", set);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string in(bytes);
  unsigned char out[16] = {};
  char* in_p = in.data();
  char* out_p = reinterpret_cast<char*>(out);
  std::size_t in_left = in.size();
  std::size_t out_left = sizeof out;
  const std::size_t r = iconv(cd, &in_p, &in_left, &out_p, &out_left);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1) || sizeof out - out_left != 4) return std::nullopt;
  return static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
}

class CharsetTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetScreenCharsetForTesting("UTF-8");
    SetActiveCodePage(CodePage::k866);
  }
};

TEST_F(CharsetTest, EveryCellIsItsCharacterOrItsAsciiFallback) {
  for (const char* set : {"KOI8-R", "KOI8-U", "CP866", "CP1251", "ISO-8859-5", "ASCII"}) {
    const TerminalCharset charset = TerminalCharset::Named(set);
    ASSERT_EQ(charset.Kind(),
              std::string_view(set) == "ASCII" ? CharsetKind::kAscii : CharsetKind::kSingleByte)
        << set;
    for (const CodePage cp : {CodePage::k866, CodePage::k437}) {
      for (int oem = 0; oem < 256; ++oem) {
        const auto b = static_cast<unsigned char>(oem);
        const std::string_view glyph = charset.Glyph(b, cp);
        const char32_t want = CellCodePoint(b, cp);
        SCOPED_TRACE(std::string(set) + " cell " + std::to_string(oem));
        ASSERT_EQ(glyph.size(), 1u);
        const auto byte = static_cast<unsigned char>(glyph[0]);
        ASSERT_TRUE(byte >= 0x20 && byte != 0x7F) << "a control byte reaches the terminal";
        const std::optional<char32_t> got = DecodedIn(set, glyph);
        ASSERT_TRUE(got.has_value()) << "not a character of the set";
        if (*got != want) {
          EXPECT_LT(byte, 0x80) << "a byte of the set for another character";
          EXPECT_EQ(static_cast<char>(byte), AsciiFallback(want));
        }
      }
    }
  }
}

TEST_F(CharsetTest, LettersAndFramesPerSet) {
  struct Case {
    const char* set;
    unsigned char oem;  // CP866
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"KOI8-R", 0x80, "\xE1"},  // А
      {"KOI8-R", 0xEF, "\xD1"},  // я
      {"KOI8-R", 0xC4, "\x80"},  // ─, KOI8-R has frames
      {"KOI8-R", 0xC9, "\xA5"},  // ╔
      {"KOI8-R", 0xF0, "\xB3"},  // Ё
      {"KOI8-R", 0xF2, "E"},     // Є is KOI8-U's, not KOI8-R's
      {"KOI8-U", 0xF2, "\xB4"},  // Є
      {"CP866", 0x80, "\x80"},   // the same set as the cells
      {"CP866", 0x01, "o"},      // ☺: the terminal shows 0x01 as a control
      {"CP1251", 0x80, "\xC0"},  // А
      {"CP1251", 0xC4, "-"},     // frames as +-|
      {"CP1251", 0xB3, "|"},
      {"CP1251", 0xDA, "+"},
      {"CP1251", 0xCD, "-"},         // ═
      {"CP1251", 0xBA, "|"},         // ║
      {"CP1251", 0xFC, "\xB9"},      // №
      {"ISO-8859-5", 0x80, "\xB0"},  // А
      {"ISO-8859-5", 0xFC, "\xF0"},  // №
      {"ISO-8859-5", 0xB0, "."},     // ░
      {"ASCII", 0x80, "A"},          // А
      {"ASCII", 0x86, "Z"},          // Ж
      {"ASCII", 0xAF, "p"},          // п
      {"ASCII", 0xC5, "+"},          // ┼
      {"UTF-8", 0x80, "\xD0\x90"},   // as it always was
      {"UTF-8", 0xC4, "\xE2\x94\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.set) + " " + std::to_string(c.oem));
    EXPECT_EQ(TerminalCharset::Named(c.set).Glyph(c.oem, CodePage::k866), c.bytes);
  }
  // Code page 437's letters keep their letter without the accent.
  EXPECT_EQ(TerminalCharset::Named("CP1251").Glyph(0x82, CodePage::k437), "e");  // é
}

TEST_F(CharsetTest, CodesetNamesAsLocalesGiveThem) {
  struct Case {
    const char* codeset;
    CharsetKind kind;
    const char* name;
  };
  const std::vector<Case> cases = {
      {"UTF-8", CharsetKind::kUtf8, "UTF-8"},
      {"utf8", CharsetKind::kUtf8, "UTF-8"},
      {"ANSI_X3.4-1968", CharsetKind::kAscii, "ASCII"},
      {"", CharsetKind::kAscii, "ASCII"},
      {"koi8r", CharsetKind::kSingleByte, "KOI8-R"},
      {"KOI8-U", CharsetKind::kSingleByte, "KOI8-U"},
      {"IBM866", CharsetKind::kSingleByte, "CP866"},
      {"cp1251", CharsetKind::kSingleByte, "CP1251"},
      {"ISO-8859-5", CharsetKind::kSingleByte, "ISO-8859-5"},
      // Sets of several bytes a character, and unknown ones, are written as ASCII.
      {"EUC-JP", CharsetKind::kAscii, "ASCII"},
      {"NO-SUCH-SET", CharsetKind::kAscii, "ASCII"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codeset);
    const TerminalCharset set = TerminalCharset::Named(c.codeset);
    EXPECT_EQ(set.Kind(), c.kind);
    EXPECT_EQ(set.Name(), c.name);
  }
}

TEST_F(CharsetTest, LocaleNotInstalledStillNamesItsSet) {
  const char* saved = std::getenv("LC_ALL");
  const std::string keep = saved ? saved : "";
  struct Case {
    const char* lc_all;
    const char* codeset;
  };
  const std::vector<Case> cases = {
      {"xx_NOWHERE.KOI8-R", "KOI8-R"},
      {"xx_NOWHERE.CP1251@euro", "CP1251"},
      {"C", "ANSI_X3.4-1968"},
      {"xx_NOWHERE", "ANSI_X3.4-1968"},
  };
  for (const Case& c : cases) {
    setenv("LC_ALL", c.lc_all, 1);
    EXPECT_EQ(LocaleCodeset(), c.codeset) << c.lc_all;
  }
  if (saved) {
    setenv("LC_ALL", keep.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
}

std::vector<KeyEvent> KeysOf(const std::string& bytes) {
  KeyDecoder d;
  d.Feed(bytes);
  d.Expire();
  std::vector<KeyEvent> out;
  while (d.HasKey()) out.push_back(d.TakeKey());
  return out;
}

TEST_F(CharsetTest, KeysAreReadInTheTerminalsSet) {
  struct Case {
    const char* set;
    std::string bytes;
    std::vector<unsigned char> oem;  // the characters, CP866
    bool alt = false;
  };
  const std::vector<Case> cases = {
      {"KOI8-R", "\xF0\xD2\xC9", {0x8F, 0xE0, 0xA8}},  // При
      {"KOI8-R", "\xA3\xB3", {0xF1, 0xF0}},            // ёЁ
      {"KOI8-R", "\x1B\xE4", {0x84}, true},            // Alt-Д
      {"KOI8-U", "\xA4\xA6", {0xF3}},                  // є, then і which CP866 lacks: no key
      {"CP1251", "\xCF\xF0\xE8", {0x8F, 0xE0, 0xA8}},
      {"CP1251", "\x98", {}},  // no character in CP1251
      {"ISO-8859-5", "\xBF\xE0\xD8", {0x8F, 0xE0, 0xA8}},
      {"ISO-8859-5", "\x9B", {}},  // a C1 control: never a key
      {"CP866", "\x8F\xE0\xA8", {0x8F, 0xE0, 0xA8}},
      {"UTF-8", "\xD0\x9F\xD1\x80\xD0\xB8", {0x8F, 0xE0, 0xA8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.set) + " " + c.bytes);
    SetScreenCharsetForTesting(c.set);
    const std::vector<KeyEvent> keys = KeysOf(c.bytes);
    std::vector<unsigned char> got;
    for (const KeyEvent& k : keys) {
      got.push_back(k.ch);
      EXPECT_EQ(k.alt, c.alt);
      EXPECT_EQ(k.scan, CharEvent(k.ch).scan) << "the Russian layout's key";
    }
    EXPECT_EQ(got, c.oem);
  }
}

TEST_F(CharsetTest, CyrillicDAnswersYes) {
  EXPECT_EQ(AnswerLetterOf(0x84), 'Y');  // Д
  EXPECT_EQ(AnswerLetterOf(0xA4), 'Y');  // д
  EXPECT_EQ(AnswerLetterOf(0xAD), 0);    // н answers by its key, Y
  EXPECT_EQ(AnswerLetterOf('D'), 0);
  SetActiveCodePage(CodePage::k437);
  EXPECT_EQ(AnswerLetterOf(0x84), 0);  // ä
}

}  // namespace
}  // namespace kelmo
