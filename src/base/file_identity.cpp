/*
 * Hashes bytes as they arrive and turns stat answers into records that can be compared later.
 * ContentHash gathers input into 32-byte stripes that are mixed into four lanes, and Digest folds
 * the lanes, the length and the leftover bytes into one number without changing the state.
 * IdentityOfStat fills in only the metadata and the recent flag; the digest fields keep their
 * defaults until a caller sets them.
 */
#include "base/file_identity.h"

#include <sys/stat.h>

#include <bit>
#include <cstring>
#include <ctime>

namespace kelmo {

namespace {

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63ULL;
constexpr std::uint64_t kPrime5 = 0x27D4EB2F165667C5ULL;

// Seconds within which a change counts as recent: coarse timestamps (FAT keeps two-second
// steps) leave a change made that soon after an earlier one with the same times.
constexpr std::int64_t kRecentSeconds = 3;

// Copying with memcpy works at any alignment, and the swap on big-endian machines gives the same
// digest for the same bytes there.
std::uint64_t Read64(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

std::uint32_t Read32(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

std::uint64_t Round(std::uint64_t acc, std::uint64_t input) {
  acc += input * kPrime2;
  acc = std::rotl(acc, 31);
  return acc * kPrime1;
}

std::uint64_t MergeRound(std::uint64_t acc, std::uint64_t lane) {
  acc ^= Round(0, lane);
  return acc * kPrime1 + kPrime4;
}

void Stripe(std::uint64_t (&lanes)[4], const unsigned char* p) {
  lanes[0] = Round(lanes[0], Read64(p));
  lanes[1] = Round(lanes[1], Read64(p + 8));
  lanes[2] = Round(lanes[2], Read64(p + 16));
  lanes[3] = Round(lanes[3], Read64(p + 24));
}

}  // namespace

ContentHash::ContentHash() : lanes_{kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1}, pending_{} {}

// Between calls pending_ holds fewer than 32 bytes. With 20 pending and 50 fed, 12 complete a
// stripe, 32 go straight from the input as another and 6 are left pending.
void ContentHash::Update(const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  total_ += size;
  if (pending_size_ + size < sizeof pending_) {
    // memcpy must not get a null pointer even for zero bytes, so an empty update skips it.
    if (size > 0) std::memcpy(pending_ + pending_size_, p, size);
    pending_size_ += size;
    return;
  }
  if (pending_size_ > 0) {
    const std::size_t fill = sizeof pending_ - pending_size_;
    std::memcpy(pending_ + pending_size_, p, fill);
    Stripe(lanes_, pending_);
    p += fill;
    size -= fill;
    pending_size_ = 0;
  }
  for (; size >= sizeof pending_; p += sizeof pending_, size -= sizeof pending_) Stripe(lanes_, p);
  if (size > 0) std::memcpy(pending_, p, size);
  pending_size_ = size;
}

std::uint64_t ContentHash::Digest() const {
  std::uint64_t h;
  // Below 32 bytes no stripe was mixed and the lanes still hold their start values, so a constant
  // takes their place.
  if (total_ >= sizeof pending_) {
    h = std::rotl(lanes_[0], 1) + std::rotl(lanes_[1], 7) + std::rotl(lanes_[2], 12) +
        std::rotl(lanes_[3], 18);
    for (const std::uint64_t lane : lanes_) h = MergeRound(h, lane);
  } else {
    h = kPrime5;
  }
  h += total_;
  const unsigned char* p = pending_;
  std::size_t left = pending_size_;
  // The tail goes in steps of 8, 4 and 1 bytes: a total of 70 leaves 6, taken as one group of 4
  // and two single bytes.
  for (; left >= 8; p += 8, left -= 8) {
    h ^= Round(0, Read64(p));
    h = std::rotl(h, 27) * kPrime1 + kPrime4;
  }
  if (left >= 4) {
    h ^= static_cast<std::uint64_t>(Read32(p)) * kPrime1;
    h = std::rotl(h, 23) * kPrime2 + kPrime3;
    p += 4;
    left -= 4;
  }
  for (; left > 0; ++p, --left) {
    h ^= *p * kPrime5;
    h = std::rotl(h, 11) * kPrime1;
  }
  h ^= h >> 33;
  h *= kPrime2;
  h ^= h >> 29;
  h *= kPrime3;
  h ^= h >> 32;
  return h;
}

// Two missing entries are equal whatever their other fields hold. The recent flag and the digest
// are not compared, so a caller has to weigh them itself.
bool FileIdentity::SameMetadata(const FileIdentity& o) const {
  if (exists != o.exists) return false;
  if (!exists) return true;
  return regular == o.regular && device == o.device && inode == o.inode && size == o.size &&
         mtime_sec == o.mtime_sec && mtime_nsec == o.mtime_nsec && ctime_sec == o.ctime_sec &&
         ctime_nsec == o.ctime_nsec;
}

// With kRecentSeconds at 3, a change at second 100 is recent while now_sec is 103 and no longer at
// 104; either mtime or ctime is enough to set the flag.
FileIdentity IdentityOfStat(const struct stat& st, std::int64_t now_sec) {
  FileIdentity id;
  id.exists = true;
  id.regular = S_ISREG(st.st_mode);
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::uint64_t>(st.st_size);
  id.mtime_sec = st.st_mtim.tv_sec;
  id.mtime_nsec = st.st_mtim.tv_nsec;
  id.ctime_sec = st.st_ctim.tv_sec;
  id.ctime_nsec = st.st_ctim.tv_nsec;
  // A time in the future (a clock set back, another machine's server) counts as recent too.
  id.recent = id.mtime_sec + kRecentSeconds >= now_sec || id.ctime_sec + kRecentSeconds >= now_sec;
  return id;
}

std::int64_t WallClockSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec;
}

}  // namespace kelmo
