// Archives of today through libarchive. libarchive reads from the archive's byte source (so
// only a regular file is ever opened and a read never waits), with exactly the format and
// filter of the detected code enabled, and converts names to UTF-8 whatever the locale.
#include "browser/archive_modern.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/crc32.h"
#include "base/directories.h"

namespace kelmo {

namespace {

using archive_detail::Le16;
using archive_detail::Le32;
using archive_detail::Le64;

// --- Signatures.

constexpr unsigned char k7zSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};

// A 7z signature header: the signature, major version 0 and the CRC of the start header.
bool Is7zStart(const unsigned char* b, std::int64_t got) {
  return got >= 32 && std::memcmp(b, k7zSignature, 6) == 0 && b[6] == 0 &&
         Le32(b + 8) == Crc32(b + 12, 20);
}

// A ustar, GNU or pax header block: the "ustar" magic and a correct checksum.
bool IsTarHeader(const unsigned char* b) {
  if (std::memcmp(b + 257, "ustar", 5) != 0 || (b[262] != 0 && b[262] != ' ')) return false;
  std::uint32_t stored = 0;
  int digits = 0;
  for (int i = 148; i < 156; ++i) {
    const unsigned char c = b[i];
    if (c >= '0' && c <= '7') {
      stored = stored * 8 + (c - '0');
      ++digits;
    } else if (c == ' ' && digits == 0) {
      continue;
    } else if (c == 0 || c == ' ') {
      break;
    } else {
      return false;
    }
  }
  if (digits == 0) return false;
  std::uint32_t sum = 0;
  std::int32_t signed_sum = 0;
  for (int i = 0; i < 512; ++i) {
    const unsigned char c = (i >= 148 && i < 156) ? ' ' : b[i];
    sum += c;
    signed_sum += static_cast<signed char>(c);
  }
  return stored == sum || static_cast<std::int32_t>(stored) == signed_sum;
}

enum class Packing { kNone, kGzip, kXz, kBzip2, kZstd };

Packing PackingOf(const unsigned char* b, std::int64_t got) {
  if (got >= 3 && b[0] == 0x1F && b[1] == 0x8B && b[2] == 8) return Packing::kGzip;
  if (got >= 6 && std::memcmp(b,
                              "\xFD"
                              "7zXZ\0",
                              6) == 0)
    return Packing::kXz;
  if (got >= 10 && b[0] == 'B' && b[1] == 'Z' && b[2] == 'h' && b[3] >= '1' && b[3] <= '9' &&
      (std::memcmp(b + 4, "\x31\x41\x59\x26\x53\x59", 6) == 0 ||
       std::memcmp(b + 4, "\x17\x72\x45\x38\x50\x90", 6) == 0)) {
    return Packing::kBzip2;
  }
  if (got >= 4 && b[0] == 0x28 && b[1] == 0xB5 && b[2] == 0x2F && b[3] == 0xFD) {
    return Packing::kZstd;
  }
  return Packing::kNone;
}

Packing PackingOfFormat(int format) {
  switch (format) {
    case kFormatTgz:
      return Packing::kGzip;
    case kFormatTxz:
      return Packing::kXz;
    case kFormatTbz:
      return Packing::kBzip2;
    case kFormatTzs:
      return Packing::kZstd;
    default:
      return Packing::kNone;
  }
}

int FormatOfPacking(Packing p) {
  switch (p) {
    case Packing::kGzip:
      return kFormatTgz;
    case Packing::kXz:
      return kFormatTxz;
    case Packing::kBzip2:
      return kFormatTbz;
    case Packing::kZstd:
      return kFormatTzs;
    default:
      return kFormatTar;
  }
}

// --- ZIP central directories.

struct CentralDirectory {
  bool found = false;
  std::int64_t start = 0;  // where it starts in the file
  std::uint64_t size = 0;
};

bool Pk(const unsigned char* b, unsigned char c, unsigned char d) {
  return b[0] == 'P' && b[1] == 'K' && b[2] == c && b[3] == d;
}

// The central directory of a ZIP archive, found from its end: the end record, whose comment
// ends the file, and the directory right before it (or before the ZIP64 end record that the
// locator in front of the end record points to, or that sits right before the locator). Its
// place is taken from its size, so data in front of the archive does not matter.
CentralDirectory FindCentralDirectory(ArchiveSource& source) {
  CentralDirectory cd;
  const std::int64_t size = source.Size();
  const std::int64_t tail_len = std::min<std::int64_t>(size, 22 + 65535 + 20);
  if (tail_len < 22 + 46) return cd;
  std::vector<unsigned char> tail(static_cast<std::size_t>(tail_len));
  const std::int64_t tail_at = size - tail_len;
  if (source.ReadAt(tail_at, tail.data(), tail.size()) != tail_len) return cd;
  for (std::int64_t i = tail_len - 22; i >= 0; --i) {
    const unsigned char* e = tail.data() + i;
    if (!Pk(e, 5, 6) || i + 22 + Le16(e + 20) != tail_len) continue;
    std::int64_t end = tail_at + i;
    std::uint64_t cd_size = Le32(e + 12);
    if (i >= 20 && Pk(e - 20, 6, 7)) {
      const std::uint64_t located = Le64(e - 20 + 8);
      const std::int64_t before = tail_at + i - 20 - 56;
      unsigned char rec[56];
      bool zip64 = false;
      for (const std::int64_t at : {static_cast<std::int64_t>(located & INT64_MAX), before}) {
        if (at >= 0 && at < end && source.ReadAt(at, rec, sizeof rec) == 56 && Pk(rec, 6, 6)) {
          cd_size = Le64(rec + 40);
          end = at;
          zip64 = true;
          break;
        }
      }
      if (!zip64) return cd;
    }
    if (cd_size < 46 || cd_size > static_cast<std::uint64_t>(end)) return cd;
    unsigned char first[4];
    const std::int64_t start = end - static_cast<std::int64_t>(cd_size);
    if (source.ReadAt(start, first, 4) != 4 || !Pk(first, 1, 2)) return cd;
    cd.found = true;
    cd.start = start;
    cd.size = cd_size;
    return cd;
  }
  return cd;
}

// --- Reading through libarchive.

// While alive, libarchive converts names to and from UTF-8 (the locale of this thread only).
class Utf8Names {
 public:
  Utf8Names() {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (utf8) old_ = uselocale(utf8);
  }
  ~Utf8Names() {
    if (old_) uselocale(old_);
  }
  Utf8Names(const Utf8Names&) = delete;
  Utf8Names& operator=(const Utf8Names&) = delete;

