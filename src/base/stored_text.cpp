/*
 * Keeps texts behind 4-byte handles that one process-wide table turns back into addresses. A
 * handle with the top bit set indexes the list of single heap copies; another nonzero handle holds
 * an arena block number above a 20-bit offset. Both kinds lead to the same layout, so reading
 * differs only in how the address is found. Handle 0 stands for the empty text and must not be
 * looked up.
 */
#include "base/stored_text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace kelmo {

namespace {

constexpr unsigned kOffsetBits = 20;
constexpr std::uint32_t kBlockSize = 1u << kOffsetBits;
// The top bit marks own copies, which leaves 31 - 20 = 11 bits: 2048 numbers, of which 1 to 2047
// are used. Without block 0, a text at offset 0 can never get handle 0.
constexpr std::uint32_t kBlockNumbers = 1u << (31 - kOffsetBits);  // number 0 stays unused

// Where the handles lead: the blocks of the living arenas by number, and the copies of their
// own. Never destroyed, so a text that outlives the other statics still reads.
struct Texts {
  std::array<char*, kBlockNumbers> blocks{};
  std::vector<std::uint32_t> free_blocks;
  std::uint32_t next_block = 1;
  std::vector<char*> own;
  std::vector<std::uint32_t> free_own;
};

Texts& TheTexts() {
  static Texts* const texts = std::make_unique<Texts>().release();
  return *texts;
}

// A length byte, the characters and a NUL.
void Lay(char* at, std::string_view s) {
  at[0] = static_cast<char>(s.size());
  std::memcpy(at + 1, s.data(), s.size());
  at[s.size() + 1] = '\0';
}

}  // namespace

const char* StoredText::Locate(std::uint32_t handle) {
  const Texts& t = TheTexts();
  // For example 0x00300010 is block 3, offset 16.
  return handle & kOwnCopy ? t.own[handle & ~kOwnCopy]
                           : t.blocks[handle >> kOffsetBits] + (handle & (kBlockSize - 1));
}

std::string_view StoredText::Resolve(std::uint32_t handle) {
  const char* p = Locate(handle);
  // The cast matters where char is signed: a length byte of 200 would otherwise read as -56.
  return std::string_view(p + 1, static_cast<unsigned char>(*p));
}

void StoredText::ReleaseOwnCopy(std::uint32_t handle) {
  Texts& t = TheTexts();
  const std::uint32_t number = handle & ~kOwnCopy;
  delete[] t.own[number];
  t.own[number] = nullptr;
  t.free_own.push_back(number);
}

StoredText& StoredText::assign(std::string_view s) {
  s = s.substr(0, std::min(s.size(), Text::kMax));
  // Build the copy first: s may point into our own characters.
  std::uint32_t fresh = 0;
  if (!s.empty()) {
    std::unique_ptr<char[]> copy(new char[s.size() + 2]);
    Lay(copy.get(), s);
    Texts& t = TheTexts();
    if (t.free_own.empty()) {
      t.own.push_back(nullptr);
      t.free_own.push_back(static_cast<std::uint32_t>(t.own.size() - 1));
    }
    // A new slot also passes through the free list, so the number comes from one place either way.
    fresh = t.free_own.back() | kOwnCopy;
    t.free_own.pop_back();
    t.own[fresh & ~kOwnCopy] = copy.release();
  }
  clear();
  handle_ = fresh;
  return *this;
}

TextArena::~TextArena() {
  Texts& t = TheTexts();
  for (const std::uint32_t number : blocks_) {
    delete[] t.blocks[number];
    t.blocks[number] = nullptr;
    // The number may soon lead to another arena's block, so no handle into this arena may be read
    // after this.
    t.free_blocks.push_back(number);
  }
}

char* TextArena::Room(std::size_t n) {
  // A text never spans blocks; the unused tail of the old one is given up.
  if (!block_ || used_ + n > kBlockSize) {
    Texts& t = TheTexts();
    std::uint32_t number = 0;
    if (!t.free_blocks.empty()) {
      number = t.free_blocks.back();
    } else if (t.next_block < kBlockNumbers) {
      number = t.next_block;
    } else {
      return nullptr;
    }
    // Untouched pages of a block cost no memory.
    std::unique_ptr<char[]> block(new char[kBlockSize]);
    // The number counts as taken only after the steps that can throw.
    blocks_.push_back(number);
    if (!t.free_blocks.empty() && t.free_blocks.back() == number) {
      t.free_blocks.pop_back();
    } else {
      ++t.next_block;
    }
    block_ = block.release();
    t.blocks[number] = block_;
    block_number_ = number;
    used_ = 0;
  }
  char* at = block_ + used_;
  used_ += static_cast<std::uint32_t>(n);
  return at;
}

std::uint32_t TextArena::Copy(std::string_view s) {
  s = s.substr(0, std::min(s.size(), Text::kMax));
  if (s.empty()) return 0;
  char* at = Room(s.size() + 2);
  if (!at) return 0;
  Lay(at, s);
  return block_number_ << kOffsetBits | static_cast<std::uint32_t>(at - block_);
}

unsigned char* TextArena::CopyItemText(std::string_view s) {
  s = s.substr(0, std::min(s.size(), Text::kMax));
  if (s.empty()) return nullptr;
  char* at = Room(s.size() + 3);
  if (!at) return nullptr;
  at[0] = 1;  // kept: the item must not free it
  Lay(at + 1, s);
  return reinterpret_cast<unsigned char*>(at + 1);
}

TextArenaRef TextArenaRef::Make() {
  TextArenaRef ref;
  // The count starts at 0; AddRef makes it the 1 that ref gives back.
  ref.p_ = new TextArena();
  ref.p_->AddRef();
  return ref;
}

}  // namespace kelmo
