// Shared helpers for the tests: scratch directories and running the built binary.
#pragma once

#include <sys/types.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelmo::test {

// A fresh directory under the system temp directory, removed with everything in it at scope end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;

 private:
  std::string path_;
};

struct RunResult {
  int exit_code = -1;
  std::string out;  // standard output and standard error together
};

// Runs program with the arguments in dir, standard input empty (or the given text), output
// captured through a pipe (so it is not a terminal).
RunResult RunProgram(const std::string& program, const std::string& dir,
                     const std::vector<std::string>& args, const std::string& input = {},
                     const std::vector<std::string>& env = {});

// The same for the built program.
RunResult RunKelmo(const std::string& dir, const std::vector<std::string>& args,
                   const std::string& input = {}, const std::vector<std::string>& env = {});

// A program started without waiting for it; FinishProgram collects its output and exit code.
struct StartedProgram {
  pid_t pid = -1;
  int out = -1;  // standard output and standard error together
};
struct StartOptions {
  std::optional<std::string> input;  // through a pipe; /dev/null when none is given
  std::vector<std::string> env;      // NAME=value entries added to the environment
  uid_t uid = 0;                     // another user and group to run as (root only); 0: this one
  gid_t gid = 0;
};
StartedProgram StartProgram(const std::string& program, const std::string& dir,
                            const std::vector<std::string>& args, const StartOptions& options = {});
RunResult FinishProgram(StartedProgram started);

// The program's path in PATH, empty when there is none.
std::string FindTool(const std::string& name);
// The one rule for a missing tool: true when every tool is in PATH. Otherwise the running test
// is marked skipped, naming the tool and the cases that did not run, or in CI (CI=true) it
// fails instead; either way the caller returns.
bool RequireTool(std::initializer_list<std::string_view> tools, std::string_view cases);
// The same rule for the right to act as other users: true when running as root.
bool RequireRoot(std::string_view cases);

// Works in dir until scope end.
class InDir {
 public:
  explicit InDir(const std::string& dir);
  ~InDir();
  InDir(const InDir&) = delete;
  InDir& operator=(const InDir&) = delete;

 private:
  std::string old_;
};

// A node's control file and area table in dir.
void WriteNode(const ScratchDir& dir, const std::string& table,
               const std::string& ctl = "ADDRESS 9:999/1\r\n");

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

}  // namespace kelmo::test