 private:
  locale_t old_ = static_cast<locale_t>(0);
};

// One libarchive reader over a byte source, with the format and filter of one code.
class Reader {
 public:
  static constexpr std::size_t kChunk = 65536;
  // Between two progress calls from the reads: 32 chunks, 2 MiB.
  static constexpr int kReadsPerProgress = 32;

  Reader(ArchiveSource& source, const ArchiveProgress& progress)
      : source_(source), progress_(progress), size_(source.Size()) {}
  ~Reader() {
    if (a_) archive_read_free(a_);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // 0, or the result code of the failure with the reason noted.
  ArchiveStatus Open(int format) { return OpenWith(format, false); }
  // The decompressed stream of a compressed tar, as one raw entry.
  ArchiveStatus OpenRaw(Packing packing) { return OpenWith(FormatOfPacking(packing), true); }

  archive* get() const { return a_; }
  std::int64_t position() const { return pos_; }
  bool aborted() const { return aborted_; }

  // Counts unpacked bytes; at every MiB of them the progress routine is called. True when
  // the reader is stopped.
  bool Unpacked(std::size_t n) {
    unpacked_ += n;
    if (unpacked_ < (1u << 20)) return aborted_;
    // Blocks come in any size: what is past the MiB counts toward the next.
    unpacked_ %= (1u << 20);
    return Tick();
  }

  // Hands the position to the progress routine; true (and the reader stopped) when it asks to
  // stop.
  bool Tick() {
    if (progress_ && !aborted_ &&
        progress_(static_cast<std::uint64_t>(pos_),
                  static_cast<std::uint64_t>(std::max<std::int64_t>(size_, 0)))) {
      aborted_ = true;
    }
    return aborted_;
  }

  // The failure libarchive reported, with its words.
  ArchiveStatus Failure() const {
    const char* why = a_ ? archive_error_string(a_) : nullptr;
    std::string reason = why ? why : "libarchive could not read the archive";
    if (a_ && archive_errno(a_) == ENOMEM) return {ArchiveResult::kNoMemory, std::move(reason)};
    return {ArchiveResult::kReadError, std::move(reason)};
  }

 private:
  ArchiveStatus EnableFilter(Packing packing) {
    int r = ARCHIVE_OK;
    const char* name = "";
    switch (packing) {
      case Packing::kNone:
        return {};
      case Packing::kGzip:
        r = archive_read_support_filter_gzip(a_);
        name = "gzip";
        break;
      case Packing::kXz:
        r = archive_read_support_filter_xz(a_);
        name = "xz";
        break;
      case Packing::kBzip2:
        r = archive_read_support_filter_bzip2(a_);
        name = "bzip2";
        break;
      case Packing::kZstd:
        r = archive_read_support_filter_zstd(a_);
        name = "zstd";
        break;
    }
    // A warning means libarchive would run an outside program instead: not taken.
    if (r == ARCHIVE_OK) return {};
    return {ArchiveResult::kReadError, std::string(name) + " is not built into libarchive"};
  }

  ArchiveStatus OpenWith(int format, bool raw) {
    a_ = archive_read_new();
    if (!a_) return {ArchiveResult::kNoMemory, "no memory for libarchive"};
    const Packing packing = PackingOfFormat(format);
    if (ArchiveStatus s = EnableFilter(packing); !s.ok()) return s;
    int r = ARCHIVE_OK;
    if (raw) {
      r = archive_read_support_format_raw(a_);
    } else {
      switch (format) {
        case kFormatRar5:
          r = archive_read_support_format_rar5(a_);
          break;
        case kFormat7z:
          r = archive_read_support_format_7zip(a_);
          break;
        case kFormatZip64:
        case kFormatZip:
          // The central directory, as the ZIP reader lists it.
          r = archive_read_support_format_zip_seekable(a_);
          break;
        case kFormatRar:
          r = archive_read_support_format_rar(a_);
          break;
        case kFormatLzh:
          r = archive_read_support_format_lha(a_);
          // Its default refuses every name byte above 127; DOS names are read in CP437 and
          // the member is then found by its place.
          if (r == ARCHIVE_OK) archive_read_set_format_option(a_, "lha", "hdrcharset", "CP437");
          break;
        default:
          r = archive_read_support_format_tar(a_);
          break;
      }
    }
    if (r != ARCHIVE_OK) return Failure();
    archive_read_set_read_callback(a_, &Reader::ReadCallback);
    archive_read_set_seek_callback(a_, &Reader::SeekCallback);
    archive_read_set_skip_callback(a_, &Reader::SkipCallback);
    archive_read_set_callback_data(a_, this);
    if (archive_read_open1(a_) != ARCHIVE_OK) return Failure();
    // The raw format takes any bytes: the stream must really be of the packing asked for.
    if (packing != Packing::kNone && archive_filter_count(a_) < 2) {
      return {ArchiveResult::kNotFormat, "not a compressed stream"};
    }
    return ArchiveResult::kDone;
  }

  static la_ssize_t ReadCallback(archive* a, void* self, const void** buffer) {
    auto* r = static_cast<Reader*>(self);
    if (++r->reads_ >= kReadsPerProgress) {
      r->reads_ = 0;
      r->Tick();
    }
    if (r->aborted_) {
      archive_set_error(a, ECANCELED, "Stopped");
      return -1;
    }
    r->buffer_.resize(kChunk);
    const std::int64_t got = r->source_.ReadAt(r->pos_, r->buffer_.data(), kChunk);
    if (got < 0) {
      archive_set_error(a, EIO, "Read error in the archive file");
      return -1;
    }
    r->pos_ += got;
    *buffer = r->buffer_.data();
    return static_cast<la_ssize_t>(got);
  }

  static la_int64_t SeekCallback(archive*, void* self, la_int64_t offset, int whence) {
    auto* r = static_cast<Reader*>(self);
    std::int64_t base = 0;
    if (whence == SEEK_CUR) base = r->pos_;
    if (whence == SEEK_END) base = r->size_;
    // Clamped to the data: a header that points past the end then reads nothing.
    std::int64_t to = offset;
    if (offset > 0 && base > INT64_MAX - offset)
      to = r->size_;
    else
      to = base + offset;
    if (to < 0) return ARCHIVE_FATAL;
    r->pos_ = std::min(to, r->size_);
    return r->pos_;
  }

  static la_int64_t SkipCallback(archive*, void* self, la_int64_t request) {
    auto* r = static_cast<Reader*>(self);
    if (request <= 0) return 0;
    const std::int64_t n = std::min<std::int64_t>(request, r->size_ - r->pos_);
    r->pos_ += std::max<std::int64_t>(n, 0);
    return std::max<std::int64_t>(n, 0);
  }

  ArchiveSource& source_;
  const ArchiveProgress& progress_;
  std::int64_t size_;
  archive* a_ = nullptr;
  std::vector<unsigned char> buffer_;
  std::int64_t pos_ = 0;
  int reads_ = 0;
  std::size_t unpacked_ = 0;
  bool aborted_ = false;
};

// Formats whose skipping decompresses: a compressed tar, a solid RAR 5. There the data is read
// here rather than skipped inside libarchive, so the progress routine is called every MiB
// of it and can stop a stream that unpacks to far more than it looks.
bool DrainData(int format, ArchiveSource& source) {
  return PackingOfFormat(format) != Packing::kNone ||
         (format == kFormatRar5 && rar5::IsSolid(source));
}

constexpr std::size_t kDrainChunk = 1 << 20;

// Reads and drops the data of the entry the reader stands on, block by block as libarchive
// holds it (nothing is copied): kDone, kAborted when stopped, or the failure.
ArchiveStatus Drain(Reader& reader) {
  for (;;) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int r = archive_read_data_block(reader.get(), &block, &size, &offset);
    if (reader.aborted()) return ArchiveResult::kAborted;
    if (r == ARCHIVE_EOF) return ArchiveResult::kDone;
    if (r != ARCHIVE_OK) return reader.Failure();
    if (reader.Unpacked(size)) return ArchiveResult::kAborted;
  }
}

// True when the decompressed stream starts with a tar header.
bool PackedTar(ArchiveSource& source, Packing packing) {
  const ArchiveProgress none;
  Reader reader(source, none);
  if (reader.OpenRaw(packing) != ArchiveResult::kDone) return false;
  archive_entry* entry = nullptr;
  if (archive_read_next_header(reader.get(), &entry) != ARCHIVE_OK) return false;
  unsigned char block[512];
  std::size_t have = 0;
  while (have < sizeof block) {
    const la_ssize_t n = archive_read_data(reader.get(), block + have, sizeof block - have);
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
  }
  return have == sizeof block && IsTarHeader(block);
}

// The member's name as libarchive gives it (UTF-8 where the archive knows its characters).
std::string_view MemberName(archive_entry* entry) {
  const char* name = archive_entry_pathname(entry);
  if (!name) name = archive_entry_pathname_utf8(entry);
  return name ? std::string_view(name) : std::string_view();
}

std::uint32_t StampOf(archive_entry* entry) {
  const std::int64_t t = archive_entry_mtime_is_set(entry) ? archive_entry_mtime(entry) : 0;
  return archive_detail::DosStampOfUnixTime(t);
}

std::uint64_t SizeOf(archive_entry* entry) {
  if (!archive_entry_size_is_set(entry)) return 0;
  const std::int64_t size = archive_entry_size(entry);
  return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

// The packed sizes of the formats that keep one per member (RAR 5 in its file headers, ZIP64
// in its central directory), by name in archive order.
class PackedSizes {
 public:
  PackedSizes(int format, ArchiveSource& source) {
    if (format == kFormatRar5) {
      std::vector<rar5::FileRecord> records;
      rar5::FileRecords(source, records);
      for (rar5::FileRecord& r : records) {
        if (!r.directory) by_name_[std::move(r.name)].push_back(r.packed);
      }
    } else if (format == kFormatZip64) {
      ReadZipDirectory(source);
    }
  }

  // The packed size of the next member of that name, when the format tells it.
  std::optional<std::uint64_t> Take(std::string_view name) {
    if (by_name_.empty()) return std::nullopt;
    const auto found = by_name_.find(std::string(name));
    if (found == by_name_.end() || found->second.empty()) return std::nullopt;
    const std::uint64_t packed = found->second.front();
    found->second.pop_front();
    return packed;
  }

 private:
  void ReadZipDirectory(ArchiveSource& source) {
    const CentralDirectory cd = FindCentralDirectory(source);
    if (!cd.found) return;
    std::int64_t q = cd.start;
    const std::int64_t stop = cd.start + static_cast<std::int64_t>(cd.size);
    std::vector<unsigned char> var;
    while (q + 46 <= stop) {
      unsigned char c[46];
      if (source.ReadAt(q, c, sizeof c) != 46 || !Pk(c, 1, 2)) return;
      std::uint64_t packed = Le32(c + 20);
      const std::uint32_t unpacked32 = Le32(c + 24);
      const std::size_t name_len = Le16(c + 28);
      const std::size_t extra_len = Le16(c + 30);
      const std::size_t comment_len = Le16(c + 32);
      var.resize(name_len + extra_len);
      if (source.ReadAt(q + 46, var.data(), var.size()) != static_cast<std::int64_t>(var.size())) {
        return;
      }
      if (packed == 0xFFFFFFFFu) {
        // The ZIP64 extra holds the marked values in order: unpacked size, then packed size.
        std::size_t i = name_len;
        while (i + 4 <= var.size()) {
          const std::size_t n = Le16(var.data() + i + 2);
          if (Le16(var.data() + i) == 0x0001) {
            const std::size_t at = i + 4 + (unpacked32 == 0xFFFFFFFFu ? 8 : 0);
            if (at + 8 <= var.size() && at + 8 <= i + 4 + n) packed = Le64(var.data() + at);
            break;
          }
          i += 4 + n;
        }
      }
      std::string name(reinterpret_cast<const char*>(var.data()), name_len);
      if (name.empty() || name.back() != '/') by_name_[std::move(name)].push_back(packed);
      q += static_cast<std::int64_t>(46 + name_len + extra_len + comment_len);
    }
  }

  std::unordered_map<std::string, std::deque<std::uint64_t>> by_name_;
};

// The DOS stamps of a listing: members mostly share a few times, so the last one is kept.
class Stamps {
 public:
  std::uint32_t Of(archive_entry* entry) {
    const std::int64_t t = archive_entry_mtime_is_set(entry) ? archive_entry_mtime(entry) : 0;
    if (!known_ || t != seconds_) {
      seconds_ = t;
      stamp_ = archive_detail::DosStampOfUnixTime(t);
      known_ = true;
    }
    return stamp_;
  }

 private:
  bool known_ = false;
  std::int64_t seconds_ = 0;
  std::uint32_t stamp_ = 0;
};

// Adds the entry the reader stands on to the tree.
ArchiveResult AddEntry(archive_detail::EntryTree& tree, archive_entry* entry, PackedSizes& packed,
                       Stamps& stamps) {
  const std::string_view name = MemberName(entry);
  if (name.empty()) return ArchiveResult::kDone;
  if (archive_entry_filetype(entry) == AE_IFDIR) return tree.AddDirectory(name);
  const std::uint64_t size = SizeOf(entry);
  return tree.AddFile(name, stamps.Of(entry), size, packed.Take(name).value_or(size));
}

// The listing of an archive already known to be of the format.
ArchiveStatus ListKnown(int format, ArchiveSource& source, std::unique_ptr<Collection>* root,
                        const ArchiveProgress& progress) {
  if (root) root->reset();
  PackedSizes packed(format, source);
  Utf8Names utf8;
  Reader reader(source, progress);
  archive_detail::EntryTree tree;
  if (!tree.Create()) return tree.Finish(ArchiveResult::kNoMemory, root);
  ArchiveStatus result = reader.Open(format);
  archive_detail::WalkCounter counter(progress, source.Size());
  const bool drain = DrainData(format, source);
  Stamps stamps;
  while (result.ok()) {
    if (counter.Stop(reader.position())) break;
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF || reader.aborted()) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      result = reader.Failure();
      break;
    }
    result = AddEntry(tree, entry, packed, stamps);
    if (result.ok() && drain) result = Drain(reader);
  }
  return tree.Finish(std::move(result), root);
}

