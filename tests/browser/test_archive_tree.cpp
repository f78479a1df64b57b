#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "browser/archive_detect.h"

namespace kelmo {
namespace {

using archive_detail::EntryTree;

// The level of a directory path below root ("" is root itself); none when it is missing.
const Collection* LevelOf(const Collection& root, const std::string& dir) {
  const Collection* level = &root;
  std::size_t pos = 0;
  while (pos < dir.size()) {
    const std::size_t slash = std::min(dir.find('/', pos), dir.size());
    const std::string part = dir.substr(pos, slash - pos);
    const Collection* next = nullptr;
    for (std::int32_t i = 1; i <= level->Count() && !next; ++i) {
      const auto* e = level->At<ArchiveEntry>(i);
      if (e->is_directory() && e->stored_name() == part) next = e->children();
    }
    if (!next) return nullptr;
    level = next;
    pos = slash + 1;
  }
  return level;
}

std::unique_ptr<Collection> Build(const std::vector<std::string>& paths) {
  EntryTree tree;
  EXPECT_TRUE(tree.Create());
  for (const std::string& p : paths) {
    EXPECT_EQ(tree.AddFile(p, 0x5A215C00, 10, 5), ArchiveResult::kDone) << p;
  }
  std::unique_ptr<Collection> root;
  EXPECT_TRUE(tree.Finish(ArchiveResult::kDone, &root).ok());
  return root;
}

struct Seen {
  std::string path;
  std::uint32_t occurrence;
  std::uint32_t position;
};

void Collect(const Collection& level, std::vector<Seen>& out) {
  for (std::int32_t i = 1; i <= level.Count(); ++i) {
    const auto* e = level.At<ArchiveEntry>(i);
    if (e->is_directory()) {
      Collect(*e->children(), out);
    } else {
      out.push_back({std::string(e->stored_path()), e->occurrence(), e->position()});
    }
  }
}

TEST(ArchiveTreeTest, NamesakesAreCountedWhereverTheyCome) {
  // A directory left and come back to, one path spelt two ways (one level and one name, yet
  // two stored paths), and a level of thousands whose namesakes come after its tables grew.
  std::vector<std::string> paths = {"a/x", "b/x", "a/x", "a//x", "x", "b/y", "a/x", "x"};
  for (int i = 0; i < 3000; ++i) paths.push_back("big/f" + std::to_string(i));
  for (int i = 0; i < 3000; i += 7) paths.push_back("big/f" + std::to_string(i));
  const std::unique_ptr<Collection> root = Build(paths);
  ASSERT_NE(root, nullptr);
  std::vector<Seen> seen;
  Collect(*root, seen);
  ASSERT_EQ(seen.size(), paths.size());
  // Every file counts the files of its stored path before it in the archive.
  std::vector<std::uint32_t> expected(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) expected[i] += paths[j] == paths[i] ? 1 : 0;
  }
  for (const Seen& s : seen) {
    ASSERT_LT(s.position, paths.size());
    EXPECT_EQ(s.path, paths[s.position]);
    EXPECT_EQ(s.occurrence, expected[s.position]) << s.path << " at " << s.position;
  }
  // The big level keeps archive order through its chained blocks.
  const Collection* big = LevelOf(*root, "big");
  ASSERT_NE(big, nullptr);
  ASSERT_EQ(big->Count(), 3000 + 429);
  EXPECT_EQ(big->At<ArchiveEntry>(2999)->stored_name(), "f2998");
  EXPECT_EQ(big->At<ArchiveEntry>(3001)->stored_name(), "f0");
  EXPECT_EQ(big->At<ArchiveEntry>(3001)->occurrence(), 1u);
}

TEST(ArchiveTreeTest, NamesAreKeptAsStoredAndShownUpperCased) {
  const std::string long_name(300, 'q');
  const std::unique_ptr<Collection> root =
      Build({"Docs/Read.Me", "DOCS/Other.txt", "./dir/./" + long_name, "Docs/"});
  ASSERT_NE(root, nullptr);
  // Directories are one level whatever their case; the first spelling names it.
  ASSERT_EQ(root->Count(), 2);
  const auto* docs = root->At<ArchiveEntry>(1);
  EXPECT_TRUE(docs->is_directory());
  EXPECT_EQ(docs->stored_name(), "Docs");
  EXPECT_EQ(docs->View(), "DOCS");
  EXPECT_TRUE(docs->stored_path().empty());
  ASSERT_EQ(docs->children()->Count(), 2);
  const auto* read_me = docs->children()->At<ArchiveEntry>(1);
  EXPECT_EQ(read_me->stored_name(), "Read.Me");
  EXPECT_EQ(read_me->stored_path(), "Docs/Read.Me");
  EXPECT_EQ(read_me->View(), "READ.ME");
  EXPECT_EQ(read_me->stamp(), 0x5A215C00u);
  EXPECT_EQ(read_me->unpacked_size(), 10u);
  EXPECT_EQ(read_me->packed_size(), 5u);
  EXPECT_EQ(docs->children()->At<ArchiveEntry>(2)->stored_path(), "DOCS/Other.txt");
  // A name longer than a text is shown cut and kept whole.
  const Collection* dir = LevelOf(*root, "dir");
  ASSERT_NE(dir, nullptr);
  ASSERT_EQ(dir->Count(), 1);
  const auto* long_entry = dir->At<ArchiveEntry>(1);
  EXPECT_EQ(long_entry->stored_name(), long_name);
  EXPECT_EQ(long_entry->stored_path(), "./dir/./" + long_name);
  EXPECT_EQ(long_entry->View(), std::string(255, 'Q'));
}

TEST(ArchiveTreeTest, AFileEntryOfItsOwnOutlivesItsTree) {
  std::unique_ptr<Collection> root = Build({"sub/Member.Txt"});
  ASSERT_NE(root, nullptr);
  const auto* in_tree = LevelOf(*root, "sub")->At<ArchiveEntry>(1);
  const std::unique_ptr<ArchiveEntry> own =
      ArchiveEntry::CreateFile(in_tree->stored_name(), in_tree->stored_path(), in_tree->stamp(),
                               in_tree->unpacked_size(), in_tree->packed_size());
  ASSERT_NE(own, nullptr);
  root.reset();
  EXPECT_EQ(own->stored_name(), "Member.Txt");
  EXPECT_EQ(own->stored_path(), "sub/Member.Txt");
  EXPECT_EQ(own->View(), "MEMBER.TXT");
  EXPECT_EQ(own->packed_size(), 5u);
}

TEST(ArchiveTreeTest, AFailedWalkLeavesNoTree) {
  EntryTree tree;
  ASSERT_TRUE(tree.Create());
  ASSERT_EQ(tree.AddFile("a/b", 0, 1, 1), ArchiveResult::kDone);
  std::unique_ptr<Collection> root;
  EXPECT_EQ(tree.Finish(ArchiveResult::kReadError, &root), ArchiveResult::kReadError);
  EXPECT_EQ(root, nullptr);
}

}  // namespace
}  // namespace kelmo
