// A compact owned text for long-lived records: a 4-byte handle to a heap copy of exactly the
// characters (a length byte, the characters and a NUL) or to a text in an arena, nothing at all
// when empty. It reads like a Text, so records of thousands of areas cost what their texts
// cost, not 256 bytes a field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"

namespace kelmo {

// Storage for many texts that live and die together (the fields of a table as it was read):
// one allocation a block instead of one a text, and the texts of one record side by side. The
// texts of an arena are reached through a 4-byte handle, so a record's fields cost 4 bytes
// each; its blocks are known to the process by number for as long as the arena lives.
class TextArena {
 public:
  TextArena() = default;
  ~TextArena();
  TextArena(const TextArena&) = delete;
  TextArena& operator=(const TextArena&) = delete;

  // A copy of s, cut at 255; the handle a StoredText keeps, 0 when empty or when no block
  // number is left (the caller then makes a copy of its own).
  std::uint32_t Copy(std::string_view s);
  // A copy of s, cut at 255, laid out as a TextItem keeps its text (a length byte first, a
  // byte in front of it telling it is no copy of the item's own); null when empty.
  unsigned char* CopyItemText(std::string_view s);

  // Shared ownership for the records of one table, at the size of one pointer.
  void AddRef() { ++refs_; }
  void Release() {
    if (--refs_ == 0) delete this;
  }

 private:
  // Room for n bytes in the block being filled; null when no block number is left.
  char* Room(std::size_t n);

  std::vector<std::uint32_t> blocks_;  // block numbers
  char* block_ = nullptr;              // the block being filled
  std::uint32_t used_ = 0;
  std::uint32_t block_number_ = 0;
  long refs_ = 0;
};

// A counted reference to an arena (none: no arena); the records of one table hold one each.
class TextArenaRef {
 public:
  TextArenaRef() = default;
  TextArenaRef(std::nullptr_t) {}  // NOLINT: as a shared pointer reads
  static TextArenaRef Make();
  TextArenaRef(const TextArenaRef& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  TextArenaRef(TextArenaRef&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  TextArenaRef& operator=(TextArenaRef o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~TextArenaRef() {
    if (p_) p_->Release();
  }
  TextArena* get() const { return p_; }
  TextArena& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  TextArena* p_ = nullptr;
};

class StoredText {
 public:
  static constexpr std::size_t npos = std::string_view::npos;

  StoredText() = default;
  StoredText(std::string_view s) { assign(s); }  // NOLINT: implicit on purpose
  StoredText(const char* s) { assign(s ? std::string_view(s) : std::string_view()); }  // NOLINT
  StoredText(const Text& s) { assign(s.view()); }                                      // NOLINT
  StoredText(const std::string& s) { assign(std::string_view(s)); }                    // NOLINT
  StoredText(const StoredText& o) { assign(o.view()); }
  StoredText(StoredText&& o) noexcept : handle_(o.handle_) { o.handle_ = 0; }
  ~StoredText() { clear(); }
  StoredText& operator=(const StoredText& o) {
    if (this != &o) assign(o.view());
    return *this;
  }
  StoredText& operator=(StoredText&& o) noexcept {
    if (this != &o) {
      clear();
      handle_ = o.handle_;
      o.handle_ = 0;
    }
    return *this;
  }
  StoredText& operator=(std::string_view s) { return assign(s); }
  StoredText& operator=(const char* s) {
    return assign(s ? std::string_view(s) : std::string_view());
  }
  StoredText& operator=(const Text& s) { return assign(s.view()); }
  StoredText& operator=(const std::string& s) { return assign(std::string_view(s)); }

  // A text kept in an arena, which must outlive it; copies of it are heap copies of their own.
  static StoredText InArena(TextArena& arena, std::string_view s) {
    StoredText t;
    t.handle_ = arena.Copy(s);
    if (t.handle_ == 0 && !s.empty()) t.assign(s);
    return t;
  }

  // Cut at 255 characters, as every text is.
  StoredText& assign(std::string_view s);
  void clear() {
    if (handle_ & kOwnCopy) ReleaseOwnCopy(handle_);
    handle_ = 0;
  }

  std::size_t size() const { return view().size(); }
  std::size_t length() const { return size(); }
  bool empty() const { return handle_ == 0; }
  const char* c_str() const { return view().data(); }
  // Where the characters lie, without reading them (to ask for them early).
  const void* Location() const { return handle_ ? Locate(handle_) : nullptr; }
  // Always followed by a NUL.
  std::string_view view() const { return handle_ ? Resolve(handle_) : std::string_view("", 0); }
  std::string str() const { return std::string(view()); }
  Text text() const { return Text(view()); }
  operator std::string_view() const { return view(); }  // NOLINT
  operator Text() const { return text(); }              // NOLINT

  char operator[](std::size_t i) const { return i < size() ? c_str()[i] : '\0'; }
  char front() const { return (*this)[0]; }
  char back() const { return empty() ? '\0' : c_str()[size() - 1]; }
  Text substr(std::size_t pos, std::size_t n = npos) const {
    return pos >= size() ? Text() : Text(view().substr(pos, n));
  }
  std::size_t find(std::string_view s, std::size_t from = 0) const { return view().find(s, from); }
  std::size_t find(char c, std::size_t from = 0) const { return view().find(c, from); }
  std::size_t rfind(char c, std::size_t from = npos) const { return view().rfind(c, from); }
  bool contains(std::string_view s) const { return find(s) != npos; }
  bool starts_with(std::string_view s) const { return view().starts_with(s); }
  bool ends_with(std::string_view s) const { return view().ends_with(s); }

  friend bool operator==(const StoredText& a, const StoredText& b) { return a.view() == b.view(); }
  friend bool operator==(const StoredText& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const StoredText& a, const Text& b) { return a.view() == b.view(); }
  friend bool operator==(const StoredText& a, const char* b) {
    return a.view() == std::string_view(b);
  }

 private:
  // The top bit tells a copy of its own (numbered) from a text in an arena's block (the
  // block's number and the offset in it).
  static constexpr std::uint32_t kOwnCopy = 0x80000000u;

  static std::string_view Resolve(std::uint32_t handle);
  static const char* Locate(std::uint32_t handle);
  static void ReleaseOwnCopy(std::uint32_t handle);

  std::uint32_t handle_ = 0;
};

// The size the records' memory figure rests on.
static_assert(sizeof(StoredText) == 4);

inline Text operator+(const Text& a, const StoredText& b) {
  return a + b.view();
}

}  // namespace kelmo
