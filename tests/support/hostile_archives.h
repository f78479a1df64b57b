// Writers of small archives that the real unpackers extract: ZIP (with its central
// directory), ARJ and LZH (level 0) with stored members under any names, hostile ones too.
// RAR and HA come from archive_builders.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/archive_builders.h"

namespace kelmo::test {

struct StoredMember {
  std::string name;  // as the archive stores it
  std::string data;
  std::uint32_t stamp = 0;  // DOS date-time
};

inline std::string ZipArchive(const std::vector<StoredMember>& members) {
  std::string out;
  std::string central;
  for (const StoredMember& m : members) {
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    const std::uint32_t crc = Crc32(m.data);
    const std::uint32_t size = static_cast<std::uint32_t>(m.data.size());
    std::string local("PK\x03\x04", 4);
    Put16(local, 10);  // version needed
    Put16(local, 0);   // flags
    Put16(local, 0);   // stored
    Put32(local, m.stamp);
    Put32(local, crc);
    Put32(local, size);
    Put32(local, size);
    Put16(local, static_cast<std::uint32_t>(m.name.size()));
    Put16(local, 0);
    out += local + m.name + m.data;
    std::string c("PK\x01\x02", 4);
    Put16(c, 0x031E);  // made by UNIX
    Put16(c, 10);
    Put16(c, 0);
    Put16(c, 0);
    Put32(c, m.stamp);
    Put32(c, crc);
    Put32(c, size);
    Put32(c, size);
    Put16(c, static_cast<std::uint32_t>(m.name.size()));
    Put16(c, 0);  // extra
    Put16(c, 0);  // comment
    Put16(c, 0);  // disk
    Put16(c, 0);  // internal attributes
    Put32(c, 0100644u << 16);
    Put32(c, offset);
    central += c + m.name;
  }
  const std::uint32_t at = static_cast<std::uint32_t>(out.size());
  out += central;
  std::string end("PK\x05\x06", 4);
  Put16(end, 0);
  Put16(end, 0);
  Put16(end, static_cast<std::uint32_t>(members.size()));
  Put16(end, static_cast<std::uint32_t>(members.size()));
  Put32(end, static_cast<std::uint32_t>(central.size()));
  Put32(end, at);
  Put16(end, 0);
  return out + end;
}

// One ARJ header: host 0 (DOS) keeps the DOS date-time; type 2 is the main header.
inline std::string ArjHeader(std::uint8_t type, std::uint32_t stamp, const std::string& name,
                             const std::string& data) {
  std::string basic(30, '\0');
  basic[0] = 30;
  basic[1] = 11;  // made by version
  basic[2] = 1;   // needed to extract
  basic[3] = 0;   // host: MS-DOS
  basic[5] = 0;   // method: stored
  basic[6] = static_cast<char>(type);
  Set32(basic, 8, stamp);
  Set32(basic, 12, static_cast<std::uint32_t>(data.size()));
  Set32(basic, 16, static_cast<std::uint32_t>(data.size()));
  Set32(basic, 20, Crc32(data));
  Set16(basic, 26, 0x20);  // archive attribute
  basic += name;
  basic.push_back('\0');
  basic.push_back('\0');  // no comment
  std::string h("\x60\xEA", 2);
  Put16(h, static_cast<std::uint32_t>(basic.size()));
  h += basic;
  Put32(h, Crc32(basic));
  Put16(h, 0);  // no extended header
  return h + data;
}

inline std::string ArjArchive(const std::vector<StoredMember>& members) {
  std::string out = ArjHeader(2, DosStamp(2020, 1, 1, 0, 0, 0), "TEST.ARJ", "");
  for (const StoredMember& m : members) out += ArjHeader(0, m.stamp, m.name, m.data);
  return out + std::string("\x60\xEA\0\0", 4);
}

inline std::uint16_t Crc16(const std::string& data) {
  std::uint16_t crc = 0;
  for (const char ch : data) {
    crc ^= static_cast<unsigned char>(ch);
    for (int k = 0; k < 8; ++k)
      crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                      : static_cast<std::uint16_t>(crc >> 1);
  }
  return crc;
}

// Level 0 LZH, stored (-lh0-); directories in the name with "\" as DOS made them.
inline std::string LzhArchive(const std::vector<StoredMember>& members) {
  std::string out;
  for (const StoredMember& m : members) {
    std::string h(22, '\0');
    h.replace(2, 5, "-lh0-");
    Set32(h, 7, static_cast<std::uint32_t>(m.data.size()));
    Set32(h, 11, static_cast<std::uint32_t>(m.data.size()));
    Set32(h, 15, m.stamp);
    h[19] = 0x20;
    h[21] = static_cast<char>(m.name.size());
    h += m.name;
    Put16(h, Crc16(m.data));
    h[0] = static_cast<char>(h.size() - 2);
    unsigned sum = 0;
    for (std::size_t i = 2; i < h.size(); ++i) sum += static_cast<unsigned char>(h[i]);
    h[1] = static_cast<char>(sum & 0xFF);
    out += h + m.data;
  }
  return out + '\0';
}

}  // namespace kelmo::test
