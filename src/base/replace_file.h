// Replacing a file as a whole and appending to one, under the lock file of its directory and
// the rule for following a symbolic link where we write; telling whether a file changed since
// it was read.
// A failure is told as base/files.h says.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_identity.h"
#include "base/text_file.h"

namespace kelmo {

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
// The options for a file of the operator's (a report, a description file) beside files that may
// be anyone's: the TemporaryNamesFor its name, and one that is there is passed over, never
// removed.
ReplaceOptions OwnTemporaryNamesFor(std::string_view path);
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

// --- Appending.

// Opens the assigned file for writing at its end, creating it when missing, and when the
// file's last line lacks its line end, the line end is written first: the first line appended
// stays a line of its own. A symbolic link is followed only as WriteTarget says.
bool OpenAppendOnFreshLine(TextFile& file);
// Appends bytes to an existing regular file, never waiting on a FIFO or device (those fail);
// a symbolic link is followed only as WriteTarget says. Holds the lock ReplaceFile takes in
// the directory, so an append never lands in a file that a replacement is about to put aside.
bool AppendToFile(std::string_view name, std::string_view bytes);

}  // namespace kelmo
