#include "browser/archive_viewer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <vector>

#include "browser/archive_modern.h"
#include "browser/dir_browser.h"
#include "browser/file_names.h"
#include "browser/message_box.h"
#include "console/color_scheme.h"
#include "console/control_file.h"
#include "console/external.h"
#include "console/files.h"
#include "console/keyboard.h"
#include "console/paths.h"
#include "console/screen.h"
#include "console/startup.h"
#include "console/status_line.h"
#include "console/system.h"
#include "console/temp_files.h"
#include "console/window.h"
#include "widgets/event.h"
#include "widgets/push_button.h"

namespace kelmo {

namespace {

constexpr std::string_view kRootWayOut = "..             Return   ";
constexpr std::string_view kLowerWayOut = "..             Up-Dir   ";
constexpr std::string_view kDirectoryTail = "   Directory";
constexpr std::size_t kTitleMax = 51;
// Longer archive names are shortened in the title and the status line.
constexpr std::size_t kShownArchiveMax = 24;
constexpr std::size_t kProgramMax = 200;
constexpr std::size_t kOptionsMax = 20;
constexpr std::size_t kShownMemberMax = 44;

std::string ViewerLabels() {
  return ZoneLabel(kKeyF1, "~F1~ help") + ZoneCode(kKeyUp) + "~\x18~|" + ZoneCode(kKeyDown) +
         "~\x19~ browse" + kLabelEnd + ZoneLabel(kKeyEnter, "~Enter~ choose") +
         ZoneLabel(kKeyEsc, "~ESC~ cancel");
}

std::string OverwriteLabels() {
  return ZoneLabel(kKeyF1, "~F1~ help") + ZoneLabel(kKeyLowerY, "~Y~ overwrite") +
         ZoneLabel(kKeyLowerN, "~N~ do not overwrite") + ZoneLabel(kKeyEsc, "~ESC~ cancel");
}

// Digits with "," between groups of three, for sizes beyond 31 bits too.
std::string Grouped(std::uint64_t n) {
  std::string digits = std::to_string(n);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) {
    digits.insert(static_cast<std::size_t>(i), ",");
  }
  return digits;
}

std::string PadLeft(std::string s, std::size_t width) {
  if (s.size() < width) s.insert(0, width - s.size(), ' ');
  return s;
}

std::string TwoDigits(unsigned v) {
  return v < 10 ? "0" + std::to_string(v) : std::to_string(v);
}

std::string BaseName(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The archive's name as the title and the status line show it.
std::string ShownArchiveName(std::string_view archive) {
  return UpperString(ShownPath(BaseName(archive), kShownArchiveMax).view());
}

// The member's name in the unpacker's and the file system's terms: RAR and LZH archives made
// on DOS separate with "\", which the unpackers of this system know as "/".
std::string MemberPath(int format, std::string_view stored) {
  std::string path(stored);
  if (format == kFormatRar || format == kFormatLzh)
    std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// Every name of one kind shows a field of its own: the usual field, then the name in its own
// case, then a numbered field.
void GiveFields(std::vector<std::pair<const ArchiveEntry*, std::string>>& lines) {
  std::unordered_map<std::string, int> seen;
  for (auto& [entry, field] : lines) {
    field = NameField(entry->stored_name(), entry->is_directory()).str();
    ++seen[field];
  }
  std::unordered_map<std::string, int> again;
  for (auto& [entry, field] : lines) {
    if (seen[field] < 2) continue;
    field = NameField(entry->stored_name(), entry->is_directory(), true).str();
    ++again[field];
  }
  unsigned number = 0;
  for (auto& [entry, field] : lines) {
    const auto it = again.find(field);
    if (it == again.end() || it->second < 2) continue;
    field = NumberedNameField(entry->stored_name(), ++number).str();
  }
}

// --- What is on disk under a member's name.

struct OnDisk {
  bool found = false;
  std::uint32_t time = 0;
  std::uint32_t size = 0;
  std::uint32_t attr = 0;
};

// The entry of exactly that name (the search compares without regard to case and takes
// wildcards, so the exact name is picked out of what it finds).
OnDisk LookUp(const std::string& path) {
  OnDisk out;
  const std::string name = BaseName(path);
  TSearchRecX rec;
  bool more = StartSearch(path, kAttrAll, rec);
  while (more && rec.name != name) more = NextMatch(rec);
  if (more) {
    out.found = true;
    out.time = rec.time;
    out.size = rec.size;
    out.attr = rec.attr;
  }
  EndSearch(rec);
  return out;
}

// What the unpacker produced for the member: the name itself, or the first entry that
// differs from it in case only, component by component (an unpacker may change the case of
// names from DOS archives). Empty when there is nothing, or only a directory.
std::string Produced(const std::string& member) {
  const OnDisk exact = LookUp(member);
  if (exact.found) return (exact.attr & kAttrDirectory) ? std::string() : member;
  std::string dir;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = member.find('/', start);
    const std::string part =
        member.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    const std::string real = part.empty() ? part : FindFileNoCase(dir, part);
    dir += real;
    if (slash == std::string::npos) break;
    dir += '/';
    start = slash + 1;
  }
  const OnDisk found = LookUp(dir);
  return found.found && !(found.attr & kAttrDirectory) ? dir : std::string();
}

std::string CurrentDir() {
  const std::string cwd = CurrentDirectoryPath();
  return cwd.empty() ? std::string(".") : cwd;
}

std::string Absolute(std::string_view path) {
  const std::string p = NativePath(path);
  if (!p.empty() && p.front() == '/') return p;
  const std::string cwd = CurrentDir();
  return cwd == "/" ? "/" + p : cwd + "/" + p;
}

// --- The reading step.

struct Reading {
  int format = kNotArchive;
  int result = kArchiveNoFormat;
  std::unique_ptr<Collection> root;
};

// The percentage, and Esc to stop (after the question). The look for a key does not wait:
// it comes every 50 headers, and the 5 ms pause of KeyAvailable would make a list of 20,000
// members take two seconds longer.
bool ReadingProgress(std::uint64_t done, std::uint64_t total) {
  ShowPercent(done, total);
  Flush();
  if (!KeyWaiting()) return false;
  return GetKey() == kKeyEsc && ConfirmAbort();
}

Reading ReadWithProgress(const std::string& archive) {
  Reading r;
  ScopedStatusLine status("Read archive " + ShownArchiveName(archive) + "...");
  const ColorScheme& c = Colors();
  ScopedWindow window = ScopedWindow::Centred(1, 1, 20, 5, c.view_window_color[1],
                                              c.view_window_color[0], SingleFrame, " Complete ");
  CentreText(2, "0%", c.view_window_color[2]);
  Flush();
  r.format = DetectArchive(archive);
  if (r.format != kNotArchive) {
    r.result = ReadArchive(r.format, archive, &r.root, &ReadingProgress);
  }
  return r;
}

std::string ReadingMessage(const Reading& r) {
  // libarchive tells why it could not read an archive of today.
  if (IsModernFormat(r.format) && r.result == kArchiveReadError && !ModernArchiveReason().empty()) {
    return WithReason("Read error", ModernArchiveReason());
  }
  switch (r.result) {
    case kArchiveReadError:
    case kArchiveNoFormat:
      return "Read error";
    case kArchiveNotFormat:
      return "File is not " + std::string(ArchiveTypeName(r.format)) + " archive type";
    case kArchiveOpenError:
      return "Open file error";
    case kArchiveNoMemory:
      return "Not enough memory";
    default:
      return "Uncown error";
  }
}

// --- The listing.

enum class Answer { kUp, kLeave, kRoot, kFile, kFailed };

struct LevelResult {
  Answer answer = Answer::kLeave;
  const ArchiveEntry* file = nullptr;
};

class Viewer {
 public:
  Viewer(std::string archive, int format, std::unique_ptr<ScopedStatusLine>& status)
      : archive_(std::move(archive)), format_(format), status_(status) {}

  LevelResult Level(const Collection& level, const std::string& path, bool root);

 private:
  bool List(const Collection& level, const std::string& path, bool root);
  ArchiveList* ListFor();

  std::string archive_;
  int format_;
  std::unique_ptr<ArchiveList> list_;
  int list_rows_ = 0;
  std::unique_ptr<ScopedStatusLine>& status_;
};

ArchiveList* Viewer::ListFor() {
  // A new terminal height gives a new list window.
  if (!list_ || list_rows_ != ScreenRows()) {
    list_.reset();
    // The labels move to the new bottom row too.
    if (list_rows_ != 0) {
      status_.reset();
      status_ = std::make_unique<ScopedStatusLine>(ViewerLabels());
    }
    list_rows_ = ScreenRows();
    list_ = std::make_unique<ArchiveList>(7, 4, 73, list_rows_ - 3);
    if (!list_->Constructed()) {
      list_.reset();
    } else {
      // A resize while the list waits for a key lays it out again at once.
      list_->SetPlacement(
          [](PanelRect& r) { SetRect(r, 7, 4, 73, std::max(ScreenRows() - 3, 5)); });
    }
  }
  return list_.get();
}

bool Viewer::List(const Collection& level, const std::string& path, bool root) {
  ArchiveList* list = ListFor();
  if (!list) return false;
  list->DestroyLines();
  list->title = ArchiveTitle(ArchiveTypeName(format_), archive_, path);
  if (!list->AddArchiveLine(
          std::string(1, kArchiveLineWayOut) + std::string(root ? kRootWayOut : kLowerWayOut),
          nullptr)) {
    return false;
  }
  std::vector<std::pair<const ArchiveEntry*, std::string>> lines;
  for (std::int32_t i = 1; i <= level.Count(); ++i) {
    const auto* e = static_cast<const ArchiveEntry*>(static_cast<Object*>(level.ItemAt(i)));
    if (e) lines.emplace_back(e, std::string());
  }
  GiveFields(lines);
  for (const auto& [entry, field] : lines) {
    Text text;
    if (entry->is_directory()) {
      std::string f = field;
      if (f.size() < kNameFieldWidth) f.append(kNameFieldWidth - f.size(), ' ');
      text = std::string(1, kArchiveLineDirectory) + f + std::string(kDirectoryTail);
    } else {
      text = std::string(1, kArchiveLineFile) +
             ArchiveFileLine(field, entry->unpacked_size(), entry->packed_size(), entry->stamp())
                 .str();
    }
    if (!list->AddArchiveLine(text.view(), entry)) return false;
  }
  return true;
}

LevelResult Viewer::Level(const Collection& level, const std::string& path, bool root) {
  std::int32_t focus = 1;
  for (;;) {
    if (!List(level, path, root)) {
      ShowNotice("Not enough memory");
      return {Answer::kFailed, nullptr};
    }
    ArchiveList& list = *list_;
    const std::int32_t answered = list.RunAt(focus);
    focus = answered;
    if (list.exit_reason == kArchiveExitUp) return {Answer::kUp, nullptr};
    if (list.exit_reason == kArchiveExitRoot) {
      if (!root) return {Answer::kRoot, nullptr};
      focus = 1;
      continue;
    }
    if (answered == 0) return {Answer::kLeave, nullptr};
    const ArchiveLine* line = list.Line(answered);
    const ArchiveEntry* entry = line ? line->entry() : nullptr;
    if (!entry) return {Answer::kUp, nullptr};
    if (!entry->is_directory()) return {Answer::kFile, entry};
    // Directory names as the title shows them: in the console's characters, upper-cased.
    const std::string shown = UpperString(DisplayName(entry->stored_name()));
    const std::string below = path == "\\" ? "\\" + shown : path + "\\" + shown;
    const LevelResult inner = Level(*entry->children(), below, false);
    switch (inner.answer) {
      case Answer::kUp:
        break;  // this level again, the bar on the directory
      case Answer::kRoot:
        if (!root) return inner;
        focus = 1;
        break;
      default:
        return inner;
    }
  }
}

// --- Extraction.

struct Unpacker {
  std::string program;
  std::string options;  // with its trailing blank
};

Unpacker UnpackerFor(int format) {
  const ControlSettings& s = Settings();
  const Text* setting = nullptr;
  switch (format) {
    case kFormatZip:
      setting = &s.unpack_zip;
      break;
    case kFormatArj:
      setting = &s.unpack_arj;
      break;
    case kFormatRar:
      setting = &s.unpack_rar;
      break;
    case kFormatLzh:
      setting = &s.unpack_lzh;
      break;
    case kFormatHa:
      setting = &s.unpack_ha;
      break;
    default:
      return {};
  }
  const CommandParts parts = SplitCommand(setting->view());
  Unpacker u;
  u.program = parts.program.str().substr(0, kProgramMax);
  u.options = (parts.arguments.str() + " ").substr(0, kOptionsMax);
  return u;
}

// An archive of today is unpacked by libarchive here, straight into the current directory
// (the viewer's private one), with the reading window's percentage and Esc.
std::string ExtractModern(const std::string& archive, int format, const ArchiveEntry& entry,
                          const std::string& member, const OnDisk& there, const std::string& cwd) {
  // "Y" in the overwrite question: the old file goes first (it is never written through).
  if (there.found && (there.attr & kAttrDirectory) == 0 && EntryInside(cwd, member)) {
    EraseFile(member);
  }
  ModernExtraction x;
  {
    ScopedStatusLine status(
        "Extract " + UpperString(ShownPath(BaseName(member), kShownMemberMax).view()) + "...");
    const ColorScheme& c = Colors();
    ScopedWindow window = ScopedWindow::Centred(1, 1, 20, 5, c.view_window_color[1],
                                                c.view_window_color[0], SingleFrame, " Complete ");
    CentreText(2, "0%", c.view_window_color[2]);
    Flush();
    x = ExtractModernMember(archive, format,
                            {entry.stored_path(), entry.stamp(), entry.unpacked_size()}, cwd,
                            &ReadingProgress);
  }
  if (!x.ok()) {
    const std::string notice = ModernExtractionNotice(x);
    if (!notice.empty()) ShowNotice(notice);
    return {};
  }
  if (!EntryInside(cwd, x.path)) return {};
  ExtractionMarker() = Text(archive);
  return x.path;
}

// Extracts the member into the current directory; answers its path there, or nothing.
std::string Extract(const std::string& archive, int format, const ArchiveEntry& entry) {
  const std::string member = MemberPath(format, entry.stored_path());
  // No unpacker reads the name of a member of today: a leading "-" is only a name there.
  const bool modern_dash = IsModernFormat(format) && !member.empty() && member.front() == '-' &&
                           SafeMemberPath("./" + member);
  if (!SafeMemberPath(member) && !modern_dash) {
    ShowNotice("Unsafe name, not extracted: " + ShownPath(member, kShownMemberMax).str());
    return {};
  }
  const std::string cwd = CurrentDir();
  const OnDisk there = LookUp(member);
  if (there.found) {
    if ((there.attr & kAttrDirectory) == 0 && there.time == entry.stamp() &&
        there.size == entry.unpacked_size()) {
      return member;
    }
    const char answer =
        AskOverwrite(member, entry.unpacked_size(), there.size, there.time, entry.stamp());
    if (answer == kAnswerCancel) return {};
    if (answer == kAnswerNo) return (there.attr & kAttrDirectory) ? std::string() : member;
  }

  if (IsModernFormat(format)) return ExtractModern(archive, format, entry, member, there, cwd);

  const Unpacker unpacker = UnpackerFor(format);
  // The environment in full: a PATH longer than a text would lose its later directories.
  const auto env = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value ? value : "");
  };
  const Text found = SearchProgram(unpacker.program, env("PATH") + ":" + env("NC"));
  if (found.empty()) {
    ShowNotice("Unpacker not found");
    return {};
  }

