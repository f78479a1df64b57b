// The batch side through the real program: loading, sorting, saving and the interplay of the
// options on one command line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using kelmo::test::RunKelmo;
using kelmo::test::RunProgram;
using kelmo::test::RunResult;
using kelmo::test::ScratchDir;

const std::string kCtl = "ADDRESS 9:999/1\r\nMAIL_OUT ./netmail\r\nNODE 9:999/2 pw\r\n";
// In file order C, a, B; by name B, C, a; by group (x, y, Y) C, B, a.
const std::string kTable =
    "; header\r\n"
    "=\r\nAREA C\r\nPATH /f/c\r\nGROUP x\r\nCOMMENT cc\r\nUPLINKS 2\r\n"
    "=\r\nAREA a\r\nPATH /f/a\r\nGROUP Y\r\nCOMMENT aa\r\n"
    "=\r\nAREA B\r\nPATH /f/b\r\nGROUP y\r\nCOMMENT bb\r\nDOWNLINKS 3\r\n";
const std::string kOldBackup = "; the backup of an earlier save\r\n";

struct Node {
  ScratchDir dir;
  explicit Node(const std::string& table = kTable, const std::string& ctl = kCtl) {
    kelmo::test::WriteNode(dir, table, ctl);
    dir.Write("Kelmo.Bak", kOldBackup);
  }
  RunResult Run(const std::vector<std::string>& args) const { return RunKelmo(dir.path(), args); }
  // Area names of the current table, in order, from its AREA lines in any spelling.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    const std::string t = dir.Read("Kelmo.Tbl");
    for (std::size_t at = 0; at < t.size();) {
      std::size_t end = t.find('\n', at);
      if (end == std::string::npos) end = t.size();
      std::string line = t.substr(at, end - at);
      at = end + 1;
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      line.erase(0, line.find_first_not_of(' '));
      if (line.size() > 5 && (line.starts_with("AREA ") || line.starts_with("Area "))) {
        names.push_back(line.substr(line.find_first_not_of(' ', 5)));
      }
    }
    return names;
  }
};

// The lines of the output in order, without the progress lines' carriage returns.
bool OutputHas(const std::string& out, const std::string& text) {
  return out.find(text) != std::string::npos;
}

