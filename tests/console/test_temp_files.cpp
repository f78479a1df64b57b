// Temporary names: the directory TEMPDRIVE names, names nothing has, and files and
// directories created under them without ever writing through something planted there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "base/binary_file.h"
#include "base/dir_search.h"
#include "base/directories.h"
#include "base/files.h"
#include "base/system.h"
#include "base/temp_files.h"
#include "console/control_file.h"
#include "console/startup.h"
#include "support/test_support.h"

namespace kelmo {
namespace {

using test::InDir;
using test::ScratchDir;

// Restores an environment variable at scope end.
class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name) {
    const char* v = std::getenv(name);
    had_ = v != nullptr;
    if (had_) old_ = v;
  }
  ~EnvGuard() {
    if (had_) {
      setenv(name_.c_str(), old_.c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool had_ = false;
};

// Letters drawn in a fixed order: "AAAAAAA", then "BBBBBBB", ...
unsigned g_draws = 0;
unsigned SteppedLetters() {
  return (g_draws++ / 7) % 20;
}
std::string Nth(const std::string& dir, unsigned n) {
  return dir + "/_" + std::string(7, static_cast<char>('A' + n)) + ".TMP";
}

class TempFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetControlSettings();
    g_draws = 0;
  }
  void TearDown() override {
    SetTempLetterSourceForTesting(nullptr);
    ResetControlSettings();
  }
  void SetTempDrive(const std::string& value) { MutableSettings().temp_drive = value; }
  ScratchDir dir;
  EnvGuard tmpdir{"TMPDIR"};
  EnvGuard temp{"TEMP"};
};

TEST_F(TempFiles, DirectoryFromTheSettingAndTheEnvironment) {
  // Without TEMPDRIVE in the control file: TMPDIR, and /tmp when it is not set.
  setenv("TMPDIR", dir.path().c_str(), 1);
  ResetControlSettings();
  EXPECT_EQ(TempDirectory(), dir.path());
  unsetenv("TMPDIR");
  ResetControlSettings();
  EXPECT_EQ(TempDirectory(), "/tmp");
  setenv("TMPDIR", "", 1);
  ResetControlSettings();
  EXPECT_EQ(TempDirectory(), "/tmp");

  struct Case {
    std::string setting;
    std::string temp_env;  // "-": unset
    std::string expected;
  };
  InDir in(dir.path());
  const Case cases[] = {
      {"%TEMP%", dir.path() + " more text", dir.path()},  // cut at the first blank
      {"%TEMP", dir.path(), dir.path()},                  // no closing "%"
      {"%TEMP%", "-", "/tmp"},
      {"%TEMP%", "", "/tmp"},
      {"/var/tmp/", "-", "/var/tmp"},
      {"\\var\\tmp", "-", "/var/tmp"},
      {"/", "-", "/"},
      {"work", "-", dir.path() + "/work"},  // relative to the current directory
  };
  for (const Case& c : cases) {
    SetTempDrive(c.setting);
    if (c.temp_env == "-") {
      unsetenv("TEMP");
    } else {
      setenv("TEMP", c.temp_env.c_str(), 1);
    }
    EXPECT_EQ(TempDirectory(), c.expected) << c.setting << " TEMP=" << c.temp_env;
  }
}

TEST_F(TempFiles, NamesAreFreeFullPathsOfTwelveCharacters) {
  SetTempDrive(dir.path());
  const std::regex form("_[A-T]{7}\\.TMP");
  for (int i = 0; i < 50; ++i) {
    const std::string path = MakeTempFileName();
    ASSERT_EQ(path.substr(0, dir.path().size() + 1), dir.path() + "/");
    const std::string name = path.substr(dir.path().size() + 1);
    EXPECT_TRUE(std::regex_match(name, form)) << name;
    EXPECT_FALSE(FileExists(path));
  }
}

// An unusable TEMPDRIVE never sends the private directory into the current directory (an
// area directory while browsing): TMPDIR comes next, then /tmp, then nothing at all.
TEST_F(TempFiles, UnusableTempDriveFallsBackToTmpdirThenTmpNeverTheCurrentDirectory) {
  dir.Write("a file", "x");
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
  ASSERT_TRUE(MakeDirPath(dir.File("area")));
  ASSERT_TRUE(MakeDirPath(dir.File("env")));
  ASSERT_TRUE(MakeDirPath(dir.File("last")));
  std::string deep = dir.File("d");
  while (deep.size() < 300) deep += "/" + std::string(100, 'd');
  ASSERT_TRUE(MakeDirPath(deep));
  const std::string last = dir.File("last");
  SetLastResortTempDirForTesting(last);
  InDir in(dir.File("area"));
  const std::vector<std::string> unusable = {"/nonexistent",     "/proc",    dir.File("fifo"),
                                             dir.File("a file"), "relative", deep};
  for (const std::string& value : unusable) {
    SetTempDrive(value);
    for (const bool with_env : {true, false}) {
      const std::string expected = with_env ? dir.File("env") : last;
      if (with_env) {
        setenv("TMPDIR", dir.File("env").c_str(), 1);
      } else {
        setenv("TMPDIR", "/proc/self", 1);
      }
      std::string made;
      ASSERT_TRUE(CreateTempDir(made)) << value;
      EXPECT_EQ(made.substr(0, made.rfind('/')), expected) << value;
      EXPECT_TRUE(RemoveTree(made));
      BinaryFile f;
      ASSERT_TRUE(CreateTempFile(f)) << value;
      EXPECT_EQ(f.name().substr(0, f.name().rfind('/')), expected) << value;
      CloseFile(f);
      EraseFile(f.name());
    }
  }
  // None usable: nothing is made, anywhere.
  SetTempDrive("relative");
  setenv("TMPDIR", "/nonexistent", 1);
  SetLastResortTempDirForTesting("/proc/self");
  std::string made;
  EXPECT_FALSE(CreateTempDir(made));
  EXPECT_TRUE(made.empty());
  EXPECT_TRUE(UsableTempBase().empty());
  EXPECT_TRUE(MakeTempFileName().empty());
  std::vector<DirectoryEntry> left;
  ASSERT_TRUE(ListDirectory(dir.File("area"), left));
  EXPECT_TRUE(left.empty()) << left.front().name;
  SetLastResortTempDirForTesting("");
}

// Whatever already has a candidate's name (a file, a link to a file, a link that points
// nowhere, a directory) is skipped, and nothing is written through it.
TEST_F(TempFiles, TakenNamesAreSkippedAndNeverWrittenThrough) {
  const std::string tmp = dir.File("tmp");
  ASSERT_TRUE(MakeDirPath(tmp));
  SetTempDrive(tmp);
  dir.Write("victim", "keep");
  dir.Write("tmp/_AAAAAAA.TMP", "existing");
  ASSERT_EQ(symlink(dir.File("victim").c_str(), Nth(tmp, 1).c_str()), 0);
  ASSERT_EQ(symlink(dir.File("nowhere").c_str(), Nth(tmp, 2).c_str()), 0);
  ASSERT_EQ(mkdir(Nth(tmp, 3).c_str(), 0755), 0);
  SetTempLetterSourceForTesting(SteppedLetters);

  EXPECT_EQ(MakeTempFileName(), Nth(tmp, 4));
  g_draws = 0;
  BinaryFile f;
  ASSERT_TRUE(CreateTempFile(f));
  EXPECT_EQ(f.name(), Nth(tmp, 4));
  ASSERT_TRUE(WriteBlock(f, "new", 3));
  ASSERT_TRUE(CloseFile(f));
  g_draws = 0;
  std::string made;
  ASSERT_TRUE(CreateTempDir(made));
  EXPECT_EQ(made, Nth(tmp, 5));

  EXPECT_EQ(dir.Read("victim"), "keep");
  EXPECT_FALSE(dir.Exists("nowhere"));
  EXPECT_EQ(dir.Read("tmp/_AAAAAAA.TMP"), "existing");
  EXPECT_EQ(test::ReadFile(Nth(tmp, 4)), "new");
  struct stat st {};
  ASSERT_EQ(stat(Nth(tmp, 4).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(made.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A name free when drawn and taken just before the file is made: creation still never
// follows what was planted, and the next name is used.
std::string g_race_dir;
unsigned PlantWhileDrawing() {
  const unsigned n = SteppedLetters();
  if (g_draws == 7) (void)!symlink((g_race_dir + "/../victim").c_str(), Nth(g_race_dir, 0).c_str());
  return n;
}

TEST_F(TempFiles, NameTakenBetweenCheckAndCreateIsSkipped) {
  g_race_dir = dir.File("tmp");
  ASSERT_TRUE(MakeDirPath(g_race_dir));
  SetTempDrive(g_race_dir);
  SetTempLetterSourceForTesting(PlantWhileDrawing);
  BinaryFile f;
  ASSERT_TRUE(CreateTempFile(f));
  EXPECT_EQ(f.name(), Nth(g_race_dir, 1));
  EXPECT_FALSE(dir.Exists("victim")) << "written through the planted link";
}

TEST_F(TempFiles, CreationFailsOnlyWhenNoDirectoryTakesFiles) {
  // A file system that refuses new entries even to root.
  SetTempDrive("/proc/self");
  setenv("TMPDIR", "/proc/self", 1);
  SetLastResortTempDirForTesting("/proc/self");
  InDir in("/proc/self");
  BinaryFile f;
  EXPECT_FALSE(CreateTempFile(f));
  EXPECT_NE(LastError(), 0u);
  std::string made;
  EXPECT_FALSE(CreateTempDir(made));
  EXPECT_TRUE(made.empty());
  SetLastResortTempDirForTesting("");
}

// Fills a private directory the way an unpacker might: a member, a subdirectory without
// write permission, a link to a file outside.
void FillLikeAnUnpacker(const std::string& made, const std::string& victim) {
  test::WriteFile(made + "/member.txt", "x");
  (void)!mkdir((made + "/sub").c_str(), 0700);
  test::WriteFile(made + "/sub/inner.txt", "y");
  (void)!chmod((made + "/sub").c_str(), 0500);
  (void)!symlink(victim.c_str(), (made + "/link").c_str());
}

// Every way out removes the private directories with what they hold, and nothing outside:
// a normal end, std::exit, a terminating signal, a crash.
TEST_F(TempFiles, PrivateDirectoriesGoOnEveryWayOut) {
  const std::string tmp = dir.File("tmp");
  ASSERT_TRUE(MakeDirPath(tmp));
  SetTempDrive(tmp);
  dir.Write("victim", "keep");
  const std::string victim = dir.File("victim");
  struct Way {
    const char* name;
    int sig;  // 0: std::exit
  };
  for (const Way& way : {Way{"exit", 0}, Way{"SIGTERM", SIGTERM}, Way{"SIGHUP", SIGHUP},
                         Way{"SIGINT", SIGINT}, Way{"abort", SIGABRT}}) {
    const auto run = [&] {
      InstallExitHandlers();
      std::string a;
      std::string b;
      if (!CreateTempDir(a) || !CreateTempDir(b)) std::_Exit(3);
      FillLikeAnUnpacker(b, victim);
      if (way.sig != 0) ::raise(way.sig);
      std::exit(0);
    };
    if (way.sig == 0) {
      EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "") << way.name;
    } else {
      EXPECT_EXIT(run(), ::testing::KilledBySignal(way.sig), "") << way.name;
    }
    std::vector<DirectoryEntry> left;
    ASSERT_TRUE(ListDirectory(tmp, left));
    EXPECT_TRUE(left.empty()) << way.name << ": " << left.front().name;
    EXPECT_EQ(dir.Read("victim"), "keep") << way.name;
  }
}

// Leftovers of a run that was killed outright go at the next start, but only what is
// provably ours: our owner and rights, our marker, its process gone.
TEST_F(TempFiles, StaleDirectoriesOfEndedRunsGoAtStart) {
  const std::string tmp = dir.File("tmp");
  ASSERT_TRUE(MakeDirPath(tmp));
  SetTempDrive(tmp);
  SetTempLetterSourceForTesting(SteppedLetters);
  const pid_t child = fork();
  if (child == 0) {
    std::string a;
    if (!CreateTempDir(a)) std::_Exit(3);
    FillLikeAnUnpacker(a, dir.File("victim"));
    ::raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_TRUE(dir.Exists("tmp/_AAAAAAA.TMP/member.txt"));
  // Look-alikes that are not provably ours.
  std::string live;
  ASSERT_TRUE(CreateTempDir(live));                // this process is alive
  ASSERT_EQ(mkdir(Nth(tmp, 2).c_str(), 0700), 0);  // no marker
  ASSERT_EQ(mkdir(Nth(tmp, 3).c_str(), 0755), 0);  // open to others
  test::WriteFile(Nth(tmp, 3) + "/.kelmo-ed", "1 1 x\n");
  ASSERT_EQ(symlink(Nth(tmp, 0).c_str(), Nth(tmp, 4).c_str()), 0);  // a link to the leftover
  ASSERT_EQ(mkdir(Nth(tmp, 5).c_str(), 0700), 0);                   // a marker that is a FIFO
  ASSERT_EQ(mkfifo((Nth(tmp, 5) + "/.kelmo-ed").c_str(), 0600), 0);

  EXPECT_EQ(RemoveStaleTempDirs(), 1);
  struct stat st {};
  EXPECT_NE(lstat(Nth(tmp, 0).c_str(), &st), 0) << "the leftover stayed";
  for (const unsigned kept : {1u, 2u, 3u, 4u, 5u}) {
    EXPECT_EQ(lstat(Nth(tmp, kept).c_str(), &st), 0) << kept;
  }
  EXPECT_EQ(live, Nth(tmp, 1));
}

}  // namespace
}  // namespace kelmo
