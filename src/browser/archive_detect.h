// Readers of the directories of ZIP, ARJ, RAR, LZH and HA archives, format detection, and the
// entry tree they build. The archives of today (RAR 5, 7z, tar, ZIP64) are read by
// browser/archive_modern.h into the same tree. The readers only list: names, directory levels, DOS
// date-times and sizes. Every reader works on a byte source (a regular file or a buffer in memory),
// reads headers and names only and seeks over the packed data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/collection.h"

namespace kelmo {

// Format codes.
inline constexpr int kNotArchive = 0;
inline constexpr int kFormatZip = 1;
inline constexpr int kFormatArj = 2;
inline constexpr int kFormatRar = 3;
inline constexpr int kFormatLzh = 4;
inline constexpr int kFormatHa = 5;
// Recognised only when none of the five above is (browser/archive_modern.h).
inline constexpr int kFormatRar5 = 6;
inline constexpr int kFormat7z = 7;
inline constexpr int kFormatTar = 8;
inline constexpr int kFormatTgz = 9;   // tar in gzip
inline constexpr int kFormatTxz = 10;  // tar in xz
inline constexpr int kFormatTbz = 11;  // tar in bzip2
inline constexpr int kFormatTzs = 12;  // tar in zstd
// A ZIP64 archive (or any ZIP) the ZIP reader cannot walk, found by its central directory.
inline constexpr int kFormatZip64 = 13;
inline constexpr int kLastFormat = kFormatZip64;

// True for the codes listed and extracted through libarchive (6 and up).
constexpr bool IsModernFormat(int format) {
  return format >= kFormatRar5 && format <= kLastFormat;
}

// "Zip", "Arj", "Rar", "Lzh", "Ha", "Rar5", "7z", "Tar", "Tgz", "Txz", "Tbz", "Tzs", and "Zip"
// for a ZIP64 archive; empty for any other code.
std::string_view ArchiveTypeName(int format);

// How a listing or an extraction ended.
enum class ArchiveResult : std::uint8_t {
  kDone,
  kReadError,  // the archive could not be read (the reason says why, when known)
  kNotFormat,  // not of the format asked for
  kNoMemory,
  kOpenError,  // the archive cannot be opened as a regular file
  kNoFormat,   // no format detected; no reader answers it
  kAborted,    // the operator stopped a listing; readers answer kDone instead, with the entries
               // read so far
  // Extraction only.
  kNotFound,    // no member of that name, date and size
  kUnsafeName,  // absolute, or a ".." component
  kLink,        // a symbolic link, or a hard link to nothing extracted before it
  kNotRegular,  // a device, FIFO or socket
  kEncrypted,   // encrypted data that cannot be decrypted
  kExists,      // the name is taken in the directory (nothing is overwritten)
  kWriteError,  // the file could not be written
  kStopped,     // the operator stopped an extraction
};

// A result with its reason: the reader's or libarchive's or the system's words, when any.
struct ArchiveStatus {
  ArchiveResult code = ArchiveResult::kDone;
  std::string reason;

  ArchiveStatus() = default;
  ArchiveStatus(ArchiveResult c) : code(c) {}  // NOLINT(google-explicit-constructor)
  ArchiveStatus(ArchiveResult c, std::string why) : code(c), reason(std::move(why)) {}
  bool ok() const { return code == ArchiveResult::kDone; }
  bool operator==(ArchiveResult c) const { return code == c; }
};

namespace archive_detail {
class EntryTree;
}

// One entry of an archive level. The item's text is the display name: one path component,
// upper-cased with the national tables (at most 255 bytes). The entries of a listing live in
// the memory of its tree and die with its root level: they are never taken out of their level
// (CreateFile makes a copy that outlives it).
class ArchiveEntry : public TextItem {
 public:
  static constexpr std::uint8_t kFile = 0;
  static constexpr std::uint8_t kDirectory = 1;

  // A file entry of its own, apart from any tree (it keeps copies of its names); none when
  // memory is short.
  static std::unique_ptr<ArchiveEntry> CreateFile(std::string_view stored_name,
                                                  std::string_view stored_path, std::uint32_t stamp,
                                                  std::uint64_t unpacked, std::uint64_t packed);
  ~ArchiveEntry() override;

