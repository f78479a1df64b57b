// ARJ: a main header, then one header per member, each followed by its packed data.
#include <algorithm>
#include <string>

#include "browser/archive_detect.h"

namespace kelmo {

namespace {

using archive_detail::HeaderFailure;
using archive_detail::Le16;
using archive_detail::Le32;

constexpr std::size_t kBlock = 34;
constexpr std::uint16_t kMaxBasic = 2600;
constexpr std::size_t kMaxName = 2060;
constexpr std::uint8_t kHostUnix = 2;

struct ArjHeader {
  bool end = false;
  std::int64_t next = 0;  // where the next header starts
  std::uint8_t type = 0;
  std::uint32_t stamp = 0;
  std::uint32_t packed = 0;
  std::uint32_t unpacked = 0;
  std::string name;
};

// The header at p. first marks the archive's first header, which must be whole.
ArchiveStatus ReadHeader(ArchiveSource& source, std::int64_t p, bool first, bool check_only,
                         ArjHeader& h) {
  h = ArjHeader{};
  unsigned char b[kBlock] = {};
  const std::int64_t got = source.ReadAt(p, b, sizeof b);
  if (got < 0) return HeaderFailure(got, p);
  if (first && got < static_cast<std::int64_t>(sizeof b)) return HeaderFailure(got, p);
  // An archive cut right behind a member's data lacks only the end marker.
  if (got == 0) {
    h.end = true;
    return ArchiveResult::kDone;
  }
  if (b[0] != 0x60 || b[1] != 0xEA) return ArchiveResult::kNotFormat;
  const std::uint16_t basic = Le16(b + 2);
  if (basic > kMaxBasic) return ArchiveResult::kNotFormat;
  const std::uint8_t first_size = b[4];
  if (first_size == 0 || basic == 0) {
    h.end = true;
    return ArchiveResult::kDone;
  }
  if (got < static_cast<std::int64_t>(sizeof b)) return HeaderFailure(got, p);
  // The name follows the first header, whatever its size (arj 3 writes 46 bytes, not 30).
  if (first_size > basic) return ArchiveResult::kNotFormat;
  const std::uint8_t host = b[7];
  h.type = b[10];
  const std::uint32_t time = Le32(b + 12);
  h.stamp = host == kHostUnix ? archive_detail::DosStampOfUnixTime(time) : time;
  h.packed = Le32(b + 16);
  h.unpacked = Le32(b + 20);

  const std::int64_t name_at = p + 4 + first_size;
  const std::size_t room = static_cast<std::size_t>(basic - first_size);
  std::string name(std::min(room, kMaxName), '\0');
  const std::int64_t n = source.ReadAt(name_at, name.data(), name.size());
  if (n < 0) return HeaderFailure(n, p);
  const std::size_t nul = name.find('\0');
  if (nul == std::string::npos || nul >= static_cast<std::size_t>(n)) {
    if (static_cast<std::size_t>(n) < name.size()) {
      // The file ends inside the name.
      if (check_only) return HeaderFailure(n, p);
      h.end = true;
      return ArchiveResult::kDone;
    }
    return ArchiveResult::kNotFormat;
  }
  name.resize(nul);
  h.name = std::move(name);

  // Behind the basic header: its CRC, then extended headers (each a size, data and a CRC)
  // up to a size of 0.
  std::int64_t q = p + 4 + basic + 4;
  for (;;) {
    unsigned char s[2];
    const std::int64_t r = source.ReadAt(q, s, 2);
    if (r < 0) return HeaderFailure(r, p);
    if (r < 2) {
      // Only a header whose data the file holds counts; a main header may end the file.
      if (h.type == 2 || check_only) break;
      return HeaderFailure(r, p);
    }
    const std::uint16_t ext = Le16(s);
    q += 2;
    if (ext == 0) break;
    q += ext + 4;
  }
  h.next = q + (h.type == 2 ? 0 : static_cast<std::int64_t>(h.packed));
  return ArchiveResult::kDone;
}

ArchiveStatus ReadFirst(ArchiveSource& source, std::int64_t p, bool check_only, ArjHeader& h) {
  return ReadHeader(source, p, true, check_only, h);
}

}  // namespace

ArchiveStatus ReadArjFrom(ArchiveSource& source, std::unique_ptr<Collection>* root, bool check_only,
                          const ArchiveProgress& progress) {
  if (root) root->reset();
  archive_detail::WalkCounter counter(progress, source.Size());
  ArjHeader h;
  std::int64_t p = 0;
  counter.Stop(p);
  ArchiveStatus result = ReadFirst(source, p, check_only, h);
  if (result == ArchiveResult::kNotFormat) {
    const std::int64_t stub = source.StubLength();
    for (const std::int64_t at : {stub + 2, stub}) {
      p = at;
      counter.Stop(p);
      result = ReadFirst(source, p, check_only, h);
      if (result != ArchiveResult::kNotFormat) break;
    }
  }
  if (check_only) return result;
  archive_detail::EntryTree tree;
  if (result == ArchiveResult::kDone && !tree.Create()) result = ArchiveResult::kNoMemory;
  // The first header is the archive's own (type 2) and is never listed.
  while (result == ArchiveResult::kDone && !h.end) {
    // A member whose data runs past the end of the file is the last one.
    if (h.next <= p || h.next >= source.Size()) break;
    p = h.next;
    if (counter.Stop(p)) break;
    result = ReadHeader(source, p, false, false, h);
    if (result != ArchiveResult::kDone || h.end) break;
    // Directories (type 3) and labels are not listed.
    if (h.type == 0 || h.type == 1) {
      result = tree.AddFile(h.name, h.stamp, h.unpacked, h.packed);
    }
  }
  return tree.Finish(result, root);
}

}  // namespace kelmo
