#include "base/temp_files.h"

#include <filesystem>
#include <random>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/exit_steps.h"
#include "base/paths.h"
#include "base/system.h"

namespace kelmo {

namespace {

constexpr std::string_view kDefaultTempDir = "/tmp";
// 20 to the 7th names: running out means something else is wrong.
constexpr int kMaxDraws = 10000;

TempLetterSource g_letters = nullptr;

std::vector<std::string>& MadeDirs() {
  static std::vector<std::string> dirs;
  return dirs;
}

// A directory made here and left behind (the program ended while it was in use) goes at
// exit, but only when it is empty: nothing in it is ever deleted blindly.
void RemoveEmptyTempDirs() {
  for (const std::string& dir : MadeDirs()) RemoveDir(dir);
}

unsigned RandomLetter() {
  static std::random_device device;
  std::uniform_int_distribution<unsigned> letter(0, 19);
  return letter(device);
}

std::string DrawName() {
  std::string name = "_";
  for (int i = 0; i < 7; ++i) {
    const unsigned n = (g_letters ? g_letters() : RandomLetter()) % 20;
    name += static_cast<char>('A' + n);
  }
  return name + ".TMP";
}

std::string CurrentDir() {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::current_path(ec);
  return ec ? std::string(".") : p.string();
}

std::string Join(const std::string& dir, const std::string& name) {
  return dir == "/" ? dir + name : dir + "/" + name;
}

// The temporary directory when it takes new files, else the current one.
std::string UsableTempDir() {
  std::string dir = TempDirectory();
  return WritableDirectory(dir) ? dir : CurrentDir();
}

TempDriveSource g_temp_drive_source = nullptr;

Text TempDriveValue() {
  if (g_temp_drive_source) return g_temp_drive_source();
  return EnvValue("TMPDIR").empty() ? Text("/tmp") : Text("%TMPDIR%");
}

}  // namespace

void SetTempDriveSource(TempDriveSource source) {
  g_temp_drive_source = source;
}

std::string TempDirectory() {
  const Text setting = TempDriveValue();
  std::string dir;
  if (setting.view().starts_with('%')) {
    const std::string_view rest = setting.view().substr(1);
    const std::string value(EnvValue(rest.substr(0, rest.find('%'))).view());
    dir = value.substr(0, value.find(' '));
  } else {
    dir = std::string(setting.view());
  }
  dir = NativePath(dir);
  if (dir.empty()) dir = kDefaultTempDir;
  if (dir.front() != '/') dir = Join(CurrentDir(), dir);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string MakeTempFileName() {
  std::string dir = UsableTempDir();
  std::string path;
  for (int i = 0; i < kMaxDraws; ++i) {
    path = Join(dir, DrawName());
    if (NameTaken(path)) continue;
    if (LastError() == kErrorFileNotFound) break;
    // The directory cannot be looked into after all.
    const std::string cwd = CurrentDir();
    if (dir == cwd) break;
    dir = cwd;
  }
  SetLastError(0);
  return path;
}

namespace {

// Makes an entry under fresh names with make (true when made, LastError 80 when the name was
// taken), in the temporary directory and then in the current one.
template <typename Make>
bool MakeFresh(Make make) {
  std::string dir = UsableTempDir();
  for (int i = 0; i < kMaxDraws; ++i) {
    if (make(Join(dir, DrawName()))) return true;
    if (LastError() == kErrorFileExists) continue;
    const std::string cwd = CurrentDir();
    if (dir == cwd) return false;
    dir = cwd;
  }
  return false;
}

}  // namespace

bool CreateTempFile(BinaryFile& file) {
  return MakeFresh([&file](const std::string& path) { return CreateBinaryPrivate(file, path, 1); });
}

bool CreateTempDir(std::string& path) {
  return MakeFresh([&path](const std::string& candidate) {
    if (!CreatePrivateDir(candidate)) return false;
    path = candidate;
    if (MadeDirs().empty()) RegisterExitStep(RemoveEmptyTempDirs);
    MadeDirs().push_back(candidate);
    return true;
  });
}

void SetTempLetterSourceForTesting(TempLetterSource source) {
  g_letters = source;
}

}  // namespace kelmo