TEST(BatchCli, SortByNameSavesAndKeepsTheBackup) {
  Node n;
  const RunResult r = n.Run({"-sn"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(OutputHas(r.out,
                        "\rLoading Kelmo.Ctl...\rLoading Kelmo.Tbl...\rFound 3 fileareas\n"
                        "Sorting by name...\nSaving...\nDone\n"))
      << r.out;
  EXPECT_EQ(n.Names(), (std::vector<std::string>{"B", "C", "a"}));
  EXPECT_EQ(n.dir.Read("Kelmo.Bak"), kTable);
  EXPECT_FALSE(n.dir.Exists("Kelmo.$$$"));
  // The saved table starts with the header comment and is the writer's layout.
  EXPECT_EQ(n.dir.Read("Kelmo.Tbl").substr(0, 12), "; header\r\n\r\n");
}

TEST(BatchCli, AnEntryWithoutAPathIsReportedAndKeptThroughTwoRuns) {
  const std::string kept = "AREA  LOST\r\n  PATH\r\nCOMMENT   still here \t\r\n\r\n";
  Node n(kTable + "=\r\n" + kept);
  for (const char* sort : {"-sn", "-sg"}) {
    SCOPED_TRACE(sort);
    const RunResult r = n.Run({sort});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    // Line 20 in the table as given, and behind B, the first area after -sn, too.
    EXPECT_TRUE(OutputHas(r.out,
                          "Found 3 fileareas\n"
                          "Kelmo.Tbl line 20: area LOST has no Path; kept as it is, not used\n"))
        << r.out;
    const std::string t = n.dir.Read("Kelmo.Tbl");
    // Behind B, the area it followed, whatever the order.
    const std::size_t b = t.find(" Area         B\r\n");
    const std::size_t at = t.find(kept);
    ASSERT_NE(at, std::string::npos) << t;
    EXPECT_LT(b, at);
    EXPECT_GT(t.find(" Area ", b + 1), at) << "right behind it";
  }
}

TEST(BatchCli, OptionInterplay) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::vector<std::string> said;  // in this order
    std::vector<std::string> not_said;
    bool saved;
    std::vector<std::string> names;     // after the run
    std::vector<std::string> files;     // report files present afterwards
    std::vector<std::string> no_files;  // and absent
  } cases[] = {
      {{"-SN", "-X"},
       99,
       {"Sorting by name...\n", "Use bad command: -X\n", "Nothing was saved.\n"},
       {"Saving", "Done"},
       false,
       {"C", "a", "B"},
       {},
       {}},
      {{"-X", "-L"},
       0,
       {"Done\n"},
       {"Use bad command", "Saving"},
       false,
       {"C", "a", "B"},
       {"filelist.lst"},
       {}},
      {{"-L", "-A"},
       0,
       {"Left out: -A (only the first of -L, -A, -R runs at a time)\n", "Done\n"},
       {"Use bad command"},
       false,
       {"C", "a", "B"},
       {"filelist.lst"},
       {"updnlink.lst"}},
      {{"-A", "-L"},
       0,
       {"Left out: -A (only the first of -L, -A, -R runs at a time)\n", "Done\n"},
       {"Use bad command"},
       false,
       {"C", "a", "B"},
       {"filelist.lst"},
       {"updnlink.lst"}},
      {{"-sg"},
       0,
       {"Sorting by group...\n", "Saving...\n", "Done\n"},
       {},
       true,
       {"C", "B", "a"},
       {},
       {}},
      {{"-SN", "-L"},
       0,
       {"Sorting by name...\n", "Saving...\n", "Done\n"},
       {},
       true,
       {"B", "C", "a"},
       {"filelist.lst"},
       {}},
      {{"-SN", "-SG"},
       99,
       {"Sorting by name...\n", "Use bad command: -SG\n", "Nothing was saved.\n"},
       {"Saving"},
       false,
       {"C", "a", "B"},
       {},
       {}},
      {{"-S"},
       99,
       {"Error: SORT: unknown method\n"},
       {"Saving", "Done"},
       false,
       {"C", "a", "B"},
       {},
       {}},
      {{"-SX", "-L"},
       99,
       {"Error: SORT: unknown method\n"},
       {"Saving", "Done"},
       false,
       {"C", "a", "B"},
       {},
       {"filelist.lst"}},
      {{"-UX"},
       99,
       {"Error: UPDATE: unknown method\n"},
       {"Saving", "Done"},
       false,
       {"C", "a", "B"},
       {},
       {}},
      {{"-UA", "-SN"},
       99,
       {"Error: file name missing\n"},
       {"Sorting", "Saving"},
       false,
       {"C", "a", "B"},
       {},
       {}},
      {{"-UA"}, 99, {"Error: file name missing\n"}, {"Saving"}, false, {"C", "a", "B"}, {}, {}},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    SCOPED_TRACE(label);
    Node n;
    const RunResult r = n.Run(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
    std::size_t at = 0;
    for (const std::string& s : c.said) {
      const std::size_t found = r.out.find(s, at);
      EXPECT_NE(found, std::string::npos) << "missing " << s << " in " << r.out;
      if (found != std::string::npos) at = found + s.size();
    }
    for (const std::string& s : c.not_said) EXPECT_FALSE(OutputHas(r.out, s)) << r.out;
    EXPECT_EQ(n.Names(), c.names);
    if (c.saved) {
      EXPECT_EQ(n.dir.Read("Kelmo.Bak"), kTable);
    } else {
      EXPECT_EQ(n.dir.Read("Kelmo.Tbl"), kTable);
      EXPECT_EQ(n.dir.Read("Kelmo.Bak"), kOldBackup);
    }
    for (const std::string& f : c.files) EXPECT_TRUE(n.dir.Exists(f)) << f;
    for (const std::string& f : c.no_files) EXPECT_FALSE(n.dir.Exists(f)) << f;
  }
}

// The program with standard error apart from standard output, which is a file or a pipe;
// standard input an empty pipe or a terminal (a pty nobody types on).
struct SplitRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

std::string Drain(int fd) {
  std::string s;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    s.append(buf, static_cast<std::size_t>(n));
  }
  return s;
}