ArchiveStatus ReadModern(int format, ArchiveSource& source, std::unique_ptr<Collection>* root,
                         bool check_only, const ArchiveProgress& progress) {
  if (root) root->reset();
  if (DetectModernIn(source) != format) return ArchiveResult::kNotFormat;
  if (check_only) return ArchiveResult::kDone;
  return ListKnown(format, source, root, progress);
}

template <int kFormat>
ArchiveStatus ReadAs(ArchiveSource& source, std::unique_ptr<Collection>* root, bool check_only,
                     const ArchiveProgress& progress) {
  return ReadModern(kFormat, source, root, check_only, progress);
}

// --- Extraction.

// The member's path without empty and "." components; false for an absolute path or one with
// a ".." component.
bool PlainPath(std::string_view path, std::string& out) {
  out.clear();
  if (path.empty() || path.front() == '/') return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view part = path.substr(start, slash - start);
    if (part == "..") return false;
    if (!part.empty() && part != ".") {
      if (!out.empty()) out += '/';
      out.append(part);
    }
    start = slash + 1;
  }
  return !out.empty();
}

std::string Shown(std::string_view text, std::size_t max) {
  if (text.size() <= max) return std::string(text);
  return std::string(text.substr(0, max - 3)) + "...";
}

// The older formats' names with "/" for the DOS "\\" separators, as the readers list them.
std::string SlashPath(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// True when the entry is a member of that stored path (a directory entry never is).
bool SameName(int format, archive_entry* entry, const std::string& path) {
  if (archive_entry_filetype(entry) == AE_IFDIR) return false;
  if (!InProcessFormat(format)) return MemberName(entry) == path;
  return SlashPath(MemberName(entry)) == SlashPath(path);
}

// Writes the data of the entry the reader stands on into dir/path.
ModernExtraction WriteMember(Reader& reader, archive_entry* entry, std::string_view dir,
                             const std::string& path) {
  ModernExtraction x;
  x.path = path;
  NewFileBelow file;
  if (!file.Create(dir, path)) {
    const int e = errno;
    x.status = {e == EEXIST ? ArchiveResult::kExists : ArchiveResult::kWriteError,
                std::strerror(e)};
    return x;
  }
  std::vector<unsigned char> buffer(kDrainChunk);
  for (;;) {
    const la_ssize_t n = archive_read_data(reader.get(), buffer.data(), buffer.size());
    if (reader.aborted()) {
      file.Discard();
      x.status = ArchiveResult::kStopped;
      return x;
    }
    if (n == 0) break;
    if (n < 0) {
      file.Discard();
      x.status = {archive_entry_is_data_encrypted(entry) ? ArchiveResult::kEncrypted
                                                         : ArchiveResult::kReadError,
                  reader.Failure().reason};
      return x;
    }
    if (!file.Write(buffer.data(), static_cast<std::size_t>(n))) {
      const int e = errno;
      file.Discard();
      x.status = {ArchiveResult::kWriteError, std::strerror(e)};
      return x;
    }
    if (reader.Unpacked(static_cast<std::size_t>(n))) {
      file.Discard();
      x.status = ArchiveResult::kStopped;
      return x;
    }
  }
  const std::time_t mtime = archive_entry_mtime_is_set(entry) ? archive_entry_mtime(entry) : 0;
  if (!file.Keep(mtime)) {
    x.status = {ArchiveResult::kWriteError, std::strerror(errno)};
    return x;
  }
  x.status = ArchiveResult::kDone;
  return x;
}

// Walks the archive from the start; calls visit for every entry until it answers true.
// Answers kDone, kAborted when stopped, or the failure.
template <class Visit>
ArchiveStatus Walk(Reader& reader, int format, ArchiveSource& source, Visit visit) {
  ArchiveStatus result = reader.Open(format);
  const bool drain = DrainData(format, source);
  while (result.ok()) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (reader.aborted()) return ArchiveResult::kAborted;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return reader.Failure();
    if (visit(entry)) break;
    if (drain) result = Drain(reader);
  }
  return result;
}

