/*
 * Runs the file layer against real files, links, FIFOs and devices in scratch directories and
 * checks results together with LastError, so a wrong error code fails a test just as a wrong
 * answer does. Most tests walk a table of cases: each round builds its files, makes the call, then
 * reads the disk back independently. The writing tests slip a substitute under the write call
 * through a guard object, and the replacement tests use callbacks and a hook to look at the
 * directory halfway through. Some state is process-wide (working directory, umask, national
 * tables, text slots, the write function and the install hook), so a test that changes it has to
 * put it back. Cases about ownership and permissions need root and fork a child that becomes
 * another user.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/binary_file.h"
#include "base/dir_search.h"
#include "base/directories.h"
#include "base/files.h"
#include "base/national_file.h"
#include "base/replace_file.h"
#include "base/system.h"
#include "base/text.h"
#include "base/text_file.h"
#include "support/test_support.h"

namespace kelmo {
namespace {

using test::InDir;
using test::ScratchDir;

// Runs a search to its end and returns the names in the order found. The callers compare whole
// vectors, so they also pin the order, which is by byte value: ".hidden" before "A.TXT" before
// "b.txt".
std::vector<std::string> Names(const std::string& pattern, std::uint32_t attr) {
  std::vector<std::string> names;
  TSearchRecX rec;
  for (bool ok = StartSearch(pattern, attr, rec); ok; ok = NextMatch(rec)) {
    names.push_back(rec.name);
  }
  // Whichever call returned false, StartSearch or NextMatch, the record must no longer hold an
  // open search.
  EXPECT_FALSE(rec.searching());
  return names;
}

TEST(DosTime, PackAndUnpack) {
  const DosDateTime end_of_1999{1999, 12, 31, 23, 59, 58};
  const std::uint32_t packed = PackDosTime(end_of_1999);
  // The date sits in the high 16 bits as years since 1980 times 512, plus month times 32, plus
  // day; the time sits in the low 16 bits as hour times 2048, plus minute times 32, plus half the
  // seconds. Here 58 seconds are stored as 29, and the date part is 19 * 512 + 12 * 32 + 31 =
  // 10143.
  EXPECT_EQ(packed >> 16, (1999u - 1980u) * 512u + 12u * 32u + 31u);
  EXPECT_EQ(packed & 0xFFFFu, 23u * 2048u + 59u * 32u + 29u);
  EXPECT_EQ(UnpackDosTime(packed), end_of_1999);

  // Odd seconds are not representable: they come back one lower.
  const DosDateTime odd{2024, 2, 29, 7, 5, 59};
  DosDateTime even = odd;
  even.second = 58;
  EXPECT_EQ(UnpackDosTime(PackDosTime(odd)), even);
  // A default DosDateTime is midnight on 1 January 1980: year 0, month 1, day 1 gives 1 * 32 + 1 =
  // 0x21 in the high half and zero in the low half.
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
  // Lets mktime work out whether summer time applies. Since the instant is built from local time
  // and unpacked as local time, the test holds in every time zone; 44 seconds is even and so
  // survives the packing.
  tm.tm_isdst = -1;
  const std::time_t t = mktime(&tm);
  EXPECT_EQ(UnpackDosTime(PackedLocalTime(t)), (DosDateTime{2003, 6, 17, 14, 30, 44}));
  // 3650 days before 1970 lies in January 1960, ahead of the first year the packed form can hold,
  // so the result is the default date and not a wrapped year.
  EXPECT_EQ(UnpackDosTime(PackedLocalTime(0 - 86400 * 3650)), DosDateTime{});
}

// Gives each search test a fresh directory with one entry per attribute: plain, hidden, read-only,
// a directory and a FIFO. Adding an entry here changes the name lists that the tests expect.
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

// With attribute 0 a search yields plain and read-only files; the mask adds directories (with "."
// and ".."), hidden entries and the FIFO. "*.*" also matches names without a dot such as "sub" and
// "pipe", letters match in either case, and "?" stands for a single character, which keeps
// "locked.txt" out of "?.*".
TEST_F(SearchTest, AttributeMaskSelectsEntries) {
  EXPECT_EQ(Names(P("*.*"), 0),
            (std::vector<std::string>{"A.TXT", "b.txt", "c.zip", "locked.txt"}));
  EXPECT_EQ(Names(P("*.*"), kAttrDirectory),
            (std::vector<std::string>{".", "..", "A.TXT", "b.txt", "c.zip", "locked.txt", "sub"}));
  EXPECT_EQ(Names(P("*.*"), kAttrAll),
            (std::vector<std::string>{".", "..", ".hidden", "A.TXT", "b.txt", "c.zip", "locked.txt",
                                      "pipe", "sub"}));
  EXPECT_EQ(Names(P("*.TXT"), 0), (std::vector<std::string>{"A.TXT", "b.txt", "locked.txt"}));
  EXPECT_EQ(Names(P("?.*"), 0), (std::vector<std::string>{"A.TXT", "b.txt", "c.zip"}));
  // A DOS path written with backslashes finds the same.
  EXPECT_EQ(Names(dir.path() + "\\sub\\*.*", 0), (std::vector<std::string>{"inner.txt"}));
}

TEST_F(SearchTest, RecordFields) {
  // A fixed modification time makes the time field predictable. The expectation goes through
  // PackedLocalTime too, so it doesn't depend on the zone the test runs in.
  struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};  // 2001-09-09
  ASSERT_EQ(utimes(dir.File("c.zip").c_str(), times), 0);
  TSearchRecX rec;
  ASSERT_TRUE(StartSearch(P("c.zip"), 0, rec));
  EXPECT_EQ(LastError(), 0u);
  EXPECT_EQ(rec.name, "c.zip");
  EXPECT_EQ(rec.size, 3u);
  EXPECT_EQ(rec.attr, kAttrArchive);
  EXPECT_EQ(rec.time, PackedLocalTime(1000000000));
  // A pattern without wildcards matches once, so the second step ends the search, and this normal
  // end is reported as kErrorNoMoreFiles.
  EXPECT_FALSE(NextMatch(rec));
  EXPECT_EQ(LastError(), kErrorNoMoreFiles);

  struct Case {
    const char* name;
    std::uint32_t attr;
  } cases[] = {{"locked.txt", kAttrArchive | kAttrReadOnly},
               {".hidden", kAttrArchive | kAttrHidden},
               {"sub", kAttrDirectory},
               {"pipe", kAttrSystem}};
  // FileAttributes tells what an entry is without filtering by a mask. Regular files carry the
  // archive bit, combined with read-only or hidden where that applies; the directory and the FIFO
  // don't carry it.
  for (const Case& c : cases) EXPECT_EQ(FileAttributes(P(c.name)), c.attr) << c.name;
  EXPECT_EQ(FileAttributes(P("missing")), kNoAttributes);
  EXPECT_EQ(LastError(), kErrorFileNotFound);
}

// Three failures of StartSearch are kept apart: no name matches (file not found), the directory to
// search doesn't exist (path not found), and a name matches but the attribute mask excludes it (no
// more files).
TEST_F(SearchTest, FailuresSetLastError) {
  TSearchRecX rec;
  EXPECT_FALSE(StartSearch(P("*.arj"), kAttrAll, rec));
  EXPECT_EQ(LastError(), kErrorFileNotFound);
  EXPECT_FALSE(StartSearch(P("nodir/*.*"), kAttrAll, rec));
  EXPECT_EQ(LastError(), kErrorPathNotFound);
  // The only match is a directory, which attribute 0 excludes.
  EXPECT_FALSE(StartSearch(P("sub"), 0, rec));
  EXPECT_EQ(LastError(), kErrorNoMoreFiles);
  EXPECT_TRUE(StartSearch(P("sub"), kAttrDirectory, rec));
  EXPECT_TRUE(rec.searching());
  EXPECT_FALSE(NextMatch(rec));
  EXPECT_FALSE(rec.searching());
  EXPECT_EQ(LastError(), kErrorNoMoreFiles);
}

// Starting a search closes the one before it, even if that belongs to another record: the older
// record then reports no open search and NextMatch on it fails. Code that nests searches has to
// collect the outer names first.
TEST_F(SearchTest, OneSearchOpenAtATime) {
  TSearchRecX first;
  TSearchRecX second;
  ASSERT_TRUE(StartSearch(P("*.*"), kAttrAll, first));
  ASSERT_TRUE(first.searching());
  // FileExists does not disturb the open search...
  EXPECT_TRUE(FileExists(P("b.txt")));
  EXPECT_TRUE(FileExists(P("*.zip")));
  EXPECT_FALSE(FileExists(P("*.rar")));
  EXPECT_TRUE(first.searching());
  // ...but a new search ends it.
  ASSERT_TRUE(StartSearch(P("*.*"), kAttrAll, second));
  EXPECT_FALSE(first.searching());
  EXPECT_FALSE(NextMatch(first));
  // A copy holds the entry only.
  const TSearchRecX copy = second;
  EXPECT_EQ(copy.name, second.name);
  EXPECT_FALSE(copy.searching());
  EXPECT_TRUE(second.searching());
}

// The bare name is tried first, then each listed directory in order. The list may be separated by
// semicolons or colons, and a directory may end in a backslash; the result is joined with a single
// slash either way.
TEST(SearchPath, NameItselfThenEachDirectory) {
  ScratchDir dir;
  dir.Write("A/other", "");
  dir.Write("B/CMD.EXE", "");
  dir.Write("C/CMD.EXE/x", "");  // a directory of that name does not count
  InDir in(dir.path());
  EXPECT_EQ(SearchPath("CMD.EXE", "A;C;B"), "B/CMD.EXE");
  EXPECT_EQ(LastError(), 0u);
  EXPECT_EQ(SearchPath("CMD.EXE", "A\\;B\\"), "B/CMD.EXE");
  EXPECT_EQ(SearchPath("CMD.EXE", "/nonexistent:" + dir.path() + "/B").str(),
            dir.path() + "/B/CMD.EXE");
  EXPECT_EQ(SearchPath("CMD.EXE", "A;C"), "");
  EXPECT_EQ(LastError(), kErrorFileNotFound);
  dir.Write("CMD.EXE", "");
  // Now that the file is also in the working directory, the name itself wins over the copy in B,
  // and it comes back without a directory in front.
  EXPECT_EQ(SearchPath("CMD.EXE", "A;B"), "CMD.EXE");
}

// Unlike SearchPath, the working directory isn't tried for a bare name, and a file without execute
// permission is passed over: bin1/unzip is skipped in favour of bin2/unzip. A name containing a
// slash is not looked up in the list but is still checked for being executable, hence "./unzip" is
// accepted and "bin1/unzip" gives an empty result.
TEST(SearchProgram, OnlyListedDirectoriesAndExecutables) {
  ScratchDir dir;
  dir.Write("unzip", "#!/bin/sh\n");  // a file that arrived in the working directory
  ASSERT_EQ(chmod(dir.File("unzip").c_str(), 0755), 0);
  dir.Write("bin1/unzip", "not a program");
  dir.Write("bin2/unzip", "#!/bin/sh\n");
  ASSERT_EQ(chmod(dir.File("bin2/unzip").c_str(), 0755), 0);
  InDir in(dir.path());
  EXPECT_EQ(SearchProgram("unzip", dir.path() + "/bin1:" + dir.path() + "/bin2").str(),
            dir.path() + "/bin2/unzip");
  EXPECT_EQ(SearchProgram("unzip", dir.path() + "/bin1"), "");
  EXPECT_EQ(SearchProgram("./unzip", ""), "./unzip");
  EXPECT_EQ(SearchProgram("bin1/unzip", ""), "");
}

TEST(DiskFigures, FromTheWorkingDirectory) {
  const std::int64_t size = DiskSizeBytes(0);
  // The two calls pass different drive numbers, yet the comparison below holds only if both answer
  // for the same file system, the one of the working directory.
  const std::int64_t free = DiskFreeBytes(3);
  EXPECT_GT(size, 0);
  EXPECT_GE(free, 0);
  EXPECT_LE(free, size);
}

TEST(Directories, MakeDirPathAndChangeDir) {
  ScratchDir dir;
  InDir in(dir.path());
  char before[4096];
  // Asked of the system instead of taken from dir.path(), because getcwd returns a path with links
  // resolved and the scratch path may contain one.
  ASSERT_TRUE(getcwd(before, sizeof before));
  EXPECT_TRUE(MakeDirPath("a/b/c"));
  EXPECT_TRUE(MakeDirPath("a\\b\\d\\"));
  EXPECT_TRUE(MakeDirPath(dir.path() + "/abs/x/"));
  EXPECT_TRUE(dir.Exists("a/b/c") && dir.Exists("a/b/d") && dir.Exists("abs/x"));
  EXPECT_TRUE(MakeDirPath("a/b"));  // already there
  dir.Write("file", "");
  // A regular file stands where a parent directory is needed, so the path can't be made. The next
  // check shows that none of these calls moved the working directory.
  EXPECT_FALSE(MakeDirPath("file/sub"));
  EXPECT_EQ(GetDir(0).str(), before);

  // An empty name is a successful change to where we already are, not an error.
  EXPECT_TRUE(ChangeDir(""));
  EXPECT_EQ(GetDir().str(), before);
  EXPECT_TRUE(ChangeDir("a\\b\\"));
  EXPECT_EQ(GetDir().str(), std::string(before) + "/a/b");
  EXPECT_FALSE(ChangeDir("missing"));
  EXPECT_TRUE(ChangeDir("/"));
  EXPECT_EQ(GetDir(), "/");
  EXPECT_EQ(DriveList(), "");
  EXPECT_EQ(NetDriveList(), "");
}

// The holder must be created while still in "home", since it remembers the directory current at
// that moment. Both ways back are tried: Restore called by hand inside the block, and the
// destructor at the end of it after a second move away.
TEST(Directories, KeptCurrentDirectoryGoesBackByHandle) {
  ScratchDir dir;
  ASSERT_TRUE(MakeDirPath(dir.File("home")) && MakeDirPath(dir.File("away")));
  InDir in(dir.File("home"));
  // CurrentDirectoryPath is compared with canonical paths throughout, so that a link inside the
  // scratch path can't make equal directories look different.
  const std::string away = std::filesystem::canonical(dir.File("away")).string();
  {
    KeptCurrentDirectory kept;
    EXPECT_TRUE(kept.held());
    ASSERT_TRUE(ChangeDir(away));
    // Renamed while we were away: the old path leads nowhere, the handle still does.
    ASSERT_EQ(std::rename(dir.File("home").c_str(), dir.File("moved").c_str()), 0);
    EXPECT_TRUE(kept.Restore());
    EXPECT_EQ(LastError(), 0u);
    EXPECT_EQ(CurrentDirectoryPath(), std::filesystem::canonical(dir.File("moved")).string());
    ASSERT_TRUE(ChangeDir(away));
  }
  // And again when the holder goes.
  EXPECT_EQ(CurrentDirectoryPath(), std::filesystem::canonical(dir.File("moved")).string());
}

// The names under which a save keeps its backup: a second name, never a copy over a taken one.
TEST(FileNames, LinkFileGivesASecondNameAndNeverReplacesOne) {
  ScratchDir dir;
  InDir in(dir.path());
  dir.Write("table", "old");
  dir.Write("taken", "keep");
  ASSERT_EQ(symlink("table", "link"), 0);

  EXPECT_TRUE(LinkFile("table", "second"));
  EXPECT_EQ(LastError(), 0u);
  // The word struct is required here: the function stat has the same name and hides the type.
  struct stat a {
  }, b{};
  ASSERT_EQ(stat("table", &a), 0);
  ASSERT_EQ(stat("second", &b), 0);
  EXPECT_EQ(a.st_ino, b.st_ino);
  // Same inode and a link count of 2 prove a second name for one file; a copy would have its own
  // inode and leave the count at 1.
  EXPECT_EQ(a.st_nlink, 2u);

  errno = 0;
  EXPECT_FALSE(LinkFile("table", "taken"));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(LastError(), kErrorFileExists);
  EXPECT_EQ(dir.Read("taken"), "keep");

  EXPECT_FALSE(LinkFile("missing", "other"));
  EXPECT_EQ(LastError(), kErrorFileNotFound);
  EXPECT_FALSE(dir.Exists("other"));

  // A link is given a second name itself: what it points to gains no name.
  EXPECT_TRUE(LinkFile("link", "link2"));
  struct stat l {};
  ASSERT_EQ(lstat("link2", &l), 0);
  EXPECT_TRUE(S_ISLNK(l.st_mode));
  ASSERT_EQ(stat("table", &a), 0);
  EXPECT_EQ(a.st_nlink, 2u);
}

TEST(FileNames, PathExistsFollowsLinksAndKnowsNoWildcards) {
  ScratchDir dir;
  InDir in(dir.path());
  dir.Write("file", "x");
  dir.Write("a?b", "x");
  ASSERT_TRUE(MakeDirPath("sub"));
  dir.Write("sub/inner", "x");
  ASSERT_EQ(symlink("file", "to-file"), 0);
  ASSERT_EQ(symlink("nowhere", "dangling"), 0);
  ASSERT_EQ(mkfifo("fifo", 0600), 0);

  struct Case {
    const char* path;
    bool exists;
    std::uint32_t error;
  };
  const Case cases[] = {
      {"file", true, 0},
      {"sub", true, 0},
      {"sub\\inner", true, 0},
      {"to-file", true, 0},
      {"fifo", true, 0},  // asked about, never opened
      {"a?b", true, 0},
      {"dangling", false, kErrorFileNotFound},
      {"missing", false, kErrorFileNotFound},
      {"f*", false, kErrorFileNotFound},  // no pattern: FileExists would find "file"
      {"file/below", false, kErrorPathNotFound},
  };
  for (const Case& c : cases) {
    // A stale code is planted before each call, so the rows expecting 0 prove that a success
    // clears LastError and doesn't merely leave it alone.
    SetLastError(99);
    EXPECT_EQ(PathExists(c.path), c.exists) << c.path;
    EXPECT_EQ(LastError(), c.error) << c.path;
  }
  // NameTaken looks at the link itself, while PathExists just answered no for the same name
  // because it looks at the target. To learn whether a name is free to create, NameTaken is the
  // one to ask.
  EXPECT_TRUE(NameTaken("dangling"));
}

TEST(FileNames, RegularFileModeTakesOnlyARegularFileItself) {
  ScratchDir dir;
  InDir in(dir.path());
  dir.Write("table", "x");
  // The setuid bit is included to show that the reported mode covers all twelve permission bits,
  // 04640 and not just 0640, and leaves out the file type.
  ASSERT_EQ(chmod("table", 04640), 0);
  ASSERT_EQ(symlink("table", "link"), 0);
  ASSERT_TRUE(MakeDirPath("sub"));
  ASSERT_EQ(mkfifo("fifo", 0600), 0);

  unsigned mode = 0;
  EXPECT_TRUE(RegularFileMode("table", mode));
  EXPECT_EQ(LastError(), 0u);
  EXPECT_EQ(mode, 04640u);

  struct Case {
    const char* path;
    std::uint32_t error;
  };
  const Case refused[] = {
      {"link", kErrorAccessDenied},  // even though it leads to a regular file
      {"sub", kErrorAccessDenied},
      {"fifo", kErrorAccessDenied},  // told without waiting for a writer
      {"/dev/null", kErrorAccessDenied},
      {"missing", kErrorFileNotFound},
      {"table/below", kErrorPathNotFound},
  };
  for (const Case& c : refused) {
    // On a refusal the output argument must stay as the caller set it, so a recognisable value
    // goes in before each call.
    mode = 0777;
    EXPECT_FALSE(RegularFileMode(c.path, mode)) << c.path;
    EXPECT_EQ(LastError(), c.error) << c.path;
    EXPECT_EQ(mode, 0777u) << c.path;
  }
}

// Every reader of the program takes its lines from here: the table, Kelmo.Ctl, the -U list,
// KELMO-ED.CTL.
TEST(TextFile, ReadsEveryLineEndStyle) {
  const std::string long_line(300, 'x');
  // Kept as a separate string because a hex escape swallows every hex digit after it: "\x1A"
  // directly followed by "b" in one literal would be read as the single number 0x1AB.
  const std::string z = "\x1A";
  // The rule for Ctrl-Z in these rows: it ends the text only when nothing but further marks and
  // line ends follow up to the end of the file. Otherwise it is an ordinary character, so "x",
  // mark, CR LF, CR LF, "y" gives three lines: "x" with the mark, an empty one, and "y".
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"mixed line ends", "dos\r\nunix\nmac\rlast", {"dos", "unix", "mac", "last"}},
      {"empty lines", "a\n\n\r\n\rb\n", {"a", "", "", "", "b"}},
      {"empty file", "", {}},
      {"one line end", "\r\n", {""}},
      {"last line without an end", "a\r\nb", {"a", "b"}},
      {"overlong line cut", long_line + "\nnext\n", {std::string(255, 'x'), "next"}},
      {"end mark", "one\r\ntwo\r\n" + z, {"one", "two"}},
      {"end mark with line ends and more marks behind it",
       "one\r\n" + z + z + "\r\n" + z + "\n",
       {"one"}},
      {"end mark right behind the last line", "last" + z, {"last"}},
      {"end mark alone", z, {}},
      {"Ctrl-Z with text behind it",
       "one\r\ntwo\r\n" + z + " junk after the end\r\n",
       {"one", "two", z + " junk after the end"}},
      {"Ctrl-Z inside a line",
       "AREA A\r\nCOMMENT a" + z + "b\r\nPATH /a\r\n",
       {"AREA A", "COMMENT a" + z + "b", "PATH /a"}},
      {"Ctrl-Z before line ends and a last line", "x" + z + "\r\n\r\ny", {"x" + z, "", "y"}},
      // What follows the mark is looked at beyond the reading buffer.
      {"Ctrl-Z, many line ends, text", z + std::string(100, '\n') + "z",
       [] {
         // The first of the 100 line feeds ends the line holding the mark, the other 99 each end
         // an empty line, and "z" is the last line without an end: 101 lines in all.
         std::vector<std::string> l{"\x1A"};
         l.insert(l.end(), 99, "");
         l.push_back("z");
         return l;
       }()},
      {"end mark, many line ends", "q\n" + z + std::string(100, '\n'), {"q"}},
      {"many Ctrl-Z, then text", std::string(5000, '\x1A') + "x", {std::string(255, '\x1A')}},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Write("case.txt", c.bytes);
    // The small buffer forces refills in the middle of lines, line ends and runs of marks; the
    // large one takes most cases in one read. Both must give the same lines.
    for (std::size_t buffer : {16, 4096}) {  // line ends split across buffer refills
      SCOPED_TRACE(buffer);
      TextFile f;
      f.SetBufferSize(buffer);
      ASSERT_TRUE(OpenForReading(f, dir.File("case.txt")));
      std::vector<std::string> lines;
      Text line;
      while (f.ReadLine(line)) lines.push_back(line.str());
      EXPECT_EQ(lines, c.lines);
      EXPECT_TRUE(f.Eof());
      // The same through the view reader, which tells the end from an error.
      TextFile g;
      g.SetBufferSize(buffer);
      ASSERT_TRUE(OpenForReading(g, dir.File("case.txt")));
      std::vector<std::string> views;
      std::string_view view;
      TextFile::LineStatus status;
      while ((status = g.ReadLine(view, 255)) == TextFile::LineStatus::kLine) {
        views.emplace_back(view);
        // Eof has to be true right after the last line and not earlier, which means looking past
        // any trailing marks and line ends. For "q", LF, mark and 100 line feeds it is true as
        // soon as "q" has been read.
        EXPECT_EQ(g.Eof(), views.size() == c.lines.size());
      }
      EXPECT_EQ(status, TextFile::LineStatus::kEnd);
      EXPECT_EQ(views, c.lines);
    }
  }
  // The whole line when asked for.
  dir.Write("long.txt", long_line + "\nnext\n");
  // Reading into std::string sets no limit, whereas the Text and the view reader above stop at 255
  // characters and drop the rest of the line.
  TextFile f;
  ASSERT_TRUE(OpenForReading(f, dir.File("long.txt")));
  std::string whole;
  ASSERT_TRUE(f.ReadLine(whole));
  EXPECT_EQ(whole, long_line);
  // A read error is told from the end. Reading the process's own memory from offset 0 fails
  // with EIO, for root as well.
  TextFile mem;
  ASSERT_TRUE(OpenForReading(mem, "/proc/self/mem"));
  std::string_view view;
  EXPECT_EQ(mem.ReadLine(view, 255), TextFile::LineStatus::kError);
  EXPECT_EQ(mem.error(), EIO);
  EXPECT_NE(LastError(), 0u);
  // The error sticks: a further read reports it again and doesn't turn into a normal end, so a
  // loop that reads once more can't take a broken file for a complete one.
  EXPECT_EQ(mem.ReadLine(view, 255), TextFile::LineStatus::kError);
}

// Line ends and marks are found wherever they stand among the bytes read together, next to
// bytes above 0x7F (national letters) and right at the edges of the control range.
TEST(TextFile, StopBytesAreFoundAtEveryPlaceBetweenOrdinaryAndHighBytes) {
  ScratchDir dir;
  const std::string fillers[] = {"abcdefghijklmnopq", "\xE0\xAF\xA8\x80\xFF\x9B\xC1\xE2\x7F",
                                 "\x1B\x1B\x1C\x1B\x7F\x80\x1B\x1B\x1B"};
  for (const std::string& filler : fillers) {
    // Growing the first line from 0 to 16 bytes moves the line end through every offset of a
    // 16-byte block, whatever number of bytes up to that the reader examines together.
    for (std::size_t at = 0; at < 17; ++at) {
      for (const std::string end : {"\n", "\r", "\r\n"}) {
        std::string first;
        for (std::size_t i = 0; i < at; ++i) first += filler[i % filler.size()];
        const std::string second = filler + filler;
        dir.Write("case.txt", first + end + second + end + first + "\x1A");
        TextFile f;
        f.SetBufferSize(4096);
        ASSERT_TRUE(OpenForReading(f, dir.File("case.txt")));
        std::vector<std::string> lines;
        std::string line;
        while (f.ReadLine(line)) lines.push_back(line);
        // A mark at the start of a line ends the file without a line.
        std::vector<std::string> want{first, second};
        // With at = 3 and the letter filler the last piece is "abc" and the mark, which yields a
        // third line "abc". With at = 0 the mark stands alone at the start of a line, so only two
        // lines come back, the first of them empty.
        if (at > 0) want.push_back(first);
        EXPECT_EQ(lines, want) << at;
      }
    }
  }
}

// Only regular files are input: a FIFO without a writer, a device or a directory is refused
// at once instead of hanging the open or being read for ever.
TEST(TextFile, OnlyRegularFilesAreRead) {
  ScratchDir dir;
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", dir.File("zero").c_str()), 0);
  dir.Write("file", "text\n");
  ASSERT_EQ(::symlink(dir.File("file").c_str(), dir.File("link").c_str()), 0);
  // "zero" is a link to a device, so the type has to be judged by what the link leads to, not by
  // the link. All three ways of opening input must refuse each entry.
  for (const char* name : {"fifo", "zero", "."}) {
    SCOPED_TRACE(name);
    TextFile f;
    EXPECT_FALSE(OpenForReading(f, dir.File(name)));
    EXPECT_NE(LastError(), 0u);
    BinaryFile b;
    EXPECT_FALSE(OpenBinaryForReading(b, dir.File(name), 1, 0));
    EXPECT_LT(OpenInputFile(dir.File(name)), 0);
  }
  TextFile f;
  ASSERT_TRUE(OpenForReading(f, dir.File("link")));  // a link to a regular file is fine
  Text line;
  ASSERT_TRUE(f.ReadLine(line));
  EXPECT_EQ(line, "text");
  // A FIFO nobody reads is not written either: refused at once.
  TextFile out;
  out.Assign(dir.File("fifo"));
  EXPECT_FALSE(CreateText(out));
}

TEST(TextFile, SplitCrLfAtBufferBoundaryIsOneLineEnd) {
  ScratchDir dir;
  dir.Write("split.txt", std::string(15, 'a') + "\r\nb\r\n");  // CR is byte 16, LF byte 17
  TextFile f;
  // With exactly 16 bytes the buffer ends on the CR and the LF arrives with the next refill. If
  // the reader forgot the CR in between, an empty line would appear before "b".
  f.SetBufferSize(16);
  ASSERT_TRUE(OpenForReading(f, dir.File("split.txt")));
  Text line;
  ASSERT_TRUE(f.ReadLine(line));
  EXPECT_EQ(line.str(), std::string(15, 'a'));
  ASSERT_TRUE(f.ReadLine(line));
  EXPECT_EQ(line, "b");
  EXPECT_FALSE(f.ReadLine(line));
}

// Write functions put under every file write, one per way a write can go.
int g_calls = 0;
// Accepts at most 3 bytes per call and reports the true count, so the caller must go on from where
// the last write stopped.
ssize_t ShortWrites(int fd, const void* data, std::size_t size) {
  return ::write(fd, data, std::min<std::size_t>(size, 3));
}
// Fails every odd call with EINTR and writes up to 5 bytes on every even one. The very first call
// is therefore an interruption, and the caller has to repeat it with the same data.
ssize_t Interrupted(int fd, const void* data, std::size_t size) {
  if (++g_calls % 2 == 1) {
    errno = EINTR;
    return -1;
  }
  return ::write(fd, data, std::min<std::size_t>(size, 5));
}
ssize_t DiskFull(int, const void*, std::size_t) {
  errno = ENOSPC;
  return -1;
}
// Returns 0 without setting errno. A caller that simply loops until all is written would never
// finish, so no progress has to count as a failure; the table below expects it to come out as a
// full disk.
ssize_t TakesNothing(int, const void*, std::size_t) {
  return 0;
}
ssize_t FullAfterTenBytes(int fd, const void* data, std::size_t size) {
  // Being static, the count outlives a single file, so it is reset on the first call after g_calls
  // went back to 0. For a first write of 16 bytes, 10 go out, and the next call finds the disk
  // full.
  static std::size_t written = 0;
  if (g_calls++ == 0) written = 0;
  if (written >= 10) return DiskFull(fd, data, size);
  const ssize_t n = ::write(fd, data, std::min<std::size_t>(size, 10 - written));
  if (n > 0) written += static_cast<std::size_t>(n);
  return n;
}

// Installs a write function for one scope and puts the normal one back at the end, also when an
// ASSERT leaves the test early. It resets g_calls as well, on which Interrupted and
// FullAfterTenBytes rely.
class WriteFunctionGuard {
 public:
  explicit WriteFunctionGuard(WriteFunction f) {
    g_calls = 0;
    SetWriteFunctionForTesting(f);
  }
  ~WriteFunctionGuard() { SetWriteFunctionForTesting(nullptr); }
};

TEST(TextFile, WritesGoOnAfterShortWritesAndInterruptionsAndReportAFullDisk) {
  const std::string lines = "first line\r\nsecond line\r\nthird\r\n";
  struct Case {
    const char* what;
    WriteFunction write;
    bool ok;
    std::string on_disk;
    std::uint32_t error;
  } cases[] = {
      {"plain", nullptr, true, lines, 0},
      {"short writes", ShortWrites, true, lines, 0},
      {"interrupted", Interrupted, true, lines, 0},
      {"disk full", DiskFull, false, "", kErrorDiskFull},
      {"a write that takes nothing", TakesNothing, false, "", kErrorDiskFull},
      {"full in the middle", FullAfterTenBytes, false, lines.substr(0, 10), kErrorDiskFull},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // Declared before the file so that it is destroyed after it: anything the file still writes
      // while closing goes through the substitute too.
      const WriteFunctionGuard guard(c.write);
      TextFile f;
      f.SetBufferSize(16);  // several writes for the three lines
      f.Assign(dir.File("out.txt"));
      ASSERT_TRUE(CreateText(f));
      // Output is buffered, so a full disk may show up in a later WriteLine or only in CloseFile.
      // The two results are therefore taken separately and combined; checking the writes alone
      // would miss the second case.
      const bool written =
          f.WriteLine("first line") && f.WriteLine("second line") && f.WriteLine("third");
      const bool closed = CloseFile(f);
      EXPECT_EQ(written && closed, c.ok);
      if (!c.ok) {
        EXPECT_EQ(LastError(), c.error);
        EXPECT_EQ(f.error(), ENOSPC);
      }
    }
    EXPECT_EQ(dir.Read("out.txt"), c.on_disk);
    {
      const WriteFunctionGuard guard(c.write);
      BinaryFile b;
      ASSERT_TRUE(CreateBinary(b, dir.File("out.bin"), 1));
      // A value no case expects, to show that the count is set on failure too. It must equal the
      // bytes that really reached the disk, for example 10 for the disk that fills in the middle.
      std::size_t moved = 99;
      EXPECT_EQ(WriteBlock(b, lines.data(), lines.size(), &moved), c.ok);
      EXPECT_EQ(moved, c.on_disk.size());
      if (!c.ok) {
        EXPECT_EQ(LastError(), c.error);
      }
    }
    EXPECT_EQ(dir.Read("out.bin"), c.on_disk);
  }
}

TEST(TextFile, WriteAppendAndFailures) {
  ScratchDir dir;
  TextFile f;
  f.Assign(dir.File("out.lst"));
  ASSERT_TRUE(CreateText(f));
  ASSERT_TRUE(f.WriteLine("first"));
  ASSERT_TRUE(CloseFile(f));
  ASSERT_TRUE(OpenAppend(f));
  // Changes the ending for the lines that follow; the first line, written with the default CR LF,
  // keeps its own.
  f.SetLineEnd("\n");
  ASSERT_TRUE(f.WriteLine("second"));
  ASSERT_TRUE(CloseFile(f));
  EXPECT_EQ(dir.Read("out.lst"), "first\r\nsecond\n");

  TextFile bad;
  EXPECT_FALSE(OpenForReading(bad, dir.File("missing.txt")));
  EXPECT_EQ(LastError(), kErrorFileNotFound);
  EXPECT_FALSE(OpenForReading(bad, dir.path()));
  EXPECT_NE(LastError(), 0u);

  // A full disk is reported by the write or the close, never lost.
  TextFile full;
  // The Linux device /dev/full opens for writing like a file and fails each write with ENOSPC, so
  // the real system error is tested here without a substitute.
  full.Assign("/dev/full");
  ASSERT_TRUE(CreateText(full));
  const bool written = full.WriteLine("lost?");
  const bool closed = CloseFile(full);
  EXPECT_FALSE(written && closed);
  EXPECT_EQ(LastError(), kErrorDiskFull);

  EXPECT_TRUE(EraseFile(f));
  EXPECT_FALSE(dir.Exists("out.lst"));
  EXPECT_FALSE(EraseFile(dir.File("out.lst")));
  EXPECT_EQ(LastError(), kErrorFileNotFound);
}

// OpenAppendOnFreshLine adds a line end first if the file doesn't finish with one: "a" becomes
// "a", CR LF, "b". A lone LF or CR counts as an end already and is left as it is, and an empty or
// new file gets nothing in front.
TEST(TextFile, AppendingStartsOnALineOfItsOwn) {
  ScratchDir dir;
  const std::pair<const char*, const char*> cases[] = {
      {"a", "a\r\nb\r\n"}, {"a\n", "a\nb\r\n"}, {"a\r", "a\rb\r\n"},
      {"", "b\r\n"},       {nullptr, "b\r\n"},  // a file not there yet
  };
  for (const auto& [before, after] : cases) {
    SCOPED_TRACE(before ? before : "(none)");
    std::filesystem::remove(dir.File("list"));
    if (before) dir.Write("list", before);
    TextFile f;
    f.Assign(dir.File("list"));
    ASSERT_TRUE(OpenAppendOnFreshLine(f));
    ASSERT_TRUE(f.WriteLine("b"));
    ASSERT_TRUE(CloseFile(f));
    EXPECT_EQ(dir.Read("list"), after);
  }
}

TEST(BinaryFile, BlocksPositionsAndExclusiveCreate) {
  ScratchDir dir;
  BinaryFile f;
  // The record size is 4, and counts, sizes and positions are in records from here on: writing 2
  // records stores the 8 bytes "01234567", and Seek(1) goes to byte 4.
  ASSERT_TRUE(CreateBinary(f, dir.File("data.bin"), 4));
  const char bytes[] = "0123456789";
  std::size_t moved = 0;
  EXPECT_TRUE(WriteBlock(f, bytes, 2, &moved));
  EXPECT_EQ(moved, 2u);
  EXPECT_EQ(f.Size(), 2);
  ASSERT_TRUE(f.Seek(1));
  char back[8] = {};
  // A short read returns false, the same as a failure. A caller tells them apart by LastError,
  // which is 0 here, and by the number of records moved.
  EXPECT_FALSE(ReadBlock(f, back, 2, &moved));  // only one record left
  EXPECT_EQ(moved, 1u);
  EXPECT_EQ(std::string(back, 4), "4567");
  EXPECT_EQ(LastError(), 0u);  // short, but no error
  ASSERT_TRUE(CloseFile(f));

  BinaryFile g;
  EXPECT_FALSE(CreateBinaryNew(g, dir.File("data.bin"), 1));
  EXPECT_EQ(LastError(), kErrorFileExists);
  EXPECT_EQ(dir.Read("data.bin"), "01234567");  // untouched
  EXPECT_TRUE(CreateBinaryNew(g, dir.File("new.msg"), 1));
  EXPECT_FALSE(OpenBinaryForReading(g, dir.File("missing"), 1, 0));
}

// Builds a file of the given size that starts with an MZ header: bytes 2 and 3 hold the bytes used
// in the last page, bytes 4 and 5 the page count, both low byte first. The rest is zero.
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

// Pages are 512 bytes: a last-page value of 0 means the last page is full, so 3 pages give 1536;
// otherwise 2 pages with 100 give 512 + 100 = 612. The answer is 0 when the file is shorter than
// that (611), when there are no pages, when the header is cut off, and above 1250 pages, even if
// the file is long enough.
TEST(ExeImageSize, Table) {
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
  // The count is shared by the whole process, so a slot still held from an earlier test would make
  // the numbers below wrong.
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

  // Giving a slot back closes its file and makes room for another. The slot taken next starts
  // closed, with nothing of the old file in it.
  ReleaseTextSlot(slots[3]);  // closes the file: its line is on disk
  EXPECT_EQ(dir.Read("f3"), "line 3\r\n");
  TextSlot again = TakeTextSlot(8);
  EXPECT_TRUE(again);
  EXPECT_FALSE(again->is_open());
  // Destroying the handles releases their slots as well, and the last file's line is on disk
  // afterwards. The one slot still counted below is the one held by "again".
  slots.clear();
  EXPECT_EQ(dir.Read("f24"), "line 24\r\n");
  EXPECT_EQ(TextSlotsInUse(), 1);
}

// --- Replacing a file as a whole.

bool DirectoryLocked(const std::string& dir) {
  const int fd = ::open((dir + "/" + std::string(kLockFileName)).c_str(), O_RDONLY);
  if (fd < 0) return false;
  // Tries for the lock without waiting. flock belongs to the open file description, so this
  // separate open conflicts with a holder in the same process as well. If the lock was free, it is
  // taken for a moment and dropped again by the close.
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return locked;
}

// Makes a writer that owns its text, so it can be stored in a case table and run later. WriteLine
// adds the line end: Writes("new") leaves "new" and CR LF on disk.
ContentWriter Writes(std::string text) {
  return [text = std::move(text)](TextFile& out) { return out.WriteLine(text); };
}

// Uses lstat, so a symbolic link is reported as a link. Several tests below depend on this to see
// whether a link was replaced or kept.
struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

TEST(ReplaceFile, ReplacesUnderTheDirectoryLockAndLeavesNoTemporary) {
  ScratchDir dir;
  dir.Write("data.txt", "old\r\n");
  bool wrote = false;
  bool installed = false;
  // The first callback writes the content while the temporary file already exists; the second runs
  // after the content is complete and just before it takes the old name. The directory lock must
  // be held during both and free once the call returns.
  const ReplaceResult r = ReplaceFile(
      dir.File("data.txt"), "data.$$$",
      [&](TextFile& out) {
        wrote = true;
        EXPECT_TRUE(S_ISREG(StatOf(dir.File("data.$$$")).st_mode));
        EXPECT_TRUE(DirectoryLocked(dir.path()));
        return out.WriteLine("new");
      },
      [&] {
        installed = true;
        // Complete and synced under its temporary name; the old file still in place.
        EXPECT_EQ(dir.Read("data.$$$"), "new\r\n");
        EXPECT_EQ(dir.Read("data.txt"), "old\r\n");
        EXPECT_TRUE(DirectoryLocked(dir.path()));
      });
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(r.attributes_kept);
  EXPECT_TRUE(wrote && installed);
  EXPECT_EQ(dir.Read("data.txt"), "new\r\n");
  EXPECT_FALSE(dir.Exists("data.$$$"));
  EXPECT_FALSE(DirectoryLocked(dir.path()));

  // A file that was not there is created.
  EXPECT_TRUE(ReplaceFile(dir.File("fresh.txt"), "fresh.$$$", Writes("first")).ok());
  EXPECT_EQ(dir.Read("fresh.txt"), "first\r\n");
}

// Pieces larger than the file's buffer go out without it; what lands on disk and the hash of
// what was written must not tell the two ways apart.
TEST(ReplaceFile, LargePiecesAndSmallOnesLandInOrderUnderOneHash) {
  ScratchDir dir;
  std::string big;
  // Counting up makes the stretches of the text differ from each other, so a piece written at the
  // wrong place shows up in the comparison.
  for (int i = 0; big.size() < 200000; ++i) big += std::to_string(i) + ' ';
  // Small pieces stand between large ones on purpose of order: if "small" were still in the buffer
  // when the next large piece went out directly, it would land behind it.
  const std::vector<std::string> pieces = {big.substr(0, 70000), "small\r\n", big,
                                           std::string(1 << 16, 'x'), "tail"};
  std::string expected;
  for (const std::string& p : pieces) expected += p;
  const ReplaceResult r = ReplaceFile(dir.File("big.txt"), "big.$$$", [&](TextFile& out) {
    for (const std::string& p : pieces) {
      if (!out.Write(p)) return false;
    }
    return true;
  });
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(dir.Read("big.txt"), expected);
  // Hashes the expected text in one go, while the file's own hash was fed piece by piece, so the
  // digest must not depend on how the content was divided.
  ContentHash hash;
  hash.Update(expected.data(), expected.size());
  EXPECT_TRUE(r.installed.digest_known);
  EXPECT_EQ(r.installed.digest, hash.Digest());
  EXPECT_EQ(r.installed.digest_size, expected.size());
}

// Whatever already has the temporary name must be unlinked and a new file created in its place.
// Writing through it would change "victim" by either kind of link, create "created" through the
// dangling one, put the stale content to use, or wait on the FIFO for a reader.
TEST(ReplaceFile, WhatLiesUnderTheTemporaryNameIsRemovedAndNeverFollowed) {
  ScratchDir outside;
  ScratchDir node;
  outside.Write("victim", "precious\n");
  enum Planted { kSymlink, kHardLink, kFifo, kStaleFile, kDanglingLink };
  for (const Planted planted : {kSymlink, kHardLink, kFifo, kStaleFile, kDanglingLink}) {
    SCOPED_TRACE(planted);
    node.Write("data.txt", "old\r\n");
    const std::string temp = node.File("data.$$$");
    switch (planted) {
      case kSymlink:
        ASSERT_EQ(::symlink(outside.File("victim").c_str(), temp.c_str()), 0);
        break;
      case kHardLink:
        ASSERT_EQ(::link(outside.File("victim").c_str(), temp.c_str()), 0);
        break;
      case kFifo:
        ASSERT_EQ(::mkfifo(temp.c_str(), 0666), 0);
        break;
      case kStaleFile:
        node.Write("data.$$$", "half a file of an earlier crash");
        break;
      case kDanglingLink:
        ASSERT_EQ(::symlink(outside.File("created").c_str(), temp.c_str()), 0);
        break;
    }
    const ReplaceResult r = ReplaceFile(node.File("data.txt"), "data.$$$", Writes("new"));
    EXPECT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(outside.Read("victim"), "precious\n");
    EXPECT_FALSE(outside.Exists("created"));
    // Back to 1 after the hard link case: only the extra name was removed, not the file it shared.
    EXPECT_EQ(StatOf(outside.File("victim")).st_nlink, 1u);
    const struct stat st = StatOf(node.File("data.txt"));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(node.Read("data.txt"), "new\r\n");
    EXPECT_FALSE(node.Exists("data.$$$"));
  }
}

// Each row stops the replacement at a different point and names the step that must be reported.
// Whatever the step, the old file keeps its content.
TEST(ReplaceFile, AFailureLeavesTheOldFileWholeAndNoTemporary) {
  ScratchDir dir;
  using Step = ReplaceResult::Step;
  struct Case {
    const char* what;
    std::string path;  // in dir
    std::function<void()> setup;
    ContentWriter write;
    WriteFunction system_write;
    Step failed;
  } cases[] = {
      {"the writer gives up", "data.txt", [] {}, [](TextFile&) { return false; }, nullptr,
       Step::kWrite},
      {"disk full", "data.txt", [] {}, Writes(std::string(100000, 'x')), DiskFull, Step::kWrite},
      {"temporary name taken by a directory", "data.txt",
       [&] { dir.Write("data.$$$/inside", "x"); }, Writes("new"), nullptr, Step::kCreate},
      {"rename over a directory", "sub", [&] { dir.Write("sub/inside", "x"); }, Writes("new"),
       nullptr, Step::kInstall},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Write("data.txt", "old\r\n");
    c.setup();
    bool installed = false;
    ReplaceResult r;
    {
      const WriteFunctionGuard guard(c.system_write);
      r = ReplaceFile(dir.File(c.path), "data.$$$", c.write, [&] { installed = true; });
    }
    EXPECT_EQ(r.failed, c.failed);
    EXPECT_NE(r.error, 0);
    // The callback before the install runs only if the temporary file was created and written in
    // full. Of these rows, only the rename over a non-empty directory gets that far.
    EXPECT_EQ(installed, c.failed == Step::kInstall);
    EXPECT_EQ(dir.Read("data.txt"), "old\r\n");
    EXPECT_EQ(dir.Read("sub/inside"), c.path == "sub" ? "x" : "");
    struct stat st {};
    // Nothing may be left under the temporary name except the directory that the case itself put
    // there, which is not the replacement's to remove.
    EXPECT_TRUE(::lstat(dir.File("data.$$$").c_str(), &st) != 0 || S_ISDIR(st.st_mode));
    std::filesystem::remove_all(dir.File("data.$$$"));
    std::filesystem::remove_all(dir.File("sub"));
  }
}

TEST(ReplaceFile, KeepsTheOldOwnerGroupAndModeExactly) {
  if (!test::RequireRoot("the owner cases")) return;
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const uid_t other = nobody->pw_uid;
  const gid_t other_group = nobody->pw_gid;
  struct Case {
    uid_t uid;
    gid_t gid;
    mode_t mode;
  } cases[] = {
      {other, other_group, 0600},  // a private table of another user
      {0, 0, 0664},                // group-writable, wider than the umask allows
      {0, other_group, 02664},     // setgid and another group
      {other, 0, 01640},
  };
  // With this mask a newly created file would lose group write permission, 0664 turning into 0644,
  // so the exact mode can only come from setting it explicitly. The mask is process-wide and is
  // restored at the end.
  const mode_t old_umask = ::umask(022);
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    dir.Write("data.txt", "old\r\n");
    ASSERT_EQ(::chown(dir.File("data.txt").c_str(), c.uid, c.gid), 0);
    // The mode is set after the owner, because chown can clear the setuid and setgid bits.
    ASSERT_EQ(::chmod(dir.File("data.txt").c_str(), c.mode), 0);
    const ReplaceResult r = ReplaceFile(dir.File("data.txt"), "data.$$$", Writes("new"));
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(r.attributes_kept);
    const struct stat st = StatOf(dir.File("data.txt"));
    EXPECT_EQ(st.st_uid, c.uid);
    EXPECT_EQ(st.st_gid, c.gid);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(dir.Read("data.txt"), "new\r\n");
  }
  ::umask(old_umask);
}

TEST(ReplaceFile, AUserWhoMayNotGiveTheOldOwnerIsTold) {
  if (!test::RequireRoot("the owner cases")) return;
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  ScratchDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  dir.Write("data.txt", "old\r\n");  // root's file in a directory nobody may write
  ASSERT_EQ(::chmod(dir.File("data.txt").c_str(), 0644), 0);
  // Changing the user can't be undone, so it happens in a child. Its exit code tells the parent
  // what happened: 10 for a failed change of user, 11 for a failed replacement, 12 if the
  // attributes were wrongly reported as kept, 0 as expected. _exit keeps the child from running
  // the parent's cleanup, such as removing the scratch directory.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The group goes first: after setuid the process no longer has the right to change it.
    if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(10);
    const ReplaceResult r = ReplaceFile(dir.File("data.txt"), "data.$$$", Writes("new"));
    ::_exit(!r.ok() ? 11 : r.attributes_kept ? 12 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(dir.Read("data.txt"), "new\r\n");
  // The replacement succeeded but the new file belongs to the user who wrote it. This change of
  // owner is what attributes_kept being false reports.
  EXPECT_EQ(StatOf(dir.File("data.txt")).st_uid, nobody->pw_uid);
  EXPECT_EQ(StatOf(dir.File("data.txt")).st_mode & 07777, 0644u);
}

// A rename onto a link would replace the link itself. ReplacementTarget is therefore asked first:
// it follows link2 through link1 to the real file, and returns the given path unchanged when it
// leads nowhere.
TEST(ReplaceFile, ALinkIsReplacedWhereItPoints) {
  ScratchDir dir;
  dir.Write("real/data.txt", "old\r\n");
  ASSERT_EQ(::symlink("real/data.txt", dir.File("link1").c_str()), 0);
  ASSERT_EQ(::symlink("link1", dir.File("link2").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", dir.File("dangling").c_str()), 0);
  const std::string real = ReplacementTarget(dir.File("real/data.txt"));
  EXPECT_EQ(ReplacementTarget(dir.File("link2")), real);
  EXPECT_EQ(ReplacementTarget(dir.File("dangling")), dir.File("dangling"));
  EXPECT_EQ(ReplacementTarget(dir.File("missing")), dir.File("missing"));
  ASSERT_TRUE(ReplaceFile(ReplacementTarget(dir.File("link2")), "data.$$$", Writes("new")).ok());
  EXPECT_TRUE(S_ISLNK(StatOf(dir.File("link2")).st_mode));
  EXPECT_EQ(dir.Read("link2"), "new\r\n");
  EXPECT_FALSE(dir.Exists("real/data.$$$"));
}

class NationalFileTest : public ::testing::Test {
 protected:
  // The tables are global to the process, so each test has to hand them back in their default
  // state.
  void TearDown() override { SetNationalTables(DefaultNationalTables()); }
  // Each run of 256 bytes maps c to 255 - c, so 768 bytes fill three tables with the same mirrored
  // mapping, easy to tell from the defaults.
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
  // "a" is 97, and 255 - 97 = 158 = 0x9E, so UpperText uses the table just loaded.
  EXPECT_EQ(UpperText("a"), "\x9E");
}

// The tables lie one after another in the file: 300 bytes are the whole upper table and the first
// 300 - 256 = 44 entries of the lower one. All beyond that keeps its default.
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

namespace kelmo {
namespace {

// Missing (ENOENT: creating it helps) is told apart from in the way or closed; a FIFO in
// the way is refused without waiting for a writer.
TEST(ReadableDirectory, MissingIsToldApartFromUnreadable) {
  ScratchDir dir;
  dir.Write("file", "x");
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(dir.File("open").c_str(), 0700), 0);
  ASSERT_EQ(::symlink("open", dir.File("link").c_str()), 0);
  struct Case {
    const char* name;
    bool readable;
    int error;
  } cases[] = {
      {"open", true, 0},
      {"open/", true, 0},
      {"link", true, 0},
      {"gone", false, ENOENT},
      {"gone/deeper", false, ENOENT},
      {"file", false, ENOTDIR},
      {"file/sub", false, ENOTDIR},
      {"fifo", false, ENOTDIR},
  };
  for (const Case& c : cases) {
    // Starts at a value no case expects, so the rows with 0 show that a success sets the error
    // too.
    int error = -1;
    EXPECT_EQ(ReadableDirectory(dir.File(c.name), error), c.readable) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
  // An empty name stands for the current directory.
  InDir in(dir.File("open"));
  int error = -1;
  EXPECT_TRUE(ReadableDirectory("", error));
}

// Mode 000 and a directory that may be listed but not entered, as a user who is not root
// (root reads them all the same).
TEST(ReadableDirectory, ClosedDirectoriesAreUnreadableForAnotherUser) {
  ScratchDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.File("closed").c_str(), 0000), 0);
  ASSERT_EQ(::mkdir(dir.File("listonly").c_str(), 0444), 0);
  ASSERT_EQ(::chmod(dir.File("closed").c_str(), 0000), 0);
  // Returns one bool instead of using EXPECT, because a failure noted in the forked child would
  // not reach the parent. The order matters: the first call sets a to 0, the second sets it to the
  // error of "closed", and only then is a compared.
  const auto check = [&dir]() {
    int a = 0;
    int b = 0;
    const bool listonly = ReadableDirectory(dir.File("listonly"), b);
    // The directory above is open to this user: the refusal is the closed one's own.
    return ReadableDirectory(dir.path(), a) && !ReadableDirectory(dir.File("closed"), a) &&
           a == EACCES && !listonly && b == EACCES;
  };
  if (::geteuid() != 0) {
    EXPECT_TRUE(check());
  } else {
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(10);
      ::_exit(check() ? 0 : 11);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  ::chmod(dir.File("closed").c_str(), 0700);
  ::chmod(dir.File("listonly").c_str(), 0700);
}

// The lock lies in a file that others can't open, not on the directory itself, which any reader
// could lock. The test then puts a hard link, a symbolic link and a FIFO at the lock name in turn.
TEST(ReplaceLock, AReaderOfTheDirectoryCannotHoldItAndPlantedLockFilesAreRefused) {
  using test::ScratchDir;
  ScratchDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  dir.Write("data.txt", "old\r\n");
  ASSERT_TRUE(ReplaceFile(dir.File("data.txt"), "data.$$$", Writes("first")).ok());
  const std::string lock = dir.File(std::string(kLockFileName));
  struct stat st {};
  ASSERT_EQ(::lstat(lock.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0660u) << "no access for others";

  if (test::RequireRoot("a reader of another user")) {
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(10);
      // Everything a mere reader can take: the directory, and the lock file if it opened.
      const int d = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
      const int l = ::open(lock.c_str(), O_RDONLY);
      const bool held = d >= 0 && ::flock(d, LOCK_EX) == 0 && (l < 0 || ::flock(l, LOCK_EX) == 0);
      // The answer is 'y' only if the directory lock was obtained and the lock file could not be
      // opened.
      const char answer = l < 0 && held ? 'y' : 'n';
      (void)!::write(ready[1], &answer, 1);
      ::pause();
      ::_exit(0);
    }
    ::close(ready[1]);
    char answer = 0;
    // Waits until the child really holds its lock; otherwise the replacement might run first and
    // prove nothing. The parent's copy of the write end is closed by then, so a child that dies
    // early gives an end of file here and not an endless wait.
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(answer, 'y') << "the reader could open the lock file";
    // If replacing took its lock on the directory, this call would wait for the child, which
    // sleeps with that lock until it is killed below.
    const ReplaceResult r = ReplaceFile(dir.File("data.txt"), "data.$$$", Writes("second"));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    EXPECT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(dir.Read("data.txt"), "second\r\n");
  }

  // A hard link to another file of ours at the lock name: locked, but its mode stays.
  ScratchDir other;
  other.Write("secret", "S");
  ASSERT_EQ(::chmod(other.File("secret").c_str(), 0600), 0);
  ::unlink(lock.c_str());
  ASSERT_EQ(::link(other.File("secret").c_str(), lock.c_str()), 0);
  // Writes "second" again so that the content is the same for the last part whether or not the
  // root-only part ran.
  EXPECT_TRUE(ReplaceFile(dir.File("data.txt"), "data.$$$", Writes("second")).ok());
  EXPECT_EQ(StatOf(other.File("secret")).st_mode & 07777, 0600u);
  EXPECT_EQ(other.Read("secret"), "S");

  // A link or a FIFO at the lock name is neither followed nor waited on: the replacement stops.
  ScratchDir outside;
  outside.Write("victim", "V");
  for (const bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "FIFO" : "link");
    ::unlink(lock.c_str());
    if (fifo) {
      ASSERT_EQ(::mkfifo(lock.c_str(), 0666), 0);
    } else {
      ASSERT_EQ(::symlink(outside.File("victim").c_str(), lock.c_str()), 0);
    }
    const ReplaceResult r = ReplaceFile(dir.File("data.txt"), "data.$$$", Writes("third"));
    EXPECT_EQ(r.failed, ReplaceResult::Step::kLock);
    EXPECT_EQ(dir.Read("data.txt"), "second\r\n");
    EXPECT_FALSE(AppendToFile(dir.File("data.txt"), "x"));
    EXPECT_EQ(outside.Read("victim"), "V");
  }
}

// Another program renaming its file in at the last moment before ours goes in place.
std::string g_window_path;
std::string g_window_text;
// Puts another file in place by a rename, so the path leads to a different inode, as when another
// program saves the same way. The path and text come from the globals above, and an empty path
// makes it do nothing.
void RenameInAtTheWindow() {
  if (g_window_path.empty()) return;
  test::WriteFile(g_window_path + ".other", g_window_text);
  ASSERT_EQ(::rename((g_window_path + ".other").c_str(), g_window_path.c_str()), 0);
}

// The other file arrives after may_install has approved the path, so only came_out_ok, which looks
// at the file that was actually displaced, can notice it. If it objects, the other file is back in
// place and the step is kCheck; if it agrees, ours is installed and the other file is handed to
// keep_old.
TEST(ReplaceFile, AFileRenamedInAtTheInstallIsNeverLost) {
  test::ScratchDir dir;
  dir.Write("data.txt", "read\r\n");
  const std::string path = dir.File("data.txt");
  FileIdentity read;
  ASSERT_TRUE(IdentifyFile(path, read));
  // Compares by device and inode with the file identified at the start of the round. It captures
  // "read" by reference, so it follows the new identity taken in each round.
  const auto same = [&](const std::string& at) {
    FileIdentity now;
    return IdentifyFile(at, now) && now.inode == read.inode && now.device == read.device;
  };
  for (const bool checked : {true, false}) {
    SCOPED_TRACE(checked ? "checked: the other file stays" : "kept: the other file is the backup");
    dir.Write("data.txt", "read\r\n");
    ASSERT_TRUE(IdentifyFile(path, read));
    std::string kept;
    ReplaceOptions options;
    options.temp_names = {"data.$$$"};
    options.may_install = same;
    options.came_out_ok = [&](const std::string& at) { return !checked || same(at); };
    options.keep_old = [&](const std::string& at) {
      // Reads the displaced file during the callback, by its last path component since it lies in
      // the scratch directory, and keeps the text for the check afterwards.
      kept = dir.Read(at.substr(at.rfind('/') + 1));
    };
    g_window_path = path;
    g_window_text = "the other program's\r\n";
    SetBeforeInstallHookForTesting(RenameInAtTheWindow);
    const ReplaceResult r = ReplaceFile(path, Writes("ours"), options);
    // Taken out before the checks, so that later replacements in this process don't get a file
    // renamed in.
    SetBeforeInstallHookForTesting(nullptr);
    g_window_path.clear();
    if (checked) {
      EXPECT_EQ(r.failed, ReplaceResult::Step::kCheck);
      EXPECT_EQ(dir.Read("data.txt"), "the other program's\r\n");
    } else {
      EXPECT_TRUE(r.ok());
      EXPECT_EQ(dir.Read("data.txt"), "ours\r\n");
      EXPECT_EQ(kept, "the other program's\r\n");
    }
    EXPECT_FALSE(dir.Exists("data.$$$"));
  }
}

}  // namespace
}  // namespace kelmo