  std::uint16_t code = 0;
  {
    ScopedWindow screen = ScopedWindow::Plain(1, 1, kScreenColumns, ScreenRows());
    SetCurrentAttr(7);
    ClearScreen();
    TeletypeWrite("Running " + found.str() + "\r\n");
    NormalCursor();
    KeptCurrentDirectory here;
    // A stale file of that name must not be taken for the unpacker's work; nothing outside
    // the current directory is ever deleted.
    if (there.found && (there.attr & kAttrDirectory) == 0 && EntryInside(cwd, member)) {
      EraseFile(member);
    }
    const std::string args = unpacker.options + ShellQuote(archive) + " " + ShellQuote(member);
    code = RunExternal(found.view(), args);
    here.Restore();
    HideCursor();
  }
  if (code != 0) {
    ShowNotice("??? Unpacker return error (#" + std::to_string(code) + ") ???");
  }
  const std::string produced = Produced(member);
  if (produced.empty() || !EntryInside(cwd, produced)) return {};
  ExtractionMarker() = Text(archive);
  return produced;
}

// Where BrowserArchiveViewer extracted last; it goes at the next call or at exit.
std::string& LastBrowserDir() {
  static std::string dir;
  return dir;
}

void RemoveLastBrowserDir() {
  std::string& dir = LastBrowserDir();
  if (!dir.empty()) RemoveTree(dir);
  dir.clear();
}

}  // namespace

