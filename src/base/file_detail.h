// The pieces the file layer's modules share; included by src/base/*.cpp only.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <string>

namespace kelmo::file_detail {

// LastError from errno when ok is false, 0 otherwise; errno is left as it is.
bool Checked(bool ok);

// O_NONBLOCK keeps the open from hanging on a FIFO (or a device that waits for a carrier).
int OpenChecked(const std::string& native, int flags, unsigned mode, bool regular_only,
                struct stat* status = nullptr);
// An existing regular file, never a FIFO, device or directory.
int OpenRegular(const std::string& native, int access);
// A file to write (O_CREAT) is created when missing and is never a directory; a FIFO with
// nobody reading it is refused (ENXIO) instead of hanging, devices such as /dev/null are
// written. Anything else is opened as an existing regular file.
int OpenWithFlags(const std::string& name, int flags, unsigned mode = 0666,
                  struct stat* status = nullptr);

// WriteAll that tells how much went out before a failure.
bool WriteCounted(int fd, const void* data, std::size_t size, std::size_t& done);

// A descriptor closed at scope end.
class OwnedFd {
 public:
  explicit OwnedFd(int fd = -1) : fd_(fd) {}
  ~OwnedFd() { Reset(); }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  int get() const { return fd_; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
  // Closes now; false when the close reported an error.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || close(fd) == 0;
  }

 private:
  int fd_;
};

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

}  // namespace kelmo::file_detail
