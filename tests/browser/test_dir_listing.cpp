// The browser's listing without its screen: which entries become lines, their fields, sizes,
// descriptions and order.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "browser/dir_listing.h"
#include "browser/file_comments.h"
#include "browser/file_names.h"
#include "support/test_support.h"

namespace kelmo {
namespace {

using test::ScratchDir;

// A ListedEntry cut down to the fields the first test compares. The defaulted equality covers each
// member, so one added here must also be filled in Lines().
struct Line {
  char kind;
  std::string real_name;
  std::string field;
  std::uint64_t size;
  std::string description;
  bool operator==(const Line&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Line.
// The brackets make the padding of a field visible in a failure.
void PrintTo(const Line& l, std::ostream* os) {
  *os << l.kind << " " << l.real_name << " [" << l.field << "] " << l.size << " " << l.description;
}

// Entries are copied in listing order, so comparing the result with a vector checks the order
// along with the contents.
std::vector<Line> Lines(const DirectoryListing& listing) {
  std::vector<Line> out;
  for (const ListedEntry& e : listing.lines) {
    out.push_back({e.kind, e.real_name, e.field, e.size, e.description});
  }
  return out;
}

TEST(DirectoryListingTest, KeepsListableEntriesWithDescriptionsInTheListsOrder) {
  ScratchDir d;
  d.Write("readme.txt", std::string(123, 'r'));
  d.Write("both.zip", std::string(7, 'b'));
  d.Write("bbs.lzh", std::string(9, 'l'));
  // An empty file, dot names, a FIFO and a link without a target are all absent from the expected
  // lines below.
  d.Write("empty.txt", "");
  d.Write(".hidden", "secret");
  std::filesystem::create_directory(d.File("beta"));
  std::filesystem::create_directory(d.File(".git"));
  ASSERT_EQ(mkfifo(d.File("pipe").c_str(), 0644), 0);
  ASSERT_EQ(symlink("beta", d.File("to-beta").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", d.File("dangling.txt").c_str()), 0);
  // Found whatever case its name has; the first description of a name wins.
  d.Write("files.bbs", "both.zip first\r\nBOTH.ZIP second\r\nBBS.LZH lzh\r\n BETA a dir\r\n");
  const DirectoryListing l = ListDirectoryForBrowser(d.path(), "*.*");
  EXPECT_EQ(l.title, Text(d.path() + "/*.*"));
  const std::uint64_t bbs = std::filesystem::file_size(d.File("files.bbs"));
  // A description from files.bbs gives an entry kKindFilesBbs, even the directory beta; to-beta
  // has none and stays kKindDirectory. A file's field pads the base name to eight characters
  // before the dot, so bbs.lzh becomes "bbs     .lzh"; a directory's is upper-cased and padded to
  // twelve.
  EXPECT_EQ(Lines(l), (std::vector<Line>{
                          {kKindFile, "files.bbs", "files   .bbs", bbs, ""},
                          {kKindFile, "readme.txt", "readme  .txt", 123, ""},
                          {kKindFilesBbs, "beta", "BETA        ", 0, "a dir"},
                          {kKindFilesBbs, "bbs.lzh", "bbs     .lzh", 9, "lzh"},
                          {kKindFilesBbs, "both.zip", "both    .zip", 7, "first"},
                          {kKindDirectory, "to-beta", "TO-BETA     ", 0, ""},
                          {kKindParent, "..", "", 0, ""},
                      }));
  // The text each line sorts by is the one the list shows.
  for (const ListedEntry& e : l.lines) EXPECT_EQ(e.text, ListedText(e)) << e.real_name;
}

TEST(DirectoryListingTest, MasksChooseFilesButNeverDirectories) {
  ScratchDir d;
  d.Write("a.zip", "z");
  d.Write("b.arj", "a");
  d.Write("c.txt", "t");
  d.Write("release-1.0.tar.gz", "g");
  // The extension matches none of the masks below, so its presence in each case shows that masks
  // do not apply to directories.
  std::filesystem::create_directory(d.File("sub.txt"));
  const struct {
    std::string masks;
    std::vector<std::string> names;
  } cases[] = {
      {"*.ZIP", {"a.zip", "sub.txt", ".."}},
      {"*.ZIP,*.ARJ", {"a.zip", "b.arj", "sub.txt", ".."}},
      {"*.GZ", {"release-1.0.tar.gz", "sub.txt", ".."}},
      {"NONE", {"sub.txt", ".."}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> names;
    for (const ListedEntry& e : ListDirectoryForBrowser(d.path(), c.masks).lines) {
      names.push_back(e.real_name);
    }
    EXPECT_EQ(names, c.names) << c.masks;
  }
}

TEST(DirectoryListingTest, NamesThatLookAlikeGetFieldsOfTheirOwn) {
  ScratchDir d;
  d.Write("README.TXT", "1");
  d.Write("readme.txt", "2");
  d.Write("Readme.txt", "3");
  d.Write("empty.TXT", "");  // not listed, so it takes no field
  d.Write("empty.txt", "4");
  std::vector<std::string> fields;
  for (const ListedEntry& e : ListDirectoryForBrowser(d.path(), "*.*").lines) {
    if (e.kind == kKindFile) fields.push_back(e.field);
  }
  // Unique fields, and "empty.txt" alone keeps the usual one.
  std::set<std::string> unique(fields.begin(), fields.end());
  // Four files are listed, and a set drops repeats, so equal sizes mean that no two share a field.
  EXPECT_EQ(unique.size(), fields.size());
  EXPECT_TRUE(unique.contains("empty   .txt"));
  EXPECT_TRUE(unique.contains("README  .TXT"));
}

TEST(DirectoryListingTest, ManyAlikeNamesStayApartAndTakeTheirDescriptionsInTurn) {
  ScratchDir d;
  // More alike directories and files than a small index holds, so it has to grow.
  std::string bbs;
  for (int i = 0; i < 40; ++i) {
    // Starting at 100 keeps the number three digits wide, from 100 to 139, which the substr(17, 3)
    // below depends on: the prefix "a-long-file-name-" has 17 characters.
    const std::string n = std::to_string(100 + i);
    std::filesystem::create_directory(d.File("a-long-directory-name-" + n + "-end"));
    d.Write("a-long-file-name-" + n + "-of-the-echo.zip", "x");
    bbs += "a-long-file-name-" + n + "-of-the-echo.zip file " + n + "\r\n";
  }
  d.Write("TWIN.ZIP", "1");
  d.Write("twin.zip", "2");
  // Both twins match each of these lines, as case does not count, so the lines are handed out in
  // file order and the third is left over.
  bbs += "twin.zip first\r\nTWIN.ZIP second\r\ntwin.zip third\r\n";
  d.Write("files.bbs", bbs);
  std::set<std::string> files;
  std::set<std::string> dirs;
  std::vector<std::string> twins;
  int described = 0;
  for (const ListedEntry& e : ListDirectoryForBrowser(d.path(), "*.*").lines) {
    if (e.kind == kKindParent) continue;
    // insert() reports false for a field already taken. Directories and files have separate sets,
    // so a field shared between the two is not an error.
    EXPECT_TRUE((e.directory ? dirs : files).insert(e.field).second) << e.real_name;
    if (e.real_name.starts_with("a-long-file-name-")) {
      ++described;
      EXPECT_EQ(e.description, "file " + e.real_name.substr(17, 3)) << e.real_name;
    }
    if (SameName(e.real_name, "twin.zip")) twins.push_back(e.real_name + ":" + e.description);
  }
  EXPECT_EQ(dirs.size(), 40u);
  EXPECT_EQ(described, 40);
  // Scan order is byte order: the upper-case twin is the first to take a description.
  EXPECT_EQ(std::set<std::string>(twins.begin(), twins.end()),
            (std::set<std::string>{"TWIN.ZIP:first", "twin.zip:second"}));
}

TEST(DirectoryListingTest, AnUnreadableOrMissingDirectoryListsOnlyTheParent) {
  ScratchDir d;
  const DirectoryListing l = ListDirectoryForBrowser(d.File("missing"), "*.*");
  ASSERT_EQ(l.lines.size(), 1u);
  EXPECT_EQ(l.lines[0].kind, kKindParent);
}

TEST(DirectoryListingTest, TheCurrentDirectoryIsTheDefault) {
  ScratchDir d;
  d.Write("one.txt", "1");
  test::InDir in(d.path());
  const DirectoryListing l = ListDirectoryForBrowser({}, "*.*");
  // The current directory is reported with symbolic links resolved, so the scratch path has to be
  // made canonical before comparing.
  EXPECT_EQ(l.title, Text(std::filesystem::canonical(d.path()).string() + "/*.*"));
  ASSERT_EQ(l.lines.size(), 2u);
  EXPECT_EQ(l.lines[0].real_name, "one.txt");
}

TEST(DirectoryListingTest, DescriptionFilesThatAreNoFilesAreSkippedWithoutWaiting) {
  ScratchDir d;
  d.Write("a.zip", "z");
  // Opening a FIFO for reading waits for a writer, and /dev/zero has no end, so a reader that did
  // not check the file type would hang here.
  ASSERT_EQ(mkfifo(d.File("FILES.BBS").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", d.File("descript.ion").c_str()), 0);
  const DirectoryListing l = ListDirectoryForBrowser(d.path(), "*.*");
  ASSERT_EQ(l.lines.size(), 2u);
  EXPECT_EQ(l.lines[0].real_name, "a.zip");
  EXPECT_EQ(l.lines[0].description, "");
}

// Thousands of files: the sizes are asked on several threads, each for its own share.
TEST(DirectoryListingTest, ABigDirectoryHasEverySizeRight) {
  ScratchDir d;
  constexpr int kFiles = 9000;
  for (int i = 0; i < kFiles; ++i) {
    d.Write("f" + std::to_string(i) + ".txt", std::string(static_cast<std::size_t>(i % 7), 'x'));
  }
  const DirectoryListing l = ListDirectoryForBrowser(d.path(), "*.*");
  // Sizes run from 0 to 6. Of the 9000 numbers, 1286 are multiples of seven (0 to 8995) and give
  // empty files, which leaves 7714 to count.
  std::size_t files = 0;
  for (const ListedEntry& e : l.lines) {
    if (e.kind != kKindFile) continue;
    ++files;
    // stoi stops at the dot, so "f12.txt" gives 12 and an expected size of 12 % 7 = 5.
    const int n = std::stoi(e.real_name.substr(1));
    EXPECT_EQ(e.size, static_cast<std::uint64_t>(n % 7)) << e.real_name;
  }
  // Every seventh file is empty and not listed.
  EXPECT_EQ(files, static_cast<std::size_t>(kFiles - (kFiles + 6) / 7));
}

TEST(DirectoryListingTest, EditedSelectionDropsBlanksAndLowersTheMasksOnly) {
  EXPECT_EQ(EditedSelection("  "), Text("*.*"));
  EXPECT_EQ(EditedSelection(" *.ZIP , *.Arj"), Text("*.zip,*.arj"));
  // The part after the last slash is lower-cased; the directory keeps its case and its inner
  // blank, as paths are case-sensitive.
  EXPECT_EQ(EditedSelection("/Srv/My Files/*.ZIP"), Text("/Srv/My Files/*.zip"));
}

}  // namespace
}  // namespace kelmo
