// ZIP: the local headers are walked from the start (or from behind a program stub). Entries
// written to a pipe carry their sizes only behind the data and in the central directory,
// which is then read once to step over them.
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "browser/archive_detect.h"

namespace kelmo {

namespace {

using archive_detail::HeaderFailure;
using archive_detail::Le16;
using archive_detail::Le32;
using archive_detail::Le64;

constexpr std::size_t kLocalSize = 30;
constexpr std::size_t kMaxName = 2048;
constexpr std::uint32_t kZip64Mark = 0xFFFFFFFFu;

bool Signature(const unsigned char* b, unsigned char c, unsigned char d) {
  return b[0] == 'P' && b[1] == 'K' && b[2] == c && b[3] == d;
}

// Records that follow the last member: the walk is over when it meets one.
bool EndRecord(const unsigned char* b) {
  return Signature(b, 1, 2) || Signature(b, 5, 6) || Signature(b, 6, 6) || Signature(b, 6, 7) ||
         Signature(b, 6, 8) || Signature(b, 5, 5);
}

// The fields of a ZIP64 extra (0x0001) that stand in for the values marked 0xFFFFFFFF, in
// the order unpacked size, packed size, header offset.
struct Zip64Fields {
  bool present = false;
  std::uint64_t unpacked = 0;
  std::uint64_t packed = 0;
  std::uint64_t offset = 0;
};

Zip64Fields FindZip64(const unsigned char* extra, std::size_t len, bool want_unpacked,
                      bool want_packed, bool want_offset) {
  Zip64Fields f;
  std::size_t i = 0;
  while (i + 4 <= len) {
    const std::uint16_t id = Le16(extra + i);
    const std::size_t n = Le16(extra + i + 2);
    const unsigned char* d = extra + i + 4;
    const std::size_t have = std::min(n, len - i - 4);
    if (id == 0x0001) {
      f.present = true;
      std::size_t at = 0;
      if (want_unpacked && at + 8 <= have) f.unpacked = Le64(d + at), at += 8;
      if (want_packed && at + 8 <= have) f.packed = Le64(d + at), at += 8;
      if (want_offset && at + 8 <= have) f.offset = Le64(d + at), at += 8;
      return f;
    }
    i += 4 + n;
  }
  return f;
}

struct LocalHeader {
  bool end = false;  // the walk is over (no entry here)
  std::int64_t step = 0;
  std::uint64_t packed = 0;
  std::uint64_t unpacked = 0;
  std::uint32_t stamp = 0;
  std::uint16_t flags = 0;
  bool zip64 = false;
  bool sizes_behind = false;  // bit 3 with the sizes left out: the central directory knows them
  std::string name;
};

struct CentralEntry {
  std::uint64_t offset;
  std::uint64_t packed;
  std::uint64_t unpacked;
  std::string name;
};

class ZipWalk {
 public:
  ZipWalk(ArchiveSource& source, bool check_only)
      : source_(source), size_(source.Size()), check_only_(check_only) {}

  ArchiveStatus Read(std::int64_t p, LocalHeader& h);
  // Sizes of the member at p, the k-th of the walk, from the central directory.
  bool CentralSizes(std::int64_t p, std::size_t k, std::string_view name, std::uint64_t& packed,
                    std::uint64_t& unpacked);
  // Where the next header starts behind the member's data and its data descriptor.
  std::int64_t Next(std::int64_t p, const LocalHeader& h);

  std::int64_t first = 0;

 private:
  void LoadCentral();
  bool HasPk(std::int64_t at) {
    unsigned char b[2];
    return source_.ReadAt(at, b, 2) == 2 && b[0] == 'P' && b[1] == 'K';
  }

