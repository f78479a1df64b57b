// Viewing a file: an ordinary file goes to the configured viewer program (VIEWER) while the
// full-screen interface steps aside; an archive opens in the archive viewer, where each
// member the operator picks is extracted into a private temporary directory, viewed the
// same way (so archives inside archives open too) and deleted again.
#pragma once

#include <string>
#include <string_view>

#include "base/text.h"

namespace kelmo {

// Shows the file. A missing file, or one that is no regular file, is reported with
// "Can't open " and its shortened path. The current directory and the screen are the same
// afterwards as before.
void ViewFile(std::string_view path);

// The VIEWER setting taken apart: the program, and the options written behind it (the
// whole value is the program when it starts with a quote, as the command line takes it).
struct ViewerCommand {
  std::string program;
  std::string options;
};
ViewerCommand SplitViewer(std::string_view setting);

}  // namespace kelmo
