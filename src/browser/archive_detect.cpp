#include "browser/archive_detect.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/binary_file.h"
#include "base/dir_search.h"
#include "base/system.h"
#include "base/text.h"
#include "browser/archive_modern.h"
#include "console/keyboard.h"
#include "widgets/message_box.h"

namespace kelmo {

std::string_view ArchiveTypeName(int format) {
  switch (format) {
    case kFormatZip:
      return "Zip";
    case kFormatArj:
      return "Arj";
    case kFormatRar:
      return "Rar";
    case kFormatLzh:
      return "Lzh";
    case kFormatHa:
      return "Ha";
    case kFormatRar5:
      return "Rar5";
    case kFormat7z:
      return "7z";
    case kFormatTar:
      return "Tar";
    case kFormatTgz:
      return "Tgz";
    case kFormatTxz:
      return "Txz";
    case kFormatTbz:
      return "Tbz";
    case kFormatTzs:
      return "Tzs";
    case kFormatZip64:
      return "Zip";
    default:
      return {};
  }
}

// --- Entries.

ArchiveEntry::ArchiveEntry(std::string_view display, std::uint8_t kind)
    : TextItem(display), kind_(kind) {}

ArchiveEntry::~ArchiveEntry() = default;

std::unique_ptr<ArchiveEntry> ArchiveEntry::CreateFile(std::string_view stored_name,
                                                       std::string_view stored_path,
                                                       std::uint32_t stamp, std::uint64_t unpacked,
                                                       std::uint64_t packed) {
  const Text display = UpperText(stored_name);
  std::unique_ptr<ArchiveEntry> entry(new (std::nothrow) ArchiveEntry(display, kFile));
  if (!entry || (!display.empty() && entry->IsEmpty())) return nullptr;
  entry->stamp_ = stamp;
  entry->unpacked_ = unpacked;
  entry->packed_ = std::min(packed, unpacked);
  entry->stored_name_ = std::string(stored_name);
  entry->stored_path_ = std::string(stored_path);
  return entry;
}

std::unique_ptr<ArchiveEntry> ArchiveEntry::CreateDirectory(std::string_view stored_name) {
  const Text display = UpperText(stored_name);
  std::unique_ptr<ArchiveEntry> entry(new (std::nothrow) ArchiveEntry(display, kDirectory));
  if (!entry || (!display.empty() && entry->IsEmpty())) return nullptr;
  entry->children_ = Collection::Create(kArchiveLevelCapacity, kArchiveLevelGrowth);
  if (!entry->children_) return nullptr;
  entry->stored_name_ = std::string(stored_name);
  return entry;
}

// --- Progress.

ArchiveProgress ProgressWithAbort(void (*show)(std::uint64_t done, std::uint64_t total)) {
  return [show](std::uint64_t done, std::uint64_t total) {
    if (show) show(done, total);
    if (!KeyAvailable()) return false;
    return GetKey() == 0x011B && ConfirmAbort();
  };
}

// --- Sources.

std::int64_t MemoryArchiveSource::ReadAt(std::int64_t offset, void* buffer, std::size_t count) {
  const auto size = static_cast<std::int64_t>(bytes_.size());
  if (offset < 0 || offset >= size) return 0;
  const std::size_t n = std::min(count, static_cast<std::size_t>(size - offset));
  // An empty read may come with no buffer at all.
  if (n > 0) std::memcpy(buffer, bytes_.data() + offset, n);
  return static_cast<std::int64_t>(n);
}

std::uint32_t MemoryArchiveSource::StubLength() {
  unsigned char head[6] = {};
  if (bytes_.size() < sizeof head) return 0;
  std::memcpy(head, bytes_.data(), sizeof head);
  return ExeImageSizeOf(head, Size());
}

namespace {

// A regular file read through one window of cached bytes: the headers of an archive of small
// members mostly lie in the window already, so listing costs few system calls.
class FileArchiveSource : public ArchiveSource {
 public:
  static constexpr std::size_t kWindow = 16384;

  bool Open(std::string_view path) {
    if (!OpenRegularForReading(file_, path, 1)) return false;
    size_ = file_.Size();
    return size_ >= 0;
  }
  std::int64_t Size() const override { return size_; }
  std::uint32_t StubLength() override { return ExeImageSize(file_); }

  std::int64_t ReadAt(std::int64_t offset, void* buffer, std::size_t count) override {
    if (offset < 0) return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
      const std::int64_t at = offset + static_cast<std::int64_t>(done);
      if (at >= window_start_ && at < window_start_ + static_cast<std::int64_t>(window_len_)) {
        const std::size_t from = static_cast<std::size_t>(at - window_start_);
        const std::size_t n = std::min(count - done, window_len_ - from);
        std::memcpy(out + done, window_.data() + from, n);
        done += n;
        continue;
      }
      if (at >= size_) break;
      if (!Fill(at)) return -1;
      if (window_len_ == 0) break;
    }
    return static_cast<std::int64_t>(done);
  }