// The outcome of an extraction whose walk ended with result (x when the walk went well).
ModernExtraction AfterWalk(ModernExtraction x, ArchiveStatus result) {
  if (result == ArchiveResult::kAborted) {
    x.status = ArchiveResult::kStopped;
  } else if (!result.ok() && (x.ok() || x.status == ArchiveResult::kNotFound)) {
    x.status = {ArchiveResult::kReadError, std::move(result.reason)};
  }
  return x;
}

// Which entry of a walk is the member: the one of its name with its occurrence, or by_place
// the file at its position.
struct Chooser {
  int format;
  const ModernMember& member;
  bool older;
  bool by_place = false;
  std::uint32_t namesakes = 0;
  std::uint32_t files = 0;
  bool any_name = false;  // some entry had the member's name

  bool Is(archive_entry* entry) {
    if (archive_entry_filetype(entry) == AE_IFDIR) return false;
    const std::uint32_t place = files++;
    if (by_place) return place == member.position;
    if (!SameName(format, entry, member.path)) return false;
    any_name = true;
    return namesakes++ == member.occurrence;
  }
};

// A hard link met in the first walk: the name it points to and its own place.
struct HardLink {
  std::string target;
  std::int64_t index = -1;
};

// Walks to the chosen entry and writes it. A hard link (no data of its own) is noted in link
// instead, for the caller to find the file whose data it shares.
ModernExtraction TakeMember(ArchiveSource& source, Chooser& chooser, std::string_view dir,
                            const std::string& path, const ModernExtractProgress& progress,
                            HardLink& link) {
  ModernExtraction x;
  Reader reader(source, progress);
  std::int64_t index = -1;
  const ModernMember& member = chooser.member;
  const ArchiveStatus result = Walk(reader, chooser.format, source, [&](archive_entry* entry) {
    ++index;
    if (!chooser.Is(entry)) return false;
    // The listing's date comes from the older readers' own fields there, not libarchive's.
    if ((!chooser.older && StampOf(entry) != member.stamp) || SizeOf(entry) != member.size) {
      return true;
    }
    const char* hard = archive_entry_hardlink(entry);
    if (hard && SizeOf(entry) == 0) {
      link = {hard, index};
      x.status = ArchiveResult::kLink;
    } else if (archive_entry_symlink(entry) || archive_entry_filetype(entry) == AE_IFLNK) {
      x.status = ArchiveResult::kLink;
    } else if (archive_entry_filetype(entry) != AE_IFREG && !hard) {
      x.status = ArchiveResult::kNotRegular;
    } else {
      x = WriteMember(reader, entry, dir, path);
    }
    return true;
  });
  return AfterWalk(std::move(x), result);
}

