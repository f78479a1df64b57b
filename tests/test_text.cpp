/*
 * Checks the bounded Text string, the national case tables and the helpers for trimming, replacing
 * and parsing. Text cuts silently at 255 bytes, and the case functions read global tables, so a
 * test that replaces them must restore them.
 */
#include <gtest/gtest.h>

#include "console/text.h"

namespace kelmo {
namespace {

TEST(TextTest, CutsAt255OnAssignAppendAndInsert) {
  Text t(std::string(300, 'x'));
  EXPECT_EQ(t.size(), 255u);
  t.assign("abc");
  t.append(std::string(260, 'y'));
  EXPECT_EQ(t.size(), 255u);
  EXPECT_EQ(t.substr(0, 4), "abcy");
  // Inserting into a full text pushes the last two characters off the end.
  t.insert(0, "ZZ");
  EXPECT_EQ(t.size(), 255u);
  EXPECT_EQ(t.substr(0, 5), "ZZabc");
  t.resize(3);
  EXPECT_EQ(t, "ZZa");
  EXPECT_EQ(std::string(t.c_str()), "ZZa");
}

TEST(TextTest, OrdersBytesUnsignedAndPrefixFirst) {
  EXPECT_LT(Text("AB"), Text("ABC"));
  EXPECT_LT(Text("ABC"), Text("AC"));
  // With signed bytes 0x80 would be negative and sort before "Z".
  EXPECT_LT(Text("Z"), Text("\x80"));
  EXPECT_EQ(CompareTexts("", ""), 0);
  // "Less" is 255, which is -1 in an unsigned byte, so testing for a negative result would fail.
  EXPECT_EQ(CompareTexts("a", "b"), 255);
  EXPECT_EQ(CompareTexts("b", "a"), 1);
}

TEST(NationalTest, DefaultCaseTables) {
  EXPECT_EQ(UpperText("\xA0\xE5\xF1"), "\x80\x95\xF1");
  EXPECT_EQ(LowerText("ABC\x80"), "abc\xA0");
  EXPECT_EQ(UpperText("kelmo-ed"), "KELMO-ED");
  const NationalTables& t = National();
  EXPECT_EQ(t.third[0xE0], 'P');
  EXPECT_EQ(t.third[0xA0], 'A');
  EXPECT_EQ(t.third[0x1D], '^');
  EXPECT_EQ(t.third['q'], 'Q');
  EXPECT_EQ(t.third[0x81], 0x81);
}

TEST(NationalTest, ReplacedTablesAreUsed) {
  NationalTables t = DefaultNationalTables();
  t.upper['e'] = '3';
  SetNationalTables(t);
  EXPECT_EQ(UpperText("e"), "3");
  SetNationalTables(DefaultNationalTables());
  EXPECT_EQ(UpperText("e"), "E");
}

TEST(TextOpsTest, TrimAndReplace) {
  EXPECT_EQ(Trim(" \t \t "), "");
  EXPECT_EQ(Trim("\t a b \t"), "a b");
  EXPECT_EQ(TrimLeft("  a "), "a ");
  EXPECT_EQ(TrimRight("  a "), "  a");
  Text t("a     b");
  // One pass over five spaces would leave three, so replacing repeats until no pair is left.
  ReplaceAll("  ", " ", t);
  EXPECT_EQ(t, "a b");
  Text cut("a,b,c");
  // The full result would have 11 characters; the limit cuts it to 6.
  ReplaceAll(",", "xxxx", cut, 6);
  EXPECT_EQ(cut.size(), 6u);
}

// Accepts 0 to 65535, decimal or hexadecimal after "$", with blanks around it; a failure gives
// value 0.
TEST(TextOpsTest, NumbersTable) {
  struct Case {
    const char* in;
    bool ok;
    int value;
  } cases[] = {{"65536", false, 0}, {" 12 ", true, 12},       {"$FF", true, 255},
               {"", false, 0},      {"12a", false, 0},        {"-1", false, 0},
               {"+7", true, 7},     {"\t65535", true, 65535}, {"$", false, 0},
               {"1 2", false, 0}};
  for (const auto& c : cases) {
    const WordResult r = ParseWord(c.in);
    EXPECT_EQ(r.ok, c.ok) << c.in;
    EXPECT_EQ(r.value, c.value) << c.in;
  }
  EXPECT_EQ(ParseNumber("-12").value, -12);
  EXPECT_FALSE(ParseNumber("99999999999").ok);
  EXPECT_EQ(DecimalText(-5), "-5");
}

}  // namespace
}  // namespace kelmo
