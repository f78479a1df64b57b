// Shared helpers for the tests: scratch directories and running the built binary.
#pragma once

#include <string>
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

// Runs the built program with the arguments in dir, standard input from /dev/null (or the given
// text), output captured through a pipe (so it is not a terminal).
RunResult RunKelmo(const std::string& dir, const std::vector<std::string>& args,
                   const std::string& input = {}, const std::vector<std::string>& env = {});

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

}  // namespace kelmo::test
