// RAR (the format of RAR 1.5 to 4): a chain of blocks, each with its own size; a file block
// is followed by its packed data.
#include <algorithm>
#include <string>

#include "base/binary_file.h"
#include "browser/archive_detect.h"

namespace kelmo {

namespace {

using archive_detail::HeaderFailure;
using archive_detail::Le16;
using archive_detail::Le32;

// The fixed part of a file block. With kLargeFile set, eight more bytes hold the high halves of
// both sizes, so the name starts at 40 instead of 32.
constexpr std::size_t kBlock = 32;
constexpr std::size_t kMaxName = 2060;
constexpr std::uint8_t kMarker = 0x72;
constexpr std::uint8_t kFileBlock = 0x74;
constexpr std::uint8_t kEndBlock = 0x7B;
constexpr std::uint16_t kLongBlock = 0x8000;
constexpr std::uint16_t kLargeFile = 0x0100;

struct RarBlock {
  bool end = false;
  bool entry = false;
  std::int64_t next = 0;
  std::uint32_t stamp = 0;
  std::uint64_t packed = 0;
  std::uint64_t unpacked = 0;
  std::string name;
};

// Fills k from the block at p. With first_check set only the marker block is accepted. kDone
// without k.entry means a sound block that the list leaves out, with k.next still set.
ArchiveStatus ReadBlock(ArchiveSource& source, std::int64_t p, bool first_check, RarBlock& k) {
  k = RarBlock{};
  unsigned char b[kBlock + 8] = {};  // bytes behind the end of the file read as 0
  const std::int64_t got = source.ReadAt(p, b, sizeof b);
  if (got < 0) return HeaderFailure(got, p);
  const std::uint8_t type = b[2];
  const std::uint16_t flags = Le16(b + 3);
  const std::uint16_t size = Le16(b + 5);
  if (type == kMarker) {
    // The marker is read through the same fields as a block header: its bytes 21 1A give flags
    // 0x1A21 and 07 00 give size 7. The RAR 5 signature has 07 01 there, so its size reads as 263
    // and is refused.
    if (b[0] != 0x52 || b[1] != 0x61 || flags != 0x1A21 || size != 7)
      return ArchiveResult::kNotFormat;
  } else if (first_check) {
    return ArchiveResult::kNotFormat;
  } else if (type == kEndBlock) {
    // k.next stays 0 here, so the caller must look at k.end before it moves on.
    k.end = true;
    return ArchiveResult::kDone;
  } else if (type < 0x73 || type > 0x7A) {
    return ArchiveResult::kNotFormat;
  }
  // A block shorter than its own fields would never move the walk on.
  if (size < 7) return ArchiveResult::kNotFormat;
  k.next = p + size;
  if (type != kFileBlock) {
    if (flags & kLongBlock) k.next += Le32(b + 7);
    return ArchiveResult::kDone;
  }
  const bool large = (flags & kLargeFile) != 0;
  const std::size_t name_at = large ? kBlock + 8 : kBlock;
  if (size < name_at) return ArchiveResult::kNotFormat;
  k.packed = Le32(b + 7);
  k.unpacked = Le32(b + 11);
  if (large) {
    // The second word is the high half: 1 there with a low half of 0 makes 4,294,967,296 bytes.
    k.packed |= static_cast<std::uint64_t>(Le32(b + 32)) << 32;
    k.unpacked |= static_cast<std::uint64_t>(Le32(b + 36)) << 32;
  }
  k.stamp = Le32(b + 20);
  // The cap keeps a huge packed size from overflowing the signed sum; the walk then ends because
  // next lies behind the file.
  k.next += static_cast<std::int64_t>(std::min<std::uint64_t>(k.packed, INT64_MAX / 4));
  const std::size_t name_len = Le16(b + 26);
  // Directory blocks carry no sizes and give no entry, as do empty files.
  if (name_len > kMaxName || (k.packed == 0 && k.unpacked == 0)) return ArchiveResult::kDone;
  std::string name(name_len, '\0');
  if (const std::int64_t n =
          source.ReadAt(p + static_cast<std::int64_t>(name_at), name.data(), name_len);
      n != static_cast<std::int64_t>(name_len)) {
    return HeaderFailure(n, p);
  }
  // A Unicode name follows the plain one behind a NUL.
  const std::size_t nul = name.find('\0');
  if (nul != std::string::npos) name.resize(nul);
  std::replace(name.begin(), name.end(), '\\', '/');
  k.name = std::move(name);
  k.entry = true;
  return ArchiveResult::kDone;
}

}  // namespace

ArchiveStatus ReadRarFrom(ArchiveSource& source, std::unique_ptr<Collection>* root, bool check_only,
                          const ArchiveProgress& progress) {
  if (root) root->reset();
  const std::int64_t size = source.Size();
  archive_detail::WalkCounter counter(progress, size);
  RarBlock k;
  std::int64_t p = 0;
  counter.Stop(p);
  ArchiveStatus result = ReadBlock(source, p, check_only, k);
  // Only kNotFormat leads to a second try behind the stub; a read failure at offset 0 is kept as
  // the answer.
  if (result == ArchiveResult::kNotFormat) {
    p = source.StubLength();
    counter.Stop(p);
    result = ReadBlock(source, p, check_only, k);
  }
  if (check_only) return result;
  archive_detail::EntryTree tree;
  if (result == ArchiveResult::kDone && !tree.Create()) result = ArchiveResult::kNoMemory;
  while (result == ArchiveResult::kDone && !k.end) {
    if (k.entry) {
      result = tree.AddFile(k.name, k.stamp, k.unpacked, k.packed);
      if (result != ArchiveResult::kDone) break;
    }
    // A block that reaches the end of the file ends the walk with kDone: in a file of 1000 bytes a
    // next of 1200 stops here, with its entry already added.
    if (k.next <= p || k.next >= size) break;
    p = k.next;
    // A stop leaves result at kDone, so the entries added so far go to Finish as a normal listing.
    if (counter.Stop(p)) break;
    result = ReadBlock(source, p, false, k);
  }
  return tree.Finish(result, root);
}

}  // namespace kelmo
