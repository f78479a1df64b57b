#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/binary_file.h"
#include "base/dir_search.h"
#include "base/text.h"
#include "browser/archive_detect.h"
#include "browser/archive_viewer.h"
#include "console/backend.h"
#include "console/keyboard.h"
#include "support/archive_builders.h"
#include "support/archive_listing.h"
#include "support/test_support.h"

namespace kelmo {
namespace {

using test::DosStamp;
using test::HaArchive;
using test::HaMember;
using test::ProgramStub;
using test::RarArchive;
using test::RarMember;
using test::ScratchDir;

using test::CheckBytes;
using test::DetectBytes;
using test::Flat;
using test::Lines;
using test::Listed;
using test::Member;
using test::Paths;
using test::Read;
using test::ReadBytes;

std::string Bytes(const std::string& path) {
  return test::ReadFile(path);
}

// --- What the real tools list.

struct Expected {
  std::string path;
  bool dir = false;
  std::uint64_t unpacked = 0;
  std::uint64_t packed = 0;
  // Local date-time as far as the tool shows it; -1 where it does not.
  int year = -1, month = -1, day = -1, hour = -1, minute = -1, second = -1;
  bool two_digit_year = false;
};

int MonthOf(const std::string& name) {
  static const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int i = 0; i < 12; ++i) {
    if (name == names[i]) return i + 1;
  }
  return -1;
}

// unzip -Z -l -T: "-rw-r--r--  3.0 unx  3893 tx  1830 defN 20261222.101006 name".
std::vector<Expected> ParseZipinfo(const std::string& text) {
  static const std::regex row(
      R"(^\S{10}\s+\S+\s+\S+\s+(\d+)\s+\S+\s+(\d+)\s+\S+\s+(\d{4})(\d\d)(\d\d)\.(\d\d)(\d\d)(\d\d) (.*)$)");
  std::vector<Expected> out;
  for (const std::string& line : Lines(text)) {
    std::smatch m;
    if (!std::regex_match(line, m, row)) continue;
    Expected e;
    e.unpacked = std::stoull(m[1]);
    e.packed = std::stoull(m[2]);
    e.year = std::stoi(m[3]);
    e.month = std::stoi(m[4]);
    e.day = std::stoi(m[5]);
    e.hour = std::stoi(m[6]);
    e.minute = std::stoi(m[7]);
    e.second = std::stoi(m[8]);
    e.path = m[9];
    e.dir = !e.path.empty() && e.path.back() == '/';
    if (e.dir) e.path.pop_back();
    out.push_back(e);
  }
  return out;
}

// arj v: "001) name", then " 11 UNIX   6   6 1.000 26-12-22 10:10:06 -rw-r--r-- ...".
std::vector<Expected> ParseArj(const std::string& text) {
  static const std::regex head(R"(^\d{3}\) (.*)$)");
  static const std::regex row(
      R"(^\s*\d+\s+\S+\s+(\d+)\s+(\d+)\s+[\d.]+\s+(\d\d)-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)\s+(\S).*$)");
  std::vector<Expected> out;
  const std::vector<std::string> lines = Lines(text);
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    std::smatch h;
    std::smatch r;
    if (!std::regex_match(lines[i], h, head) || !std::regex_match(lines[i + 1], r, row)) continue;
    Expected e;
    e.path = h[1];
    e.unpacked = std::stoull(r[1]);
    e.packed = std::stoull(r[2]);
    e.year = std::stoi(r[3]);
    e.two_digit_year = true;
    e.month = std::stoi(r[4]);
    e.day = std::stoi(r[5]);
    e.hour = std::stoi(r[6]);
    e.minute = std::stoi(r[7]);
    e.second = std::stoi(r[8]);
    e.dir = r[9] == "d";
    out.push_back(e);
  }
  return out;
}

// lhasa v: "[generic]   1888    3893  48.5% -lh5- a1b8 Dec 22 10:10 b.txt" (the year instead of
// the time for older stamps).
std::vector<Expected> ParseLhasa(const std::string& text) {
  static const std::regex row(
      R"(^.*?\s(\d+)\s+(\d+)\s+\S+\s+(-l\w\w-)\s+[0-9a-f]{4}\s+(\w{3}) +(\d+) +(\d\d:\d\d|\d{4}) (.*)$)");
  std::vector<Expected> out;
  for (const std::string& line : Lines(text)) {
    std::smatch m;
    if (!std::regex_match(line, m, row)) continue;
    Expected e;
    e.packed = std::stoull(m[1]);
    e.unpacked = std::stoull(m[2]);
    e.dir = m[3] == "-lhd-";
    e.month = MonthOf(m[4]);
    e.day = std::stoi(m[5]);
    const std::string t = m[6];
    if (t.size() == 4) {
      e.year = std::stoi(t);
    } else {
      e.hour = std::stoi(t.substr(0, 2));
      e.minute = std::stoi(t.substr(3, 2));
    }
    e.path = m[7];
    if (!e.path.empty() && e.path.back() == '/') e.path.pop_back();
    out.push_back(e);
  }
  return out;
}

// unrar-free -t: the name on one line, then "     8 05-07-21 09:03   .....A" (no packed
// size: the archives built here store their members).
std::vector<Expected> ParseUnrarFree(const std::string& text) {
  static const std::regex head(R"(^ (\S.*)$)");
  static const std::regex row(R"(^\s+(\d+) (\d\d)-(\d\d)-(\d\d) (\d\d):(\d\d)\s+(\S+)$)");
  std::vector<Expected> out;
  const std::vector<std::string> lines = Lines(text);
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    std::smatch h;
    std::smatch m;
    if (!std::regex_match(lines[i], h, head) || !std::regex_match(lines[i + 1], m, row)) continue;
    Expected e;
    e.path = h[1];
    e.unpacked = e.packed = std::stoull(m[1]);
    e.day = std::stoi(m[2]);
    e.month = std::stoi(m[3]);
    e.year = std::stoi(m[4]);
    e.two_digit_year = true;
    e.hour = std::stoi(m[5]);
    e.minute = std::stoi(m[6]);
    e.dir = m[7].str().find('D') != std::string::npos;
    out.push_back(e);
  }
  return out;
}

void ExpectStampMatches(std::uint32_t stamp, const Expected& e) {
  const DosDateTime t = UnpackDosTime(stamp);
  if (e.year >= 0) {
    EXPECT_EQ(e.two_digit_year ? t.year % 100 : t.year, e.year) << e.path;
  }
  if (e.month >= 0) {
    EXPECT_EQ(t.month, e.month) << e.path;
  }
  if (e.day >= 0) {
    EXPECT_EQ(t.day, e.day) << e.path;
  }
  if (e.hour >= 0) {
    EXPECT_EQ(t.hour, e.hour) << e.path;
  }
  if (e.minute >= 0) {
    EXPECT_EQ(t.minute, e.minute) << e.path;
  }
  if (e.second >= 0) {
    EXPECT_EQ(t.second, e.second) << e.path;
  }
}

