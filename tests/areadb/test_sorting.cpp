#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "areadb/area_record.h"
#include "areadb/database.h"
#include "areadb/sorting.h"
#include "areadb/table_reader.h"
#include "support/test_support.h"

namespace kelmo {
namespace {

using test::ScratchDir;

// Areas given as "name|path|aka|group|comment|uplinks"; the table goes into TheAreaDatabase().
void LoadAreas(const std::vector<std::string>& areas) {
  std::string table;
  for (const std::string& a : areas) {
    std::vector<std::string> f;
    std::size_t from = 0;
    for (;;) {
      const std::size_t bar = a.find('|', from);
      f.push_back(a.substr(from, bar - from));
      if (bar == std::string::npos) break;
      from = bar + 1;
    }
    f.resize(6);
    table += "=\nAREA " + f[0] + "\nPATH " + f[1] + "\nAKA " + f[2] + "\nGROUP " + f[3] +
             "\nCOMMENT " + f[4] + "\nUPLINKS " + f[5] + "\n";
  }
  ScratchDir dir;
  dir.Write("Kelmo.Tbl", table);
  TheAreaDatabase().area_table.reset();
  TheAreaDatabase().header_comments.reset();
  ASSERT_TRUE(LoadAreaTable(dir.File("Kelmo.Tbl"), TheAreaDatabase()).ok);
}

// Names in table order, each with its path to tell equal names apart.
std::vector<std::string> Order(bool with_path = false) {
  std::vector<std::string> out;
  for (int i = 1; i <= TheAreaDatabase().area_table->Count(); ++i) {
    const auto* a = TheAreaDatabase().area_table->At<AreaRecord>(i);
    out.push_back(std::string(a->View()) + (with_path ? ":" + a->fields.path.str() : ""));
  }
  return out;
}

using Names = std::vector<std::string>;

TEST(Sorting, EachKeyWithTheNameAsTieBreak) {
  const std::vector<std::string> fixture = {
      // name | path | aka | group | comment | uplinks
      "abc|/f/z/abc|9:999/2|b|beta|2:5020/1",      "ABC|/f/a/|9:999/10|A|Alpha|",
      "AB|D:\\FILES\\AREA2|9:999/1|a|ALPHA|1:1/1", "B|d:\\files\\area1|9:999/1|A||",
      "Z|/f/A/x|9:999/10|c|alpha|1:1/1",
  };
  struct Case {
    char method;
    Names order;
  } cases[] = {
      {'N', {"AB", "ABC", "B", "Z", "abc"}},
      // An empty comment first; ALPHA, Alpha and alpha are equal without case.
      {'C', {"B", "AB", "ABC", "Z", "abc"}},
      // AKA texts as written: /1 before /10 before /2.
      {'A', {"AB", "B", "ABC", "Z", "abc"}},
      {'G', {"AB", "ABC", "B", "abc", "Z"}},
      // Directory parts, upper-cased: "/F/A/" (ABC, Z), "/F/Z/", "D:\FILES\" (AB, B).
      {'P', {"ABC", "Z", "abc", "AB", "B"}},
      // Without uplinks first, by name; equal uplinks by name.
      {'U', {"ABC", "B", "AB", "Z", "abc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    LoadAreas(fixture);
    TheAreaDatabase().table_modified = false;
    EXPECT_TRUE(SortAreaTable(c.method));
    EXPECT_EQ(Order(), c.order);
    EXPECT_FALSE(TheAreaDatabase().table_modified);  // the list screen decides about saving
    // Sorting a sorted table keeps its order.
    SortAreaTable(c.method);
    EXPECT_EQ(Order(), c.order);
  }
  LoadAreas(fixture);
  EXPECT_FALSE(SortAreaTable('X'));
  EXPECT_EQ(Order(), (Names{"abc", "ABC", "AB", "B", "Z"}));
}

TEST(Sorting, RoutinesAnswerInTheOrderingConvention) {
  LoadAreas({"A|/a/|1|g|c|u", "B|/a/|1|g|c|u", "A|/b/|2|h|d|v"});
  const void* a = TheAreaDatabase().area_table->ItemAt(1);
  const void* b = TheAreaDatabase().area_table->ItemAt(2);
  const void* a2 = TheAreaDatabase().area_table->ItemAt(3);
  for (const char m : {'A', 'C', 'G', 'N', 'P', 'U'}) {
    SCOPED_TRACE(m);
    const OrderingFn order = AreaOrderingFor(m);
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(order(a, b), 255);
    EXPECT_EQ(order(b, a), 1);
    EXPECT_EQ(order(a, a), 0);
    // Keys differ for every method but the name.
    EXPECT_EQ(order(a, a2), m == 'N' ? 0 : 255);
  }
  EXPECT_EQ(AreaOrderingFor('X'), nullptr);
  EXPECT_EQ(AreaOrderingFor('n'), nullptr);
}

// The quicksort of the collections, written out over a vector: equal names end up in the
// order this gives, not in file order.
template <class Less>
void ReferenceQuicksort(std::vector<std::string>& v, int lo, int hi, Less before) {
  const std::string pivot = v[static_cast<std::size_t>((lo + hi) / 2)];
  int i = lo;
  int j = hi;
  do {
    while (before(v[static_cast<std::size_t>(i)], pivot)) ++i;
    while (before(pivot, v[static_cast<std::size_t>(j)])) --j;
    if (i <= j) {
      if (i != j) std::swap(v[static_cast<std::size_t>(i)], v[static_cast<std::size_t>(j)]);
      ++i;
      --j;
    }
  } while (i <= j);
  if (lo < j) ReferenceQuicksort(v, lo, j, before);
  if (i < hi) ReferenceQuicksort(v, i, hi, before);
}

TEST(Sorting, EqualNamesKeepTheQuicksortOrder) {
  const Names names = {"X", "C", "X", "A", "X", "B", "X", "A", "X", "X", "C"};
  std::vector<std::string> areas;
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < names.size(); ++i) {
    areas.push_back(names[i] + "|/p" + std::to_string(i));
    expected.push_back(names[i] + ":/p" + std::to_string(i));
  }
  LoadAreas(areas);
  ReferenceQuicksort(expected, 0, static_cast<int>(expected.size()) - 1,
                     [](const std::string& x, const std::string& y) {
                       return x.substr(0, x.find(':')) < y.substr(0, y.find(':'));
                     });
  SortAreaTable('N');
  EXPECT_EQ(Order(true), expected);
}

TEST(Sorting, CommandLineTakesAndRemovesTheMethod) {
  struct Case {
    const char* command;
    const char* rest;
    const char* line;
  } cases[] = {
      {"  -SN -X", "  -X", "Sorting by name...\n"},
      {"  -LOUT -SG", "  -LOUT", "Sorting by group...\n"},
      {"  -SPATH", " ATH", "Sorting by path...\n"},
      {" -SC", "", "Sorting by comment...\n"},
      {" -SA", "", "Sorting by AKA...\n"},
      {" -SU", "", "Sorting by uplinks...\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    LoadAreas({"B|/b", "A|/a"});
    TheAreaDatabase().table_modified = false;
    TheAreaDatabase().command_text = c.command;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(SortAreaTable(' '));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    EXPECT_EQ(TheAreaDatabase().command_text, c.rest);
    EXPECT_TRUE(TheAreaDatabase().table_modified);
  }
}

// The order the table is in: none as read (even when it happens to be sorted), the last sort's
// while the areas keep it, none again once an edit moves one out of it or a table is read anew.
TEST(Sorting, TheOrderTheTableIsIn) {
  LoadAreas({"A|/a|9:999/2|b|x", "B|/b|9:999/1|a|y"});
  EXPECT_EQ(AreaTableOrder(), '\0') << "as read, though in name order";

  TheAreaDatabase().command_text = " -SG";
  testing::internal::CaptureStdout();
  SortAreaTable(' ');
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(AreaTableOrder(), 'G');
  EXPECT_EQ(Order(), (Names{"B", "A"}));

  EXPECT_TRUE(SortAreaTable('N'));
  EXPECT_EQ(AreaTableOrder(), 'N');
  EXPECT_FALSE(SortAreaTable('X'));
  EXPECT_EQ(AreaTableOrder(), 'N') << "a sort that did not happen changes nothing";

  EXPECT_TRUE(SortAreaTable('C'));
  // An edited comment takes its area out of the comment order; mended, the order holds again.
  AreaRecord* first = TheAreaDatabase().area_table->At<AreaRecord>(1);
  first->fields.comment = "z";
  EXPECT_EQ(AreaTableOrder(), '\0');
  first->fields.comment = "a";
  EXPECT_EQ(AreaTableOrder(), 'C');

  LoadAreas({"A|/a", "B|/b"});
  EXPECT_EQ(AreaTableOrder(), '\0') << "a table read anew is as read";
}

TEST(SortingDeathTest, UnknownMethodOnTheCommandLineIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const char* command : {" -SX", " -S", " -S -L", " -S1"}) {
    SCOPED_TRACE(command);
    LoadAreas({"B|/b", "A|/a"});
    TheAreaDatabase().command_text = command;
    // FatalError writes to standard output; the death test reads standard error.
    EXPECT_EXIT(
        {
          ::dup2(STDERR_FILENO, STDOUT_FILENO);
          SortAreaTable(' ');
        },
        testing::ExitedWithCode(99), "^Error: SORT: unknown method\n");
  }
}

}  // namespace
}  // namespace kelmo
