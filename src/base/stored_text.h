// A compact owned text for long-lived records: a heap copy of exactly the characters (a length
// byte, the characters and a NUL), nothing at all when empty. It reads like a Text, so records
// of thousands of areas cost what their texts cost, not 256 bytes a field.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace kelmo {

// Storage for many texts that live and die together (the fields of a table as it was read):
// one allocation a block instead of one a text, and the texts of one record side by side.
class TextArena {
 public:
  TextArena() = default;
  TextArena(const TextArena&) = delete;
  TextArena& operator=(const TextArena&) = delete;

  // A copy of s, cut at 255, laid out as a StoredText keeps its characters; null when empty.
  char* Copy(std::string_view s);

 private:
  static constexpr std::size_t kBlock = 1 << 16;

  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t used_ = kBlock;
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
  StoredText(StoredText&&) noexcept = default;
  StoredText& operator=(const StoredText& o) {
    if (this != &o) assign(o.view());
    return *this;
  }
  StoredText& operator=(StoredText&&) noexcept = default;
  StoredText& operator=(std::string_view s) { return assign(s); }
  StoredText& operator=(const char* s) {
    return assign(s ? std::string_view(s) : std::string_view());
  }
  StoredText& operator=(const Text& s) { return assign(s.view()); }
  StoredText& operator=(const std::string& s) { return assign(std::string_view(s)); }

  // A text kept in an arena, which must outlive it; copies of it are heap copies of their own.
  static StoredText InArena(TextArena& arena, std::string_view s) {
    StoredText t;
    t.data_.reset(arena.Copy(s));
    return t;
  }

  // Cut at 255 characters, as every text is.
  StoredText& assign(std::string_view s);
  void clear() { data_.reset(); }

  std::size_t size() const { return data_ ? static_cast<unsigned char>(*data_) : 0; }
  std::size_t length() const { return size(); }
  bool empty() const { return !data_; }
  const char* c_str() const { return data_ ? data_.get() + 1 : ""; }
  std::string_view view() const { return std::string_view(c_str(), size()); }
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
  friend class TextArena;
  // The byte in front of the length byte tells whose the characters are.
  static constexpr char kOwnCopy = 0;
  static constexpr char kArenaCopy = 1;
  struct Release {
    void operator()(char* p) const {
      if (p[-1] == kOwnCopy) delete[](p - 1);
    }
  };

  std::unique_ptr<char, Release> data_;
};

inline Text operator+(const Text& a, const StoredText& b) {
  return a + b.view();
}

}  // namespace kelmo
