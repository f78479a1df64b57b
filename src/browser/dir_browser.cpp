#include "browser/dir_browser.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/dir_search.h"
#include "base/directories.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/system.h"
#include "base/text_file.h"
#include "browser/archive_detect.h"
#include "browser/file_comments.h"
#include "browser/file_names.h"
#include "browser/info_panel.h"
#include "console/color_scheme.h"
#include "console/control_file.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/status_line.h"
#include "console/window.h"
#include "widgets/event.h"
#include "widgets/input_line.h"
#include "widgets/message_box.h"

namespace kelmo {

namespace {

constexpr std::size_t kTitleMax = 74;
constexpr std::size_t kShownNameMax = 70;
constexpr std::string_view kParentDisplay = "..             Up-Dir   ";
constexpr std::string_view kExecuting = "Executing event...";

std::string WithoutBlanks(std::string_view s) {
  std::string out;
  for (const char c : s) {
    if (!IsBlankOrTab(c)) out += c;
  }
  return out;
}

std::size_t LastSeparator(std::string_view s) {
  return s.find_last_of("/\\");
}

// The file layer reads "\" as a separator, so a name holding one cannot be reached by it.
bool Reachable(std::string_view real) {
  return real.find('\\') == std::string_view::npos;
}

Text Shown(std::string_view real) {
  return ShownPath(real, kShownNameMax);
}

std::string Labels() {
  std::string s;
  s += ZoneCode(kKeyUp) + "~\x18~|";
  s += ZoneCode(kKeyDown) + "~\x19~ browse" + kLabelEnd;
  s += ZoneCode(kKeyAltI) + "~Alt-I~ info" + kLabelEnd;
  s += ZoneCode(kKeyIns) + "~Ins~ comment" + kLabelEnd;
  s += ZoneCode(kKeyDel) + "~Del~ del" + kLabelEnd;
  s += ZoneCode(kKeyEnter) + "~Enter~ choose" + kLabelEnd;
  s += ZoneCode(kKeyEsc) + "~ESC~ cancel" + kLabelEnd;
  return s;
}

// Ten columns for any size, so the descriptions stay in line.
std::string SizeColumn(std::uint64_t size) {
  constexpr std::size_t kWidth = 10;
  std::string digits = FittedSize(size, kWidth, false);
  if (digits.size() < kWidth) digits.insert(0, kWidth - digits.size(), ' ');
  return digits;
}

// Every listed name gets a field no other line of its sort (file or directory) shows: the
// field as usual; names that still look alike in their own case; then numbered.
void GiveFields(const std::vector<BrowserLine*>& lines) {
  const auto key = [](const BrowserLine* l) {
    return std::string(1, l->directory() ? 'D' : 'F') + l->field();
  };
  std::unordered_map<std::string, int> count;
  const auto recount = [&] {
    count.clear();
    for (const BrowserLine* l : lines) ++count[key(l)];
  };
  for (BrowserLine* l : lines) l->SetField(NameField(l->real_name(), l->directory()).view());
  recount();
  bool alike = false;
  for (BrowserLine* l : lines) {
    if (count[key(l)] < 2) continue;
    l->SetField(NameField(l->real_name(), l->directory(), true).view());
    alike = true;
  }
  if (!alike) return;
  recount();
  std::unordered_set<std::string> used;
  for (const auto& [k, n] : count) used.insert(k);
  std::vector<BrowserLine*> still;
  for (BrowserLine* l : lines) {
    if (count[key(l)] > 1) still.push_back(l);
  }
  unsigned number = 1;
  for (BrowserLine* l : still) {
    for (;; ++number) {
      l->SetField(NumberedNameField(l->real_name(), number).view());
      if (used.insert(key(l)).second) break;
    }
    ++number;
  }
}

// Descriptions from DESCRIPT.ION, then FILES.BBS: each goes to the first line in list order
// that has the name and no description yet.
void GiveDescriptions(const std::vector<BrowserLine*>& lines) {
  struct Named {
    std::vector<BrowserLine*> lines;
    std::size_t next = 0;
  };
  std::unordered_map<std::string, Named> by_name;
  by_name.reserve(lines.size());
  for (BrowserLine* l : lines) by_name[NameKey(l->real_name())].lines.push_back(l);
  for (const char kind : {kKindDescriptIon, kKindFilesBbs}) {
    TextLines file;
    if (!ReadTextLines(DescriptionFilePath({}, kind), file)) continue;
    for (const std::string& text : file.lines) {
      const std::optional<Description> d = ParseDescriptionLine(text);
      if (!d) continue;
      const auto it = by_name.find(NameKey(d->name));
      if (it == by_name.end()) continue;
      Named& named = it->second;
      while (named.next < named.lines.size() && named.lines[named.next]->kind() != kKindFile &&
             named.lines[named.next]->kind() != kKindDirectory) {
        ++named.next;
      }
      if (named.next == named.lines.size()) continue;
      BrowserLine* line = named.lines[named.next++];
      line->SetKind(kind);
      line->SetDescription(d->text);
    }
  }
}

void ShowBrowserHelp() {
  ShowKeysHelp({
      "<Enter>      - open directory, view archive, choose file,",
      "<Ctrl-Enter> - choose file (an archive too),",
      "<ESC>        - cancel,",
      "<Space>      - change filelist selection,",
      "<.>          - parent directory,",
      "<\\>          - root directory,",
      "<letter>     - jump to a name beginning with it,",
      "",
      "<Alt-I>      - information on file,",
      "<Ins>        - edit comment,",
      "<Del>        - delete file or empty directory.",
  });
}

void ShowSelectionHelp() {
  ShowKeysHelp({
      "<Enter>  - use the selection,",
      "<ESC>    - cancel,",
      "",
      "Masks separated by commas: *.zip,*.arj",
      "A directory in front of the first mask",
      "is browsed: /srv/files/*.zip",
  });
}

// The selection as the dialog leaves it: blanks removed and masks lower-cased; a directory
// typed in front of the first mask keeps its own characters.
Text EditedSelection(std::string_view typed) {
  std::string_view text = typed;
  while (!text.empty() && IsBlankOrTab(text.front())) text.remove_prefix(1);
  const std::size_t comma = text.find(',');
  const std::string_view first = text.substr(0, comma);
  const std::size_t sep = LastSeparator(first);
  const std::string_view dir =
      sep == std::string_view::npos ? std::string_view() : first.substr(0, sep + 1);
  const std::string masks = WithoutBlanks(text.substr(dir.size()));
  if (dir.empty() && masks.empty()) return Text("*.*");
  return Text(std::string(dir) + std::string(LowerText(masks).view()));
}

void SelectionDialog(Text& selection) {
  ScopedStatusLine status(EditDialogLabels());
  const auto& colours = Colors().get_window_color;
  ScopedWindow window = ScopedWindow::Centred(5, 11, 73, 16, colours[1], colours[0], SingleFrame,
                                              " Change filelist selection ");
  DrawText(2, 2, "Select necessary list parameters", colours[3]);
  auto input = std::make_unique<InputLine>(66);
  input->SetPositionInWindow(2, 3);
  input->SetText(selection.view());
  input->HandleKey(kKeyEnd);
  const bool save = RunEditDialog(*input, [](KeyCode key) {
    if (key != kKeyF1) return false;
    ShowSelectionHelp();
    return true;
  });
  if (save) {
    Text typed;
    input->GetText(typed);
    selection = EditedSelection(typed.view());
  }
  input.reset();
  status.Pop();
  window.Close();
}

std::string JoinPath(const std::string& dir, std::string_view name) {
  if (!name.empty() && name.front() == '/') return std::string(name);
  std::string path = dir;
  if (path.empty() || path.back() != '/') path += '/';
  return path + std::string(name);
}

}  // namespace

// --- ExtractionMarker. ---

Text& ExtractionMarker() {
  static Text marker;
  return marker;
}

// --- BrowserLine. ---

BrowserLine::BrowserLine(char kind, std::string real_name, bool directory, std::uint64_t size)
    : TextItem(std::string_view()),
      kind_(kind),
      real_name_(std::move(real_name)),
      directory_(directory),
      size_(size) {
  Compose();
}

void BrowserLine::SetKind(char kind) {
  kind_ = kind;
  Compose();
}

void BrowserLine::SetField(std::string_view field) {
  field_ = std::string(field);
  Compose();
}

void BrowserLine::SetDescription(std::string_view description) {
  description_ = std::string(description.substr(0, Text::kMax));
  Compose();
}

Text BrowserLine::Display() const {
  Text t;
  GetText(t);
  return t.substr(1);
}

void BrowserLine::Compose() {
  std::string t(1, kind_);
  if (kind_ == kKindParent) {
    t += kParentDisplay;
  } else if (kind_ == kKindDrive) {
    const std::string letter = real_name_.substr(0, 1);
    t += "[-" + letter + "-]          ";
    if (NetDriveList().contains(letter)) t += "Net";
    t += "Drive";
  } else {
    t += field_;
    if (field_.size() < kNameFieldWidth) t.append(kNameFieldWidth - field_.size(), ' ');
    t += directory_ ? std::string("   Directory") : "  " + SizeColumn(size_);
    if (!description_.empty()) t += " - " + description_;
  }
  SetText(std::string_view(t).substr(0, Text::kMax));
}

// --- DirectoryList. ---

DirectoryList::DirectoryList(int xa, int ya, int xb, int yb)
    : CodedList(xa, ya, xb, yb, "", nullptr) {
  letter_search_ignore_case = false;
}

void DirectoryList::GetEvent() {
  WaitEvent();
  // Space and "\" are the browser's own keys even when a name begins with one.
  const KeyCode key = CurrentEvent().event_key;
  if (key == kKeySpace || (ScanOf(key) != 0 && CharOf(key) == '\\')) {
    PostEvent(key, CMD_NONE);
    return;
  }
  ListViewer::GetEvent();
}

void DirectoryList::EndRun(BrowserExit reason) {
  exit_reason = reason;
  PostEvent(kEventDoneKey, CMD_NOTHING);
}

void DirectoryList::HandleEvent() {
  exit_reason = BrowserExit::kNone;
  ListViewer::HandleEvent();
  const EventSlot& e = CurrentEvent();
  if (!e.event_pending) return;
  const KeyCode key = e.event_key;
  switch (key) {
    case kKeyAltI: {
      const BrowserLine* line = CurrentLine();
      const bool named = line && line->kind() != kKindParent && line->kind() != kKindDrive;
      ShowInformation(named ? std::string_view(line->real_name()) : std::string_view());
      ClearEvent();
      return;
    }
    case kKeySpace:
      EndRun(BrowserExit::kSelection);
      return;
    case kKeyIns:
      EditSelected();
      ClearEvent();
      return;
    case kKeyDel:
      DeleteSelected();
      return;
    case kKeyF1:
      if (help_context == kNoHelpTopic) ShowBrowserHelp();
      ClearEvent();
      return;
    default:
      break;
  }
  if (ScanOf(key) == 0) return;
  const unsigned char c = CharOf(key);
  if (c >= 1 && c <= 26) {
    const char letter = static_cast<char>(c + 64);
    if (DriveList().contains(std::string_view(&letter, 1))) {
      change_target = std::string(1, letter) + ":";
      EndRun(BrowserExit::kChangeDir);
    }
  } else if (c == '.') {
    change_target = "..";
    EndRun(BrowserExit::kChangeDir);
  } else if (c == '\\') {
    change_target = "/";
    EndRun(BrowserExit::kChangeDir);
  }
}

void DirectoryList::EditSelected() {
  BrowserLine* line = CurrentLine();
  if (!line || line->kind() == kKindParent || line->kind() == kKindDrive) return;
  DrawRow();
  if (!CanDescribe(line->real_name())) {
    ShowNotice(Text("Can't describe ") + Shown(line->real_name()));
  } else {
    const Text text = EditComment(line->real_name(), line->description(),
                                  line->directory() ? 'D' : 'F', line->kind());
    if (!text.empty()) line->SetDescription(text.view());
  }
  DrawSelectedRow();
}

void DirectoryList::DeleteSelected() {
  BrowserLine* line = CurrentLine();
  if (!line || line->kind() > kKindDirectory) {
    ClearEvent();
    return;
  }
  const std::string name = line->real_name();
  const Text shown = Shown(name);
  if (!ConfirmDelete("Do you wish to delete", shown.view())) {
    ClearEvent();
    return;
  }
  if (!Reachable(name) || (!EraseFile(name) && !RemoveDir(name))) {
    ShowNotice(Text("Can't delete ") + shown);
  }
  EndRun(BrowserExit::kRefresh);
}

std::int32_t DirectoryList::RunAt(std::int32_t position) {
  help_context = help_topic;
  item_count = Items() ? Items()->Count() : 0;
  return ListViewer::RunAt(position);
}

BrowserLine* DirectoryList::CurrentLine() const {
  return Line(current);
}

void DirectoryList::DrawTitle() {
  ScopedWindowState keep;
  if (Settings().old_window_style) {
    SetWindow(rect_.x1 - 1, rect_.y1, rect_.x2, rect_.y2 + 1);
    const Text framed = title.empty() ? Text() : Text(" ") + title + " ";
    DrawFrame(framed, SingleFrame, colours[0], colours[1]);
  } else {
    SetWindow(rect_.x1, rect_.y1, rect_.x2, rect_.y1);
    DrawRepeated(1, 1, rect_.width + 1, colours[0], ' ');
    DrawText(2, 1, title, colours[0]);
  }
}

// --- Selection, title, lines. ---

Selection ParseSelection(std::string_view selection) {
  selection = selection.substr(0, Text::kMax);
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = selection.find(',', start);
    pieces.emplace_back(selection.substr(start, comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  Selection out;
  // The first mask's directory part keeps its own characters, blanks inside names included.
  std::string_view first = pieces.front();
  while (!first.empty() && IsBlankOrTab(first.front())) first.remove_prefix(1);
  const std::size_t sep = LastSeparator(first);
  if (sep != std::string_view::npos) {
    out.directory = std::string(first.substr(0, sep + 1));
    first.remove_prefix(sep + 1);
  }
  std::vector<std::string> masks{WithoutBlanks(first)};
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    std::string mask = WithoutBlanks(pieces[i]);
    if (mask.empty()) continue;  // doubled and trailing commas
    const std::size_t s = LastSeparator(mask);
    if (s != std::string::npos) mask.erase(0, s + 1);
    masks.push_back(std::move(mask));
  }
  std::string joined;
  for (std::string& m : masks) {
    if (m.empty()) m = "*.*";
    if (!joined.empty()) joined += ',';
    joined += UpperString(m);
  }
  out.masks = Text(joined);
  return out;
}

bool NameMatchesMasks(std::string_view real, std::string_view masks) {
  const std::string shown = DisplayName(real);
  if (IsDosName(shown)) return MatchMaskList(shown, masks);
  const std::string name = UpperString(shown);
  std::size_t start = 0;
  while (start <= masks.size()) {
    std::size_t comma = masks.find(',', start);
    if (comma == std::string_view::npos) comma = masks.size();
    const std::string mask = UpperString(masks.substr(start, comma - start));
    if (!mask.empty() && MatchesDosMask(mask, name)) return true;
    start = comma + 1;
  }
  return false;
}

Text BrowserTitle(std::string_view directory, std::string_view masks) {
  std::string text = DisplayName(directory);
  if (text.empty() || text.back() != '/') text += '/';
  text += std::string(masks);
  if (text.size() <= kTitleMax) return Text(text);
  return Text(std::string_view(text).substr(0, 3)) + "..." +
         std::string_view(text).substr(text.size() - (kTitleMax - 6));
}

void BuildBrowserLines(DirectoryList& list, std::string_view masks) {
  list.DestroyLines();
  const std::string cwd = CurrentDirectoryPath();
  list.title = BrowserTitle(cwd, masks);
  const Text drives = DriveList();
  for (const char letter : drives.view()) {
    list.AddBrowserLine(
        std::make_unique<BrowserLine>(kKindDrive, std::string(1, letter) + ":", true, 0));
  }
  if (cwd != "/") list.AddBrowserLine(std::make_unique<BrowserLine>(kKindParent, "..", true, 0));

  std::vector<DirectoryEntry> entries;
  ListDirectory({}, entries);
  std::vector<BrowserLine*> named;
  named.reserve(entries.size());
  for (DirectoryEntry& e : entries) {
    const bool directory = (e.attr & kAttrDirectory) != 0;
    if (directory) {
      if (e.name.starts_with('.')) continue;
    } else if ((e.attr & (kAttrHidden | kAttrSystem | kAttrVolume)) != 0 || e.size == 0 ||
               !NameMatchesMasks(e.name, masks)) {
      continue;
    }
    auto line = std::make_unique<BrowserLine>(directory ? kKindDirectory : kKindFile,
                                              std::move(e.name), directory, e.size);
    BrowserLine* kept = line.get();
    if (list.AddBrowserLine(std::move(line))) named.push_back(kept);
  }
  GiveFields(named);
  GiveDescriptions(named);
  list.SortLines();
}

// --- The browser. ---

std::string DirectoryBrowser(std::string_view selection_text, const ArchivePicker& viewer) {
  ExtractionMarker().clear();
  ScopedFullScreen full_screen;
  ScopedStatusLine status(Labels());
  KeptCurrentDirectory start;

  std::unique_ptr<DirectoryList> list;
  int list_rows = 0;
  int list_columns = 0;
  Text selection(selection_text);
  std::string choice;
  std::int32_t focus = 1;
  for (bool done = false; !done;) {
    // A new terminal size gives a new list window; a wider one shows more of the descriptions.
    if (!list || list_rows != ScreenRows() || list_columns != ScreenColumns()) {
      list.reset();
      list_rows = ScreenRows();
      list_columns = ScreenColumns();
      list = std::make_unique<DirectoryList>(2, 4, list_columns - 3, list_rows - 3);
      if (!list->Constructed()) break;
      // A resize while the list waits for a key lays it out again at once.
      list->SetPlacement([](PanelRect& r) {
        SetRect(r, 2, 4, ScreenColumns() - 3, std::max(ScreenRows() - 3, 5));
      });
    }
    const Selection parsed = ParseSelection(selection.view());
    if (!parsed.directory.empty()) ChangeDir(parsed.directory);
    selection = parsed.masks;
    BuildBrowserLines(*list, selection.view());

    const std::int32_t answered = list->RunAt(focus);
    const Command command = CurrentEvent().event_command;
    if (answered != 0) {
      list->title = kExecuting;
      list->Draw();
      list->DrawTitle();
      list->DrawRow();
    }
    focus = 1;
    switch (list->exit_reason) {
      case BrowserExit::kNone: {
        const BrowserLine* line = answered != 0 ? list->CurrentLine() : nullptr;
        if (!line) {
          done = true;
          break;
        }
        const std::string name = line->real_name();
        const char kind = line->kind();
        if (kind == kKindParent) {
          ChangeDir("..");
        } else if (kind == kKindDrive) {
          ChangeDir(name);
        } else if (kind > kKindDirectory) {
          done = true;
        } else if (!Reachable(name)) {
          ShowNotice(Text("Can't open ") + Shown(name));
        } else if (line->directory()) {
          // Also a directory with a description: it is entered, not chosen as a file.
          ChangeDir(name);
        } else if (command == CMD_SELECT_ALT || !viewer || DetectArchive(name) == kNotArchive) {
          choice = JoinPath(CurrentDirectoryPath(), name);
          done = true;
        } else {
          list->Close();
          const std::string picked = viewer(name);
          if (!picked.empty()) {
            choice = JoinPath(CurrentDirectoryPath(), picked);
            done = true;
          }
        }
        break;
      }
      case BrowserExit::kSelection:
        SelectionDialog(selection);
        break;
      case BrowserExit::kChangeDir:
        ChangeDir(list->change_target.view());
        break;
      case BrowserExit::kRefresh:
        focus = answered;
        break;
      default:
        done = true;
        break;
    }
  }
  list.reset();
  start.Restore();
  LastKey() = 0;
  status.Pop();
  return choice;
}

}  // namespace kelmo
