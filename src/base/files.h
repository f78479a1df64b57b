// Checked file operations, the pool of text-file slots, directory search with DOS attribute
// bits and packed DOS time stamps, and disk figures. Every operation sets LastError
// (console/system.h): 0 on success, the error code otherwise. Paths may use "\" for "/".
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_identity.h"
#include "base/text.h"

namespace kelmo {

// DOS attribute bits. A name starting with "." is hidden; anything that is neither a regular
// file nor a directory is system; regular files carry the archive bit; a file the user may
// not write is read-only. There are no volume labels.
inline constexpr std::uint32_t kAttrReadOnly = 1;
inline constexpr std::uint32_t kAttrHidden = 2;
inline constexpr std::uint32_t kAttrSystem = 4;
inline constexpr std::uint32_t kAttrVolume = 8;
inline constexpr std::uint32_t kAttrDirectory = 16;
inline constexpr std::uint32_t kAttrArchive = 32;
inline constexpr std::uint32_t kAttrAll = 63;
inline constexpr std::uint32_t kNoAttributes = 0xFFFFFFFFu;

// --- Packed DOS date and time: date in the high 16 bits, time (2-second steps) in the low.
struct DosDateTime {
  std::uint16_t year = 1980;
  std::uint16_t month = 1;
  std::uint16_t day = 1;
  std::uint16_t hour = 0;
  std::uint16_t minute = 0;
  std::uint16_t second = 0;
  friend bool operator==(const DosDateTime&, const DosDateTime&) = default;
};
std::uint32_t PackDosTime(const DosDateTime& t);
DosDateTime UnpackDosTime(std::uint32_t packed);
// A file time as local packed DOS time; times outside 1980..2107 are held at the ends.
std::uint32_t PackedLocalTime(std::time_t t);

// --- Directory search.
class TSearchRecX {
 public:
  TSearchRecX();
  ~TSearchRecX();
  // A copy holds the found entry, never the search itself.
  TSearchRecX(const TSearchRecX& other);
  TSearchRecX& operator=(const TSearchRecX& other);

  std::uint32_t time = 0;  // packed local DOS time of the last write
  std::uint64_t size = 0;
  std::uint32_t attr = 0;
  std::string name;  // at most 260 characters

  bool searching() const { return state_ != nullptr; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  friend struct SearchAccess;
};

// The pattern is a directory part and a name with "*" and "?" (compared without regard to
// case; "*.*" matches every name). A name without wildcards is looked up exactly. Entries
// come in byte order of their names, "." and ".." (never hidden) first. Entries with a
// hidden, system, volume or directory bit not in attr are skipped. One search stays open
// at a time: a new StartSearch ends the one still open. True when an entry was found
// (LastError 0); otherwise LastError is 2 (no match), 3 (no such directory) or 18.
bool StartSearch(std::string_view pattern, std::uint32_t attr, TSearchRecX& rec);
// The next entry; when there is none, LastError 18 and the search is closed.
bool NextMatch(TSearchRecX& rec);
void EndSearch(TSearchRecX& rec);
// DOS wildcards ("*" and "?") over a whole name, compared exactly (fold both sides first for
// a match without regard to case): "*.*" matches every name, and "X.*" also matches "X".
bool MatchesDosMask(std::string_view mask, std::string_view name);

// True when the pattern matches an entry of any kind. Leaves the open search alone.
bool FileExists(std::string_view path);
// Attribute bits of the entry, or kNoAttributes when there is none.
std::uint32_t FileAttributes(std::string_view path);
// The name itself, then dir + "/" + name for every directory of the list (separated by ";"
// or ":"): the first that exists and is not a directory. Empty when none.
Text SearchPath(std::string_view name, std::string_view dirs);
// A program to run: a name holding "/" is taken as it is; a bare name is looked for only in
// the directories of the list, never in the current directory. Only executable regular
// files count. Empty when none.
Text SearchProgram(std::string_view name, std::string_view dirs);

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
bool WriteAll(int fd, const void* data, std::size_t size);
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

// --- Text files: read with LF, CR LF or CR line ends; a Ctrl-Z ends the file only where
// nothing but further Ctrl-Z bytes and line ends follows it (the DOS end-of-file mark), and is
// an ordinary character anywhere else. Written with the chosen line end (CR LF unless told
// otherwise). Only regular files are opened for reading.
class TextFile {
 public:
  enum class LineStatus { kLine, kEnd, kError };