// --- ArchiveList.

ArchiveList::ArchiveList(int xa, int ya, int xb, int yb) : CodedList(xa, ya, xb, yb, "", nullptr) {
  letter_search_ignore_case = false;
}

void ArchiveList::GetEvent() {
  WaitEvent();
  // "." and "\" are the viewer's own keys even where a name begins with one.
  const KeyCode key = CurrentEvent().event_key;
  if (ScanOf(key) != 0 && (CharOf(key) == '.' || CharOf(key) == '\\')) {
    PostEvent(key, CMD_NONE);
    return;
  }
  ListViewer::GetEvent();
}

void ArchiveList::HandleEvent() {
  exit_reason = kArchiveExitNone;
  ListViewer::HandleEvent();
  const EventSlot& e = CurrentEvent();
  if (!e.event_pending || ScanOf(e.event_key) == 0) return;
  const unsigned char c = CharOf(e.event_key);
  if (c == '.' || c == '\\') {
    exit_reason = c == '.' ? kArchiveExitUp : kArchiveExitRoot;
    PostEvent(kEventDoneKey, CMD_NOTHING);
  }
}

std::int32_t ArchiveList::RunAt(std::int32_t position) {
  SortLines();
  item_count = Items() ? Items()->Count() : 0;
  help_context = help_topic;
  SetCurrent(1);
  return ListViewer::RunAt(position);
}

