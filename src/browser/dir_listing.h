// What the directory browser lists, apart from the list that shows it: a directory and a
// set of masks give the lines, each with its name field, size and description, in the
// order the list shows them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace kelmo {

// One line of the browser: its kind code (which orders the lines and says where the
// description came from), the real name on disk, and what the list shows.
struct ListedEntry {
  char kind = 0;
  std::string real_name;
  bool directory = false;
  std::uint64_t size = 0;
  std::string field;  // the name field, unique among the lines of its sort
  std::string description;
  std::string text;  // ListedText of the line as listed
};

// The text a line sorts and shows by: the kind code, then the name field, size or
// "Directory", and " - " with the description (cut to a Text).
std::string ListedText(const ListedEntry& e);

struct DirectoryListing {
  Text title;
  std::vector<ListedEntry> lines;  // in the list's order
};

// The listing of dir (empty: the current directory) for the comma-separated masks: the drive
// lines, the parent line unless dir is the root, the subdirectories whose names do not begin
// with ".", and the files that match the masks, are neither hidden nor empty nor anything
// but regular files; descriptions from DESCRIPT.ION, then FILES.BBS; sorted by their texts.
// Only the files the masks keep are asked for their sizes.
DirectoryListing ListDirectoryForBrowser(std::string_view dir, std::string_view masks);

// A selection string taken apart: the directory part of its first mask (as typed, real case)
// and the masks, upper-cased, joined by commas.
struct Selection {
  std::string directory;
  Text masks;
};
Selection ParseSelection(std::string_view selection);
// The selection as the selection dialog leaves it: blanks removed and masks lower-cased; a
// directory typed in front of the first mask keeps its own characters; "*.*" for nothing.
Text EditedSelection(std::string_view typed);
// True when the name matches one of the comma-separated masks: a DOS name by the 8.3 rules,
// any other name by its whole text ("*.*" matches every name).
bool NameMatchesMasks(std::string_view real, std::string_view masks);
// The list's title: directory, "/", masks; the first three characters, "..." and the end
// when longer than 74.
Text BrowserTitle(std::string_view directory, std::string_view masks);

}  // namespace kelmo
