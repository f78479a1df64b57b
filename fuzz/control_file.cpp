// KELMO-ED.CTL and the files it includes: any bytes apply or report their errors without a
// crash, never wait for a key, free every file they opened and leave each setting within its
// limits. The input holds up to three files separated by NUL bytes: KELMO-ED.CTL, A.CTL and
// B.CTL, so that INCLUDE chains and loops between them are explored.
#include "console/control_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_file.h"
#include "console/backend.h"
#include "private_dir.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

const char* const kFiles[] = {"KELMO-ED.CTL", "A.CTL", "B.CTL"};

// An INCLUDE names a file in our directory and nothing else: another path, an environment
// reference or any other name (looked for beside the fuzzer when missing here) would read
// outside it. Lines are split at least as finely as the reader splits them, so every line it
// sees that can include lies within one checked here. The count bounds the files read (each
// nesting multiplies them).
bool IncludesStayInside(std::string_view file, int& includes) {
  static const std::regex allowed(
      R"(^[ \t]*((LNX|COLOR)\.)?INCLUDE[ \t]+(=[ \t]*)?(KELMO-ED|A|B)\.CTL[ \t]*$)");
  std::size_t pos = 0;
  while (pos <= file.size()) {
    std::size_t end = file.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = file.size();
    std::string line(file.substr(pos, end - pos));
    for (char& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (line.find("INCLUDE") != std::string::npos) {
      if (!std::regex_match(line, allowed) || ++includes > 8) return false;
    }
    pos = end + 1;
  }
  return true;
}

void Prepare() {
  static bool done = false;
  if (done) return;
  done = true;
  // Errors and the prompt go to a plain stream: nobody can answer it, so it must not wait.
  const int null = ::open("/dev/null", O_WRONLY);
  if (null < 0) std::abort();
  kelmo::UseStreamBackend(null);
}

// INCLUDE names are relative to the working directory: ours while a file is read, and the
// one the fuzzer started in otherwise, so that relative corpus paths keep working.
class InOurDir {
 public:
  InOurDir() : back_(::open(".", O_RDONLY | O_DIRECTORY)) {
    if (back_ < 0 || ::chdir(kelmo::fuzz::Dir().c_str()) != 0) std::abort();
  }
  ~InOurDir() {
    if (::fchdir(back_) != 0) std::abort();
    ::close(back_);
  }
  InOurDir(const InOurDir&) = delete;
  InOurDir& operator=(const InOurDir&) = delete;

 private:
  int back_;
};

void CheckCommand(std::string_view setting) {
  Check(setting.size() <= kelmo::Text::kMax);
  // Empty: unpacked in-process (the built-in default of ZIP, RAR and LZH).
  Check(setting.empty() || setting.find(kelmo::kCommandSeparator) != std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelmo;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  while (parts.size() < 3) {
    const std::size_t end = parts.size() == 2 ? bytes.npos : bytes.find('\0', pos);
    parts.push_back(bytes.substr(pos, end == bytes.npos ? bytes.npos : end - pos));
    if (end == bytes.npos) break;
    pos = end + 1;
  }
  int includes = 0;
  for (std::string_view part : parts) {
    if (!IncludesStayInside(part, includes)) return 0;
  }

  Prepare();
  // A file the input leaves out is empty rather than missing: a missing one would be looked
  // for beside the fuzzer.
  for (std::size_t i = 0; i < 3; ++i) {
    fuzz::Put(fuzz::Dir() + "/" + kFiles[i], i < parts.size() ? parts[i] : std::string_view());
  }
  ResetControlSettings();
  {
    const InOurDir here;
    Check(ReadControlFile(kControlFileName));
  }
  Check(TextSlotsInUse() == 0);

  const ControlSettings& s = Settings();
  for (const Text* t : {&s.temp_drive, &s.log_file, &s.viewer}) {
    Check(t->size() <= Text::kMax);
  }
  Check(!s.viewer.empty() && !s.temp_drive.empty());
  for (const Text* t : {&s.unpack_rar, &s.unpack_arj, &s.unpack_zip, &s.unpack_lzh, &s.unpack_ha}) {
    CheckCommand(t->view());
  }
  ResetControlSettings();
  return 0;
}
