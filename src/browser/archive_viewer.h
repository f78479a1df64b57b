// The archive viewer: lists a ZIP, ARJ, RAR, LZH or HA archive (or one of today) as a tree of
// directories and files with sizes, packing ratios and dates, lets the operator pick one file
// and extracts it. ZIP, RAR, LZH and the archives of today are unpacked in-process through
// libarchive (exactly the chosen entry); ARJ and HA, and a format whose UNPACKxxx line names
// a program, go to that external unpacker, whose output comes through a pipe.
//
// Member names come from outside: an absolute one or one with a ".." component is refused
// with a notice and never extracted. An external unpacker reads the name as a pattern, so it
// gets no archive where any member has an unsafe name (SafeForUnpacker) or shares the chosen
// one's base name; every name and path on its command line is quoted for the shell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "browser/archive_detect.h"
#include "browser/coded_list.h"
#include "browser/file_names.h"
#include "widgets/list_find.h"
#include "widgets/list_viewer.h"

namespace kelmo {

// Exit reasons of a run of the viewer's list.
enum class ArchiveExit : std::uint8_t {
  kNone,
  kRoot,  // "\": to the archive's root level
  kUp,    // ".": up one level
};

// Kind codes, the first character of every line; the list sorts by them first.
inline constexpr char kArchiveLineWayOut = '0';
inline constexpr char kArchiveLineDirectory = '1';
inline constexpr char kArchiveLineFile = '2';

// One line of the viewer: the kind code and what the list shows, and the entry it stands
// for (none on the way-out line).
class ArchiveLine : public TextItem {
 public:
  ArchiveLine(std::string_view text, const ArchiveEntry* entry) : TextItem(text), entry_(entry) {}
  const ArchiveEntry* entry() const { return entry_; }
  char kind() const { return FirstChar(); }

 private:
  const ArchiveEntry* entry_;
};

// The list of one level of the archive; one list serves every level of a viewer call.
class ArchiveList : public CodedList<ArchiveLine> {
 public:
  ArchiveList(int xa, int ya, int xb, int yb);

  void GetEvent() override;
  // "." and "\" end the run with their exit reason.
  void HandleEvent() override;
  // Sorts the lines (way out, directories, files, each by name field), then runs.
  std::int32_t RunAt(std::int32_t position) override;

  // False when there was no memory for the line.
  bool AddArchiveLine(std::string_view text, const ArchiveEntry* entry);

  HelpTopic help_topic = kNoHelpTopic;
  ArchiveExit exit_reason = ArchiveExit::kNone;

 private:
  // Ctrl-F: the find line over the names of the level shown; its last text serves every level.
  Text find_text_;
  FindIndex find_index_;
  ListFind find_{*this, find_text_, find_index_};
  void OpenFind();
  // True when the key went to the find line (or opened it).
  bool FindTook();
};

// A file line's display text: the name field, the unpacked and the packed size (grouped,
// 10 columns each, in K, M, G... where the digits do not fit), the ratio in per cent and the
// date and time. Every line is as wide as every other. The name field is padded to name_width.
Text ArchiveFileLine(std::string_view name_field, std::uint64_t unpacked, std::uint64_t packed,
                     std::uint32_t stamp, std::size_t name_width = kNameFieldWidth);
// The name field's width on the screen as wide as it is now: every column past 80 goes to it.
std::size_t ArchiveNameWidth();
// 100 - packed x 100 / unpacked, rounded; 0 for an empty file.
int PackingRatio(std::uint64_t unpacked, std::uint64_t packed);
// A packed DOS date-time as 1998-07-05 09:03:07.
Text ArchiveDateTime(std::uint32_t stamp);
// The list's title: type name and "\", the archive's name upper-cased, ":", the path inside
// the archive ("\" for the root, "\SUB" below it) and "\*.*"; a title longer than 51
// characters keeps its start up to two characters behind the colon, "..." and its end.
Text ArchiveTitle(std::string_view type, std::string_view archive, std::string_view path);

// True when the member's name may be handed to an unpacker and extracted: not empty, not
// absolute, no ".." component (with "/" or "\" as separators) and not starting with "-".
bool SafeMemberPath(std::string_view path);
// True when the name may also be handed to an external unpacker, which reads it as a
// pattern: SafeMemberPath, and no wildcard ("*", "?", "[") and no control byte.
bool SafeForUnpacker(std::string_view path);

// The overwrite question for a member that is already on disk: 'Y', 'N' or Esc (27).
char AskOverwrite(std::string_view member, std::uint64_t archive_size, std::uint64_t disk_size,
                  std::uint32_t disk_stamp, std::uint32_t archive_stamp);

// Shows the archive, lets the operator pick a file and extracts it into the current
// directory. Answers the member's path relative to the current directory (its name as the
// archive stores it, for example Sub/ReadMe.txt), or the empty text when nothing was chosen
// or extracted. ExtractionMarker() is emptied first and set when the file was extracted just
// now; a file already there with the member's date and size, or kept by "No" in the
// overwrite question, is answered without extracting.
Text ArchiveViewer(std::string_view archive);
// Where the operator chose a member: the directories down to its level (their stored names)
// and its place among the archive's files.
struct ArchivePlace {
  std::vector<std::string> dirs;
  std::uint32_t position = 0;
  bool set = false;
};

// The same without the 255-character limit of a text. With a place, the viewer opens where the
// place is set (in that directory, on that member), and a chosen member's place is kept in it.
std::string ArchiveViewerPath(std::string_view archive, ArchivePlace* place = nullptr);

// The viewer as the directory browser runs it (DirectoryBrowser's archive picker): the member
// is extracted into a fresh private directory (mode 0700) in the temporary directory, never
// beside the archive, and the answer is its full path there. That directory goes when the
// next call starts or the program ends, so the caller may view the file and delete it.
std::string BrowserArchiveViewer(std::string_view archive);

}  // namespace kelmo
