// The archives of today: detection after the five, listings against 7zz and tar, RAR 5 written
// here from its format, extraction into a directory under the viewer's rules, and input that
// is cut, damaged or no regular file.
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

#include "base/dir_search.h"
#include "base/directories.h"
#include "base/text.h"
#include "browser/archive_detect.h"
#include "browser/archive_modern.h"
#include "support/archive_builders.h"
#include "support/archive_listing.h"
#include "support/modern_archives.h"
#include "support/test_support.h"

namespace kelmo {
namespace {

using test::Rar5Archive;
using test::Rar5Member;
using test::ScratchDir;
using test::TarArchive;
using test::TarMember;

using test::DetectBytes;
using test::Find;
using test::Lines;
using test::Listed;
using test::Member;
using test::Paths;
using test::Read;
using test::Source;

// Our listing, flattened; each line shows its stored name in capitals.
std::vector<Listed> Flat(const std::unique_ptr<Collection>& root) {
  std::vector<Listed> out = test::Flat(root);
  for (const Listed& l : out) EXPECT_EQ(l.display, UpperText(l.name).str());
  return out;
}

Read ReadBytes(int format, const std::string& bytes, const ArchiveProgress& progress = {}) {
  return test::ReadBytes(ReaderFor(format), bytes, progress);
}

ModernExtraction ExtractBytes(const std::string& bytes, int format, const Listed& l,
                              const std::string& dir) {
  MemoryArchiveSource source = Source(bytes);
  return ExtractModernMemberFrom(source, format, {l.stored_path, l.stamp, l.unpacked}, dir);
}

// --- What the tools list.

struct Expected {
  std::string path;  // without "./" in front and "/" behind
  bool dir = false;
  std::uint64_t size = 0;
  DosDateTime time;  // as the tool shows it, to the second
};

std::string Plain(std::string path) {
  while (path.starts_with("./")) path.erase(0, 2);
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

DosDateTime TimeOf(const std::smatch& m, int first) {
  DosDateTime t;
  t.year = static_cast<std::uint16_t>(std::stoi(m[first]));
  t.month = static_cast<std::uint16_t>(std::stoi(m[first + 1]));
  t.day = static_cast<std::uint16_t>(std::stoi(m[first + 2]));
  t.hour = static_cast<std::uint16_t>(std::stoi(m[first + 3]));
  t.minute = static_cast<std::uint16_t>(std::stoi(m[first + 4]));
  t.second = static_cast<std::uint16_t>(std::stoi(m[first + 5]));
  return t;
}

// tar tv --full-time: "-rw-r--r-- root/root      8893 2026-12-22 10:44:03 ./Docs/ReadMe.txt"
// (pax times with their fraction of a second, padded with blanks).
std::vector<Expected> ParseTar(const std::string& text) {
  static const std::regex row(
      R"(^([-dlhcbp])\S*\s+\S+\s+(\d+) (\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)(?:\.\d+)? +(.*)$)");
  std::vector<Expected> out;
  for (const std::string& line : Lines(text)) {
    std::smatch m;
    if (!std::regex_match(line, m, row)) continue;
    Expected e;
    e.dir = m[1] == "d";
    e.size = std::stoull(m[2]);
    e.time = TimeOf(m, 3);
    e.path = Plain(m[9]);
    if (!e.path.empty()) out.push_back(e);
  }
  return out;
}

// 7zz l: columns under the dashes of the header: date and time, attributes, size, compressed
// size, name.
std::vector<Expected> Parse7z(const std::string& text) {
  static const std::regex row(R"(^(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d) (.....) (.*)$)");
  std::vector<Expected> out;
  std::size_t name_col = std::string::npos;
  for (const std::string& line : Lines(text)) {
    if (line.starts_with("-------------------")) {
      if (name_col != std::string::npos) break;
      name_col = line.rfind("  ") + 2;
      continue;
    }
    std::smatch m;
    if (name_col == std::string::npos || line.size() <= name_col ||
        !std::regex_match(line, m, row)) {
      continue;
    }
    Expected e;
    e.time = TimeOf(m, 1);
    e.dir = m[7].str()[0] == 'D';
    std::istringstream sizes(line.substr(26, name_col - 26));
    sizes >> e.size;
    e.path = line.substr(name_col);
    out.push_back(e);
  }
  return out;
}

// Names, levels, sizes and times against the tool; times at the two seconds of a DOS stamp.
void ExpectSameListing(const std::vector<Listed>& ours, const std::vector<Expected>& tool) {
  std::set<std::string> want_dirs;
  std::map<std::string, const Expected*> want_files;
  for (const Expected& e : tool) {
    if (e.dir) {
      want_dirs.insert(e.path);
    } else {
      want_files[e.path] = &e;
    }
    for (std::size_t s = e.path.find('/'); s != std::string::npos; s = e.path.find('/', s + 1)) {
      want_dirs.insert(e.path.substr(0, s));
    }
  }
  std::set<std::string> got_dirs;
  std::set<std::string> got_files;
  for (const Listed& l : ours) {
    if (l.dir) {
      got_dirs.insert(l.path);
      continue;
    }
    got_files.insert(l.path);
    const auto found = want_files.find(l.path);
    if (found == want_files.end()) {
      ADD_FAILURE() << "we list " << l.path << ", the tool does not";
      continue;
    }
    EXPECT_EQ(Plain(l.stored_path), l.path);
    EXPECT_EQ(l.unpacked, found->second->size) << l.path;
    DosDateTime want = found->second->time;
    want.second = static_cast<std::uint16_t>(want.second / 2 * 2);
    EXPECT_EQ(UnpackDosTime(l.stamp), want) << l.path;
  }
  EXPECT_EQ(got_dirs, want_dirs);
  std::set<std::string> want_names;
  for (const auto& [name, e] : want_files) want_names.insert(name);
  EXPECT_EQ(got_files, want_names);
}

// --- Members packed by the real tools: nested directories, an empty one, a binary file, an
// empty file, a long UTF-8 name, and odd seconds (a DOS stamp holds even ones).

constexpr char kLongName[] =
    "Über lange Dateinamen mit Umlauten äöü ß, die weit über hundert Bytes hinaus gehen, "
    "damit pax sie tragen muss.txt";

class ModernToolTest : public test::PackedTreeTest {
 protected:
  void SetUp() override {
    if (!PrepareTools({"tar", "gzip", "xz", "bzip2", "zstd", "7zz"})) return;
    const std::time_t base = std::time(nullptr) - 3 * 86400;
    std::string text;
    for (int i = 0; i < 300; ++i) text += "Line " + std::to_string(i) + " of the read-me text.\n";
    std::string binary;
    std::mt19937 rng(5);
    for (int i = 0; i < 5000; ++i) binary.push_back(static_cast<char>(rng() & 0xFF));
    members_ = {
        {"top.txt", text, base | 1},
        {"Docs/ReadMe.txt", text + text, base + 124},
        {"Docs/sub/deep/data.bin", binary, base + 251},
        {kLongName, "long\n", base + 3600},
        {"empty.dat", "", base + 7203},
    };
    WriteMembers();
  }

  // Detected with its code, read from the file and from memory alike; every line shows its
  // stored name in capitals.
  std::vector<Listed> List(const std::string& path, int format) {
    const std::vector<Listed> ours = PackedTreeTest::List(ReaderFor(format), path, format);
    for (const Listed& l : ours) EXPECT_EQ(l.display, UpperText(l.name).str());
    return ours;
  }

  // Every member extracted into a fresh directory equals the file packed, byte for byte,
  // with the member's time.
  // (A ZIP keeps times in two-second steps.)
  void ExpectMembersExtract(const std::string& path, int format, const std::vector<Listed>& ours) {
    const int step = format == kFormatZip64 ? 2 : 1;
    for (const Member& m : members_) {
      SCOPED_TRACE(m.path);
      const Listed* l = nullptr;
      for (const Listed& e : ours) {
        if (!e.dir && Plain(e.stored_path) == m.path) l = &e;
      }
      ASSERT_NE(l, nullptr);
      ScratchDir into;
      const ModernExtraction x =
          ExtractModernMember(path, format, {l->stored_path, l->stamp, l->unpacked}, into.path());
      ASSERT_TRUE(x.ok()) << ModernExtractionNotice(x);
      EXPECT_EQ(x.path, m.path);
      EXPECT_EQ(test::ReadFile(into.File(m.path)), m.data);
      struct stat st {};
      ASSERT_EQ(stat(into.File(m.path).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0600u);
      EXPECT_EQ(st.st_mtime / step, m.mtime / step);
    }
  }
};

TEST_F(ModernToolTest, TarOfEveryKindListsAsTarTvAndExtracts) {
  struct Case {
    const char* name;
    const char* make;  // run in the member directory
    int format;
  };
  const Case cases[] = {
      {"gnu.tar", "tar --format=gnu -cf ../gnu.tar .", kFormatTar},
      {"pax.tar", "tar --format=pax -cf ../pax.tar .", kFormatTar},
      {"ustar.tar", "tar --format=ustar -cf ../ustar.tar Docs EmptyDir top.txt empty.dat",
       kFormatTar},
      {"t.tar.gz", "tar -czf ../t.tar.gz .", kFormatTgz},
      {"t.tar.xz", "tar -cJf ../t.tar.xz .", kFormatTxz},
      {"t.tar.bz2", "tar -cjf ../t.tar.bz2 .", kFormatTbz},
      {"t.tar.zst", "tar --zstd -cf ../t.tar.zst .", kFormatTzs},
      {"pax.tar.xz", "tar --format=pax -cJf ../pax.tar.xz *", kFormatTxz},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sh(c.make);
    const std::string path = Out(c.name);
    const std::vector<Listed> ours = List(path, c.format);
    const std::vector<Expected> tool =
        ParseTar(Sh("tar tvf ../" + std::string(c.name) + " --full-time"));
    ASSERT_GE(tool.size(), 4u);
    ExpectSameListing(ours, tool);
    // tar keeps no packed size per member: 0 %.
    for (const Listed& l : ours) EXPECT_EQ(l.packed, l.unpacked) << l.path;
    if (std::string(c.name) != "ustar.tar") {
      ASSERT_NE(Find(ours, kLongName), nullptr);
      ExpectMembersExtract(path, c.format, ours);
    }
  }
}

TEST_F(ModernToolTest, SevenZipListsAs7zzAndExtracts) {
  struct Case {
    const char* name;
    const char* make;
  };
  const Case cases[] = {
      {"solid.7z", "7zz a -bd -bso0 ../solid.7z ."},
      {"blocks.7z", "7zz a -bd -bso0 -ms=off ../blocks.7z ."},
      {"stored.7z", "7zz a -bd -bso0 -mx=0 ../stored.7z ."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sh(c.make);
    const std::string path = Out(c.name);
    const std::vector<Listed> ours = List(path, kFormat7z);
    const std::vector<Expected> tool = Parse7z(Sh("7zz l ../" + std::string(c.name)));
    ASSERT_GE(tool.size(), 8u);
    ExpectSameListing(ours, tool);
    ExpectMembersExtract(path, kFormat7z, ours);
  }
  // A 7z whose solid block was cut: still a 7z, and the listing fails with libarchive's
  // words, while a cut start header is no 7z at all.
  const std::string whole = test::ReadFile(Out("solid.7z"));
  EXPECT_EQ(DetectBytes(whole.substr(0, whole.size() - 40)), kFormat7z);
  const Read cut = ReadBytes(kFormat7z, whole.substr(0, whole.size() - 40));
  EXPECT_EQ(cut.result, ArchiveResult::kReadError);
  EXPECT_EQ(cut.root, nullptr);
  EXPECT_FALSE(cut.result.reason.empty());
  EXPECT_EQ(DetectBytes(whole.substr(0, 20)), kNotArchive);

  // Encrypted data is listed and refused with libarchive's words; encrypted names are a read
  // error with them.
  Sh("7zz a -bso0 -psecret ../data.7z top.txt && 7zz a -bso0 -psecret -mhe=on ../names.7z top.txt");
  const std::vector<Listed> locked = List(Out("data.7z"), kFormat7z);
  ASSERT_EQ(locked.size(), 1u);
  ScratchDir into;
  const ModernExtraction x = ExtractModernMember(
      Out("data.7z"), kFormat7z, {locked[0].stored_path, locked[0].stamp, locked[0].unpacked},
      into.path());
  EXPECT_EQ(x.status, ArchiveResult::kEncrypted);
  EXPECT_NE(x.status.reason.find("ncrypt"), std::string::npos) << x.status.reason;
  EXPECT_FALSE(into.Exists("top.txt"));
  std::unique_ptr<Collection> root;
  EXPECT_EQ(DetectArchive(Out("names.7z")), kFormat7z);
  const ArchiveStatus names = ReadArchive(kFormat7z, Out("names.7z"), &root);
  EXPECT_EQ(names, ArchiveResult::kReadError);
  EXPECT_NE(names.reason.find("ncrypt"), std::string::npos) << names.reason;
}

TEST_F(ModernToolTest, CompressedFilesThatHoldNoTarAreNoArchive) {
  for (const char* make :
       {"gzip -k top.txt", "xz -k top.txt", "bzip2 -k top.txt", "zstd -q top.txt"}) {
    Sh(make);
  }
  for (const char* name : {"top.txt.gz", "top.txt.xz", "top.txt.bz2", "top.txt.zst", "top.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(DetectArchive(src_ + "/" + name), kNotArchive);
  }
  // A cut compressed tar still shows what it is; its listing fails and names why. (libarchive
  // decompresses 64 KiB at a time and fails on a shorter piece: the tar here is longer.)
  std::string noise;
  std::mt19937 rng(9);
  for (int i = 0; i < 200000; ++i) noise.push_back(static_cast<char>(rng() & 0xFF));
  test::WriteFile(src_ + "/noise.bin", noise);
  Sh("tar -cJf ../t.tar.xz . && tar -czf ../t.tar.gz .");
  for (const auto& [name, format] : std::vector<std::pair<std::string, int>>{
           {"t.tar.xz", kFormatTxz}, {"t.tar.gz", kFormatTgz}}) {
    SCOPED_TRACE(name);
    const std::string whole = test::ReadFile(Out(name));
    const std::string cut = whole.substr(0, whole.size() * 2 / 3);
    EXPECT_EQ(DetectBytes(cut), format);
    const Read r = ReadBytes(format, cut);
    EXPECT_EQ(r.result, ArchiveResult::kReadError);
    EXPECT_FALSE(r.result.reason.empty());
  }
}

TEST_F(ModernToolTest, UnpackingCallsTheProgressRoutineAndStopsOnIt) {
  // 32 MiB of zeros pack into a few KiB: the progress routine must still be called while they
  // are unpacked, so the operator can stop a stream that unpacks to far more than it looks.
  test::WriteFile(src_ + "/a-first.txt", "first\n");
  test::WriteFile(src_ + "/b-zeros.bin", std::string(32 << 20, '\0'));
  test::WriteFile(src_ + "/c-last.txt", "last\n");
  Sh("tar -cJf ../zeros.tar.xz a-first.txt b-zeros.bin c-last.txt");
  const std::string bytes = test::ReadFile(Out("zeros.tar.xz"));
  ASSERT_LT(bytes.size(), 100000u);
  int calls = 0;
  const Read all = ReadBytes(kFormatTxz, bytes, [&](std::uint64_t done, std::uint64_t total) {
    EXPECT_LE(done, total);
    ++calls;
    return false;
  });
  ASSERT_EQ(all.result, ArchiveResult::kDone);
  EXPECT_EQ(Flat(all.root).size(), 3u);
  EXPECT_GE(calls, 32);
  const Read stopped =
      ReadBytes(kFormatTxz, bytes, [](std::uint64_t, std::uint64_t) { return true; });
  ASSERT_EQ(stopped.result, ArchiveResult::kDone);
  EXPECT_EQ(Paths(Flat(stopped.root)),
            (std::vector<std::string>{"F a-first.txt", "F b-zeros.bin"}));

  const Listed last = *Find(Flat(all.root), "c-last.txt");
  ScratchDir into;
  MemoryArchiveSource source = Source(bytes);
  int budget = 5;
  const ModernExtraction x = ExtractModernMemberFrom(
      source, kFormatTxz, {last.stored_path, last.stamp, last.unpacked}, into.path(),
      [&](std::uint64_t, std::uint64_t) { return --budget < 0; });
  EXPECT_EQ(x.status, ArchiveResult::kStopped);
  EXPECT_TRUE(ModernExtractionNotice(x).empty());
  EXPECT_FALSE(into.Exists("c-last.txt"));
  const ModernExtraction whole = ExtractBytes(bytes, kFormatTxz, last, into.path());
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(test::ReadFile(into.File("c-last.txt")), "last\n");
}

// A ZIP64 archive behind a shell script, as Python's zipfile appends one to a file that is no
// ZIP (the offsets count from the start of the file): the ZIP reader finds no header where it
// looks, libarchive reads it through its central directory.
constexpr char kZip64Writer[] = R"(
import os, sys, time, zipfile
out = sys.argv[1]
with open(out, 'wb') as f:
    f.write(b'#!/bin/sh\necho this archive unpacks itself\nexit 0\n')
with zipfile.ZipFile(out, 'a', zipfile.ZIP_DEFLATED) as z:
    for root, dirs, files in os.walk('.'):
        for name in sorted(dirs) + sorted(files):
            path = os.path.join(root, name)[2:]
            info = zipfile.ZipInfo.from_file(path)
            info.compress_type = zipfile.ZIP_DEFLATED
            if info.is_dir():
                z.writestr(info, b'')
            else:
                with open(path, 'rb') as src, z.open(info, 'w', force_zip64=True) as dst:
                    dst.write(src.read())
)";

TEST_F(ModernToolTest, Zip64ThatTheZipReaderCannotWalk) {
  if (!test::RequireTool({"python3", "zip"}, "the ZIP64 written by a tool")) return;
  test::WriteFile(Out("write64.py"), kZip64Writer);
  Sh("python3 ../write64.py ../script64.zip");
  const std::string script64 = test::ReadFile(Out("script64.zip"));
  MemoryArchiveSource source = Source(script64);
  EXPECT_NE(ReadZipFrom(source, nullptr, true, {}), ArchiveResult::kDone);
  const std::vector<Listed> ours = List(Out("script64.zip"), kFormatZip64);
  EXPECT_EQ(ArchiveTypeName(kFormatZip64), "Zip");
  ExpectSameListing(ours, Parse7z(Sh("7zz l ../script64.zip")));
  // The central directory tells the packed size.
  const Listed* readme = Find(ours, "Docs/ReadMe.txt");
  ASSERT_NE(readme, nullptr);
  EXPECT_LT(readme->packed, readme->unpacked / 2);
  EXPECT_GT(readme->packed, 0u);
  ExpectMembersExtract(Out("script64.zip"), kFormatZip64, ours);

  // zip -fz's own archive is the ZIP reader's; behind a script its ZIP64 records point wrong:
  // still taken for a ZIP, whose listing fails with libarchive's words.
  Sh("zip -q -r -fz ../plain64.zip .");
  EXPECT_EQ(DetectArchive(Out("plain64.zip")), kFormatZip);
  test::WriteFile(Out("shifted64.zip"), "#!/bin/sh\nexit 0\n" + test::ReadFile(Out("plain64.zip")));
  EXPECT_EQ(DetectArchive(Out("shifted64.zip")), kFormatZip64);
  std::unique_ptr<Collection> root;
  const ArchiveStatus shifted = ReadArchive(kFormatZip64, Out("shifted64.zip"), &root);
  EXPECT_EQ(shifted, ArchiveResult::kReadError);
  EXPECT_FALSE(shifted.reason.empty());
}

// --- RAR 5, written here.

TEST(ModernArchiveTest, Rar5WrittenHereIsListedAndExtracted) {
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  const std::string readme = "Hello from a RAR 5 archive.\n";
  const std::string bytes = Rar5Archive({
      {"Docs", "", 1700000000, true},
      {"Docs/ReadMe.txt", readme, 1700000101},
      {"Docs/Deep/inner.bin", std::string(300, '\x01'), 1600000000},
      {"top.txt", "top\n", 1700000200},
      // Compressed: 100 bytes stand for 1,000; the header says so, the data is no real stream.
      {"packed.bin", std::string(100, 'z'), 1700000300, false, 1000, 3},
  });
  EXPECT_EQ(DetectBytes(bytes), kFormatRar5);
  EXPECT_EQ(ArchiveTypeName(kFormatRar5), "Rar5");
  const Read r = ReadBytes(kFormatRar5, bytes);
  ASSERT_EQ(r.result, ArchiveResult::kDone) << r.result.reason;
  const std::vector<Listed> ours = Flat(r.root);
  EXPECT_EQ(Paths(ours),
            (std::vector<std::string>{"D Docs", "F Docs/ReadMe.txt", "D Docs/Deep",
                                      "F Docs/Deep/inner.bin", "F top.txt", "F packed.bin"}));
  const Listed* file = Find(ours, "Docs/ReadMe.txt");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->unpacked, readme.size());
  EXPECT_EQ(file->packed, readme.size());
  EXPECT_EQ(file->stamp, PackedLocalTime(1700000101));
  const Listed* packed = Find(ours, "packed.bin");
  ASSERT_NE(packed, nullptr);
  EXPECT_EQ(packed->unpacked, 1000u);
  EXPECT_EQ(packed->packed, 100u);

  ScratchDir into;
  const ModernExtraction x = ExtractBytes(bytes, kFormatRar5, *file, into.path());
  ASSERT_TRUE(x.ok()) << ModernExtractionNotice(x);
  EXPECT_EQ(test::ReadFile(into.File("Docs/ReadMe.txt")), readme);
  // The member that is no real compressed stream fails with libarchive's reason and leaves
  // nothing behind.
  const ModernExtraction bad = ExtractBytes(bytes, kFormatRar5, *packed, into.path());
  EXPECT_EQ(bad.status, ArchiveResult::kReadError);
  EXPECT_FALSE(bad.status.reason.empty());
  EXPECT_NE(ModernExtractionNotice(bad).find(bad.status.reason.substr(0, 10)), std::string::npos);
  EXPECT_FALSE(into.Exists("packed.bin"));
}

TEST(ModernArchiveTest, Rar5CutOrDamagedOrEncrypted) {
  const std::string bytes = Rar5Archive({
      {"Docs", "", 1700000000, true},
      {"Docs/ReadMe.txt", std::string(2000, 'r'), 1700000101},
      {"top.txt", "top\n", 1700000200},
  });
  // Cut inside the data of the first file: still RAR 5, the listing fails with a reason.
  const std::string cut = bytes.substr(0, 200);
  EXPECT_EQ(DetectBytes(cut), kFormatRar5);
  const Read r = ReadBytes(kFormatRar5, cut);
  EXPECT_NE(r.result, ArchiveResult::kDone);
  EXPECT_EQ(r.root, nullptr);
  EXPECT_FALSE(r.result.reason.empty());
  // No end header: every member is still listed.
  const Read open_end =
      ReadBytes(kFormatRar5, Rar5Archive({{"a.txt", std::string(100, 'a'), 1700000000},
                                          {"b.txt", std::string(100, 'b'), 1700000000}},
                                         false));
  EXPECT_EQ(Paths(Flat(open_end.root)), (std::vector<std::string>{"F a.txt", "F b.txt"}));
  // A signature whose main header fails its CRC is nothing we know.
  std::string damaged = bytes;
  damaged[13] ^= 0x40;
  EXPECT_EQ(DetectBytes(damaged), kNotArchive);
  EXPECT_EQ(DetectBytes(bytes.substr(0, 8)), kNotArchive);

  // An encrypted member is listed; extracting it gives libarchive's words.
  Rar5Member secret{"secret.txt", std::string(32, 's'), 1700000000};
  secret.encrypted = true;
  const std::string locked = Rar5Archive({secret});
  const Read l = ReadBytes(kFormatRar5, locked);
  ASSERT_EQ(l.result, ArchiveResult::kDone) << l.result.reason;
  const std::vector<Listed> ours = Flat(l.root);
  ASSERT_EQ(ours.size(), 1u);
  ScratchDir into;
  const ModernExtraction x = ExtractBytes(locked, kFormatRar5, ours[0], into.path());
  EXPECT_EQ(x.status, ArchiveResult::kEncrypted);
  EXPECT_FALSE(x.status.reason.empty());
  EXPECT_NE(ModernExtractionNotice(x).find("Encrypted"), std::string::npos);
  EXPECT_FALSE(into.Exists("secret.txt"));
}

// --- Hostile members.

TEST(ModernArchiveTest, HostileMembersAreListedButNeverWrittenOutside) {
  ScratchDir outside;
  const std::string tar = TarArchive({
      {"../escape.txt", "up\n", 1700000000},
      {"/tmp/absolute.txt", "abs\n", 1700000000},
      {"sub/../../escape2.txt", "up2\n", 1700000000},
      {"link", "", 1700000000, '2', outside.path()},
      {"real.txt", "real data\n", 1700000000},
      {"hard.txt", "", 1700000000, '1', "real.txt"},
      {"lost.txt", "", 1700000000, '1', "nowhere.txt"},
      {"fifo", "", 1700000000, '6'},
      {"-rf", "dash\n", 1700000000},
      {"./a/./b//c.txt", "c\n", 1700000000},
  });
  ASSERT_EQ(DetectBytes(tar), kFormatTar);
  const Read r = ReadBytes(kFormatTar, tar);
  ASSERT_EQ(r.result, ArchiveResult::kDone) << r.result.reason;
  const std::vector<Listed> ours = Flat(r.root);
  auto entry = [&](const std::string& stored) {
    for (const Listed& l : ours) {
      if (!l.dir && l.stored_path == stored) return l;
    }
    ADD_FAILURE() << stored << " is not listed";
    return Listed{};
  };
  ScratchDir into;
  using S = ArchiveResult;
  const struct {
    const char* stored;
    S status;
  } cases[] = {
      {"../escape.txt", S::kUnsafeName},
      {"/tmp/absolute.txt", S::kUnsafeName},
      {"sub/../../escape2.txt", S::kUnsafeName},
      {"link", S::kLink},
      {"lost.txt", S::kLink},
      {"fifo", S::kNotRegular},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    const ModernExtraction x = ExtractBytes(tar, kFormatTar, entry(c.stored), into.path());
    EXPECT_EQ(x.status, c.status);
    EXPECT_FALSE(ModernExtractionNotice(x).empty());
  }
  std::vector<DirectoryEntry> left;
  ASSERT_TRUE(ListDirectory(into.path(), left));
  EXPECT_TRUE(left.empty());
  EXPECT_FALSE(test::ScratchDir().Exists("../escape.txt"));

  // A hard link gives the data of the file it names; a name with a dash is only a name;
  // "." parts and double separators are left out of the written path.
  const ModernExtraction hard = ExtractBytes(tar, kFormatTar, entry("hard.txt"), into.path());
  ASSERT_TRUE(hard.ok()) << ModernExtractionNotice(hard);
  EXPECT_EQ(test::ReadFile(into.File("hard.txt")), "real data\n");
  struct stat st {};
  ASSERT_EQ(lstat(into.File("hard.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_nlink, 1u);
  const ModernExtraction dash = ExtractBytes(tar, kFormatTar, entry("-rf"), into.path());
  ASSERT_TRUE(dash.ok());
  EXPECT_EQ(test::ReadFile(into.File("-rf")), "dash\n");
  const ModernExtraction dotted =
      ExtractBytes(tar, kFormatTar, entry("./a/./b//c.txt"), into.path());
  ASSERT_TRUE(dotted.ok());
  EXPECT_EQ(dotted.path, "a/b/c.txt");
  EXPECT_EQ(test::ReadFile(into.File("a/b/c.txt")), "c\n");

  // Nothing that is already there is replaced or followed: a file of the name, a link in
  // place of the file, a link in place of a directory on the way.
  const ModernExtraction again = ExtractBytes(tar, kFormatTar, entry("real.txt"), into.path());
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(ExtractBytes(tar, kFormatTar, entry("real.txt"), into.path()).status, S::kExists);
  ScratchDir planted;
  ASSERT_EQ(symlink(outside.File("victim.txt").c_str(), planted.File("real.txt").c_str()), 0);
  ASSERT_EQ(symlink(outside.path().c_str(), planted.File("a").c_str()), 0);
  EXPECT_EQ(ExtractBytes(tar, kFormatTar, entry("real.txt"), planted.path()).status, S::kExists);
  EXPECT_EQ(ExtractBytes(tar, kFormatTar, entry("./a/./b//c.txt"), planted.path()).status,
            S::kWriteError);
  std::vector<DirectoryEntry> victims;
  ASSERT_TRUE(ListDirectory(outside.path(), victims));
  EXPECT_TRUE(victims.empty());

  // A member that is not in the archive with that date and size.
  Listed stale = entry("real.txt");
  stale.stamp ^= 2;
  EXPECT_EQ(ExtractBytes(tar, kFormatTar, stale, into.path()).status, S::kNotFound);
}

// --- Detection keeps the five.

TEST(ModernArchiveTest, DetectionComesAfterTheFiveAndNeedsSoundHeaders) {
  // A tar is a tar only with its magic and a correct checksum.
  const std::string tar = TarArchive({{"ReadMe.txt", "x", 1700000000}});
  EXPECT_EQ(DetectBytes(tar), kFormatTar);
  std::string bad_sum = tar;
  bad_sum[0] = 'Q';
  EXPECT_EQ(DetectBytes(bad_sum), kNotArchive);
  std::string no_magic = tar;
  no_magic[257] = 'x';
  EXPECT_EQ(DetectBytes(no_magic), kNotArchive);
  // A 7z signature with a wrong start-header CRC.
  std::string seven("7z\xBC\xAF\x27\x1C\x00\x04", 8);
  seven += std::string(24, '\0');
  EXPECT_EQ(DetectBytes(seven), kNotArchive);
  // A gzip stream of random bytes.
  EXPECT_EQ(DetectBytes(std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03garbage", 18)),
            kNotArchive);
  // The five answer first: an old RAR keeps its code, and the new codes have their names.
  EXPECT_EQ(DetectBytes(test::RarArchive({{"a", "a", 0}})), kFormatRar);
  const std::map<int, std::string> names = {
      {kFormatRar5, "Rar5"}, {kFormat7z, "7z"},   {kFormatTar, "Tar"}, {kFormatTgz, "Tgz"},
      {kFormatTxz, "Txz"},   {kFormatTbz, "Tbz"}, {kFormatTzs, "Tzs"}, {kFormatZip64, "Zip"}};
  for (const auto& [code, name] : names) {
    EXPECT_TRUE(IsModernFormat(code));
    EXPECT_EQ(ArchiveTypeName(code), name);
    EXPECT_NE(ReaderFor(code), nullptr);
  }
  EXPECT_FALSE(IsModernFormat(kFormatHa));
  EXPECT_EQ(ReaderFor(kLastFormat + 1), nullptr);
  // A reader asked about bytes of another format says so.
  EXPECT_EQ(ReadBytes(kFormat7z, tar).result, ArchiveResult::kNotFormat);
}

TEST(ModernArchiveTest, OnlyRegularFilesAreOpened) {
  ScratchDir dir;
  const std::string fifo = dir.File("pipe.tar.xz");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::unique_ptr<Collection> root;
  // Nothing hangs: nobody writes to the FIFO.
  EXPECT_EQ(DetectArchive(fifo), kNotArchive);
  EXPECT_EQ(ReadArchive(kFormatTxz, fifo, &root), ArchiveResult::kOpenError);
  EXPECT_EQ(ReadArchive(kFormat7z, dir.path(), &root), ArchiveResult::kOpenError);
  EXPECT_EQ(root, nullptr);
  const ModernExtraction x = ExtractModernMember(fifo, kFormatTxz, {"a", 0, 0}, dir.path());
  EXPECT_EQ(x.status, ArchiveResult::kOpenError);
}

TEST(ModernArchiveTest, ProgressAndAbortKeepWhatWasRead) {
  std::vector<TarMember> many;
  for (int i = 0; i < 120; ++i) many.push_back({"f" + std::to_string(i), "x", 1700000000});
  const std::string tar = TarArchive(many);
  int calls = 0;
  const Read all = ReadBytes(kFormatTar, tar, [&](std::uint64_t done, std::uint64_t total) {
    EXPECT_LE(done, total);
    EXPECT_EQ(total, tar.size());
    ++calls;
    return false;
  });
  ASSERT_EQ(all.result, ArchiveResult::kDone);
  EXPECT_EQ(Flat(all.root).size(), 120u);
  EXPECT_EQ(calls, 2);  // before the 51st and the 101st header
  const Read stopped =
      ReadBytes(kFormatTar, tar, [](std::uint64_t, std::uint64_t) { return true; });
  ASSERT_EQ(stopped.result, ArchiveResult::kDone);
  EXPECT_EQ(Flat(stopped.root).size(), 50u);
}

TEST(ModernArchiveTest, CutAndDamagedInputIsHandled) {
  std::vector<std::string> samples = {
      Rar5Archive({{"Docs", "", 1700000000, true}, {"Docs/a.txt", "abc", 1700000000}}),
      TarArchive({{"d/", "", 1700000000, '5'}, {"d/a.txt", std::string(700, 'a'), 1700000000}}),
  };
  std::mt19937 rng(3);
  for (const std::string& sample : samples) {
    for (std::size_t n = 0; n <= sample.size(); n += 7) {
      const std::string cut = sample.substr(0, n);
      MemoryArchiveSource source = Source(cut);
      const int format = DetectArchiveIn(source);
      ASSERT_GE(format, kNotArchive);
      ASSERT_LE(format, kLastFormat);
      if (IsModernFormat(format)) {
        std::unique_ptr<Collection> root;
        const ArchiveStatus result = ReaderFor(format)(source, &root, false, {});
        EXPECT_TRUE(result == ArchiveResult::kDone || result == ArchiveResult::kReadError)
            << result.reason;
        EXPECT_EQ(root != nullptr, result == ArchiveResult::kDone);
      }
    }
    for (int i = 0; i < 200; ++i) {
      std::string damaged = sample;
      for (int k = 0; k < 3; ++k) damaged[rng() % damaged.size()] = static_cast<char>(rng());
      MemoryArchiveSource source = Source(damaged);
      const int format = DetectArchiveIn(source);
      if (!IsModernFormat(format)) continue;
      std::unique_ptr<Collection> root;
      const ArchiveStatus result = ReaderFor(format)(source, &root, false, {});
      EXPECT_NE(result, ArchiveResult::kNotFormat);
    }
  }
}

}  // namespace
}  // namespace kelmo
