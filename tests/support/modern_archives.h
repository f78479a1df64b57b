// Builders of small archives of today for the tests: RAR 5 written from its published format
// (no free tool makes one) and plain ustar archives whose names and link members no tar tool
// would write as they are. The fuzz seeds of RAR 5 come from the same builder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "support/archive_builders.h"

namespace kelmo::test {

// --- RAR 5.

inline std::string Vint(std::uint64_t v) {
  std::string out;
  do {
    unsigned char b = v & 0x7F;
    v >>= 7;
    if (v) b |= 0x80;
    out.push_back(static_cast<char>(b));
  } while (v);
  return out;
}

// A block: CRC32 of the size field and the header, the size as a vint, the header (type,
// flags, extra size, data size, the type's fields, the extra area), then the data.
inline std::string Rar5Block(std::uint64_t type, const std::string& fields,
                             const std::string& extra = {}, const std::string* data = nullptr) {
  std::string header = Vint(type);
  std::uint64_t flags = 0;
  if (!extra.empty()) flags |= 0x0001;
  if (data) flags |= 0x0002;
  header += Vint(flags);
  if (!extra.empty()) header += Vint(extra.size());
  if (data) header += Vint(data->size());
  header += fields + extra;
  const std::string sized = Vint(header.size()) + header;
  std::string out;
  Put32(out, Crc32(sized));
  out += sized;
  if (data) out += *data;
  return out;
}

struct Rar5Member {
  Rar5Member(std::string n, std::string d, std::int64_t t, bool is_dir = false,
             std::int64_t declared = -1, int how = 0)
      : name(std::move(n)),
        data(std::move(d)),
        mtime(t),
        dir(is_dir),
        unpacked(declared),
        method(how) {}
  std::string name;  // "/" separated, UTF-8
  std::string data;  // the data area as stored
  std::int64_t mtime = 0;
  bool dir = false;
  // Declared unpacked size; data.size() when negative (a stored member).
  std::int64_t unpacked = -1;
  // Compression method 0 (stored) to 5.
  int method = 0;
  // An encryption record in the extra area (AES-256, no password check value).
  bool encrypted = false;
};

inline constexpr char kRar5Signature[] = "Rar!\x1A\x07\x01\x00";

inline std::string Rar5FileHeader(const Rar5Member& m) {
  const std::uint64_t unpacked =
      m.unpacked < 0 ? m.data.size() : static_cast<std::uint64_t>(m.unpacked);
  std::uint64_t file_flags = 0x0002;  // Unix time
  if (m.dir) file_flags |= 0x0001;
  if (!m.dir) file_flags |= 0x0004;  // data CRC32
  std::string fields =
      Vint(file_flags) + Vint(m.dir ? 0 : unpacked) + Vint(m.dir ? 040755 : 0100644);
  Put32(fields, static_cast<std::uint32_t>(m.mtime));
  if (!m.dir) Put32(fields, Crc32(m.data));
  const std::uint64_t compression = static_cast<std::uint64_t>(m.method) << 7 | (2u << 10);
  fields += Vint(m.dir ? 0 : compression) + Vint(1) + Vint(m.name.size()) + m.name;
  std::string extra;
  if (m.encrypted) {
    std::string record = Vint(0x01) + Vint(0) + Vint(0) + std::string(1, '\x0F') +
                         std::string(16, 'S') + std::string(16, 'I');
    extra = Vint(record.size()) + record;
  }
  // Directories carry an empty data area, as RAR writes them.
  return Rar5Block(2, fields, extra, &m.data);
}

// The whole archive: signature, main header, the members, and the end header when `end`.
inline std::string Rar5Archive(const std::vector<Rar5Member>& members, bool end = true) {
  std::string out(kRar5Signature, 8);
  out += Rar5Block(1, Vint(0));
  for (const Rar5Member& m : members) out += Rar5FileHeader(m);
  if (end) out += Rar5Block(5, Vint(0));
  return out;
}

// --- ustar.

struct TarMember {
  TarMember(std::string n, std::string d, std::int64_t t, char kind = '0', std::string to = {})
      : name(std::move(n)), data(std::move(d)), mtime(t), type(kind), link(std::move(to)) {}
  std::string name;  // at most 100 bytes
  std::string data;
  std::int64_t mtime = 0;
  char type = '0';   // '0' file, '5' directory, '1' hard link, '2' symbolic link, '6' FIFO
  std::string link;  // the target of a link
};

inline void TarField(std::string& block, std::size_t at, std::size_t width, std::uint64_t v) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%0*llo", static_cast<int>(width - 1),
                static_cast<unsigned long long>(v));
  block.replace(at, width - 1, digits, width - 1);
}

inline std::string TarHeader(const TarMember& m) {
  std::string b(512, '\0');
  b.replace(0, std::min<std::size_t>(m.name.size(), 100), m.name.substr(0, 100));
  TarField(b, 100, 8, m.type == '5' ? 0755 : 0644);
  TarField(b, 108, 8, 1000);
  TarField(b, 116, 8, 1000);
  TarField(b, 124, 12, m.type == '0' ? m.data.size() : 0);
  TarField(b, 136, 12, static_cast<std::uint64_t>(m.mtime));
  b[156] = m.type;
  b.replace(157, std::min<std::size_t>(m.link.size(), 100), m.link.substr(0, 100));
  b.replace(257, 6, "ustar\0", 6);
  b.replace(263, 2, "00");
  b.replace(148, 8, "        ");
  unsigned sum = 0;
  for (unsigned char c : b) sum += c;
  char chk[8];
  std::snprintf(chk, sizeof chk, "%06o", sum);
  b.replace(148, 7, chk, 7);
  b[154] = '\0';
  b[155] = ' ';
  return b;
}

inline std::string TarArchive(const std::vector<TarMember>& members) {
  std::string out;
  for (const TarMember& m : members) {
    out += TarHeader(m);
    if (m.type == '0') {
      out += m.data;
      out.append((512 - m.data.size() % 512) % 512, '\0');
    }
  }
  out.append(1024, '\0');
  return out;
}

}  // namespace kelmo::test
