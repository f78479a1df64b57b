// The archives of today: RAR 5, 7z, tar (ustar, GNU, pax) alone or inside gzip, xz, bzip2 or
// zstd, and ZIP64 archives that the ZIP reader cannot walk (any ZIP it cannot walk whose
// central directory ends the file: behind a script or a Windows self-extractor too). They
// are recognised from their first bytes (a ZIP from its last) once the five older readers
// have said no, and listed and unpacked through libarchive (built in: no outside program
// runs) into the same entry tree as the five.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "browser/archive_detect.h"

namespace kelmo {

// The code of the archive of today the bytes hold (kFormatRar5 .. kFormatZip64), or 0. Looks at
// signatures and header checksums only; a compressed stream is opened just far enough to see
// whether a tar header comes first.
int DetectModernIn(ArchiveSource& source);

// The reader of a code from 6 to 13 (the ArchiveReader form), or none. In check-only mode it
// answers kDone exactly when DetectModernIn gives its code. A listing that libarchive cannot
// finish answers kReadError with libarchive's words; an abort keeps what was read.
ArchiveReader ModernReaderFor(int format);

// The listing of a source that DetectModernIn has found to be of the format (6 to 13), without
// detecting it again.
ArchiveStatus ListModernIn(int format, ArchiveSource& source, std::unique_ptr<Collection>* root,
                           const ArchiveProgress& progress = {});

// The member's name as libarchive hands it over: the form stored_path() keeps and extraction
// looks for.
struct ModernMember {
  std::string path;         // stored_path() of the entry
  std::uint32_t stamp = 0;  // its packed DOS date-time
  std::uint64_t size = 0;   // its unpacked size
  // How many members of the same path come before it (occurrence()): the one taken.
  std::uint32_t occurrence = 0;
  // Its place among the archive's files (position()): the one taken when libarchive knows no
  // member of that name.
  std::uint32_t position = 0;
};

// True for the older formats that are unpacked in-process too (ZIP, RAR 1.5 to 4, LZH): their
// directories come from the readers of this floor, their data through libarchive.
bool InProcessFormat(int format);

// An extraction's outcome: kDone, kOpenError, or one of the extraction codes; the reason holds
// libarchive's or the system's words when there are any.
struct ModernExtraction {
  ArchiveStatus status{ArchiveResult::kNotFound};
  // The written file's path relative to the directory (the member's path without "./"
  // components), when done.
  std::string path;
  bool ok() const { return status.ok(); }
};

// Called now and then with the bytes of the archive read so far and its size (every 2 MiB read
// and every MiB unpacked); true stops.
using ModernExtractProgress = ArchiveProgress;

// Unpacks the member into dir (which must exist), for a code from 6 to 13 or an
// InProcessFormat: its directories are made there (0700), the
// file is created anew (O_EXCL, O_NOFOLLOW, 0600) and written, and gets the member's time.
// Nothing is ever followed or written outside dir; a link member is not made (a hard link to a
// file met before it in the archive gives that file's data). On failure nothing stays behind
// but directories made on the way.
ModernExtraction ExtractModernMember(std::string_view archive, int format,
                                     const ModernMember& member, std::string_view dir,
                                     const ModernExtractProgress& progress = {});
// The same from a byte source.
ModernExtraction ExtractModernMemberFrom(ArchiveSource& source, int format,
                                         const ModernMember& member, std::string_view dir,
                                         const ModernExtractProgress& progress = {});

// what + ": " + reason, cut with "..." to fit a notice (66 characters).
std::string WithReason(std::string_view what, std::string_view reason);

// A notice for the operator about a failed extraction of the member; empty when done or
// stopped by the operator.
std::string ModernExtractionNotice(const ModernExtraction& x);

// --- The RAR 5 headers, walked without libarchive: the packed size of each file (which
// libarchive does not tell) and the check that a file is RAR 5 at all.
namespace rar5 {

inline constexpr unsigned char kSignature[8] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};

// One file header: its name (UTF-8, "/" separated) and the size of its data area.
struct FileRecord {
  std::string name;
  std::uint64_t packed = 0;
  bool directory = false;
  bool encrypted = false;  // an encryption record in the extra area
};

// True when the signature opens the data and the first header behind it is a main archive
// header (or an archive encryption header) with a correct CRC32.
bool LooksLikeRar5(ArchiveSource& source);
// True when the main archive header says the archive is solid (each file's data continues
// the stream of the one before it).
bool IsSolid(ArchiveSource& source);
// The file headers in order, up to the end header, the first damaged header or the end of
// the data (at most max_records).
void FileRecords(ArchiveSource& source, std::vector<FileRecord>& out,
                 std::size_t max_records = 1u << 20);

}  // namespace rar5

}  // namespace kelmo
