// Owned-item collections stored as chains of fixed-capacity blocks, and the text item.
// Positions count from 1 over the whole chain.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "base/stored_text.h"
#include "base/text.h"

namespace kelmo {

// Base of every object a Collection owns: destroying an item runs its virtual destructor.
// Items are handed over as void*; they must point at the Object (single inheritance keeps
// the addresses equal).
class Object {
 public:
  virtual ~Object() = default;
};

// Ordering routines answer 0 (equal), 255 (a orders before b) or 1 (after).
// Test routines get (item, data) and answer the same way: 0 is a match, 255 means the item
// orders before the key.
using OrderingFn = std::uint8_t (*)(const void* a, const void* b);
using TestFn = std::uint8_t (*)(const void* item, const void* data);

// For tests of the out-of-memory paths: after n further internal allocations of the
// collections and text items (objects, blocks, slot arrays, text copies) every one fails.
// A negative n switches this off.
void SetAllocationBudgetForTesting(long n);

class Collection : public Object {
 public:
  static constexpr int kMaxCapacity = 16382;

  // No object when memory is short (AvailableMemory below capacity x 4 bytes).
  static std::unique_ptr<Collection> Create(int capacity, int growth);
  ~Collection() override;
  Collection(const Collection&) = delete;
  Collection& operator=(const Collection&) = delete;

  virtual std::int32_t Count() const;
  // Removes the item without destroying it; none outside 1..Count.
  virtual void* TakeAt(std::int32_t index);
  virtual void DestroyAt(std::int32_t index);
  // The item gets the given position; an index beyond the total appends.
  virtual bool InsertAt(std::int32_t index, void* item);
  // Stores without touching the previous occupant; nothing beyond the total.
  virtual void ReplaceAt(std::int32_t index, void* item);
  virtual void DestroyItem(void* item);
  virtual void DestroyAll();
  virtual std::int32_t Find(TestFn test, const void* data) const;
  virtual std::int32_t FindInRange(TestFn test, const void* data, std::int32_t from,
                                   std::int32_t to) const;

  // None outside 1..Count. Walking the positions in order stays inside the block of the
  // last lookup, so that case is answered here without a call.
  void* ItemAt(std::int32_t index) const {
    if (hot_block_ && index > hot_base_ && index - hot_base_ <= hot_block_->count_) {
      return hot_block_->slots_[index - hot_base_ - 1];
    }
    return LocateItem(index);
  }
  template <class T>
  T* At(std::int32_t index) const {
    return static_cast<T*>(ItemAt(index));
  }
  bool Append(void* item);
  std::int32_t IndexOf(const void* item) const;
  void ForEachSlot(const std::function<void(void** slot)>& routine);
  void SetCompare(OrderingFn routine) { compare_ = routine; }
  OrderingFn compare() const { return compare_; }
  void SortBy(OrderingFn routine);
  // The same as SortBy(TextItemOrder) for a collection of TextItems, only faster: the first
  // bytes of each text go beside its pointer, so most comparisons touch no item.
  void SortByTextItems();

  // Block-level figures, for tests of the chain.
  int capacity() const { return capacity_; }
  int growth() const { return growth_; }
  int BlockCount() const;

 protected:
  Collection(int capacity, int growth);
  // How this collection's items are destroyed; the head block decides for the whole chain.
  virtual void DestroyItemValue(void* item);

 private:
  // implementation detail: block chain, slot arrays, position cursor
  struct Cursor;
  void* LocateItem(std::int32_t index) const;
  OrderingFn compare_ = nullptr;
  std::uint16_t count_ = 0;
  std::uint16_t capacity_ = 0;
  std::uint16_t growth_ = 0;
  void** slots_ = nullptr;
  Collection* next_block_ = nullptr;
  mutable std::unique_ptr<Cursor> cursor_;
  // The block of the last lookup and the number of items before it; none once the chain
  // changed shape (kept by the head only).
  mutable Collection* hot_block_ = nullptr;
  mutable std::int32_t hot_base_ = 0;
  friend struct CollectionAccess;
};

// A collection of owned texts, each a heap copy of length + 1 bytes.
class StringCollection : public Collection {
 public:
  static std::unique_ptr<StringCollection> Create(int capacity, int growth);
  ~StringCollection() override;

  void DestroyAll() override;
  virtual bool AppendText(std::string_view text);
  // Appends a stored-text pointer unchanged and takes it over; false when the pointer is none
  // or the append failed (the caller then still owns it).
  virtual bool AppendStored(unsigned char* stored);
  virtual bool InsertTextAt(std::int32_t index, std::string_view text);
  virtual bool ReplaceTextAt(std::int32_t index, std::string_view text);
  virtual void GetText(std::int32_t index, Text& out) const;
  // The stored text at the position (no copy); empty view outside 1..Count.
  virtual std::string_view TextAt(std::int32_t index) const;
  void SortTexts();

  // A stored text is one length byte followed by the characters.
  static unsigned char* NewStoredText(std::string_view text);
  static std::string_view StoredView(const void* stored);

 protected:
  StringCollection(int capacity, int growth);
  void DestroyItemValue(void* item) override;
};

class SortedCollection : public Collection {
 public:
  static std::unique_ptr<SortedCollection> Create(int capacity, int growth, bool reject_duplicates);
  ~SortedCollection() override;

  virtual bool InsertSorted(void* item);
  virtual bool PlaceAt(bool is_duplicate, std::int32_t index, void* item);
  bool reject_duplicates() const { return reject_duplicates_; }

 protected:
  SortedCollection(int capacity, int growth, bool reject_duplicates);

 private:
  bool reject_duplicates_;
};

// An object that owns one text; the element type of list viewers.
class TextItem : public Object {
 public:
  static std::unique_ptr<TextItem> Create(std::string_view text);
  explicit TextItem(std::string_view text);
  ~TextItem() override;
  TextItem(const TextItem&) = delete;
  TextItem& operator=(const TextItem&) = delete;

  virtual void SetText(std::string_view text);
  virtual void GetText(Text& out) const;
  Text GetText() const {
    Text t;
    GetText(t);
    return t;
  }
  virtual char FirstChar() const;
  virtual bool IsEmpty() const;
  // The stored text, or nullptr when empty.
  virtual const unsigned char* TextPtr() const;
  virtual std::size_t Length() const;
  std::string_view View() const;

  // The bytes a text (cut at 255) takes when kept in room outside the item.
  static constexpr std::size_t KeptRoom(std::size_t length) {
    return (length < Text::kMax ? length : Text::kMax) + 3;
  }

 protected:
  // The text kept in the arena (none: a copy of its own), which must outlive the item; a
  // text set later is a copy of its own.
  TextItem(std::string_view text, TextArena* keep_in);
  // The text laid out in room of KeptRoom(text.size()) bytes that the caller keeps for as long
  // as the item lives (the memory of a whole tree of items, say); no room: a copy of its own.
  // The characters lie from room + 2 on, where their owner may still change them in place.
  TextItem(std::string_view text, unsigned char* room);

 private:
  unsigned char* text_ = nullptr;
};

// Orders two TextItems by their texts; an empty item orders first.
std::uint8_t TextItemOrder(const void* a, const void* b);

}  // namespace kelmo