bool ArchiveList::AddArchiveLine(std::string_view text, const ArchiveEntry* entry) {
  std::unique_ptr<ArchiveLine> line(new (std::nothrow) ArchiveLine(text, entry));
  return line && !line->IsEmpty() && AppendLine(std::move(line));
}

// --- Line and title texts.

int PackingRatio(std::uint32_t unpacked, std::uint32_t packed) {
  if (unpacked == 0) return 0;
  const double ratio = 100.0 - static_cast<double>(packed) * 100.0 / static_cast<double>(unpacked);
  return static_cast<int>(std::lround(ratio));
}

Text ArchiveDateTime(std::uint32_t stamp) {
  const DosDateTime t = UnpackDosTime(stamp);
  return Text(std::to_string(t.year) + "-" + TwoDigits(t.month) + "-" + TwoDigits(t.day) + " " +
              TwoDigits(t.hour) + ":" + TwoDigits(t.minute) + ":" + TwoDigits(t.second));
}

Text ArchiveFileLine(std::string_view name_field, std::uint32_t unpacked, std::uint32_t packed,
                     std::uint32_t stamp) {
  std::string field(name_field);
  if (field.size() < kNameFieldWidth) field.append(kNameFieldWidth - field.size(), ' ');
  const std::string ratio = std::to_string(PackingRatio(unpacked, packed));
  std::string line = field + "  " + PadLeft(Grouped(unpacked), 10) + "   " +
                     PadLeft(Grouped(packed), 10) + " (" + ratio + "%)";
  line.append(ratio.size() >= 3 ? 0 : 3 - ratio.size(), ' ');
  line += " " + ArchiveDateTime(stamp).str();
  return Text(line);
}

