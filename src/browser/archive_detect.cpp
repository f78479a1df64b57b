#include "browser/archive_detect.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <tuple>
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

// Zip64 shares the name "Zip", so a name does not lead back to one format number. An unknown
// number gives an empty view.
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

ArchiveEntry::ArchiveEntry(std::string_view display, std::uint8_t kind, unsigned char* room)
    : TextItem(display, room), kind_(kind) {}

ArchiveEntry::~ArchiveEntry() = default;

std::unique_ptr<ArchiveEntry> ArchiveEntry::CreateFile(std::string_view stored_name,
                                                       std::string_view stored_path,
                                                       std::uint32_t stamp, std::uint64_t unpacked,
                                                       std::uint64_t packed) {
  const Text display = UpperText(stored_name);
  std::unique_ptr<ArchiveEntry> entry(
      new (std::nothrow) ArchiveEntry(display, kFile, static_cast<unsigned char*>(nullptr)));
  if (!entry || (!display.empty() && entry->IsEmpty())) return nullptr;
  entry->own_names_.reset(new (std::nothrow) char[stored_name.size() + stored_path.size() + 1]);
  if (!entry->own_names_) return nullptr;
  char* at = entry->own_names_.get();
  std::copy(stored_name.begin(), stored_name.end(), at);
  std::copy(stored_path.begin(), stored_path.end(), at + stored_name.size());
  entry->stored_name_ = std::string_view(at, stored_name.size());
  entry->stored_path_ = std::string_view(at + stored_name.size(), stored_path.size());
  entry->stamp_ = stamp;
  entry->unpacked_ = unpacked;
  entry->packed_ = std::min(packed, unpacked);
  return entry;
}

// --- Progress.