  std::uint8_t kind() const { return kind_; }
  bool is_directory() const { return kind_ == kDirectory; }
  // File: packed local DOS date-time (date in the high 16 bits).
  std::uint32_t stamp() const { return stamp_; }
  // File: the sizes; the packed size never exceeds the unpacked one.
  std::uint64_t unpacked_size() const { return unpacked_; }
  std::uint64_t packed_size() const { return packed_; }
  // Directory: its level, owned by the entry (never none for a directory).
  Collection* children() const { return children_.get(); }
  // This component exactly as the archive stores it (case kept, not cut).
  std::string_view stored_name() const { return stored_name_; }
  // File: the member's whole name as the archive stores it, what an unpacker on Linux must
  // be given. Separators are the archive's own ("\" in RAR), except that the 0xFF
  // separators of LZH and HA directory fields are given as "/".
  std::string_view stored_path() const { return stored_path_; }
  // File: how many files of the same stored path come before it in the archive, so that
  // extraction takes this one and not a namesake.
  std::uint32_t occurrence() const { return occurrence_; }
  void set_occurrence(std::uint32_t n) { occurrence_ = n; }
  // File: how many files come before it in the archive.
  std::uint32_t position() const { return position_; }
  void set_position(std::uint32_t n) { position_ = n; }

 private:
  friend class archive_detail::EntryTree;
  // The display name is laid out in room (none: a copy of its own).
  ArchiveEntry(std::string_view display, std::uint8_t kind, unsigned char* room);
  std::uint8_t kind_;
  std::uint32_t stamp_ = 0;
  std::uint64_t unpacked_ = 0;
  std::uint64_t packed_ = 0;
  std::uint32_t occurrence_ = 0;
  std::uint32_t position_ = 0;
  std::unique_ptr<Collection> children_;
  std::string_view stored_name_;
  std::string_view stored_path_;
  std::unique_ptr<char[]> own_names_;  // an entry of its own: what the two views show
};

// Capacity and growth of every level.
inline constexpr int kArchiveLevelCapacity = 200;
inline constexpr int kArchiveLevelGrowth = 100;

// Called every 50 headers with the bytes walked so far and the archive's size; answers true
// when the walk is to stop (the entries read so far are kept and the reader answers kDone).
using ArchiveProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// The interactive routine: shows the figures with show (when given, e.g. ShowPercent), then
// reads a waiting key; Esc confirmed with ConfirmAbort stops the walk.
ArchiveProgress ProgressWithAbort(void (*show)(std::uint64_t done, std::uint64_t total));

// Random access to the archive's bytes.
class ArchiveSource {
 public:
  virtual ~ArchiveSource() = default;
  virtual std::int64_t Size() const = 0;
  // Copies up to count bytes from offset; answers the number copied (short at the end of
  // the data), or -1 on an I/O error.
  virtual std::int64_t ReadAt(std::int64_t offset, void* buffer, std::size_t count) = 0;
  // Length of the DOS program image at the start (a self-extractor's stub), or 0.
  virtual std::uint32_t StubLength() = 0;
};

// A buffer in memory; the bytes must outlive the source.
class MemoryArchiveSource : public ArchiveSource {
 public:
  explicit MemoryArchiveSource(std::span<const unsigned char> bytes) : bytes_(bytes) {}
  std::int64_t Size() const override { return static_cast<std::int64_t>(bytes_.size()); }
  std::int64_t ReadAt(std::int64_t offset, void* buffer, std::size_t count) override;
  std::uint32_t StubLength() override;

