// Temporary names: the directory TEMPDRIVE names, names nothing has, and files and
// directories created under them without ever writing through something planted there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>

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

TEST_F(TempFiles, UnusableDirectoryFallsBackToTheCurrentOne) {
  dir.Write("a file", "x");
  InDir in(dir.path());
  for (const std::string& setting : {dir.File("missing"), dir.File("a file")}) {
    SetTempDrive(setting);
    const std::string path = MakeTempFileName();
    EXPECT_EQ(path.substr(0, path.rfind('/')), dir.path()) << setting;
    BinaryFile f;
    ASSERT_TRUE(CreateTempFile(f)) << setting;
    EXPECT_EQ(f.name().substr(0, f.name().rfind('/')), dir.path());
  }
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
  InDir in("/proc/self");
  BinaryFile f;
  EXPECT_FALSE(CreateTempFile(f));
  EXPECT_NE(LastError(), 0u);
  std::string made;
  EXPECT_FALSE(CreateTempDir(made));
  EXPECT_TRUE(made.empty());
}

// At exit the directories made here go when they are empty; one with something in it stays.
TEST_F(TempFiles, EmptyTempDirectoriesGoAtExit) {
  const std::string tmp = dir.File("tmp");
  ASSERT_TRUE(MakeDirPath(tmp));
  SetTempDrive(tmp);
  SetTempLetterSourceForTesting(SteppedLetters);
  EXPECT_EXIT(
      {
        InstallExitHandlers();
        std::string a;
        std::string b;
        if (!CreateTempDir(a) || !CreateTempDir(b)) std::_Exit(3);
        test::WriteFile(b + "/member.txt", "x");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  struct stat st {};
  EXPECT_NE(lstat(Nth(tmp, 0).c_str(), &st), 0) << "the empty directory stayed";
  EXPECT_EQ(test::ReadFile(Nth(tmp, 1) + "/member.txt"), "x");
}

}  // namespace
}  // namespace kelmo
