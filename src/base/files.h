// The checked system calls under every file operation of the program: opening without
// blocking, writing all of a buffer, erasing, renaming and linking, the name checks and the
// disk figures. Paths may use "\" for "/".
//
// How the file layer (this header, dir_search.h, text_file.h, binary_file.h, replace_file.h,
// directories.h) tells a failure: an operation that answers true or false, and FileAttributes,
// SearchPath, SearchProgram and TakeTextSlot, set LastError (base/system.h): 0 when they
// succeed, the error code when they fail; where a system call failed, errno is left as that
// call set it as well, for a caller that shows the system's text. Only these differ:
// - RetryOnInterrupt, WriteAll and OpenInputFile work on descriptors and tell through errno;
// - the calls on an open text file (ReadLine, Eof, Write, WriteLine) set LastError only when
//   they fail, and error() keeps their first failure;
// - ReplaceFile tells through its ReplaceResult (the step and its errno);
// - the figures and comparisons (DiskFreeBytes, DiskSizeBytes, BinaryFile's Position and
//   Size, ExeImageSize, CurrentDirectoryPath, CompareWithFile) and the predicates on names
//   (MatchesDosMask, EntryInside) answer with values of their own; LastError after them means
//   nothing;
// - RemovePrivateTreeSignalSafe runs in a signal handler and leaves errno as it was.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelmo {

// Bytes free / in total on the file system of the current directory (drive is ignored),
// or -1 when it cannot be asked.
std::int64_t DiskFreeBytes(int drive = 0);
std::int64_t DiskSizeBytes(int drive = 0);

// These leave errno as the failed call set it, for a caller that reports the system's text.
bool EraseFile(std::string_view path);
bool RenameFile(std::string_view from, std::string_view to);
bool RemoveDir(std::string_view path);
// A second name for an existing file (a hard link; nothing is copied, and a symbolic link at
// existing is linked itself, not followed). Fails when new_name is taken or the file system
// has no hard links.
bool LinkFile(std::string_view existing, std::string_view new_name);

// --- The system calls under every file operation.

// Calls again while the call fails with EINTR. Not for close(2): the descriptor is gone then.
template <class Call>
auto RetryOnInterrupt(Call call) -> decltype(call()) {
  for (;;) {
    const auto r = call();
    if (!(r < 0 && errno == EINTR)) return r;
  }
}

// Writes all size bytes, going on after short writes and interruptions; a write that takes
// nothing counts as a full disk (ENOSPC). False with errno set.
// Async-signal-safe.
bool WriteAll(int fd, const void* data, std::size_t size);
inline bool WriteAll(int fd, std::string_view bytes) {
  return WriteAll(fd, bytes.data(), bytes.size());
}
// The write(2) that WriteAll and every file write go through; tests put in one that writes
// short, is interrupted or fails. Null puts write(2) back.
using WriteFunction = ssize_t (*)(int fd, const void* data, std::size_t size);
void SetWriteFunctionForTesting(WriteFunction write);

// Opens an existing input file read-only. Only a regular file is taken: a FIFO, device or
// directory is refused (EACCES, EISDIR) without blocking on the open, and the descriptor
// blocks again afterwards. -1 with errno set otherwise.
int OpenInputFile(std::string_view path);

// A file size limit (ulimit -f) would end the program with SIGXFSZ in the middle of a write:
// ignored at start-up, so the write fails with EFBIG and is reported like a full disk.
void IgnoreFileSizeSignal();

// --- Names that must not be taken.
// True when the name is taken by an entry of any kind; a link counts itself, whatever it
// points to. LastError 2 when nothing has the name, another code when it cannot be told.
bool NameTaken(std::string_view path);
// True when path leads to an entry of any kind once symbolic links are followed: unlike
// NameTaken, a link that points nowhere does not count; unlike FileExists, "*" and "?" are
// ordinary characters. LastError 2 or 3 when nothing is there, another code when it cannot
// be told.
bool PathExists(std::string_view path);
// True when the entry at path is a regular file itself (a symbolic link is not followed);
// mode gets its permission bits (07777). Otherwise false: LastError 2 or 3 when nothing has
// the name, 5 for a link, directory, FIFO or device, another code when it cannot be told.
bool RegularFileMode(std::string_view path, unsigned& mode);
// True for a directory in which this process may create entries.
bool WritableDirectory(std::string_view path);
// True for a directory this process may list and enter (empty: the current one). Otherwise
// false with the reason's errno in error: ENOENT only when it or one above it is missing
// (then creating it can help); EACCES, ENOTDIR, ELOOP and the like when it is in the way.
bool ReadableDirectory(std::string_view path, int& error);
// Creates a directory that must not exist yet, for its owner only (0700). LastError 80 when
// the name is taken.
bool CreatePrivateDir(std::string_view path);

}  // namespace kelmo
