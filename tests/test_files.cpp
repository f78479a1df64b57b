/*
 * Runs the DOS-style file layer against real files: packed times, wildcard searches, path lookup,
 * directories, text and binary files, a limited pool of text slots and the national table file.
 * Files are made in a ScratchDir, and InDir is added where relative names matter. A call reports
 * failure by its result, and LastError() then tells why, so it is read before the next call can
 * change it. The open search, the slots in use and the national tables are shared by the whole
 * process, which is why some tests check or restore them.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "console/files.h"
#include "console/national_file.h"
#include "console/system.h"
#include "console/text.h"
#include "support/test_support.h"

namespace kelmo {
namespace {

using test::InDir;
using test::ScratchDir;

// Walks a complete search and returns the names in the order found. The closing check holds on
// both ways out of the loop: when StartSearch finds nothing, and when NextMatch runs out, the
// record must no longer own an open search.
std::vector<std::string> Names(const std::string& pattern, std::uint32_t attr) {
  std::vector<std::string> names;
  TSearchRecX rec;
  for (bool ok = StartSearch(pattern, attr, rec); ok; ok = NextMatch(rec)) {
    names.push_back(rec.name);
  }
  EXPECT_FALSE(rec.searching());
  return names;
}

TEST(DosTime, PackAndUnpack) {
  const DosDateTime end_of_1999{1999, 12, 31, 23, 59, 58};
  const std::uint32_t packed = PackDosTime(end_of_1999);
  // The high half is the date: years since 1980 times 512, plus month times 32, plus day, here 19
  // * 512 + 12 * 32 + 31 = 10143.
  EXPECT_EQ(packed >> 16, (1999u - 1980u) * 512u + 12u * 32u + 31u);
  // The low half is the time. Seconds are stored in steps of two, so 58 becomes 29, and the sum is
  // 47104 + 1888 + 29 = 49021.
  EXPECT_EQ(packed & 0xFFFFu, 23u * 2048u + 59u * 32u + 29u);
  EXPECT_EQ(UnpackDosTime(packed), end_of_1999);

  // Odd seconds are not representable: they come back one lower.
  const DosDateTime odd{2024, 2, 29, 7, 5, 59};
  DosDateTime even = odd;
  even.second = 58;
  EXPECT_EQ(UnpackDosTime(PackDosTime(odd)), even);
  // A default value is 1980-01-01 00:00:00, not all zeros: 0x0021 is year 0, month 1 (32) and day
  // 1.
  EXPECT_EQ(PackDosTime(DosDateTime{}), 0x00210000u);
}

TEST(DosTime, FileTimesAreLocalAndHeldInRange) {
  std::tm tm{};
  tm.tm_year = 2003 - 1900;
  tm.tm_mon = 5;
  tm.tm_mday = 17;
  tm.tm_hour = 14;
  tm.tm_min = 30;
  tm.tm_sec = 44;
  // Minus one lets mktime work out whether summer time applies, so 14:30 survives the trip through
  // local time in zones that shift their clocks in June.
  tm.tm_isdst = -1;
  const std::time_t t = mktime(&tm);
  EXPECT_EQ(UnpackDosTime(PackedLocalTime(t)), (DosDateTime{2003, 6, 17, 14, 30, 44}));
  // 3650 days before 1970 falls in 1960, which the packed form cannot hold, so the result is the
  // default date at the low end of the range.
  EXPECT_EQ(UnpackDosTime(PackedLocalTime(0 - 86400 * 3650)), DosDateTime{});
}

// Sets up one directory whose entries differ by attribute and letter case: plain files, a dot
// file, a subdirectory, a FIFO and a file without write permission. The expected lists below name
// every visible entry, so adding one here changes them.
class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Write("b.txt", "bb");
    dir.Write("A.TXT", "a");
    dir.Write("c.zip", "ccc");
    dir.Write(".hidden", "h");
    dir.Write("sub/inner.txt", "i");
    ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0600), 0);
    dir.Write("locked.txt", "l");
    ASSERT_EQ(chmod(dir.File("locked.txt").c_str(), 0444), 0);
  }
  std::string P(const std::string& mask) const { return dir.path() + "/" + mask; }
  ScratchDir dir;
};

TEST_F(SearchTest, AttributeMaskSelectsEntries) {
  // Attribute 0 still returns the read-only file, but leaves out the dot file, the directories and
  // the FIFO. Names are expected in sorted order, not in the order the directory happens to hold
  // them.
  EXPECT_EQ(Names(P("*.*"), 0),
            (std::vector<std::string>{"A.TXT", "b.txt", "c.zip", "locked.txt"}));
  // The mask "*.*" also matches names without a dot, such as "sub". Asking for directories adds
  // them to the plain files instead of replacing those.
  EXPECT_EQ(Names(P("*.*"), kAttrDirectory),
            (std::vector<std::string>{".", "..", "A.TXT", "b.txt", "c.zip", "locked.txt", "sub"}));
  EXPECT_EQ(Names(P("*.*"), kAttrAll),
            (std::vector<std::string>{".", "..", ".hidden", "A.TXT", "b.txt", "c.zip", "locked.txt",
                                      "pipe", "sub"}));
  // Masks ignore letter case, so "*.TXT" finds b.txt too. In the next check "?" stands for one
  // character, which drops locked.txt.
  EXPECT_EQ(Names(P("*.TXT"), 0), (std::vector<std::string>{"A.TXT", "b.txt", "locked.txt"}));
  EXPECT_EQ(Names(P("?.*"), 0), (std::vector<std::string>{"A.TXT", "b.txt", "c.zip"}));
  // A DOS path written with backslashes finds the same.
  EXPECT_EQ(Names(dir.path() + "\\sub\\*.*", 0), (std::vector<std::string>{"inner.txt"}));
}

TEST_F(SearchTest, RecordFields) {
  // Fixes the modification time so that the record's time can be compared exactly; both sides go
  // through the same local time conversion.
  struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};  // 2001-09-09
  ASSERT_EQ(utimes(dir.File("c.zip").c_str(), times), 0);
  TSearchRecX rec;
  ASSERT_TRUE(StartSearch(P("c.zip"), 0, rec));
  EXPECT_EQ(LastError(), 0u);
  EXPECT_EQ(rec.name, "c.zip");
  EXPECT_EQ(rec.size, 3u);
  EXPECT_EQ(rec.attr, kAttrArchive);
  EXPECT_EQ(rec.time, PackedLocalTime(1000000000));
  // A name without wildcards has one match, so the second step ends the search with "no more
  // files", not "file not found".
  EXPECT_FALSE(NextMatch(rec));
  EXPECT_EQ(LastError(), kErrorNoMoreFiles);

  // Regular files carry the archive bit, with read-only or hidden added to it; the directory and
  // the FIFO do not carry it.
  struct Case {
    const char* name;
    std::uint32_t attr;
  } cases[] = {{"locked.txt", kAttrArchive | kAttrReadOnly},
               {".hidden", kAttrArchive | kAttrHidden},
               {"sub", kAttrDirectory},
               {"pipe", kAttrSystem}};
  for (const Case& c : cases) EXPECT_EQ(FileAttributes(P(c.name)), c.attr) << c.name;
  // A missing name gives the special value kNoAttributes, and the reason is left in LastError().
  EXPECT_EQ(FileAttributes(P("missing")), kNoAttributes);
  EXPECT_EQ(LastError(), kErrorFileNotFound);
}

TEST_F(SearchTest, FailuresSetLastError) {
  TSearchRecX rec;
  // Three causes give three codes: no name fits the mask, the directory itself is missing, or a
  // name fits but its attributes rule it out.
  EXPECT_FALSE(StartSearch(P("*.arj"), kAttrAll, rec));
  EXPECT_EQ(LastError(), kErrorFileNotFound);
  EXPECT_FALSE(StartSearch(P("nodir/*.*"), kAttrAll, rec));
  EXPECT_EQ(LastError(), kErrorPathNotFound);
  // The only match is a directory, which attribute 0 excludes.
  EXPECT_FALSE(StartSearch(P("sub"), 0, rec));
  EXPECT_EQ(LastError(), kErrorNoMoreFiles);
  EXPECT_TRUE(StartSearch(P("sub"), kAttrDirectory, rec));
  // The search stays open after its last match; it is the failing NextMatch that closes it.
  EXPECT_TRUE(rec.searching());
  EXPECT_FALSE(NextMatch(rec));
  EXPECT_FALSE(rec.searching());
  EXPECT_EQ(LastError(), kErrorNoMoreFiles);
}

TEST_F(SearchTest, OneSearchOpenAtATime) {
  TSearchRecX first;
  TSearchRecX second;
  ASSERT_TRUE(StartSearch(P("*.*"), kAttrAll, first));
  ASSERT_TRUE(first.searching());
  // FileExists does not disturb the open search...
  EXPECT_TRUE(FileExists(P("b.txt")));
  // FileExists takes wildcards as well as plain names.
  EXPECT_TRUE(FileExists(P("*.zip")));
  EXPECT_FALSE(FileExists(P("*.rar")));
  EXPECT_TRUE(first.searching());
  // ...but a new search ends it.
  ASSERT_TRUE(StartSearch(P("*.*"), kAttrAll, second));
  EXPECT_FALSE(first.searching());
  // A record whose search was ended by another one gets no further entries, and must not continue
  // the newer search.
  EXPECT_FALSE(NextMatch(first));
  // A copy holds the entry only.
  const TSearchRecX copy = second;
  EXPECT_EQ(copy.name, second.name);
  EXPECT_FALSE(copy.searching());
  EXPECT_TRUE(second.searching());
}

TEST(SearchPath, NameItselfThenEachDirectory) {
  ScratchDir dir;
  dir.Write("A/other", "");
  dir.Write("B/CMD.EXE", "");
  dir.Write("C/CMD.EXE/x", "");  // a directory of that name does not count
  InDir in(dir.path());
  // A lacks the file and C holds a directory of that name, so the third entry of the list supplies
  // the result.
  EXPECT_EQ(SearchPath("CMD.EXE", "A;C;B"), "B/CMD.EXE");
  EXPECT_EQ(LastError(), 0u);
  // A backslash at the end of a list entry is accepted and does not double the separator in the
  // result.
  EXPECT_EQ(SearchPath("CMD.EXE", "A\\;B\\"), "B/CMD.EXE");
  // A colon separates entries just as a semicolon does.
  EXPECT_EQ(SearchPath("CMD.EXE", "/nonexistent:" + dir.path() + "/B").str(),
            dir.path() + "/B/CMD.EXE");
  EXPECT_EQ(SearchPath("CMD.EXE", "A;C"), "");
  EXPECT_EQ(LastError(), kErrorFileNotFound);
  dir.Write("CMD.EXE", "");
  // With the file now in the working directory, the bare name wins over the copy in B and comes
  // back without a directory.
  EXPECT_EQ(SearchPath("CMD.EXE", "A;B"), "CMD.EXE");
}

// Unlike SearchPath, a bare program name is not looked up in the working directory, and a file
// counts only with execute permission.
TEST(SearchProgram, OnlyListedDirectoriesAndExecutables) {
  ScratchDir dir;
  dir.Write("unzip", "#!/bin/sh\n");  // a file that arrived in the working directory
  ASSERT_EQ(chmod(dir.File("unzip").c_str(), 0755), 0);
  dir.Write("bin1/unzip", "not a program");
  dir.Write("bin2/unzip", "#!/bin/sh\n");
  ASSERT_EQ(chmod(dir.File("bin2/unzip").c_str(), 0755), 0);
  InDir in(dir.path());
  // The file in bin1 has no execute bit, so the lookup passes over it and goes on to bin2.
  EXPECT_EQ(SearchProgram("unzip", dir.path() + "/bin1:" + dir.path() + "/bin2").str(),
            dir.path() + "/bin2/unzip");
  EXPECT_EQ(SearchProgram("unzip", dir.path() + "/bin1"), "");
  // A name that contains a slash is tested as it stands, with no list needed, but it must still be
  // executable: bin1/unzip is refused.
  EXPECT_EQ(SearchProgram("./unzip", ""), "./unzip");
  EXPECT_EQ(SearchProgram("bin1/unzip", ""), "");
}

TEST(DiskFigures, FromTheWorkingDirectory) {
  const std::int64_t size = DiskSizeBytes(0);
  const std::int64_t free = DiskFreeBytes(3);
  EXPECT_GT(size, 0);
  EXPECT_GE(free, 0);
  // Size was asked with 0 and free space with 3, so this comparison relies on both numbers meaning
  // the same disk.
  EXPECT_LE(free, size);
}

TEST(Directories, MakeDirPathAndChangeDir) {
  ScratchDir dir;
  InDir in(dir.path());
  // The starting directory is taken from getcwd and not from dir.path(), as the two spellings can
  // differ when the path goes through a symbolic link.
  char before[4096];
  ASSERT_TRUE(getcwd(before, sizeof before));
  EXPECT_TRUE(MakeDirPath("a/b/c"));
  // Backslashes and one at the end are accepted. a/b exists by now, so just the last level is new.
  EXPECT_TRUE(MakeDirPath("a\\b\\d\\"));
  EXPECT_TRUE(MakeDirPath(dir.path() + "/abs/x/"));
  EXPECT_TRUE(dir.Exists("a/b/c") && dir.Exists("a/b/d") && dir.Exists("abs/x"));
  EXPECT_TRUE(MakeDirPath("a/b"));  // already there
  dir.Write("file", "");
  // A regular file in the middle of the path cannot be passed through, so the call fails.
  EXPECT_FALSE(MakeDirPath("file/sub"));
  EXPECT_EQ(GetDir(0).str(), before);

  // An empty path counts as success and leaves the working directory as it was.
  EXPECT_TRUE(ChangeDir(""));
  EXPECT_EQ(GetDir().str(), before);
  EXPECT_TRUE(ChangeDir("a\\b\\"));
  EXPECT_EQ(GetDir().str(), std::string(before) + "/a/b");
  EXPECT_FALSE(ChangeDir("missing"));
  EXPECT_TRUE(ChangeDir("/"));
  EXPECT_EQ(GetDir(), "/");
  // No drive letters exist here, so both lists are empty.
  EXPECT_EQ(DriveList(), "");
  EXPECT_EQ(NetDriveList(), "");
}

TEST(TextFile, ReadsEveryLineEndStyle) {
  ScratchDir dir;
  const std::string long_line(300, 'x');
  dir.Write("mixed.txt", "dos\r\nunix\nmac\rlast");
  // After "a" come three empty lines, ended by LF, CR LF and a lone CR. Taking the CR LF pair as
  // two line ends would give a fourth.
  dir.Write("empty-lines.txt", "a\n\n\r\n\rb\n");
  // The line is cut to 255 characters for a Text, and the other 45 are skipped instead of turning
  // up as the next line.
  dir.Write("long.txt", long_line + "\nnext\n");
  dir.Write("ctrlz.txt", "one\r\ntwo\r\n\x1A junk after the end\r\n");
  struct Case {
    const char* file;
    std::vector<std::string> lines;
  } cases[] = {
      {"mixed.txt", {"dos", "unix", "mac", "last"}},
      {"empty-lines.txt", {"a", "", "", "", "b"}},
      {"long.txt", {std::string(255, 'x'), "next"}},
      {"ctrlz.txt", {"one", "two"}},
  };
  for (const Case& c : cases) {
    // The 16-byte buffer forces refills in the middle of the longer files, while 4096 holds each
    // file at once; the lines must be the same.
    for (std::size_t buffer : {16, 4096}) {  // line ends split across buffer refills
      TextFile f;
      f.SetBufferSize(buffer);
      ASSERT_TRUE(OpenForReading(f, dir.File(c.file))) << c.file;
      std::vector<std::string> lines;
      Text line;
      while (f.ReadLine(line)) lines.push_back(line.str());
      EXPECT_EQ(lines, c.lines) << c.file << " buffer " << buffer;
      EXPECT_TRUE(f.Eof());
    }
  }
  // The whole line when asked for.
  TextFile f;
  ASSERT_TRUE(OpenForReading(f, dir.File("long.txt")));
  std::string whole;
  // Reading into a std::string has no 255 limit, unlike reading into a Text.
  ASSERT_TRUE(f.ReadLine(whole));
  EXPECT_EQ(whole, long_line);
}

// Fifteen letters and the CR fill the buffer, so the LF arrives with the next refill. If the
// reader forgot that it had just seen a CR, the second line would be empty instead of "b".
TEST(TextFile, SplitCrLfAtBufferBoundaryIsOneLineEnd) {
  ScratchDir dir;
  dir.Write("split.txt", std::string(15, 'a') + "\r\nb\r\n");  // CR is byte 16, LF byte 17
  TextFile f;
  f.SetBufferSize(16);
  ASSERT_TRUE(OpenForReading(f, dir.File("split.txt")));
  Text line;
  ASSERT_TRUE(f.ReadLine(line));
  EXPECT_EQ(line.str(), std::string(15, 'a'));
  ASSERT_TRUE(f.ReadLine(line));
  EXPECT_EQ(line, "b");
  EXPECT_FALSE(f.ReadLine(line));
}

TEST(TextFile, WriteAppendAndFailures) {
  ScratchDir dir;
  TextFile f;
  f.Assign(dir.File("out.lst"));
  ASSERT_TRUE(CreateText(f));
  ASSERT_TRUE(f.WriteLine("first"));
  ASSERT_TRUE(CloseFile(f));
  ASSERT_TRUE(OpenAppend(f));
  // CR LF is the line end by default. The change affects lines written from here on, so the file
  // ends up with both styles.
  f.SetLineEnd("\n");
  ASSERT_TRUE(f.WriteLine("second"));
  ASSERT_TRUE(CloseFile(f));
  EXPECT_EQ(dir.Read("out.lst"), "first\r\nsecond\n");

  TextFile bad;
  EXPECT_FALSE(OpenForReading(bad, dir.File("missing.txt")));
  EXPECT_EQ(LastError(), kErrorFileNotFound);
  // A directory cannot be read as text. The exact code is left open; it just has to be nonzero.
  EXPECT_FALSE(OpenForReading(bad, dir.path()));
  EXPECT_NE(LastError(), 0u);

  // A full disk is reported by the write or the close, never lost.
  TextFile full;
  full.Assign("/dev/full");
  ASSERT_TRUE(CreateText(full));
  // A buffered write may succeed and the error appear at the close, so a caller must look at both
  // results.
  const bool written = full.WriteLine("lost?");
  const bool closed = CloseFile(full);
  EXPECT_FALSE(written && closed);
  EXPECT_EQ(LastError(), kErrorDiskFull);

  // The closed file still knows its name, so it can be erased by the object; the other form takes
  // a path.
  EXPECT_TRUE(EraseFile(f));
  EXPECT_FALSE(dir.Exists("out.lst"));
  EXPECT_FALSE(EraseFile(dir.File("out.lst")));
  EXPECT_EQ(LastError(), kErrorFileNotFound);
}

TEST(BinaryFile, BlocksPositionsAndExclusiveCreate) {
  ScratchDir dir;
  BinaryFile f;
  // The record size is 4, so counts, sizes and positions are in records: two records are the 8
  // bytes "01234567", and Seek(1) goes to byte 4.
  ASSERT_TRUE(CreateBinary(f, dir.File("data.bin"), 4));
  const char bytes[] = "0123456789";
  std::size_t moved = 0;
  EXPECT_TRUE(WriteBlock(f, bytes, 2, &moved));
  EXPECT_EQ(moved, 2u);
  EXPECT_EQ(f.Size(), 2);
  ASSERT_TRUE(f.Seek(1));
  char back[8] = {};
  EXPECT_FALSE(ReadBlock(f, back, 2, &moved));  // only one record left
  EXPECT_EQ(moved, 1u);
  EXPECT_EQ(std::string(back, 4), "4567");
  EXPECT_EQ(LastError(), 0u);  // short, but no error
  ASSERT_TRUE(CloseFile(f));

  BinaryFile g;
  // Creating a new file refuses a name already in use and leaves its contents alone.
  EXPECT_FALSE(CreateBinaryNew(g, dir.File("data.bin"), 1));
  EXPECT_EQ(LastError(), kErrorFileExists);
  EXPECT_EQ(dir.Read("data.bin"), "01234567");  // untouched
  EXPECT_TRUE(CreateBinaryNew(g, dir.File("new.msg"), 1));
  EXPECT_FALSE(OpenBinaryForReading(g, dir.File("missing"), 1, 0));
}

// Builds a zero-filled file with the "MZ" mark and two little-endian words: the bytes used in the
// last page at offset 2 and the number of 512-byte pages at offset 4.
std::string ExeHeader(std::uint16_t last_page_bytes, std::uint16_t pages, std::size_t size) {
  std::string s(size, '\0');
  s[0] = 'M';
  s[1] = 'Z';
  s[2] = static_cast<char>(last_page_bytes & 0xFF);
  s[3] = static_cast<char>(last_page_bytes >> 8);
  s[4] = static_cast<char>(pages & 0xFF);
  s[5] = static_cast<char>(pages >> 8);
  return s;
}

TEST(ExeImageSize, Table) {
  // A last-page count of 0 means a full page: 3 * 512 = 1536. Otherwise the last page counts in
  // part: 512 + 100 = 612. The result is 0 when the file is shorter than that (611), has no pages
  // or is too small for a header. 1250 pages (640000 bytes) are still accepted, 1251 are not.
  struct Case {
    std::uint16_t last, pages;
    std::size_t file_size;
    std::uint32_t image;
  } cases[] = {
      {0, 3, 2000, 1536},   {100, 2, 700, 612},        {100, 2, 611, 0}, {0, 0, 2000, 0},
      {0, 1251, 700000, 0}, {0, 1250, 640000, 640000}, {0, 1, 5, 0},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    dir.Write("sfx.exe", ExeHeader(c.last, c.pages, c.file_size));
    BinaryFile f;
    ASSERT_TRUE(OpenBinaryForReading(f, dir.File("sfx.exe"), 1, 0));
    // Starting at 10 shows that the header is read from the beginning and the old position put
    // back; the 5-byte file is too short for this.
    if (c.file_size > 10) {
      ASSERT_TRUE(f.Seek(10));
    }
    EXPECT_EQ(ExeImageSize(f), c.image) << c.pages << "/" << c.last;
    if (c.file_size > 10) {
      EXPECT_EQ(f.Position(), 10);  // position kept
    }
  }
}

TEST(TextSlots, TwentySixthIsRefused) {
  ScratchDir dir;
  // The pool must be empty at the start; a slot still held by an earlier test would make the loop
  // below run out early.
  ASSERT_EQ(TextSlotsInUse(), 0);
  std::vector<TextSlot> slots;
  for (int i = 0; i < kTextSlots; ++i) {
    TextSlot slot = TakeTextSlot(64);
    ASSERT_TRUE(slot) << i;
    AssignTextSlot(*slot, dir.File("f" + std::to_string(i)));
    ASSERT_TRUE(CreateText(*slot));
    ASSERT_TRUE(slot->WriteLine("line " + std::to_string(i)));
    slots.push_back(std::move(slot));
  }
  EXPECT_EQ(TextSlotsInUse(), kTextSlots);
  TextSlot refused = TakeTextSlot(8);
  EXPECT_FALSE(refused);
  EXPECT_EQ(LastError(), kErrorTooManyOpenFiles);

  ReleaseTextSlot(slots[3]);  // closes the file: its line is on disk
  EXPECT_EQ(dir.Read("f3"), "line 3\r\n");
  // Releasing one slot frees one place, and the slot handed out again comes back closed.
  TextSlot again = TakeTextSlot(8);
  EXPECT_TRUE(again);
  EXPECT_FALSE(again->is_open());
  // Dropping the handles closes their files and writes out what was buffered. Just "again" is
  // left, hence the count of 1.
  slots.clear();
  EXPECT_EQ(dir.Read("f24"), "line 24\r\n");
  EXPECT_EQ(TextSlotsInUse(), 1);
}

class NationalFileTest : public ::testing::Test {
 protected:
  // The tables are global, so they are reset here, even after a failed check, to keep later tests
  // on the defaults.
  void TearDown() override { SetNationalTables(DefaultNationalTables()); }
  // Byte i is 255 - i % 256, so each block of 256 is a reversed table that differs from the
  // defaults and is easy to predict.
  static std::string Bytes(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(255 - i % 256);
    return s;
  }
  ScratchDir dir;
};

TEST_F(NationalFileTest, FullFileReplacesAllThreeTables) {
  dir.Write("national.set", Bytes(768));
  ASSERT_TRUE(LoadNationalFileFrom(dir.path()));
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(National().upper[c], 255 - c);
    EXPECT_EQ(National().lower[c], 255 - c);
    EXPECT_EQ(National().third[c], 255 - c);
  }
  // 'a' is 97, and 255 - 97 = 158, which is 0x9E.
  EXPECT_EQ(UpperText("a"), "\x9E");
}

// The tables lie in the file as upper, lower, third. 300 bytes fill upper and the first 44 entries
// of lower; the rest keeps its defaults.
TEST_F(NationalFileTest, ShortFileReplacesOnlyWhatItHas) {
  dir.Write("national.set", Bytes(300));
  ASSERT_TRUE(LoadNationalFileFrom(dir.path()));
  const NationalTables defaults = DefaultNationalTables();
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(National().upper[c], 255 - c) << c;
    EXPECT_EQ(National().lower[c], c < 44 ? 255 - c : defaults.lower[c]) << c;
    EXPECT_EQ(National().third[c], defaults.third[c]) << c;
  }
}

TEST_F(NationalFileTest, FoundInTheWorkingDirectoryInAnyCaseEvenReadOnly) {
  dir.Write("NATIONAL.SET", Bytes(768));
  ASSERT_EQ(chmod(dir.File("NATIONAL.SET").c_str(), 0444), 0);
  InDir in(dir.path());
  EXPECT_TRUE(LoadNationalFile());
  EXPECT_EQ(National().upper['a'], 255 - 'a');
}

TEST_F(NationalFileTest, MissingFileKeepsDefaults) {
  EXPECT_FALSE(LoadNationalFileFrom(dir.path()));
  EXPECT_EQ(National().upper, DefaultNationalTables().upper);
  EXPECT_EQ(National().lower, DefaultNationalTables().lower);
}

}  // namespace
}  // namespace kelmo