// The place of the last regular file of the link's target name before the link, or -1.
std::int64_t FindLinkTarget(ArchiveSource& source, int format, const HardLink& link,
                            const ModernExtractProgress& progress) {
  std::int64_t target_index = -1;
  Reader reader(source, progress);
  std::int64_t index = -1;
  Walk(reader, format, source, [&](archive_entry* entry) {
    if (++index >= link.index) return true;
    if (MemberName(entry) == link.target && archive_entry_filetype(entry) == AE_IFREG &&
        !archive_entry_hardlink(entry)) {
      target_index = index;
    }
    return false;
  });
  return target_index;
}

// Writes the data of the entry at that place into dir/path.
ModernExtraction TakeEntryAt(ArchiveSource& source, int format, std::int64_t target_index,
                             std::string_view dir, const std::string& path,
                             const ModernExtractProgress& progress) {
  ModernExtraction x;
  x.status = ArchiveResult::kLink;
  Reader reader(source, progress);
  std::int64_t index = -1;
  const ArchiveStatus result = Walk(reader, format, source, [&](archive_entry* entry) {
    if (++index != target_index) return false;
    x = WriteMember(reader, entry, dir, path);
    return true;
  });
  return AfterWalk(std::move(x), result);
}

// Why the member cannot be taken before any walk: kDone when it may be.
ArchiveStatus Precheck(ArchiveSource& source, int format, const ModernMember& member) {
  const bool older = InProcessFormat(format);
  if (!older && (!IsModernFormat(format) || DetectModernIn(source) != format)) {
    return {ArchiveResult::kReadError, "not an archive of that kind"};
  }
  // libarchive would hand over the encrypted bytes of a RAR 5 member as its data.
  if (format == kFormatRar5) {
    std::vector<rar5::FileRecord> records;
    rar5::FileRecords(source, records);
    for (const rar5::FileRecord& r : records) {
      if (r.encrypted && r.name == member.path) {
        return {ArchiveResult::kEncrypted, "libarchive cannot decrypt RAR 5 data"};
      }
    }
  }
  return {};
}

}  // namespace