SplitRun RunSplit(const std::string& dir, const std::vector<std::string>& args, bool input_terminal,
                  bool output_file) {
  ScratchDir elsewhere;
  const std::string out_file = elsewhere.File("out.txt");
  int in_fds[2] = {-1, -1};  // pipe ends, or pty master and slave
  int out_fds[2] = {-1, -1};
  int err_fds[2] = {-1, -1};
  if (input_terminal) {
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    if (::openpty(&in_fds[1], &in_fds[0], nullptr, nullptr, &ws) != 0) ADD_FAILURE() << "openpty";
  } else if (::pipe(in_fds) != 0) {
    ADD_FAILURE() << "pipe";
  }
  if (output_file) {
    out_fds[1] = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  } else if (::pipe(out_fds) != 0) {
    ADD_FAILURE() << "pipe";
  }
  if (::pipe(err_fds) != 0) ADD_FAILURE() << "pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in_fds[0], 0);
    ::dup2(out_fds[1], 1);
    ::dup2(err_fds[1], 2);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv{const_cast<char*>(KELMO_BINARY)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(KELMO_BINARY, argv.data());
    ::_exit(127);
  }
  ::close(in_fds[0]);
  if (!input_terminal) ::close(in_fds[1]);  // the pty stays open: nobody types, nothing ends
  ::close(out_fds[1]);
  ::close(err_fds[1]);
  SplitRun r;
  if (!output_file) r.out = Drain(out_fds[0]);
  r.err = Drain(err_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (output_file) r.out = kelmo::test::ReadFile(out_file);
  if (!output_file) ::close(out_fds[0]);
  ::close(err_fds[0]);
  if (input_terminal) ::close(in_fds[1]);
  return r;
}

// kelmo-ed -E > out.txt, kelmo-ed -E | cat, run from cron: the area manager cannot run. It says
// so on standard error and ends with the console's exit code; nothing after -E runs and nothing
// is saved.
TEST(BatchCli, EditorWithoutATerminalSaysSoAndSavesNothing) {
  struct Case {
    const char* what;
    bool input_terminal;
    bool output_file;
  };
  for (const Case& c : {Case{"output a file, input a pipe", false, true},
                        Case{"output a pipe, input a terminal", true, false},
                        Case{"output and input pipes", false, false}}) {
    SCOPED_TRACE(c.what);
    Node n;
    const SplitRun r = RunSplit(n.dir.path(), {"-E", "-SN"}, c.input_terminal, c.output_file);
    EXPECT_EQ(r.exit_code, 111) << r.out << r.err;
    EXPECT_EQ(r.err,
              "Error: the area manager (-E) needs a terminal on standard input and output\n");
    EXPECT_TRUE(r.out.ends_with("Found 3 fileareas\n")) << r.out;
    EXPECT_FALSE(OutputHas(r.out, "Done")) << r.out;
    EXPECT_FALSE(OutputHas(r.out, "Sorting by")) << r.out;
    EXPECT_EQ(n.dir.Read("Kelmo.Tbl"), kTable);
    EXPECT_EQ(n.dir.Read("Kelmo.Bak"), kOldBackup);
  }
}

TEST(BatchCli, FatalErrorsLeaveTableAndBackupUntouched) {
  const std::string five = "UPLINKS 1\r\nUPLINKS 2\r\nUPLINKS 3\r\nUPLINKS 4\r\nUPLINKS 5\r\n";
  const std::string area = "=\r\nAREA A\r\nPATH /a\r\n";
  struct Case {
    std::string name;
    std::string table;
    std::string ctl;
    std::vector<std::string> args;
    std::string message;
    // Changes the node before the run: nothing, no Kelmo.Ctl, no Kelmo.Tbl, an unreadable
    // table, an uncreatable or unwritable temporary file.
    enum {
      kAsIs,
      kNoCtl,
      kNoTable,
      kReadError,
      kTempDirectory,
      kTempFull,
      kRequestDirectory,
      kRequestFull,
      kListFull
    } setup = kAsIs;
  } cases[] = {
      {"no ctl", kTable, kCtl, {"-SN"}, "Can't open Kelmo.Ctl", Case::kNoCtl},
      {"no address", kTable, "NODE 9:999/2 pw\r\n", {"-SN"}, "Main address missing"},
      {"two addresses", kTable, "ADDRESS 9:999/1 9:999/2\r\n", {"-SN"}, "Main address missing"},
      {"no table", kTable, kCtl, {"-SN"}, "can't open Kelmo.Tbl", Case::kNoTable},
      {"read error", kTable, kCtl, {"-SN"}, "read error", Case::kReadError},
      {"unknown keyword", area + "PATHS /b\r\n", kCtl, {"-SN"}, "unknown command: PATHS"},
      {"six uplinks", area + five + "UPLINKS 6\r\n", kCtl, {"-SN"}, "bad uplinks count (>5 line)"},
      {"six downlinks",
       area + "DOWNLINKS 1\r\nDOWNLINKS 2\r\nDOWNLINKS 3\r\n" +
           "DOWNLINKS 4\r\nDOWNLINKS 5\r\nDOWNLINKS 6\r\n",
       kCtl,
       {"-SN"},
       "bad downlinks count (>5 line)"},
      {"no blank",
       area + "UPLINKS " + std::string(300, '1') + "\r\n",
       kCtl,
       {"-SN"},
       "space not found"},
      {"no area", "; only a comment\r\n=\r\nAREA NOPATH\r\n", kCtl, {"-SN"}, "nothing to do!"},
      {"sort method", kTable, kCtl, {"-SQ"}, "SORT: unknown method"},
      {"temp is a directory",
       kTable,
       kCtl,
       {"-SN"},
       "can't create Kelmo.$$$",
       Case::kTempDirectory},
      {"file size limit", kTable, kCtl, {"-SN"}, "write error", Case::kTempFull},
      // The actions after a sort: the sorted table is not saved either.
      {"-L not creatable",
       kTable,
       kCtl,
       {"-SN", "-LNO/SUCH/DIR.LST"},
       "can't create NO/SUCH/DIR.LST"},
      {"-A not creatable", kTable, kCtl, {"-SN", "-Ano/such.lst"}, "can't create no/such.lst"},
      {"-L disk full", kTable, kCtl, {"-SN", "-Lfull.lst"}, "write error", Case::kListFull},
      // Area C has the uplink 2 and no AKA: its request list is the file 2.
      {"-R not creatable",
       kTable,
       kCtl,
       {"-SN", "-R"},
       "can't create file: 2",
       Case::kRequestDirectory},
      {"-R disk full", kTable, kCtl, {"-SN", "-R"}, "write error", Case::kRequestFull},
      {"-U list missing", kTable, kCtl, {"-SN", "-UAmissing.lst"}, "can't open missing.lst"},
      {"-U read error", kTable, kCtl, {"-UN/proc/self/mem", "-SN"}, "read error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node n(c.table, c.ctl);
    switch (c.setup) {
      case Case::kNoCtl:
        fs::remove(n.dir.File("Kelmo.Ctl"));
        break;
      case Case::kNoTable:
        fs::remove(n.dir.File("Kelmo.Tbl"));
        break;
      case Case::kReadError:
        // The program reading its own memory from offset 0 gets EIO, also as root.
        fs::remove(n.dir.File("Kelmo.Tbl"));
        fs::create_symlink("/proc/self/mem", n.dir.File("Kelmo.Tbl"));
        break;
      case Case::kTempDirectory:
        fs::create_directory(n.dir.File("Kelmo.$$$"));
        break;
      case Case::kTempFull:
        // Run under a file size limit below: no write to a file gets through.
        break;
      case Case::kRequestDirectory:
        fs::create_directory(n.dir.File("2"));
        break;
      case Case::kRequestFull:
        fs::create_symlink("/dev/full", n.dir.File("2"));
        break;
      case Case::kListFull:
        fs::create_symlink("/dev/full", n.dir.File("full.lst"));
        break;
      case Case::kAsIs:
        break;
    }
    std::vector<std::string> limited = {"-c", "ulimit -f 0 && exec \"$0\" \"$@\"", KELMO_BINARY};
    limited.insert(limited.end(), c.args.begin(), c.args.end());
    const RunResult r =
        c.setup == Case::kTempFull ? RunProgram("/bin/sh", n.dir.path(), limited) : n.Run(c.args);
    EXPECT_EQ(r.exit_code, 99) << r.out;
    // The message ends the output, as one line.
    EXPECT_TRUE(r.out.ends_with("Error: " + c.message + "\n")) << r.out;
    EXPECT_FALSE(OutputHas(r.out, "Done")) << r.out;
    if (c.setup != Case::kTempDirectory && c.setup != Case::kTempFull) {
      EXPECT_FALSE(OutputHas(r.out, "Saving")) << r.out;
    }
    if (c.setup != Case::kNoTable && c.setup != Case::kReadError) {
      EXPECT_EQ(n.dir.Read("Kelmo.Tbl"), c.table);
    }
    EXPECT_EQ(n.dir.Read("Kelmo.Bak"), kOldBackup);
    if (c.setup == Case::kTempFull) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(n.dir.File("Kelmo.$$$"))));
    }
  }
}

