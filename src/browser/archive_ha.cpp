// HA: "HA" and a member count, then per member a 17-byte header, its path and name (each
// ended by a NUL), the machine-specific information, and the packed data.
#include <algorithm>
#include <string>

#include "browser/archive_detect.h"

namespace kelmo {

namespace {

using archive_detail::HeaderFailure;
using archive_detail::Le16;
using archive_detail::Le32;

constexpr std::size_t kHeader = 17;
constexpr std::size_t kMaxText = 255;
constexpr std::uint8_t kDeleted = 0xFF;
constexpr std::uint8_t kMethodDir = 14;
constexpr std::uint8_t kMethodSpecial = 15;

struct HaEntry {
  bool end = false;
  bool deleted = false;
  bool dir = false;
  std::int64_t next = 0;
  std::uint32_t stamp = 0;
  std::uint32_t packed = 0;
  std::uint32_t unpacked = 0;
  std::string path;
};

// A NUL-ended text at q, at most 255 bytes long.
ArchiveStatus ReadText(ArchiveSource& source, std::int64_t q, std::string& out) {
  char buf[kMaxText + 1];
  const std::int64_t got = source.ReadAt(q, buf, sizeof buf);
  if (got < 0) return HeaderFailure(got, q);
  const std::string_view text(buf, static_cast<std::size_t>(got));
  const std::size_t nul = text.find('\0');
  if (nul == std::string_view::npos) return HeaderFailure(got, q);
  out.assign(text.substr(0, nul));
  return ArchiveResult::kDone;
}

// The smallest entry: the header, two empty texts and an empty machine part.
bool NoEntryAt(const ArchiveSource& source, std::int64_t p) {
  return p + static_cast<std::int64_t>(kHeader) + 3 > source.Size();
}

ArchiveStatus ReadEntry(ArchiveSource& source, std::int64_t p, HaEntry& e) {
  e = HaEntry{};
  if (NoEntryAt(source, p)) {
    e.end = true;
    return ArchiveResult::kDone;
  }
  unsigned char b[kHeader];
  if (const std::int64_t got = source.ReadAt(p, b, sizeof b);
      got != static_cast<std::int64_t>(sizeof b)) {
    return HeaderFailure(got, p);
  }
  // Members replaced or deleted keep their place, marked, until HA cleans the archive up.
  e.deleted = b[0] == kDeleted;
  e.dir = !e.deleted && (b[0] & 0x0F) == kMethodDir;
  e.packed = Le32(b + 1);
  e.unpacked = Le32(b + 5);
  e.stamp = archive_detail::DosStampOfUnixTime(Le32(b + 13));
  std::int64_t q = p + static_cast<std::int64_t>(kHeader);
  std::string path;
  std::string name;
  ArchiveStatus result = ReadText(source, q, path);
  if (result != ArchiveResult::kDone) return result;
  q += static_cast<std::int64_t>(path.size()) + 1;
  result = ReadText(source, q, name);
  if (result != ArchiveResult::kDone) return result;
  q += static_cast<std::int64_t>(name.size()) + 1;
  unsigned char machine = 0;
  if (const std::int64_t got = source.ReadAt(q, &machine, 1); got != 1) {
    return HeaderFailure(got, q);
  }
  e.next = q + 1 + machine + static_cast<std::int64_t>(e.packed);
  for (char& c : path) {
    if (static_cast<unsigned char>(c) == 0xFF) c = '/';
  }
  if (!path.empty() && path.back() != '/' && !name.empty()) path += '/';
  e.path = name.empty() ? std::string() : path + name;
  return ArchiveResult::kDone;
}

// A method HA knows: copy, ASC, HSC, a directory or a special file.
bool KnownType(std::uint8_t type) {
  const std::uint8_t method = type & 0x0F;
  return type == kDeleted || method <= 2 || method == kMethodDir || method == kMethodSpecial;
}

}  // namespace

ArchiveStatus ReadHaFrom(ArchiveSource& source, std::unique_ptr<Collection>* root, bool check_only,
                         const ArchiveProgress& progress) {
  if (root) root->reset();
  unsigned char head[4];
  if (const std::int64_t got = source.ReadAt(0, head, sizeof head);
      got != static_cast<std::int64_t>(sizeof head)) {
    return HeaderFailure(got, 0);
  }
  if (head[0] != 'H' || head[1] != 'A' || Le16(head + 2) == 0) return ArchiveResult::kNotFormat;
  if (check_only) {
    // "HA" and two more bytes begin many a text file: the first member must look like one.
    unsigned char type = 0;
    HaEntry e;
    if (source.ReadAt(4, &type, 1) != 1 || !KnownType(type)) return ArchiveResult::kNotFormat;
    const ArchiveStatus result = ReadEntry(source, 4, e);
    return result == ArchiveResult::kDone && !e.end ? ArchiveResult::kDone
                                                    : ArchiveResult::kNotFormat;
  }
  archive_detail::WalkCounter counter(progress, source.Size());
  archive_detail::EntryTree tree;
  ArchiveStatus result = tree.Create() ? ArchiveResult::kDone : ArchiveResult::kNoMemory;
  std::int64_t p = 4;
  HaEntry e;
  while (result == ArchiveResult::kDone) {
    // The end comes before the progress call: a packed size may point far past it.
    if (NoEntryAt(source, p) || counter.Stop(p)) break;
    result = ReadEntry(source, p, e);
    if (result != ArchiveResult::kDone || e.end) break;
    if (!e.deleted && !e.path.empty()) {
      result =
          e.dir ? tree.AddDirectory(e.path) : tree.AddFile(e.path, e.stamp, e.unpacked, e.packed);
    }
    if (e.next <= p) break;
    p = e.next;
  }
  return tree.Finish(result, root);
}

}  // namespace kelmo
