// Free names for temporary files and directories in the configured temporary directory
// (TEMPDRIVE of the control file).
#pragma once

#include <string>

#include "base/files.h"

namespace kelmo {

// The directory TEMPDRIVE names, as a full path without a trailing "/". A value that starts
// with "%" stands for the environment variable between the first "%" and the next one (or
// the end), its value cut at the first blank; /tmp when that leaves nothing.
std::string TempDirectory();
// Where the TEMPDRIVE value comes from: the control file's settings install their reader when
// they are made. Without one, the value is "%TMPDIR%" when TMPDIR is set, else "/tmp".
using TempDriveSource = Text (*)();
void SetTempDriveSource(TempDriveSource source);

// The full path of a name nothing has yet: "_", seven letters from A to T and ".TMP", in the
// temporary directory, or in the current directory when the temporary one cannot take new
// files. Another program may take the name before it is used; to create a file there, use
// CreateTempFile instead.
std::string MakeTempFileName();
// Creates a new file under such a name, readable and writable by the owner only, in one step:
// a name taken meanwhile, by a planted link too, is skipped and never written through. The
// path is file.name(). False (LastError set) when neither directory takes a new file.
bool CreateTempFile(BinaryFile& file);
// The same for a directory of the owner's only (mode 0700); its path goes to path. One that
// is still there and empty when the program ends is removed then.
bool CreateTempDir(std::string& path);

// Draws of the letters (each 0 for "A" .. 19 for "T"), put in by tests; nullptr puts back
// the system's random source.
using TempLetterSource = unsigned (*)();
void SetTempLetterSourceForTesting(TempLetterSource source);

}  // namespace kelmo
