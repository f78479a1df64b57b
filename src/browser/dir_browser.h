// The directory browser: picks one file from a directory tree, normally a file-echo area's
// directory. It shows the listing of dir_listing.h: the parent directory, the subdirectories
// and the files that match a list of masks, each file with its size and its description from
// DESCRIPT.ION or FILES.BBS; from the list the operator walks the directories, finds names,
// changes the masks, deletes a file or an empty directory, edits a description, looks at the
// information panel and opens archives.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/text.h"
#include "browser/coded_list.h"
#include "browser/dir_listing.h"
#include "widgets/list_find.h"
#include "widgets/list_viewer.h"

namespace kelmo {

// Opens the archive of that name (in the current directory) and answers the file the
// operator chose from it, or nothing.
using ArchivePicker = std::function<std::string(std::string_view archive_real_name)>;

// Emptied when the browser starts; the archive viewer fills it when the file it answers was
// extracted just now (the caller may delete that file after use).
Text& ExtractionMarker();

// Exit reasons of a run of the browser's list.
enum class BrowserExit : std::uint8_t { kNone, kSelection, kChangeDir, kRefresh };

// One line of the browser, as the listing gave it. Its text is the kind code followed by what
// the list shows; the real name on disk is kept beside it, and every action uses that.
class BrowserLine : public TextItem {
 public:
  explicit BrowserLine(ListedEntry entry);

  char kind() const { return entry_.kind; }
  const std::string& real_name() const { return entry_.real_name; }
  bool directory() const { return entry_.directory; }
  std::uint64_t size() const { return entry_.size; }
  const std::string& field() const { return entry_.field; }
  const std::string& description() const { return entry_.description; }

  void SetDescription(std::string_view description);
  // What the list shows: the text without the kind code.
  Text Display() const;

 private:
  ListedEntry entry_;
};

class DirectoryList : public CodedList<BrowserLine> {
 public:
  DirectoryList(int xa, int ya, int xb, int yb);

  void GetEvent() override;
  void HandleEvent() override;
  std::int32_t RunAt(std::int32_t position) override;
  // Runs with that line selected and the bar on that row, as far as the list allows.
  std::int32_t RunAtRow(std::int32_t position, std::int16_t bar);
  // The line of that real name; 0 when there is none.
  std::int32_t PositionOf(std::string_view real_name) const;

  BrowserLine* CurrentLine() const;
  bool AddBrowserLine(std::unique_ptr<BrowserLine> line) { return AppendLine(std::move(line)); }
  // The lines are new: the next find indexes them again.
  void LinesChanged() { find_.ForgetIndex(); }
  // The title row as a run draws it.
  void DrawTitle();

  HelpTopic help_topic = kNoHelpTopic;
  BrowserExit exit_reason = BrowserExit::kNone;
  Text change_target;

 private:
  void EditSelected();
  void DeleteSelected();
  void EndRun(BrowserExit reason);
  // The find line's keys and Ctrl-F; true when the event was one.
  bool HandleFind();
  void OpenFind();
  void HandleOwnKey(KeyCode key);

  // The find of one run of the browser: its last text and its index of the names.
  Text find_text_;
  FindIndex find_index_;
  ListFind find_{*this, find_text_, find_index_};
};

// Fills the list with the listing of the current directory (ListDirectoryForBrowser).
void BuildBrowserLines(DirectoryList& list, std::string_view masks);

// Where the operator was when the browser answered a file: the caller keeps it between runs,
// so that after the file has been viewed the browser comes back to the same directory and
// line, and into the archive again when the file came from one.
struct BrowserPlace {
  std::string directory;  // in full; empty: nothing kept, the browser starts as usual
  Text masks;
  std::string line;           // the real name of the line under the bar
  std::int32_t position = 0;  // its place in the list, for when that name has gone
  std::int16_t bar_row = 1;
  std::string archive;  // the archive the file was picked from; empty for a file itself
};

// The browser; answers the full path of the chosen file, or the empty text. The current
// directory is the same afterwards as before. Without a viewer, Enter on an archive chooses
// it as Ctrl-Enter does. With a place that holds one, the browser starts there instead of in
// the selection's directory; whenever it answers a file, it fills the place in.
std::string DirectoryBrowser(std::string_view selection, const ArchivePicker& viewer = {},
                             BrowserPlace* place = nullptr);

}  // namespace kelmo