  TextFile() = default;
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  void Assign(std::string_view name) { name_ = std::string(name); }
  const std::string& name() const { return name_; }
  void SetBufferSize(std::size_t bytes);
  void SetLineEnd(std::string_view line_end) { line_end_ = std::string(line_end); }
  const std::string& line_end() const { return line_end_; }
  bool is_open() const { return fd_ >= 0; }

  // One line without its line end, at most max bytes of it (the rest of a longer line is
  // skipped). The view stays valid until the next call. kError after a read error (LastError
  // and error() tell which), and again on every later call.
  LineStatus ReadLine(std::string_view& line, std::size_t max);
  // One line without its line end, cut at 255 (the rest of the line is skipped).
  bool ReadLine(Text& line);
  // The whole line.
  bool ReadLine(std::string& line);
  bool Eof();
  bool Write(std::string_view text);
  bool WriteLine(std::string_view text = {});
  // errno of the first failed read or write, 0 when none failed.
  int error() const { return error_; }
  // Device and inode of the open file.
  bool Identify(std::uint64_t& device, std::uint64_t& inode) const;
  // With this on (set before the file is opened), every byte read or written goes into a
  // hash, so what a reader took in can be told again later without a second read.
  void SetContentHashing(bool on) { hashing_ = on; }
  // A file opened for reading with hashing on, read to its end: what it was when it was
  // opened, with the hash of all its bytes (the tail behind an end-of-file mark is read for it
  // now). No hash when the reading stopped before the end, or when something other than the
  // mark stands behind it now. False after a read error or without hashing.
  bool ContentIdentity(FileIdentity& out);

 private:
  friend bool OpenForReading(TextFile&, std::string_view);
  friend bool CreateText(TextFile&);
  friend bool OpenAppend(TextFile&);
  friend bool OpenAppendOnFreshLine(TextFile&);
  friend bool CloseFile(TextFile&);
  friend struct ReplaceAccess;
  bool Open(int flags, struct stat* status = nullptr);
  bool OpenAppendOnFreshLine();
  void Attach(int fd, bool writing);
  bool Fill();
  bool EndMarkAt(std::size_t pos);
  bool SkipLfAfterCr();
  bool FlushOut();
  bool Close();

  std::string name_;
  int fd_ = -1;
  bool writing_ = false;
  bool at_end_ = false;
  bool after_cr_ = false;
  int error_ = 0;
  std::string line_end_ = "\r\n";
  std::vector<char> buffer_;
  std::size_t buffer_size_ = 4096;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  // File offset of buffer_[0]; Ctrl-Z bytes before ordinary_until_ are known to be ordinary.
  std::uint64_t buffer_offset_ = 0;
  std::uint64_t ordinary_until_ = 0;
  std::string line_;
  bool hashing_ = false;
  bool hash_complete_ = false;
  ContentHash hash_;
  FileIdentity opened_;
};

// Names the file and opens the existing file for reading.
bool OpenForReading(TextFile& file, std::string_view name);
// Creates or truncates the assigned file for writing.
bool CreateText(TextFile& file);
// Opens the assigned file for writing at its end, creating it when missing.
bool OpenAppend(TextFile& file);
// The same, and when the file's last line lacks its line end, the line end is written first:
// the first line appended stays a line of its own.
bool OpenAppendOnFreshLine(TextFile& file);
bool CloseFile(TextFile& file);
bool EraseFile(TextFile& file);

// --- Binary files of fixed-size records.
class BinaryFile {
 public:
  BinaryFile() = default;
  ~BinaryFile();
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;

  const std::string& name() const { return name_; }
  bool is_open() const { return fd_ >= 0; }
  std::size_t record_size() const { return record_size_; }
  // Position and size in records.
  std::int64_t Position() const;
  std::int64_t Size() const;
  bool Seek(std::int64_t record);
  // Puts what was written on the disk (fsync).
  bool SyncToDisk();

 private:
  friend bool OpenBinaryForReading(BinaryFile&, std::string_view, std::size_t, int);
  friend bool OpenRegularForReading(BinaryFile&, std::string_view, std::size_t);
  friend bool CreateBinary(BinaryFile&, std::string_view, std::size_t);
  friend bool CreateBinaryNew(BinaryFile&, std::string_view, std::size_t, unsigned);
  friend bool CreateBinaryPrivate(BinaryFile&, std::string_view, std::size_t);
  friend bool CloseFile(BinaryFile&);
  friend bool ReadBlock(BinaryFile&, void*, std::size_t, std::size_t*);
  friend bool WriteBlock(BinaryFile&, const void*, std::size_t, std::size_t*);
  friend std::uint32_t ExeImageSize(BinaryFile&);
  bool Open(std::string_view name, std::size_t record_size, int flags, unsigned mode = 0666);

