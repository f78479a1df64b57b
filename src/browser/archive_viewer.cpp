#include "browser/archive_viewer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <vector>

#include "base/dir_search.h"
#include "base/directories.h"
#include "base/external.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/system.h"
#include "base/temp_files.h"
#include "browser/archive_modern.h"
#include "browser/dir_browser.h"
#include "browser/file_names.h"
#include "console/color_scheme.h"
#include "console/control_file.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/startup.h"
#include "console/status_line.h"
#include "console/window.h"
#include "widgets/event.h"
#include "widgets/message_box.h"
#include "widgets/push_button.h"

namespace kelmo {

namespace {

constexpr std::string_view kRootWayOut = "..             Return   ";
constexpr std::string_view kLowerWayOut = "..             Up-Dir   ";
constexpr std::string_view kDirectoryTail = "   Directory";
constexpr std::string_view kUnsafeTail = "   Unsafe name";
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

// The size columns of a file line; the question's figures have room up to its dates.
constexpr std::size_t kSizeColumn = 10;
constexpr std::size_t kQuestionSizeMax = 15;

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

// A ".." component of a hostile archive names its own level, never the parent: marked so it
// is not taken for the way out.
constexpr std::string_view kUnsafeMark = "<..>";
bool UnsafeComponent(const ArchiveEntry& entry) {
  return entry.stored_name() == "..";
}

// Every name of one kind shows a field of its own: the usual field, then the name in its own
// case, then a numbered field.
// The text of an entry's line with its name field.
Text EntryLine(const ArchiveEntry& entry, const std::string& field, std::size_t width) {
  if (entry.is_directory()) {
    std::string f = field;
    if (f.size() < width) f.append(width - f.size(), ' ');
    return Text(std::string(1, kArchiveLineDirectory) + f +
                std::string(UnsafeComponent(entry) ? kUnsafeTail : kDirectoryTail));
  }
  return Text(std::string(1, kArchiveLineFile) + ArchiveFileLine(field, entry.unpacked_size(),
                                                                 entry.packed_size(), entry.stamp(),
                                                                 width)
                                                     .str());
}

void GiveFields(std::vector<std::pair<const ArchiveEntry*, std::string>>& lines,
                std::size_t width) {
  const auto field_of = [width](const ArchiveEntry& e, bool own_case) {
    if (UnsafeComponent(e)) return std::string(kUnsafeMark);
    return NameField(e.stored_name(), e.is_directory(), own_case, width).str();
  };
  std::unordered_map<std::string, int> seen;
  for (auto& [entry, field] : lines) {
    field = field_of(*entry, false);
    ++seen[field];
  }
  std::unordered_map<std::string, int> again;
  for (auto& [entry, field] : lines) {
    if (seen[field] < 2) continue;
    field = field_of(*entry, true);
    ++again[field];
  }
  unsigned number = 0;
  for (auto& [entry, field] : lines) {
    const auto it = again.find(field);
    if (it == again.end() || it->second < 2) continue;
    ++number;
    field = UnsafeComponent(*entry) ? std::string(kUnsafeMark) + std::to_string(number)
                                    : NumberedNameField(entry->stored_name(), number, width).str();
  }
}

// --- What is on disk under a member's name.

struct OnDisk {
  bool found = false;
  std::uint32_t time = 0;
  std::uint64_t size = 0;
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
  ArchiveStatus result = ArchiveResult::kNoFormat;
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
  ArchiveListing listing = ListArchive(archive, &ReadingProgress);
  r.format = listing.format;
  r.result = std::move(listing.status);
  r.root = std::move(listing.root);
  return r;
}

std::string ReadingMessage(const Reading& r) {
  switch (r.result.code) {
    case ArchiveResult::kReadError:
      return WithReason("Read error", r.result.reason);
    case ArchiveResult::kNoFormat:
      return "Read error";
    case ArchiveResult::kNotFormat:
      return "File is not " + std::string(ArchiveTypeName(r.format)) + " archive type";
    case ArchiveResult::kOpenError:
      return "Open file error";
    case ArchiveResult::kNoMemory:
      return "Not enough memory";
    default:
      return "Unknown error";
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
  // place: where to open (when set) and, once a file is chosen, where it was chosen.
  Viewer(std::string archive, int format, std::unique_ptr<ScopedStatusLine>& status,
         ArchivePlace* place)
      : archive_(std::move(archive)), format_(format), status_(status), place_(place) {
    resuming_ = place_ && place_->set;
  }

  LevelResult Level(const Collection& level, const std::string& path, bool root);

 private:
  bool List(const Collection& level, const std::string& path, bool root);
  // The lines of the list again with name fields for the width of the screen now.
  static void FitNames(ArchiveList& list);
  ArchiveList* ListFor();
  // Where a kept place puts the bar on this level, and whether it goes on down from there.
  std::int32_t ResumeAt(bool& descend);
  void Chosen(const ArchiveEntry& file);

  std::string archive_;
  int format_;
  std::unique_ptr<ArchiveList> list_;
  int list_rows_ = 0;
  int list_columns_ = 0;
  std::unique_ptr<ScopedStatusLine>& status_;
  ArchivePlace* place_;
  bool resuming_ = false;
  // The stored names of the directories down to the level shown.
  std::vector<std::string> trail_;
};

std::int32_t Viewer::ResumeAt(bool& descend) {
  descend = false;
  ArchiveList& list = *list_;
  // The lines in the order the list shows them.
  list.SortLines();
  const std::size_t depth = trail_.size();
  const bool deeper = depth < place_->dirs.size();
  const std::int32_t count = list.Items() ? list.Items()->Count() : 0;
  for (std::int32_t i = 1; i <= count; ++i) {
    const ArchiveLine* line = list.Line(i);
    const ArchiveEntry* e = line ? line->entry() : nullptr;
    if (!e) continue;
    if (deeper ? e->is_directory() && e->stored_name() == place_->dirs[depth]
               : !e->is_directory() && e->position() == place_->position) {
      descend = deeper;
      if (!deeper) resuming_ = false;
      return i;
    }
  }
  // The archive changed since: the level as it is, from its first line.
  resuming_ = false;
  return 1;
}

void Viewer::Chosen(const ArchiveEntry& file) {
  if (!place_) return;
  place_->dirs = trail_;
  place_->position = file.position();
  place_->set = true;
}

ArchiveList* Viewer::ListFor() {
  // A new terminal size gives a new list window; a wider one has a wider name column.
  if (!list_ || list_rows_ != ScreenRows() || list_columns_ != ScreenColumns()) {
    list_.reset();
    // The labels move to the new bottom row too.
    if (list_rows_ != 0) {
      status_.reset();
      status_ = std::make_unique<ScopedStatusLine>(ViewerLabels());
    }
    list_rows_ = ScreenRows();
    list_columns_ = ScreenColumns();
    list_ = std::make_unique<ArchiveList>(7, 4, list_columns_ - 7, list_rows_ - 3);
    if (!list_->Constructed()) {
      list_.reset();
    } else {
      // A resize while the list waits for a key lays it out again at once.
      list_->SetPlacement([this](PanelRect& r) {
        SetRect(r, 7, 4, ScreenColumns() - 7, std::max(ScreenRows() - 3, 5));
        // The names fit the new width at once, not only at the next listing.
        if (list_) FitNames(*list_);
      });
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
  const std::size_t width = ArchiveNameWidth();
  GiveFields(lines, width);
  for (const auto& [entry, field] : lines) {
    if (!list->AddArchiveLine(EntryLine(*entry, field, width).view(), entry)) return false;
  }
  return true;
}

void Viewer::FitNames(ArchiveList& list) {
  const std::size_t width = ArchiveNameWidth();
  std::vector<std::pair<const ArchiveEntry*, std::string>> lines;
  std::vector<ArchiveLine*> shown;
  for (std::int32_t i = 1; i <= list.item_count; ++i) {
    ArchiveLine* line = list.Line(i);
    if (!line || !line->entry()) continue;
    lines.emplace_back(line->entry(), std::string());
    shown.push_back(line);
  }
  GiveFields(lines, width);
  for (std::size_t i = 0; i < lines.size(); ++i)
    shown[i]->SetText(EntryLine(*lines[i].first, lines[i].second, width).view());
}

LevelResult Viewer::Level(const Collection& level, const std::string& path, bool root) {
  std::int32_t focus = 1;
  for (;;) {
    if (!List(level, path, root)) {
      ShowNotice("Not enough memory");
      return {Answer::kFailed, nullptr};
    }
    ArchiveList& list = *list_;
    bool descend = false;
    if (resuming_) focus = ResumeAt(descend);
    const std::int32_t answered = descend ? focus : list.RunAt(focus);
    if (descend) list.exit_reason = ArchiveExit::kNone;
    focus = answered;
    if (list.exit_reason == ArchiveExit::kUp) return {Answer::kUp, nullptr};
    if (list.exit_reason == ArchiveExit::kRoot) {
      if (!root) return {Answer::kRoot, nullptr};
      focus = 1;
      continue;
    }
    if (answered == 0) return {Answer::kLeave, nullptr};
    const ArchiveLine* line = list.Line(answered);
    const ArchiveEntry* entry = line ? line->entry() : nullptr;
    if (!entry) return {Answer::kUp, nullptr};
    if (!entry->is_directory()) {
      Chosen(*entry);
      return {Answer::kFile, entry};
    }
    // Directory names as the title shows them: in the console's characters, upper-cased.
    const std::string shown = UnsafeComponent(*entry)
                                  ? std::string(kUnsafeMark)
                                  : UpperString(DisplayName(entry->stored_name()));
    const std::string below = path == "\\" ? "\\" + shown : path + "\\" + shown;
    trail_.emplace_back(entry->stored_name());
    const LevelResult inner = Level(*entry->children(), below, false);
    trail_.pop_back();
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
  std::string_view keyword;
};

std::string_view KeywordOf(int format) {
  switch (format) {
    case kFormatZip:
      return "UNPACKZIP";
    case kFormatArj:
      return "UNPACKARJ";
    case kFormatRar:
      return "UNPACKRAR";
    case kFormatLzh:
      return "UNPACKLZH";
    case kFormatHa:
      return "UNPACKHA";
    default:
      return {};
  }
}

const Text* SettingOf(int format) {
  const ControlSettings& s = Settings();
  switch (format) {
    case kFormatZip:
      return &s.unpack_zip;
    case kFormatArj:
      return &s.unpack_arj;
    case kFormatRar:
      return &s.unpack_rar;
    case kFormatLzh:
      return &s.unpack_lzh;
    case kFormatHa:
      return &s.unpack_ha;
    default:
      return nullptr;
  }
}

Unpacker UnpackerOf(std::string_view setting, std::string_view keyword) {
  const CommandParts parts = SplitCommand(setting);
  Unpacker u;
  u.program = parts.program.str().substr(0, kProgramMax);
  u.options = (parts.arguments.str() + " ").substr(0, kOptionsMax);
  u.keyword = keyword;
  return u;
}

// The unpacker the control file names for the format; no program means the in-process one.
Unpacker UnpackerFor(int format) {
  const Text* setting = SettingOf(format);
  return setting ? UnpackerOf(setting->view(), KeywordOf(format)) : Unpacker{};
}

// Where libarchive cannot unpack a member of an older format (an old RAR method), the usual
// tool of this system is tried, under the same rules as any external unpacker.
Unpacker FallbackUnpacker(int format) {
  const char sep = kCommandSeparator;
  switch (format) {
    case kFormatZip:
      return UnpackerOf(std::string("unzip") + sep + "-o", KeywordOf(format));
    case kFormatRar:
      return UnpackerOf(std::string("unrar") + sep + "x -y", KeywordOf(format));
    case kFormatLzh:
      return UnpackerOf(std::string("lha") + sep + "x", KeywordOf(format));
    default:
      return {};
  }
}

bool UnsafeByte(unsigned char c) {
  return c < 0x20 || c == 0x7F || c == '*' || c == '?' || c == '[';
}

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The first member that makes the archive unfit for an external unpacker: an unsafe name,
// or, for a chosen name without a directory (which arj matches against the base name of
// every member), another file of that base name in any case. Files are named before the
// directories that hold them. Empty when there is none.
std::string RefusedMember(const Collection& level, int format, const ArchiveEntry& chosen) {
  const bool bare = chosen.stored_path().find_first_of("/\\") == std::string::npos;
  const std::string chosen_base = LowerAscii(chosen.stored_name());
  const auto entry_at = [&](std::int32_t i) {
    return static_cast<const ArchiveEntry*>(static_cast<Object*>(level.ItemAt(i)));
  };
  for (std::int32_t i = 1; i <= level.Count(); ++i) {
    const ArchiveEntry* e = entry_at(i);
    if (!e || e->is_directory()) continue;
    const std::string path = MemberPath(format, e->stored_path());
    if (!SafeForUnpacker(path)) return path;
    const bool same =
        e->stored_path() == chosen.stored_path() && e->occurrence() == chosen.occurrence();
    if (bare && !same && LowerAscii(e->stored_name()) == chosen_base) return path;
  }
  for (std::int32_t i = 1; i <= level.Count(); ++i) {
    const ArchiveEntry* e = entry_at(i);
    if (!e || !e->is_directory()) continue;
    const std::string below = RefusedMember(*e->children(), format, chosen);
    if (!below.empty()) return below;
    const std::string_view name = e->stored_name();
    const bool unsafe = std::any_of(
        name.begin(), name.end(), [](char c) { return UnsafeByte(static_cast<unsigned char>(c)); });
    if (name == ".." || unsafe) return std::string(name);
  }
  return {};
}

// The archive's members are listed in the reading step's window, so any member libarchive
// unpacks is extracted with its percentage and Esc.
ModernExtraction ExtractInProcess(const std::string& archive, int format, const ArchiveEntry& entry,
                                  const std::string& member, const std::string& cwd) {
  ScopedStatusLine status("Extract " +
                          UpperString(ShownPath(BaseName(member), kShownMemberMax).view()) + "...");
  const ColorScheme& c = Colors();
  ScopedWindow window = ScopedWindow::Centred(1, 1, 20, 5, c.view_window_color[1],
                                              c.view_window_color[0], SingleFrame, " Complete ");
  CentreText(2, "0%", c.view_window_color[2]);
  Flush();
  return ExtractModernMember(archive, format,
                             {std::string(entry.stored_path()), entry.stamp(),
                              entry.unpacked_size(), entry.occurrence(), entry.position()},
                             cwd, &ReadingProgress);
}

// The unpacker's output on the cleared screen: through the screen's cells, where a control
// byte is only a glyph.
void ShowUnpackerOutput(std::string_view piece) {
  std::string text;
  for (const char c : piece) {
    if (c == '\n') text += '\r';
    text += c;
  }
  TeletypeWrite(text);
}

void ShowUnpackerFailure(std::uint16_t code, const std::string& output) {
  const std::string head = "??? Unpacker return error (#" + std::to_string(code) + ") ???";
  const std::string tail = LastLines(output, 3);
  if (tail.empty()) {
    ShowNotice(head);
    return;
  }
  const std::string shown = ShownPath(tail, 66).str();
  const std::array<std::string_view, 2> lines{head, shown};
  ShowMessage(lines);
}

struct Pick {
  std::string archive;
  int format = kNotArchive;
  std::string member;
  std::string cwd;
  OnDisk there;
  std::string refused;  // RefusedMember
};

std::string ExtractExternal(const Pick& p, const Unpacker& unpacker) {
  if (!p.refused.empty()) {
    ShowNotice("Unsafe archive, not extracted: " + ShownPath(p.refused, kShownMemberMax).str());
    return {};
  }
  // The environment in full: a PATH longer than a text would lose its later directories.
  const auto env = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value ? value : "");
  };
  const Text found = SearchProgram(unpacker.program, env("PATH") + ":" + env("NC"));
  if (found.empty()) {
    ShowNotice("Unpacker not found: " + ShownPath(unpacker.program, 30).str() + " (" +
               std::string(unpacker.keyword) + ")");
    return {};
  }
  PipedRun run;
  {
    ScopedWindow screen = ScopedWindow::Plain(1, 1, ScreenColumns(), ScreenRows());
    SetCurrentAttr(7);
    ClearScreen();
    TeletypeWrite("Running " + found.str() + "\r\n");
    KeptCurrentDirectory here;
    // A stale file of that name must not be taken for the unpacker's work; nothing outside
    // the current directory is ever deleted.
    if (p.there.found && (p.there.attr & kAttrDirectory) == 0 && EntryInside(p.cwd, p.member)) {
      EraseFile(p.member);
    }
    const std::string args = unpacker.options + ShellQuote(p.archive) + " " + ShellQuote(p.member);
    run = RunExternalPiped(found.view(), args, &ShowUnpackerOutput);
    here.Restore();
  }
  if (run.code != 0) ShowUnpackerFailure(run.code, run.tail);
  const std::string produced = Produced(p.member);
  if (produced.empty() || !EntryInside(p.cwd, produced)) return {};
  ExtractionMarker() = Text(p.archive);
  return produced;
}

// The in-process unpacker; an older format it cannot unpack goes to the usual tool.
std::string ExtractWithLibarchive(const Pick& p, const ArchiveEntry& entry) {
  // "Y" in the overwrite question: the old file goes first (it is never written through).
  if (p.there.found && (p.there.attr & kAttrDirectory) == 0 && EntryInside(p.cwd, p.member)) {
    EraseFile(p.member);
  }
  const ModernExtraction x = ExtractInProcess(p.archive, p.format, entry, p.member, p.cwd);
  using S = ArchiveResult;
  if (!x.ok() && InProcessFormat(p.format) &&
      (x.status == S::kReadError || x.status == S::kNotFound)) {
    const Unpacker fallback = FallbackUnpacker(p.format);
    const auto* path = std::getenv("PATH");
    if (!SearchProgram(fallback.program, path ? path : "").empty() && SafeForUnpacker(p.member)) {
      return ExtractExternal(p, fallback);
    }
  }
  if (!x.ok()) {
    const std::string notice = ModernExtractionNotice(x);
    if (!notice.empty()) ShowNotice(notice);
    return {};
  }
  if (!EntryInside(p.cwd, x.path)) return {};
  ExtractionMarker() = Text(p.archive);
  return x.path;
}

// Extracts the member into the current directory; answers its path there, or nothing.
// refused: RefusedMember of the archive for the chosen entry.
std::string Extract(const std::string& archive, int format, const ArchiveEntry& entry,
                    const std::string& refused) {
  const Unpacker unpacker = UnpackerFor(format);
  const bool in_process =
      IsModernFormat(format) || (InProcessFormat(format) && unpacker.program.empty());
  Pick p{archive, format, MemberPath(format, entry.stored_path()), CurrentDir(), {}, refused};
  // No program reads the name in-process: a leading "-" is only a name there.
  const bool dash =
      in_process && !p.member.empty() && p.member.front() == '-' && SafeMemberPath("./" + p.member);
  if (!SafeMemberPath(p.member) && !dash) {
    ShowNotice("Unsafe name, not extracted: " + ShownPath(p.member, kShownMemberMax).str());
    return {};
  }
  p.there = LookUp(p.member);
  if (p.there.found) {
    if ((p.there.attr & kAttrDirectory) == 0 && p.there.time == entry.stamp() &&
        p.there.size == entry.unpacked_size()) {
      return p.member;
    }
    const char answer =
        AskOverwrite(p.member, entry.unpacked_size(), p.there.size, p.there.time, entry.stamp());
    if (answer == kAnswerCancel) return {};
    if (answer == kAnswerNo) return (p.there.attr & kAttrDirectory) ? std::string() : p.member;
  }
  return in_process ? ExtractWithLibarchive(p, entry) : ExtractExternal(p, unpacker);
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

void ShowArchiveHelp() {
  ShowKeysHelp({
      "<Enter>  - open directory, extract and view file,",
      "<ESC>    - leave the archive,",
      "<.>      - parent directory,",
      "<\\>      - root directory,",
      "<letter> - jump to a name beginning with it,",
      "<Ctrl-F> - find by any part of the name, again: next,",
      "<Home>, <End>, <PgUp>, <PgDn> - browse.",
  });
}

}  // namespace

// --- ArchiveList.

ArchiveList::ArchiveList(int xa, int ya, int xb, int yb) : CodedList(xa, ya, xb, yb, "", nullptr) {
  letter_search_ignore_case = false;
}

void ArchiveList::OpenFind() {
  find_.Open(item_count, [this](FindIndex& index) {
    for (std::int32_t i = 1; i <= item_count; ++i) {
      const ArchiveLine* line = Line(i);
      const ArchiveEntry* entry = line ? line->entry() : nullptr;
      // The way-out line has no name to find.
      index.Add(entry ? DisplayName(entry->stored_name()) : std::string(), {});
    }
  });
}

void ArchiveList::GetEvent() {
  WaitEvent();
  if (FindTook()) return;
  // "." and "\" are the viewer's own keys even where a name begins with one.
  const KeyCode key = CurrentEvent().event_key;
  if (ScanOf(key) != 0 && (CharOf(key) == '.' || CharOf(key) == '\\')) {
    PostEvent(key, CMD_NONE);
    return;
  }
  ListViewer::GetEvent();
}

bool ArchiveList::FindTook() {
  const EventSlot& e = CurrentEvent();
  if (!e.event_pending) return false;
  const KeyCode key = e.event_key;
  if (!find_.Active()) {
    if (key != kKeyFind) return false;
    OpenFind();
  } else if (ListFind::Takes(key)) {
    // The find line's key; the list's own translation (and its letter search) is skipped.
    find_.HandleKey(key);
  } else {
    // Any other key leaves the bar where the find put it and then does what it does.
    find_.Close(true);
    return false;
  }
  ClearEvent();
  return true;
}

void ArchiveList::HandleEvent() {
  exit_reason = ArchiveExit::kNone;
  ListViewer::HandleEvent();
  const EventSlot& e = CurrentEvent();
  if (e.event_pending && e.event_key == kKeyF1) {
    if (help_context == kNoHelpTopic) ShowArchiveHelp();
    ClearEvent();
    return;
  }
  if (!e.event_pending || ScanOf(e.event_key) == 0) return;
  const unsigned char c = CharOf(e.event_key);
  if (c == '.' || c == '\\') {
    exit_reason = c == '.' ? ArchiveExit::kUp : ArchiveExit::kRoot;
    PostEvent(kEventDoneKey, CMD_NOTHING);
  }
}

std::int32_t ArchiveList::RunAt(std::int32_t position) {
  SortLines();
  item_count = Items() ? Items()->Count() : 0;
  // A new level, or the same one listed again: another level's index may have as many rows.
  find_.ForgetIndex();
  help_context = help_topic;
  SetCurrent(1);
  return ListViewer::RunAt(position);
}

bool ArchiveList::AddArchiveLine(std::string_view text, const ArchiveEntry* entry) {
  std::unique_ptr<ArchiveLine> line(new (std::nothrow) ArchiveLine(text, entry));
  return line && !line->IsEmpty() && AppendLine(std::move(line));
}

// --- Line and title texts.

int PackingRatio(std::uint64_t unpacked, std::uint64_t packed) {
  if (unpacked == 0) return 0;
  const double ratio = 100.0 - static_cast<double>(packed) * 100.0 / static_cast<double>(unpacked);
  return static_cast<int>(std::lround(ratio));
}

Text ArchiveDateTime(std::uint32_t stamp) {
  const DosDateTime t = UnpackDosTime(stamp);
  return Text(std::to_string(t.year) + "-" + TwoDigits(t.month) + "-" + TwoDigits(t.day) + " " +
              TwoDigits(t.hour) + ":" + TwoDigits(t.minute) + ":" + TwoDigits(t.second));
}

std::size_t ArchiveNameWidth() {
  return kNameFieldWidth + static_cast<std::size_t>(ScreenColumns() - kScreenColumns);
}

Text ArchiveFileLine(std::string_view name_field, std::uint64_t unpacked, std::uint64_t packed,
                     std::uint32_t stamp, std::size_t name_width) {
  std::string field(name_field);
  if (field.size() < name_width) field.append(name_width - field.size(), ' ');
  const std::string ratio = std::to_string(PackingRatio(unpacked, packed));
  std::string line = field + "  " + PadLeft(FittedSize(unpacked, kSizeColumn, true), kSizeColumn) +
                     "   " + PadLeft(FittedSize(packed, kSizeColumn, true), kSizeColumn) + " (" +
                     ratio + "%)";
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

bool SafeForUnpacker(std::string_view path) {
  if (!SafeMemberPath(path)) return false;
  return std::none_of(path.begin(), path.end(),
                      [](char c) { return UnsafeByte(static_cast<unsigned char>(c)); });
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
  DrawText(4, 4, "ARCHIV: " + FittedSize(archive_size, kQuestionSizeMax, true), 0x70);
  DrawText(4, 5, "DISK  : " + FittedSize(disk_size, kQuestionSizeMax, true), 0x70);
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

std::string ArchiveViewerPath(std::string_view archive_name, ArchivePlace* place) {
  ExtractionMarker().clear();
  ScopedFullScreen full_screen;
  const std::string archive = Absolute(archive_name);
  int format = kNotArchive;
  std::unique_ptr<ArchiveEntry> chosen;
  std::string refused;
  {
    Reading reading = ReadWithProgress(archive);
    format = reading.format;
    auto status = std::make_unique<ScopedStatusLine>(ViewerLabels());
    if (reading.result != ArchiveResult::kDone || !reading.root) {
      ShowNotice(ReadingMessage(reading));
    } else {
      Viewer viewer(archive, reading.format, status, place);
      const LevelResult level = viewer.Level(*reading.root, "\\", true);
      // The remembered entry outlives the tree and the list.
      if (level.answer == Answer::kFile && level.file) {
        const ArchiveEntry& e = *level.file;
        chosen = ArchiveEntry::CreateFile(e.stored_name(), e.stored_path(), e.stamp(),
                                          e.unpacked_size(), e.packed_size());
        if (!chosen) ShowNotice("Not enough memory");
        if (chosen) chosen->set_occurrence(e.occurrence());
        if (chosen) chosen->set_position(e.position());
        // The whole archive is judged while its tree is there.
        if (chosen) refused = RefusedMember(*reading.root, reading.format, e);
      }
    }
  }
  const std::string answer = chosen ? Extract(archive, format, *chosen, refused) : std::string();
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