TEST(BatchCli, FilesAreFoundWithoutRegardToCaseAndSavedUnderTheirNames) {
  ScratchDir dir;
  dir.Write("kelmo.ctl", kCtl);
  dir.Write("KELMO.TBL", kTable);
  const RunResult r = RunKelmo(dir.path(), {"-SN"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(dir.Read("KELMO.BAK"), kTable);
  EXPECT_TRUE(dir.Exists("KELMO.TBL"));
  EXPECT_FALSE(dir.Exists("Kelmo.Tbl"));
  EXPECT_FALSE(dir.Exists("Kelmo.Bak"));
  EXPECT_NE(dir.Read("KELMO.TBL"), kTable);
}

TEST(BatchCli, NullValueSettingDecidesAboutBareLabels) {
  for (const bool null_value : {true, false}) {
    SCOPED_TRACE(null_value);
    Node n("AREA B\r\nPATH /b\r\n=\r\nAREA A\r\nPATH /a\r\n");
    n.dir.Write("KELMO-ED.CTL", null_value ? "NULLVALUE YES\r\n" : "NULLVALUE NO\r\n");
    const RunResult r = n.Run({"-SN"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    const std::string t = n.dir.Read("Kelmo.Tbl");
    EXPECT_EQ(t.find(" Path         /a\r\n Area         A\r\n") != std::string::npos, !null_value);
    EXPECT_EQ(t.find(" Downlinks    \r\n") != std::string::npos, null_value);
    EXPECT_EQ(n.Names(), (std::vector<std::string>{"A", "B"}));
  }
}

TEST(BatchCli, ReportsAloneDoNotSave) {
  for (const char* option : {"-L", "-A", "-R"}) {
    SCOPED_TRACE(option);
    Node n;
    const RunResult r = n.Run({option});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_FALSE(OutputHas(r.out, "Saving")) << r.out;
    EXPECT_EQ(n.dir.Read("Kelmo.Tbl"), kTable);
    EXPECT_EQ(n.dir.Read("Kelmo.Bak"), kOldBackup);
  }
}

// A table beside the program is used when the current directory has none; the save then
// creates the table in the current directory and leaves the one beside the program alone.
TEST(BatchCli, TableBesideTheProgram) {
  ScratchDir bin;
  ScratchDir work;
  const std::string program = bin.File("kelmo-ed");
  fs::copy_file(KELMO_BINARY, program);
  fs::permissions(program, fs::perms::owner_all);
  bin.Write("Kelmo.Tbl", kTable);
  work.Write("Kelmo.Ctl", kCtl);

  const RunResult r = RunProgram(program, work.path(), {"-SN"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(OutputHas(r.out, "Found 3 fileareas")) << r.out;
  EXPECT_EQ(bin.Read("Kelmo.Tbl"), kTable);
  EXPECT_FALSE(bin.Exists("Kelmo.Bak"));
  EXPECT_TRUE(work.Exists("Kelmo.Tbl"));
  EXPECT_FALSE(work.Exists("Kelmo.Bak"));
}

TEST(BatchCli, SampleNodeSortsAndReadsBack) {
  ScratchDir dir;
  fs::copy(KELMO_SOURCE_DIR "/examples/node", dir.path(), fs::copy_options::recursive);
  const std::string original = dir.Read("Kelmo.Tbl");
  RunResult r = RunKelmo(dir.path(), {"-SP"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(OutputHas(r.out, "Found 31 fileareas\n")) << r.out;
  EXPECT_EQ(dir.Read("Kelmo.Bak"), original);
  // Sorting back by name and saving again keeps every line of the sample, comments included.
  r = RunKelmo(dir.path(), {"-SN"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  const std::string by_name = dir.Read("Kelmo.Tbl");
  EXPECT_EQ(by_name.size(), original.size());
  EXPECT_NE(
      by_name.find("* do not remove downlinks without notice\r\n Path         ./files/antivir"),
      std::string::npos);
}

}  // namespace

// The program on a terminal of the given width, standard input, output and error on one pty.
// `answer` is what the terminal replies to a cursor position request; empty: it never replies.
struct PtyRun {
  int exit_code = -1;
  std::string out;
  bool asked = false;  // the program asked where the cursor stands
};

PtyRun RunOnPty(const std::string& dir, const std::vector<std::string>& args, int columns,
                const std::string& answer = "\x1b[1;1R") {
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(columns);
  ws.ws_row = 30;
  int master = -1;
  int slave = -1;
  PtyRun r;
  if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
    ADD_FAILURE() << "openpty";
    return r;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(master);
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    for (int fd = 0; fd < 3; ++fd) ::dup2(slave, fd);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::setenv("TERM", "xterm", 1);
    std::vector<char*> argv{const_cast<char*>(KELMO_BINARY)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(KELMO_BINARY, argv.data());
    ::_exit(127);
  }
  ::close(slave);
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EIO once the program and its terminal are gone
    r.out.append(buf, static_cast<std::size_t>(n));
    if (!r.asked && r.out.find("\x1b[6n") != std::string::npos) {
      r.asked = true;
      if (!answer.empty() && ::write(master, answer.data(), answer.size()) < 0) {
        ADD_FAILURE() << "write";
      }
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  ::close(master);
  return r;
}

// Only the area manager needs 80 columns; a batch command runs on any terminal.
TEST(BatchCli, BatchCommandsRunOnAnyTerminalWidth) {
  for (const int columns : {100, 132, 40, 80}) {
    SCOPED_TRACE(columns);
    Node n;
    const PtyRun r = RunOnPty(n.dir.path(), {"-SN"}, columns);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(OutputHas(r.out, "Sorting by name...")) << r.out;
    EXPECT_TRUE(OutputHas(r.out, "Done")) << r.out;
    EXPECT_FALSE(OutputHas(r.out, "columns")) << r.out;
    EXPECT_EQ(n.Names(), (std::vector<std::string>{"B", "C", "a"}));
  }
}

TEST(BatchCli, AreaManagerOnANarrowTerminalNamesItsWidth) {
  Node n;
  const PtyRun r = RunOnPty(n.dir.path(), {"-E", "-SN"}, 72);
  EXPECT_EQ(r.exit_code, 111) << r.out;
  EXPECT_TRUE(OutputHas(r.out, "needs a terminal of 80 columns or more; this one has 72")) << r.out;
  EXPECT_FALSE(OutputHas(r.out, "Sorting by")) << r.out;
  EXPECT_EQ(n.dir.Read("Kelmo.Tbl"), kTable);
}

// printf X; kelmo-ed -L: the banner's carriage return must not overwrite the X.
TEST(BatchCli, BannerStartsOnAFreshLine) {
  const std::string banner = "\rKelmo-ED  v.3.3";
  struct Case {
    const char* what;
    std::string answer;
    bool fresh_line;
  } cases[] = {
      {"cursor after a partial line", "\x1b[7;2R", true},
      {"typed keys around the answer", "ab\x1b[7;12Rc", true},
      {"cursor in the first column", "\x1b[7;1R", false},
      {"no answer", "", false},
      {"not an answer", "\x1b[7R", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Node n;
    const PtyRun r = RunOnPty(n.dir.path(), {"-L"}, 80, c.answer);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(r.asked) << r.out;
    const std::size_t at = r.out.find(banner);
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(0, at).ends_with("\r\n"), c.fresh_line) << r.out;
  }
}

// Without a terminal nothing is asked: a pipe or a file must not receive the request.
TEST(BatchCli, NoCursorRequestWithoutATerminal) {
  Node n;
  const RunResult r = n.Run({"-L"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_FALSE(OutputHas(r.out, "\x1b[6n")) << r.out;
}

// On Linux a report's name is used as typed; only the option letters are case-free.
TEST(BatchCli, ReportNamesAreUsedAsTyped) {
  struct Case {
    std::vector<std::string> args;
    std::string file;  // relative to the node, or absolute below it when it starts with "/"
  } cases[] = {
      {{"-Lsub/out.lst"}, "sub/out.lst"},
      {{"-lsub/Mixed.Lst"}, "sub/Mixed.Lst"},
      {{"-aSub2/links.txt"}, "Sub2/links.txt"},
      {{"-L/abs/filelist.lst"}, "/abs/filelist.lst"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Node n;
    fs::create_directory(n.dir.File("sub"));
    fs::create_directory(n.dir.File("Sub2"));
    fs::create_directory(n.dir.File("abs"));
    std::vector<std::string> args = c.args;
    std::string file = n.dir.File(c.file);
    if (c.file.front() == '/') {
      file = n.dir.path() + c.file;
      args[0] = args[0].substr(0, 2) + file;
    }
    const RunResult r = n.Run(args);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(fs::exists(file)) << r.out;
    EXPECT_FALSE(OutputHas(r.out, "can't create")) << r.out;
  }
}

// The README's example: the sample node's uplinks of its own net give a request list.
TEST(BatchCli, SampleNodeWritesRequestLists) {
  ScratchDir dir;
  fs::copy(KELMO_SOURCE_DIR "/examples/node", dir.path(), fs::copy_options::recursive);
  const RunResult r = RunKelmo(dir.path(), {"-R"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  ASSERT_TRUE(dir.Exists("2_5020_1.00")) << r.out;
  const std::string list = dir.Read("2_5020_1.00");
  EXPECT_TRUE(list.starts_with("NODELIST\r\n")) << list;
  EXPECT_NE(list.find("\r\nFIDONEWS\r\n"), std::string::npos) << list;
}

namespace {

TEST(BatchCli, ASaveThatChangesNothingKeepsTheBackup) {
  Node n;
  ASSERT_EQ(n.Run({"-sn"}).exit_code, 0);
  ASSERT_EQ(n.dir.Read("Kelmo.Bak"), kTable);
  struct stat first {};
  ASSERT_EQ(::stat(n.dir.File("Kelmo.Tbl").c_str(), &first), 0);
  // The same order again: the bytes are the same, so the only backup of the table as it was
  // before the sort stays, and the table is not touched.
  const RunResult r = n.Run({"-sn"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(OutputHas(r.out, "Saving...\nDone\n")) << r.out;
  EXPECT_EQ(n.dir.Read("Kelmo.Bak"), kTable);
  struct stat second {};
  ASSERT_EQ(::stat(n.dir.File("Kelmo.Tbl").c_str(), &second), 0);
  EXPECT_EQ(second.st_ino, first.st_ino);
  EXPECT_FALSE(n.dir.Exists("Kelmo.$$$"));
  // A real change makes a new backup again.
  ASSERT_EQ(n.Run({"-sg"}).exit_code, 0);
  EXPECT_NE(n.dir.Read("Kelmo.Bak"), kTable);
}

TEST(BatchCli, AReportThatCannotBeWrittenLeavesTheOldOne) {
  std::string table;
  for (int i = 0; i < 200; ++i) {
    table += "=\r\nAREA AREA." + std::to_string(i) + "\r\nPATH /f/" + std::to_string(i) +
             "\r\nCOMMENT a comment long enough to fill the report\r\nUPLINKS 2\r\n";
  }
  Node n(table);
  const std::string old = "the old report\r\n";
  for (const char* option : {"-lAREAS.TXT", "-aAREAS.TXT"}) {
    SCOPED_TRACE(option);
    n.dir.Write("AREAS.TXT", old);
    // ulimit -f 1: the report stops at 1024 bytes.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const RunResult r = n.Run({option});
    ::setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(r.exit_code, 99) << r.out;
    EXPECT_TRUE(OutputHas(r.out, "Error: write error")) << r.out;
    EXPECT_EQ(n.dir.Read("AREAS.TXT"), old);
    EXPECT_FALSE(n.dir.Exists("AREAS.$$$"));
  }
}

TEST(BatchCli, ReportsAndRequestListsFollowOnlyLinksTheyMayTrust) {
  Node n;
  ScratchDir outside;
  outside.Write("private", "root's own\n");
  // The sysop's own link to a web directory is written through.
  outside.Write("web/AREAS.TXT", "old\r\n");
  ASSERT_EQ(::symlink(outside.File("web/AREAS.TXT").c_str(), n.dir.File("AREAS.TXT").c_str()), 0);
  RunResult r = n.Run({"-lAREAS.TXT"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(fs::is_symlink(n.dir.File("AREAS.TXT")));
  EXPECT_NE(outside.Read("web/AREAS.TXT").find("C "), std::string::npos);

  if (!kelmo::test::RequireRoot("links of another user")) return;
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  struct Case {
    std::vector<std::string> args;
    std::string name;
  } cases[] = {
      {{"-lAREAS.TXT"}, "AREAS.TXT"},
      {{"-aUPDN.TXT"}, "UPDN.TXT"},
      {{"-l"}, "filelist.lst"},
      {{"-r"}, "2"},
  };
  for (const Case& c : cases) {
    for (const std::string& target : {outside.File("private"), outside.File("made")}) {
      SCOPED_TRACE(c.name + " -> " + target);
      fs::remove(n.dir.File(c.name));
      ASSERT_EQ(::symlink(target.c_str(), n.dir.File(c.name).c_str()), 0);
      ASSERT_EQ(::lchown(n.dir.File(c.name).c_str(), nobody->pw_uid, nobody->pw_gid), 0);
      r = n.Run(c.args);
      EXPECT_EQ(r.exit_code, 99) << r.out;
      EXPECT_TRUE(OutputHas(r.out, c.name + " is a symbolic link of another user")) << r.out;
      EXPECT_EQ(outside.Read("private"), "root's own\n");
      EXPECT_FALSE(outside.Exists("made"));
      EXPECT_TRUE(fs::is_symlink(n.dir.File(c.name)));
    }
  }
}

}  // namespace
