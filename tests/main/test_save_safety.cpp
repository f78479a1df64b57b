// The real program against what a sysop's machine throws at its files: two instances saving
// at once, links and FIFOs planted where it writes, FIFOs and devices where it reads, a file
// size limit, a stray Ctrl-Z, a table of another owner, a backup that cannot be replaced.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using kelmo::test::FinishProgram;
using kelmo::test::RequireRoot;
using kelmo::test::RunKelmo;
using kelmo::test::RunProgram;
using kelmo::test::RunResult;
using kelmo::test::ScratchDir;
using kelmo::test::StartedProgram;
using kelmo::test::StartProgram;

const std::string kCtl = "ADDRESS 9:999/1\r\n";
constexpr const char* kEntryLine =
    "============================== Kelmo Entry ==================================";

// A table of areas whose names and comments are all different, in an order that is neither,
// so that a sort by name and a sort by comment each give one table whatever order they start
// from.
std::string UniqueTable(int areas) {
  std::mt19937 rng(7);
  std::vector<int> order(static_cast<std::size_t>(areas));
  for (int i = 0; i < areas; ++i) order[static_cast<std::size_t>(i)] = i;
  std::shuffle(order.begin(), order.end(), rng);
  std::string t = "; a hub's table\r\n";
  for (const int i : order) {
    t += "=\r\nAREA AREA." + std::to_string(i) + "\r\nPATH /var/fido/files/area" +
         std::to_string(i) + "\r\nAKA 9:999/1\r\nUPLINKS 9:999/2 9:999/3\r\nCOMMENT " +
         std::to_string((i * 7919) % areas) + " files of a hub\r\n";
  }
  return t;
}

int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

RunResult RunAs(uid_t uid, gid_t gid, const std::string& program, const std::string& dir,
                const std::vector<std::string>& args) {
  kelmo::test::StartOptions as;
  as.uid = uid;
  as.gid = gid;
  return FinishProgram(StartProgram(program, dir, args, as));
}

struct User {
  uid_t uid;
  gid_t gid;
};

User Nobody() {
  const passwd* p = ::getpwnam("nobody");
  EXPECT_NE(p, nullptr);
  return p ? User{p->pw_uid, p->pw_gid} : User{65534, 65534};
}

// The program where every user may run it.
std::string SharedCopyOfTheProgram(const ScratchDir& bin) {
  ::chmod(bin.path().c_str(), 0755);
  const std::string program = bin.File("kelmo-ed");
  fs::copy_file(KELMO_BINARY, program);
  fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  return program;
}

// About 3 MB: the writes of two saves overlap for many milliseconds.
constexpr int kRaceAreas = 10000;

