#include "areaui/area_editor.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "areadb/address.h"
#include "areaui/area_dialogs.h"
#include "base/dir_search.h"
#include "base/directories.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/system.h"
#include "base/temp_files.h"
#include "base/text.h"
#include "browser/archive_viewer.h"
#include "browser/dir_browser.h"
#include "browser/file_names.h"
#include "browser/view_file.h"
#include "console/color_scheme.h"
#include "console/screen.h"
#include "console/status_line.h"
#include "console/window.h"
#include "widgets/input_line.h"
#include "widgets/message_box.h"

namespace kelmo {

namespace {

constexpr int kLabelColumn = 2;
constexpr int kInputColumn = 12;
// The form's interior: a blank row, the fields, a blank row.
constexpr int kFormRows = kEditorFields + 2;
// The form's window covers 24 rows on a screen that tall or taller.
constexpr int kFullFormBottom = 24;
// Frames around one visible row.
constexpr int kLeastFormBottom = 3;
constexpr char kArrowUp = 24;
constexpr char kArrowDown = 25;

constexpr std::array<std::string_view, kEditorFields> kLabels{
    "Path",    "Exclude",   "AKA",       "Uplinks",   "Uplinks",   "Uplinks",   "Uplinks",
    "Uplinks", "Downlinks", "Downlinks", "Downlinks", "Downlinks", "Downlinks", "Group",
    "Comment", "Template",  "Semaphore", "Exec",      "Notify",    "Flags",
};

std::string EditorLabels() {
  std::string s = ZoneLabel(kKeyF1, "~F1~ help");
  s += ZoneCode(kKeyUp) + "~" + kArrowUp + "~|";
  s += ZoneLabel(kKeyDown, std::string("~") + kArrowDown + "~ browse");
  s += ZoneLabel(kKeyF3, "~F3~ view DIR");
  s += ZoneLabel(kKeyAltF, "~Alt-F~ flags");
  s += ZoneLabel(kKeyEnter, "~Enter~ choice");
  s += ZoneLabel(kKeyEsc, "~ESC~ cancel");
  return s;
}

bool HasWildcard(std::string_view s) {
  return s.find_first_of("*?") != std::string_view::npos;
}

// True when the directory can be listed: FileExists of its "*.*", which also matches "." in
// an empty one.
constexpr int kAkaField = 3;
constexpr int kFirstUplinkField = 4;
constexpr int kFirstDownlinkField = 9;
constexpr int kLastLinkField = 13;
constexpr std::size_t kShownWordMax = 40;

// "AKA", "Uplinks line 2", ...
std::string LinkFieldName(int n) {
  if (n < kFirstUplinkField) return "AKA";
  const int first = n < kFirstDownlinkField ? kFirstUplinkField : kFirstDownlinkField;
  return std::string(EditorFieldLabel(n)) + " line " + std::to_string(n - first + 1);
}

char Ask(std::string_view title, std::initializer_list<std::string_view> lines) {
  HelpTopic topic = kNoHelpTopic;
  return AskYesNoCancel(title, lines, topic);
}

// Erases a file the archive viewer extracted for viewing. Only an entry inside a private
// directory of this run is ever removed (a link there is removed itself, never followed); a
// name that leads anywhere else is left alone.
void EraseExtracted(const std::string& path) {
  if (!InsidePrivateTempDir(path)) return;
  const std::uint32_t attr = FileAttributes(path);
  if (attr != kNoAttributes && (attr & kAttrDirectory) != 0) return;
  EraseFile(path);
}

// On a shorter screen the form ends above the status line and scrolls.
int FormBottom() {
  const int rows = ScreenRows();
  if (rows >= kFullFormBottom) return kFullFormBottom;
  return std::max(rows - 1, kLeastFormBottom);
}

}  // namespace

int EditorFieldWidth() {
  return kEditorFieldWidth + ScreenColumns() - kScreenColumns;
}

namespace {

class AreaForm {
 public:
  AreaForm(AreaRecord& area, std::string_view name)
      : area_(area), window_(OpenForm(name)), status_(EditorLabels()) {
    for (int n = 1; n <= kEditorFields; ++n) {
      auto line = std::make_unique<InputLine>(EditorFieldWidth());
      line->SetText(EditorField(area_.fields, n).view());
      shown_[Index(n)] = line->Content();
      lines_[Index(n)] = std::move(line);
    }
    DrawFields();
    Focus(1);
    // The fields follow the screen's width, the form's bottom its height.
    window_.SetRebuild([this] {
      ClearFormZones();
      {
        ScopedWindowShadow no_shadow(false);
        window_.Reopen(1, 1, ScreenColumns(), FormBottom());
      }
      KeepCurrentVisible();
      DrawFields();
      Refocus();
      KeepCursorAfterRelayout();
    });
  }

