/*
 * Gives tests a throwaway directory and a way to run a program in it and look at what it printed.
 * StartProgram forks and hands back a pid with the read end of a pipe; FinishProgram drains that
 * pipe and reaps the child, so each start needs exactly one finish. RunProgram joins the two for
 * the plain case. The requirement checks look at the machine first and mark the running test when
 * something is missing.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kelmo::test {

ScratchDir::ScratchDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "kelmo-test-XXXXXX").string();
  // mkdtemp fills in the X characters in place, so templ holds the real name only after this call.
  if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

ScratchDir::~ScratchDir() {
  // Errors go into ec rather than exceptions, because a throw from a destructor would end the test
  // program.
  std::error_code ec;
  // Tests may leave read-only entries behind; make them removable first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // The iterator enters a directory on the next increment, so the rights added here come in time
    // for it to be listed.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

void ScratchDir::Write(const std::string& name, const std::string& bytes) const {
  WriteFile(File(name), bytes);
}
std::string ScratchDir::Read(const std::string& name) const {
  return ReadFile(File(name));
}
bool ScratchDir::Exists(const std::string& name) const {
  return std::filesystem::exists(File(name));
}

std::string ReadFile(const std::string& path) {
  // A file that cannot be opened reads as an empty string; use Exists to tell it from an empty
  // file.
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
}

StartedProgram StartProgram(const std::string& program, const std::string& dir,
                            const std::vector<std::string>& args, const StartOptions& options) {
  int out_pipe[2];
  int in_pipe[2] = {-1, -1};
  if (::pipe(out_pipe) != 0 || (options.input && ::pipe(in_pipe) != 0)) {
    throw std::runtime_error("pipe failed");
  }
  StartedProgram s;
  s.pid = ::fork();
  if (s.pid == 0) {
    const int in = options.input ? in_pipe[0] : ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(out_pipe[1], 2);
    // If the child kept this write end, its standard input would never reach end of file.
    if (options.input) ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    // From here on a relative program path is resolved against dir, since execv runs after the
    // change. Failures before the program runs show as exit codes: 126 for the directory, 125 for
    // the user change, 127 for execv.
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    // putenv keeps the pointer, which is fine as the strings live until execv; the parent's
    // environment is untouched, as this runs after the fork.
    for (const auto& e : options.env) ::putenv(const_cast<char*>(e.c_str()));
    // The groups go first: once setuid has given up root, the process may no longer change them.
    if (options.uid != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(options.gid) != 0 ||
                             ::setuid(options.uid) != 0)) {
      ::_exit(125);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  if (options.input) {
    ::close(in_pipe[0]);
    if (!options.input->empty()) {
      ssize_t w = ::write(in_pipe[1], options.input->data(), options.input->size());
      (void)w;
    }
    ::close(in_pipe[1]);
  }
  s.out = out_pipe[0];
  return s;
}

RunResult FinishProgram(StartedProgram s) {
  RunResult r;
  char buf[4096];
  // Reads to end of file before waiting; a child with more output than the pipe holds would
  // otherwise block and never exit.
  for (ssize_t n; (n = ::read(s.out, buf, sizeof buf)) > 0;) {
    r.out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(s.out);
  int status = 0;
  ::waitpid(s.pid, &status, 0);
  // Death by a signal is reported as the shell does it: signal 9 gives 137.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

RunResult RunProgram(const std::string& program, const std::string& dir,
                     const std::vector<std::string>& args, const std::string& input,
                     const std::vector<std::string>& env) {
  StartOptions options;
  // Always set, so even an empty input is a pipe at end of file, not /dev/null.
  options.input = input;
  options.env = env;
  return FinishProgram(StartProgram(program, dir, args, options));
}

RunResult RunKelmo(const std::string& dir, const std::vector<std::string>& args,
                   const std::string& input, const std::vector<std::string>& env) {
  return RunProgram(KELMO_BINARY, dir, args, input, env);
}

InDir::InDir(const std::string& dir) {
  char buf[4096];
  // When getcwd fails old_ stays empty, and the destructor then leaves the directory as it is.
  if (::getcwd(buf, sizeof buf)) old_ = buf;
  EXPECT_EQ(::chdir(dir.c_str()), 0);
}

InDir::~InDir() {
  // The working directory belongs to the whole process, so later tests would run in the wrong
  // place; stopping is better.
  if (!old_.empty() && ::chdir(old_.c_str()) != 0) std::abort();
}

namespace {

// Marks the running test skipped, or failed (fatally, so fixtures stop) in CI.
void SkipOrFail(const std::string& reason) {
  const char* ci = std::getenv("CI");
  if (ci && std::string_view(ci) == "true") {
    // FAIL and GTEST_SKIP return from the function they stand in. Here that is only the lambda, so
    // callers must still return by themselves.
    [&reason] { FAIL() << reason << " (needed in CI)"; }();
  } else {
    [&reason] { GTEST_SKIP() << "*** " << reason << " ***"; }();
  }
}

}  // namespace

std::string FindTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/bin:/bin";
  while (true) {
    const std::size_t colon = dirs.find(':');
    // An empty entry is the current directory, as the shell takes it.
    std::string dir(dirs.substr(0, colon));
    // For a PATH of "/a::/b" the candidates are "/a/name", "./name" and "/b/name", in that order.
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    struct stat st {};
    // The regular file check is needed because access also grants X_OK on directories that can be
    // searched.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) return {};
    dirs.remove_prefix(colon + 1);
  }
}

bool RequireTool(std::initializer_list<std::string_view> tools, std::string_view cases) {
  for (const std::string_view tool : tools) {
    if (!FindTool(std::string(tool)).empty()) continue;
    // Stops at the first missing tool, so the message names only that one.
    SkipOrFail(std::string(tool) + " is not installed: " + std::string(cases) + " did NOT run");
    return false;
  }
  return true;
}

bool RequireRoot(std::string_view cases) {
  if (::geteuid() == 0) return true;
  SkipOrFail("not running as root: " + std::string(cases) + " did NOT run");
  return false;
}

void WriteNode(const ScratchDir& dir, const std::string& table, const std::string& ctl) {
  dir.Write("Kelmo.Ctl", ctl);
  dir.Write("Kelmo.Tbl", table);
}

}  // namespace kelmo::test