Text ArchiveTitle(std::string_view type, std::string_view archive, std::string_view path) {
  const std::string head =
      // (A four-letter type name, "Rar5", keeps its "\\" too.)
      (std::string(type) + "\\").substr(0, std::max<std::size_t>(4, type.size() + 1)) +
      ShownArchiveName(archive) + ":";
  std::string title = head + std::string(path) + "\\*.*";
  for (std::size_t at; (at = title.find("\\\\")) != std::string::npos;) title.erase(at, 1);
  if (title.size() <= kTitleMax) return Text(title);
  const std::size_t keep = std::min(head.size() + 2, kTitleMax - 3);
  return Text(title.substr(0, keep) + "..." + title.substr(title.size() - (kTitleMax - 3 - keep)));
}

bool SafeMemberPath(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.front() == '\\' || path.front() == '-') {
    return false;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t sep = path.find_first_of("/\\", start);
    if (path.substr(start, sep == std::string_view::npos ? sep : sep - start) == "..") return false;
    if (sep == std::string_view::npos) return true;
    start = sep + 1;
  }
}

// --- The overwrite question.

char AskOverwrite(std::string_view member, std::uint64_t archive_size, std::uint64_t disk_size,
                  std::uint32_t disk_stamp, std::uint32_t archive_stamp) {
  ScopedFullScreen full_screen;
  ScopedStatusLine status(OverwriteLabels());
  ScopedWindow window = ScopedWindow::Centred(1, 8, 50, 17, 0x70, 0x74, SingleFrame,
                                              " File already exists. Overwrite ? ");
  CentreText(2, UpperString(ShownPath(BaseName(member), 46).view()), 0x70);
  DrawText(4, 4, "ARCHIV: " + Grouped(archive_size), 0x70);
  DrawText(4, 5, "DISK  : " + Grouped(disk_size), 0x70);
  DrawText(28, 4, ArchiveDateTime(archive_stamp), 0x70);
  DrawText(28, 5, ArchiveDateTime(disk_stamp), 0x70);
  static constexpr std::array<DialogButton, 3> kButtons{{
      {2, 7, 14, 8, "Yes", kKeyLowerY},
      {18, 7, 30, 8, "No", kKeyLowerN},
      {34, 7, 48, 8, "Cancel", kKeyEsc},
  }};
  static constexpr std::array<ScanRule, 2> kRules{
      {{LetterScan('Y'), kAnswerYes, kKeyLowerY}, {LetterScan('N'), kAnswerNo, kKeyLowerN}}};
  HelpTopic topic = kNoHelpTopic;
  const char answer = RunButtonRow(kButtons, kRules, "YN\x1B", &topic);
  status.Pop();
  window.Close();
  LastKey() = 0;
  return answer;
}