  // No zone of the form outlives it.
  ~AreaForm() { ClearFormZones(); }

  AreaForm(const AreaForm&) = delete;
  AreaForm& operator=(const AreaForm&) = delete;

  bool Run();
  // The operator emptied the Path and confirmed the delete.
  bool DeleteConfirmed() const { return delete_confirmed_; }

 private:
  enum class Move { kNone, kPrevious, kNext };

  static ScopedWindow OpenForm(std::string_view name) {
    // The form spans the whole width: a shadow would fall off the screen.
    ScopedWindowShadow no_shadow(false);
    const Attribute attr = Colors().view_window_color[0];
    const Text title = Text(" ") + name + " ";
    return ScopedWindow::Framed(1, 1, ScreenColumns(), FormBottom(), attr, attr, DoubleFrame,
                                title.view());
  }

  // The interior's rows that show the form now.
  static int ShownRows() { return std::min(OutputWindow().Height(), kFormRows); }
  // Interior row of field n, 0 or past ShownRows() when scrolled off.
  int RowOf(int n) const { return n + 1 - offset_; }

  // Labels, the fields that fit and their click zones in the form's window, as wide as the
  // screen is now; a field scrolled off is never drawn, so nothing lands under the status line.
  void DrawFields() {
    const Attribute attr = Colors().view_window_color[0];
    const Attribute label_attr = Colors().view_window_color[2];
    const WindowRect& w = OutputWindow();
    zone_left_ = w.left + 1;
    zone_top_ = w.top;
    zone_columns_ = w.Width();
    zone_rows_ = ShownRows();
    ClearWindow(' ', attr);
    for (int n = 1; n <= kEditorFields; ++n) {
      InputLine& line = Line(n);
      const int row = RowOf(n);
      const bool shown = row >= 1 && row <= zone_rows_;
      line.SetVisible(shown);
      line.SetFieldWidth(EditorFieldWidth());
      if (!shown) continue;
      line.SetPositionInWindow(kInputColumn, row);
      line.Unfocus();
      DrawText(kLabelColumn, row, EditorFieldLabel(n), label_attr);
      SetZone(zone_left_, zone_top_ + row, zone_left_ + zone_columns_ - 1, zone_top_ + row,
              EditorZoneKey(n));
    }
    // Where fields are scrolled off, an arrow says so.
    if (offset_ > 0) DrawText(1, 1, std::string(1, kArrowUp), label_attr);
    if (offset_ + zone_rows_ < kFormRows)
      DrawText(1, zone_rows_, std::string(1, kArrowDown), label_attr);
  }

  void ClearFormZones() {
    for (int row = zone_top_ + 1; row <= zone_top_ + zone_rows_; ++row)
      SetZone(zone_left_, row, zone_left_ + zone_columns_ - 1, row, 0);
  }

  // Scrolls the form so that the current field shows, with the blank row beside the first
  // and the last; true when it scrolled.
  bool KeepCurrentVisible() {
    const int shown = ShownRows();
    const int before = offset_;
    const int row = current_ + 1;
    if (row - offset_ > shown) offset_ = row - shown;
    if (row - offset_ < 1) offset_ = row - 1;
    if (current_ == 1) offset_ = 0;
    if (current_ == kEditorFields) offset_ = kFormRows - shown;
    offset_ = std::clamp(offset_, 0, std::max(kFormRows - shown, 0));
    return offset_ != before;
  }

  static std::size_t Index(int n) { return static_cast<std::size_t>(n - 1); }
  InputLine& Line(int n) { return *lines_[Index(n)]; }

  void Focus(int n) {
    current_ = n;
    Line(n).Focus();
  }
  void MoveTo(int n) {
    Line(current_).Unfocus();
    current_ = n;
    if (KeepCurrentVisible()) {
      ClearFormZones();
      DrawFields();
    }
    Focus(n);
  }
  // After a dialog: the focused line shows its cursor again.
  void Refocus() { Line(current_).Focus(); }

