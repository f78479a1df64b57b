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

// Walks the extended headers from q, the first of size `size`; width is 2, or 4 for level 3.
// limit is where the header ends (0: no limit). Answers 0, 1 or 2; total gets their bytes.
int ReadExtended(ArchiveSource& source, std::int64_t q, std::uint32_t size, int width,
                 std::int64_t limit, std::string& name, std::string& dir, bool& have_name,
                 std::uint64_t& total) {
  std::vector<unsigned char> d;
  total = 0;
  while (size != 0) {
    if (size < static_cast<std::uint32_t>(1 + width) || size > kMaxExtended) {
      return kArchiveNotFormat;
    }
    if (limit > 0 && q + static_cast<std::int64_t>(size) > limit) return kArchiveNotFormat;
    d.resize(size);
    const std::int64_t got = source.ReadAt(q, d.data(), size);
    if (got < 0 || got < static_cast<std::int64_t>(size)) return HeaderFailure(got, q);
    const std::size_t data_len = size - 1 - static_cast<std::size_t>(width);
    const std::string_view data(reinterpret_cast<const char*>(d.data() + 1), data_len);
    if (d[0] == 0x01) {
      name.assign(data.substr(0, data.find('\0')));
      have_name = true;
    } else if (d[0] == 0x02) {
      dir = Separated(data.substr(0, data.find('\0')), false);
    }
    total += size;
    q += size;
    size = width == 4 ? Le32(d.data() + size - 4) : Le16(d.data() + size - 2);
  }
  return kArchiveDone;
}

// Done when all count bytes at offset were read; otherwise the failure of the header at p.
int ReadAll(ArchiveSource& source, std::int64_t offset, void* buffer, std::size_t count,
            std::int64_t p) {
  const std::int64_t got = source.ReadAt(offset, buffer, count);
  return got == static_cast<std::int64_t>(count) ? kArchiveDone : HeaderFailure(got, p);
}

int ReadHeader(ArchiveSource& source, std::int64_t p, bool first, bool check_only, LzhHeader& h) {
  h = LzhHeader{};
  unsigned char b[kBlock] = {};
  const std::int64_t got = source.ReadAt(p, b, sizeof b);
  if (got < 0) return HeaderFailure(got, p);
  if (first && got < 22) return HeaderFailure(got, p);
  // A 0 byte (or the end of the file) ends the archive.
  if (got == 0 || b[0] == 0) {
    h.end = true;
    return kArchiveDone;
  }
  if (got < 22) return HeaderFailure(got, p);
  if (b[2] != '-' || b[3] != 'l' || b[4] != 'h' || b[6] != '-') return kArchiveNotFormat;
  h.dir = b[5] == 'd';
  const std::uint8_t level = b[20];
  h.packed = Le32(b + 7);
  h.unpacked = Le32(b + 11);
  const std::uint32_t time = Le32(b + 15);
  std::string name;
  std::string dir;
  bool have_name = false;
  std::uint64_t ext_total = 0;
  int result = kArchiveDone;
  if (level == 0 || level == 1) {
    const std::size_t size = b[0];
    if (size < 16) return kArchiveNotFormat;
    // The header's byte sum tells an archive from other data (a sum of 0 is as good as any).
    if (check_only) {
      unsigned char all[257];
      if (const int r = ReadAll(source, p + 2, all, size, p); r != kArchiveDone) return r;
      unsigned sum = 0;
      for (std::size_t i = 0; i < size; ++i) sum += all[i];
      if ((sum & 0xFF) != b[1]) return kArchiveNotFormat;
    }
    const std::size_t name_len = b[21];
    const std::size_t least = level == 0 ? name_len + 20 : name_len + 25;
    if (size < least) return kArchiveNotFormat;
    std::string raw(name_len, '\0');
    if (const int r = ReadAll(source, p + 22, raw.data(), name_len, p); r != kArchiveDone) {
      return r;
    }
    raw.resize(std::min(raw.size(), raw.find('\0')));
    // DOS tools separate the directories of a level-0 name with "\".
    name = Separated(raw, level == 0);
    h.stamp = time;
    const std::int64_t behind = p + static_cast<std::int64_t>(size) + 2;
    h.next = behind + static_cast<std::int64_t>(h.packed);
    if (level == 1) {
      unsigned char s[2] = {};
      const int r = ReadAll(source, p + static_cast<std::int64_t>(size), s, 2, p);
      if (r != kArchiveDone) return r;
      result = ReadExtended(source, behind, Le16(s), 2, 0, name, dir, have_name, ext_total);
      // The packed size of level 1 counts the extended headers too.
      if (result == kArchiveDone && ext_total > h.packed) result = kArchiveNotFormat;
      h.packed -= std::min(ext_total, h.packed);
    }
  } else if (level == 2 || level == 3) {
    std::int64_t size;
    std::uint32_t first_ext;
    std::int64_t ext_at;
    if (level == 2) {
      size = Le16(b);
      first_ext = Le16(b + 24);
      ext_at = p + 26;
    } else {
      if (Le16(b) != 4 || got < static_cast<std::int64_t>(kBlock)) return kArchiveNotFormat;
      size = Le32(b + 24);
      first_ext = Le32(b + 28);
      ext_at = p + 32;
    }
    if (size < ext_at - p) return kArchiveNotFormat;
    h.stamp = archive_detail::DosStampOfUnixTime(time);
    h.next = p + size + static_cast<std::int64_t>(h.packed);
    result = ReadExtended(source, ext_at, first_ext, level == 2 ? 2 : 4, p + size, name, dir,
                          have_name, ext_total);
  } else {
    return kArchiveNotFormat;
  }
  if (result != kArchiveDone) return result;
  if (have_name) name = Separated(name, false);
  if (!dir.empty() && dir.back() != '/' && !name.empty()) dir += '/';
  h.path = dir + name;
  return kArchiveDone;
}

}  // namespace

int ReadLzhFrom(ArchiveSource& source, std::unique_ptr<Collection>* root, bool check_only,
                const ArchiveProgress& progress) {
  if (root) root->reset();
  archive_detail::WalkCounter counter(progress, source.Size());
  LzhHeader h;
  std::int64_t p = 0;
  counter.Stop(p);
  int result = ReadHeader(source, p, true, check_only, h);
  if (result == kArchiveNotFormat) {
    p = source.StubLength();
    counter.Stop(p);
    result = ReadHeader(source, p, true, check_only, h);
  }
  if (check_only) return result;
  archive_detail::EntryTree tree;
  if (result == kArchiveDone && !tree.Create()) result = kArchiveNoMemory;
  while (result == kArchiveDone && !h.end) {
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
    if (result != kArchiveDone || h.next <= p || h.next >= source.Size()) break;
    p = h.next;
    if (counter.Stop(p)) break;
    result = ReadHeader(source, p, false, false, h);
  }
  return tree.Finish(result, root);
}

}  // namespace kelmo