TEST(SaveSafety, TwoInstancesSavingAtOnceNeverMixTheirTables) {
  const std::string table = UniqueTable(kRaceAreas);
  // The two complete outputs, each made alone.
  std::string by_name;
  std::string by_comment;
  for (auto [option, result] : {std::pair{"-SN", &by_name}, std::pair{"-SC", &by_comment}}) {
    ScratchDir alone;
    kelmo::test::WriteNode(alone, table, kCtl);
    const RunResult r = RunKelmo(alone.path(), {option});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    *result = alone.Read("Kelmo.Tbl");
  }
  ASSERT_NE(by_name, by_comment);
  ASSERT_EQ(CountOf(by_name, kEntryLine), kRaceAreas);

  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    ScratchDir node;
    kelmo::test::WriteNode(node, table, kCtl);
    const StartedProgram a = StartProgram(KELMO_BINARY, node.path(), {"-SN"});
    const StartedProgram b = StartProgram(KELMO_BINARY, node.path(), {"-SC"});
    const RunResult ra = FinishProgram(a);
    const RunResult rb = FinishProgram(b);
    // One that read the table before the other saved it finds it changed and writes nothing.
    const auto saved_or_refused = [](const RunResult& r) {
      return (r.exit_code == 0 && r.out.ends_with("Saving...\nDone\n")) ||
             (r.exit_code == 99 &&
              r.out.ends_with("Saving...\nError: Kelmo.Tbl was changed by another program since "
                              "it was read; nothing saved\n"));
    };
    EXPECT_TRUE(saved_or_refused(ra)) << ra.out;
    EXPECT_TRUE(saved_or_refused(rb)) << rb.out;
    EXPECT_TRUE(ra.exit_code == 0 || rb.exit_code == 0) << "neither saved";
    const std::string saved = node.Read("Kelmo.Tbl");
    EXPECT_TRUE(saved == by_name || saved == by_comment)
        << "a table that is neither save: " << CountOf(saved, kEntryLine) << " areas";
    if (ra.exit_code != 0) {
      EXPECT_EQ(saved, by_comment);
    }
    if (rb.exit_code != 0) {
      EXPECT_EQ(saved, by_name);
    }
    // The backup is the table one of them replaced: the original or the other's.
    const std::string backup = node.Read("Kelmo.Bak");
    EXPECT_TRUE(backup == table || backup == by_name || backup == by_comment);
    EXPECT_FALSE(node.Exists("Kelmo.$$$"));
    EXPECT_FALSE(node.Exists("Kelmo.$$b"));
    if (HasFailure()) break;
  }
}