  std::string name_;
  int fd_ = -1;
  std::size_t record_size_ = 1;
};

// Opens an existing regular file; mode 0 read only, 1 write only, 2 read and write.
bool OpenBinaryForReading(BinaryFile& file, std::string_view name, std::size_t record_size,
                          int mode);
// Opens an existing regular file read only. A FIFO, device or directory is refused without
// blocking (LastError 5), as outside input must never hang the program.
bool OpenRegularForReading(BinaryFile& file, std::string_view name, std::size_t record_size);
// Creates or truncates the file for reading and writing.
bool CreateBinary(BinaryFile& file, std::string_view name, std::size_t record_size);
// Creates a file that must not exist yet (nothing is ever overwritten), with the given
// permission bits (less the umask).
bool CreateBinaryNew(BinaryFile& file, std::string_view name, std::size_t record_size,
                     unsigned mode = 0666);
// The same, readable and writable by the owner only. A name taken in any form (a link that
// points nowhere included) fails with LastError 80; nothing is followed.
bool CreateBinaryPrivate(BinaryFile& file, std::string_view name, std::size_t record_size);
bool CloseFile(BinaryFile& file);
// True when no error occurred and all count records were transferred; the number of whole
// records moved goes to transferred when given.
bool ReadBlock(BinaryFile& file, void* buffer, std::size_t count,
               std::size_t* transferred = nullptr);
bool WriteBlock(BinaryFile& file, const void* buffer, std::size_t count,
                std::size_t* transferred = nullptr);

// Length of the DOS executable image described by the file's header, or 0. The file's
// position is kept.
std::uint32_t ExeImageSize(BinaryFile& file);
// The same from the first 6 bytes of the data and its size in bytes.
std::uint32_t ExeImageSizeOf(const unsigned char (&head)[6], std::int64_t size);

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
// --- Replacing a file as a whole.

// The file every replacement and append in a directory locks (flock), readable and writable
// by the owner and group only, so a user who may merely read the directory cannot hold it.
inline constexpr std::string_view kLockFileName = ".kelmo-ed.lock";

// Where a write of path goes: path itself, or the file a symbolic link at path leads to (so
// the link stays a link and whoever reads the real file sees the change). A link is followed
// only where the kernel's protected-symlinks rule would follow it: it belongs to this user or
// to the owner of the directory it stands in. False for any other link on the way (LastError
// 5, errno EACCES); a link that leads nowhere is written itself.
bool WriteTarget(std::string_view path, std::string& target);
// The same as a name: path itself when the link may not be followed.
std::string ReplacementTarget(std::string_view path);

struct ReplaceResult {
  // kLink: a link at path that may not be followed; kLock: the lock file is not a regular
  // file; kCheck: may_install said no.
  enum class Step { kNone, kLink, kLock, kCreate, kWrite, kCheck, kInstall };
  Step failed = Step::kNone;  // the step that failed
  int error = 0;              // its errno; EWOULDBLOCK: another replacement held the lock
  // The old file's owner, group and mode (setgid and sticky bits included) are the new
  // file's; false when this user may not give them all.
  bool attributes_kept = true;
  // The new bytes equalled the old file's: nothing was written (with same_bytes_kept).
  bool unchanged = false;
  // The file put in place, with the hash of what was written.
  FileIdentity installed;
  bool ok() const { return failed == Step::kNone; }
};
// Puts what write writes into out.
using ContentWriter = std::function<bool(TextFile& out)>;

struct ReplaceOptions {
  // Temporary names in path's directory, tried in order.
  std::vector<std::string> temp_names;
  // True: whatever lies under the first name is stale and removed (never followed). False: a
  // name that is taken in any form is passed over and nothing is removed.
  bool stale_temp_removed = true;
  // Run on path right before the install; false stops it (Step::kCheck).
  std::function<bool(const std::string& path)> may_install;
  // When given, the new file is exchanged with the old one atomically (where the file system
  // can) and this looks at what came out, now under the temporary name: false puts it back
  // and stops (Step::kCheck), so a file renamed in after may_install is never lost.
  std::function<bool(const std::string& old_at)> came_out_ok;
  // Run on the old file (at path, or under the temporary name after an exchange) before it
  // goes: the place to keep a backup of it.
  std::function<void(const std::string& old_at)> keep_old;
  // A new file with the old one's bytes is not put in place; the old file stays untouched.
  bool same_bytes_kept = false;
};

// Replaces the file at path (a link followed as WriteTarget says) with what write writes.
// Under the exclusive lock of kLockFileName in the file's directory, seen by every replacement
// there of any instance (waited for up to a minute; a directory where the lock file cannot be
// made is not locked): a temporary file is created with O_CREAT | O_EXCL | O_NOFOLLOW,
// written, synced and given the old file's owner, group and mode; then the checks run and it
// is renamed over path (or exchanged with it), and the directory is synced. After a failure
// at any step path is as it was and the temporary file is gone.
ReplaceResult ReplaceFile(std::string_view path, const ContentWriter& write,
                          const ReplaceOptions& options);
// The same with one temporary name, removed first when it is there; before_install runs
// before the rename, may_install before that.
ReplaceResult ReplaceFile(std::string_view path, std::string_view temp_name,
                          const ContentWriter& write,
                          const std::function<void()>& before_install = {},
                          const std::function<bool()>& may_install = {});
// Names for a temporary file beside name that ReplaceOptions may pass over: the name with
// ".$$$", ".tmp" and ".tm" for its extension, then ".$00" to ".$99".
std::vector<std::string> TemporaryNamesFor(std::string_view name);
// Runs right before a replacement puts its file in place (the window another program could
// use); null for none.
void SetBeforeInstallHookForTesting(void (*hook)());

// --- Telling whether a file changed since it was read (see FileIdentity).

// The entry at path now, a link followed (no hash). False, with LastError set, when that
// cannot be told; a name that nothing has is an answer (exists false).
bool IdentifyFile(std::string_view path, FileIdentity& out);
// How the file at path stands against known: the same metadata is enough, unless known was
// recent; otherwise the file's bytes are hashed and compared with known's hash, so a file
// touched or rewritten with the same bytes is the same. A directory, FIFO or device in its
// place, or a file that cannot be read, is changed.
FileChange CompareWithFile(const FileIdentity& known, std::string_view path);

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

// --- The pool of 25 text-file slots.
inline constexpr int kTextSlots = 25;

// A taken slot; the slot is released (its file closed) when the holder goes.
class TextSlot {
 public:
  TextSlot() = default;
  ~TextSlot();
  TextSlot(TextSlot&& other) noexcept;
  TextSlot& operator=(TextSlot&& other) noexcept;
  TextSlot(const TextSlot&) = delete;
  TextSlot& operator=(const TextSlot&) = delete;