ArchiveProgress ProgressWithAbort(void (*show)(std::uint64_t done, std::uint64_t total)) {
  return [show](std::uint64_t done, std::uint64_t total) {
    if (show) show(done, total);
    // Without a waiting key the walk goes on, so GetKey is not called just to wait for one. A key
    // that is waiting is consumed whatever it is, but only 0x011B leads to the question.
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
  // Data too short for the six bytes examined has no stub. Readers use the length to look for an
  // archive behind a program, as ReadArjFrom does.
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

  // Returns the bytes copied, fewer than count at the end of the file, or -1 when reading failed.
  // A request may cross windows: with bytes 0 to 16383 cached, 34 bytes at 16370 take 14 from this
  // window, then Fill(16384) brings the next and the other 20 come from there.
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
      // The file may have become shorter than size_ since it was opened; without this test the
      // loop would refill an empty window for ever.
      if (window_len_ == 0) break;
    }
    return static_cast<std::int64_t>(done);
  }

 private:
  bool Fill(std::int64_t at) {
    window_.resize(kWindow);
    // Emptied before the seek and the read, so that after a failure old bytes are not taken for
    // those at the new start.
    window_len_ = 0;
    window_start_ = at;
    if (!file_.Seek(at)) return false;
    std::size_t got = 0;
    // A block that is not full is accepted as long as no error is set: near the end of the file
    // fewer than kWindow bytes remain.
    if (!ReadBlock(file_, window_.data(), kWindow, &got) && LastError() != 0) return false;
    window_len_ = got;
    return true;
  }

  BinaryFile file_;
  std::int64_t size_ = 0;
  std::vector<unsigned char> window_;
  // The valid bytes are those from window_start_ up to, but not including, window_start_ +
  // window_len_; the rest of window_ is leftover.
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
  // A file that cannot be opened is reported just like one that is no archive.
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
  // The count restarts at 0 and is raised to 1 in the same call, so progress is called on every
  // 50th call from then on. The other calls answer false without looking at the keyboard.
  if (count_ == 50) {
    count_ = 0;
    if (progress_) {
      // Negative values are raised to 0 first, as the conversion to unsigned would turn -1 into a
      // huge number.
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

namespace {

// The memory of one tree: its entries, their names and display names, taken from large
// blocks that are freed together with the root level, so a listing of many members costs a
// few allocations rather than several a member.
class EntryArena {
 public:
  static constexpr std::size_t kBlock = 64 * 1024;

  // n bytes at the alignment; none when memory is short.
  void* Take(std::size_t n, std::size_t align) {
    std::size_t pad = (align - reinterpret_cast<std::uintptr_t>(at_) % align) % align;
    if (!at_ || pad + n > left_) {
      const std::size_t size = std::max(kBlock, n + align);
      std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[size]);
      if (!block) return nullptr;
      at_ = block.get();
      left_ = size;
      blocks_.push_back(std::move(block));
      pad = (align - reinterpret_cast<std::uintptr_t>(at_) % align) % align;
    }
    unsigned char* p = at_ + pad;
    at_ = p + n;
    left_ -= pad + n;
    return p;
  }

 private:
  std::vector<std::unique_ptr<unsigned char[]>> blocks_;
  unsigned char* at_ = nullptr;
  std::size_t left_ = 0;
};

// A level of a tree. Its entries stand in the tree's arena, so destroying one runs its
// destructor and frees nothing; the root level owns the arena.
class ArchiveLevel : public Collection {
 public:
  static std::unique_ptr<ArchiveLevel> Create(std::unique_ptr<EntryArena> arena) {
    std::unique_ptr<ArchiveLevel> level(new (std::nothrow) ArchiveLevel());
    if (level) level->arena_ = std::move(arena);
    return level;
  }
  // The entries go before the arena they stand in.
  ~ArchiveLevel() override { Collection::DestroyAll(); }
  EntryArena* arena() const { return arena_.get(); }

 protected:
  void DestroyItemValue(void* item) override { static_cast<Object*>(item)->~Object(); }

 private:
  ArchiveLevel() : Collection(kArchiveLevelCapacity, kArchiveLevelGrowth) {}
  std::unique_ptr<EntryArena> arena_;
};

// The upper-cased display form of a name, cut as a text is.
std::string_view UpperInto(std::string_view name, char (&out)[Text::kMax]) {
  const std::size_t n = std::min(name.size(), Text::kMax);
  const auto& upper = National().upper;
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = static_cast<char>(upper[static_cast<unsigned char>(name[i])]);
  }
  return std::string_view(out, n);
}

}  // namespace

// How many files of each stored path came so far in one level (namesakes share a level and a
// name): an open-addressed table of the latest file of each path, probed through 4-byte hashes
// of the names. Archives keep a directory's files together, so the table being filled is hot.
class PathCounts {
 public:
  // How many files of its stored path came before the file, which is the latest from now on.
  std::uint32_t Next(const ArchiveEntry* file) {
    if ((used_ + 1) * 2 > hashes_.size()) Grow();
    const std::string_view path = file->stored_path();
    const std::uint32_t hash = HashOf(file->stored_name());
    const std::size_t i = Find(hash, path);
    std::uint32_t before = 0;
    if (hashes_[i] == 0) {
      hashes_[i] = hash;
      ++used_;
    } else {
      before = latest_[i]->occurrence() + 1;
    }
    latest_[i] = file;
    return before;
  }

