#include "base/collection.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "base/system.h"

namespace kelmo {

namespace {

long g_allocation_budget = -1;

bool TakeFromBudget() {
  if (g_allocation_budget < 0) return true;
  if (g_allocation_budget == 0) return false;
  --g_allocation_budget;
  return true;
}

void** NewSlots(int capacity) {
  if (!TakeFromBudget()) return nullptr;
  return new (std::nothrow) void*[static_cast<std::size_t>(capacity)];
}

int Clamp(int v, int lo, int hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

std::uint8_t OrdersBeforeEverything(const void*, const void*) {
  return 255;
}

// One length byte, then the characters.
unsigned char* CopyStored(std::string_view text) {
  if (!TakeFromBudget()) return nullptr;
  const std::size_t n = std::min(text.size(), Text::kMax);
  auto* p = new (std::nothrow) unsigned char[n + 1];
  if (!p) return nullptr;
  p[0] = static_cast<unsigned char>(n);
  if (n) std::memcpy(p + 1, text.data(), n);
  return p;
}

// A TextItem's own copy has a byte in front that tells it from a text kept in an arena.
constexpr unsigned char kOwnItemText = 0;

unsigned char* CopyItemText(std::string_view text) {
  if (!TakeFromBudget()) return nullptr;
  const std::size_t n = std::min(text.size(), Text::kMax);
  auto* p = new (std::nothrow) unsigned char[n + 2];
  if (!p) return nullptr;
  p[0] = kOwnItemText;
  p[1] = static_cast<unsigned char>(n);
  if (n) std::memcpy(p + 2, text.data(), n);
  return p + 1;
}

void FreeItemText(unsigned char* text) {
  if (text && text[-1] == kOwnItemText) delete[](text - 1);
}

std::string_view ViewOf(const unsigned char* stored) {
  if (!stored) return {};
  return std::string_view(reinterpret_cast<const char*>(stored + 1), stored[0]);
}

// The quicksort over positions lo..hi (1-based). Only the order in which the two halves are
// finished differs from plain recursion: the smaller half recurses, the larger one loops, so
// the depth stays logarithmic. The halves are disjoint, so the result is the same.
template <class Access, class Less>
void QuickSort(Access& a, std::int32_t lo, std::int32_t hi, const Less& before) {
  while (lo < hi) {
    const auto pivot = a.Pivot((lo + hi) / 2);
    std::int32_t i = lo;
    std::int32_t j = hi;
    do {
      // The bounds only matter for routines that contradict themselves.
      while (i < hi && before(a.Get(i), pivot)) ++i;
      while (j > lo && before(pivot, a.Get(j))) --j;
      if (i <= j) {
        if (i != j) a.Swap(i, j);
        ++i;
        --j;
      }
    } while (i <= j);
    if (j - lo < hi - i) {
      if (lo < j) QuickSort(a, lo, j, before);
      lo = i;
    } else {
      if (i < hi) QuickSort(a, i, hi, before);
      hi = j;
    }
  }
}

struct FlatAccess {
  std::vector<void*>& v;
  void* Get(std::int32_t i) const { return v[static_cast<std::size_t>(i - 1)]; }
  void* Pivot(std::int32_t i) const { return Get(i); }
  void Swap(std::int32_t i, std::int32_t j) {
    std::swap(v[static_cast<std::size_t>(i - 1)], v[static_cast<std::size_t>(j - 1)]);
  }
};

struct PositionAccess {
  Collection& c;
  void* Get(std::int32_t i) const { return c.ItemAt(i); }
  void* Pivot(std::int32_t i) const { return Get(i); }
  void Swap(std::int32_t i, std::int32_t j) {
    void* a = c.ItemAt(i);
    c.ReplaceAt(i, c.ItemAt(j));
    c.ReplaceAt(j, a);
  }
};

// The text sort compares against a copy of the pivot's text.
template <class Base>
struct TextAccess : Base {
  Text Pivot(std::int32_t i) const {
    return Text(ViewOf(static_cast<const unsigned char*>(Base::Get(i))));
  }
};

}  // namespace

void SetAllocationBudgetForTesting(long n) {
  g_allocation_budget = n < 0 ? -1 : n;
}

namespace {

// The constructors' check of AvailableMemory against capacity x 4 bytes. Reading the figure
// costs a file read, and a table of thousands of areas creates thousands of small collections,
// so a figure far above what is asked for is trusted for a second; a whole batch run reads it
// once.
bool EnoughMemoryFor(std::uint64_t bytes) {
  static constexpr std::uint64_t kComfortable = 64ull << 20;
  static constexpr std::chrono::seconds kTrusted{1};
  static std::uint64_t figure = 0;
  static std::chrono::steady_clock::time_point read_at;
  const auto now = std::chrono::steady_clock::now();
  if (figure < kComfortable + bytes || now - read_at >= kTrusted) {
    figure = AvailableMemory();
    read_at = now;
  }
  return figure >= bytes;
}

}  // namespace

// Position index of the head: a directory of the blocks with the number of items in front of
// each, rebuilt lazily after a structural change, and the block of the last lookup (also held
// in the head's hot fields), so walking the positions in order costs no search.
struct Collection::Cursor {
  bool valid = false;
  std::vector<Collection*> blocks;
  std::vector<std::int32_t> bases;
  std::int32_t total = 0;
  std::size_t last = 0;
};

struct CollectionAccess {
  // As ForEachSlot, where the compiler can see the routine: the sort walks every slot twice.
  template <class Routine>
  static void EachSlot(Collection& head, const Routine& routine) {
    for (Collection* b = &head; b; b = b->next_block_) {
      for (int i = 0; i < b->count_; ++i) routine(&b->slots_[i]);
    }
  }