// Names, directory levels, order within a level, sizes and date-times against a tool's
// listing. Directories the tool lists, and every parent of a listed name, must be ours;
// with tool_lists_dirs false the tool's directory rows are ignored (ARJ does not list them).
void ExpectSameListing(const std::vector<Listed>& ours, const std::vector<Expected>& tool,
                       bool tool_lists_dirs = true) {
  std::set<std::string> want_dirs;
  std::map<std::string, std::vector<std::string>> want_order;
  std::map<std::string, const Expected*> want_files;
  for (const Expected& e : tool) {
    if (e.dir && !tool_lists_dirs) continue;
    if (e.dir) want_dirs.insert(e.path);
    for (std::size_t s = e.path.find('/'); s != std::string::npos; s = e.path.find('/', s + 1)) {
      want_dirs.insert(e.path.substr(0, s));
    }
    if (!e.dir) {
      const std::size_t s = e.path.rfind('/');
      want_order[s == std::string::npos ? "" : e.path.substr(0, s)].push_back(e.path);
      want_files[e.path] = &e;
    }
  }
  std::set<std::string> got_dirs;
  std::map<std::string, std::vector<std::string>> got_order;
  for (const Listed& l : ours) {
    const std::size_t s = l.path.rfind('/');
    const std::string last = s == std::string::npos ? l.path : l.path.substr(s + 1);
    EXPECT_EQ(l.display, UpperText(last).str()) << l.path;
    if (l.dir) {
      got_dirs.insert(l.path);
      continue;
    }
    got_order[s == std::string::npos ? "" : l.path.substr(0, s)].push_back(l.path);
    EXPECT_EQ(l.stored_path, l.path);
    const auto found = want_files.find(l.path);
    if (found == want_files.end()) {
      ADD_FAILURE() << "we list " << l.path << ", the tool does not";
      continue;
    }
    const Expected& e = *found->second;
    EXPECT_EQ(l.unpacked, e.unpacked) << l.path;
    EXPECT_EQ(l.packed, std::min(e.packed, e.unpacked)) << l.path;
    ExpectStampMatches(l.stamp, e);
  }
  EXPECT_EQ(got_dirs, want_dirs);
  EXPECT_EQ(got_order, want_order);
}

// --- The members the real tools pack: nested directories, an empty one, a long name, an
// empty file; times recent enough that lhasa shows hours and minutes, on even seconds.

class ArchiveToolTest : public test::PackedTreeTest {
 protected:
  void SetUp() override {
    if (!PrepareTools({"zip", "unzip", "arj", "jlha", "lhasa", "unrar-free"})) return;
    const std::time_t base = (std::time(nullptr) - 3 * 86400) / 2 * 2;
    std::string text;
    for (int i = 0; i < 60; ++i) text += "Line " + std::to_string(i) + " of the read-me text.\n";
    std::string binary;
    std::mt19937 rng(7);
    for (int i = 0; i < 3000; ++i) binary.push_back(static_cast<char>(rng() & 0xFF));
    members_ = {
        {"top.txt", text, base},
        {"Docs/ReadMe.txt", text + text, base + 124},
        {"Docs/sub/deep/data.bin", binary, base + 250},
        {"a_very_long_file_name.text", "long\n", base + 3600},
        {"empty.dat", "", base + 7202},
    };
    WriteMembers();
    if (HasFatalFailure()) return;
    for (const char* d : {"EmptyDir", "Docs/sub/deep", "Docs/sub", "Docs"}) {
      SetTime(src_ + "/" + d, base + 40);
    }
  }

  // The stamp of every listed file equals the member's mtime as a local DOS time.
  void ExpectMemberTimes(const std::vector<Listed>& ours) {
    for (const Listed& l : ours) {
      if (l.dir) continue;
      for (const Member& m : members_) {
        if (m.path == l.path) {
          EXPECT_EQ(l.stamp, PackedLocalTime(m.mtime)) << l.path;
        }
      }
    }
  }
};

