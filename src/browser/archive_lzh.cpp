// LZH: one header per member (levels 0 to 3), each followed by its packed data; a single 0
// byte ends the archive. Levels 1 to 3 carry the name and directory in extended headers.
#include <algorithm>
#include <string>
#include <vector>

#include "browser/archive_detect.h"

namespace kelmo {

namespace {

using archive_detail::HeaderFailure;
using archive_detail::Le16;
using archive_detail::Le32;

constexpr std::size_t kBlock = 32;
constexpr std::uint32_t kMaxExtended = 1u << 20;

struct LzhHeader {
  bool end = false;
  bool dir = false;
  std::int64_t next = 0;
  std::uint32_t stamp = 0;
  std::uint64_t packed = 0;
  std::uint64_t unpacked = 0;
  std::string path;  // "/"-separated
};

std::string Separated(std::string_view raw, bool backslash) {
  std::string s(raw);
  for (char& c : s) {
    if (static_cast<unsigned char>(c) == 0xFF || (backslash && c == '\\')) c = '/';
  }
  return s;
}

// What the extended headers of one member tell.
struct Extended {
  std::string name;  // as stored (0xFF separators kept)
  std::string dir;   // "/"-separated
  bool have_name = false;
  std::uint64_t total = 0;  // the bytes of all extended headers
};

// Walks the extended headers from q, the first of size `size`; width is 2, or 4 for level 3.
// limit is where the header ends (0: no limit).
ArchiveStatus ReadExtended(ArchiveSource& source, std::int64_t q, std::uint32_t size, int width,
                           std::int64_t limit, Extended& ext) {
  std::vector<unsigned char> d;
  ext.total = 0;
  while (size != 0) {
    if (size < static_cast<std::uint32_t>(1 + width) || size > kMaxExtended) {
      return ArchiveResult::kNotFormat;
    }
    if (limit > 0 && q + static_cast<std::int64_t>(size) > limit) return ArchiveResult::kNotFormat;
    d.resize(size);
    const std::int64_t got = source.ReadAt(q, d.data(), size);
    if (got < 0 || got < static_cast<std::int64_t>(size)) return HeaderFailure(got, q);
    const std::size_t data_len = size - 1 - static_cast<std::size_t>(width);
    const std::string_view data(reinterpret_cast<const char*>(d.data() + 1), data_len);
    if (d[0] == 0x01) {
      ext.name.assign(data.substr(0, data.find('\0')));
      ext.have_name = true;
    } else if (d[0] == 0x02) {
      ext.dir = Separated(data.substr(0, data.find('\0')), false);
    }
    ext.total += size;
    q += size;
    size = width == 4 ? Le32(d.data() + size - 4) : Le16(d.data() + size - 2);
  }
  return ArchiveResult::kDone;
}

// Done when all count bytes at offset were read; otherwise the failure of the header at p.
ArchiveStatus ReadAll(ArchiveSource& source, std::int64_t offset, void* buffer, std::size_t count,
                      std::int64_t p) {
  const std::int64_t got = source.ReadAt(offset, buffer, count);
  if (got == static_cast<std::int64_t>(count)) return ArchiveResult::kDone;
  return HeaderFailure(got, p);
}

// The first bytes of a header, read once.
struct HeaderStart {
  std::int64_t p = 0;  // where the header starts
  unsigned char b[kBlock] = {};
  std::int64_t got = 0;  // the bytes of b that the file holds
  bool check_only = false;
};

// A header of level 0 or 1: the name in the base header, at level 1 extended headers behind it.
ArchiveStatus ReadLevel01(ArchiveSource& source, const HeaderStart& s, LzhHeader& h,
                          Extended& ext) {
  const unsigned char* b = s.b;
  const std::int64_t p = s.p;
  const std::size_t size = b[0];
  if (size < 16) return ArchiveResult::kNotFormat;
  // The header's byte sum tells an archive from other data (a sum of 0 is as good as any).
  if (s.check_only) {
    unsigned char all[257];
    if (ArchiveStatus r = ReadAll(source, p + 2, all, size, p); !r.ok()) return r;
    unsigned sum = 0;
    for (std::size_t i = 0; i < size; ++i) sum += all[i];
    if ((sum & 0xFF) != b[1]) return ArchiveResult::kNotFormat;
  }
  const std::uint8_t level = b[20];
  const std::size_t name_len = b[21];
  const std::size_t least = level == 0 ? name_len + 20 : name_len + 25;
  if (size < least) return ArchiveResult::kNotFormat;
  std::string raw(name_len, '\0');
  if (ArchiveStatus r = ReadAll(source, p + 22, raw.data(), name_len, p); !r.ok()) return r;
  raw.resize(std::min(raw.size(), raw.find('\0')));
  // DOS tools separate the directories of a level-0 name with "\".
  ext.name = Separated(raw, level == 0);
  h.stamp = Le32(b + 15);
  const std::int64_t behind = p + static_cast<std::int64_t>(size) + 2;
  h.next = behind + static_cast<std::int64_t>(h.packed);
  if (level == 0) return ArchiveResult::kDone;
  unsigned char next_size[2] = {};
  if (ArchiveStatus r = ReadAll(source, p + static_cast<std::int64_t>(size), next_size, 2, p);
      !r.ok()) {
    return r;
  }
  ArchiveStatus result = ReadExtended(source, behind, Le16(next_size), 2, 0, ext);
  // The packed size of level 1 counts the extended headers too.
  if (result.ok() && ext.total > h.packed) result = ArchiveResult::kNotFormat;
  h.packed -= std::min(ext.total, h.packed);
  return result;
}

// A header of level 2 or 3: its whole size in the base header, the names in extended headers.
ArchiveStatus ReadLevel23(ArchiveSource& source, const HeaderStart& s, LzhHeader& h,
                          Extended& ext) {
  const unsigned char* b = s.b;
  const std::int64_t p = s.p;
  const bool level2 = b[20] == 2;
  std::int64_t size;
  std::uint32_t first_ext;
  std::int64_t ext_at;
  if (level2) {
    size = Le16(b);
    first_ext = Le16(b + 24);
    ext_at = p + 26;
  } else {
    if (Le16(b) != 4 || s.got < static_cast<std::int64_t>(kBlock)) {
      return ArchiveResult::kNotFormat;
    }
    size = Le32(b + 24);
    first_ext = Le32(b + 28);
    ext_at = p + 32;
  }
  if (size < ext_at - p) return ArchiveResult::kNotFormat;
  h.stamp = archive_detail::DosStampOfUnixTime(Le32(b + 15));
  h.next = p + size + static_cast<std::int64_t>(h.packed);
  return ReadExtended(source, ext_at, first_ext, level2 ? 2 : 4, p + size, ext);
}

ArchiveStatus ReadHeader(ArchiveSource& source, std::int64_t p, bool first, bool check_only,
                         LzhHeader& h) {
  h = LzhHeader{};
  HeaderStart s;
  s.p = p;
  s.check_only = check_only;
  s.got = source.ReadAt(p, s.b, sizeof s.b);
  const unsigned char* b = s.b;
  if (s.got < 0) return HeaderFailure(s.got, p);
  if (first && s.got < 22) return HeaderFailure(s.got, p);
  // A 0 byte (or the end of the file) ends the archive.
  if (s.got == 0 || b[0] == 0) {
    h.end = true;
    return ArchiveResult::kDone;
  }
  if (s.got < 22) return HeaderFailure(s.got, p);
  if (b[2] != '-' || b[3] != 'l' || b[4] != 'h' || b[6] != '-') return ArchiveResult::kNotFormat;
  h.dir = b[5] == 'd';
  h.packed = Le32(b + 7);
  h.unpacked = Le32(b + 11);
  Extended ext;
  ArchiveStatus result = ArchiveResult::kNotFormat;
  if (b[20] == 0 || b[20] == 1) {
    result = ReadLevel01(source, s, h, ext);
  } else if (b[20] == 2 || b[20] == 3) {
    result = ReadLevel23(source, s, h, ext);
  }
  if (!result.ok()) return result;
  if (ext.have_name) ext.name = Separated(ext.name, false);
  if (!ext.dir.empty() && ext.dir.back() != '/' && !ext.name.empty()) ext.dir += '/';
  h.path = ext.dir + ext.name;
  return ArchiveResult::kDone;
}

}  // namespace

ArchiveStatus ReadLzhFrom(ArchiveSource& source, std::unique_ptr<Collection>* root, bool check_only,
                          const ArchiveProgress& progress) {
  if (root) root->reset();
  archive_detail::WalkCounter counter(progress, source.Size());
  LzhHeader h;
  std::int64_t p = 0;
  counter.Stop(p);
  ArchiveStatus result = ReadHeader(source, p, true, check_only, h);
  if (result == ArchiveResult::kNotFormat) {
    p = source.StubLength();
    counter.Stop(p);
    result = ReadHeader(source, p, true, check_only, h);
  }
  if (check_only) return result;
  archive_detail::EntryTree tree;
  if (result == ArchiveResult::kDone && !tree.Create()) result = ArchiveResult::kNoMemory;
  while (result == ArchiveResult::kDone && !h.end) {
    if (h.dir) {
      // lha on Unix keeps a symbolic link as a directory header named "link|target".
      const std::size_t bar = h.path.find('|', h.path.rfind('/') + 1);
      if (bar == std::string::npos) {
        result = tree.AddDirectory(h.path);
      } else {
        result = tree.AddFile(std::string_view(h.path).substr(0, bar), h.stamp, 0, 0);
      }
    } else if (!h.path.empty()) {
      result = tree.AddFile(h.path, h.stamp, h.unpacked, h.packed);
    }
    // The end of the file ends the archive as a 0 byte does.
    if (result != ArchiveResult::kDone || h.next <= p || h.next >= source.Size()) break;
    p = h.next;
    if (counter.Stop(p)) break;
    result = ReadHeader(source, p, false, false, h);
  }
  return tree.Finish(result, root);
}

}  // namespace kelmo