 private:
  // Eight bytes a step; never 0, which marks a free slot.
  static std::uint32_t HashOf(std::string_view name) {
    constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15ull;
    std::uint64_t h = name.size() * kMix;
    for (std::size_t i = 0; i < name.size(); i += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, name.data() + i, std::min<std::size_t>(8, name.size() - i));
      h = (h ^ word) * kMix;
      h ^= h >> 29;
    }
    const auto folded = static_cast<std::uint32_t>(h ^ (h >> 32));
    return folded ? folded : 1;
  }

  std::size_t Find(std::uint32_t hash, std::string_view path) const {
    const std::size_t mask = hashes_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      if (hashes_[i] == 0) return i;
      if (hashes_[i] == hash && latest_[i]->stored_path() == path) return i;
    }
  }

  void Grow() {
    std::vector<std::uint32_t> hashes(std::max<std::size_t>(16, hashes_.size() * 2));
    std::vector<const ArchiveEntry*> latest(hashes.size());
    const std::size_t mask = hashes.size() - 1;
    for (std::size_t j = 0; j < hashes_.size(); ++j) {
      if (hashes_[j] == 0) continue;
      std::size_t i = hashes_[j] & mask;
      while (hashes[i] != 0) i = (i + 1) & mask;
      hashes[i] = hashes_[j];
      latest[i] = latest_[j];
    }
    hashes_.swap(hashes);
    latest_.swap(latest);
  }

  std::vector<std::uint32_t> hashes_;
  std::vector<const ArchiveEntry*> latest_;
  std::size_t used_ = 0;
};

// What the tree knows of one level while it is built.
struct EntryTree::LevelIndex {
  // Its directories by display name (kept by the tree), so that a level of many entries is
  // not searched once per member.
  std::unordered_map<std::string_view, ArchiveEntry*> dirs;
  PathCounts files;
};

struct EntryTree::Index {
  EntryArena* arena = nullptr;
  std::unordered_map<const Collection*, LevelIndex> levels;
  std::uint32_t files = 0;
  // Archives keep the files of a directory together: the last directory's level is reused
  // without walking its path again. The text is the last file's stored path, in the arena.
  std::string_view last_dir;
  Collection* last_level = nullptr;
  LevelIndex* last_index = nullptr;
  LevelIndex* root_index = nullptr;
  // Where the files of each directory part of a stored path (kept in the arena) went, for
  // archives whose directories take turns (7z orders its members by their extensions).
  std::unordered_map<std::string_view, std::pair<Collection*, LevelIndex*>> dir_paths;
};

EntryTree::EntryTree() = default;
EntryTree::~EntryTree() = default;

bool EntryTree::Create() {
  auto arena = std::unique_ptr<EntryArena>(new (std::nothrow) EntryArena());
  index_ = std::unique_ptr<Index>(new (std::nothrow) Index());
  if (!arena || !index_) return false;
  index_->arena = arena.get();
  root_ = ArchiveLevel::Create(std::move(arena));
  if (!root_) return false;
  index_->root_index = &index_->levels[root_.get()];
  return true;
}

namespace {

// The next component of path from pos, skipping separators; empty at the end.
std::string_view NextComponent(std::string_view path, std::size_t& pos, std::size_t end) {
  while (pos < end && path[pos] == '/') ++pos;
  // For "a//b/c.txt" with end 4, the calls give "a", then "b" after both slashes are skipped, then
  // an empty part.
  const std::size_t start = pos;
  while (pos < end && path[pos] != '/') ++pos;
  return path.substr(start, pos - start);
}

}  // namespace

ArchiveEntry* EntryTree::NewEntry(std::string_view name, std::uint8_t kind, std::string_view stored,
                                  std::string_view& stored_copy) {
  const std::size_t shown = std::min(name.size(), Text::kMax);
  const std::size_t text_room = shown == 0 ? 0 : TextItem::KeptRoom(shown);
  auto* at = static_cast<unsigned char*>(
      index_->arena->Take(sizeof(ArchiveEntry) + text_room + stored.size(), alignof(ArchiveEntry)));
  if (!at) return nullptr;
  unsigned char* room = at + sizeof(ArchiveEntry);
  char* copy = reinterpret_cast<char*>(room + text_room);
  if (!stored.empty()) std::memcpy(copy, stored.data(), stored.size());
  stored_copy = std::string_view(copy, stored.size());
  auto* entry = new (at) ArchiveEntry(name, kind, room);
  // The display name is upper-cased where it lies: the room is the tree's own.
  const auto& upper = National().upper;
  for (std::size_t i = 2; i < shown + 2; ++i) room[i] = upper[room[i]];
  return entry;
}