TEST_F(ArchiveToolTest, ZipListingsEqualZipinfo) {
  struct Case {
    const char* name;
    const char* make;  // run in the member directory
  };
  const Case cases[] = {
      {"plain.zip", "zip -q -r ../plain.zip ."},
      {"stored.zip", "zip -q -r -0 ../stored.zip ."},
      {"stream.zip", "zip -q -r - . | cat > ../stream.zip"},
      {"stream64.zip", "zip -q -r -fz - . | cat > ../stream64.zip"},
      {"crypt.zip", "zip -q -r -e -P secret ../crypt.zip ."},
      {"crypt-stream.zip", "zip -q -r -e -P secret - . | cat > ../crypt-stream.zip"},
      {"files-only.zip", "zip -q -r -D ../files-only.zip ."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sh(c.make);
    const std::string path = Out(c.name);
    const std::vector<Listed> ours = List(ReadZipFrom, path, kFormatZip);
    // zip -fz - writes 0xFFFFFFFF for the directory's offset and no ZIP64 end record;
    // unzip lists it after a complaint.
    const bool zip64 = std::string(c.name) == "stream64.zip";
    const std::vector<Expected> tool =
        ParseZipinfo(Sh("unzip -Z -l -T ../" + std::string(c.name), zip64 ? 2 : 0));
    ASSERT_GE(tool.size(), members_.size());
    ExpectSameListing(ours, tool);
    ExpectMemberTimes(ours);
    // The empty directory is kept, with nothing in it, unless only files were stored.
    bool empty_dir = false;
    for (const Listed& l : ours) empty_dir |= l.dir && l.path == "EmptyDir" && l.children == 0;
    EXPECT_EQ(empty_dir, std::string(c.name) != "files-only.zip");
  }
}

TEST_F(ArchiveToolTest, SelfExtractingZipIsFoundBehindItsStub) {
  Sh("zip -q -r ../plain.zip . && zip -q -r - . | cat > ../stream.zip");
  const std::string stub = ProgramStub(1000);
  // Offsets left as they are, and adjusted to the stub by zip -A.
  test::WriteFile(Out("sfx.exe"), stub + Bytes(Out("plain.zip")));
  test::WriteFile(Out("sfx-stream.exe"), stub + Bytes(Out("stream.zip")));
  test::WriteFile(Out("sfx-adjusted.exe"), stub + Bytes(Out("stream.zip")));
  Sh("zip -q -A ../sfx-adjusted.exe");
  const std::vector<std::string> want = Paths(List(ReadZipFrom, Out("plain.zip"), kFormatZip));
  for (const char* name : {"sfx.exe", "sfx-stream.exe", "sfx-adjusted.exe"}) {
    SCOPED_TRACE(name);
    const std::vector<Listed> ours = List(ReadZipFrom, Out(name), kFormatZip);
    EXPECT_EQ(Paths(ours), want);
    ExpectSameListing(ours, ParseZipinfo(Sh("unzip -Z -l -T ../plain.zip")));
  }
}

TEST_F(ArchiveToolTest, ArjListingsEqualArj) {
  // -a1 stores the directories too; they are not listed.
  Sh("arj a ../tree.arj -r -a1 '*' </dev/null >/dev/null");
  const std::vector<Listed> ours = List(ReadArjFrom, Out("tree.arj"), kFormatArj);
  const std::vector<Expected> tool = ParseArj(Sh("arj v ../tree.arj </dev/null"));
  ASSERT_GE(tool.size(), members_.size());
  ExpectSameListing(ours, tool, false);
  ExpectMemberTimes(ours);
  for (const Listed& l : ours) EXPECT_NE(l.path, "EmptyDir");

  // Behind a program stub.
  test::WriteFile(Out("sfx.exe"), ProgramStub(1536) + Bytes(Out("tree.arj")));
  EXPECT_EQ(Paths(List(ReadArjFrom, Out("sfx.exe"), kFormatArj)), Paths(ours));
}

TEST_F(ArchiveToolTest, LzhListingsEqualLhasaAtEveryHeaderLevel) {
  for (const char* level : {"0", "1", "2"}) {
    SCOPED_TRACE(std::string("level ") + level);
    const std::string name = std::string("tree") + level + ".lzh";
    // jlha stores every directory as a directory header, the first one first.
    Sh(std::string("jlha a") + level + " ../" + name +
       " Docs EmptyDir top.txt a_very_long_file_name.text empty.dat >/dev/null 2>&1");
    const std::vector<Listed> ours = List(ReadLzhFrom, Out(name), kFormatLzh);
    const std::vector<Expected> tool = ParseLhasa(Sh("lhasa v ../" + name));
    ASSERT_GE(tool.size(), members_.size());
    ASSERT_TRUE(tool.front().dir);
    ExpectSameListing(ours, tool);
    ExpectMemberTimes(ours);
    bool empty_dir = false;
    for (const Listed& l : ours) empty_dir |= l.dir && l.path == "EmptyDir" && l.children == 0;
    EXPECT_TRUE(empty_dir);

    test::WriteFile(Out("sfx.exe"), ProgramStub(700) + Bytes(Out(name)));
    EXPECT_EQ(Paths(List(ReadLzhFrom, Out("sfx.exe"), kFormatLzh)), Paths(ours));
  }
}

TEST_F(ArchiveToolTest, RarWrittenHereListsAsUnrarFreeListsIt) {
  const std::uint32_t when = DosStamp(2021, 7, 5, 9, 3, 8);
  const std::string rar = RarArchive({
      {"Docs", "", when, true},
      {"Docs\\ReadMe.txt", "read me\n", when},
      {"Docs\\sub\\deep\\data.bin", std::string(700, 'x'), DosStamp(2020, 1, 2, 3, 4, 6)},
      {"top.txt", "top\n", when},
  });
  test::WriteFile(Out("tree.rar"), rar);
  const std::vector<Listed> ours = List(ReadRarFrom, Out("tree.rar"), kFormatRar);
  EXPECT_EQ(Paths(ours),
            (std::vector<std::string>{"D Docs", "F Docs/ReadMe.txt", "D Docs/sub",
                                      "D Docs/sub/deep", "F Docs/sub/deep/data.bin", "F top.txt"}));
  // unrar-free reads the archive as we do.
  const std::vector<Expected> tool = ParseUnrarFree(Sh("unrar-free -t ../tree.rar"));
  ASSERT_EQ(tool.size(), 4u);
  ExpectSameListing(ours, tool);
  EXPECT_EQ(ours[1].stamp, when);
  EXPECT_EQ(ours[4].unpacked, 700u);
}

// --- Edge cases on archives built here, read from memory.

TEST(ArchiveReaderTest, RarBlocks) {
  const std::uint32_t when = DosStamp(1998, 7, 5, 9, 3, 6);
  const std::string plain = RarArchive({
      {"DIR", "", when, true},
      {"DIR\\Inner.TXT", "abc", when},
      {"zero.dat", "", when},
      {"last.txt", "zz", when},
  });
  Read r = ReadBytes(ReadRarFrom, plain);
  ASSERT_EQ(r.result, ArchiveResult::kDone);
  const std::vector<Listed> l = Flat(r.root);
  // Directory headers give no entry of their own, nor do empty files.
  EXPECT_EQ(Paths(l), (std::vector<std::string>{"D DIR", "F DIR/Inner.TXT", "F last.txt"}));
  EXPECT_EQ(l[1].display, "INNER.TXT");
  EXPECT_EQ(l[1].stored_path, "DIR/Inner.TXT");
  EXPECT_EQ(l[1].stamp, when);

  // The end block ends the walk, whatever follows it.
  r = ReadBytes(ReadRarFrom, plain + "trailing junk that is no block");
  EXPECT_EQ(r.result, ArchiveResult::kDone);
  EXPECT_EQ(Flat(r.root).size(), 3u);
  // Without one the walk ends at the end of the file.
  EXPECT_EQ(ReadBytes(ReadRarFrom, RarArchive({{"a.txt", "a", when}}, false)).result,
            ArchiveResult::kDone);

  // A block of an unknown type, or one too short to move on, is not RAR.
  std::string bad = RarArchive({{"a.txt", "a", when}}, false);
  const std::size_t at = bad.size();
  bad += std::string("\0\0\x7F\0\0\x07\0", 7);
  EXPECT_EQ(ReadBytes(ReadRarFrom, bad).result, ArchiveResult::kNotFormat);
  bad[at + 2] = '\x75';
  bad[at + 5] = '\x00';
  EXPECT_EQ(ReadBytes(ReadRarFrom, bad).result, ArchiveResult::kNotFormat);
  // Comment and recovery subblocks are stepped over with their data.
  std::string sub = RarArchive({{"a.txt", "a", when}}, false);
  sub += std::string("\0\0\x7A\0\x80\x0B\0\x04\0\0\0DATA", 15);
  sub += RarArchive({{"b.txt", "b", when}}).substr(20);
  r = ReadBytes(ReadRarFrom, sub);
  EXPECT_EQ(r.result, ArchiveResult::kDone);
  EXPECT_EQ(Paths(Flat(r.root)), (std::vector<std::string>{"F a.txt", "F b.txt"}));

  // Check-only: the marker must come first; a program stub is looked behind.
  EXPECT_EQ(CheckBytes(ReadRarFrom, plain), ArchiveResult::kDone);
  EXPECT_EQ(CheckBytes(ReadRarFrom, plain.substr(7)), ArchiveResult::kNotFormat);
  const std::string sfx = ProgramStub(2048) + plain;
  EXPECT_EQ(DetectBytes(sfx), kFormatRar);
  EXPECT_EQ(Paths(Flat(ReadBytes(ReadRarFrom, sfx).root)), Paths(l));
  // A large-file header keeps 8 more bytes of sizes before its name.
  RarMember big{"big.bin", "0123456789", when};
  std::string header = test::RarFileHeader(big);
  header.insert(32, std::string(8, '\0'));
  test::Set16(header, 3, 0x8100);
  test::Set16(header, 5, static_cast<std::uint32_t>(header.size()));
  std::string large = RarArchive({});
  large.resize(large.size() - 7);  // the end block goes behind the member
  test::RarBlock(large, header);
  large += big.data + RarArchive({{"after.txt", "a", when}}).substr(20);
  r = ReadBytes(ReadRarFrom, large);
  EXPECT_EQ(r.result, ArchiveResult::kDone);
  EXPECT_EQ(Paths(Flat(r.root)), (std::vector<std::string>{"F big.bin", "F after.txt"}));
  // RAR 5 is another format.
  EXPECT_EQ(CheckBytes(ReadRarFrom, std::string("Rar!\x1A\x07\x01\x00", 8) + plain.substr(7)),
            ArchiveResult::kNotFormat);
}

TEST(ArchiveReaderTest, HaEntries) {
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  const std::uint32_t t1 = 1625468588;  // 2021-07-05 07:03:08 UTC, 09:03:08 local
  const std::uint32_t t2 = 946684800;   // 2000-01-01 00:00:00 UTC, 01:00:00 local
  const std::string ha = HaArchive({
      {"", "Top.txt", "top\n", t1},
      {"docs", "sub", "", t2, true},
      {"docs/sub", "Deep.txt", "deep deep\n", t2},
      {"", "old.txt", "gone", t1, false, true},
      {"", "EmptyDir", "", t1, true},
  });
  const Read r = ReadBytes(ReadHaFrom, ha);
  ASSERT_EQ(r.result, ArchiveResult::kDone);
  const std::vector<Listed> l = Flat(r.root);
  EXPECT_EQ(Paths(l), (std::vector<std::string>{"F Top.txt", "D docs", "D docs/sub",
                                                "F docs/sub/Deep.txt", "D EmptyDir"}));
  EXPECT_EQ(l[0].stamp, DosStamp(2021, 7, 5, 9, 3, 8));
  EXPECT_EQ(l[3].stamp, DosStamp(2000, 1, 1, 1, 0, 0));
  EXPECT_EQ(l[3].unpacked, 10u);
  EXPECT_EQ(l[3].stored_path, "docs/sub/Deep.txt");
  EXPECT_EQ(l[4].children, 0);
  EXPECT_EQ(DetectBytes(ha), kFormatHa);

  // An empty archive (a count of 0) is not taken; a stub is not looked behind.
  EXPECT_EQ(ReadBytes(ReadHaFrom, HaArchive({}, 0)).result, ArchiveResult::kNotFormat);
  EXPECT_EQ(ReadBytes(ReadHaFrom, ProgramStub(512) + ha).result, ArchiveResult::kNotFormat);
  // Text that starts with "HA" is no archive.
  EXPECT_EQ(DetectBytes("HAPPY BIRTHDAY TO YOU\r\n"), kNotArchive);
  // A path or name without its NUL is a read error.
  EXPECT_EQ(ReadBytes(ReadHaFrom, ha.substr(0, 4 + 17 + 3)).result, ArchiveResult::kReadError);
}

std::string ZipLocal(const std::string& name, const std::string& data, std::uint16_t flags = 0,
                     std::uint32_t stamp = DosStamp(2001, 2, 3, 4, 5, 6)) {
  std::string h("PK\x03\x04", 4);
  test::Put16(h, 10);
  test::Put16(h, flags);
  test::Put16(h, 0);
  test::Put32(h, stamp);
  test::Put32(h, test::Crc32(data));
  test::Put32(h, static_cast<std::uint32_t>(data.size()));
  test::Put32(h, static_cast<std::uint32_t>(data.size()));
  test::Put16(h, static_cast<std::uint32_t>(name.size()));
  test::Put16(h, 0);
  return h + name + data;
}

TEST(ArchiveReaderTest, ZipWalkEnds) {
  const std::string a = ZipLocal("a.txt", "aaaa");
  const std::string b = ZipLocal("dir/b.txt", "bb");
  struct Case {
    const char* name;
    std::string bytes;
    ArchiveResult result;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
      {"central directory of version 1.0",
       a + b + std::string("PK\x01\x02\x0a\x00\x0a\x00", 8) + std::string(40, '\0'),
       ArchiveResult::kDone,
       {"F a.txt", "D dir", "F dir/b.txt"}},
      {"end record right behind",
       a + std::string("PK\x05\x06", 4) + std::string(18, '\0'),
       ArchiveResult::kDone,
       {"F a.txt"}},
      {"only an end record",
       std::string("PK\x05\x06", 4) + std::string(18, '\0'),
       ArchiveResult::kDone,
       {}},
      {"name with a NUL ends the walk",
       a + ZipLocal(std::string("x\0y", 3), "q") + b,
       ArchiveResult::kDone,
       {"F a.txt"}},
      {"directory entry",
       ZipLocal("only/dir/", "") + a + std::string("PK\x05\x06", 4) + std::string(18, '\0'),
       ArchiveResult::kDone,
       {"D only", "D only/dir", "F a.txt"}},
      {"cut inside a header", a + b.substr(0, 20), ArchiveResult::kReadError, {}},
      {"no central directory", a + b, ArchiveResult::kReadError, {}},
      {"garbage behind",
       a + "garbage and more garbage, thirty bytes",
       ArchiveResult::kNotFormat,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Read r = ReadBytes(ReadZipFrom, c.bytes);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.root != nullptr, c.result == ArchiveResult::kDone);
    EXPECT_EQ(Paths(Flat(r.root)), c.paths);
  }
  // Check-only: sizes that cannot be, or data beyond the end, are not ZIP.
  std::string huge = a;
  test::Set32(huge, 18, 5000);
  EXPECT_EQ(CheckBytes(ReadZipFrom, huge), ArchiveResult::kNotFormat);
  EXPECT_EQ(CheckBytes(ReadZipFrom, a.substr(0, a.size() - 1)), ArchiveResult::kNotFormat);
  EXPECT_EQ(CheckBytes(ReadZipFrom, a), ArchiveResult::kDone);
  // Any flags, as an encrypted member packed with -9 has (0x0B).
  EXPECT_EQ(CheckBytes(ReadZipFrom, ZipLocal("a", "aaaaaaaaaaaaa", 0x0B)), ArchiveResult::kDone);
}

// Sizes of 4 GiB and more are kept whole: a ZIP64 local header with its extra field, and a
// sparse tar member of 5 GB (its data takes no room).
TEST(ArchiveReaderTest, MembersOfFourGiBAndMoreKeepTheirSize) {
  constexpr std::uint64_t kBig = 5000000000ULL;
  std::string zip = ZipLocal("big.bin", "data");
  test::Set32(zip, 18, 0xFFFFFFFF);
  test::Set32(zip, 22, 0xFFFFFFFF);
  std::string extra;
  test::Put16(extra, 0x0001);
  test::Put16(extra, 16);
  test::Put32(extra, static_cast<std::uint32_t>(kBig));
  test::Put32(extra, static_cast<std::uint32_t>(kBig >> 32));
  test::Put32(extra, 4);
  test::Put32(extra, 0);
  test::Set16(zip, 28, static_cast<std::uint32_t>(extra.size()));
  zip.insert(30 + 7, extra);
  zip += std::string("PK\x05\x06", 4) + std::string(18, '\0');
  const Read z = ReadBytes(ReadZipFrom, zip);
  ASSERT_EQ(z.result, ArchiveResult::kDone);
  ASSERT_EQ(Flat(z.root).size(), 1u);
  EXPECT_EQ(Flat(z.root)[0].unpacked, kBig);
  EXPECT_EQ(Flat(z.root)[0].packed, 4u);

  if (!test::RequireTool({"tar", "truncate"}, "the sparse tar case")) return;
  ScratchDir dir;
  const std::string make =
      "cd '" + dir.path() + "' && truncate -s 5000000000 big.bin && tar -cSf big.tar big.bin";
  ASSERT_EQ(std::system(make.c_str()), 0);
  ASSERT_EQ(DetectArchive(dir.File("big.tar")), kFormatTar);
  std::unique_ptr<Collection> root;
  ASSERT_EQ(ReadArchive(kFormatTar, dir.File("big.tar"), &root), ArchiveResult::kDone);
  const std::vector<Listed> tar = Flat(root);
  ASSERT_EQ(tar.size(), 1u);
  EXPECT_EQ(tar[0].unpacked, kBig);
  // Its line is as wide as any other, the size in K.
  const std::string line = ArchiveFileLine("big     .bin", tar[0].unpacked, tar[0].packed, 0).str();
  EXPECT_EQ(line.size(), ArchiveFileLine("big     .bin", 1, 1, 0).str().size());
  EXPECT_NE(line.find("4,882,813K   4,882,813K"), std::string::npos) << line;
}

TEST(ArchiveReaderTest, HostileNamesAreListedAsStored) {
  const std::string long_name(300, 'n');
  std::string zip = ZipLocal("../../etc/passwd", "x") + ZipLocal("/abs/Path.txt", "y") +
                    ZipLocal("a//b/./c.txt", "z") + ZipLocal("ctl\x01\x1b[2J.txt", "w") +
                    ZipLocal(long_name, "l") + std::string("PK\x05\x06", 4) + std::string(18, '\0');
  const Read r = ReadBytes(ReadZipFrom, zip);
  ASSERT_EQ(r.result, ArchiveResult::kDone);
  const std::vector<Listed> l = Flat(r.root);
  // Empty and "." parts are no levels; ".." is shown as it is (the unpacker's caller refuses
  // such members); the stored name stays whole.
  EXPECT_EQ(Paths(l),
            (std::vector<std::string>{"D ..", "D ../..", "D ../../etc", "F ../../etc/passwd",
                                      "D abs", "F abs/Path.txt", "D a", "D a/b", "F a/b/c.txt",
                                      "F ctl\x01\x1b[2J.txt", "F " + long_name}));
  EXPECT_EQ(l[3].stored_path, "../../etc/passwd");
  EXPECT_EQ(l[5].stored_path, "/abs/Path.txt");
  EXPECT_EQ(l[8].stored_path, "a//b/./c.txt");
  EXPECT_EQ(l[10].display.size(), 255u);
  EXPECT_EQ(l[10].stored_path.size(), 300u);
  // A spanning mark before the first header is stepped over.
  const Read marked = ReadBytes(ReadZipFrom, std::string("PK00", 4) + zip);
  EXPECT_EQ(marked.result, ArchiveResult::kDone);
  EXPECT_EQ(Paths(Flat(marked.root)), Paths(l));
}

TEST(ArchiveReaderTest, ArjHeaders) {
  // The main header, a member from a DOS host (DOS date-time) and one from a UNIX host (Unix
  // time), a directory (type 3), the end marker.
  auto header = [](std::uint8_t first_size, std::uint8_t host, std::uint8_t type,
                   std::uint32_t time, const std::string& name, const std::string& data) {
    std::string basic(first_size, '\0');
    basic[0] = static_cast<char>(first_size);
    basic[1] = 11;
    basic[2] = 1;
    basic[3] = static_cast<char>(host);
    basic[6] = static_cast<char>(type);
    test::Set32(basic, 8, time);
    test::Set32(basic, 12, static_cast<std::uint32_t>(data.size()));
    test::Set32(basic, 16, static_cast<std::uint32_t>(data.size()));
    basic += name;
    basic.push_back('\0');
    basic.push_back('\0');  // no comment
    std::string h("\x60\xEA", 2);
    test::Put16(h, static_cast<std::uint32_t>(basic.size()));
    h += basic;
    test::Put32(h, test::Crc32(basic));
    test::Put16(h, 0);
    return h + data;
  };
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  const std::uint32_t dos = DosStamp(1996, 5, 4, 3, 2, 10);
  const std::string end("\x60\xEA\0\0", 4);
  const std::string arj = header(30, 0, 2, dos, "MAIN.ARJ", "") +
                          header(30, 0, 0, dos, "DOS/FILE.TXT", "dos data") +
                          header(46, 2, 1, 1625468588, "unix/Text.txt", "unix") +
                          header(46, 2, 3, 1625468588, "unix/emptydir", "") + end;
  const Read r = ReadBytes(ReadArjFrom, arj);
  ASSERT_EQ(r.result, ArchiveResult::kDone);
  const std::vector<Listed> l = Flat(r.root);
  EXPECT_EQ(Paths(l),
            (std::vector<std::string>{"D DOS", "F DOS/FILE.TXT", "D unix", "F unix/Text.txt"}));
  EXPECT_EQ(l[1].stamp, dos);
  EXPECT_EQ(l[3].stamp, DosStamp(2021, 7, 5, 9, 3, 8));
  EXPECT_EQ(DetectBytes(arj), kFormatArj);
  // An extended header behind a member is stepped over.
  std::string ext = header(30, 0, 2, dos, "MAIN.ARJ", "");
  std::string member = header(30, 0, 0, dos, "X.TXT", "xx");
  const std::size_t ext_at = member.size() - 2 - 2;  // the extended-header size, then the data
  std::string with_ext = member.substr(0, ext_at);
  test::Put16(with_ext, 3);
  with_ext += "abc";
  test::Put32(with_ext, 0);
  test::Put16(with_ext, 0);
  with_ext += "xx";
  const Read e = ReadBytes(ReadArjFrom, ext + with_ext + header(30, 0, 0, dos, "Y.TXT", "y") + end);
  EXPECT_EQ(e.result, ArchiveResult::kDone);
  EXPECT_EQ(Paths(Flat(e.root)), (std::vector<std::string>{"F X.TXT", "F Y.TXT"}));
  // A basic header size above 2600 is not ARJ.
  std::string big = arj;
  test::Set16(big, 2, 2601);
  EXPECT_EQ(ReadBytes(ReadArjFrom, big).result, ArchiveResult::kNotFormat);
}

// The byte sum of a level-0 or level-1 header behind its first two bytes.
unsigned char HeaderSum(const std::string& h) {
  unsigned sum = 0;
  for (std::size_t i = 2; i < h.size(); ++i) sum += static_cast<unsigned char>(h[i]);
  return static_cast<unsigned char>(sum);
}

TEST(ArchiveReaderTest, LzhHeaders) {
  // Level 0 with "\" directories of any length, and a long name without one.
  auto level0 = [](const std::string& name, const std::string& data, bool dir = false) {
    std::string h(22, '\0');
    h.replace(2, 5, dir ? "-lhd-" : "-lh0-");
    test::Set32(h, 7, static_cast<std::uint32_t>(data.size()));
    test::Set32(h, 11, static_cast<std::uint32_t>(data.size()));
    test::Set32(h, 15, DosStamp(1999, 12, 31, 23, 59, 58));
    h[19] = 0x20;
    h[21] = static_cast<char>(name.size());
    h += name;
    h += "\0\0";
    h[0] = static_cast<char>(h.size() - 2);
    h[1] = static_cast<char>(HeaderSum(h));
    return h + data;
  };
  const std::string lzh = level0("TOP\\", "", true) + level0("D\\E.TXT", "e") +
                          level0("a_long_name_without_a_separator.txt", "long") +
                          level0("LATER\\", "", true) + level0("LAST.TXT", "z") + '\0';
  const Read r = ReadBytes(ReadLzhFrom, lzh);
  ASSERT_EQ(r.result, ArchiveResult::kDone);
  EXPECT_EQ(Paths(Flat(r.root)), (std::vector<std::string>{"D TOP", "D D", "F D/E.TXT",
                                                           "F a_long_name_without_a_separator.txt",
                                                           "D LATER", "F LAST.TXT"}));
  // The end marker may be missing; a wrong method is not LZH.
  EXPECT_EQ(ReadBytes(ReadLzhFrom, lzh.substr(0, lzh.size() - 1)).result, ArchiveResult::kDone);
  std::string bad = lzh;
  bad[3] = 'z';
  EXPECT_EQ(ReadBytes(ReadLzhFrom, bad).result, ArchiveResult::kNotFormat);
  EXPECT_EQ(DetectBytes(lzh), kFormatLzh);
  // Detection checks the first header's sum, which may well be 0.
  std::string wrong = lzh;
  wrong[1] = static_cast<char>(wrong[1] + 1);
  EXPECT_EQ(DetectBytes(wrong), kNotArchive);
  std::string zero = lzh;
  zero[19] = static_cast<char>(zero[19] - zero[1]);
  zero[1] = 0;
  ASSERT_EQ(HeaderSum(zero.substr(0, static_cast<unsigned char>(zero[0]) + 2)), 0);
  EXPECT_EQ(DetectBytes(zero), kFormatLzh);

  // Level 3: 32-bit sizes of the header and of its extended headers, a Unix time.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  std::string l3(32, '\0');
  test::Set16(l3, 0, 4);
  l3.replace(2, 5, "-lh0-");
  test::Set32(l3, 7, 3);
  test::Set32(l3, 11, 3);
  test::Set32(l3, 15, 1625468588);
  l3[19] = 0x20;
  l3[20] = 3;
  l3[23] = 'U';
  test::Set32(l3, 28, 13);
  l3 += std::string("\x01lev3.txt", 9);
  test::Put32(l3, 8);
  l3 += std::string(
      "\x02"
      "d3\xFF",
      4);
  test::Put32(l3, 0);
  test::Set32(l3, 24, static_cast<std::uint32_t>(l3.size()));
  const Read three = ReadBytes(ReadLzhFrom, l3 + "abc" + level0("NEXT.TXT", "n") + '\0');
  ASSERT_EQ(three.result, ArchiveResult::kDone);
  const std::vector<Listed> l = Flat(three.root);
  EXPECT_EQ(Paths(l), (std::vector<std::string>{"D d3", "F d3/lev3.txt", "F NEXT.TXT"}));
  EXPECT_EQ(l[1].stamp, DosStamp(2021, 7, 5, 9, 3, 8));
  EXPECT_EQ(l[1].unpacked, 3u);
}

// --- Progress and abort, the same for every format.

// n small stored members; the member of index far (when given) claims 4 MiB of data the
// file does not hold.
std::string ManyMembers(int format, int n, int far = -1) {
  constexpr std::uint32_t kFar = 0x00400000;
  const std::uint32_t when = DosStamp(2010, 1, 1, 0, 0, 0);
  std::string out;
  switch (format) {
    case kFormatZip:
      for (int i = 0; i < n; ++i) {
        std::string local = ZipLocal("f" + std::to_string(i), "data");
        if (i == far) test::Set32(local, 18, kFar);
        out += local;
      }
      return out + std::string("PK\x05\x06", 4) + std::string(18, '\0');
    case kFormatRar: {
      std::vector<RarMember> m;
      for (int i = 0; i < n; ++i) m.push_back({"f" + std::to_string(i), "data", when});
      out = RarArchive(m);
      if (far >= 0) {
        const std::vector<RarMember> before(m.begin(), m.begin() + far);
        test::Set32(out, RarArchive(before, false).size() + 7, kFar);
      }
      return out;
    }
    case kFormatHa: {
      std::vector<HaMember> m;
      for (int i = 0; i < n; ++i) m.push_back({"", "f" + std::to_string(i), "data", 1000000000});
      out = HaArchive(m);
      if (far >= 0) {
        const std::vector<HaMember> before(m.begin(), m.begin() + far);
        test::Set32(out, HaArchive(before, n).size() + 1, kFar);
      }
      return out;
    }
    case kFormatArj: {
      auto header = [](std::uint8_t type, const std::string& name, const std::string& data,
                       std::uint32_t claimed) {
        std::string basic(30, '\0');
        basic[0] = 30;
        basic[6] = static_cast<char>(type);
        test::Set32(basic, 12, claimed);
        test::Set32(basic, 16, claimed);
        basic += name + std::string(2, '\0');
        std::string h("\x60\xEA", 2);
        test::Put16(h, static_cast<std::uint32_t>(basic.size()));
        return h + basic + std::string(6, '\0') + data;
      };
      out = header(2, "MAIN", "", 0);
      for (int i = 0; i < n; ++i) {
        out += header(0, "f" + std::to_string(i), "data", i == far ? kFar : 4);
      }
      return out + std::string("\x60\xEA\0\0", 4);
    }
    case kFormatLzh:
      for (int i = 0; i < n; ++i) {
        const std::string name = "f" + std::to_string(i);
        std::string h(22, '\0');
        h.replace(2, 5, "-lh0-");
        test::Set32(h, 7, i == far ? kFar : 4);
        test::Set32(h, 11, 4);
        h[21] = static_cast<char>(name.size());
        h += name + std::string(2, '\0');
        h[0] = static_cast<char>(h.size() - 2);
        h[1] = static_cast<char>(HeaderSum(h));
        out += h + "data";
      }
      return out + '\0';
  }
  return out;
}

TEST(ArchiveReaderTest, ProgressEveryFiftyHeadersAndAbortKeepsWhatWasRead) {
  struct Case {
    int format;
    int kept;  // members read when the first progress call stops the walk
  };
  // The 51st header read is stopped: ARJ spends one read on its main header, RAR two on its
  // marker and main blocks.
  const Case cases[] = {
      {kFormatZip, 50}, {kFormatArj, 49}, {kFormatRar, 48}, {kFormatLzh, 50}, {kFormatHa, 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(ArchiveTypeName(c.format));
    const std::string bytes = ManyMembers(c.format, 120);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
    const Read all = ReadBytes(ReaderFor(c.format), bytes, [&](std::uint64_t d, std::uint64_t t) {
      calls.emplace_back(d, t);
      return false;
    });
    ASSERT_EQ(all.result, ArchiveResult::kDone);
    EXPECT_EQ(Flat(all.root).size(), 120u);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_LT(calls[0].first, calls[1].first);
    EXPECT_LT(calls[1].first, bytes.size());
    EXPECT_EQ(calls[0].second, bytes.size());

    int asked = 0;
    const Read cut = ReadBytes(ReaderFor(c.format), bytes, [&](std::uint64_t, std::uint64_t) {
      ++asked;
      return true;
    });
    EXPECT_EQ(cut.result, ArchiveResult::kDone);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Flat(cut.root).size(), static_cast<std::size_t>(c.kept));
  }
}

// A member whose data runs past the end of the file ends the walk; no progress call ever
// reports a position behind the end, wherever among the headers that member stands.
TEST(ArchiveReaderTest, ProgressNeverPassesTheEndOfTheFile) {
  struct Case {
    int format;
    ArchiveResult result;  // the cut archive's verdict
  };
  const Case cases[] = {{kFormatZip, ArchiveResult::kReadError},
                        {kFormatArj, ArchiveResult::kDone},
                        {kFormatRar, ArchiveResult::kDone},
                        {kFormatLzh, ArchiveResult::kDone},
                        {kFormatHa, ArchiveResult::kDone}};
  for (const Case& c : cases) {
    int called = 0;
    for (int far = 40; far < 56; ++far) {
      SCOPED_TRACE(std::string(ArchiveTypeName(c.format)) + " far " + std::to_string(far));
      const std::string bytes = ManyMembers(c.format, 60, far);
      const Read r = ReadBytes(ReaderFor(c.format), bytes, [&](std::uint64_t d, std::uint64_t t) {
        EXPECT_EQ(t, bytes.size());
        EXPECT_LE(d, t);
        ++called;
        return false;
      });
      EXPECT_EQ(r.result, c.result);
      if (r.result == ArchiveResult::kDone) {
        EXPECT_EQ(Flat(r.root).size(), static_cast<std::size_t>(far + 1));
      }
    }
    EXPECT_GT(called, 0) << ArchiveTypeName(c.format);
  }
}

// The fuzz seeds that once showed 950% and more: the member that claims too much is the last.
TEST(ArchiveReaderTest, FuzzSeedsReportProgressWithinTheFile) {
  const std::string corpus = std::string(KELMO_SOURCE_DIR) + "/fuzz/corpus/";
  const std::pair<const char*, std::size_t> seeds[] = {{"archive_arj/progress-past-end.arj", 49},
                                                       {"archive_ha/progress-past-end.ha", 50}};
  for (const auto& [seed, listed] : seeds) {
    SCOPED_TRACE(seed);
    const std::string bytes = Bytes(corpus + seed);
    const int format = DetectBytes(bytes);
    ASSERT_NE(ReaderFor(format), nullptr);
    const Read r = ReadBytes(ReaderFor(format), bytes, [&](std::uint64_t d, std::uint64_t t) {
      EXPECT_LE(d, t);
      return false;
    });
    EXPECT_EQ(r.result, ArchiveResult::kDone);
    EXPECT_EQ(Flat(r.root).size(), listed);
  }
}

TEST(ArchiveReaderTest, EscConfirmedStopsTheWalk) {
  MemoryConsole& console = UseMemoryBackend(25);
  const std::string bytes = ManyMembers(kFormatZip, 120);
  struct Case {
    const char* name;
    std::vector<KeyCode> keys;
    std::size_t listed;
  };
  const Case cases[] = {
      {"no key", {}, 120},
      {"another key", {LetterKey('a')}, 120},
      {"Esc, then no", {kKeyEsc, kKeyLowerN}, 120},
      {"Esc, then yes", {kKeyEsc, kKeyLowerY}, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (KeyCode k : c.keys) console.PushKey(k);
    std::vector<std::uint64_t> shown;
    static std::vector<std::uint64_t>* seen;
    seen = &shown;
    const Read r =
        ReadBytes(ReadZipFrom, bytes,
                  ProgressWithAbort([](std::uint64_t d, std::uint64_t) { seen->push_back(d); }));
    EXPECT_EQ(r.result, ArchiveResult::kDone);
    EXPECT_EQ(Flat(r.root).size(), c.listed);
    EXPECT_FALSE(shown.empty());
    EXPECT_EQ(console.ScriptLeft(), 0u);
  }
}

// --- Robustness: cut, damaged and random input never crashes, hangs or reads outside.

std::vector<std::string> Samples() {
  std::vector<std::string> s;
  for (int f = kFormatZip; f <= kFormatHa; ++f) s.push_back(ManyMembers(f, 3));
  s.push_back(RarArchive({{"D", "", 0, true}, {"D\\x", "x", 0}}));
  s.push_back(HaArchive({{"d", "x", "x", 0}, {"d", "y", "", 0, true}}));
  return s;
}

void ExpectSane(const std::string& bytes) {
  for (int f = kFormatZip; f <= kFormatHa; ++f) {
    const Read r = ReadBytes(ReaderFor(f), bytes);
    ASSERT_TRUE(r.result == ArchiveResult::kDone || r.result == ArchiveResult::kReadError ||
                r.result == ArchiveResult::kNotFormat)
        << r.result.reason;
    // The operator is told why, and where.
    if (r.result == ArchiveResult::kReadError) {
      ASSERT_NE(r.result.reason.find(" at byte "), std::string::npos) << f;
    }
    ASSERT_EQ(r.root != nullptr, r.result == ArchiveResult::kDone);
  }
  DetectBytes(bytes);
}

TEST(ArchiveReaderTest, CutAndDamagedInputIsHandled) {
  std::mt19937 rng(11);
  for (const std::string& sample : Samples()) {
    for (std::size_t n = 0; n <= sample.size(); ++n) ExpectSane(sample.substr(0, n));
    for (int i = 0; i < 300; ++i) {
      std::string damaged = sample;
      for (int k = 0; k < 3; ++k) damaged[rng() % damaged.size()] = static_cast<char>(rng());
      ExpectSane(damaged);
    }
  }
  // Sizes and counts pointing far beyond the end.
  std::string zip = ZipLocal("a", "a");
  test::Set32(zip, 18, 0x7FFFFFF0);
  test::Set16(zip, 28, 0xFFFF);
  ExpectSane(zip);
  std::string rar = RarArchive({{"a", "a", 0}});
  test::Set32(rar, 20 + 7, 0xFFFFFFFF);
  ExpectSane(rar);
}

TEST(ArchiveReaderTest, ShortMemoryGivesResultThreeAndNoTree) {
  const std::string bytes = RarArchive({{"A\\B\\c.txt", "c", 0}, {"A\\d.txt", "d", 0}});
  bool failed = false;
  bool done = false;
  for (long budget = 0; budget < 60 && !done; ++budget) {
    SetAllocationBudgetForTesting(budget);
    const Read r = ReadBytes(ReadRarFrom, bytes);
    SetAllocationBudgetForTesting(-1);
    if (r.result == ArchiveResult::kNoMemory) {
      failed = true;
      EXPECT_EQ(r.root, nullptr);
    } else {
      ASSERT_EQ(r.result, ArchiveResult::kDone) << budget;
      done = true;
    }
  }
  EXPECT_TRUE(failed);
  EXPECT_TRUE(done);
}

// --- Files that are no regular file.

TEST(ArchiveReaderTest, OnlyRegularFilesAreOpened) {
  ScratchDir dir;
  const std::string fifo = dir.File("pipe.zip");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::unique_ptr<Collection> root;
  // Neither hangs: nobody writes to the FIFO.
  EXPECT_EQ(ReadZip(fifo, &root), ArchiveResult::kOpenError);
  EXPECT_EQ(DetectArchive(fifo), kNotArchive);
  EXPECT_EQ(ReadArj(dir.path(), &root), ArchiveResult::kOpenError);
  EXPECT_EQ(ReadLzh(dir.File("missing.lzh"), &root), ArchiveResult::kOpenError);
  EXPECT_EQ(root, nullptr);
  EXPECT_EQ(DetectArchive("/dev/null"), kNotArchive);
  dir.Write("empty", "");
  EXPECT_EQ(DetectArchive(dir.File("empty")), kNotArchive);
  EXPECT_EQ(ReadArchive(0, dir.File("empty"), &root), ArchiveResult::kNoFormat);
  // A link to a regular file is followed (the browser shows what it points at).
  dir.Write("real.rar", RarArchive({{"x", "x", 0}}));
  ASSERT_EQ(symlink("real.rar", dir.File("link.rar").c_str()), 0);
  EXPECT_EQ(DetectArchive(dir.File("link.rar")), kFormatRar);
}

TEST(ArchiveReaderTest, StubLengthOfMemoryEqualsTheFileLayer) {
  ScratchDir dir;
  for (std::uint32_t len : {64u, 512u, 1000u, 1536u}) {
    const std::string bytes = ProgramStub(len) + "rest";
    dir.Write("p.exe", bytes);
    BinaryFile f;
    ASSERT_TRUE(OpenRegularForReading(f, dir.File("p.exe"), 1));
    MemoryArchiveSource m(
        std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
    EXPECT_EQ(m.StubLength(), ExeImageSize(f));
    EXPECT_EQ(m.StubLength(), len);
  }
}

// The one-open listing answers what detection and reading apart answer: no format for what is
// no regular archive file, the reader's failure with its reason for a damaged one.
TEST(ArchiveReaderTest, ListArchiveInOneOpen) {
  ScratchDir dir;
  const std::string zip = ZipLocal("a.txt", "aaaa") + ZipLocal("dir/b.txt", "bb");
  dir.Write("cut.zip", zip.substr(0, zip.size() - 1));
  dir.Write("plain.txt", "no archive at all");
  ASSERT_EQ(mkfifo(dir.File("fifo.zip").c_str(), 0600), 0);
  const struct {
    const char* name;
    int format;
    ArchiveResult code;
  } cases[] = {
      {"missing.zip", kNotArchive, ArchiveResult::kNoFormat},
      {"fifo.zip", kNotArchive, ArchiveResult::kNoFormat},
      {"plain.txt", kNotArchive, ArchiveResult::kNoFormat},
      {"cut.zip", kFormatZip, ArchiveResult::kReadError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ArchiveListing l = ListArchive(dir.File(c.name));
    EXPECT_EQ(l.format, c.format);
    EXPECT_EQ(l.status, c.code);
    EXPECT_EQ(l.root, nullptr);
    if (c.code == ArchiveResult::kReadError) {
      std::unique_ptr<Collection> root;
      const ArchiveStatus apart = ReadArchive(c.format, dir.File(c.name), &root);
      EXPECT_EQ(apart.code, l.status.code);
      EXPECT_EQ(apart.reason, l.status.reason);
      EXPECT_NE(l.status.reason.find(" at byte "), std::string::npos) << l.status.reason;
    }
  }
}

}  // namespace
}  // namespace kelmo