 private:
  std::span<const unsigned char> bytes_;
};

// The readers. root receives the archive's top level (none on failure, or when check_only
// is set: then only the first header is read and its verdict answered). root may be null.
// The file variants open the path as a regular file (anything else answers kOpenError).
using ArchiveReader = ArchiveStatus (*)(ArchiveSource& source, std::unique_ptr<Collection>* root,
                                        bool check_only, const ArchiveProgress& progress);
ArchiveStatus ReadZipFrom(ArchiveSource& source, std::unique_ptr<Collection>* root, bool check_only,
                          const ArchiveProgress& progress);
ArchiveStatus ReadArjFrom(ArchiveSource& source, std::unique_ptr<Collection>* root, bool check_only,
                          const ArchiveProgress& progress);
ArchiveStatus ReadRarFrom(ArchiveSource& source, std::unique_ptr<Collection>* root, bool check_only,
                          const ArchiveProgress& progress);
ArchiveStatus ReadLzhFrom(ArchiveSource& source, std::unique_ptr<Collection>* root, bool check_only,
                          const ArchiveProgress& progress);
ArchiveStatus ReadHaFrom(ArchiveSource& source, std::unique_ptr<Collection>* root, bool check_only,
                         const ArchiveProgress& progress);

ArchiveStatus ReadZip(std::string_view path, std::unique_ptr<Collection>* root,
                      bool check_only = false, const ArchiveProgress& progress = {});
ArchiveStatus ReadArj(std::string_view path, std::unique_ptr<Collection>* root,
                      bool check_only = false, const ArchiveProgress& progress = {});
ArchiveStatus ReadRar(std::string_view path, std::unique_ptr<Collection>* root,
                      bool check_only = false, const ArchiveProgress& progress = {});
ArchiveStatus ReadLzh(std::string_view path, std::unique_ptr<Collection>* root,
                      bool check_only = false, const ArchiveProgress& progress = {});
ArchiveStatus ReadHa(std::string_view path, std::unique_ptr<Collection>* root,
                     bool check_only = false, const ArchiveProgress& progress = {});

// The reader of a format code (1..13), or none.
ArchiveReader ReaderFor(int format);
// Reads the file with the reader of the format (1..13); kNoFormat for any other code.
ArchiveStatus ReadArchive(int format, std::string_view path, std::unique_ptr<Collection>* root,
                          const ArchiveProgress& progress = {});

// A listing of a file whose format is found first.
struct ArchiveListing {
  int format = kNotArchive;
  ArchiveStatus status{ArchiveResult::kNoFormat};  // kNoFormat when no format was found
  std::unique_ptr<Collection> root;                // none unless done
};
// Opens the file once, detects its format as DetectArchive does and lists it.
ArchiveListing ListArchive(std::string_view path, const ArchiveProgress& progress = {});

// The format code 0..13 of the file: the first of ZIP, ARJ, RAR, LZH, HA whose reader accepts
// its first header in check-only mode; when none does, the archive of today its first bytes
// show (DetectModernIn); 0 when there is none (or the file cannot be opened).
int DetectArchive(std::string_view path);
int DetectArchiveIn(ArchiveSource& source);

// The archive file as a byte source (a regular file only), or none when it cannot be opened.
std::unique_ptr<ArchiveSource> OpenArchiveFile(std::string_view path);

// --- Shared by the five readers.
namespace archive_detail {

inline std::uint16_t Le16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t Le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t Le64(const unsigned char* p) {
  return Le32(p) | (static_cast<std::uint64_t>(Le32(p + 4)) << 32);
}

// What a reader tells of a header it could not read: got is what the read at offset answered
// (below 0 an I/O error, otherwise the file ended inside it): kReadError with the reason.
ArchiveStatus HeaderFailure(std::int64_t got, std::int64_t offset);

// A Unix time as a local packed DOS date-time.
std::uint32_t DosStampOfUnixTime(std::int64_t seconds);

// Counts the header reads of a walk: before every 51st, 101st, ... read the progress routine
// gets the offset reached; true when it asked to stop.
class WalkCounter {
 public:
  WalkCounter(const ArchiveProgress& progress, std::int64_t size)
      : progress_(progress), size_(size) {}
  bool Stop(std::int64_t offset);

 private:
  const ArchiveProgress& progress_;
  std::int64_t size_;
  int count_ = 0;
};

// The entry tree of one walk. Names come in "/"-separated form (the readers turn their
// format's separators into "/"); empty and "." components are skipped.
class EntryTree {
 public:
  EntryTree();
  ~EntryTree();
  EntryTree(const EntryTree&) = delete;
  EntryTree& operator=(const EntryTree&) = delete;

  // The root level; false when memory is short.
  bool Create();
  // A file entry under its directories (created as needed); a name ending in "/" adds only
  // its directories. Answers kDone, or kNoMemory.
  ArchiveResult AddFile(std::string_view path, std::uint32_t stamp, std::uint64_t unpacked,
                        std::uint64_t packed);
  // The directory and its parents, without a file.
  ArchiveResult AddDirectory(std::string_view path);
  // Hands the root over (result kDone) or destroys the tree; answers the result.
  ArchiveStatus Finish(ArchiveStatus result, std::unique_ptr<Collection>* root);

 private:
  struct Index;
  struct LevelIndex;
  // Walks down to the level of the path's directories, creating them as needed; known gets
  // what the tree knows of it.
  ArchiveResult Descend(std::string_view path, std::size_t end, Collection*& level,
                        LevelIndex*& known);
  // A new entry in the tree's memory with the upper-cased name as its text and a copy of
  // stored beside it; none when memory is short.
  ArchiveEntry* NewEntry(std::string_view name, std::uint8_t kind, std::string_view stored,
                         std::string_view& stored_copy);
  std::unique_ptr<Collection> root_;
  std::unique_ptr<Index> index_;
};

// Opens the path as a regular file and runs the reader over it (kOpenError when it cannot be
// opened).
ArchiveStatus ReadFileWith(ArchiveReader reader, std::string_view path,
                           std::unique_ptr<Collection>* root, bool check_only,
                           const ArchiveProgress& progress);

}  // namespace archive_detail
}  // namespace kelmo
