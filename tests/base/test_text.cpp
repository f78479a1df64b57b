/*
 * Checks the text layer from fixed-limit strings up to arena storage. The first tests cover the
 * 255-character limit, byte ordering, the case tables, trimming and number parsing. The case
 * tables are process-wide state, so a test that replaces them must put the defaults back for the
 * others. The last two tests make many texts in an arena, then destroy it while copies live on, to
 * prove that a copy does not depend on the arena.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/stored_text.h"
#include "base/text.h"

namespace kelmo {
namespace {

TEST(TextTest, CutsAt255OnAssignAppendAndInsert) {
  Text t(std::string(300, 'x'));
  EXPECT_EQ(t.size(), 255u);
  t.assign("abc");
  // 3 + 260 characters exceed the limit, so the end of the appended part is dropped. The insert
  // below then pushes the last two characters out instead of failing or refusing the new ones.
  t.append(std::string(260, 'y'));
  EXPECT_EQ(t.size(), 255u);
  EXPECT_EQ(t.substr(0, 4), "abcy");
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
  // With signed characters 0x80 would be negative and sort before Z, so this fails if the
  // comparison is not done on unsigned bytes.
  EXPECT_LT(Text("Z"), Text("\x80"));
  EXPECT_EQ(CompareTexts("", ""), 0);
  // Less is reported as 255, which is -1 in an unsigned byte, so callers cannot test for a
  // negative result.
  EXPECT_EQ(CompareTexts("a", "b"), 255);
  EXPECT_EQ(CompareTexts("b", "a"), 1);
}

TEST(NationalTest, DefaultCaseTables) {
  // 0xA0 and 0xE5 have upper-case partners at 0x80 and 0x95, while 0xF1 has none and passes
  // through. The third table goes further and folds letters onto Latin lookalikes, so both 0xA0
  // and 0xE0 give Latin capitals.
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

// Every entry of the three default tables against their rules, written out independently.
TEST(NationalTest, DefaultTablesEntryByEntry) {
  const NationalTables t = DefaultNationalTables();
  const std::vector<std::pair<int, char>> lookalikes = {
      {0x80, 'A'}, {0xA0, 'A'}, {0x82, 'B'}, {0xA2, 'B'}, {0x85, 'E'}, {0xA5, 'E'},
      {0x8A, 'K'}, {0xAA, 'K'}, {0x8C, 'M'}, {0xAC, 'M'}, {0x8D, 'H'}, {0xAD, 'H'},
      {0x8E, 'O'}, {0xAE, 'O'}, {0x90, 'P'}, {0xE0, 'P'}, {0x91, 'C'}, {0xE1, 'C'},
      {0x92, 'T'}, {0xE2, 'T'}, {0x95, 'X'}, {0xE5, 'X'}, {0x1D, '^'}, {0x1E, '^'}};
  // The counter is an int because an unsigned char would wrap at 255 and the loop would not end.
  for (int c = 0; c < 256; ++c) {
    int up = c;
    if (c >= 'a' && c <= 'z') up = c - 'a' + 'A';
    // The lower-case letters lie in two separate runs, 0xA0 to 0xAF and 0xE0 to 0xEF, but their
    // capitals are contiguous from 0x80 to 0x9F. Hence two offsets here and two matching ones for
    // the way back.
    if (c >= 0xA0 && c <= 0xAF) up = c - 0xA0 + 0x80;
    if (c >= 0xE0 && c <= 0xEF) up = c - 0xE0 + 0x90;
    int low = c;
    if (c >= 'A' && c <= 'Z') low = c - 'A' + 'a';
    if (c >= 0x80 && c <= 0x8F) low = c - 0x80 + 0xA0;
    if (c >= 0x90 && c <= 0x9F) low = c - 0x90 + 0xE0;
    int third = c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
    for (const auto& [from, to] : lookalikes) {
      if (from == c) third = static_cast<unsigned char>(to);
    }
    EXPECT_EQ(t.upper[c], up) << "upper " << c;
    EXPECT_EQ(t.lower[c], low) << "lower " << c;
    EXPECT_EQ(t.third[c], third) << "third " << c;
    // UpperChar reads the tables in force, not the local copy, so this holds only while the
    // defaults are installed.
    EXPECT_EQ(UpperChar(static_cast<unsigned char>(c)), up) << c;
  }
}

TEST(NationalTest, ReplacedTablesAreUsed) {
  NationalTables t = DefaultNationalTables();
  t.upper['e'] = '3';
  SetNationalTables(t);
  EXPECT_EQ(UpperText("e"), "3");
  // Restores the defaults, since the replacement would otherwise stay in force for later tests in
  // the same process.
  SetNationalTables(DefaultNationalTables());
  EXPECT_EQ(UpperText("e"), "E");
}

TEST(TextOpsTest, TrimAndReplace) {
  EXPECT_EQ(Trim(" \t \t "), "");
  EXPECT_EQ(Trim("\t a b \t"), "a b");
  EXPECT_EQ(TrimLeft("  a "), "a ");
  EXPECT_EQ(TrimRight("  a "), "  a");
  Text t("a     b");
  // Replacement repeats until no match is left: a single pass over five spaces would leave three.
  ReplaceAll("  ", " ", t);
  EXPECT_EQ(t, "a b");
  Text cut("a,b,c");
  // The last argument caps the result's length, so the growing text is cut to 6 characters.
  ReplaceAll(",", "xxxx", cut, 6);
  EXPECT_EQ(cut.size(), 6u);
}

TEST(TextOpsTest, TrimsOfAnyLengthAndOfOneCharacter) {
  const std::string long_value = std::string(300, 'v') + " \t ";
  EXPECT_EQ(TrimmedRightView(long_value), std::string(300, 'v'));  // no 255 cut
  EXPECT_EQ(TrimmedRightView(" \ta\t b \t"), " \ta\t b");
  EXPECT_EQ(TrimmedRightView(" \t"), "");
  // Spaces only: a tab is part of the text (a command line keeps it).
  EXPECT_EQ(TrimSpaces("  \tcmd x\t  "), "\tcmd x\t");
  EXPECT_EQ(TrimSpaces("   "), "");
  struct Case {
    std::string_view in, out;
  } slashes[] = {{"/tmp//", "/tmp"}, {"/", "/"}, {"///", "/"}, {"", ""}, {"a/b", "a/b"}};
  // One character is kept when the text consists of nothing else, so trimming slashes never turns
  // the root directory into an empty path.
  for (const Case& c : slashes) EXPECT_EQ(TrimmedRightOf(c.in, '/'), c.out) << c.in;
}

// A word is 0 to 65535, in decimal or in hexadecimal after $, with blanks allowed around it but
// not inside. A failed parse also yields the value 0, so ok must be checked to tell it from a real
// zero.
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
  // Signed numbers put the sign before the $, so -$FF is -255 and $-5 is refused. Hexadecimal may
  // fill all 32 bits and is read as a bit pattern, making $ffffffff -1, while decimal 2147483648
  // is out of range.
  const struct {
    const char* in;
    bool ok;
    std::int32_t value;
  } numbers[] = {{"-12", true, -12},
                 {"99999999999", false, 0},
                 {"-$FF", true, -255},
                 {"$ffffffff", true, -1},
                 {"2147483647", true, 2147483647},
                 {"-2147483648", true, INT32_MIN},
                 {"2147483648", false, 0},
                 {"- 5", false, 0},
                 {"-", false, 0},
                 {"$-5", false, 0},
                 {"$1G", false, 0},
                 {" \t$7f\t ", true, 127}};
  for (const auto& n : numbers) {
    const NumberResult r = ParseNumber(n.in);
    EXPECT_EQ(r.ok, n.ok) << n.in;
    EXPECT_EQ(r.value, n.value) << n.in;
  }
  EXPECT_EQ(DecimalText(-5), "-5");
}

}  // namespace
}  // namespace kelmo

namespace kelmo {
namespace {

// Texts of an arena read as their own copies do; what is copied out or assigned over them
// lives on its own, so the arena may go first (the sanitizers see any late read or bad free).
TEST(StoredTextArena, TextsReadBackAcrossBlocksAndOutliveTheArenaAsCopies) {
  // Declared outside the block so that they outlive the arena and are read after it is gone.
  std::vector<StoredText> kept;
  std::vector<StoredText> copies;
  {
    TextArena arena;
    std::vector<StoredText> texts;
    for (int i = 0; i < 2000; ++i) {  // well over one block
      // Lengths run from 1 to 300, so some texts exceed the limit and are stored cut to
      // Text::kMax, which the check below allows for.
      texts.push_back(StoredText::InArena(arena, std::string(1 + i % 300, 'a' + i % 26)));
    }
    EXPECT_TRUE(StoredText::InArena(arena, "").empty());
    for (int i = 0; i < 2000; ++i) {
      const std::size_t size = std::min<std::size_t>(1 + i % 300, Text::kMax);
      ASSERT_EQ(texts[i].view(), std::string(size, 'a' + i % 26)) << i;
      EXPECT_EQ(texts[i].c_str()[size], '\0');
    }
    // Copying an arena text gives storage of its own. Index 7 has length 8 and letter h, which is
    // what is read back after the block.
    copies.push_back(texts[7]);
    StoredText assigned = StoredText::InArena(arena, "in the arena");
    assigned = "a copy of its own";
    kept.push_back(std::move(assigned));
    StoredText moved = StoredText::InArena(arena, "moved");
    // The moved text is cleared before the arena goes and is not kept, unlike the one assigned
    // over above, which no longer refers to the arena.
    StoredText target(std::move(moved));
    EXPECT_EQ(target, "moved");
    target.clear();
    EXPECT_TRUE(target.empty());
  }
  EXPECT_EQ(copies[0].view(), std::string(8, 'h'));
  EXPECT_EQ(kept[0], "a copy of its own");
}

// The numbers of an arena's blocks and of own copies are used again once freed: texts made
// after a whole table went, and copies made and dropped by the thousand, read back as written.
TEST(StoredTextArena, NumbersFreedByOneTableServeTheNextAndOwnCopiesAreReused) {
  std::vector<StoredText> later;
  for (int round = 0; round < 3; ++round) {
    auto arena = std::make_unique<TextArena>();
    std::vector<StoredText> texts;
    for (int i = 0; i < 40000; ++i) {  // several blocks
      // Lengths of 20 to 219 average about 120, so a round stores nearly 5 MB. The letter changes
      // with the round, so a stale block from an earlier table would show up as wrong text.
      texts.push_back(StoredText::InArena(*arena, std::string(20 + i % 200, 'a' + round)));
    }
    later.push_back(texts.back());  // a copy of its own, kept past the arena
    // The texts are dropped before their arena, so none of them still refers to it when its blocks
    // are freed.
    texts.clear();
    arena.reset();
  }
  TextArena fresh;
  const StoredText mine = StoredText::InArena(fresh, "after three tables");
  for (int i = 0; i < 5000; ++i) {
    StoredText t = std::string(1 + i % 255, 'x');
    // The source view points into the text being assigned, so the new characters must be taken
    // before the old storage is released. At i = 0 the one character is removed and the result is
    // empty.
    t = t.view().substr(1);  // from its own characters
    ASSERT_EQ(t.size(), static_cast<std::size_t>(i % 255)) << i;
  }
  // The arena text must be unchanged after 5000 rounds of making and dropping own copies beside
  // it.
  EXPECT_EQ(mine, "after three tables");
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(later[round].view(), std::string(20 + 39999 % 200, 'a' + round));
  }
  StoredText moved = StoredText::InArena(fresh, "moved");
  StoredText& alias = moved;
  moved = std::move(alias);  // onto itself: kept
  EXPECT_EQ(moved, "moved");
}

}  // namespace
}  // namespace kelmo
