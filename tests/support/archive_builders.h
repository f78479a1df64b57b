// Builders of small archives for the tests of the archive readers: RAR (the format of RAR
// 1.5 to 4) and HA written from their formats with stored members, a program stub, and
// little-endian helpers. The fuzz seeds of these two formats come from the same builders.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kelmo::test {

inline void Put16(std::string& s, std::uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void Put32(std::string& s, std::uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}
inline void Set16(std::string& s, std::size_t at, std::uint32_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
inline void Set32(std::string& s, std::size_t at, std::uint32_t v) {
  Set16(s, at, v & 0xFFFF);
  Set16(s, at + 2, v >> 16);
}

inline std::uint32_t Crc32(const std::string& data, std::size_t from = 0,
                           std::size_t len = std::string::npos) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  const std::size_t end = len == std::string::npos ? data.size() : from + len;
  for (std::size_t i = from; i < end; ++i) {
    crc = table[(crc ^ static_cast<unsigned char>(data[i])) & 0xFF] ^ (crc >> 8);
  }
  return crc ^ 0xFFFFFFFFu;
}

inline std::uint32_t DosStamp(int year, int month, int day, int hour, int minute, int second) {
  const std::uint32_t date = static_cast<std::uint32_t>(((year - 1980) << 9) | (month << 5) | day);
  const std::uint32_t time =
      static_cast<std::uint32_t>((hour << 11) | (minute << 5) | (second / 2));
  return date << 16 | time;
}

// A DOS program image of the given length (at least 64 bytes) holding no archive signature.
inline std::string ProgramStub(std::uint32_t length) {
  std::string s(length, '\x90');
  s[0] = 'M';
  s[1] = 'Z';
  Set16(s, 2, length % 512);
  Set16(s, 4, (length + 511) / 512);
  return s;
}

// --- RAR.

struct RarMember {
  std::string name;  // "\"-separated, as RAR stores it
  std::string data;
  std::uint32_t stamp = 0;  // DOS date-time
  bool directory = false;
};

inline void RarBlock(std::string& out, std::string block) {
  Set16(block, 0, Crc32(block, 2) & 0xFFFF);
  out += block;
}

inline std::string RarFileHeader(const RarMember& m) {
  std::string h;
  Put16(h, 0);  // CRC, set by RarBlock
  h.push_back('\x74');
  Put16(h, 0x8000 | (m.directory ? 0x00E0 : 0));
  Put16(h, static_cast<std::uint32_t>(32 + m.name.size()));
  Put32(h, static_cast<std::uint32_t>(m.data.size()));
  Put32(h, static_cast<std::uint32_t>(m.data.size()));
  h.push_back('\x02');  // made on Win32
  Put32(h, Crc32(m.data));
  Put32(h, m.stamp);
  h.push_back('\x14');  // version 2.0 unpacks it
  h.push_back('\x30');  // stored
  Put16(h, static_cast<std::uint32_t>(m.name.size()));
  Put32(h, m.directory ? 0x10 : 0x20);
  h += m.name;
  return h;
}

inline std::string RarArchive(const std::vector<RarMember>& members, bool end_block = true) {
  std::string out("Rar!\x1A\x07\x00", 7);
  std::string main;
  Put16(main, 0);
  main.push_back('\x73');
  Put16(main, 0);
  Put16(main, 13);
  main.append(6, '\0');
  RarBlock(out, main);
  for (const RarMember& m : members) {
    RarBlock(out, RarFileHeader(m));
    out += m.data;
  }
  if (end_block) {
    std::string end;
    Put16(end, 0);
    end.push_back('\x7B');
    Put16(end, 0x4000);
    Put16(end, 7);
    RarBlock(out, end);
  }
  return out;
}

// --- HA.

struct HaMember {
  std::string path;  // "/"-separated directory part, may be empty
  std::string name;
  std::string data;
  std::uint32_t unix_time = 0;
  bool directory = false;
  bool deleted = false;
};

inline std::string HaArchive(const std::vector<HaMember>& members, int count = -1) {
  std::string out("HA");
  Put16(out, static_cast<std::uint32_t>(count < 0 ? members.size() : count));
  for (const HaMember& m : members) {
    out.push_back(m.deleted ? '\xFF' : m.directory ? '\x2E' : '\x20');
    Put32(out, static_cast<std::uint32_t>(m.data.size()));
    Put32(out, static_cast<std::uint32_t>(m.data.size()));
    Put32(out, Crc32(m.data));
    Put32(out, m.unix_time);
    std::string path = m.path;
    for (char& c : path) {
      if (c == '/') c = '\xFF';
    }
    if (!path.empty() && path.back() != '\xFF') path.push_back('\xFF');
    out += path;
    out.push_back('\0');
    out += m.name;
    out.push_back('\0');
    // The Unix machine part: its type, the mode, the owner and the group.
    out.push_back('\x07');
    out.push_back('\x02');
    Put16(out, m.directory ? 0x41ED : 0x81A4);
    Put16(out, 1000);
    Put16(out, 1000);
    out += m.data;
  }
  return out;
}

}  // namespace kelmo::test
