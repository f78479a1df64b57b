/*
 * Pins down the string results of the path, size, mask and lookup helpers, mostly through tables
 * whose rows hold an input and its exact expected text. The pure string helpers are checked first
 * and need no setup. The later tests depend on process state: environment variables for the
 * reference expansion, and a scratch directory, sometimes made current, for file lookup and full
 * paths. There the files must be written before the lookup that should find them.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "base/paths.h"
#include "support/test_support.h"

namespace kelmo {
namespace {

using test::InDir;
using test::ScratchDir;

// With a null buffer realpath allocates the result, so it is freed here after copying. On failure
// it returns null, which becomes an empty string, and free accepts null.
std::string RealPath(const std::string& p) {
  char* r = realpath(p.c_str(), nullptr);
  std::string s = r ? r : "";
  free(r);  // NOLINT
  return s;
}

TEST(SplitPath, Table) {
  struct Case {
    const char* path;
    const char* dir;
    const char* name;
    const char* ext;
  } cases[] = {
      {"C:FILE", "C:", "FILE", ""},
      {"\\DIR.X\\FILE", "\\DIR.X\\", "FILE", ""},
      {"ARC.TAR.GZ", "", "ARC.TAR", ".GZ"},
      {"/home/fido/in/arc.zip", "/home/fido/in/", "arc", ".zip"},
      {"/srv/files\\dos\\Read.Me", "/srv/files\\dos\\", "Read", ".Me"},
      {"inbound/", "inbound/", "", ""},
      {".profile", "", "", ".profile"},
      {"name  .ext  ", "", "name", ".ext"},
      {"", "", "", ""},
      {"1:2/3.txt", "1:2/", "3", ".txt"},  // only a letter makes a drive prefix
  };
  for (const Case& c : cases) {
    const PathParts p = SplitPath(c.path);
    EXPECT_EQ(p.dir, c.dir) << c.path;
    EXPECT_EQ(p.name, c.name) << c.path;
    EXPECT_EQ(p.ext, c.ext) << c.path;
  }
}

TEST(SplitPath, PartsCutToTheirMaximum) {
  // The limits apply to directory, name and extension in that order. The separator and the dot
  // count too: C:\LO is five characters and .TEX is four.
  const PathParts p = SplitPath("C:\\LONGDIRECTORY\\VERYLONGNAME.TEXT", 5, 8, 4);
  EXPECT_EQ(p.dir, "C:\\LO");
  EXPECT_EQ(p.name, "VERYLONG");
  EXPECT_EQ(p.ext, ".TEX");
}

TEST(PathParts, DirNameExtAndChangeExt) {
  EXPECT_EQ(DirOf("/a/b/ARC.TAR.GZ"), "/a/b/");
  EXPECT_EQ(NameOf("/a/b/ARC.TAR.GZ"), "ARC.TAR");
  // The extension comes back in lower case and without its dot, unlike the ext part of SplitPath.
  // ChangeExt below takes the new extension with or without a dot, and an empty one still leaves a
  // dot.
  EXPECT_EQ(ExtOf("/a/b/ARC.TAR.GZ"), "gz");
  EXPECT_EQ(ExtOf("README"), "");
  EXPECT_EQ(ChangeExt("dir/file.txt", "bak"), "dir/file.bak");
  EXPECT_EQ(ChangeExt("dir/file.txt", ".$$$"), "dir/file.$$$");
  EXPECT_EQ(ChangeExt("file", ""), "file.");
}

TEST(GroupedDecimal, Table) {
  struct Case {
    std::int32_t n;
    const char* text;
  } cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {1234567, "1,234,567"},
      {1000000, "1,000,000"},
      {INT32_MAX, "2,147,483,647"},
      // The sign is not a digit: no group separator right after it.
      {-100, "-100"},
      {-1000, "-1,000"},
      {INT32_MIN, "-2,147,483,648"},
  };
  for (const Case& c : cases) EXPECT_EQ(GroupedDecimal(c.n), c.text) << c.n;
  // The value is rounded to a whole number before grouping, and one beyond the 32-bit range is
  // held at its maximum, as 5e12 shows.
  EXPECT_EQ(GroupedReal(1234.5), "1,235");
  EXPECT_EQ(GroupedReal(2.4), "2");
  EXPECT_EQ(GroupedReal(5e12), "2,147,483,647");
}

// Sizes of 4 GiB and more keep every bit, and a size never takes more columns than given.
TEST(FittedSize, DigitsWhileTheyFitThenTheFirstUnitThatDoes) {
  struct Case {
    std::uint64_t n;
    std::size_t width;
    bool grouped;
    const char* text;
  } cases[] = {
      {0, 10, true, "0"},
      {99999999, 10, true, "99,999,999"},  // exactly ten columns
      {100000000, 10, true, "97,656K"},    // 97,656.25 K
      {4294967296ULL, 10, true, "4,194,304K"},
      {5000000000ULL, 10, true, "4,882,813K"},  // 4,882,812.5 rounds up
      {5000000000ULL, 15, true, "5,000,000,000"},
      {5000000000ULL, 10, false, "5000000000"},
      {12345678901ULL, 10, false, "12056327K"},
      {1023488, 6, true, "1,000K"},  // 999.5 K rounds to 1,000 K, which fits
      {1048575000, 6, true, "1,000M"},
      {UINT64_MAX, 10, true, "16,384P"},
      {UINT64_MAX, 10, false, "16777216T"},
      {UINT64_MAX, 26, true, "18,446,744,073,709,551,615"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FittedSize(c.n, c.width, c.grouped), c.text) << c.n << " in " << c.width;
    // Checks the width apart from the text, so a row whose expected text is itself too wide also
    // fails.
    EXPECT_LE(FittedSize(c.n, c.width, c.grouped).size(), c.width);
  }
  EXPECT_EQ(GroupedSize(5000000000ULL), "5,000,000,000");
}

// Name and extension are matched as separate fields, ignoring case. That is why *.* accepts README
// while a bare * rejects README.TXT. Blanks around the list and an empty last item have no effect,
// and an empty name or an empty list matches nothing.
TEST(MatchMaskList, Table) {
  struct Case {
    const char* name;
    const char* masks;
    bool match;
  } cases[] = {
      {"README", "*.*", true},
      {"README", "*.TXT,READ*", true},
      {"arc.zip", "*.ZIP", true},
      {"arc.zip", "*.zip", true},
      {"ABC.TXT", "A?C.*", true},
      {"AC.TXT", "A?C.*", false},
      {"README", "*", true},
      {"README.TXT", "*", false},
      {"file.txt", "*.ARJ,*.TXT,", true},
      {"file.txt", "  *.ARJ,*.TXT  ", true},
      {"LONGFILENAME.TEXT", "LONGFILE.TEX", true},  // 8.3 fields
      {"arc.zip", "arc.zi", false},
      {"arc.zip", "*.ARJ,*.RAR", false},
      {"", "*.*", false},
      {"README", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchMaskList(c.name, c.masks), c.match) << c.name << " / " << c.masks;
  }
}

// Directories are shown in upper case and the file name in lower case. At width 50 the result is 3
// leading characters, three dots and the last 44 characters.
TEST(ShortenPath, LongPathKeepsHeadAndTail) {
  const std::string path = "/srv/fido/files/some/deeper/directory/inside/Archive.ZIP";
  const std::string shown = "/SRV/FIDO/FILES/SOME/DEEPER/DIRECTORY/INSIDE/archive.zip";
  ASSERT_EQ(shown.size(), 56u);
  const Text s = ShortenPath(path, 50);
  EXPECT_EQ(s.size(), 50u);
  EXPECT_EQ(s.str(), shown.substr(0, 3) + "..." + shown.substr(shown.size() - 44));

  const std::string sixty(60, 'x');
  // A name without an extension gains a final dot before cutting, so 60 characters become 61 and
  // the 44-character tail is 43 x's and the dot.
  EXPECT_EQ(ShortenPath(sixty, 50).str(), "xxx..." + std::string(43, 'x') + ".");
}

TEST(ShortenPath, ShortPathsOnlyChangeCase) {
  EXPECT_EQ(ShortenPath("docs/Read.Me", 50), "DOCS/read.me");
  EXPECT_EQ(ShortenPath("a/README", 50), "A/readme.");
  // Four columns leave no room for the dots and a tail, so the text is simply cut at the width.
  EXPECT_EQ(ShortenPath("/x/abcdefgh.txt", 4), "/X/a");
}

TEST(ExpandEnvRefs, Table) {
  // The last argument makes setenv replace an inherited value, and unsetenv ensures the third name
  // is really absent, so the rows do not depend on the caller's environment.
  ASSERT_EQ(setenv("KELMO_T1", "val", 1), 0);
  ASSERT_EQ(setenv("KELMO_EMPTY", "", 1), 0);
  unsetenv("KELMO_UNSET_XYZ");
  // A reference to an unset or empty variable stays as written, and a lower-case name finds the
  // upper-case variable. In the row starting with 50%, the first two percent signs pair up around
  // " of ", which is not set, and the second is not used again to open KELMO_T1.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"%KELMO_T1%\\x", "val\\x"},
      {"a%KELMO_T1%b%KELMO_T1%", "avalbval"},
      {"%kelmo_t1%", "val"},
      {"100%", "100%"},
      {"%%", "%%"},
      {"%KELMO_UNSET_XYZ%/a", "%KELMO_UNSET_XYZ%/a"},
      {"%KELMO_EMPTY%", "%KELMO_EMPTY%"},
      {"50% of %KELMO_T1%", "50% of %KELMO_T1%"},
      {"no refs", "no refs"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandEnvRefs(c.in), c.out) << c.in;
}

TEST(FindFileNoCase, ExactNamePreferredThenAnyCase) {
  ScratchDir dir;
  dir.Write("kelmo.tbl", "x");
  EXPECT_EQ(FindFileNoCase(dir.path(), "Kelmo.Tbl"), "kelmo.tbl");
  EXPECT_EQ(FindFileNoCase(dir.path() + "/", "KELMO.TBL"), "kelmo.tbl");

  dir.Write("Kelmo.Tbl", "y");
  dir.Write("KELMO.TBL", "z");
  // Three names now differ in case alone, which needs a case-sensitive file system. The exact name
  // wins although KELMO.TBL sorts before it.
  EXPECT_EQ(FindFileNoCase(dir.path(), "Kelmo.Tbl"), "Kelmo.Tbl");
  EXPECT_EQ(FindFileNoCase(dir.path(), "kelmo.TBL"), "KELMO.TBL");  // first in byte order

  // When nothing matches, or the directory does not exist, the requested name comes back unchanged
  // rather than empty.
  EXPECT_EQ(FindFileNoCase(dir.path(), "Kelmo.Ctl"), "Kelmo.Ctl");
  EXPECT_EQ(FindFileNoCase(dir.path() + "/missing", "Kelmo.Ctl"), "Kelmo.Ctl");
  EXPECT_EQ(FindFileNoCase(dir.path(), "kelmo.tb"), "kelmo.tb");  // no prefix matches
}

TEST(FindFileNoCase, EmptyDirIsTheWorkingDirectory) {
  ScratchDir dir;
  dir.Write("descript.ion", "");
  // Declared after the scratch directory, so it is destroyed before it.
  InDir in(dir.path());
  EXPECT_EQ(FindFileNoCase("", "DESCRIPT.ION"), "descript.ion");
}

std::string FullPathText(std::string_view p) {
  return FullPath(p).str();
}

TEST(FullPath, ResolvesDirectoryAndKeepsCase) {
  ScratchDir dir;
  dir.Write("Data/File.Txt", "");
  dir.Write("bin/x", "");
  // The expected root is resolved as well, because the scratch path may itself contain symbolic
  // links that FullPath would resolve.
  const std::string root = RealPath(dir.path());
  InDir in(dir.path() + "/bin");
  EXPECT_EQ(FullPathText("../Data/File.Txt"), root + "/Data/File.Txt");
  EXPECT_EQ(FullPathText("..\\Data\\File.Txt"), root + "/Data/File.Txt");
  // The file itself need not exist, just its directory: Name.Ext was never written. With a missing
  // directory, as in the next line, the input is returned as given.
  EXPECT_EQ(FullPathText("Name.Ext"), root + "/bin/Name.Ext");
  EXPECT_EQ(FullPathText("nodir/x.txt"), "nodir/x.txt");
  EXPECT_EQ(RealPath("."), root + "/bin");  // working directory untouched
}

}  // namespace
}  // namespace kelmo
