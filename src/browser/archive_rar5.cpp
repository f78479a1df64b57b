// RAR 5 headers: behind the 8-byte signature a chain of blocks, each a CRC32, its size as a
// vint, the header itself and an optional data area. Only what the listing needs is taken:
// the check that the first header is sound, and each file header's name and data size.
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/crc32.h"
#include "browser/archive_modern.h"

namespace kelmo::rar5 {

namespace {

using archive_detail::Le32;

// No header is larger (the format's own limit).
constexpr std::uint64_t kMaxHeader = 2 * 1024 * 1024;

constexpr std::uint64_t kTypeMain = 1;
constexpr std::uint64_t kTypeFile = 2;
constexpr std::uint64_t kTypeEncryption = 4;
constexpr std::uint64_t kTypeEnd = 5;

constexpr std::uint64_t kHasExtra = 0x0001;
constexpr std::uint64_t kHasData = 0x0002;
constexpr std::uint64_t kFileDirectory = 0x0001;
constexpr std::uint64_t kFileTime = 0x0002;
constexpr std::uint64_t kFileCrc = 0x0004;
constexpr std::uint64_t kExtraCrypt = 0x01;
constexpr std::uint64_t kArchiveSolid = 0x0004;

// Reads a vint (7 bits a byte, low groups first, the high bit telling that more follow).
class Fields {
 public:
  Fields(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
  bool Vint(std::uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (pos_ >= size_) return false;
      const unsigned char b = data_[pos_++];
      v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) return true;
    }
    return false;
  }
  bool Skip(std::size_t n) {
    if (size_ - pos_ < n) return false;
    pos_ += n;
    return true;
  }
  bool Bytes(std::size_t n, std::string& out) {
    if (size_ - pos_ < n) return false;
    out.assign(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return true;
  }

 private:
  const unsigned char* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

struct Header {
  std::uint64_t type = 0;
  std::uint64_t flags = 0;
  std::uint64_t data_size = 0;
  std::int64_t next = 0;            // where the next header starts
  std::vector<unsigned char> body;  // from the type field to the end of the header
};

// The header at p with a correct CRC, or false.
bool ReadHeader(ArchiveSource& source, std::int64_t p, Header& h) {
  unsigned char head[4 + 10];
  const std::int64_t got = source.ReadAt(p, head, sizeof head);
  if (got < 5) return false;
  Fields size_field(head + 4, static_cast<std::size_t>(got - 4));
  std::uint64_t size = 0;
  if (!size_field.Vint(size) || size == 0 || size > kMaxHeader) return false;
  std::size_t vint_len = 1;
  while (head[4 + vint_len - 1] & 0x80) ++vint_len;
  std::vector<unsigned char> all(vint_len + size);
  std::memcpy(all.data(), head + 4, vint_len);
  if (source.ReadAt(p + 4 + static_cast<std::int64_t>(vint_len), all.data() + vint_len, size) !=
      static_cast<std::int64_t>(size)) {
    return false;
  }
  if (Crc32(all.data(), all.size()) != Le32(head)) return false;
  h.body.assign(all.begin() + static_cast<std::ptrdiff_t>(vint_len), all.end());
  Fields f(h.body.data(), h.body.size());
  std::uint64_t extra = 0;
  h.data_size = 0;
  if (!f.Vint(h.type) || !f.Vint(h.flags)) return false;
  if ((h.flags & kHasExtra) && !f.Vint(extra)) return false;
  if ((h.flags & kHasData) && !f.Vint(h.data_size)) return false;
  const std::uint64_t end = static_cast<std::uint64_t>(p) + 4 + vint_len + size;
  if (h.data_size > static_cast<std::uint64_t>(INT64_MAX) - end) return false;
  h.next = static_cast<std::int64_t>(end + h.data_size);
  return true;
}

// The name and directory flag of a file header.
bool ParseFile(const Header& h, FileRecord& r) {
  Fields f(h.body.data(), h.body.size());
  std::uint64_t v = 0;
  std::uint64_t file_flags = 0;
  if (!f.Vint(v) || !f.Vint(v)) return false;  // type, flags
  if ((h.flags & kHasExtra) && !f.Vint(v)) return false;
  if ((h.flags & kHasData) && !f.Vint(v)) return false;
  if (!f.Vint(file_flags) || !f.Vint(v) || !f.Vint(v)) return false;  // unpacked size, attributes
  if ((file_flags & kFileTime) && !f.Skip(4)) return false;
  if ((file_flags & kFileCrc) && !f.Skip(4)) return false;
  std::uint64_t name_len = 0;
  if (!f.Vint(v) || !f.Vint(v) || !f.Vint(name_len)) return false;  // compression, host
  if (name_len > h.body.size() || !f.Bytes(static_cast<std::size_t>(name_len), r.name)) {
    return false;
  }
  // The extra area: records of a size and a type; type 1 tells that the data is encrypted.
  std::uint64_t record_size = 0;
  while (f.Vint(record_size) && record_size > 0) {
    std::string record;
    if (!f.Bytes(static_cast<std::size_t>(std::min<std::uint64_t>(record_size, h.body.size())),
                 record)) {
      break;
    }
    Fields rf(reinterpret_cast<const unsigned char*>(record.data()), record.size());
    std::uint64_t type = 0;
    if (rf.Vint(type) && type == kExtraCrypt) r.encrypted = true;
  }
  r.directory = (file_flags & kFileDirectory) != 0;
  r.packed = h.data_size;
  return true;
}

}  // namespace

bool LooksLikeRar5(ArchiveSource& source) {
  unsigned char sig[8];
  if (source.ReadAt(0, sig, sizeof sig) != 8 || std::memcmp(sig, kSignature, 8) != 0) return false;
  Header h;
  return ReadHeader(source, 8, h) && (h.type == kTypeMain || h.type == kTypeEncryption);
}

bool IsSolid(ArchiveSource& source) {
  Header h;
  if (!LooksLikeRar5(source) || !ReadHeader(source, 8, h) || h.type != kTypeMain) return false;
  Fields f(h.body.data(), h.body.size());
  std::uint64_t v = 0;
  std::uint64_t flags = 0;
  if (!f.Vint(v) || !f.Vint(v)) return false;  // type, flags
  if ((h.flags & kHasExtra) && !f.Vint(v)) return false;
  if ((h.flags & kHasData) && !f.Vint(v)) return false;
  return f.Vint(flags) && (flags & kArchiveSolid) != 0;
}

void FileRecords(ArchiveSource& source, std::vector<FileRecord>& out, std::size_t max_records) {
  out.clear();
  if (!LooksLikeRar5(source)) return;
  std::int64_t p = 8;
  Header h;
  while (out.size() < max_records && ReadHeader(source, p, h)) {
    if (h.type == kTypeEnd || h.type == kTypeEncryption) return;
    if (h.type == kTypeFile) {
      FileRecord r;
      if (!ParseFile(h, r)) return;
      out.push_back(std::move(r));
    }
    if (h.next <= p) return;
    p = h.next;
  }
}

}  // namespace kelmo::rar5