  explicit operator bool() const { return file_ != nullptr; }
  TextFile* operator->() const { return file_; }
  TextFile& operator*() const { return *file_; }
  TextFile* get() const { return file_; }

 private:
  friend TextSlot TakeTextSlot(std::size_t buffer_kb);
  friend void ReleaseTextSlot(TextSlot& slot);
  explicit TextSlot(TextFile* file) : file_(file) {}
  TextFile* file_ = nullptr;
};

// A free slot's file with a buffer of min(KB, 63) x 1024 bytes; an empty holder (and
// LastError 4) when all 25 slots are taken.
TextSlot TakeTextSlot(std::size_t buffer_kb);
// Names the slot's file.
void AssignTextSlot(TextFile& file, std::string_view name);
// Closes the slot's file (errors ignored) and frees the slot before the holder goes.
void ReleaseTextSlot(TextSlot& slot);
// Slots in use now.
int TextSlotsInUse();

// --- Whole directories, the full current directory, regular-file text reading and appending
// (used by the directory browser and the description files).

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

// The lines of a text file, each whole, without line ends.
struct TextLines {
  std::vector<std::string> lines;
  // The first line end of the text: CR LF, LF or CR; CR LF when the text has none.
  std::string line_end = "\r\n";
  // The text is empty or its last line ends with a line end, and there is no end-of-file
  // mark: a line appended at the end of the file starts a line of its own.
  bool appendable = true;
};
// LF, CR LF and CR end lines; a Ctrl-Z ends the text only when nothing but Ctrl-Z bytes and
// line ends follows it.
void SplitTextLines(std::string_view bytes, TextLines& out);
// The lines of a regular file. A FIFO, device or directory is refused without waiting
// (LastError 5), and so is a file larger than max_bytes (LastError 8).
bool ReadTextLines(std::string_view name, TextLines& out,
                   std::uint64_t max_bytes = std::uint64_t{64} << 20);
// The same for a file that must not be a symbolic link itself (ELOOP).
bool ReadTextLinesNoFollow(std::string_view name, TextLines& out);

// Appends bytes to an existing regular file, never waiting on a FIFO or device (those fail);
// a symbolic link is followed only as WriteTarget says. Holds the lock ReplaceFile takes in
// the directory, so an append never lands in a file that a replacement is about to put aside.
bool AppendToFile(std::string_view name, std::string_view bytes);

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