// --- The viewer.

std::string ArchiveViewerPath(std::string_view archive_name) {
  ExtractionMarker().clear();
  ScopedFullScreen full_screen;
  const std::string archive = Absolute(archive_name);
  int format = kNotArchive;
  std::unique_ptr<ArchiveEntry> chosen;
  {
    Reading reading = ReadWithProgress(archive);
    format = reading.format;
    auto status = std::make_unique<ScopedStatusLine>(ViewerLabels());
    if (reading.result != kArchiveDone || !reading.root) {
      ShowNotice(ReadingMessage(reading));
    } else {
      Viewer viewer(archive, reading.format, status);
      const LevelResult level = viewer.Level(*reading.root, "\\", true);
      // The remembered entry outlives the tree and the list.
      if (level.answer == Answer::kFile && level.file) {
        const ArchiveEntry& e = *level.file;
        chosen = ArchiveEntry::CreateFile(e.stored_name(), e.stored_path(), e.stamp(),
                                          e.unpacked_size(), e.packed_size());
        if (!chosen) ShowNotice("Not enough memory");
      }
    }
  }
  const std::string answer = chosen ? Extract(archive, format, *chosen) : std::string();
  LastKey() = 0;
  return answer;
}

Text ArchiveViewer(std::string_view archive) {
  const std::string path = ArchiveViewerPath(archive);
  // A path a text cannot hold is no answer.
  return path.size() <= Text::kMax ? Text(path) : Text();
}

std::string BrowserArchiveViewer(std::string_view archive_name) {
  static bool registered = false;
  if (!registered) {
    // Made before the step is hooked, so it is destroyed only after the step ran.
    (void)LastBrowserDir();
    RegisterExitStep(RemoveLastBrowserDir);
    registered = true;
  }
  RemoveLastBrowserDir();
  const std::string archive = Absolute(archive_name);
  std::string dir;
  if (!CreateTempDir(dir)) {
    ShowNotice(UsableTempBase().empty() ? NoTempDirMessage()
                                        : "Can't create directory " +
                                              ShownPath(UsableTempBase(), kShownMemberMax).str());
    return {};
  }
  std::string member;
  {
    KeptCurrentDirectory here;
    if (ChangeDir(dir)) member = ArchiveViewerPath(archive);
    here.Restore();
  }
  if (member.empty()) {
    RemoveTree(dir);
    return {};
  }
  LastBrowserDir() = dir;
  return dir + "/" + member;
}

}  // namespace kelmo
