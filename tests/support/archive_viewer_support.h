// The fixture of the archive viewer's tests: the memory console with the screen recorded, a
// TEMPDRIVE of its own and a recording viewer that logs the argument it was started with and
// the bytes of that file.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/directories.h"
#include "browser/archive_viewer.h"
#include "browser/dir_browser.h"
#include "browser/view_file.h"
#include "console/control_file.h"
#include "support/file_tree.h"
#include "support/list_screen_test.h"
#include "support/test_support.h"

namespace kelmo::test {

// What the recording viewer saw: the argument it was started with and the bytes of that file.
struct Viewed {
  std::string arg;
  std::string bytes;
  bool operator==(const Viewed&) const = default;
};

class ArchiveViewerTest : public ListScreenTest {
 protected:
  // Starts the console and the settings, with the recording viewer as VIEWER.
  void StartViewer(int rows, ListShot (*capture)(), void (*also_on_key)() = nullptr) {
    StartScreen(rows, capture, also_on_key);
    ResetControlSettings();
    MutableSettings().temp_drive = Text(tmp_.path());
    viewer_log_ = tools_.File("viewed.log");
    tools_.Write("viewer.sh", "#!/bin/sh\nprintf 'ARG %s\\n' \"$1\" >> '" + viewer_log_ +
                                  "'\ncat -- \"$1\" >> '" + viewer_log_ +
                                  "'\nprintf '\\n--END--\\n' >> '" + viewer_log_ + "'\n");
    chmod(tools_.File("viewer.sh").c_str(), 0755);
    MutableSettings().viewer = Text(tools_.File("viewer.sh"));
    ExtractionMarker().clear();
  }
  void StopViewer() {
    StopScreen();
    ResetControlSettings();
  }

  // Fails in CI, and skips elsewhere saying so, when one of the tools is missing.
  static bool NeedTools(std::initializer_list<std::string_view> tools, std::string_view which) {
    return RequireTool(tools, which);
  }

  void ExpectScriptUsed() { ListScreenTest::ExpectScriptUsed("viewer"); }

  // ViewFile from here_: the current directory and here_ are the same afterwards and the
  // private directories are gone.
  void ViewWhole(const std::string& path) {
    InDir in(here_.path());
    const auto before = TreeOf(here_.path());
    ViewFile(path);
    ExpectScriptUsed();
    EXPECT_EQ(CurrentDirectoryPath(), std::filesystem::canonical(here_.path()).string());
    EXPECT_EQ(TreeOf(here_.path()), before);
    EXPECT_TRUE(TreeOf(tmp_.path()).empty()) << "extracted files were left behind";
  }

  // The directory browser on work_, run from here_ with the archive viewer as its picker; the
  // file picked, which must be Docs/Note.txt holding "note" in a private
  // directory under TEMPDRIVE. Empty when it is not.
  std::string PickNoteInBrowser() {
    std::string chosen;
    {
      InDir in(here_.path());
      chosen = DirectoryBrowser(work_.path() + "/", BrowserArchiveViewer);
    }
    ExpectScriptUsed();
    EXPECT_TRUE(chosen.starts_with(tmp_.path() + "/_")) << chosen;
    EXPECT_TRUE(chosen.ends_with("/Docs/Note.txt")) << chosen;
    if (!chosen.starts_with(tmp_.path() + "/_")) return {};
    EXPECT_EQ(ReadFile(chosen), "note");
    EXPECT_FALSE(ExtractionMarker().empty());
    return chosen;
  }

  // Every start of the recording viewer, in order.
  std::vector<Viewed> ViewerSaw() const {
    std::vector<Viewed> out;
    if (!std::filesystem::exists(viewer_log_)) return out;
    const std::string log = ReadFile(viewer_log_);
    std::size_t pos = 0;
    while (pos < log.size()) {
      const std::size_t eol = log.find('\n', pos);
      const std::size_t end = log.find("\n--END--\n", eol);
      if (eol == std::string::npos || end == std::string::npos) break;
      out.push_back({log.substr(pos + 4, eol - pos - 4), log.substr(eol + 1, end - eol - 1)});
      pos = end + 9;
    }
    return out;
  }

  ScratchDir work_;   // the archives
  ScratchDir here_;   // the current directory of the calls
  ScratchDir tmp_;    // TEMPDRIVE
  ScratchDir tools_;  // the recording viewer and the fake unpackers
  std::string viewer_log_;
};

}  // namespace kelmo::test