int DetectModernIn(ArchiveSource& source) {
  unsigned char head[512] = {};
  const std::int64_t got = source.ReadAt(0, head, sizeof head);
  if (got < 0) return kNotArchive;
  if (got >= 8 && std::memcmp(head, rar5::kSignature, 8) == 0) {
    return rar5::LooksLikeRar5(source) ? kFormatRar5 : kNotArchive;
  }
  if (Is7zStart(head, got)) return kFormat7z;
  if (got == 512 && IsTarHeader(head)) return kFormatTar;
  const Packing packing = PackingOf(head, got);
  if (packing != Packing::kNone) {
    Utf8Names utf8;
    return PackedTar(source, packing) ? FormatOfPacking(packing) : kNotArchive;
  }
  if (got >= 4 && FindCentralDirectory(source).found) return kFormatZip64;
  return kNotArchive;
}

ArchiveReader ModernReaderFor(int format) {
  switch (format) {
    case kFormatRar5:
      return ReadAs<kFormatRar5>;
    case kFormat7z:
      return ReadAs<kFormat7z>;
    case kFormatTar:
      return ReadAs<kFormatTar>;
    case kFormatTgz:
      return ReadAs<kFormatTgz>;
    case kFormatTxz:
      return ReadAs<kFormatTxz>;
    case kFormatTbz:
      return ReadAs<kFormatTbz>;
    case kFormatTzs:
      return ReadAs<kFormatTzs>;
    case kFormatZip64:
      return ReadAs<kFormatZip64>;
    default:
      return nullptr;
  }
}

