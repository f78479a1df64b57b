// A table another program (the TIC processor) changed on disk after it was read is never
// overwritten unasked: the batch save stops, the area manager asks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "areadb/area_record.h"
#include "areadb/database.h"
#include "areadb/table_reader.h"
#include "areadb/table_writer.h"
#include "areaui/area_list.h"
#include "areaui/save_guard.h"
#include "base/dir_search.h"
#include "base/file_identity.h"
#include "base/replace_file.h"
#include "base/text_file.h"
#include "console/backend.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "support/test_support.h"

namespace kelmo {
namespace {

using test::ScratchDir;
namespace fs = std::filesystem;

std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

std::uint64_t HashOf(std::string_view bytes) {
  ContentHash h;
  h.Update(bytes.data(), bytes.size());
  return h.Digest();
}

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

// The modification time of path set to when (access time too), as a program keeping a file's
// times does.
void SetMtime(const std::string& path, const timespec& when) {
  const timespec times[2] = {when, when};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Another program rewrites the file where it is: same inode.
void RewriteInPlace(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// Another program writes a new file and renames it over path (a new inode), keeping the old
// modification time, so that only the inode tells.
void ReplaceKeepingTimes(const std::string& path, const std::string& bytes) {
  const struct stat old = StatOf(path);
  test::WriteFile(path + ".new", bytes);
  SetMtime(path + ".new", old.st_mtim);
  ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
}

// What a reader with hashing took in from path, read to its end.
FileIdentity ReadIdentity(const std::string& path) {
  TextFile f;
  f.SetContentHashing(true);
  EXPECT_TRUE(OpenForReading(f, path));
  std::string_view line;
  while (f.ReadLine(line, 4096) == TextFile::LineStatus::kLine) {
  }
  FileIdentity id;
  EXPECT_TRUE(f.ContentIdentity(id));
  return id;
}

// --- The hash and what a reader remembers. ---

// The digest is xxHash64, whatever pieces the bytes come in.
TEST(SaveGuardHash, IsXxHash64OfTheBytesHoweverTheyAreSplit) {
  if (!test::RequireTool({"xxhsum"}, "the comparison with xxhsum (package xxhash)")) return;
  const std::string xxhsum = test::FindTool("xxhsum");
  ScratchDir dir;
  std::mt19937 rng(7);
  for (const std::size_t size : {0, 1, 3, 4, 7, 8, 12, 31, 32, 33, 63, 64, 100, 1000, 65537}) {
    SCOPED_TRACE(size);
    const std::string bytes = RandomBytes(size, static_cast<unsigned>(size));
    dir.Write("f", bytes);
    const test::RunResult r = test::RunProgram(xxhsum, dir.path(), {"-H1", "f"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    // The digest stands before the name; a progress line on standard error may come first.
    const std::size_t at = r.out.rfind("  f\n");
    ASSERT_TRUE(at != std::string::npos && at >= 16) << r.out;
    const std::uint64_t want = std::stoull(r.out.substr(at - 16, 16), nullptr, 16);
    EXPECT_EQ(HashOf(bytes), want);
    ContentHash pieces;
    for (std::size_t at = 0; at < size;) {
      const std::size_t n = std::min<std::size_t>(rng() % 40, size - at);
      pieces.Update(bytes.data() + at, n);
      at += n;
    }
    EXPECT_EQ(pieces.Digest(), want);
    EXPECT_EQ(pieces.Size(), size);
  }
}

TEST(SaveGuardHash, AReaderRemembersTheFileAsItReadIt) {
  ScratchDir dir;
  const std::string table = "AREA A\r\nPATH /a\r\n";
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"plain", table},
      {"no line end at the end", "AREA A\r\nPATH /a"},
      // The reader stops at the mark; the hash still covers the mark and what follows it.
      {"an end-of-file mark", table + "\x1A\x1A\r\n\x1A"},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("t", c.bytes);
    const FileIdentity id = ReadIdentity(dir.File("t"));
    const struct stat st = StatOf(dir.File("t"));
    EXPECT_TRUE(id.exists);
    EXPECT_TRUE(id.regular);
    EXPECT_EQ(id.inode, st.st_ino);
    EXPECT_EQ(id.size, static_cast<std::uint64_t>(st.st_size));
    EXPECT_EQ(id.mtime_nsec, st.st_mtim.tv_nsec);
    ASSERT_TRUE(id.digest_known);
    EXPECT_EQ(id.digest, HashOf(c.bytes));
    EXPECT_EQ(id.digest_size, c.bytes.size());
    EXPECT_TRUE(id.recent);  // written just now
    EXPECT_EQ(CompareWithFile(id, dir.File("t")), FileChange::kSame);
  }
  // Without hashing asked for, there is nothing to tell.
  TextFile plain;
  ASSERT_TRUE(OpenForReading(plain, dir.File("t")));
  FileIdentity id;
  EXPECT_FALSE(plain.ContentIdentity(id));
}

// What another program appends once the reader is done was never read: it must not pass for
// read, or the save would throw it away.
TEST(SaveGuardHash, BytesAddedAfterTheReaderFinishedAreNotTakenAsRead) {
  ScratchDir dir;
  for (const std::string& table :
       {std::string("AREA A\r\nPATH /a\r\n"), std::string("AREA A\r\nPATH /a\r\n\x1A")}) {
    SCOPED_TRACE(table.size());
    dir.Write("t", table);
    TextFile f;
    f.SetContentHashing(true);
    ASSERT_TRUE(OpenForReading(f, dir.File("t")));
    std::string_view line;
    while (f.ReadLine(line, 4096) == TextFile::LineStatus::kLine) {
    }
    ASSERT_TRUE(AppendToFile(dir.File("t"), "AREA B\r\nPATH /b\r\n"));
    FileIdentity id;
    ASSERT_TRUE(f.ContentIdentity(id));
    EXPECT_EQ(CompareWithFile(id, dir.File("t")), FileChange::kChanged);
  }
}

TEST(SaveGuardHash, ComparingTellsEveryKindOfChange) {
  const std::string table = "AREA A\r\nPATH /a\r\n";
  const std::string other = "AREA B\r\nPATH /b\r\n";  // the same size
  ASSERT_EQ(table.size(), other.size());
  struct Case {
    const char* name;
    std::function<void(const std::string&)> change;
    FileChange want;
  } cases[] = {
      {"untouched", [](const std::string&) {}, FileChange::kSame},
      {"touched",
       [](const std::string& p) {
         SetMtime(p, {12345, 678});
       },
       FileChange::kSame},
      {"rewritten alike in place", [&](const std::string& p) { RewriteInPlace(p, table); },
       FileChange::kSame},
      {"replaced by the same bytes, times kept",
       [&](const std::string& p) { ReplaceKeepingTimes(p, table); }, FileChange::kSame},
      {"rewritten in place", [&](const std::string& p) { RewriteInPlace(p, other); },
       FileChange::kChanged},
      {"replaced: a new inode of the same size and time",
       [&](const std::string& p) { ReplaceKeepingTimes(p, other); }, FileChange::kChanged},
      {"grown", [](const std::string& p) { ASSERT_TRUE(AppendToFile(p, "; more\r\n")); },
       FileChange::kChanged},
      {"deleted", [](const std::string& p) { fs::remove(p); }, FileChange::kDeleted},
      {"a directory in its place",
       [](const std::string& p) {
         fs::remove(p);
         fs::create_directory(p);
       },
       FileChange::kChanged},
      // Looked at without waiting for a writer.
      {"a FIFO in its place",
       [](const std::string& p) {
         fs::remove(p);
         ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
       },
       FileChange::kChanged},
      {"unreadable, same bytes",
       [](const std::string& p) {
         if (::geteuid() != 0) ::chmod(p.c_str(), 0);  // root reads it all the same
         SetMtime(p, {12345, 0});
       },
       ::geteuid() == 0 ? FileChange::kSame : FileChange::kChanged},
  };
  // As read just now (the times cannot vouch for it), and as a table last written long ago.
  for (const bool recent : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (recent ? ", recent" : ", old"));
      ScratchDir dir;
      dir.Write("t", table);
      FileIdentity id = ReadIdentity(dir.File("t"));
      id.recent = recent;
      c.change(dir.File("t"));
      EXPECT_EQ(CompareWithFile(id, dir.File("t")), c.want);
    }
  }

  // Nothing was there: something there now is new.
  ScratchDir dir;
  EXPECT_EQ(CompareWithFile(FileIdentity(), dir.File("t")), FileChange::kSame);
  dir.Write("t", table);
  EXPECT_EQ(CompareWithFile(FileIdentity(), dir.File("t")), FileChange::kCreated);
}

// Unchanged metadata is trusted without a read, unless the file had changed just before it
// was looked at: a change in the same timestamp step would then not show.
TEST(SaveGuardHash, TheSameMetadataIsEnoughOnlyForAFileThatWasNotChangingThen) {
  ScratchDir dir;
  dir.Write("t", "AREA A\r\nPATH /a\r\n");
  FileIdentity id;
  ASSERT_TRUE(IdentifyFile(dir.File("t"), id));
  id.digest_known = true;
  id.digest = 1;  // not the bytes' hash: only a comparison by content notices
  id.digest_size = id.size;
  id.recent = false;
  EXPECT_EQ(CompareWithFile(id, dir.File("t")), FileChange::kSame);
  id.recent = true;
  EXPECT_EQ(CompareWithFile(id, dir.File("t")), FileChange::kChanged);
  // A time of long ago is not recent; one just now or in the future is.
  struct stat st = StatOf(dir.File("t"));
  const std::int64_t now = WallClockSeconds();
  st.st_mtim.tv_sec = st.st_ctim.tv_sec = now - 3600;
  EXPECT_FALSE(IdentityOfStat(st, now).recent);
  st.st_ctim.tv_sec = now;
  EXPECT_TRUE(IdentityOfStat(st, now).recent);
  st.st_ctim.tv_sec = now - 3600;
  st.st_mtim.tv_sec = now + 3600;
  EXPECT_TRUE(IdentityOfStat(st, now).recent);
}

TEST(SaveGuardReplace, ACheckThatSaysNoLeavesTheFileAndNoTemporary) {
  ScratchDir dir;
  dir.Write("t", "old\r\n");
  bool backed_up = false;
  const ReplaceResult no = ReplaceFile(
      dir.File("t"), "t.$$$", [](TextFile& out) { return out.WriteLine("new"); },
      [&] { backed_up = true; }, [] { return false; });
  EXPECT_EQ(no.failed, ReplaceResult::Step::kCheck);
  EXPECT_FALSE(backed_up);
  EXPECT_EQ(dir.Read("t"), "old\r\n");
  EXPECT_FALSE(dir.Exists("t.$$$"));

  // The check runs once the new file is complete, right before the rename.
  bool temp_was_there = false;
  const ReplaceResult yes = ReplaceFile(
      dir.File("t"), "t.$$$", [](TextFile& out) { return out.WriteLine("new"); }, {},
      [&] {
        temp_was_there = dir.Read("t.$$$") == "new\r\n";
        return true;
      });
  ASSERT_TRUE(yes.ok());
  EXPECT_TRUE(temp_was_there);
  EXPECT_EQ(dir.Read("t"), "new\r\n");
  // What went in place is known, down to its bytes.
  EXPECT_EQ(yes.installed.inode, StatOf(dir.File("t")).st_ino);
  EXPECT_EQ(yes.installed.digest, HashOf("new\r\n"));
  EXPECT_EQ(CompareWithFile(yes.installed, dir.File("t")), FileChange::kSame);
}

// --- The batch save (-U, -S): a changed table is a fatal error, nothing is written. ---

// The program writes to standard output; the death tests read standard error.
void ToStderr() {
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
}

const std::string kTable =
    "AREA ALPHA\r\nPATH /files/alpha\r\nCOMMENT First\r\n"
    "==\r\nAREA beta\r\nPATH /files/beta\r\nCOMMENT Second\r\n"
    "==\r\nAREA GAMMA\r\nPATH /files/gamma\r\nCOMMENT Third\r\n";
// What the TIC processor makes of it: an area created for a file that came in.
const std::string kTicTable = kTable + "==\r\nAREA NEWAREA\r\nPATH /files/new\r\n";

class SaveGuardTest : public ::testing::Test {
 protected:
  void SetUp() override { TheAreaDatabase() = AreaDatabase(); }
  void TearDown() override { TheAreaDatabase() = AreaDatabase(); }

