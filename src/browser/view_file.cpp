#include "browser/view_file.h"

#include <cstdlib>
#include <string>

#include "base/dir_search.h"
#include "base/directories.h"
#include "base/external.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/system.h"
#include "base/temp_files.h"
#include "browser/archive_detect.h"
#include "browser/archive_viewer.h"
#include "browser/file_names.h"
#include "console/control_file.h"
#include "console/screen.h"
#include "console/window.h"
#include "widgets/message_box.h"

namespace kelmo {

namespace {

constexpr std::size_t kShownPathMax = 50;

std::string Absolute(std::string_view path) {
  const std::string p = NativePath(path);
  if (!p.empty() && p.front() == '/') return p;
  const std::string cwd = CurrentDirectoryPath();
  if (cwd.empty()) return p;
  return cwd == "/" ? "/" + p : cwd + "/" + p;
}

// A regular file (through a link too): the viewer and the readers may read it without
// waiting on a FIFO or a device.
bool Viewable(const std::string& path) {
  const std::uint32_t attr = FileAttributes(path);
  return attr != kNoAttributes && (attr & (kAttrDirectory | kAttrSystem | kAttrVolume)) == 0;
}

// The program's own name: a quoted setting holds it inside its quotes.
std::string ProgramName(const std::string& program) {
  if (program.empty() || (program.front() != '"' && program.front() != '\'')) return program;
  const std::size_t close = program.find(program.front(), 1);
  return program.substr(1, close == std::string::npos ? std::string::npos : close - 1);
}

// The shell's own "not found" would flash past before the screen is painted again.
bool ViewerFound(const std::string& program) {
  const std::string name = ProgramName(program);
  const char* dirs = std::getenv("PATH");
  if (!name.empty() && !SearchProgram(name, dirs ? dirs : "").empty()) return true;
  ShowMessage({"Can't run the viewer", ShownPath(name, kShownPathMax).view(),
               "named by VIEWER in " + std::string(kControlFileName) + "."});
  return false;
}

void RunViewer(const std::string& path) {
  const ViewerCommand viewer = SplitViewer(Settings().viewer.view());
  if (!ViewerFound(viewer.program)) return;
  ScopedWindow screen = ScopedWindow::Plain(1, 1, ScreenColumns(), ScreenRows());
  std::string args = viewer.options;
  if (!args.empty()) args += ' ';
  args += ShellQuote(path);
  RunExternal(viewer.program, args);
}

// Every member the operator picks is extracted into a directory of our own, viewed and
// deleted; the directory goes with everything in it at the end.
void ViewArchive(const std::string& archive) {
  std::string dir;
  if (!CreateTempDir(dir)) {
    ShowNotice(UsableTempBase().empty()
                   ? NoTempDirMessage()
                   : "Can't create directory " + ShownPath(UsableTempBase(), kShownPathMax).str());
    return;
  }
  {
    KeptCurrentDirectory here;
    if (ChangeDir(dir)) {
      // Back in the archive after each member, where that member was chosen.
      ArchivePlace place;
      for (;;) {
        const std::string member = ArchiveViewerPath(archive, &place);
        if (member.empty()) break;
        const std::string extracted = dir + "/" + member;
        ViewFile(extracted);
        // Only what lies inside our own directory is ever deleted.
        if (EntryInside(dir, extracted) && Viewable(extracted)) EraseFile(extracted);
      }
    }
    here.Restore();
  }
  RemoveTree(dir);
}

}  // namespace

ViewerCommand SplitViewer(std::string_view setting) {
  const Text value = Trim(setting);
  const std::string_view v = value.view();
  if (v.empty() || v.front() == '"' || v.front() == '\'') return {std::string(v), {}};
  const std::size_t blank = v.find_first_of(" \t");
  if (blank == std::string_view::npos) return {std::string(v), {}};
  return {std::string(v.substr(0, blank)), Trim(v.substr(blank + 1)).str()};
}

void ViewFile(std::string_view path_name) {
  const std::string path = Absolute(path_name);
  if (path_name.empty() || !Viewable(path)) {
    ShowNotice("Can't open " + ShownPath(path_name, kShownPathMax).str());
    return;
  }
  KeptCurrentDirectory here;
  if (DetectArchive(path) != kNotArchive) {
    ViewArchive(path);
  } else {
    RunViewer(path);
  }
  here.Restore();
}

}  // namespace kelmo