ArchiveStatus ListModernIn(int format, ArchiveSource& source, std::unique_ptr<Collection>* root,
                           const ArchiveProgress& progress) {
  if (!IsModernFormat(format)) return ArchiveResult::kNoFormat;
  return ListKnown(format, source, root, progress);
}

bool InProcessFormat(int format) {
  return format == kFormatZip || format == kFormatRar || format == kFormatLzh;
}

ModernExtraction ExtractModernMemberFrom(ArchiveSource& source, int format,
                                         const ModernMember& member, std::string_view dir,
                                         const ModernExtractProgress& progress) {
  ModernExtraction x;
  std::string path;
  const bool older = InProcessFormat(format);
  if (!PlainPath(older ? SlashPath(member.path) : member.path, path)) {
    x.status = ArchiveResult::kUnsafeName;
    return x;
  }
  x.status = Precheck(source, format, member);
  if (!x.ok()) return x;
  Utf8Names utf8;
  HardLink link;
  Chooser chooser{format, member, older};
  x = TakeMember(source, chooser, dir, path, progress, link);
  // libarchive may read an older format's names in another character set (LZH as CP932):
  // then the member is the file at its place.
  if (x.status == ArchiveResult::kNotFound && older && !chooser.any_name) {
    Chooser by_place{format, member, older, true};
    x = TakeMember(source, by_place, dir, path, progress, link);
  }
  if (link.index < 0 || x.status == ArchiveResult::kStopped) return x;
  // A hard link: the data of the last regular file of the target's name before it.
  const std::int64_t target_index = FindLinkTarget(source, format, link, progress);
  if (target_index < 0) return x;
  return TakeEntryAt(source, format, target_index, dir, path, progress);
}

