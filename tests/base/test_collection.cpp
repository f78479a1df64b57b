#include <gtest/gtest.h>

#include <algorithm>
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

std::vector<int> Keys(const Collection& c) {
  std::vector<int> keys;
  for (std::int32_t i = 1; i <= c.Count(); ++i) keys.push_back(c.At<Tracked>(i)->key);
  return keys;
}

// A collection of Tracked items with these keys, ids from 1.
std::unique_ptr<Collection> WithKeys(const std::vector<int>& keys) {
  auto c = Collection::Create(2, 2);
  int id = 0;
  for (const int k : keys) EXPECT_TRUE(c->Append(new Tracked(k, ++id, nullptr)));
  return c;
}

// Equal keys end where the quicksort's exchanges leave them, which a stable sort would not;
// sorted tables depend on it. Each case worked by hand.
TEST(CollectionTest, SortByOrdersEqualKeysAsTheQuicksortMeetsThem) {
  struct Case {
    std::vector<int> keys;
    std::vector<int> want_ids;
  };
  for (const Case& c : std::vector<Case>{
           // The pivot is the second item; the first and last are exchanged, then the upper
           // half (pivot the third item) exchanges its two. Stable: 2 4 1 3.
           {{2, 1, 2, 1}, {4, 2, 1, 3}},
           // Pivot the third: 1<->6, 3<->5, then [1..4] (pivot the second: 1<->3, then [3..4]
           // exchanged) and [5..6] exchanged. Stable: 2 5 4 6 1 3.
           {{3, 1, 3, 2, 1, 2}, {5, 2, 4, 6, 1, 3}},
           // All equal: every exchange still happens.
           {{7, 7, 7}, {3, 2, 1}},
           {{1, 2, 3, 4}, {1, 2, 3, 4}},
           {{5}, {1}},
       }) {
    auto coll = WithKeys(c.keys);
    coll->SortBy(ByKey);
    EXPECT_EQ(Ids(*coll), c.want_ids) << ::testing::PrintToString(c.keys);
  }
}

// Over many blocks and sizes: a permutation of what was there, ordered by key, and the same
// order again for the same input.
TEST(CollectionTest, SortByOrdersEveryItemAndLosesNone) {
  std::mt19937 rng(7);
  for (int n : {2, 3, 10, 257, 3000}) {
    std::vector<int> keys;
    for (int i = 0; i < n; ++i) keys.push_back(static_cast<int>(rng() % 7));
    auto c = WithKeys(keys);
    c->SortBy(ByKey);
    std::vector<int> ids = Ids(*c);
    const std::vector<int> order = ids;
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, Range(1, n)) << "n=" << n;
    const std::vector<int> sorted_keys = Keys(*c);
    EXPECT_TRUE(std::is_sorted(sorted_keys.begin(), sorted_keys.end())) << "n=" << n;
    for (std::size_t i = 0; i < order.size(); ++i) {
      ASSERT_EQ(c->At<Tracked>(static_cast<std::int32_t>(i + 1))->key,
                keys[static_cast<std::size_t>(order[i] - 1)]);
    }
    auto again = WithKeys(keys);
    again->SortBy(ByKey);
    EXPECT_EQ(Ids(*again), order) << "n=" << n;
  }
}