 private:
  bool Fill(std::int64_t at) {
    window_.resize(kWindow);
    window_len_ = 0;
    window_start_ = at;
    if (!file_.Seek(at)) return false;
    std::size_t got = 0;
    if (!ReadBlock(file_, window_.data(), kWindow, &got) && LastError() != 0) return false;
    window_len_ = got;
    return true;
  }

  BinaryFile file_;
  std::int64_t size_ = 0;
  std::vector<unsigned char> window_;
  std::int64_t window_start_ = 0;
  std::size_t window_len_ = 0;
};

}  // namespace

// --- Detection.

ArchiveReader ReaderFor(int format) {
  switch (format) {
    case kFormatZip:
      return ReadZipFrom;
    case kFormatArj:
      return ReadArjFrom;
    case kFormatRar:
      return ReadRarFrom;
    case kFormatLzh:
      return ReadLzhFrom;
    case kFormatHa:
      return ReadHaFrom;
    default:
      return ModernReaderFor(format);
  }
}

ArchiveStatus ReadArchive(int format, std::string_view path, std::unique_ptr<Collection>* root,
                          const ArchiveProgress& progress) {
  if (root) root->reset();
  const ArchiveReader reader = ReaderFor(format);
  if (!reader) return ArchiveResult::kNoFormat;
  return archive_detail::ReadFileWith(reader, path, root, false, progress);
}

int DetectArchiveIn(ArchiveSource& source) {
  for (int format = kFormatZip; format <= kFormatHa; ++format) {
    if (ReaderFor(format)(source, nullptr, true, {}) == ArchiveResult::kDone) return format;
  }
  return DetectModernIn(source);
}

ArchiveListing ListArchive(std::string_view path, const ArchiveProgress& progress) {
  ArchiveListing listing;
  FileArchiveSource source;
  if (!source.Open(path)) return listing;
  listing.format = DetectArchiveIn(source);
  if (IsModernFormat(listing.format)) {
    listing.status = ListModernIn(listing.format, source, &listing.root, progress);
  } else if (const ArchiveReader reader = ReaderFor(listing.format)) {
    listing.status = reader(source, &listing.root, false, progress);
  }
  return listing;
}

int DetectArchive(std::string_view path) {
  FileArchiveSource source;
  if (!source.Open(path)) return kNotArchive;
  return DetectArchiveIn(source);
}

std::unique_ptr<ArchiveSource> OpenArchiveFile(std::string_view path) {
  auto source = std::make_unique<FileArchiveSource>();
  if (!source->Open(path)) return nullptr;
  return source;
}

ArchiveStatus ReadZip(std::string_view path, std::unique_ptr<Collection>* root, bool check_only,
                      const ArchiveProgress& progress) {
  return archive_detail::ReadFileWith(ReadZipFrom, path, root, check_only, progress);
}
ArchiveStatus ReadArj(std::string_view path, std::unique_ptr<Collection>* root, bool check_only,
                      const ArchiveProgress& progress) {
  return archive_detail::ReadFileWith(ReadArjFrom, path, root, check_only, progress);
}
ArchiveStatus ReadRar(std::string_view path, std::unique_ptr<Collection>* root, bool check_only,
                      const ArchiveProgress& progress) {
  return archive_detail::ReadFileWith(ReadRarFrom, path, root, check_only, progress);
}
ArchiveStatus ReadLzh(std::string_view path, std::unique_ptr<Collection>* root, bool check_only,
                      const ArchiveProgress& progress) {
  return archive_detail::ReadFileWith(ReadLzhFrom, path, root, check_only, progress);
}
ArchiveStatus ReadHa(std::string_view path, std::unique_ptr<Collection>* root, bool check_only,
                     const ArchiveProgress& progress) {
  return archive_detail::ReadFileWith(ReadHaFrom, path, root, check_only, progress);
}

namespace archive_detail {

ArchiveStatus HeaderFailure(std::int64_t got, std::int64_t offset) {
  const std::string at = std::to_string(std::max<std::int64_t>(offset, 0));
  return {ArchiveResult::kReadError, got < 0 ? "the file could not be read at byte " + at
                                             : "header cut short or damaged at byte " + at};
}

std::uint32_t DosStampOfUnixTime(std::int64_t seconds) {
  return PackedLocalTime(static_cast<std::time_t>(seconds));
}

bool WalkCounter::Stop(std::int64_t offset) {
  bool stop = false;
  if (count_ == 50) {
    count_ = 0;
    if (progress_) {
      stop = progress_(static_cast<std::uint64_t>(std::max<std::int64_t>(offset, 0)),
                       static_cast<std::uint64_t>(std::max<std::int64_t>(size_, 0)));
    }
  }
  ++count_;
  return stop;
}

ArchiveStatus ReadFileWith(ArchiveReader reader, std::string_view path,
                           std::unique_ptr<Collection>* root, bool check_only,
                           const ArchiveProgress& progress) {
  if (root) root->reset();
  FileArchiveSource source;
  if (!source.Open(path)) return ArchiveResult::kOpenError;
  return reader(source, root, check_only, progress);
}

// --- The entry tree.

// The directories met so far, by level and upper-cased name, so that a level of many
// entries is not searched once per member.
// How many files of each stored path came so far: an open-addressed table of the stored paths
// the file entries hold (they live as long as the tree), one allocation rather than one per file.
class PathCounts {
 public:
  // The count before this one, and one more for the path.
  std::uint32_t Next(std::string_view path) {
    if ((used_ + 1) * 2 > slots_.size()) Grow();
    const std::size_t hash = std::hash<std::string_view>()(path);
    Slot& slot = Find(slots_, hash, path);
    if (slot.count == 0) {
      slot.hash = hash;
      slot.path = path;
      ++used_;
    }
    return slot.count++;
  }