// In a shared node directory (sticky and world-writable, as /tmp) another user plants
// Kelmo.$$$ as a link to a file the saving user may write, or as a FIFO.
TEST(SaveSafety, APlantedTemporaryFileIsNeverWrittenThrough) {
  if (!RequireRoot("acting as other users")) return;
  const User attacker = Nobody();
  const User sysop{attacker.uid - 1, attacker.gid - 1};
  ScratchDir bin;
  const std::string program = SharedCopyOfTheProgram(bin);
  const std::string table = UniqueTable(30);
  for (const bool fifo : {false, true}) {
    for (const bool saved_by_root : {true, false}) {
      SCOPED_TRACE(std::string(fifo ? "FIFO" : "link") + (saved_by_root ? " root" : " sysop"));
      ScratchDir node;
      ScratchDir elsewhere;
      ASSERT_EQ(::chmod(node.path().c_str(), 01777), 0);
      ASSERT_EQ(::chmod(elsewhere.path().c_str(), 0755), 0);
      elsewhere.Write("victim", "precious\n");
      kelmo::test::WriteNode(node, table, kCtl);
      const User saver = saved_by_root ? User{0, 0} : sysop;
      for (const char* f : {"Kelmo.Tbl", "Kelmo.Ctl"}) {
        ASSERT_EQ(::chown(node.File(f).c_str(), saver.uid, saver.gid), 0);
      }
      ASSERT_EQ(::chown(elsewhere.File("victim").c_str(), saver.uid, saver.gid), 0);
      const std::string plant =
          fifo ? "mkfifo Kelmo.\\$\\$\\$" : "ln -s " + elsewhere.File("victim") + " 'Kelmo.$$$'";
      const RunResult planted =
          RunAs(attacker.uid, attacker.gid, "/bin/sh", node.path(), {"-c", plant});
      ASSERT_EQ(planted.exit_code, 0) << planted.out;
      struct stat st {};
      ASSERT_EQ(::lstat(node.File("Kelmo.$$$").c_str(), &st), 0);
      ASSERT_EQ(st.st_uid, attacker.uid);

      // A planted FIFO must not hang the save: given up after 20 seconds (exit code 124).
      const std::vector<std::string> args = {"20", program, "-SN"};
      const RunResult r = saved_by_root
                              ? RunProgram("/usr/bin/timeout", node.path(), args)
                              : RunAs(saver.uid, saver.gid, "/usr/bin/timeout", node.path(), args);
      EXPECT_EQ(elsewhere.Read("victim"), "precious\n");
      if (saved_by_root) {
        // Root may remove the planted entry: it is removed, never followed, and the save goes on.
        EXPECT_EQ(r.exit_code, 0) << r.out;
        ASSERT_EQ(::lstat(node.File("Kelmo.Tbl").c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(CountOf(node.Read("Kelmo.Tbl"), kEntryLine), 30);
        EXPECT_FALSE(node.Exists("Kelmo.$$$"));
      } else {
        // The sticky directory keeps the sysop from removing another user's entry: the save
        // stops with nothing written anywhere.
        EXPECT_EQ(r.exit_code, 99) << r.out;
        EXPECT_TRUE(r.out.ends_with("Error: can't create Kelmo.$$$\n")) << r.out;
        EXPECT_EQ(node.Read("Kelmo.Tbl"), table);
        ASSERT_EQ(::lstat(node.File("Kelmo.$$$").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, attacker.uid);
      }
    }
  }
}

// Every file the program reads must be a regular file: a FIFO or a device in its place gives
// the usual error at once (or, for the optional files, is passed over) instead of hanging.
TEST(SaveSafety, AFifoOrDeviceInPlaceOfAnInputFileIsRefusedAtOnce) {
  struct Case {
    const char* file;
    bool fifo;  // otherwise a link to /dev/zero
    std::vector<std::string> args;
    int exit_code;
    std::string ends_with;
  } cases[] = {
      {"Kelmo.Tbl", true, {"-L"}, 99, "Error: can't open Kelmo.Tbl\n"},
      {"Kelmo.Tbl", false, {"-L"}, 99, "Error: can't open Kelmo.Tbl\n"},
      {"Kelmo.Ctl", true, {"-L"}, 99, "Error: Can't open Kelmo.Ctl\n"},
      {"Kelmo.Ctl", false, {"-L"}, 99, "Error: Can't open Kelmo.Ctl\n"},
      {"national.set", true, {"-L"}, 0, "Found 30 fileareas\nDone\n"},
      {"national.set", false, {"-L"}, 0, "Found 30 fileareas\nDone\n"},
      {"KELMO-ED.CTL", true, {"-L"}, 0, "Found 30 fileareas\nDone\n"},
      {"HUB.LST", true, {"-UAhub.lst"}, 99, "Error: can't open hub.lst\n"},
      {"HUB.LST", false, {"-UAhub.lst"}, 99, "Error: can't open hub.lst\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.fifo ? " FIFO" : " /dev/zero"));
    ScratchDir node;
    kelmo::test::WriteNode(node, UniqueTable(30), kCtl);
    fs::remove(node.File(c.file));
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(node.File(c.file).c_str(), 0600), 0);
    } else {
      fs::create_symlink("/dev/zero", node.File(c.file));
    }
    std::vector<std::string> args = {"10", KELMO_BINARY};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = RunProgram("/usr/bin/timeout", node.path(), args);
    ASSERT_NE(r.exit_code, 124) << "still waiting after 10 seconds: " << r.out;
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
    EXPECT_TRUE(r.out.ends_with(c.ends_with)) << r.out;
  }
}

// Under ulimit -f the write fails with EFBIG and takes the way of any write error.
TEST(SaveSafety, AFileSizeLimitIsAWriteErrorAndLeavesTheTableWhole) {
  const std::string table = UniqueTable(200);
  for (const char* blocks : {"0", "4"}) {
    SCOPED_TRACE(blocks);
    ScratchDir node;
    kelmo::test::WriteNode(node, table, kCtl);
    node.Write("Kelmo.Bak", "the old backup\r\n");
    const RunResult r = RunProgram(
        "/bin/sh", node.path(),
        {"-c", std::string("ulimit -f ") + blocks + " && exec \"$0\" -SN", KELMO_BINARY});
    EXPECT_EQ(r.exit_code, 99) << r.out;
    EXPECT_TRUE(r.out.ends_with("Saving...\nError: write error\n")) << r.out;
    EXPECT_EQ(node.Read("Kelmo.Tbl"), table);
    EXPECT_EQ(node.Read("Kelmo.Bak"), "the old backup\r\n");
    EXPECT_FALSE(node.Exists("Kelmo.$$$"));
  }
}

TEST(SaveSafety, AStrayCtrlZInAnAreaIsKeptAndTheTableStaysWhole) {
  ScratchDir node;
  fs::copy(KELMO_SOURCE_DIR "/examples/node", node.path(), fs::copy_options::recursive);
  std::string table = node.Read("Kelmo.Tbl");
  // Into the ninth area's comment.
  std::size_t at = 0;
  for (int i = 0; i < 9; ++i) at = table.find(kEntryLine, at) + 1;
  at = table.find(" Comment ", at);
  ASSERT_NE(at, std::string::npos);
  at = table.find('\r', at);
  table.insert(at,
               "\x1A"
               "and more");
  node.Write("Kelmo.Tbl", table);

  RunResult r = RunKelmo(node.path(), {"-SN"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("Found 31 fileareas\n"), std::string::npos) << r.out;
  const std::string saved = node.Read("Kelmo.Tbl");
  EXPECT_EQ(CountOf(saved, kEntryLine), 31);
  EXPECT_NE(saved.find("\x1A"
                       "and more\r\n"),
            std::string::npos);
  r = RunKelmo(node.path(), {"-L"});
  EXPECT_NE(r.out.find("Found 31 fileareas\n"), std::string::npos) << r.out;
}

TEST(SaveSafety, TheTableKeepsItsOwnerGroupAndModeWhenRootSavesIt) {
  if (!RequireRoot("tables of other owners")) return;
  const User nobody = Nobody();
  struct Case {
    User owner;
    mode_t mode;
  } cases[] = {{nobody, 0600}, {{0, 0}, 0664}, {{0, nobody.gid}, 02664}};
  const mode_t old_umask = ::umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ScratchDir node;
    kelmo::test::WriteNode(node, UniqueTable(5), kCtl);
    ASSERT_EQ(::chown(node.File("Kelmo.Tbl").c_str(), c.owner.uid, c.owner.gid), 0);
    ASSERT_EQ(::chmod(node.File("Kelmo.Tbl").c_str(), c.mode), 0);
    const RunResult r = RunKelmo(node.path(), {"-SN"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(r.out.ends_with("Saving...\nDone\n")) << r.out;
    for (const char* f : {"Kelmo.Tbl", "Kelmo.Bak"}) {
      struct stat st {};
      ASSERT_EQ(::stat(node.File(f).c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, c.owner.uid) << f;
      EXPECT_EQ(st.st_gid, c.owner.gid) << f;
      EXPECT_EQ(st.st_mode & 07777, c.mode) << f;
    }
  }
  ::umask(old_umask);
}

TEST(SaveSafety, ABackupThatCannotBeReplacedIsSaidAndTheNewTableIsSaved) {
  ScratchDir node;
  const std::string table = UniqueTable(5);
  kelmo::test::WriteNode(node, table, kCtl);
  node.Write("Kelmo.Bak/kept", "a directory in the way");
  const RunResult r = RunKelmo(node.path(), {"-SN"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(
      r.out.ends_with("Saving...\n"
                      "Kelmo.Bak not updated (Is a directory), the previous table is not "
                      "kept\n"
                      "Done\n"))
      << r.out;
  EXPECT_NE(node.Read("Kelmo.Tbl"), table);
  EXPECT_EQ(CountOf(node.Read("Kelmo.Tbl"), kEntryLine), 5);
  EXPECT_EQ(node.Read("Kelmo.Bak/kept"), "a directory in the way");
  EXPECT_FALSE(node.Exists("Kelmo.$$$"));
  EXPECT_FALSE(node.Exists("Kelmo.$$b"));
}

}  // namespace
