/*
 * Runs the full-screen directory browser: each round lists the current directory, lets the
 * operator work in the list and turns the way the list ended into either an answer or another
 * round. DirectoryList translates keys and records why its run ended; BrowserRun reads that
 * reason, changes directory, opens an archive through the caller's picker or takes the file. The
 * process's current directory is the state they share, and the lines are rebuilt from it every
 * round. Focus, masks and the archive to reopen are carried between rounds in BrowserRun, and an
 * optional BrowserPlace carries them from one call to the next.
 */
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

// Limits names in notices and questions; file operations get the full name.
constexpr std::size_t kShownNameMax = 70;
constexpr std::string_view kExecuting = "Executing event...";
// Ctrl-F opens the find line; while it is open every key comes with kCmdFindKey.
constexpr Command kCmdFind = 2010;
constexpr Command kCmdFindKey = 2011;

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

void ShowBrowserHelp() {
  ShowKeysHelp({
      "<Enter>      - open directory, view archive, choose file,",
      "<Ctrl-Enter> - choose file (an archive too),",
      "<ESC>        - cancel,",
      "<Space>      - change filelist selection,",
      "<.>          - parent directory,",
      "<\\>          - root directory,",
      "<letter>     - jump to a name beginning with it,",
      "<Ctrl-F>     - find a name by any part of it,",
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

// Edits the selection in place: it is replaced after a confirmed edit, and a cancelled dialog
// leaves it untouched.
void SelectionDialog(Text& selection) {
  ScopedStatusLine status(EditDialogLabels());
  const auto& colours = Colors().get_window_color;
  ScopedWindow window = ScopedWindow::Centred(5, 11, 73, 16, colours[1], colours[0], SingleFrame,
                                              " Change filelist selection ");
  DrawText(2, 2, "Select necessary list parameters", colours[3]);
  auto input = std::make_unique<InputLine>(66);
  input->SetPositionInWindow(2, 3);
  input->SetText(selection.view());
  // A simulated End key, so that typing starts behind the existing masks.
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

// A name that is already absolute wins over the directory, which lets an archive picker answer a
// full path of its own. Otherwise exactly one slash is put between: "/srv" and "a.txt" give
// "/srv/a.txt", and "/" gives "/a.txt" without a doubled slash.
std::string JoinPath(const std::string& dir, std::string_view name) {
  if (!name.empty() && name.front() == '/') return std::string(name);
  std::string path = dir;
  if (path.empty() || path.back() != '/') path += '/';
  return path + std::string(name);
}

}  // namespace

// --- ExtractionMarker. ---

Text& ExtractionMarker() {
  // One marker for the whole program, created on first use. A browser run empties it at its start,
  // so a value found afterwards does not stem from an earlier run.
  static Text marker;
  return marker;
}

// --- BrowserLine. ---

BrowserLine::BrowserLine(ListedEntry entry)
    : TextItem(std::string_view(entry.text)), entry_(std::move(entry)) {
  // The base class is initialised before entry_, so its text is taken before the entry is moved
  // away. The second copy is dropped here to save memory on long listings.
  entry_.text = std::string();  // the item holds it
}

// Changes the entry and rebuilds the whole line from it, so the stored description and the shown
// text stay in step. Anything beyond Text::kMax characters is cut.
void BrowserLine::SetDescription(std::string_view description) {
  entry_.description = std::string(description.substr(0, Text::kMax));
  SetText(ListedText(entry_));
}

Text BrowserLine::Display() const {
  Text t;
  GetText(t);
  return t.substr(1);
}

// --- DirectoryList. ---

DirectoryList::DirectoryList(int xa, int ya, int xb, int yb)
    : CodedList(xa, ya, xb, yb, "", nullptr) {
  letter_search_ignore_case = false;
}

// The key is copied before the base class translates the event. An open find line gets it first,
// then the browser's own keys, and what remains goes through the list's translation.
void DirectoryList::GetEvent() {
  WaitEvent();
  const KeyCode key = CurrentEvent().event_key;
  if (find_.Active()) {
    // The find line's key; the list's own translation (and its letter search) is skipped.
    PostEvent(key, kCmdFindKey);
    return;
  }
  // Space and "\" are the browser's own keys even when a name begins with one.
  if (key == kKeySpace || (ScanOf(key) != 0 && CharOf(key) == '\\')) {
    // The scan code test for "\" matches the one in HandleOwnKey, which ignores characters without
    // a scan code; such a "\" is left to the list instead.
    PostEvent(key, CMD_NONE);
    return;
  }
  ListViewer::GetEvent();
  // Posted after the base translation, so that the find command replaces whatever the list made of
  // Ctrl-F.
  if (key == kKeyFind) PostEvent(key, kCmdFind);
}

// The posted key makes the list's run end; AfterRun then reads the reason. HandleEvent resets the
// reason for every event, so it has to be set while the last event is being handled.
void DirectoryList::EndRun(BrowserExit reason) {
  exit_reason = reason;
  PostEvent(kEventDoneKey, CMD_NOTHING);
}

void DirectoryList::OpenFind() {
  if (!Items()) return;
  find_.Open(Items()->Count(), [this](FindIndex& index) {
    const std::int32_t n = Items()->Count();
    for (std::int32_t i = 1; i <= n; ++i) {
      const BrowserLine* line = Line(i);
      const bool named = line && line->kind() != kKindParent && line->kind() != kKindDrive;
      // The whole name as it shows, not only its 12-column field.
      const std::string name = named ? DisplayName(line->real_name()) : std::string();
      // Parent and drive lines get an empty name instead of being skipped: the n-th index entry
      // must stand for the n-th line, or a match would put the bar on the wrong one.
      index.Add(name, {});
    }
  });
}

// True when the event was used up by the find line; false leaves it to the list and then to
// HandleOwnKey.
bool DirectoryList::HandleFind() {
  const EventSlot& e = CurrentEvent();
  if (!e.event_pending) return false;
  if (e.event_command == kCmdFind) {
    OpenFind();
    ClearEvent();
    return true;
  }
  if (e.event_command != kCmdFindKey) return false;
  const KeyCode key = e.event_key;
  if (ListFind::Takes(key)) {
    find_.HandleKey(key);
    ClearEvent();
    return true;
  }
  // Any other key leaves the bar where the find put it and then does what it does.
  find_.Close(true);
  // Sent through GetEvent again without a command, the key now gets its ordinary translation
  // because the find line is closed. The second call of HandleFind is needed because that
  // translation may yield the find command.
  PostEvent(key, CMD_NONE);
  GetEvent();
  return HandleFind();
}

void DirectoryList::HandleEvent() {
  exit_reason = BrowserExit::kNone;
  Dispatch();
  if (HandleFind()) return;
  ListViewer::HandleEvent();
  const EventSlot& e = CurrentEvent();
  // What the base class used up is gone by now; e refers to the live event slot, so this sees the
  // state after its handler.
  if (!e.event_pending) return;
  HandleOwnKey(e.event_key);
}

void DirectoryList::HandleOwnKey(KeyCode key) {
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
      // The built-in key list stands in only where no help topic has been set.
      if (help_context == kNoHelpTopic) ShowBrowserHelp();
      ClearEvent();
      return;
    default:
      break;
  }
  if (ScanOf(key) == 0) return;
  const unsigned char c = CharOf(key);
  // Control characters 1 to 26 are Ctrl-A to Ctrl-Z, and adding 64 gives the capital letter:
  // Ctrl-C is 3, 3 + 64 is 67, "C", so the target becomes "C:". A letter not in the drive list
  // does nothing.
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
    // An empty answer means no change, so the old description stays.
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
  // A name with a backslash is not even tried: "a\b" would be read as b inside directory a, and
  // another file could be deleted. For the rest, a failed file delete is followed by a directory
  // removal, which fails for a directory that is not empty.
  if (!Reachable(name) || (!EraseFile(name) && !RemoveDir(name))) {
    ShowNotice(Text("Can't delete ") + shown);
  }
  // The listing is read again even after a failure, so the lines match the disk.
  EndRun(BrowserExit::kRefresh);
}

std::int32_t DirectoryList::RunAt(std::int32_t position) {
  help_context = help_topic;
  item_count = Items() ? Items()->Count() : 0;
  return ListViewer::RunAt(position);
}

std::int32_t DirectoryList::RunAtRow(std::int32_t position, std::int16_t bar) {
  help_context = help_topic;
  item_count = Items() ? Items()->Count() : 0;
  // Run cuts both to the list as it is now.
  current = position;
  bar_row = bar;
  return Run();
}

// Positions count from 1, which leaves 0 free to mean that no line has this name. The comparison
// is exact, including case.
std::int32_t DirectoryList::PositionOf(std::string_view real_name) const {
  const std::int32_t n = Items() ? Items()->Count() : 0;
  for (std::int32_t i = 1; i <= n; ++i) {
    const BrowserLine* line = Line(i);
    if (line && line->real_name() == real_name) return i;
  }
  return 0;
}

BrowserLine* DirectoryList::CurrentLine() const {
  return Line(current);
}

void DirectoryList::DrawTitle() {
  // Both styles move the drawing window; this restores the previous one on return.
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

// --- The lines. ---

void BuildBrowserLines(DirectoryList& list, std::string_view masks) {
  // The old lines go before the new ones are read, so pointers from Line or CurrentLine must not
  // be kept across this call. If a line cannot be added, the list is left with those added so far.
  list.DestroyLines();
  list.LinesChanged();
  DirectoryListing listing = ListDirectoryForBrowser({}, masks);
  list.title = listing.title;
  for (ListedEntry& e : listing.lines) {
    if (!list.AddBrowserLine(std::make_unique<BrowserLine>(std::move(e)))) break;
  }
}

// --- The browser. ---

namespace {

// One run of the browser, from the first listing to the answer.
class BrowserRun {
 public:
  BrowserRun(std::string_view selection, const ArchivePicker& viewer, BrowserPlace* place)
      : selection_(selection), viewer_(viewer), place_(place) {}
  std::string Run();

 private:
  void Resume();
  bool EnsureList();
  // The answered position; command: the command that ended the run.
  std::int32_t RunList(Command& command);
  // true when the browser has its answer.
  bool Reopen();
  bool AfterRun(std::int32_t answered, Command command);
  bool Enter(const BrowserLine& line, Command command);
  bool OpenArchive(const std::string& name);
  void Keep(std::string_view archive);

  std::unique_ptr<DirectoryList> list_;
  // The screen size list_ was built for, compared by EnsureList.
  int list_rows_ = 0;
  int list_columns_ = 0;
  // May begin with a directory after the dialog or at the start; Run splits it off and keeps the
  // masks.
  Text selection_;
  // The full path of the answer; still empty when the browser is left without a choice.
  std::string choice_;
  // Where the bar starts in the next run, used for one run and then set back to 1.
  std::int32_t focus_ = 1;
  std::int16_t focus_bar_ = 0;  // 0: where RunAt puts the bar
  std::string focus_name_;      // the line to come back to, found by its name
  std::string reopen_;          // the archive to open again before the list runs
  // A reference to the caller's picker, which must outlive this object; an empty picker makes
  // archives ordinary files.
  const ArchivePicker& viewer_;
  // May be null; Resume empties it and Keep fills it.
  BrowserPlace* place_;
};

std::string BrowserRun::Run() {
  ExtractionMarker().clear();
  ScopedFullScreen full_screen;
  ScopedStatusLine status(Labels());
  KeptCurrentDirectory start;
  Resume();
  for (bool done = false; !done && EnsureList();) {
    const Selection parsed = ParseSelection(selection_.view());
    if (!parsed.directory.empty()) ChangeDir(parsed.directory);
    selection_ = parsed.masks;
    BuildBrowserLines(*list_, selection_.view());
    if (Reopen()) break;
    Command command = CMD_NONE;
    const std::int32_t answered = RunList(command);
    done = AfterRun(answered, command);
  }
  list_.reset();
  // The choice is already a full path, so going back to the starting directory does not affect it.
  start.Restore();
  LastKey() = 0;
  status.Pop();
  return choice_;
}

// The place kept by the last answer, when its directory is still there.
void BrowserRun::Resume() {
  if (!place_ || place_->directory.empty()) return;
  // Taken out rather than copied: a run that ends without a choice leaves the place empty, and the
  // next call starts from its own selection.
  const BrowserPlace kept = std::exchange(*place_, BrowserPlace());
  if (!Reachable(kept.directory) || !ChangeDir(kept.directory)) return;
  selection_ = kept.masks;
  focus_ = std::max(kept.position, 1);
  focus_bar_ = kept.bar_row;
  focus_name_ = kept.line;
  reopen_ = kept.archive;
}

bool BrowserRun::EnsureList() {
  // A new terminal size gives a new list window; a wider one shows more of the descriptions.
  if (list_ && list_rows_ == ScreenRows() && list_columns_ == ScreenColumns()) return true;
  // A resize during a run moves the old list through its placement but leaves the recorded size
  // alone, so the next round comes here and builds a new one.
  list_.reset();
  list_rows_ = ScreenRows();
  list_columns_ = ScreenColumns();
  // On a screen of 80 columns and 25 rows the list spans columns 2 to 77 and rows 4 to 22.
  list_ = std::make_unique<DirectoryList>(2, 4, list_columns_ - 3, list_rows_ - 3);
  if (!list_->Constructed()) return false;
  // A resize while the list waits for a key lays it out again at once.
  list_->SetPlacement(
      [](PanelRect& r) { SetRect(r, 2, 4, ScreenColumns() - 3, std::max(ScreenRows() - 3, 5)); });
  return true;
}

// The remembered name takes precedence over the number, since files added or removed meanwhile
// shift the numbers; the number serves when the name is gone. Both are cleared before the run, so
// they act once.
std::int32_t BrowserRun::RunList(Command& command) {
  std::int32_t position = focus_;
  if (!focus_name_.empty()) {
    if (const std::int32_t at = list_->PositionOf(focus_name_)) position = at;
  }
  const std::int16_t bar = focus_bar_;
  focus_ = 1;
  focus_bar_ = 0;
  focus_name_.clear();
  const std::int32_t answered = bar > 0 ? list_->RunAtRow(position, bar) : list_->RunAt(position);
  // Before anything is drawn: drawing clears the event.
  command = CurrentEvent().event_command;
  if (answered != 0) {
    // Stays until BuildBrowserLines sets the next listing's title.
    list_->title = kExecuting;
    list_->Draw();
    list_->DrawTitle();
    list_->DrawRow();
  }
  return answered;
}

bool BrowserRun::Reopen() {
  if (reopen_.empty()) return false;
  // Emptied at once, so the archive is reopened at most one time, whatever the checks below find.
  const std::string name = std::exchange(reopen_, std::string());
  const std::int32_t at = list_->PositionOf(name);
  if (at == 0 || !viewer_ || !Reachable(name) || DetectArchive(name) == kNotArchive) return false;
  // The bar waits on the archive's line when the viewer is left without a choice.
  focus_ = at;
  // RunList would prefer the name over focus_, and the bar would miss the archive's line.
  focus_name_.clear();
  // The list has not run yet, but Keep reads the current line if a member is chosen.
  list_->current = at;
  return OpenArchive(name);
}

bool BrowserRun::AfterRun(std::int32_t answered, Command command) {
  switch (list_->exit_reason) {
    case BrowserExit::kNone: {
      const BrowserLine* line = answered != 0 ? list_->CurrentLine() : nullptr;
      // Position 0 means the list was left without a choice, which ends the browser with an empty
      // answer.
      return !line || Enter(*line, command);
    }
    case BrowserExit::kSelection:
      SelectionDialog(selection_);
      return false;
    case BrowserExit::kChangeDir:
      ChangeDir(list_->change_target.view());
      return false;
    case BrowserExit::kRefresh:
      // By number, because a deleted name cannot be found again; the line that moved up into its
      // place gets the bar.
      focus_ = answered;
      return false;
    default:
      return true;
  }
}

bool BrowserRun::Enter(const BrowserLine& line, Command command) {
  // A copy, used for all the steps below.
  const std::string name = line.real_name();
  const char kind = line.kind();
  if (kind == kKindParent) {
    ChangeDir("..");
  } else if (kind == kKindDrive) {
    ChangeDir(name);
  } else if (kind > kKindDirectory) {
    return true;
  } else if (!Reachable(name)) {
    ShowNotice(Text("Can't open ") + Shown(name));
  } else if (line.directory()) {
    // Also a directory with a description: it is entered, not chosen as a file.
    ChangeDir(name);
  } else if (command == CMD_SELECT_ALT || !viewer_ || DetectArchive(name) == kNotArchive) {
    // The alternate select command comes before the archive test, so it chooses an archive itself
    // instead of opening it.
    choice_ = JoinPath(CurrentDirectoryPath(), name);
    Keep({});
    return true;
  } else {
    return OpenArchive(name);
  }
  return false;
}

bool BrowserRun::OpenArchive(const std::string& name) {
  // The list window is closed before the picker draws its own; the lines stay, and Keep still
  // reads them afterwards.
  list_->Close();
  const std::string picked = viewer_(name);
  // Leaving the viewer without a member returns to the browser, which goes on with its list.
  if (picked.empty()) return false;
  choice_ = JoinPath(CurrentDirectoryPath(), picked);
  Keep(name);
  return true;
}

// Must run before Run restores the starting directory, as it records the current one. An empty
// archive name marks a file chosen directly, so the next call goes to the list without opening a
// viewer.
void BrowserRun::Keep(std::string_view archive) {
  if (!place_) return;
  const BrowserLine* line = list_->CurrentLine();
  place_->directory = CurrentDirectoryPath();
  place_->masks = selection_;
  place_->line = line ? line->real_name() : std::string();
  place_->position = list_->current;
  place_->bar_row = list_->bar_row;
  place_->archive = std::string(archive);
}

}  // namespace

std::string DirectoryBrowser(std::string_view selection, const ArchivePicker& viewer,
                             BrowserPlace* place) {
  return BrowserRun(selection, viewer, place).Run();
}

}  // namespace kelmo
