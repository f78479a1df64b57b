#include "base/temp_files.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/dir_scan.h"
#include "base/directories.h"
#include "base/exit_steps.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/system.h"
#include "base/text.h"
#include "base/text_file.h"

namespace kelmo {

namespace {

TempDriveSource g_temp_drive_source = nullptr;

Text TempDriveValue() {
  if (g_temp_drive_source) return g_temp_drive_source();
  return EnvValue("TMPDIR").empty() ? Text("/tmp") : Text("%TMPDIR%");
}

constexpr std::string_view kDefaultTempDir = "/tmp";
// 20 to the 7th names: running out means something else is wrong.
constexpr int kMaxDraws = 10000;
// Room is left for the private directory's name and a member's name: a path to an extracted
// member must fit in a text.
constexpr std::size_t kMaxBaseLength = Text::kMax - 13 - 13 - 1;
constexpr std::size_t kMaxDirs = 16;

TempLetterSource g_letters = nullptr;
std::string_view g_last_resort = kDefaultTempDir;

// The private directories made, fixed-size so that a signal's exit step can read them.
struct MadeDir {
  std::array<char, kMaxBaseLength + 16> path{};
  PrivateEntryId id;
  volatile sig_atomic_t used = 0;
};
std::array<MadeDir, kMaxDirs>& MadeDirs() {
  static std::array<MadeDir, kMaxDirs> dirs;
  return dirs;
}

// Everything we extracted goes on every way out, a signal too; a program still running in
// there is asked to end first.
void RemoveMadeDirs() {
  StopRunningProgram();
  for (MadeDir& d : MadeDirs()) {
    if (!d.used) continue;
    RemovePrivateTreeSignalSafe(d.path.data(), d.id);
    d.used = 0;
  }
}

// A slot whose directory is gone (removed by its user) is free again.
MadeDir* FreeSlot() {
  for (MadeDir& d : MadeDirs()) {
    if (!d.used) return &d;
    PrivateEntryId now;
    if (!IdentifyPrivateEntry(d.path.data(), true, now) || now.dev != d.id.dev ||
        now.ino != d.id.ino) {
      d.used = 0;
      return &d;
    }
  }
  return nullptr;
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

bool PrivateName(std::string_view name) {
  if (name.size() != 12 || name.front() != '_' || !name.ends_with(".TMP")) return false;
  for (const char c : name.substr(1, 7)) {
    if (c < 'A' || c > 'T') return false;
  }
  return true;
}

std::string CurrentDir() {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::current_path(ec);
  return ec ? std::string(".") : p.string();
}

std::string Join(const std::string& dir, const std::string& name) {
  return dir == "/" ? dir + name : dir + "/" + name;
}

// The TEMPDRIVE value as written, the environment variable put in.
std::string ConfiguredTempDir() {
  const Text setting = TempDriveValue();
  std::string dir;
  if (setting.view().starts_with('%')) {
    const std::string_view rest = setting.view().substr(1);
    const std::string value(EnvValue(rest.substr(0, rest.find('%'))).view());
    dir = value.substr(0, value.find(' '));
  } else {
    dir = std::string(setting.view());
  }
  return NativePath(dir);
}

// A directory we may make private directories in: a full path that leaves room for the
// names below it, a real directory that takes new entries. A relative value would land in
// whatever directory is current (often an area directory), so it never counts.
bool UsableBase(const std::string& dir) {
  return !dir.empty() && dir.front() == '/' && dir.size() <= kMaxBaseLength &&
         WritableDirectory(dir);
}

const char* kMarkerName = "/.kelmo-ed";

// The marker tells later runs whose directory this is.
bool WriteMarker(const std::string& dir) {
  BinaryFile marker;
  if (!CreateBinaryPrivate(marker, dir + kMarkerName, 1)) return false;
  const std::string mark = ProcessMark() + "\n";
  const bool ok = WriteBlock(marker, mark.data(), mark.size());
  return CloseFile(marker) && ok;
}

bool Remember(const std::string& dir) {
  MadeDir* slot = FreeSlot();
  PrivateEntryId id;
  if (!slot || dir.size() >= slot->path.size() || !IdentifyPrivateEntry(dir, true, id)) {
    return false;
  }
  static bool hooked = false;
  if (!hooked) {
    RegisterSignalSafeStep(RemoveMadeDirs);
    hooked = true;
  }
  std::memcpy(slot->path.data(), dir.c_str(), dir.size() + 1);
  slot->id = id;
  slot->used = 1;
  return true;
}

// Makes an entry under fresh names with make (true when made, LastError 80 when the name was
// taken), in each usable base in turn.
template <typename Make>
bool MakeFresh(Make make) {
  std::uint32_t error = kErrorPathNotFound;
  for (const std::string& dir : TempBaseCandidates()) {
    if (!UsableBase(dir)) continue;
    for (int i = 0; i < kMaxDraws; ++i) {
      if (make(Join(dir, DrawName()))) return true;
      error = LastError();
      if (error != kErrorFileExists) break;
    }
  }
  SetLastError(error == 0 ? kErrorPathNotFound : error);
  return false;
}

}  // namespace

void SetTempDriveSource(TempDriveSource source) {
  g_temp_drive_source = source;
}

std::string TempDirectory() {
  std::string dir = ConfiguredTempDir();
  if (dir.empty()) dir = kDefaultTempDir;
  if (dir.front() != '/') dir = Join(CurrentDir(), dir);
  return std::string(TrimmedRightOf(dir, '/'));
}

std::vector<std::string> TempBaseCandidates() {
  std::vector<std::string> out;
  for (const std::string& dir :
       {ConfiguredTempDir(), NativePath(EnvValue("TMPDIR").view()), std::string(g_last_resort)}) {
    if (dir.empty()) continue;
    const std::string d = std::string(TrimmedRightOf(dir, '/'));
    if (std::find(out.begin(), out.end(), d) == out.end()) out.push_back(d);
  }
  return out;
}

std::string UsableTempBase() {
  for (const std::string& dir : TempBaseCandidates()) {
    if (UsableBase(dir)) return dir;
  }
  return {};
}

std::string NoTempDirMessage() {
  return "No usable temporary directory (TEMPDRIVE, TMPDIR, /tmp): nothing extracted";
}

std::string MakeTempFileName() {
  const std::string dir = UsableTempBase();
  if (dir.empty()) return {};
  std::string path;
  for (int i = 0; i < kMaxDraws; ++i) {
    path = Join(dir, DrawName());
    if (!NameTaken(path)) break;
  }
  SetLastError(0);
  return path;
}

bool CreateTempFile(BinaryFile& file) {
  return MakeFresh([&file](const std::string& path) { return CreateBinaryPrivate(file, path, 1); });
}

bool CreateTempDir(std::string& path) {
  return MakeFresh([&path](const std::string& candidate) {
    if (!CreatePrivateDir(candidate)) return false;
    if (!WriteMarker(candidate) || !Remember(candidate)) {
      const std::uint32_t error = LastError();
      RemoveTree(candidate);
      SetLastError(error == 0 || error == kErrorFileExists ? kErrorAccessDenied : error);
      return false;
    }
    path = candidate;
    return true;
  });
}

bool InsidePrivateTempDir(std::string_view path) {
  for (const MadeDir& d : MadeDirs()) {
    if (d.used && EntryInside(d.path.data(), path)) return true;
  }
  return false;
}

int RemoveStaleTempDirs() {
  int removed = 0;
  for (const std::string& base : TempBaseCandidates()) {
    std::vector<DirectoryEntry> entries;
    // Only our names are looked at further: a busy /tmp holds thousands of other entries.
    const auto ours = [](std::string_view name, bool) { return PrivateName(name); };
    if (!UsableBase(base) || !ScanDirectory(base, ours, entries)) continue;
    for (const DirectoryEntry& e : entries) {
      if (!PrivateName(e.name)) continue;
      const std::string dir = Join(base, e.name);
      PrivateEntryId id;
      TextLines mark;
      if (!IdentifyPrivateEntry(dir, true, id) ||
          !IdentifyPrivateEntry(dir + kMarkerName, false, id) ||
          !ReadTextLines(dir + kMarkerName, mark, 256) || mark.lines.empty() ||
          !ProcessMarkGone(mark.lines.front())) {
        continue;
      }
      if (RemoveTree(dir)) ++removed;
    }
  }
  SetLastError(0);
  return removed;
}

void SetTempLetterSourceForTesting(TempLetterSource source) {
  g_letters = source;
}

void SetLastResortTempDirForTesting(std::string_view dir) {
  g_last_resort = dir.empty() ? kDefaultTempDir : dir;
}

}  // namespace kelmo
