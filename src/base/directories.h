// Directories: listings, the current directory, private working trees (files extracted from
// archives for viewing) and new files below a directory.
// A failure is told as base/files.h says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace kelmo {

// --- Whole directories and the full current directory (used by the directory browser).

// One entry of a directory listing. attr as for TSearchRecX; size is the full size of a
// regular file, 0 for anything else.
struct DirectoryEntry {
  std::string name;
  std::uint32_t attr = 0;
  std::uint64_t size = 0;
};
// Every entry of dir (empty: the current directory) except "." and "..", in byte order of
// the names. A symbolic link counts as what it points to; a dangling one is a system entry.
// False (LastError set) when the directory cannot be read.
bool ListDirectory(std::string_view dir, std::vector<DirectoryEntry>& out);

// The current directory in full, without the 255-character cut of GetDir; empty when it
// cannot be asked.
std::string CurrentDirectoryPath();

// Holds the current directory of its construction and goes back to it by handle (so a long
// or renamed path still finds it) at Restore or at scope end.
class KeptCurrentDirectory {
 public:
  KeptCurrentDirectory();
  ~KeptCurrentDirectory();
  KeptCurrentDirectory(const KeptCurrentDirectory&) = delete;
  KeptCurrentDirectory& operator=(const KeptCurrentDirectory&) = delete;
  bool Restore();
  // True when the directory is held by handle, so that going back finds it even after it was
  // renamed; otherwise only its path is known.
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  std::string path_;
};

// --- Private working directories (files extracted from archives for viewing).
// Removes dir and everything below it. Symbolic links are removed, never followed, so
// nothing outside dir is touched; directories without write permission inside it are
// opened up first. False (LastError set) when something could not be removed.
bool RemoveTree(std::string_view dir);
// True when path names an entry strictly inside dir once the symbolic links of both
// directory parts are resolved; the last component of path is not followed (a link there
// is the entry itself). A path ending in "." or ".." names no such entry.
bool EntryInside(std::string_view dir, std::string_view path);

// What a private entry is, to tell it again later: an entry of ours that is not a link, the
// type asked (a directory or a regular file), owned by this user with no rights for others.
struct PrivateEntryId {
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
};
bool IdentifyPrivateEntry(std::string_view path, bool directory, PrivateEntryId& out);
// Removes the directory at path with everything below it, as RemoveTree does, but only while
// it is still the one id names and ours. Async-signal-safe (no allocation, no locks): for the
// exit steps of a signal.
bool RemovePrivateTreeSignalSafe(const char* path, const PrivateEntryId& id);

// --- A new file below a directory (a member unpacked from an archive).
// Create makes dir/relative for writing: the directories on the way are entered, or made
// (0700), never through a symbolic link, and the file must not exist in any form
// (O_CREAT | O_EXCL | O_NOFOLLOW, 0600). relative is split at "/" only; empty and "." parts are
// skipped, and an absolute path or a ".." part is refused (EINVAL). Failures leave errno and
// LastError set. Unless kept, the file is removed again when the holder goes.
class NewFileBelow {
 public:
  NewFileBelow() = default;
  ~NewFileBelow();
  NewFileBelow(const NewFileBelow&) = delete;
  NewFileBelow& operator=(const NewFileBelow&) = delete;

  bool Create(std::string_view dir, std::string_view relative);
  bool Write(const void* data, std::size_t size);
  // Gives the file the modification time, closes it and keeps it; false (the file removed)
  // when it cannot be closed.
  bool Keep(std::time_t mtime);
  // Closes and removes the file.
  void Discard();

 private:
  void CloseAll();
  int dir_fd_ = -1;
  int fd_ = -1;
  std::string name_;
};

}  // namespace kelmo
