/*
 * Checks how addresses of the form zone:net/node.point are read, written, completed and ordered,
 * and how area records hold their data. ParseAddress hands back the numbers it has read even when
 * it refuses a text, and CompleteAddress can then fill the gaps from a main address. The sorting
 * tests hand released pointers to a Collection, which takes ownership and counts from 1.
 */
#include <gtest/gtest.h>

#include <vector>

#include "areadb/address.h"
#include "areadb/area_record.h"
#include "base/collection.h"

namespace kelmo {
namespace {

// Strict reading refuses a text without a zone or net, such as 12; loose reading leaves the absent
// parts at 0. A refused text still yields the parts before the bad one: 9:999/65536 gives 9:999/0,
// as 65535 is the largest number accepted.
TEST(AddressTest, ParseAddressCases) {
  enum Mode { kLoose, kStrict, kBoth };
  struct Case {
    const char* text;
    Mode mode;
    bool ok;
    FtnAddress want;
  };
  // A number may have a plus sign, blanks around it or a $ for hexadecimal: $10 reads as 16 and
  // $ff as 255. A final dot is accepted as point 0, but a final slash is refused.
  const std::vector<Case> cases = {
      {"9:999/12", kBoth, true, {9, 999, 12, 0}},
      {"9:999/12.4@fidonet", kBoth, true, {9, 999, 12, 4}},
      {"12", kLoose, true, {0, 0, 12, 0}},
      {"12", kStrict, false, {0, 0, 0, 0}},
      {"999/12", kLoose, true, {0, 999, 12, 0}},
      {"999/12", kStrict, false, {0, 0, 0, 0}},
      {".5", kLoose, true, {0, 0, 0, 5}},
      {".5", kStrict, false, {0, 0, 0, 0}},
      {"9:999/", kBoth, false, {9, 999, 0, 0}},
      {"9:999/65536", kBoth, false, {9, 999, 0, 0}},
      {"9:999/abc", kBoth, false, {9, 999, 0, 0}},
      {"9:999/12 9:999/13", kBoth, false, {9, 999, 0, 0}},
      {"9:999/12.x", kBoth, false, {9, 999, 12, 0}},
      {"9:999/12.3.4", kBoth, false, {9, 999, 12, 0}},
      {"x:999/12", kBoth, false, {0, 0, 0, 0}},
      {":999/12", kBoth, false, {0, 0, 0, 0}},
      {"70000:1/1", kBoth, false, {0, 0, 0, 0}},
      {"65535:65535/65535.65535", kBoth, true, {65535, 65535, 65535, 65535}},
      {"$10:+999/ 12 .$ff", kBoth, true, {16, 999, 12, 255}},
      {"2:-1/1", kBoth, false, {2, 0, 0, 0}},
      {"2:5020/", kLoose, false, {2, 5020, 0, 0}},
      {"", kLoose, false, {0, 0, 0, 0}},
      {"@domain", kLoose, false, {0, 0, 0, 0}},
      {"2:5020/1.", kBoth, true, {2, 5020, 1, 0}},
  };
  for (const Case& c : cases) {
    for (bool strict : {false, true}) {
      // kBoth cases run twice and so state that strictness makes no difference to them.
      if ((c.mode == kLoose && strict) || (c.mode == kStrict && !strict)) continue;
      const ParsedAddress r = ParseAddress(c.text, strict);
      EXPECT_EQ(r.ok, c.ok) << '"' << c.text << "\" strict=" << strict;
      // Compared for refused texts too. The format writes all four numbers, so equal texts mean
      // equal addresses.
      EXPECT_EQ(FormatAddress(r.address), FormatAddress(c.want))
          << '"' << c.text << "\" strict=" << strict;
    }
  }
}

TEST(AddressTest, FormatAndComplete) {
  EXPECT_EQ(FormatAddress({9, 999, 12, 0}), "9:999/12.0");
  EXPECT_EQ(FormatAddress({65535, 65535, 65535, 65535}), "65535:65535/65535.65535");
  EXPECT_EQ(FormatAddress({}), "0:0/0.0");
  const FtnAddress main{9, 999, 1, 0};
  EXPECT_EQ(CompleteAddress({0, 0, 17, 2}, main), (FtnAddress{9, 999, 17, 2}));
  // The refused text leaves 9:999/0, so just the node comes from the main address.
  EXPECT_EQ(CompleteAddress(ParseAddress("9:999/abc", false).address, main),
            (FtnAddress{9, 999, 1, 0}));
  // The point is never filled in: the main address has 7 here and the result keeps 0.
  EXPECT_EQ(CompleteAddress({2, 0, 0, 0}, {9, 999, 1, 7}), (FtnAddress{2, 999, 1, 0}));
  EXPECT_EQ(CompleteAddress({1, 2, 3, 4}, main), (FtnAddress{1, 2, 3, 4}));
}

TEST(AddressTest, SortKeyWorksOnTheText) {
  struct Case {
    const char* text;
    const char* key;
  };
  // The key is four right-aligned columns of five characters. A longer number keeps its first
  // five, so 1234567 becomes 12345. A text without a dot gets point 0, while a final dot leaves
  // the point column blank.
  for (const Case& c : std::vector<Case>{
           {"9:999/12", "    9  999   12    0"},
           {"9:999/12.4", "    9  999   12    4"},
           {"2:5020/1234567.1", "    2 502012345    1"},
           {"12", "             12    0"},
           {"999/12", "       999   12    0"},
           {".5", "                   5"},
           {"2:5020/1.", "    2 5020    1     "},
       }) {
    EXPECT_EQ(AddressSortKey(c.text), c.key) << c.text;
  }
  EXPECT_EQ(AddressSortKey("1:2/3").size(), 20u);
}

// The result is a byte: 255 when the first item comes before the second, 1 when it comes after, 0
// when they are equal. As plain text, 100 would come before 12.
TEST(AddressTest, AddressOrderIsNumeric) {
  struct Case {
    const char* a;
    const char* b;
    std::uint8_t want;
  };
  for (const Case& c : std::vector<Case>{{"9:999/12", "9:999/100", 255},
                                         {"9:999/100", "9:999/12", 1},
                                         {"2:5020/1", "10:1/1", 255},
                                         {"9:999/12", "9:999/12.0", 0},
                                         {"9:999/12", "9:999/12", 0},
                                         {"9:999/12.1", "9:999/12.10", 255}}) {
    TextItem a(c.a);
    TextItem b(c.b);
    EXPECT_EQ(AddressOrder(&a, &b), c.want) << c.a << " vs " << c.b;
  }
  // Sorting a list of addresses with it.
  auto list = Collection::Create(4, 4);
  for (const char* t : {"9:999/100", "2:5020/52", "9:999/12", "2:50/1", "9:999/12.1"}) {
    list->Append(TextItem::Create(t).release());
  }
  list->SortBy(AddressOrder);
  std::vector<std::string> got;
  for (int i = 1; i <= list->Count(); ++i) got.emplace_back(list->At<TextItem>(i)->View());
  EXPECT_EQ(got, (std::vector<std::string>{"2:50/1", "2:5020/52", "9:999/12", "9:999/12.1",
                                           "9:999/100"}));
}

TEST(AreaRecordTest, HoldsEveryFieldAndItsComments) {
  AreaFields f;
  f.path = "/fido/files/nodelist";
  f.aka = "2:5020/1";
  f.uplinks[0] = "2:5020/52";
  f.downlinks[4] = "2:5020/77.1";
  f.group = "A";
  f.comment = "Nodelists";
  f.templ = "tpl";
  f.flags = "P";
  auto comments = StringCollection::Create(5, 5);
  comments->AppendText("; first comment");
  auto r = AreaRecord::Create("NODELIST", f, std::move(comments));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Name(), "NODELIST");
  EXPECT_EQ(r->GetText(), "NODELIST");
  EXPECT_EQ(r->fields.path, "/fido/files/nodelist");
  EXPECT_EQ(r->fields.downlinks[4], "2:5020/77.1");
  EXPECT_EQ(r->fields.templ, "tpl");
  ASSERT_TRUE(r->comment_lines);
  EXPECT_EQ(r->comment_lines->TextAt(1), "; first comment");
  r->SetText("RENAMED");
  EXPECT_EQ(r->Name(), "RENAMED");

  // Records are owned by a collection and ordered by name like any text item.
  auto table = Collection::Create(2, 2);
  table->Append(r.release());
  table->Append(AreaRecord::Create("ALPHA", f, nullptr).release());
  // ALPHA was appended second and moves to position 1; the checks below show that comment lines
  // travel with their record.
  table->SortBy(TextItemOrder);
  EXPECT_EQ(table->At<AreaRecord>(1)->Name(), "ALPHA");
  EXPECT_EQ(table->At<AreaRecord>(1)->comment_lines, nullptr);
  EXPECT_EQ(table->At<AreaRecord>(2)->comment_lines->Count(), 1);
}

TEST(AreaRecordTest, NoRecordWhenTheNameCannotBeStored) {
  AreaFields f;
  // The zero budget covers the Create call alone; -1 is set before the check, so later code does
  // not run under it.
  SetAllocationBudgetForTesting(0);
  auto r = AreaRecord::Create("NAME", f, nullptr);
  SetAllocationBudgetForTesting(-1);
  EXPECT_EQ(r, nullptr);
}

}  // namespace
}  // namespace kelmo