 private:
  struct Slot {
    std::size_t hash = 0;
    std::string_view path;
    std::uint32_t count = 0;  // 0: empty
  };

  static Slot& Find(std::vector<Slot>& slots, std::size_t hash, std::string_view path) {
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& slot = slots[i];
      if (slot.count == 0 || (slot.hash == hash && slot.path == path)) return slot;
    }
  }

  void Grow() {
    std::vector<Slot> bigger(std::max<std::size_t>(64, slots_.size() * 2));
    for (const Slot& slot : slots_) {
      if (slot.count != 0) Find(bigger, slot.hash, slot.path) = slot;
    }
    slots_.swap(bigger);
  }

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

struct EntryTree::Index {
  std::unordered_map<const Collection*, std::unordered_map<std::string, ArchiveEntry*>> dirs;
  PathCounts files_seen;
  std::uint32_t files = 0;
  // Archives keep the files of a directory together: the last directory's level is reused
  // without walking its path again.
  std::string last_dir;
  Collection* last_level = nullptr;
};

EntryTree::EntryTree() = default;
EntryTree::~EntryTree() = default;

bool EntryTree::Create() {
  root_ = Collection::Create(kArchiveLevelCapacity, kArchiveLevelGrowth);
  index_ = std::make_unique<Index>();
  return root_ != nullptr;
}

namespace {

// The next component of path from pos, skipping separators; empty at the end.
std::string_view NextComponent(std::string_view path, std::size_t& pos, std::size_t end) {
  while (pos < end && path[pos] == '/') ++pos;
  const std::size_t start = pos;
  while (pos < end && path[pos] != '/') ++pos;
  return path.substr(start, pos - start);
}

}  // namespace

ArchiveResult EntryTree::Descend(std::string_view path, std::size_t end, Collection*& level) {
  std::size_t pos = 0;
  for (;;) {
    const std::string_view part = NextComponent(path, pos, end);
    if (part.empty()) return ArchiveResult::kDone;
    if (part == ".") continue;
    const Text upper = UpperText(part);
    auto& names = index_->dirs[level];
    const auto found = names.find(upper.str());
    if (found != names.end()) {
      level = found->second->children();
      continue;
    }
    std::unique_ptr<ArchiveEntry> dir = ArchiveEntry::CreateDirectory(part);
    if (!dir || !level->Append(dir.get())) return ArchiveResult::kNoMemory;
    ArchiveEntry* placed = dir.release();
    names.emplace(upper.str(), placed);
    level = placed->children();
  }
}

ArchiveResult EntryTree::AddFile(std::string_view path, std::uint32_t stamp, std::uint64_t unpacked,
                                 std::uint64_t packed) {
  if (!root_) return ArchiveResult::kNoMemory;
  // A name that ends in a separator names a directory: no file of an empty name.
  if (!path.empty() && path.back() == '/') return AddDirectory(path);
  std::size_t last = path.rfind('/');
  const std::string_view name = last == std::string_view::npos ? path : path.substr(last + 1);
  if (name.empty() || name == ".") return AddDirectory(path);
  Collection* level = root_.get();
  if (last != std::string_view::npos) {
    const std::string_view dir = path.substr(0, last);
    if (index_->last_level && dir == index_->last_dir) {
      level = index_->last_level;
    } else {
      const ArchiveResult result = Descend(path, last, level);
      if (result != ArchiveResult::kDone) return result;
      index_->last_dir.assign(dir);
      index_->last_level = level;
    }
  }
  std::unique_ptr<ArchiveEntry> file =
      ArchiveEntry::CreateFile(name, path, stamp, unpacked, packed);
  if (!file || !level->Append(file.get())) return ArchiveResult::kNoMemory;
  ArchiveEntry* added = file.release();
  added->set_occurrence(index_->files_seen.Next(added->stored_path()));
  added->set_position(index_->files++);
  return ArchiveResult::kDone;
}

ArchiveResult EntryTree::AddDirectory(std::string_view path) {
  if (!root_) return ArchiveResult::kNoMemory;
  Collection* level = root_.get();
  return Descend(path, path.size(), level);
}

ArchiveStatus EntryTree::Finish(ArchiveStatus result, std::unique_ptr<Collection>* root) {
  if (result == ArchiveResult::kAborted) result = ArchiveResult::kDone;
  if (result == ArchiveResult::kDone && root) {
    *root = std::move(root_);
  } else {
    root_.reset();
  }
  index_.reset();
  return result;
}

}  // namespace archive_detail
}  // namespace kelmo
