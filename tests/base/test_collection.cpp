#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/collection.h"
#include "base/system.h"

namespace kelmo {
namespace {

// An item with a key, a serial number and a log of destructions.
struct Tracked : Object {
  Tracked(int k, int id, std::vector<int>* log) : key(k), id(id), log(log) {}
  ~Tracked() override {
    if (log) log->push_back(id);
  }
  int key;
  int id;
  std::vector<int>* log;
};

std::uint8_t ByKey(const void* a, const void* b) {
  const int ka = static_cast<const Tracked*>(a)->key;
  const int kb = static_cast<const Tracked*>(b)->key;
  return ka == kb ? 0 : (ka < kb ? 255 : 1);
}

// Test routine for Find: the item against an int key.
int g_test_calls = 0;
std::uint8_t KeyTest(const void* item, const void* data) {
  ++g_test_calls;
  const int k = static_cast<const Tracked*>(item)->key;
  const int want = *static_cast<const int*>(data);
  return k == want ? 0 : (k < want ? 255 : 1);
}

std::vector<int> Ids(const Collection& c) {
  std::vector<int> ids;
  for (std::int32_t i = 1; i <= c.Count(); ++i) ids.push_back(c.At<Tracked>(i)->id);
  return ids;
}

std::vector<int> Range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}

std::unique_ptr<Collection> Filled(int capacity, int growth, int n,
                                   std::vector<int>* log = nullptr) {
  auto c = Collection::Create(capacity, growth);
  for (int i = 1; i <= n; ++i) EXPECT_TRUE(c->Append(new Tracked(i, i, log)));
  return c;
}

struct BudgetOff {
  ~BudgetOff() { SetAllocationBudgetForTesting(-1); }
};

TEST(CollectionTest, ClampsCapacityAndGrowth) {
  struct Case {
    int capacity, growth, want_capacity, want_growth;
  };
  for (const Case& c : std::vector<Case>{{0, 0, 2, 1},
                                         {1, -5, 2, 1},
                                         {2, 1, 2, 1},
                                         {16382, 16382, 16382, 16382},
                                         {20000, 70000, 16382, 16382},
                                         {200, 100, 200, 100}}) {
    auto coll = Collection::Create(c.capacity, c.growth);
    ASSERT_TRUE(coll);
    EXPECT_EQ(coll->capacity(), c.want_capacity) << c.capacity;
    EXPECT_EQ(coll->growth(), c.want_growth) << c.growth;
  }
  auto s = SortedCollection::Create(0, 0, true);
  EXPECT_EQ(s->capacity(), 2);
  EXPECT_EQ(s->growth(), 1);
}

TEST(CollectionTest, AppendGrowsByBlocksOfTheGrowth) {
  auto c = Filled(4, 3, 4);
  EXPECT_EQ(c->BlockCount(), 1);
  ASSERT_TRUE(c->Append(new Tracked(5, 5, nullptr)));
  EXPECT_EQ(c->BlockCount(), 2);
  EXPECT_EQ(c->At<Tracked>(5)->id, 5);
  for (int i = 6; i <= 7; ++i) c->Append(new Tracked(i, i, nullptr));
  EXPECT_EQ(c->BlockCount(), 2);  // the second block holds growth (3) items
  c->Append(new Tracked(8, 8, nullptr));
  EXPECT_EQ(c->BlockCount(), 3);
  EXPECT_EQ(c->Count(), 8);
  EXPECT_EQ(Ids(*c), Range(1, 8));
}

TEST(CollectionTest, InsertIntoFullBlocksOverflowsBlockByBlock) {
  // Head full: its last item moves to position 1 of the second block.
  auto c = Filled(3, 2, 3);
  ASSERT_TRUE(c->InsertAt(1, new Tracked(0, 0, nullptr)));
  EXPECT_EQ(c->BlockCount(), 2);
  EXPECT_EQ(Ids(*c), (std::vector<int>{0, 1, 2, 3}));

  // Three full blocks: the overflow runs through all of them into a new fourth block.
  auto d = Filled(2, 2, 6);
  EXPECT_EQ(d->BlockCount(), 3);
  ASSERT_TRUE(d->InsertAt(2, new Tracked(0, 0, nullptr)));
  EXPECT_EQ(d->BlockCount(), 4);
  EXPECT_EQ(Ids(*d), (std::vector<int>{1, 0, 2, 3, 4, 5, 6}));
  // Into a middle block with room.
  ASSERT_TRUE(d->InsertAt(7, new Tracked(9, 9, nullptr)));
  EXPECT_EQ(Ids(*d), (std::vector<int>{1, 0, 2, 3, 4, 5, 9, 6}));
}

TEST(CollectionTest, TakingTheLastItemOfABlockUnlinksIt) {
  // Blocks: [1 2] [3 4] [5]
  auto c = Filled(2, 2, 5);
  ASSERT_EQ(c->BlockCount(), 3);
  std::unique_ptr<Tracked> taken(static_cast<Tracked*>(c->TakeAt(3)));
  EXPECT_EQ(taken->id, 3);
  EXPECT_EQ(c->BlockCount(), 3);
  taken.reset(static_cast<Tracked*>(c->TakeAt(3)));
  EXPECT_EQ(taken->id, 4);
  EXPECT_EQ(c->BlockCount(), 2);  // the third block became the second
  EXPECT_EQ(Ids(*c), (std::vector<int>{1, 2, 5}));
  ASSERT_TRUE(c->Append(new Tracked(6, 6, nullptr)));
  EXPECT_EQ(c->BlockCount(), 2);
  EXPECT_EQ(Ids(*c), (std::vector<int>{1, 2, 5, 6}));
  c->DestroyAt(4);
  // The head stays even when emptied; positions then start in the next block.
  c->DestroyAt(1);
  c->DestroyAt(1);
  EXPECT_EQ(c->BlockCount(), 2);
  EXPECT_EQ(Ids(*c), (std::vector<int>{5}));
  ASSERT_TRUE(c->InsertAt(1, new Tracked(7, 7, nullptr)));
  ASSERT_TRUE(c->Append(new Tracked(8, 8, nullptr)));
  EXPECT_EQ(Ids(*c), (std::vector<int>{7, 5, 8}));
  c->DestroyAll();
  EXPECT_EQ(c->Count(), 0);
  EXPECT_EQ(c->BlockCount(), 1);
  ASSERT_TRUE(c->Append(new Tracked(1, 1, nullptr)));
  EXPECT_EQ(Ids(*c), (std::vector<int>{1}));
}

TEST(CollectionTest, PositionsOutsideTheRange) {
  std::vector<int> log;
  auto c = Filled(2, 2, 5, &log);
  EXPECT_EQ(c->ItemAt(0), nullptr);
  EXPECT_EQ(c->ItemAt(-3), nullptr);
  EXPECT_EQ(c->ItemAt(6), nullptr);
  // With the last lookup in a later block, far-off positions must not wrap round into it.
  ASSERT_NE(c->ItemAt(5), nullptr);
  EXPECT_EQ(c->ItemAt(std::numeric_limits<std::int32_t>::min()), nullptr);
  EXPECT_EQ(c->ItemAt(std::numeric_limits<std::int32_t>::max()), nullptr);
  EXPECT_EQ(c->TakeAt(std::numeric_limits<std::int32_t>::min()), nullptr);
  EXPECT_EQ(c->TakeAt(0), nullptr);
  EXPECT_EQ(c->TakeAt(6), nullptr);
  Tracked stray(0, 99, nullptr);
  c->ReplaceAt(6, &stray);
  c->DestroyAt(-1);
  c->DestroyAt(6);
  EXPECT_EQ(Ids(*c), Range(1, 5));
  EXPECT_TRUE(log.empty());
  ASSERT_TRUE(c->InsertAt(100, new Tracked(6, 6, &log)));
  ASSERT_TRUE(c->InsertAt(0, new Tracked(7, 7, &log)));
  EXPECT_EQ(Ids(*c), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
}

TEST(CollectionTest, IndexOfAndDestroyItemGoByIdentity) {
  std::vector<int> log;
  auto c = Filled(3, 2, 9, &log);
  Tracked lookalike(5, 5, nullptr);
  EXPECT_EQ(c->IndexOf(&lookalike), -1);
  c->DestroyItem(&lookalike);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(c->Count(), 9);
  void* eighth = c->ItemAt(8);
  EXPECT_EQ(c->IndexOf(eighth), 8);
  c->DestroyItem(eighth);
  EXPECT_EQ(log, (std::vector<int>{8}));
  EXPECT_EQ(c->IndexOf(eighth), -1);
}

TEST(CollectionTest, DestroyAllGoesFromTheLastBlockBackToTheHead) {
  std::vector<int> log;
  {
    auto c = Filled(3, 2, 8, &log);  // [1 2 3] [4 5] [6 7] [8]
    c->DestroyAll();
    EXPECT_EQ(log, (std::vector<int>{8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(c->BlockCount(), 1);
    log.clear();
    c->Append(new Tracked(1, 1, &log));
    c->Append(new Tracked(2, 2, &log));
  }
  // The destructor destroys what is left, the same way.
  EXPECT_EQ(log, (std::vector<int>{2, 1}));
  log.clear();
  {
    auto s = SortedCollection::Create(2, 1, false);
    for (int i = 1; i <= 4; ++i) s->Append(new Tracked(i, i, &log));
  }
  EXPECT_EQ(log, (std::vector<int>{4, 3, 2, 1}));
}

TEST(CollectionTest, ForEachSlotVisitsInPositionOrder) {
  auto c = Filled(2, 3, 7);
  std::vector<int> seen;
  c->ForEachSlot([&seen](void** slot) { seen.push_back(static_cast<Tracked*>(*slot)->id); });
  EXPECT_EQ(seen, Range(1, 7));
}

// Every operation against a plain vector, with small blocks so the chain has many of them,
// interleaving random and sequential access so a stale position index would show.
TEST(CollectionTest, MatchesAVectorUnderRandomOperations) {
  std::mt19937 rng(12345);
  auto c = Collection::Create(3, 2);
  std::vector<Tracked*> model;
  int next_id = 0;
  for (int step = 0; step < 4000; ++step) {
    const int n = static_cast<int>(model.size());
    switch (rng() % 6) {
      case 0:
      case 1: {
        auto* t = new Tracked(0, next_id++, nullptr);
        const int at = static_cast<int>(rng() % (n + 3));  // 0 and beyond the end append
        ASSERT_TRUE(c->InsertAt(at, t));
        if (at < 1 || at > n) {
          model.push_back(t);
        } else {
          model.insert(model.begin() + (at - 1), t);
        }
        break;
      }
      case 2:
        if (n) {
          const int at = 1 + static_cast<int>(rng() % n);
          void* got = c->TakeAt(at);
          ASSERT_EQ(got, model[at - 1]);
          delete static_cast<Tracked*>(got);
          model.erase(model.begin() + (at - 1));
        }
        break;
      case 3: {
        auto* t = new Tracked(0, next_id++, nullptr);
        ASSERT_TRUE(c->Append(t));
        model.push_back(t);
        break;
      }
      case 4:
        if (n >= 2) {
          const int a = 1 + static_cast<int>(rng() % n);
          const int b = 1 + static_cast<int>(rng() % n);
          void* pa = c->ItemAt(a);
          c->ReplaceAt(a, c->ItemAt(b));
          c->ReplaceAt(b, pa);
          std::swap(model[a - 1], model[b - 1]);
        }
        break;
      default:
        if (n) {
          const int at = 1 + static_cast<int>(rng() % n);
          ASSERT_EQ(c->IndexOf(model[at - 1]), at);
        }
        break;
    }
    ASSERT_EQ(c->Count(), static_cast<std::int32_t>(model.size()));
    // Right after each change, so a lookup through a block that moved or went away shows.
    if (!model.empty()) {
      const std::size_t i = rng() % model.size();
      ASSERT_EQ(c->ItemAt(static_cast<std::int32_t>(i + 1)), model[i]) << "step " << step;
    }
    if (step % 97 == 0) {
      for (std::size_t i = 0; i < model.size(); ++i) {
        ASSERT_EQ(c->ItemAt(static_cast<std::int32_t>(i + 1)), model[i]) << "step " << step;
      }
      for (int k = 0; k < 20 && !model.empty(); ++k) {
        const std::size_t i = rng() % model.size();
        ASSERT_EQ(c->ItemAt(static_cast<std::int32_t>(i + 1)), model[i]);
      }
    }
  }
}

TEST(CollectionTest, FindBisectsOverEveryPosition) {
  g_test_calls = 0;
  auto empty = Collection::Create(4, 4);
  const int key = 1;
  EXPECT_EQ(empty->Find(KeyTest, &key), 0);
  EXPECT_EQ(empty->FindInRange(KeyTest, &key, 1, 1), 0);
  EXPECT_EQ(g_test_calls, 0);

  // Keys 10, 20, ... over several blocks; every size, every present and absent key.
  for (int n = 1; n <= 24; ++n) {
    auto c = Collection::Create(3, 2);
    for (int i = 1; i <= n; ++i) c->Append(new Tracked(i * 10, i, nullptr));
    for (int i = 1; i <= n; ++i) {
      const int present = i * 10;
      EXPECT_EQ(c->Find(KeyTest, &present), i) << "n=" << n << " key=" << present;
      const int absent = i * 10 + 5;
      EXPECT_EQ(c->Find(KeyTest, &absent), 0) << "n=" << n << " key=" << absent;
    }
    const int below = 0;
    EXPECT_EQ(c->Find(KeyTest, &below), 0);
  }
  auto c = Collection::Create(3, 2);
  for (int i = 1; i <= 10; ++i) c->Append(new Tracked(i * 10, i, nullptr));
  const int k30 = 30;
  const int k90 = 90;
  EXPECT_EQ(c->FindInRange(KeyTest, &k30, 2, 5), 3);
  EXPECT_EQ(c->FindInRange(KeyTest, &k90, 2, 5), 0);
}

// The same quicksort over a vector, written plainly, as the reference for the order of equal
// keys.
void ReferenceSort(std::vector<Tracked*>& v, int lo, int hi) {
  const Tracked* pivot = v[(lo + hi) / 2 - 1];
  int i = lo;
  int j = hi;
  do {
    while (v[i - 1]->key < pivot->key) ++i;
    while (pivot->key < v[j - 1]->key) --j;
    if (i <= j) {
      if (i != j) std::swap(v[i - 1], v[j - 1]);
      ++i;
      --j;
    }
  } while (i <= j);
  if (lo < j) ReferenceSort(v, lo, j);
  if (i < hi) ReferenceSort(v, i, hi);
}

TEST(CollectionTest, SortByOrdersEqualKeysAsTheQuicksortMeetsThem) {
  // Worked by hand: the pivot is the second item; the first and last are exchanged, then the
  // upper half (pivot the third item) exchanges its two. A stable sort would give 2 4 1 3.
  auto c = Collection::Create(2, 2);
  const int keys[] = {2, 1, 2, 1};
  for (int id = 1; id <= 4; ++id) c->Append(new Tracked(keys[id - 1], id, nullptr));
  c->SortBy(ByKey);
  EXPECT_EQ(Ids(*c), (std::vector<int>{4, 2, 1, 3}));
}

TEST(CollectionTest, SortByKeepsTheQuicksortsOrderOfEqualKeys) {
  std::mt19937 rng(7);
  for (int n : {2, 3, 10, 257, 3000}) {
    auto c = Collection::Create(5, 4);
    std::vector<Tracked*> ref;
    for (int i = 0; i < n; ++i) {
      auto* t = new Tracked(static_cast<int>(rng() % 7), i, nullptr);
      c->Append(t);
      ref.push_back(t);
    }
    c->SortBy(ByKey);
    ReferenceSort(ref, 1, n);
    std::vector<int> want;
    for (const Tracked* t : ref) want.push_back(t->id);
    EXPECT_EQ(Ids(*c), want) << "n=" << n;
  }
  auto one = Filled(2, 2, 1);
  one->SortBy(ByKey);
  EXPECT_EQ(Ids(*one), (std::vector<int>{1}));
}

// The sort of TextItems by their first bytes answers as SortBy(TextItemOrder) item for item,
// equal texts included: texts that share 8 or more bytes, short and empty ones, bytes above
// 0x7F and NUL bytes inside a text.
TEST(CollectionTest, SortByTextItemsPutsEveryItemWhereSortByTextItemOrderDoes) {
  std::mt19937 rng(11);
  const std::string heads[] = {"",          "A",          "AREA.", "NODELIST",
                               "NODELIST.", "UTILITIES.", "AB",    std::string("AB\0", 3),
                               "\xC0\xFF"};
  for (int n : {2, 3, 17, 500, 4000}) {
    auto c = Collection::Create(16, 16);
    std::vector<void*> items;
    for (int i = 0; i < n; ++i) {
      std::string text = heads[rng() % std::size(heads)];
      for (int k = 0, len = static_cast<int>(rng() % 4); k < len; ++k) {
        text += "0AZ\x80"[rng() % 5];  // the fifth is the NUL byte
      }
      auto item = TextItem::Create(text);
      ASSERT_NE(item, nullptr);
      items.push_back(item.get());
      ASSERT_TRUE(c->Append(item.release()));
    }
    c->SortBy(TextItemOrder);
    std::vector<void*> want;
    for (std::int32_t i = 1; i <= n; ++i) want.push_back(c->ItemAt(i));
    for (std::int32_t i = 1; i <= n; ++i) c->ReplaceAt(i, items[static_cast<std::size_t>(i - 1)]);
    c->SortByTextItems();
    std::vector<void*> got;
    for (std::int32_t i = 1; i <= n; ++i) got.push_back(c->ItemAt(i));
    EXPECT_EQ(got, want) << "n=" << n;
  }
}

TEST(StringCollectionTest, SortTextsOrdersBytesUnsignedAndPrefixesFirst) {
  auto s = StringCollection::Create(2, 2);
  for (const char* t : {"AC", "\xC0", "ABC", "", "AB", "z", "Z"}) ASSERT_TRUE(s->AppendText(t));
  s->SortTexts();
  std::vector<std::string> got;
  for (std::int32_t i = 1; i <= s->Count(); ++i) got.emplace_back(s->TextAt(i));
  EXPECT_EQ(got, (std::vector<std::string>{"", "AB", "ABC", "AC", "Z", "z", "\xC0"}));
}

TEST(StringCollectionTest, StoresCopiesAndReplacesThem) {
  auto s = StringCollection::Create(2, 1);
  std::string source = "first";
  ASSERT_TRUE(s->AppendText(source));
  source = "changed";
  EXPECT_EQ(s->TextAt(1), "first");
  ASSERT_TRUE(s->AppendText(std::string(300, 'x')));
  EXPECT_EQ(s->TextAt(2).size(), 255u);
  const auto* stored = static_cast<const unsigned char*>(s->ItemAt(2));
  EXPECT_EQ(stored[0], 255);  // length byte, then the characters
  ASSERT_TRUE(s->InsertTextAt(1, "zero"));
  ASSERT_TRUE(s->ReplaceTextAt(3, "third"));
  Text out;
  s->GetText(3, out);
  EXPECT_EQ(out, "third");
  EXPECT_FALSE(s->ReplaceTextAt(4, "nowhere"));
  EXPECT_EQ(s->TextAt(9), "");
  EXPECT_FALSE(s->AppendStored(nullptr));
  EXPECT_EQ(s->Count(), 3);
  EXPECT_TRUE(s->AppendStored(StringCollection::NewStoredText("own")));
  EXPECT_EQ(s->TextAt(4), "own");
  s->DestroyAt(1);
  EXPECT_EQ(s->TextAt(1), "first");
  EXPECT_EQ(s->Count(), 3);
}

// A reference of the sorted insert's bisection over a vector.
std::size_t ReferenceInsertSorted(std::vector<Tracked*>& v, Tracked* item, bool reject) {
  auto place = [&](bool dup, int at) -> std::size_t {
    if (dup && reject) return v.size();
    v.insert(v.begin() + (at - 1), item);
    return static_cast<std::size_t>(at);
  };
  if (v.empty()) return place(false, 1);
  int low = 1;
  int high = static_cast<int>(v.size());
  for (;;) {
    const std::uint8_t c = ByKey(v[low - 1], item);
    if (c == 0) return place(true, low);
    if (c == 1) return place(false, low);
    const std::uint8_t d = ByKey(v[high - 1], item);
    if (d == 0) return place(true, high + 1);
    if (d == 255) return place(false, high + 1);
    if (high == low + 1) return place(false, high);
    const int mid = low + (high - low) / 2;
    const std::uint8_t g = ByKey(v[mid - 1], item);
    if (g == 0) return place(true, mid);
    if (g == 255) {
      low = mid + 1 <= high ? mid + 1 : mid;
      high = high - 1 >= low ? high - 1 : high;
    } else {
      low = mid >= low + 1 ? low + 1 : low;
      high = mid - 1 >= low ? mid - 1 : mid;
    }
  }
}

TEST(SortedCollectionTest, InsertSortedFollowsTheBisection) {
  for (bool reject : {false, true}) {
    std::mt19937 rng(99);
    std::vector<int> log;
    auto s = SortedCollection::Create(3, 2, reject);
    s->SetCompare(ByKey);
    std::vector<Tracked*> ref;
    int rejected = 0;
    for (int i = 0; i < 600; ++i) {
      auto* t = new Tracked(static_cast<int>(rng() % 40), i, &log);
      const std::size_t before = ref.size();
      ReferenceInsertSorted(ref, t, reject);
      const bool kept = ref.size() > before;
      ASSERT_TRUE(s->InsertSorted(t));
      if (!kept) ++rejected;
    }
    std::vector<int> want;
    for (const Tracked* t : ref) want.push_back(t->id);
    EXPECT_EQ(Ids(*s), want) << "reject=" << reject;
    EXPECT_EQ(static_cast<int>(log.size()), rejected);
    if (reject) {
      EXPECT_EQ(s->Count(), 40);
      // Another equal item is destroyed, the answer is still true.
      auto* dup = new Tracked(5, 1000, &log);
      EXPECT_TRUE(s->InsertSorted(dup));
      EXPECT_EQ(s->Count(), 40);
      EXPECT_EQ(log.back(), 1000);
    }
    s.reset();
  }
}

TEST(SortedCollectionTest, DefaultOrderAppends) {
  auto s = SortedCollection::Create(2, 2, true);
  for (int i = 1; i <= 5; ++i) ASSERT_TRUE(s->InsertSorted(new Tracked(0, i, nullptr)));
  EXPECT_EQ(Ids(*s), Range(1, 5));
}

TEST(CollectionTest, AllocationFailureLeavesTheCollectionUnchanged) {
  BudgetOff off;
  std::vector<int> log;
  auto c = Filled(2, 2, 6, &log);  // three full blocks
  SetAllocationBudgetForTesting(0);
  auto* extra = new Tracked(0, 100, &log);
  EXPECT_FALSE(c->Append(extra));
  EXPECT_FALSE(c->InsertAt(1, extra));
  EXPECT_EQ(c->BlockCount(), 3);
  EXPECT_EQ(Ids(*c), Range(1, 6));
  // The block object may be made but not its slot array.
  SetAllocationBudgetForTesting(1);
  EXPECT_FALSE(c->Append(extra));
  EXPECT_EQ(Ids(*c), Range(1, 6));
  SetAllocationBudgetForTesting(0);
  EXPECT_EQ(Collection::Create(10, 10), nullptr);
  EXPECT_EQ(StringCollection::Create(10, 10), nullptr);
  EXPECT_EQ(SortedCollection::Create(10, 10, false), nullptr);
  EXPECT_EQ(TextItem::Create("x"), nullptr);
  SetAllocationBudgetForTesting(1);  // the object, not its text
  EXPECT_EQ(TextItem::Create("x"), nullptr);
  SetAllocationBudgetForTesting(-1);
  ASSERT_TRUE(c->Append(extra));
  EXPECT_EQ(c->Count(), 7);
  EXPECT_TRUE(log.empty());

  auto s = StringCollection::Create(2, 2);
  ASSERT_TRUE(s->AppendText("kept"));
  SetAllocationBudgetForTesting(0);
  EXPECT_FALSE(s->AppendText("more"));
  EXPECT_FALSE(s->InsertTextAt(1, "more"));
  EXPECT_FALSE(s->ReplaceTextAt(1, "new"));
  EXPECT_EQ(s->TextAt(1), "kept");
  EXPECT_EQ(s->Count(), 1);
  // An empty collection: the first item's slot array is the allocation that fails.
  SetAllocationBudgetForTesting(-1);
  auto e = Collection::Create(4, 4);
  SetAllocationBudgetForTesting(0);
  auto* lone = new Tracked(0, 1, nullptr);
  EXPECT_FALSE(e->Append(lone));
  EXPECT_EQ(e->Count(), 0);
  delete lone;
}

TEST(TextItemTest, EmptyAndFilledItems) {
  auto empty = TextItem::Create("");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->IsEmpty());
  EXPECT_EQ(empty->Length(), 0u);
  EXPECT_EQ(empty->TextPtr(), nullptr);
  EXPECT_EQ(empty->FirstChar(), '\0');
  EXPECT_EQ(empty->GetText(), "");

  auto item = TextItem::Create("AREA.ONE");
  EXPECT_FALSE(item->IsEmpty());
  EXPECT_EQ(item->Length(), 8u);
  EXPECT_EQ(item->FirstChar(), 'A');
  EXPECT_EQ(item->TextPtr()[0], 8);
  item->SetText(std::string(280, 'q'));
  EXPECT_EQ(item->Length(), 255u);
  item->SetText("");
  EXPECT_EQ(item->TextPtr(), nullptr);

  struct Case {
    const char* a;
    const char* b;
    std::uint8_t want;
  };
  for (const Case& c : std::vector<Case>{{"", "", 0},
                                         {"", "A", 255},
                                         {"A", "", 1},
                                         {"AB", "ABC", 255},
                                         {"ABC", "AC", 255},
                                         {"AC", "AC", 0},
                                         {"\x80", "z", 1}}) {
    TextItem a(c.a);
    TextItem b(c.b);
    EXPECT_EQ(TextItemOrder(&a, &b), c.want) << '"' << c.a << "\" vs \"" << c.b << '"';
  }
}

TEST(CollectionTest, AvailableMemoryIsReported) {
  EXPECT_GT(AvailableMemory(), 0u);
}

}  // namespace
}  // namespace kelmo
