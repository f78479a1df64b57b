// File names read in the locale's set: a KOI8-R name on a KOI8-R system shows its letters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/file_names.h"
#include "console/terminal_charset.h"

namespace kelmo {
namespace {

class LocaleNamesTest : public ::testing::Test {
 protected:
  void TearDown() override { SetScreenCharsetForTesting("UTF-8"); }
};

TEST_F(LocaleNamesTest, NamesAreDecodedWithTheLocalesSet) {
  // "Привет" on disk in each set, and in UTF-8; shown in CP866: 8F E0 A8 A2 A5 E2.
  const std::string shown = "\x8F\xE0\xA8\xA2\xA5\xE2";
  const std::string utf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
  struct Case {
    const char* set;
    std::string real;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"UTF-8", utf8, shown},
      {"KOI8-R", "\xF0\xD2\xC9\xD7\xC5\xD4", shown},
      {"KOI8-U", "\xF0\xD2\xC9\xD7\xC5\xD4", shown},
      {"CP1251", "\xCF\xF0\xE8\xE2\xE5\xF2", shown},
      {"ISO-8859-5", "\xBF\xE0\xD8\xD2\xD5\xE2", shown},
      {"CP866", shown, shown},
      // A UTF-8 name on a KOI8-R system is what any program there shows: its bytes as KOI8-R.
      {"KOI8-R", utf8, "\xAF?\xEF\xC4\xAF\xCB\xAF\xB5\xAF\xB9\xEF\xDA"},
      // Bytes the set does not define, and controls, show as "?".
      {"CP1251", "a\x98\x1B.txt", "a??.txt"},
      {"ISO-8859-5",
       "\x9B"
       "2J",
       "?2J"},
      // On a UTF-8 system a name that is not UTF-8 shows byte for byte, as it always did.
      {"UTF-8", "\xF0\xD2\xC9", "\xF0\xD2\xC9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.set) + " " + c.real);
    SetScreenCharsetForTesting(c.set);
    EXPECT_EQ(DisplayName(c.real), c.shown);
  }
  SetScreenCharsetForTesting("KOI8-R");
  // A directory's field upper-cases the shown letters through the national tables: "ПРИВЕТ".
  EXPECT_EQ(NameField("\xD0\xD2\xC9\xD7\xC5\xD4", true), Text("\x8F\x90\x88\x82\x85\x92      "));
  EXPECT_EQ(ShownPath("/srv/\xF0\xD2\xC9\xD7\xC5\xD4", 40), Text("/srv/" + shown));
}

}  // namespace
}  // namespace kelmo