// The sort of TextItems by their first bytes answers as SortBy(TextItemOrder) item for item,
// equal texts included: texts that share 8 or more bytes, short and empty ones, bytes above
// 0x7F and NUL bytes inside a text, texts that share all of the 16 bytes of the key.
TEST(CollectionTest, SortByTextItemsPutsEveryItemWhereSortByTextItemOrderDoes) {
  std::mt19937 rng(11);
  const std::string heads[] = {"",
                               "A",
                               "AREA.",
                               "NODELIST",
                               "NODELIST.",
                               "UTILITIES.",
                               "AB",
                               std::string("AB\0", 3),
                               "\xC0\xFF",
                               "UTILITIES.WINDOW",
                               "UTILITIES.WINDO",
                               std::string("UTILITIES.WINDOW\0", 17)};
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

// Where an item equal to one already there goes, worked by hand through the bisection: before
// the equal one, except after the last item.
TEST(SortedCollectionTest, InsertSortedPlacesAnEqualItemAsTheBisectionMeetsIt) {
  struct Case {
    std::vector<int> keys;  // inserted first, ids from 1
    int key;                // then this one, id 9
    std::vector<int> want_ids;
  };
  for (const Case& c : std::vector<Case>{
           {{10}, 10, {9, 1}},                              // the only item
           {{10, 20}, 20, {1, 2, 9}},                       // equal to the last
           {{10, 20}, 10, {9, 1, 2}},                       // equal to the first
           {{10, 20, 30}, 20, {1, 9, 2, 3}},                // met in the middle
           {{10, 20, 30, 40}, 30, {1, 2, 9, 3, 4}},         // after narrowing up
           {{10, 20, 30, 40, 50}, 20, {1, 9, 2, 3, 4, 5}},  // after narrowing down
           {{10, 20}, 15, {1, 9, 2}},                       // no equal: between the two
           {{10, 20, 30, 40, 50}, 5, {9, 1, 2, 3, 4, 5}},
           {{10, 20, 30, 40, 50}, 55, {1, 2, 3, 4, 5, 9}},
       }) {
    for (bool reject : {false, true}) {
      std::vector<int> log;
      auto s = SortedCollection::Create(2, 2, reject);
      s->SetCompare(ByKey);
      int id = 0;
      for (const int k : c.keys) ASSERT_TRUE(s->InsertSorted(new Tracked(k, ++id, &log)));
      ASSERT_TRUE(s->InsertSorted(new Tracked(c.key, 9, &log)));
      const bool duplicate = std::find(c.keys.begin(), c.keys.end(), c.key) != c.keys.end();
      if (reject && duplicate) {
        // The one already there stays; the new one is destroyed, the answer still true.
        EXPECT_EQ(Ids(*s), Range(1, static_cast<int>(c.keys.size()))) << c.key;
        EXPECT_EQ(log, (std::vector<int>{9}));
      } else {
        EXPECT_EQ(Ids(*s), c.want_ids) << c.key << " reject=" << reject;
        EXPECT_TRUE(log.empty());
      }
    }
  }
}

// Many inserts over many blocks: always in key order; every item kept, or with rejection one
// per key (the first of it) and every other destroyed.
TEST(SortedCollectionTest, InsertSortedKeepsTheOrderOverManyInserts) {
  for (bool reject : {false, true}) {
    std::mt19937 rng(99);
    std::vector<int> log;
    auto s = SortedCollection::Create(3, 2, reject);
    s->SetCompare(ByKey);
    std::vector<int> first_of_key(40, -1);
    for (int i = 0; i < 600; ++i) {
      const int key = static_cast<int>(rng() % 40);
      if (first_of_key[static_cast<std::size_t>(key)] < 0) {
        first_of_key[static_cast<std::size_t>(key)] = i;
      }
      ASSERT_TRUE(s->InsertSorted(new Tracked(key, i, &log)));
      const std::vector<int> keys = Keys(*s);
      ASSERT_TRUE(std::is_sorted(keys.begin(), keys.end())) << "after insert " << i;
    }
    if (!reject) {
      std::vector<int> ids = Ids(*s);
      std::sort(ids.begin(), ids.end());
      EXPECT_EQ(ids, Range(0, 599));
      EXPECT_TRUE(log.empty());
      continue;
    }
    ASSERT_EQ(s->Count(), 40);
    EXPECT_EQ(Ids(*s), first_of_key);
    EXPECT_EQ(log.size(), 560u);
    s.reset();
    EXPECT_EQ(log.size(), 600u);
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
