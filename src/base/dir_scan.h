// A directory listing that asks the disk only about the entries its caller keeps: the kind
// the directory itself records is enough to keep or drop an entry, so a file the caller
// drops by its name is never stat()ed, nor is a subdirectory.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "base/dir_search.h"
#include "base/directories.h"
#include "base/files.h"

namespace kelmo {

// Answers whether an entry is wanted, from its name and whether it is a directory (a symbolic
// link counts as what it points to).
using EntryWanted = std::function<bool(std::string_view name, bool directory)>;

// The wanted entries of dir (empty: the current directory) except "." and "..", in byte order
// of the names, as ListDirectory gives them: a directory's size is 0; a regular file has its
// size and kAttrReadOnly when no one may write it; anything else (a FIFO, a device, a dangling
// link) is a system entry; a name beginning with "." is hidden. False (LastError set) when the
// directory cannot be read.
bool ScanDirectory(std::string_view dir, const EntryWanted& wanted,
                   std::vector<DirectoryEntry>& out);

}  // namespace kelmo
