// The directory browser: picks one file from a directory tree, normally a file-echo area's
// directory. It lists the parent directory, the subdirectories and the files that match a
// list of masks, each file with its size and its description from DESCRIPT.ION or FILES.BBS;
// from the list the operator walks the directories, changes the masks, deletes a file or an
// empty directory, edits a description, looks at the information panel and opens archives.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/text.h"
#include "browser/coded_list.h"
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

// One line of the browser. Its text is the kind code followed by what the list shows; the
// real name on disk is kept beside it, and every action uses that.
class BrowserLine : public TextItem {
 public:
  BrowserLine(char kind, std::string real_name, bool directory, std::uint64_t size);

  char kind() const { return kind_; }
  const std::string& real_name() const { return real_name_; }
  bool directory() const { return directory_; }
  std::uint64_t size() const { return size_; }
  const std::string& field() const { return field_; }
  const std::string& description() const { return description_; }

  void SetKind(char kind);
  void SetField(std::string_view field);
  void SetDescription(std::string_view description);
  // What the list shows: the text without the kind code.
  Text Display() const;

 private:
  void Compose();
  char kind_;
  std::string real_name_;
  bool directory_;
  std::uint64_t size_;
  std::string field_;
  std::string description_;
};

class DirectoryList : public CodedList<BrowserLine> {
 public:
  DirectoryList(int xa, int ya, int xb, int yb);

  void GetEvent() override;
  void HandleEvent() override;
  std::int32_t RunAt(std::int32_t position) override;

  BrowserLine* CurrentLine() const;
  bool AddBrowserLine(std::unique_ptr<BrowserLine> line) { return AppendLine(std::move(line)); }
  // The title row as a run draws it.
  void DrawTitle();

  HelpTopic help_topic = kNoHelpTopic;
  BrowserExit exit_reason = BrowserExit::kNone;
  Text change_target;

 private:
  void EditSelected();
  void DeleteSelected();
  void EndRun(BrowserExit reason);
};

// A selection string taken apart: the directory part of its first mask (as typed, real case)
// and the masks, upper-cased, joined by commas.
struct Selection {
  std::string directory;
  Text masks;
};
Selection ParseSelection(std::string_view selection);
// True when the name matches one of the comma-separated masks: a DOS name by the 8.3 rules,
// any other name by its whole text ("*.*" matches every name).
bool NameMatchesMasks(std::string_view real, std::string_view masks);
// The list's title: directory, "/", masks; the first three characters, "..." and the end
// when longer than 74.
Text BrowserTitle(std::string_view directory, std::string_view masks);
// Fills the list for the current directory: parent line, subdirectories, matching files,
// descriptions, sorted.
void BuildBrowserLines(DirectoryList& list, std::string_view masks);

// The browser; answers the full path of the chosen file, or the empty text. The current
// directory is the same afterwards as before. Without a viewer, Enter on an archive chooses
// it as Ctrl-Enter does.
std::string DirectoryBrowser(std::string_view selection, const ArchivePicker& viewer = {});

}  // namespace kelmo
