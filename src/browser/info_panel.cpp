/*
 * Shows a window with memory, disk and directory figures and waits for a key. ShowInformation
 * first works out the width and the rows a long name needs, because the window is opened at its
 * final size, and then fills fixed rows from top to bottom. The directory is listed anew for each
 * display, and only when the disk size could be read.
 */
#include "browser/info_panel.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/collection.h"
#include "base/dir_search.h"
#include "base/directories.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/system.h"
#include "browser/file_names.h"
#include "console/color_scheme.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/status_line.h"
#include "console/window.h"

namespace kelmo {

namespace {

constexpr std::size_t kPathShown = 65;
constexpr int kMaxWidth = 78;

std::string CurrentPath() {
  std::string path = CurrentDirectoryPath();
  // The path ends in one slash even for the root, which lets IsRoot compare with "/" alone. An
  // empty answer becomes "/" too.
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

bool IsRoot(std::string_view path) {
  return path == "/";
}

// The drive letter of a DOS path; none on this system.
char DriveLetter(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') return static_cast<char>(UpperChar(path[0]));
  return 0;
}

// The name cut into pieces of at most width columns.
std::vector<std::string> Wrapped(const std::string& shown, std::size_t width) {
  std::vector<std::string> rows;
  // An empty text gives no rows. The width must be above 0 or the loop would not advance; the
  // caller passes at least 36.
  for (std::size_t at = 0; at < shown.size(); at += width) rows.push_back(shown.substr(at, width));
  return rows;
}

}  // namespace

Text GroupedBytes(std::uint64_t n) {
  return Text(GroupedSize(n));
}

DirectoryFigures CountCurrentDirectory() {
  DirectoryFigures figures;
  std::vector<DirectoryEntry> entries;
  ListDirectory({}, entries);
  for (const DirectoryEntry& e : entries) {
    if (e.attr & kAttrDirectory) {
      ++figures.directories;
    } else if (!(e.attr & kAttrVolume)) {
      ++figures.files;
      figures.bytes += e.size;
    }
  }
  // The parent counts as a directory: two subdirectories below a directory other than the root
  // give 3.
  if (!IsRoot(CurrentPath())) ++figures.directories;
  return figures;
}

void ShowInformation(std::string_view selected_name) {
  ScopedFullScreen full_screen;
  ScopedStatusLine status(ZoneCode(kKeyEsc) + "Press ~any key~ to continue" + kLabelEnd);
  const std::string path = CurrentPath();
  const Text shown_path = ShownPath(path, kPathShown);

  // A name the browser's field cannot show whole is shown here, over as many rows as it needs.
  std::vector<std::string> name_rows;
  int width = std::max(static_cast<int>(shown_path.size()) + 8, 40);
  if (!selected_name.empty()) {
    const std::string shown_name = DisplayName(selected_name);
    // The test is the 8.3 form, not the length, so a short name such as ".profile" gets its own
    // rows as well.
    if (!IsDosName(shown_name)) {
      // The path has at most 65 columns, so width is at most 73 here and stays below kMaxWidth, as
      // clamp requires. A name of 100 characters gives width 78 and rows of 74 and 26.
      width = std::clamp(static_cast<int>(shown_name.size()) + 6, width, kMaxWidth);
      name_rows = Wrapped(shown_name, static_cast<std::size_t>(width - 4));
      // The window takes 20 rows besides those of the name, and one screen row stays free. On 25
      // rows this leaves 4 for the name; the rest is dropped.
      const int room = std::max(ScreenRows() - 1 - 20, 1);
      if (static_cast<int>(name_rows.size()) > room)
        name_rows.resize(static_cast<std::size_t>(room));
    }
  }
  // One row for the heading and one for each piece of the name.
  const int extra = name_rows.empty() ? 0 : static_cast<int>(name_rows.size()) + 1;

  const auto& colours = Colors().view_window_color;
  const Attribute text_attr = colours[2];
  const Attribute heading_attr = colours[3];
  ScopedWindow window = ScopedWindow::Centred(1, 1, width, 19 + extra, colours[1], colours[0],
                                              DoubleFrame, " Information ");
  if (window.Saved()) {
    CentreText(2, "Memory", heading_attr);
    CentreText(3, GroupedBytes(StartMemory()) + " bytes total", text_attr);
    CentreText(4, GroupedBytes(AvailableMemory()) + " bytes free", text_attr);
    Text disk("Current disk");
    if (const char letter = DriveLetter(path)) {
      disk += ' ';
      disk += letter;
      disk += ':';
      if (NetDriveList().contains(std::string_view(&letter, 1))) disk += " (network)";
    }
    CentreText(6, disk, heading_attr);
    const std::int64_t size = DiskSizeBytes(0);
    const std::int64_t free = DiskFreeBytes(0);
    if (size < 0) {
      CentreText(9, "Drive not ready", text_attr);
    } else {
      const auto total = static_cast<std::uint64_t>(size);
      // A negative free figure becomes 0 before the cast, which would otherwise make it a huge
      // number.
      const auto avail = static_cast<std::uint64_t>(std::max<std::int64_t>(free, 0));
      CentreText(7, "No volume label", text_attr);
      CentreText(8, GroupedBytes(total) + " bytes total", text_attr);
      CentreText(9, GroupedBytes(avail) + " bytes free", text_attr);
      // Total and free come from separate calls; should free be the larger, 0 is shown instead of
      // a wrapped difference.
      CentreText(10, GroupedBytes(total >= avail ? total - avail : 0) + " bytes used", text_attr);
      CentreText(12, "Current directory", heading_attr);
      CentreText(13, shown_path, text_attr);
      const DirectoryFigures figures = CountCurrentDirectory();
      TitleLine(14, GroupedDecimal(figures.directories) + " directories", text_attr);
      TitleLine(15, GroupedDecimal(figures.files) + " files", text_attr);
      TitleLine(16, GroupedBytes(figures.bytes) + " bytes used", text_attr);
    }
    if (!name_rows.empty()) {
      CentreText(18, "Selected name", heading_attr);
      for (std::size_t i = 0; i < name_rows.size(); ++i) {
        CentreText(19 + static_cast<int>(i), name_rows[i], text_attr);
      }
    }
    GetKey();
  }
  window.Close();
  status.Pop();
  // The key that ended the panel is not left behind in LastKey for the caller.
  LastKey() = 0;
}

}  // namespace kelmo
