// What a file was when the program read it, so that a later save can tell whether another
// program changed it meanwhile: its metadata and a hash of its bytes.
#pragma once

#include <cstddef>
#include <cstdint>

struct stat;

namespace kelmo {

// xxHash64 (seed 0) of bytes fed piece by piece; the digest does not depend on how the bytes
// were split. Fast enough to run over every byte a reader takes in.
class ContentHash {
 public:
  ContentHash();
  void Update(const void* data, std::size_t size);
  std::uint64_t Digest() const;
  // Bytes fed so far.
  std::uint64_t Size() const { return total_; }

 private:
  std::uint64_t lanes_[4];
  unsigned char pending_[32];
  std::size_t pending_size_ = 0;
  std::uint64_t total_ = 0;
};

// What stood under a name: nothing, or an entry with these metadata and, when its bytes were
// read, their hash.
struct FileIdentity {
  bool exists = false;
  bool regular = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t mtime_sec = 0;
  std::int64_t mtime_nsec = 0;
  std::int64_t ctime_sec = 0;
  std::int64_t ctime_nsec = 0;
  bool digest_known = false;
  std::uint64_t digest = 0;
  std::uint64_t digest_size = 0;  // the bytes the digest covers
  // Changed so shortly before it was looked at that a change right after could have left the
  // same times (file systems keep them in coarse steps): the metadata alone cannot vouch for
  // it then, only the content can.
  bool recent = false;

  // The same entry with the same size and times.
  bool SameMetadata(const FileIdentity& other) const;
};

// The metadata of a stat answer; recent when the entry changed within a few seconds before
// the time of the stat, now_sec (the wall clock).
FileIdentity IdentityOfStat(const struct stat& st, std::int64_t now_sec);
// The wall clock in whole seconds.
std::int64_t WallClockSeconds();

// How a file stands against what was remembered of it.
enum class FileChange : std::uint8_t {
  kSame,     // the same file, or one with the same bytes (touched, rewritten alike)
  kChanged,  // other bytes, or nothing that can be read as the file
  kDeleted,  // gone
  kCreated,  // there now, where there was nothing
};

}  // namespace kelmo