  void ViewAreaFiles();
  // False when storing would empty the Path and the operator kept the area: the form stays.
  bool MayStore();
  // True when every address field the operator changed holds addresses, or the operator
  // chose to keep a bad word as typed; otherwise the field to fix has the focus.
  bool AddressesAccepted();
  // Stores the changes when asked; answers true when something was stored.
  bool Leave(bool store, Move move);

  AreaRecord& area_;
  ScopedWindow window_;
  ScopedStatusLine status_;
  // The interior's first column, absolute and 1-based; row r of the interior is absolute row
  // zone_top_ + r.
  int zone_left_ = 2;
  int zone_top_ = 1;
  int zone_columns_ = 78;
  int zone_rows_ = 0;
  // Interior rows scrolled off above.
  int offset_ = 0;
  std::array<std::unique_ptr<InputLine>, kEditorFields> lines_;
  // What each line showed when the form opened: a line that still shows it was not edited.
  std::array<Text, kEditorFields> shown_;
  int current_ = 1;
  bool changed_ = false;
  bool delete_confirmed_ = false;
};

bool AreaForm::Run() {
  for (;;) {
    const KeyCode key = GetKey();
    switch (key) {
      case kKeyEsc: {
        if (!changed_) return Leave(false, Move::kNone);
        const char answer = Ask(" Save changes? ", {"Area variables have been modified.", "Save?"});
        if (answer == kAnswerCancel) {
          // Once the input has ended every key reads as Esc: the form would ask for ever.
          if (InputEnded()) return Leave(false, Move::kNone);
          Refocus();
          break;
        }
        if (answer == kAnswerYes && (!MayStore() || (!InputEnded() && !AddressesAccepted()))) break;
        return Leave(answer == kAnswerYes, Move::kNone);
      }
      case kKeyEnter:
        if (!MayStore() || !AddressesAccepted()) break;
        return Leave(true, Move::kNone);
      case kKeyAltA:
        ShowAbout();
        Refocus();
        break;
      case kKeyAltF:
        ShowFlagsHelp();
        Refocus();
        break;
      case kKeyF1:
        ShowEditorHelp();
        Refocus();
        break;
      case kKeyF3:
        ViewAreaFiles();
        Refocus();
        break;
      case kKeyUp:
        MoveTo(current_ == 1 ? kEditorFields : current_ - 1);
        break;
      case kKeyDown:
        MoveTo(current_ == kEditorFields ? 1 : current_ + 1);
        break;
      case kKeyPgUp:
        if (!MayStore() || !AddressesAccepted()) break;
        return Leave(true, Move::kPrevious);
      case kKeyPgDn:
        if (!MayStore() || !AddressesAccepted()) break;
        return Leave(true, Move::kNext);
      case kKeyCtrlPgUp:
        MoveTo(1);
        break;
      case kKeyCtrlPgDn:
        MoveTo(kEditorFields);
        break;
      default:
        if (const int n = EditorFieldOfZone(key)) {
          MoveTo(n);
        } else if (Line(current_).HandleKey(key)) {
          changed_ = true;
        }
        break;
    }
  }
}

bool AreaForm::MayStore() {
  const Text& path = Line(1).Content();
  if (!changed_ || path == shown_[0] || !Trim(path.view()).empty()) return true;
  if (ConfirmDelete(kDeleteAreaQuestion, area_.View())) {
    delete_confirmed_ = true;
    return true;
  }
  // An area without a Path would be dropped by the next run: it keeps one.
  MoveTo(1);
  return false;
}

bool AreaForm::Leave(bool store, Move move) {
  const bool stored = store && changed_;
  if (stored) {
    // The Path of an area about to go stays, so that the area is whole should the delete not
    // happen after all.
    for (int n = delete_confirmed_ ? 2 : 1; n <= kEditorFields; ++n) {
      const Text& now = Line(n).Content();
      // A field the operator left as it was shown keeps what is stored, characters the line
      // could not show (tabs, pseudo-graphics, letters of another code page) included.
      if (now == shown_[Index(n)]) continue;
      EditorField(area_.fields, n) = Trim(now.view());
    }
  }
  for (auto& line : lines_) line.reset();
  if (delete_confirmed_) {
    // The list deletes the area at once; stepping on to a neighbour would have the Del land
    // in its form.
    PutKey(kKeyDel);
  } else if (move != Move::kNone) {
    PutKey(move == Move::kPrevious ? kKeyUp : kKeyDown);
    PutKey(kKeyEnter);
  }
  status_.Pop();
  window_.Close();
  return stored;
}

bool AreaForm::AddressesAccepted() {
  for (int n = kAkaField; n <= kLastLinkField; ++n) {
    const Text& now = Line(n).Content();
    if (now == shown_[Index(n)]) continue;
    const std::string_view bad = FirstBadAddressWord(now.view());
    if (bad.empty()) continue;
    const std::string field = LinkFieldName(n);
    const std::string word = "\"" + std::string(bad.substr(0, kShownWordMax)) + "\"";
    // The table may hold what the TIC processor takes; the operator decides.
    const char answer = Ask(" Not an address ", {field + ": " + word, "is not a FidoNet address.",
                                                 "", "Keep it as typed?"});
    if (answer != kAnswerYes) {
      MoveTo(n);
      return false;
    }
  }
  Refocus();
  return true;
}

void AreaForm::ViewAreaFiles() {
  const Text path = Line(1).Content();
  const AreaDirectory where = AreaDirectoryOf(path.view());
  int error = 0;
  if (!ReadableDirectory(where.dir, error) && error != ENOENT) {
    // There, but not to be read: creating it would not help.
    ShowNotice("Can't read " + ShownPath(where.dir, 40).str() + ": " + std::strerror(error));
    return;
  }
  if (error == ENOENT) {
    if (Ask(" Create directory? ", {"Fileecho directory does not exist.", "Create?"}) != kAnswerYes)
      return;
    MakeDirPath(where.dir);
    if (!ReadableDirectory(where.dir, error)) ShowNotice("Can't create directory");
    return;
  }
  // After a file is viewed the browser comes back to it.
  BrowserPlace place;
  for (;;) {
    std::string chosen;
    {
      // The browser starts in the area's directory, whatever characters its name holds, and
      // the node's directory is current again afterwards.
      KeptCurrentDirectory node_dir;
      if (!where.dir.empty() && !ChangeDir(where.dir)) {
        ShowNotice(Text("Can't open ") + ShortenPath(where.dir, 50));
        return;
      }
      chosen = DirectoryBrowser(where.masks, &BrowserArchiveViewer, &place);
      node_dir.Restore();
    }
    if (chosen.empty()) return;
    // The browser answers a full path already; a file picked from an archive was extracted
    // only to be viewed.
    const bool extracted = !ExtractionMarker().empty();
    ViewFile(chosen);
    if (extracted) EraseExtracted(chosen);
  }
}

}  // namespace

std::string_view EditorFieldLabel(int n) {
  return n >= 1 && n <= kEditorFields ? kLabels[static_cast<std::size_t>(n - 1)] : "";
}

StoredText& EditorField(AreaFields& f, int n) {
  switch (n) {
    case 1:
      return f.path;
    case 2:
      return f.exclude;
    case 3:
      return f.aka;
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
      return f.uplinks[static_cast<std::size_t>(n - 4)];
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
      return f.downlinks[static_cast<std::size_t>(n - 9)];
    case 14:
      return f.group;
    case 15:
      return f.comment;
    case 16:
      return f.templ;
    case 17:
      return f.semaphore;
    case 18:
      return f.exec;
    case 19:
      return f.notify;
    default:
      return f.flags;
  }
}

int EditorFieldOfZone(KeyCode key) {
  if (key > EditorZoneKey(1) || key < EditorZoneKey(kEditorFields)) return 0;
  return EditorZoneKey(1) - key + 1;
}

AreaDirectory AreaDirectoryOf(std::string_view path) {
  const std::string p = NativePath(Trim(path).view());
  if (p.empty()) return {"", "*.*"};
  if (p.back() == '/') return {p, "*.*"};
  const std::size_t slash = p.rfind('/');
  const std::string parent = slash == std::string::npos ? "" : p.substr(0, slash + 1);
  const std::string last = p.substr(slash == std::string::npos ? 0 : slash + 1);
  if (HasWildcard(last)) return {parent, last};
  const std::uint32_t attr = FileAttributes(p);
  if (attr != kNoAttributes && (attr & kAttrDirectory) == 0) return {parent, last};
  return {p + "/", "*.*"};
}

bool EditArea(AreaRecord& area, std::string_view name, bool* delete_confirmed) {
  AreaForm form(area, name);
  const bool stored = form.Run();
  if (delete_confirmed) *delete_confirmed = form.DeleteConfirmed();
  return stored;
}

}  // namespace kelmo
