// What the archive viewer makes of any archive: every entry's line and every level's title
// stay within their widths, and a member name that passes the safety check cannot leave the
// directory it is extracted into.
#include "browser/archive_viewer.h"

#include <filesystem>
#include <string>

#include "archive_fuzz.h"
#include "browser/file_names.h"

namespace {

using namespace kelmo;

void Walk(const Collection& level, const std::string& path, int depth) {
  if (depth > 4096) std::abort();
  if (ArchiveTitle(ArchiveTypeName(kFormatZip), "fuzz.zip", path).size() > 51) std::abort();
  for (std::int32_t i = 1; i <= level.Count(); ++i) {
    const auto* e = level.At<ArchiveEntry>(i);
    if (!e) std::abort();
    const Text field = NameField(e->stored_name(), e->is_directory());
    if (field.size() > kNameFieldWidth) std::abort();
    if (e->is_directory()) {
      Walk(*e->children(), path + "\\" + e->GetText().str(), depth + 1);
      continue;
    }
    const Text line =
        ArchiveFileLine(field.view(), e->unpacked_size(), e->packed_size(), e->stamp());
    if (line.size() > 80) std::abort();
    const std::string_view stored = e->stored_path();
    if (SafeMemberPath(stored)) {
      std::string native(stored);
      for (char& c : native) {
        if (c == '\\') c = '/';
      }
      const std::filesystem::path joined =
          (std::filesystem::path("/base/dir") / native).lexically_normal();
      if (!joined.string().starts_with("/base/dir/")) std::abort();
      if (stored.front() == '-') std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MemoryArchiveSource source(std::span<const unsigned char>(data, size));
  const int format = DetectArchiveIn(source);
  const ArchiveReader reader = ReaderFor(format);
  if (!reader) return 0;
  std::unique_ptr<Collection> root;
  if (reader(source, &root, false, {}) == ArchiveResult::kDone && root) Walk(*root, "\\", 0);
  return 0;
}