ArchiveResult EntryTree::Descend(std::string_view path, std::size_t end, Collection*& level,
                                 LevelIndex*& known) {
  std::size_t pos = 0;
  for (;;) {
    const std::string_view part = NextComponent(path, pos, end);
    if (part.empty()) {
      known = &index_->levels[level];
      return ArchiveResult::kDone;
    }
    if (part == ".") continue;
    char upper[Text::kMax];
    auto& names = index_->levels[level].dirs;
    const auto found = names.find(UpperInto(part, upper));
    if (found != names.end()) {
      level = found->second->children();
      continue;
    }
    std::string_view dir_name;
    ArchiveEntry* dir = NewEntry(part, ArchiveEntry::kDirectory, part, dir_name);
    if (!dir) return ArchiveResult::kNoMemory;
    dir->stored_name_ = dir_name;
    dir->children_ = ArchiveLevel::Create(nullptr);
    if (!dir->children_ || !level->Append(dir)) {
      dir->~ArchiveEntry();
      return ArchiveResult::kNoMemory;
    }
    names.emplace(dir->View(), dir);
    level = dir->children();
  }
}

ArchiveResult EntryTree::AddFile(std::string_view path, std::uint32_t stamp, std::uint64_t unpacked,
                                 std::uint64_t packed) {
  if (!root_) return ArchiveResult::kNoMemory;
  // A name that ends in a separator names a directory: no file of an empty name.
  if (!path.empty() && path.back() == '/') return AddDirectory(path);
  const void* slash = path.empty() ? nullptr : memrchr(path.data(), '/', path.size());
  const std::size_t last = slash ? static_cast<const char*>(slash) - path.data() : path.npos;
  const std::string_view name = last == std::string_view::npos ? path : path.substr(last + 1);
  if (name.empty() || name == ".") return AddDirectory(path);
  Collection* level = root_.get();
  LevelIndex* known = index_->root_index;
  const bool nested = last != std::string_view::npos;
  const bool same_dir = nested && index_->last_level && path.substr(0, last) == index_->last_dir;
  bool walked = false;
  if (same_dir) {
    level = index_->last_level;
    known = index_->last_index;
  } else if (nested) {
    const auto met = index_->dir_paths.find(path.substr(0, last));
    if (met != index_->dir_paths.end()) {
      std::tie(level, known) = met->second;
    } else {
      const ArchiveResult result = Descend(path, last, level, known);
      if (result != ArchiveResult::kDone) return result;
      walked = true;
    }
  }
  // The name is the end of the path: one copy holds both.
  std::string_view stored;
  ArchiveEntry* file = NewEntry(name, ArchiveEntry::kFile, path, stored);
  if (!file) return ArchiveResult::kNoMemory;
  if (!level->Append(file)) {
    file->~ArchiveEntry();
    return ArchiveResult::kNoMemory;
  }
  file->stored_path_ = stored;
  file->stored_name_ = stored.substr(path.size() - name.size());
  file->stamp_ = stamp;
  file->unpacked_ = unpacked;
  file->packed_ = std::min(packed, unpacked);
  if (nested && !same_dir) {
    index_->last_dir = file->stored_path_.substr(0, last);
    index_->last_level = level;
    index_->last_index = known;
    if (walked) index_->dir_paths.emplace(index_->last_dir, std::make_pair(level, known));
  }
  file->set_occurrence(known->files.Next(file));
  file->set_position(index_->files++);
  return ArchiveResult::kDone;
}

ArchiveResult EntryTree::AddDirectory(std::string_view path) {
  if (!root_) return ArchiveResult::kNoMemory;
  Collection* level = root_.get();
  LevelIndex* known = nullptr;
  return Descend(path, path.size(), level, known);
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