  // Reads the node's table as the program does and changes an area, as a sort or update would.
  void Load() {
    ReadAreaTable();
    ASSERT_TRUE(TheAreaDatabase().table_identity.has_value());
    TheAreaDatabase().area_table->At<AreaRecord>(1)->fields.comment = "changed here";
    TheAreaDatabase().table_modified = true;
  }
  std::string OurTable() const {
    std::string s;
    node_.Write("layout", "");
    TextFile f;
    f.Assign(node_.File("layout"));
    EXPECT_TRUE(CreateText(f));
    EXPECT_TRUE(WriteTableLayout(f, TheAreaDatabase(), true));
    EXPECT_TRUE(CloseFile(f));
    s = node_.Read("layout");
    fs::remove(node_.File("layout"));
    return s;
  }

  ScratchDir node_;
};

TEST_F(SaveGuardTest, BatchSaveStopsOnATableChangedOnDisk) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> change;
    const char* refused;  // the error, or null: saved
  } cases[] = {
      {"unchanged", [](const std::string&) {}, nullptr},
      {"touched",
       [](const std::string& p) {
         SetMtime(p, {12345, 0});
       },
       nullptr},
      {"rewritten alike, times kept", [](const std::string& p) { ReplaceKeepingTimes(p, kTable); },
       nullptr},
      {"rewritten by the TIC processor", [](const std::string& p) { RewriteInPlace(p, kTicTable); },
       "Kelmo.Tbl was changed by another program since it was read; nothing saved"},
      {"replaced: a new inode of the same size and time",
       [](const std::string& p) {
         std::string other = kTable;
         other.replace(other.find("First"), 5, "Fifth");
         ReplaceKeepingTimes(p, other);
       },
       "Kelmo.Tbl was changed by another program since it was read; nothing saved"},
      {"deleted", [](const std::string& p) { fs::remove(p); },
       "Kelmo.Tbl was deleted by another program since it was read; nothing saved"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    for (const auto& e : fs::directory_iterator(node_.path())) fs::remove_all(e.path());
    node_.Write("Kelmo.Tbl", kTable);
    const test::InDir here(node_.path());
    Load();
    c.change(node_.File("Kelmo.Tbl"));
    const bool existed = node_.Exists("Kelmo.Tbl");
    const std::string on_disk = existed ? node_.Read("Kelmo.Tbl") : "";
    if (c.refused) {
      EXPECT_EXIT(
          {
            ToStderr();
            SaveAreaTable();
          },
          ::testing::ExitedWithCode(99), std::string("^Saving...\nError: ") + c.refused + "\n$");
      EXPECT_EQ(node_.Exists("Kelmo.Tbl"), existed);
      if (existed) {
        EXPECT_EQ(node_.Read("Kelmo.Tbl"), on_disk);
      }
      EXPECT_FALSE(node_.Exists("Kelmo.Bak"));
      EXPECT_FALSE(node_.Exists("Kelmo.$$$"));
    } else {
      SaveAreaTable();
      EXPECT_EQ(node_.Read("Kelmo.Tbl"), OurTable());
      EXPECT_EQ(node_.Read("Kelmo.Bak"), on_disk);
      EXPECT_FALSE(TheAreaDatabase().table_modified);
    }
    TearDown();
  }
}

// The table is a link to where the processor keeps it: the file behind the link is watched.
TEST_F(SaveGuardTest, ATableThatIsALinkIsWatchedWhereItPoints) {
  node_.Write("real/areas.tbl", kTable);
  ASSERT_EQ(::symlink("real/areas.tbl", node_.File("Kelmo.Tbl").c_str()), 0);
  const test::InDir here(node_.path());
  Load();
  RewriteInPlace(node_.File("real/areas.tbl"), kTicTable);
  const SaveStatus s = StoreAreaTable(TheAreaDatabase(), "", true);
  EXPECT_FALSE(s.ok);
  EXPECT_EQ(s.change, FileChange::kChanged);
  EXPECT_EQ(node_.Read("real/areas.tbl"), kTicTable);
}

// A table read beside the program, where the node directory had none: one that appears there
// meanwhile is not overwritten either.
TEST_F(SaveGuardTest, ATableThatAppearedWhereThereWasNoneIsAChange) {
  const test::InDir here(node_.path());
  TheAreaDatabase().area_table = Collection::Create(200, 200);
  TheAreaDatabase().table_identity =
      FileIdentity();  // nothing in the node directory when it was read
  TheAreaDatabase().table_modified = true;
  node_.Write("Kelmo.Tbl", kTicTable);
  const SaveStatus s = StoreAreaTable(TheAreaDatabase(), "", true);
  EXPECT_FALSE(s.ok);
  EXPECT_EQ(s.change, FileChange::kCreated);
  EXPECT_EQ(s.message.view(),
            "Kelmo.Tbl was created by another program since the table was read; nothing saved");
  EXPECT_EQ(node_.Read("Kelmo.Tbl"), kTicTable);
  // Still none there: the new table is simply made.
  fs::remove(node_.File("Kelmo.Tbl"));
  EXPECT_TRUE(StoreAreaTable(TheAreaDatabase(), "", true).ok);
  EXPECT_TRUE(node_.Exists("Kelmo.Tbl"));
}

TEST_F(SaveGuardTest, SavingAnywayKeepsTheOtherTableAsBackupAndWatchesTheNewOne) {
  node_.Write("Kelmo.Tbl", kTable);
  const test::InDir here(node_.path());
  Load();
  RewriteInPlace(node_.File("Kelmo.Tbl"), kTicTable);
  ASSERT_EQ(StoreAreaTable(TheAreaDatabase(), "", true).change, FileChange::kChanged);
  const SaveStatus s = StoreAreaTable(TheAreaDatabase(), "", true, IfTableChanged::kOverwrite);
  ASSERT_TRUE(s.ok) << s.message.view();
  EXPECT_EQ(node_.Read("Kelmo.Tbl"), OurTable());
  EXPECT_EQ(node_.Read("Kelmo.Bak"), kTicTable);
  // What is remembered now is the file just written: saving again needs no question...
  ASSERT_TRUE(TheAreaDatabase().table_identity.has_value());
  EXPECT_EQ(TheAreaDatabase().table_identity->inode, StatOf(node_.File("Kelmo.Tbl")).st_ino);
  // (and, as nothing changed, writes nothing: the backup of the other table stays)...
  EXPECT_TRUE(StoreAreaTable(TheAreaDatabase(), "", true).ok);
  EXPECT_EQ(node_.Read("Kelmo.Bak"), kTicTable);
  // ...until the processor writes the table once more.
  RewriteInPlace(node_.File("Kelmo.Tbl"), kTicTable);
  EXPECT_EQ(StoreAreaTable(TheAreaDatabase(), "", true).change, FileChange::kChanged);
  EXPECT_EQ(node_.Read("Kelmo.Tbl"), kTicTable);
}

// The TIC processor renames its table in at the very moment the save puts ours in place.
std::string g_processor_table;
std::string g_processor_dir;
void ProcessorRenamesItsTableIn() {
  test::WriteFile(g_processor_dir + "/Kelmo.new", g_processor_table);
  ASSERT_EQ(::rename((g_processor_dir + "/Kelmo.new").c_str(), "Kelmo.Tbl"), 0);
}

TEST_F(SaveGuardTest, ATableRenamedInAtTheSaveIsNeverLost) {
  node_.Write("Kelmo.Tbl", kTable);
  const test::InDir here(node_.path());
  struct Case {
    IfTableChanged if_changed;
    const char* tbl;  // who ends in Kelmo.Tbl
    const char* bak;  // and in Kelmo.Bak
  } cases[] = {
      {IfTableChanged::kRefuse, "processor", "none"},
      {IfTableChanged::kOverwrite, "ours", "processor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tbl);
    node_.Write("Kelmo.Tbl", kTable);
    fs::remove(node_.File("Kelmo.Bak"));
    Load();
    const std::string ours = OurTable();
    g_processor_table = kTicTable;
    g_processor_dir = node_.path();
    SetBeforeInstallHookForTesting(ProcessorRenamesItsTableIn);
    const SaveStatus s = StoreAreaTable(TheAreaDatabase(), "", true, c.if_changed);
    SetBeforeInstallHookForTesting(nullptr);
    const auto who = [&](const std::string& name) -> std::string {
      if (!node_.Exists(name)) return "none";
      const std::string t = node_.Read(name);
      return t == kTicTable ? "processor" : t == ours ? "ours" : "other: " + t;
    };
    EXPECT_EQ(s.ok, c.if_changed == IfTableChanged::kOverwrite) << s.message.view();
    EXPECT_EQ(who("Kelmo.Tbl"), c.tbl);
    EXPECT_EQ(who("Kelmo.Bak"), c.bak);
    if (!s.ok) {
      EXPECT_EQ(s.change, FileChange::kChanged);
    }
    EXPECT_FALSE(node_.Exists("Kelmo.$$$"));
  }
}

TEST_F(SaveGuardTest, SavingToAnotherFileLeavesTheTableAndWhatIsKnownOfIt) {
  node_.Write("Kelmo.Tbl", kTable);
  const test::InDir here(node_.path());
  Load();
  RewriteInPlace(node_.File("Kelmo.Tbl"), kTicTable);
  const FileIdentity before = *TheAreaDatabase().table_identity;
  ASSERT_TRUE(StoreAreaTableAs(TheAreaDatabase(), "mine.tbl", true).ok);
  EXPECT_EQ(node_.Read("mine.tbl"), OurTable());
  EXPECT_EQ(node_.Read("Kelmo.Tbl"), kTicTable);
  EXPECT_FALSE(node_.Exists("Kelmo.Bak"));
  EXPECT_FALSE(node_.Exists("mine.$$$"));
  EXPECT_EQ(TheAreaDatabase().table_identity->inode, before.inode);
  EXPECT_EQ(TheAreaDatabase().table_identity->digest, before.digest);
  // A name that is its own temporary name is still written safely.
  ASSERT_TRUE(StoreAreaTableAs(TheAreaDatabase(), "odd.$$$", true).ok);
  EXPECT_EQ(node_.Read("odd.$$$"), OurTable());
  EXPECT_FALSE(StoreAreaTableAs(TheAreaDatabase(), "no/such/dir/x.tbl", true).ok);
}

// --- The area manager (-E): the question when the table changed, and its three answers. ---

constexpr int kRows = 25;
// Keys nothing handles: when one is read the screen is recorded, or the table is changed.
constexpr KeyCode kSnap = 0xFE00;
constexpr KeyCode kChange = 0xFD00;
constexpr KeyCode kCtrlY = 0x1519;  // clears an input line

using Screenshot = std::vector<std::string>;

Screenshot Capture() {
  Screenshot s;
  for (int r = 0; r < kRows; ++r) {
    std::string row;
    for (int c = 0; c < kScreenColumns; ++c) row += static_cast<char>(Screen().At(r, c).ch);
    s.push_back(row);
  }
  return s;
}

bool Shows(const Screenshot& s, std::string_view text) {
  return std::any_of(s.begin(), s.end(),
                     [&](const std::string& row) { return row.find(text) != std::string::npos; });
}

// The row showing text, or empty.
std::string RowWith(const Screenshot& s, std::string_view text) {
  for (const std::string& row : s) {
    if (row.find(text) != std::string::npos) return row;
  }
  return {};
}

class GuardedListTest;
GuardedListTest* current = nullptr;

class GuardedListTest : public SaveGuardTest {
 protected:
  void SetUp() override {
    SaveGuardTest::SetUp();
    console_ = &UseMemoryBackend(kRows);
    current = this;
    client_.interval = 100;
    client_.on_wait_start = [](IdleClient&) { current->waits_.push_back(Capture()); };
    client_.on_key = [](IdleClient&) {
      if (LastKey() == kSnap) current->snaps_.push_back(Capture());
      if (LastKey() == kChange && current->change_) current->change_(current->node_);
    };
    RegisterIdleClient(&client_);
    node_.Write("Kelmo.Tbl", kTable);
    here_ = std::make_unique<test::InDir>(node_.path());
    TheAreaDatabase().node_list = StringCollection::Create(200, 100);
    TheAreaDatabase().command_text = " -E";
    ReadAreaTable();
    ASSERT_TRUE(TheAreaDatabase().table_identity.has_value());
    // The processor adds an area while the operator works.
    change_ = [](const ScratchDir& d) { RewriteInPlace(d.File("Kelmo.Tbl"), kTicTable); };
  }
  void TearDown() override {
    ResetKeyboardState();
    current = nullptr;
    here_.reset();
    SaveGuardTest::TearDown();
  }

  // A key that closes a dialog; the pause keeps the button effect from eating the next keys.
  void Answer(KeyCode key) {
    console_->PushKey(key);
    console_->PushIdle(1);
  }
  void Keys(std::initializer_list<KeyCode> keys) { console_->PushKeys(keys); }
  void Type(std::string_view text) { console_->PushText(text); }
  void Snap() { console_->PushKey(kSnap); }
  // Sorts the list (a change), lets the other program write the table, leaves and answers Y
  // to " Save changes? ": the question about the changed table is up then.
  void ChangeAndLeave() {
    Keys({kKeyAltS, kKeyEnter});
    console_->PushKey(kChange);
    console_->PushKey(kKeyEsc);
    Answer(kKeyUpperY);
  }
  void Run() {
    RunAreaList();
    EXPECT_EQ(console_->ScriptLeft(), 0u);
    EXPECT_EQ(console_->EndOfScriptKeys(), 0) << "the screen did not end on the last key";
  }
  bool EverShown(std::string_view text) const {
    return std::any_of(waits_.begin(), waits_.end(),
                       [&](const Screenshot& s) { return Shows(s, text); });
  }
  const Screenshot& SnapAt(std::size_t i) const {
    static const Screenshot none(kRows, std::string());
    EXPECT_LT(i, snaps_.size()) << "the screen was not recorded";
    return i < snaps_.size() ? snaps_[i] : none;
  }
  // The list as the operator has it now: sorted by the first key of the sort menu.
  std::string OurSortedTable() const { return OurTable(); }

  MemoryConsole* console_ = nullptr;
  IdleClient client_;
  std::vector<Screenshot> waits_;
  std::vector<Screenshot> snaps_;
  std::function<void(const ScratchDir&)> change_;
  std::unique_ptr<test::InDir> here_;
};

TEST_F(GuardedListTest, TheQuestionSaysWhatHappenedAndGoingBackIsTheDefault) {
  for (const KeyCode back : {kKeyEnter, kKeyEsc}) {
    SCOPED_TRACE(back == kKeyEnter ? "Enter on the default" : "Esc");
    TearDown();
    SetUp();
    ChangeAndLeave();
    Snap();
    Answer(back);
    Snap();  // the list again
    console_->PushKey(kKeyEsc);
    Answer(kKeyUpperN);  // leave without saving
    Run();
    const Screenshot& question = SnapAt(0);
    EXPECT_TRUE(Shows(question, " Table changed ")) << RowWith(question, "Table");
    EXPECT_TRUE(Shows(question, "Kelmo.Tbl was changed by another program since it was read."));
    EXPECT_TRUE(Shows(question, "Save anyway: its changes are lost, Kelmo.Bak keeps them."));
    // The focus marks stand around the safe button only.
    const std::string back_row = RowWith(question, "Back to list");
    EXPECT_NE(back_row.find('\x10'), std::string::npos) << back_row;
    EXPECT_NE(back_row.find('\x11'), std::string::npos) << back_row;
    EXPECT_LT(back_row.find("Save anyway"), back_row.find('\x10')) << back_row;
    EXPECT_TRUE(Shows(SnapAt(1), "Fileecho areas list [3]"));
    EXPECT_FALSE(Shows(SnapAt(1), "Table changed"));
    EXPECT_FALSE(EverShown("has not been saved"));
    EXPECT_EQ(node_.Read("Kelmo.Tbl"), kTicTable);
    EXPECT_FALSE(node_.Exists("Kelmo.Bak"));
    EXPECT_FALSE(node_.Exists("Kelmo.$$$"));
    EXPECT_FALSE(TheAreaDatabase().table_modified);
  }
}

TEST_F(GuardedListTest, SaveAnywayWritesTheListAndTheBackupKeepsTheOtherTable) {
  struct Case {
    const char* name;
    std::function<void(const ScratchDir&)> change;
    std::vector<KeyCode> answer;
  };
  const Case cases[] = {
      {"the A key", nullptr, {LetterKey('a')}},
      {"the A key of a Russian layout", nullptr, {0x1EE4}},
      {"Left twice and Enter", nullptr, {kKeyLeft, kKeyLeft, kKeyEnter}},
      {"a new inode of the same size and time",
       [](const ScratchDir& d) {
         std::string other = kTable;
         other.replace(other.find("First"), 5, "Fifth");
         ReplaceKeepingTimes(d.File("Kelmo.Tbl"), other);
       },
       {LetterKey('A')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    if (c.change) change_ = c.change;
    ChangeAndLeave();
    for (std::size_t i = 0; i + 1 < c.answer.size(); ++i) console_->PushKey(c.answer[i]);
    Answer(c.answer.back());
    const std::string other = [&] {
      ScratchDir d;
      d.Write("Kelmo.Tbl", kTable);
      change_(d);
      return d.Read("Kelmo.Tbl");
    }();
    Run();
    EXPECT_TRUE(EverShown("was changed by another program"));
    EXPECT_EQ(node_.Read("Kelmo.Tbl"), OurSortedTable());
    EXPECT_EQ(node_.Read("Kelmo.Bak"), other);
    EXPECT_FALSE(TheAreaDatabase().table_modified);
    ASSERT_TRUE(TheAreaDatabase().table_identity.has_value());
    EXPECT_EQ(TheAreaDatabase().table_identity->inode, StatOf(node_.File("Kelmo.Tbl")).st_ino);
    EXPECT_EQ(CompareWithFile(*TheAreaDatabase().table_identity, node_.File("Kelmo.Tbl")),
              FileChange::kSame);
  }
}

TEST_F(GuardedListTest, AnotherNameIsAskedForCheckedAndSaidWhereItWent) {
  fs::create_directory(node_.File("sub"));
  node_.Write("old.tbl", "precious\r\n");
  ChangeAndLeave();
  Answer(LetterKey('o'));
  Answer(kKeyEnter);  // no name
  Snap();             // closes the message as any key does
  console_->PushIdle(1);
  Type("sub");
  Answer(kKeyEnter);  // a directory
  Snap();             // closes the message as any key does
  console_->PushIdle(1);
  console_->PushKey(kCtrlY);
  Type("Kelmo.Tbl");
  Answer(kKeyEnter);  // the table itself
  Snap();             // closes the message as any key does
  console_->PushIdle(1);
  console_->PushKey(kCtrlY);
  Type("old.tbl");
  Answer(kKeyEnter);  // exists: not replaced
  Snap();
  Answer(kKeyUpperN);
  console_->PushKey(kCtrlY);
  Type("mine.tbl");
  Answer(kKeyEnter);
  Snap();  // where it went; closes the message as any key does
  console_->PushIdle(1);
  Run();
  EXPECT_TRUE(Shows(SnapAt(0), "No file name given"));
  EXPECT_TRUE(Shows(SnapAt(1), "sub is a directory"));
  EXPECT_TRUE(Shows(SnapAt(2), "Kelmo.Tbl is Kelmo.Tbl itself"));
  EXPECT_TRUE(Shows(SnapAt(3), "old.tbl already exists."));
  EXPECT_TRUE(Shows(SnapAt(4), "Fileecho list saved to"));
  EXPECT_TRUE(Shows(SnapAt(4), fs::canonical(node_.path()).string() + "/mine.tbl"))
      << RowWith(SnapAt(4), "mine");
  EXPECT_TRUE(Shows(SnapAt(4), "Kelmo.Tbl is not written."));
  EXPECT_EQ(node_.Read("mine.tbl"), OurSortedTable());
  EXPECT_EQ(node_.Read("old.tbl"), "precious\r\n");
  EXPECT_EQ(node_.Read("Kelmo.Tbl"), kTicTable);
  EXPECT_FALSE(node_.Exists("Kelmo.Bak"));
  EXPECT_FALSE(TheAreaDatabase().table_modified);
}

TEST_F(GuardedListTest, EscForTheNameGoesBackToTheQuestionAndAFileIsReplacedWhenAgreed) {
  node_.Write("old.tbl", "precious\r\n");
  ChangeAndLeave();
  Answer(LetterKey('o'));
  Answer(kKeyEsc);  // no name after all
  Snap();
  Answer(kKeyEsc);  // back to the list
  Snap();
  console_->PushKey(kKeyEsc);
  Answer(kKeyUpperY);  // asked again: still changed
  Answer(LetterKey('o'));
  Type("old.tbl");
  Answer(kKeyEnter);
  Answer(kKeyUpperY);  // replace it
  Answer(kKeyEsc);
  Run();
  EXPECT_TRUE(Shows(SnapAt(0), " Table changed "));
  EXPECT_TRUE(Shows(SnapAt(1), "Fileecho areas list [3]"));
  EXPECT_EQ(node_.Read("old.tbl"), OurSortedTable());
  EXPECT_EQ(node_.Read("Kelmo.Tbl"), kTicTable);
  EXPECT_FALSE(TheAreaDatabase().table_modified);
}

TEST_F(GuardedListTest, ATouchedTableIsSavedWithoutAQuestion) {
  change_ = [](const ScratchDir& d) {
    SetMtime(d.File("Kelmo.Tbl"), {12345, 0});
    ReplaceKeepingTimes(d.File("Kelmo.Tbl"), kTable);  // and rewritten alike
  };
  ChangeAndLeave();
  Run();
  EXPECT_FALSE(EverShown("Table changed"));
  EXPECT_EQ(node_.Read("Kelmo.Tbl"), OurSortedTable());
  EXPECT_EQ(node_.Read("Kelmo.Bak"), kTable);
}

TEST_F(GuardedListTest, ADeletedTableIsAskedAboutToo) {
  change_ = [](const ScratchDir& d) { fs::remove(d.File("Kelmo.Tbl")); };
  ChangeAndLeave();
  Snap();
  Answer(LetterKey('a'));
  Run();
  EXPECT_TRUE(Shows(SnapAt(0), "Kelmo.Tbl was deleted by another program since it was read."));
  EXPECT_TRUE(Shows(SnapAt(0), "Save anyway: your list is written as Kelmo.Tbl again."));
  EXPECT_EQ(node_.Read("Kelmo.Tbl"), OurSortedTable());
  EXPECT_FALSE(node_.Exists("Kelmo.Bak"));
}

// Nobody left to answer (the terminal is gone): nothing is written, and the main sequence
// ends with the reason.
TEST_F(GuardedListTest, WhenTheInputEndsNothingIsWrittenAndTheRunFails) {
  ChangeAndLeave();
  RunAreaList();
  EXPECT_LT(console_->EndOfScriptKeys(), 5) << "the question must not be asked again and again";
  EXPECT_TRUE(TheAreaDatabase().table_modified);
  EXPECT_EQ(node_.Read("Kelmo.Tbl"), kTicTable);
  EXPECT_EXIT(
      {
        UseStreamBackend(STDERR_FILENO);
        SaveAreaTable();
      },
      ::testing::ExitedWithCode(99),
      "Error: Kelmo.Tbl was changed by another program since it was read; nothing saved\n$");
  EXPECT_EQ(node_.Read("Kelmo.Tbl"), kTicTable);
}

}  // namespace
}  // namespace kelmo