ModernExtraction ExtractModernMember(std::string_view archive, int format,
                                     const ModernMember& member, std::string_view dir,
                                     const ModernExtractProgress& progress) {
  const std::unique_ptr<ArchiveSource> source = OpenArchiveFile(archive);
  if (!source) {
    ModernExtraction x;
    x.status = ArchiveResult::kOpenError;
    return x;
  }
  return ExtractModernMemberFrom(*source, format, member, dir, progress);
}

std::string WithReason(std::string_view what, std::string_view reason) {
  if (reason.empty()) return std::string(what);
  return Shown(std::string(what) + ": " + std::string(reason), 66);
}

std::string ModernExtractionNotice(const ModernExtraction& x) {
  using S = ArchiveResult;
  std::string what;
  switch (x.status.code) {
    case S::kDone:
    case S::kStopped:
      return {};
    case S::kOpenError:
      return "Open file error";
    case S::kNotFound:
      return "Member not found in the archive";
    case S::kUnsafeName:
      return "Unsafe name, not extracted";
    case S::kLink:
      return "A link, not extracted";
    case S::kNotRegular:
      return "Not a regular file, not extracted";
    case S::kExists:
      what = "File already exists";
      break;
    case S::kEncrypted:
      what = "Encrypted, not extracted";
      break;
    case S::kReadError:
    case S::kNotFormat:
    case S::kNoMemory:
    case S::kNoFormat:
    case S::kAborted:
      what = "Can't extract";
      break;
    case S::kWriteError:
      what = "Write error";
      break;
  }
  return WithReason(what, x.status.reason);
}

}  // namespace kelmo
