// Free names for temporary files and directories in the configured temporary directory
// (TEMPDRIVE of the control file).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/binary_file.h"
#include "base/text.h"

namespace kelmo {

// The directory TEMPDRIVE names, as a full path without a trailing "/". A value that starts
// with "%" stands for the environment variable between the first "%" and the next one (or
// the end), its value cut at the first blank; /tmp when that leaves nothing.
std::string TempDirectory();
// Where the TEMPDRIVE value comes from: the control file's settings install their reader when
// they are made. Without one, the value is "%TMPDIR%" when TMPDIR is set, else "/tmp".
using TempDriveSource = Text (*)();
void SetTempDriveSource(TempDriveSource source);

// Where private directories and temporary files go: the first of TEMPDRIVE, TMPDIR and
// /tmp that is a full path (not too long for the names below it) to a directory that takes
// new entries; never the current directory, which is often an area directory. The
// candidates in that order, and the first usable one (empty when none is).
std::vector<std::string> TempBaseCandidates();
std::string UsableTempBase();
// What to tell the operator when no candidate takes a private directory.
std::string NoTempDirMessage();

// The full path of a name nothing has yet: "_", seven letters from A to T and ".TMP", in the
// usable temporary directory; empty when there is none. Another program may take the name
// before it is used; to create a file there, use CreateTempFile instead.
std::string MakeTempFileName();
// Creates a new file under such a name, readable and writable by the owner only, in one step:
// a name taken meanwhile, by a planted link too, is skipped and never written through. The
// path is file.name(). False (LastError set) when no candidate takes a new file.
bool CreateTempFile(BinaryFile& file);
// The same for a directory of the owner's only (mode 0700), with a marker naming this
// process; its path goes to path. It goes with all it holds on every way out of the program,
// a terminating signal or a crash too, unless its user removed it before.
bool CreateTempDir(std::string& path);
// Whether path names an entry inside one of the private directories this run made.
bool InsidePrivateTempDir(std::string_view path);
// Removes the private directories earlier runs left in the candidates (killed outright, or
// the machine went down) that are provably theirs: ours by owner and rights, with a marker
// whose process has ended. Answers how many went.
int RemoveStaleTempDirs();

// Draws of the letters (each 0 for "A" .. 19 for "T"), put in by tests; nullptr puts back
// the system's random source.
using TempLetterSource = unsigned (*)();
void SetTempLetterSourceForTesting(TempLetterSource source);
// Another directory in the place of /tmp (tests; the text must outlive its use); empty puts
// /tmp back.
void SetLastResortTempDirForTesting(std::string_view dir);

}  // namespace kelmo