  struct Place {
    Collection* block = nullptr;
    Collection* previous = nullptr;
    int slot = 0;  // 0-based
  };

  static Collection::Cursor* Index(const Collection& head) {
    if (!head.cursor_) {
      head.cursor_.reset(new (std::nothrow) Collection::Cursor);
      if (!head.cursor_) return nullptr;
    }
    Collection::Cursor& c = *head.cursor_;
    if (c.valid) return &c;
    try {
      c.blocks.clear();
      c.bases.clear();
      std::int32_t base = 0;
      for (Collection* b = const_cast<Collection*>(&head); b; b = b->next_block_) {
        c.blocks.push_back(b);
        c.bases.push_back(base);
        base += b->count_;
      }
      c.total = base;
      c.last = 0;
      head.hot_block_ = c.blocks[0];
      head.hot_base_ = 0;
      c.valid = true;
      return &c;
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }

  static void Invalidate(const Collection& head) {
    if (head.cursor_) head.cursor_->valid = false;
    head.hot_block_ = nullptr;
  }

  static std::int32_t Total(const Collection& head) {
    if (const Collection::Cursor* c = Index(head)) return c->total;
    std::int32_t n = 0;
    for (const Collection* b = &head; b; b = b->next_block_) n += b->count_;
    return n;
  }

  // The block and slot of a position 1..Count; no block outside.
  static Place Locate(const Collection& head, std::int32_t index) {
    if (index < 1) return {};
    if (Collection::Cursor* c = Index(head)) {
      if (index > c->total) return {};
      std::size_t k = c->last;
      auto inside = [&](std::size_t b) {
        return b < c->blocks.size() && index > c->bases[b] &&
               index <= c->bases[b] + c->blocks[b]->count_;
      };
      if (!inside(k)) {
        if (inside(k + 1)) {
          ++k;
        } else {
          const auto it = std::upper_bound(c->bases.begin(), c->bases.end(), index - 1);
          k = static_cast<std::size_t>(it - c->bases.begin()) - 1;
          // Empty blocks (only the head can be one) share their base with the next.
          while (!inside(k)) ++k;
        }
      }
      c->last = k;
      head.hot_block_ = c->blocks[k];
      head.hot_base_ = c->bases[k];
      return {c->blocks[k], k ? c->blocks[k - 1] : nullptr,
              static_cast<int>(index - c->bases[k] - 1)};
    }
    Collection* previous = nullptr;
    Collection* b = const_cast<Collection*>(&head);
    while (b && index > b->count_) {
      index -= b->count_;
      previous = b;
      b = b->next_block_;
    }
    if (!b) return {};
    return {b, previous, static_cast<int>(index - 1)};
  }

  static Collection* LastBlock(const Collection& head) {
    if (Collection::Cursor* c = Index(head)) return c->blocks.back();
    Collection* b = const_cast<Collection*>(&head);
    while (b->next_block_) b = b->next_block_;
    return b;
  }

  // A plain block for behind `before`, with its slot array; none when memory is short.
  static Collection* NewBlock(const Collection& before) {
    const int g = before.growth_;
    if (!EnoughMemoryFor(static_cast<std::uint64_t>(g) * 4)) return nullptr;
    if (!TakeFromBudget()) return nullptr;
    Collection* b = new (std::nothrow) Collection(g, g);
    if (!b) return nullptr;
    b->slots_ = NewSlots(b->capacity_);
    if (!b->slots_) {
      delete b;
      return nullptr;
    }
    return b;
  }

  static void ReleaseSlots(Collection& b) {
    delete[] b.slots_;
    b.slots_ = nullptr;
    b.count_ = 0;
  }

  // Unlinks every block behind the head, last block first, handing each one to `each` and
  // then releasing it.
  template <class Fn>
  static void ReleaseTailBlocks(Collection& head, const Fn& each) {
    Collection* list = head.next_block_;
    head.next_block_ = nullptr;
    Invalidate(head);
    // Reversed in place, so the last block comes first without any allocation.
    Collection* reversed = nullptr;
    while (list) {
      Collection* next = list->next_block_;
      list->next_block_ = reversed;
      reversed = list;
      list = next;
    }
    while (reversed) {
      Collection* b = reversed;
      reversed = b->next_block_;
      b->next_block_ = nullptr;
      each(*b);
      ReleaseSlots(*b);
      delete b;
    }
  }
};

// ---------------------------------------------------------------------------------------------
// Collection

Collection::Collection(int capacity, int growth)
    : capacity_(static_cast<std::uint16_t>(Clamp(capacity, 2, kMaxCapacity))),
      growth_(static_cast<std::uint16_t>(Clamp(growth, 1, kMaxCapacity))) {}

std::unique_ptr<Collection> Collection::Create(int capacity, int growth) {
  capacity = Clamp(capacity, 2, kMaxCapacity);
  if (!EnoughMemoryFor(static_cast<std::uint64_t>(capacity) * 4)) return nullptr;
  if (!TakeFromBudget()) return nullptr;
  return std::unique_ptr<Collection>(new (std::nothrow) Collection(capacity, growth));
}

Collection::~Collection() {
  Collection::DestroyAll();
}

void Collection::DestroyItemValue(void* item) {
  delete static_cast<Object*>(item);
}

std::int32_t Collection::Count() const {
  if (cursor_ && cursor_->valid) return cursor_->total;
  return CollectionAccess::Total(*this);
}

int Collection::BlockCount() const {
  int n = 0;
  for (const Collection* b = this; b; b = b->next_block_) ++n;
  return n;
}

// The lookup behind every position outside the hot block. It starts on a cache line of its own,
// so how fast it runs does not depend on where the linker happens to place it (measured: 3%).
[[gnu::aligned(64)]] void* Collection::LocateItem(std::int32_t index) const {
  const CollectionAccess::Place p = CollectionAccess::Locate(*this, index);
  return p.block ? p.block->slots_[p.slot] : nullptr;
}

bool Collection::Append(void* item) {
  Collection* last = CollectionAccess::LastBlock(*this);
  if (last->count_ == 0) {
    if (!last->slots_) {
      last->slots_ = NewSlots(last->capacity_);
      if (!last->slots_) return false;
    }
    last->slots_[0] = item;
    last->count_ = 1;
  } else if (last->count_ < last->capacity_) {
    last->slots_[last->count_++] = item;
  } else {
    Collection* b = CollectionAccess::NewBlock(*last);
    if (!b) return false;
    b->slots_[0] = item;
    b->count_ = 1;
    last->next_block_ = b;
    if (cursor_ && cursor_->valid) {
      try {
        cursor_->bases.push_back(cursor_->total);
        cursor_->blocks.push_back(b);
      } catch (const std::bad_alloc&) {
        CollectionAccess::Invalidate(*this);
      }
      if (cursor_->valid) ++cursor_->total;
      return true;
    }
    return true;
  }
  if (cursor_ && cursor_->valid) ++cursor_->total;
  return true;
}

bool Collection::InsertAt(std::int32_t index, void* item) {
  if (index < 1 || index > Count()) return Append(item);
  CollectionAccess::Place p = CollectionAccess::Locate(*this, index);
  // Everything that can fail is done before the first slot moves: a full chain overflows
  // block by block into the first block with room, or into a new last block.
  Collection* target = p.block;
  while (target->count_ == target->capacity_ && target->next_block_) target = target->next_block_;
  if (target->count_ == target->capacity_) {
    Collection* b = CollectionAccess::NewBlock(*target);
    if (!b) return false;
    target->next_block_ = b;
  }
  CollectionAccess::Invalidate(*this);
  void* carry = item;
  int slot = p.slot;
  for (Collection* b = p.block;; b = b->next_block_) {
    if (b->count_ == 0) {
      // Only a freshly created last block arrives here.
      b->slots_[0] = carry;
      b->count_ = 1;
      return true;
    }
    if (b->count_ < b->capacity_) {
      std::memmove(b->slots_ + slot + 1, b->slots_ + slot,
                   sizeof(void*) * static_cast<std::size_t>(b->count_ - slot));
      b->slots_[slot] = carry;
      ++b->count_;
      return true;
    }
    void* kept = b->slots_[b->count_ - 1];
    std::memmove(b->slots_ + slot + 1, b->slots_ + slot,
                 sizeof(void*) * static_cast<std::size_t>(b->count_ - 1 - slot));
    b->slots_[slot] = carry;
    carry = kept;
    slot = 0;
  }
}

void* Collection::TakeAt(std::int32_t index) {
  const CollectionAccess::Place p = CollectionAccess::Locate(*this, index);
  if (!p.block) return nullptr;
  Collection* b = p.block;
  void* item = b->slots_[p.slot];
  if (b->count_ == 1) {
    CollectionAccess::ReleaseSlots(*b);
  } else {
    std::memmove(b->slots_ + p.slot, b->slots_ + p.slot + 1,
                 sizeof(void*) * static_cast<std::size_t>(b->count_ - p.slot - 1));
    --b->count_;
  }
  CollectionAccess::Invalidate(*this);
  if (b->count_ == 0 && b != this) {
    Collection* previous = p.previous;
    if (!previous) {
      previous = this;
      while (previous->next_block_ != b) previous = previous->next_block_;
    }
    previous->next_block_ = b->next_block_;
    b->next_block_ = nullptr;
    delete b;
  }
  return item;
}

void Collection::DestroyAt(std::int32_t index) {
  if (index == -1) return;
  const CollectionAccess::Place p = CollectionAccess::Locate(*this, index);
  if (!p.block) return;
  DestroyItemValue(TakeAt(index));
}

void Collection::ReplaceAt(std::int32_t index, void* item) {
  const CollectionAccess::Place p = CollectionAccess::Locate(*this, index);
  if (p.block) p.block->slots_[p.slot] = item;
}

std::int32_t Collection::IndexOf(const void* item) const {
  std::int32_t base = 0;
  for (const Collection* b = this; b; b = b->next_block_) {
    for (int i = 0; i < b->count_; ++i) {
      if (b->slots_[i] == item) return base + i + 1;
    }
    base += b->count_;
  }
  return -1;
}

void Collection::DestroyItem(void* item) {
  const std::int32_t i = IndexOf(item);
  if (i > 0) DestroyAt(i);
}

void Collection::DestroyAll() {
  // Blocks behind the head first, the last block first, each from its last item back; then
  // the head's items from the last to the first.
  CollectionAccess::ReleaseTailBlocks(*this, [this](Collection& b) {
    for (int i = b.count_; i > 0; --i) DestroyItemValue(b.slots_[i - 1]);
  });
  for (int i = count_; i > 0; --i) DestroyItemValue(slots_[i - 1]);
  CollectionAccess::ReleaseSlots(*this);
  CollectionAccess::Invalidate(*this);
}

std::int32_t Collection::Find(TestFn test, const void* data) const {
  return FindInRange(test, data, 1, Count());
}

std::int32_t Collection::FindInRange(TestFn test, const void* data, std::int32_t from,
                                     std::int32_t to) const {
  const std::int32_t total = Count();
  if (total == 0 || !test) return 0;
  if (from < 1 || to > total || from > to) return 0;
  std::int32_t low = from;
  std::int32_t high = to;
  for (;;) {
    if (test(ItemAt(low), data) == 0) return low;
    if (test(ItemAt(high), data) == 0) return high;
    if (low == high) return 0;
    const std::int32_t mid = low + (high - low) / 2;
    const std::uint8_t r = test(ItemAt(mid), data);
    if (r == 0) return mid;
    if (r == 255) {
      low = mid + 1 <= high ? mid + 1 : mid;
      high = high - 1 >= low ? high - 1 : high;
    } else {
      low = mid >= low + 1 ? low + 1 : low;
      high = mid - 1 >= low ? mid - 1 : mid;
    }
  }
}

void Collection::ForEachSlot(const std::function<void(void** slot)>& routine) {
  for (Collection* b = this; b; b = b->next_block_) {
    for (int i = 0; i < b->count_; ++i) routine(&b->slots_[i]);
  }
}

void Collection::SortBy(OrderingFn routine) {
  const std::int32_t n = Count();
  if (n < 2 || !routine) return;
  const auto before = [routine](const void* a, const void* b) { return routine(a, b) == 255; };
  std::vector<void*> flat;
  try {
    flat.reserve(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    PositionAccess a{*this};
    QuickSort(a, 1, n, before);
    return;
  }
  CollectionAccess::EachSlot(*this, [&flat](void** slot) { flat.push_back(*slot); });
  FlatAccess a{flat};
  QuickSort(a, 1, n, before);
  std::size_t k = 0;
  CollectionAccess::EachSlot(*this, [&flat, &k](void** slot) { *slot = flat[k++]; });
}

namespace {

// Sixteen bytes of the text tell most names of a big table apart (eight leave whole families
// of areas such as FILES.0xxxx to the texts themselves, far away in memory).
struct KeyedItem {
  std::uint64_t key;   // the first 8 bytes of the text, big-endian, zeros behind a short text
  std::uint64_t key2;  // the next 8 bytes, the same way
  void* item;
};

std::uint64_t KeyAt(std::string_view text, std::size_t from) {
  std::uint64_t key = 0;
  for (std::size_t i = from; i < from + 8; ++i) {
    key = key << 8 | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
  }
  return key;
}

KeyedItem Keyed(void* item) {
  const unsigned char* t = item ? static_cast<const TextItem*>(item)->TextPtr() : nullptr;
  if (!t) return {0, 0, item};
  const std::string_view text = ViewOf(t);
  return {KeyAt(text, 0), KeyAt(text, 8), item};
}

struct KeyedAccess {
  std::vector<KeyedItem>& v;
  KeyedItem Get(std::int32_t i) const { return v[static_cast<std::size_t>(i - 1)]; }
  KeyedItem Pivot(std::int32_t i) const { return Get(i); }
  void Swap(std::int32_t i, std::int32_t j) {
    std::swap(v[static_cast<std::size_t>(i - 1)], v[static_cast<std::size_t>(j - 1)]);
  }
};

}  // namespace

void Collection::SortByTextItems() {
  const std::int32_t n = Count();
  if (n < 2) return;
  std::vector<KeyedItem> flat;
  try {
    flat.reserve(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    SortBy(TextItemOrder);
    return;
  }
  CollectionAccess::EachSlot(*this, [&flat](void** slot) { flat.push_back(Keyed(*slot)); });
  // Keys that differ order their texts alike (a shorter text is padded with the lowest byte);
  // equal keys leave it to the texts. Every answer is TextItemOrder's, so the result is too.
  const auto before = [](const KeyedItem& a, const KeyedItem& b) {
    if (a.key != b.key) return a.key < b.key;
    if (a.key2 != b.key2) return a.key2 < b.key2;
    // The pivot meets itself once a pass; its answer is known without reaching the item.
    if (a.item == b.item) return false;
    return TextItemOrder(a.item, b.item) == 255;
  };
  KeyedAccess a{flat};
  QuickSort(a, 1, n, before);
  std::size_t k = 0;
  CollectionAccess::EachSlot(*this, [&flat, &k](void** slot) { *slot = flat[k++].item; });
}

// ---------------------------------------------------------------------------------------------
// StringCollection

StringCollection::StringCollection(int capacity, int growth) : Collection(capacity, growth) {}

std::unique_ptr<StringCollection> StringCollection::Create(int capacity, int growth) {
  capacity = Clamp(capacity, 2, kMaxCapacity);
  if (!EnoughMemoryFor(static_cast<std::uint64_t>(capacity) * 4)) return nullptr;
  if (!TakeFromBudget()) return nullptr;
  return std::unique_ptr<StringCollection>(new (std::nothrow) StringCollection(capacity, growth));
}

StringCollection::~StringCollection() {
  StringCollection::DestroyAll();
}

void StringCollection::DestroyItemValue(void* item) {
  delete[] static_cast<unsigned char*>(item);
}

void StringCollection::DestroyAll() {
  ForEachSlot([this](void** slot) { DestroyItemValue(*slot); });
  CollectionAccess::ReleaseTailBlocks(*this, [](Collection&) {});
  CollectionAccess::ReleaseSlots(*this);
  CollectionAccess::Invalidate(*this);
}

unsigned char* StringCollection::NewStoredText(std::string_view text) {
  return CopyStored(text);
}

std::string_view StringCollection::StoredView(const void* stored) {
  return ViewOf(static_cast<const unsigned char*>(stored));
}

bool StringCollection::AppendText(std::string_view text) {
  unsigned char* copy = CopyStored(text);
  if (!copy) return false;
  if (!Append(copy)) {
    delete[] copy;
    return false;
  }
  return true;
}

bool StringCollection::AppendStored(unsigned char* stored) {
  return stored && Append(stored);
}

bool StringCollection::InsertTextAt(std::int32_t index, std::string_view text) {
  unsigned char* copy = CopyStored(text);
  if (!copy) return false;
  if (!InsertAt(index, copy)) {
    delete[] copy;
    return false;
  }
  return true;
}

bool StringCollection::ReplaceTextAt(std::int32_t index, std::string_view text) {
  if (index < 1 || index > Count()) return false;
  unsigned char* copy = CopyStored(text);
  if (!copy) return false;
  void* old = ItemAt(index);
  ReplaceAt(index, copy);
  DestroyItemValue(old);
  return true;
}

void StringCollection::GetText(std::int32_t index, Text& out) const {
  out = TextAt(index);
}

std::string_view StringCollection::TextAt(std::int32_t index) const {
  return StoredView(ItemAt(index));
}

void StringCollection::SortTexts() {
  const std::int32_t n = Count();
  if (n < 2) return;
  // Items are compared with the copy of the pivot's text both ways round.
  struct Before {
    bool operator()(const void* a, const Text& pivot) const {
      return CompareTexts(StoredView(a), pivot) == 255;
    }
    bool operator()(const Text& pivot, const void* b) const {
      return CompareTexts(pivot, StoredView(b)) == 255;
    }
  } both;
  std::vector<void*> flat;
  try {
    flat.reserve(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    TextAccess<PositionAccess> a{{*this}};
    QuickSort(a, 1, n, both);
    return;
  }
  CollectionAccess::EachSlot(*this, [&flat](void** slot) { flat.push_back(*slot); });
  TextAccess<FlatAccess> a{{flat}};
  QuickSort(a, 1, n, both);
  std::size_t k = 0;
  CollectionAccess::EachSlot(*this, [&flat, &k](void** slot) { *slot = flat[k++]; });
}

// ---------------------------------------------------------------------------------------------
// SortedCollection

SortedCollection::SortedCollection(int capacity, int growth, bool reject_duplicates)
    : Collection(capacity, growth), reject_duplicates_(reject_duplicates) {
  SetCompare(OrdersBeforeEverything);
}

std::unique_ptr<SortedCollection> SortedCollection::Create(int capacity, int growth,
                                                           bool reject_duplicates) {
  capacity = Clamp(capacity, 2, kMaxCapacity);
  if (!EnoughMemoryFor(static_cast<std::uint64_t>(capacity) * 4)) return nullptr;
  if (!TakeFromBudget()) return nullptr;
  return std::unique_ptr<SortedCollection>(
      new (std::nothrow) SortedCollection(capacity, growth, reject_duplicates));
}

SortedCollection::~SortedCollection() {
  DestroyAll();
}

bool SortedCollection::PlaceAt(bool is_duplicate, std::int32_t index, void* item) {
  if (is_duplicate && reject_duplicates_) {
    DestroyItemValue(item);
    return true;
  }
  return InsertAt(index, item);
}

bool SortedCollection::InsertSorted(void* item) {
  const std::int32_t total = Count();
  if (total == 0) return Append(item);
  const OrderingFn cmp = compare() ? compare() : OrdersBeforeEverything;
  std::int32_t low = 1;
  std::int32_t high = total;
  for (;;) {
    const std::uint8_t c = cmp(ItemAt(low), item);
    if (c == 0) return PlaceAt(true, low, item);
    if (c != 255) return PlaceAt(false, low, item);
    const std::uint8_t d = cmp(ItemAt(high), item);
    if (d == 0) return PlaceAt(true, high + 1, item);
    if (d == 255) return PlaceAt(false, high + 1, item);
    // A routine that orders the same item both ways would otherwise never leave a range of
    // one position.
    if (high == low + 1 || high == low) return PlaceAt(false, high, item);
    const std::int32_t mid = low + (high - low) / 2;
    const std::uint8_t g = cmp(ItemAt(mid), item);
    if (g == 0) return PlaceAt(true, mid, item);
    if (g == 255) {
      low = mid + 1 <= high ? mid + 1 : mid;
      high = high - 1 >= low ? high - 1 : high;
    } else {
      low = mid >= low + 1 ? low + 1 : low;
      high = mid - 1 >= low ? mid - 1 : mid;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// TextItem

TextItem::TextItem(std::string_view text) {
  if (!text.empty()) text_ = CopyItemText(text);
}

TextItem::TextItem(std::string_view text, TextArena* keep_in) {
  if (text.empty()) return;
  if (keep_in) text_ = keep_in->CopyItemText(text);
  // An arena out of block numbers leaves it to a copy of the item's own.
  if (!text_) text_ = CopyItemText(text);
}

TextItem::TextItem(std::string_view text, unsigned char* room) {
  if (text.empty()) return;
  if (!room) {
    text_ = CopyItemText(text);
    return;
  }
  const std::size_t n = std::min(text.size(), Text::kMax);
  room[0] = kOwnItemText + 1;  // kept: the item must not free it
  room[1] = static_cast<unsigned char>(n);
  std::memcpy(room + 2, text.data(), n);
  room[n + 2] = 0;
  text_ = room + 1;
}

std::unique_ptr<TextItem> TextItem::Create(std::string_view text) {
  if (!TakeFromBudget()) return nullptr;
  std::unique_ptr<TextItem> item(new (std::nothrow) TextItem(text));
  if (item && !text.empty() && !item->text_) return nullptr;
  return item;
}

TextItem::~TextItem() {
  FreeItemText(text_);
}

void TextItem::SetText(std::string_view text) {
  if (text.empty()) {
    FreeItemText(text_);
    text_ = nullptr;
    return;
  }
  // The new copy is made first, so a failed allocation keeps the old text.
  unsigned char* copy = CopyItemText(text);
  if (!copy) return;
  FreeItemText(text_);
  text_ = copy;
}

void TextItem::GetText(Text& out) const {
  out = View();
}
char TextItem::FirstChar() const {
  return text_ && text_[0] ? static_cast<char>(text_[1]) : '\0';
}
bool TextItem::IsEmpty() const {
  return !text_ || text_[0] == 0;
}
const unsigned char* TextItem::TextPtr() const {
  return text_;
}
std::size_t TextItem::Length() const {
  return text_ ? text_[0] : 0;
}
std::string_view TextItem::View() const {
  return ViewOf(text_);
}

std::uint8_t TextItemOrder(const void* a, const void* b) {
  const unsigned char* ta = a ? static_cast<const TextItem*>(a)->TextPtr() : nullptr;
  const unsigned char* tb = b ? static_cast<const TextItem*>(b)->TextPtr() : nullptr;
  if (!ta && !tb) return 0;
  if (!ta) return 255;
  if (!tb) return 1;
  return CompareTexts(ViewOf(ta), ViewOf(tb));
}

}  // namespace kelmo