  ArchiveSource& source_;
  std::int64_t size_;
  bool check_only_;
  bool loaded_ = false;
  std::vector<CentralEntry> central_;
  std::unordered_map<std::uint64_t, std::size_t> by_offset_;
  std::int64_t delta_ = 0;
};

ArchiveStatus ZipWalk::Read(std::int64_t p, LocalHeader& h) {
  h = LocalHeader{};
  unsigned char b[kLocalSize] = {};
  const std::int64_t got = source_.ReadAt(p, b, sizeof b);
  if (got < 0) return HeaderFailure(got, p);
  if (got >= 4 && EndRecord(b)) {
    h.end = true;
    return ArchiveResult::kDone;
  }
  if (got < static_cast<std::int64_t>(sizeof b)) return HeaderFailure(got, p);
  if (b[0] != 'P' || b[1] != 'K') return ArchiveResult::kNotFormat;
  const bool local = Signature(b, 3, 4);
  // Outside a local header byte 6 is the version needed of a directory record.
  if (!local && b[6] == 20) {
    h.end = true;
    return ArchiveResult::kDone;
  }
  h.flags = Le16(b + 6);
  h.stamp = (static_cast<std::uint32_t>(Le16(b + 12)) << 16) | Le16(b + 10);
  const std::uint32_t packed32 = Le32(b + 18);
  const std::uint32_t unpacked32 = Le32(b + 22);
  const std::size_t name_len = Le16(b + 26);
  const std::size_t extra_len = Le16(b + 28);
  h.packed = packed32;
  h.unpacked = unpacked32;
  h.step = static_cast<std::int64_t>(kLocalSize + name_len + extra_len);
  if (name_len == 0) {
    h.end = true;
    return ArchiveResult::kDone;
  }
  if (name_len > kMaxName) {
    if (check_only_) return ArchiveResult::kNotFormat;
    h.end = true;  // an empty name ends the walk
    return ArchiveResult::kDone;
  }
  // Name and extra field in one read; the extra field only matters for ZIP64 sizes and the
  // width of a data descriptor.
  const bool need_extra =
      local && (packed32 == kZip64Mark || unpacked32 == kZip64Mark || (h.flags & 0x08) != 0);
  std::vector<unsigned char> buf(name_len + (need_extra ? extra_len : 0));
  const std::int64_t n =
      source_.ReadAt(p + static_cast<std::int64_t>(kLocalSize), buf.data(), buf.size());
  if (n < static_cast<std::int64_t>(name_len)) return HeaderFailure(n, p);
  if (need_extra) {
    const std::size_t have = static_cast<std::size_t>(n) - name_len;
    const Zip64Fields z = FindZip64(buf.data() + name_len, have, unpacked32 == kZip64Mark,
                                    packed32 == kZip64Mark, false);
    h.zip64 = z.present;
    if (z.present) {
      if (unpacked32 == kZip64Mark) h.unpacked = z.unpacked;
      if (packed32 == kZip64Mark) h.packed = z.packed;
    }
  }
  // Written to a pipe, a member keeps at most its unpacked size here.
  if (local && (h.flags & 0x08) != 0 && h.packed == 0) h.sizes_behind = true;
  h.name.assign(reinterpret_cast<const char*>(buf.data()), name_len);
  if (h.name.find('\0') != std::string::npos) {
    h.end = true;
    return ArchiveResult::kDone;
  }
  if (check_only_) {
    // A local header with its own signature may carry any flags; the older test on byte 6
    // stays for the rest.
    if (h.packed > h.unpacked && h.packed - h.unpacked > 1000) return ArchiveResult::kNotFormat;
    if (!local && b[6] > 10) return ArchiveResult::kNotFormat;
    if (static_cast<std::uint64_t>(h.step) + h.packed > static_cast<std::uint64_t>(size_)) {
      return ArchiveResult::kNotFormat;
    }
  }
  return ArchiveResult::kDone;
}

std::int64_t ZipWalk::Next(std::int64_t p, const LocalHeader& h) {
  const std::uint64_t data_end =
      static_cast<std::uint64_t>(p) + static_cast<std::uint64_t>(h.step) + h.packed;
  if (data_end > static_cast<std::uint64_t>(INT64_MAX / 2)) return -1;
  auto q = static_cast<std::int64_t>(data_end);
  if (!(h.flags & 0x08)) return q;
  // The data descriptor: an optional signature, the CRC and both sizes (8 bytes each for
  // ZIP64). Its width is checked against the next record's "PK".
  unsigned char sig[4] = {};
  if (source_.ReadAt(q, sig, 4) == 4 && Signature(sig, 7, 8)) q += 4;
  const std::int64_t narrow = q + 12;
  const std::int64_t wide = q + 20;
  const std::int64_t want = h.zip64 ? wide : narrow;
  const std::int64_t other = h.zip64 ? narrow : wide;
  if (HasPk(want) || !HasPk(other)) return want;
  return other;
}

void ZipWalk::LoadCentral() {
  loaded_ = true;
  // The end record lies within the last 65557 bytes (its comment is at most 65535 long).
  const std::int64_t tail_len = std::min<std::int64_t>(size_, 22 + 65535);
  if (tail_len < 22) return;
  std::vector<unsigned char> tail(static_cast<std::size_t>(tail_len));
  const std::int64_t tail_at = size_ - tail_len;
  if (source_.ReadAt(tail_at, tail.data(), tail.size()) != tail_len) return;
  std::int64_t eocd = -1;
  for (std::int64_t i = tail_len - 22; i >= 0; --i) {
    if (Signature(tail.data() + i, 5, 6)) {
      eocd = i;
      break;
    }
  }
  if (eocd < 0) return;
  const unsigned char* e = tail.data() + eocd;
  std::uint64_t cd_size = Le32(e + 12);
  std::int64_t cd_end = tail_at + eocd;
  // A ZIP64 end record sits right before its locator, which sits right before the end record.
  if (eocd >= 20 && Signature(e - 20, 6, 7)) {
    unsigned char z[56] = {};
    const std::int64_t located = static_cast<std::int64_t>(Le64(e - 20 + 8) & INT64_MAX);
    const std::int64_t behind = tail_at + eocd - 20 - 56;
    for (const std::int64_t at : {behind, located}) {
      if (at >= 0 && source_.ReadAt(at, z, sizeof z) == 56 && Signature(z, 6, 6)) {
        cd_size = Le64(z + 40);
        cd_end = at;
        break;
      }
    }
  }
  if (cd_size > static_cast<std::uint64_t>(cd_end)) return;
  std::int64_t q = cd_end - static_cast<std::int64_t>(cd_size);
  std::vector<unsigned char> var;
  while (q + 46 <= cd_end) {
    unsigned char c[46];
    if (source_.ReadAt(q, c, sizeof c) != 46 || !Signature(c, 1, 2)) break;
    CentralEntry entry{Le32(c + 42), Le32(c + 20), Le32(c + 24), {}};
    const std::size_t name_len = Le16(c + 28);
    const std::size_t extra_len = Le16(c + 30);
    const std::size_t comment_len = Le16(c + 32);
    var.resize(name_len + extra_len);
    if (source_.ReadAt(q + 46, var.data(), var.size()) != static_cast<std::int64_t>(var.size())) {
      break;
    }
    entry.name.assign(reinterpret_cast<const char*>(var.data()), name_len);
    const bool u = entry.unpacked == kZip64Mark;
    const bool pk = entry.packed == kZip64Mark;
    const bool o = entry.offset == kZip64Mark;
    if (u || pk || o) {
      const Zip64Fields z = FindZip64(var.data() + name_len, extra_len, u, pk, o);
      if (z.present) {
        if (u) entry.unpacked = z.unpacked;
        if (pk) entry.packed = z.packed;
        if (o) entry.offset = z.offset;
      }
    }
    central_.push_back(std::move(entry));
    q += static_cast<std::int64_t>(46 + name_len + extra_len + comment_len);
  }
  if (central_.empty()) return;
  // Offsets count from the start of the ZIP data; a program stub in front shifts them.
  std::uint64_t lowest = central_.front().offset;
  for (const CentralEntry& c : central_) lowest = std::min(lowest, c.offset);
  delta_ = first - static_cast<std::int64_t>(lowest & INT64_MAX);
  for (std::size_t i = 0; i < central_.size(); ++i) by_offset_.emplace(central_[i].offset, i);
}

bool ZipWalk::CentralSizes(std::int64_t p, std::size_t k, std::string_view name,
                           std::uint64_t& packed, std::uint64_t& unpacked) {
  if (!loaded_) LoadCentral();
  const auto found = by_offset_.find(static_cast<std::uint64_t>(p - delta_));
  const CentralEntry* c = nullptr;
  if (found != by_offset_.end() && central_[found->second].name == name) {
    c = &central_[found->second];
  } else if (k < central_.size() && central_[k].name == name) {
    c = &central_[k];
  }
  if (!c) return false;
  packed = c->packed;
  unpacked = c->unpacked;
  return true;
}

}  // namespace

ArchiveStatus ReadZipFrom(ArchiveSource& source, std::unique_ptr<Collection>* root, bool check_only,
                          const ArchiveProgress& progress) {
  if (root) root->reset();
  ZipWalk walk(source, check_only);
  archive_detail::WalkCounter counter(progress, source.Size());
  LocalHeader h;
  std::int64_t p = 0;
  // A split archive of one part may begin with a spanning mark before its first header.
  unsigned char mark[8] = {};
  if (source.ReadAt(0, mark, sizeof mark) == 8 &&
      (Signature(mark, 7, 8) || Signature(mark, '0', '0')) && Signature(mark + 4, 3, 4)) {
    p = 4;
  }
  counter.Stop(p);
  ArchiveStatus result = walk.Read(p, h);
  if (result == ArchiveResult::kNotFormat) {
    p = source.StubLength();
    counter.Stop(p);
    result = walk.Read(p, h);
  }
  walk.first = p;
  if (check_only) return result;
  archive_detail::EntryTree tree;
  if (result == ArchiveResult::kDone && !tree.Create()) result = ArchiveResult::kNoMemory;
  std::size_t k = 0;
  while (result == ArchiveResult::kDone && !h.end) {
    if (h.sizes_behind) walk.CentralSizes(p, k, h.name, h.packed, h.unpacked);
    result = tree.AddFile(h.name, h.stamp, h.unpacked, h.packed);
    if (result != ArchiveResult::kDone) break;
    ++k;
    const std::int64_t next = walk.Next(p, h);
    if (next <= p) break;
    // No header fits at or behind the end: the archive is cut (before any progress call
    // could report a position past it).
    if (next >= source.Size()) {
      result = archive_detail::HeaderFailure(0, next);
      break;
    }
    p = next;
    if (counter.Stop(p)) break;
    result = walk.Read(p, h);
  }
  return tree.Finish(result, root);
}

}  // namespace kelmo
