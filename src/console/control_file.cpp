#include "console/control_file.h"

#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "base/exit_steps.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/system.h"
#include "base/temp_files.h"
#include "base/text_file.h"
#include "console/backend.h"
#include "console/color_scheme.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/stdio.h"

namespace kelmo {

namespace {

// Without TMPDIR the usual place for temporary files is /tmp.
Text DefaultTempDrive() {
  // An empty TMPDIR counts as none. Otherwise the reference itself is stored, not its present
  // value.
  return EnvValue("TMPDIR").empty() ? Text("/tmp") : Text("%TMPDIR%");
}

// "unrar" and "x -y" become one text with the separator between them, which SplitCommand takes
// apart again.
Text MakeCommand(std::string_view program, std::string_view arguments) {
  Text t(program);
  t += kCommandSeparator;
  t += arguments;
  return t;
}

Text TempDriveSetting();

ControlSettings& SettingsSlot() {
  static ControlSettings settings;
  static const bool connected = (SetTempDriveSource(TempDriveSetting), true);
  (void)connected;
  return settings;
}

Text TempDriveSetting() {
  return SettingsSlot().temp_drive;
}

// Set by any error in any control file; it stays set, so that every file whose reading
// ends after an error prompts.
bool error_flag = false;

}  // namespace

ControlSettings::ControlSettings()
    : temp_drive(DefaultTempDrive()),
      // ZIP, RAR and LZH are unpacked in-process unless a line names a program.
      unpack_arj(MakeCommand("arj", "x -y")),
      unpack_ha(MakeCommand("ha", "xy")),
      viewer("less") {}

const ControlSettings& Settings() {
  return SettingsSlot();
}
ControlSettings& MutableSettings() {
  return SettingsSlot();
}
CommandParts SplitCommand(std::string_view setting) {
  // Only the first separator splits; a second one would stay in the arguments.
  const std::size_t sep = setting.find(kCommandSeparator);
  if (sep == std::string_view::npos) return {};
  return {Text(setting.substr(0, sep)), Text(setting.substr(sep + 1))};
}

bool ControlFileHadErrors() {
  return error_flag;
}

void ResetControlSettings() {
  // Assigning into the existing objects keeps references handed out earlier valid. The blink mask
  // lies outside both objects and needs its own reset to match the default of visual_blink_char.
  SettingsSlot() = ControlSettings();
  MutableColors() = ColorScheme();
  error_flag = false;
  SetBlinkMask(false);
}

namespace {

constexpr std::string_view kLineError = "Error in system environment. Line ";
constexpr std::size_t kShownWordMax = 40;
constexpr std::string_view kNumberError = "Error in system environment. Incorrect number. Line ";

// Nested INCLUDE files each hold one open file; the program has no more text-file slots.
constexpr std::size_t kMaxOpenControlFiles = 25;
constexpr std::size_t kMaxLine = 255;
constexpr std::size_t kReadBufferKb = 5;

// The word as the file spells it; bytes that would steer the terminal are shown as "?".
std::string UnknownWordMessage(std::string_view word) {
  std::string shown;
  for (const char c : word.substr(0, kShownWordMax)) {
    const auto b = static_cast<unsigned char>(c);
    shown += b < 0x20 || b == 0x7F ? '?' : c;
  }
  if (word.size() > kShownWordMax) shown += "...";
  return "Error in system environment. Unknown identifier '" + shown + "'. Line ";
}

// Only reports and sets the flag; whether the rest of the line or file is still read is up to the
// caller.
void ReportError(std::string_view message, int line) {
  error_flag = true;
  Out("\r" + Text(message) + DecimalText(line));
  OutLine();
}

// --- Finding and opening a file. ---

struct FileIdentity {
  // Device and inode together name a file whatever path, link or letter case led to it, so an
  // INCLUDE loop is recognised under another name too.
  std::uint64_t dev;
  std::uint64_t ino;
  bool operator==(const FileIdentity&) const = default;
};

// The files being read right now, outermost first.
std::vector<FileIdentity>& OpenChain() {
  static std::vector<FileIdentity> chain;
  return chain;
}

// The path in dir (empty: as given), its last component matched without regard to case
// when the exact name is missing.
std::string Candidate(const std::string& dir, const std::string& path) {
  // For dir "/opt/k/" and path "sub/a.ctl" the search for "a.ctl" runs in "/opt/k/sub/". Nothing
  // adds a slash between dir and path, so a dir that is not empty must end with one.
  const std::size_t slash = path.rfind('/');
  const std::string sub = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string where = dir + sub;
  return where + FindFileNoCase(where, name);
}

// Only regular files are read (a FIFO of that name cannot hang the start-up).
bool OpenControlFile(TextFile& file, std::string_view file_name) {
  const std::string path = NativePath(Trim(file_name).view());
  // An empty name ends up as a missing file, which is not reported as an error.
  if (path.empty()) return false;
  // An absolute path must not be joined to the program's directory, so it gets a single try.
  if (path.front() == '/') return OpenForReading(file, Candidate({}, path));
  return OpenForReading(file, Candidate({}, path)) ||
         OpenForReading(file, Candidate(ProgramDir(), path));
}

// Registers a file as being read for its lifetime.
class ChainEntry {
 public:
  explicit ChainEntry(const FileIdentity& id) { OpenChain().push_back(id); }
  // Removes the last entry, whichever it is, so entries must end in the reverse order of their
  // creation. As a local variable of the nested ReadOneFile calls an entry does that on each way
  // out.
  ~ChainEntry() { OpenChain().pop_back(); }
  // A copy would take a second entry off the chain when it ends.
  ChainEntry(const ChainEntry&) = delete;
  ChainEntry& operator=(const ChainEntry&) = delete;
};

// --- Values. ---

enum class ValueKind { kInclude, kNoValue, kSwitch, kByteList, kWordList, kText, kCommand };

// One row of the keyword table. The kind tells which target is set: bytes, words, flag or text.
// The others stay empty or null, so the kind must be checked before a pointer is followed. The
// targets are not owned.
struct Keyword {
  std::string_view name;
  ValueKind kind;
  std::span<std::uint8_t> bytes{};
  std::span<std::uint16_t> words{};
  bool* flag = nullptr;
  Text* text = nullptr;
};

Keyword Bytes(std::string_view name, std::span<std::uint8_t> target) {
  return {name, ValueKind::kByteList, target};
}
Keyword Words(std::string_view name, std::span<std::uint16_t> target) {
  return {name, ValueKind::kWordList, {}, target};
}
Keyword Switch(std::string_view name, bool& target) {
  return {name, ValueKind::kSwitch, {}, {}, &target};
}
Keyword TextValue(std::string_view name, Text& target) {
  return {name, ValueKind::kText, {}, {}, nullptr, &target};
}
Keyword Command(std::string_view name, Text& target) {
  return {name, ValueKind::kCommand, {}, {}, nullptr, &target};
}

// In lookup order.
std::vector<Keyword> KeywordTable(ControlSettings& s, ColorScheme& c) {
  // The names are in upper case because they are compared with the upper-cased line. The rows
  // point into s and c, which must outlive the table. The size of a span is the number of values
  // its keyword can take.
  return {
      {"INCLUDE", ValueKind::kInclude},
      {"REM", ValueKind::kNoValue},
      Switch("SOUND", s.sound),
      Bytes("STATUSBARCOLOR", c.status_bar_color),
      Bytes("MENUBARCOLOR", c.menu_bar_color),
      Bytes("MENUCOLOR", c.menu_color),
      Bytes("HELPMSGCOLOR", c.help_msg_color),
      Bytes("HELPCOLOR", c.help_color),
      Bytes("SCROLLBARCOLOR", c.scroll_bar_color),
      Bytes("EDITSTRCOLOR", c.edit_str_color),
      Bytes("MENUWINCOLOR", c.menu_win_color),
      Bytes("GETWINDOWCOLOR", c.get_window_color),
      Bytes("VIEWWINDOWCOLOR", c.view_window_color),
      Bytes("HELPMENUWINCOLOR", c.help_menu_win_color),
      Words("USEXMSMEMORY", std::span<std::uint16_t>(&s.use_xms_memory, 1)),
      TextValue("TEMPDRIVE", s.temp_drive),
      Bytes("CLOSEBUTTONCOLOR", c.close_button_color),
      Bytes("TITLECOLOR", c.title_color),
      Words("SCRSAVETIME", std::span<std::uint16_t>(&s.scr_save_time, 1)),
      Bytes("ERRORWINDOWCOLOR", c.error_window_color),
      TextValue("LOGFILE", s.log_file),
      Switch("OLDWINDOWSTYLE", s.old_window_style),
      Words("VIRTUALMEMSIZE", std::span<std::uint16_t>(&s.virtual_mem_size, 1)),
      Words("ERASELOGSIZE", std::span<std::uint16_t>(&s.erase_log_size, 1)),
      Switch("VISUALBLINKCHAR", s.visual_blink_char),
      Switch("VIEWFILECOMM", s.view_file_comm),
      Switch("VIEWDIRARCHIVE", s.view_dir_archive),
      {"CHECKDISKS", ValueKind::kNoValue},
      Words("AUTOHALT", s.auto_halt),
      Switch("USEUMB", s.use_umb),
      Command("UNPACKRAR", s.unpack_rar),
      Command("UNPACKARJ", s.unpack_arj),
      Command("UNPACKZIP", s.unpack_zip),
      Command("UNPACKLZH", s.unpack_lzh),
      Command("UNPACKHA", s.unpack_ha),
      TextValue("VIEWER", s.viewer),
      Switch("NULLVALUE", s.null_value),
      Bytes("DEFSCREENLINES", s.def_screen_lines),
      Switch("MOUSE", s.mouse),
  };
}

Text CutAtSemicolon(const Text& value) {
  const std::size_t semi = value.find(';');
  return semi == Text::npos ? value : value.substr(0, semi);
}

// Numbers are stored one by one as they are read, so a bad token keeps the ones before it.
bool ApplyNumbers(const Text& value, const Keyword& key, int line) {
  // Commas and blanks both separate. For STATUSBARCOLOR the list "74H, 70H" becomes "74H 70H",
  // then the tokens "$74" and "$70", and stores 0x74 and 0x70; the third colour keeps its earlier
  // value. An empty list changes nothing and is no error.
  Text list = CutAtSemicolon(value);
  ReplaceAll(",", " ", list);
  ReplaceAll("  ", " ", list);
  list = Trim(list);
  const std::size_t count = key.kind == ValueKind::kByteList ? key.bytes.size() : key.words.size();
  std::size_t pos = 0;
  // Values beyond the size of the target are ignored without an error.
  for (std::size_t i = 0; i < count && pos < list.size(); ++i) {
    std::size_t end = list.find(' ', pos);
    if (end == Text::npos) end = list.size();
    Text token = list.substr(pos, end - pos);
    // Behind the last token this gives size() + 1, which ends the loop.
    pos = end + 1;
    if (token.ends_with("H")) {
      token.pop_back();
      // The hex mark goes behind a sign, so that -1FH reads as minus 0x1F.
      token.insert(token.starts_with("-") || token.starts_with("+") ? 1 : 0, "$");
    }
    const NumberResult n = ParseNumber(token);
    if (!n.ok) {
      ReportError(kNumberError, line);
      return false;
    }
    if (key.kind == ValueKind::kByteList) {
      // The cast keeps the low eight bits: -1FH is -31 and is stored as 225, and 256 would become
      // 0.
      key.bytes[i] = static_cast<std::uint8_t>(n.value);
    } else {
      key.words[i] = static_cast<std::uint16_t>(n.value);
    }
  }
  return true;
}

void ApplySwitch(const Text& value, bool& target, int line) {
  // The line was upper-cased before, so a written "yes" matches too. Any other value, an empty one
  // included, gets the number message and leaves the switch as it was.
  const Text v = Trim(CutAtSemicolon(value));
  if (v == "YES") {
    target = true;
  } else if (v == "NO") {
    target = false;
  } else {
    ReportError(kNumberError, line);
  }
}

void ApplyText(const Text& value, Text& target) {
  Text v = Trim(value);
  // Inside quotes a semicolon belongs to the text and a doubled quote stands for one, so "a;b""c"
  // ;note gives a;b"c. Whatever follows the closing quote is dropped. Without quotes the text ends
  // at the first semicolon.
  if (v.starts_with("\"")) {
    Text unquoted;
    for (std::size_t i = 1; i < v.size(); ++i) {
      if (v[i] == '"') {
        if (v[i + 1] != '"') break;
        ++i;
      }
      unquoted += v[i];
    }
    v = unquoted;
  } else {
    v = CutAtSemicolon(v);
  }
  v = Trim(v);
  // An empty value keeps the earlier one, so a line cannot clear a text setting.
  if (!v.empty()) target = v;
}

void ApplyCommand(const Text& raw, Text& target) {
  Text v = Trim(raw);
  ReplaceAll("\t", " ", v);
  ReplaceAll("  ", " ", v);
  // The first blank ends the program name, so "lha x" gives "lha" and "x", and the name itself
  // cannot contain a blank. A value with no second word is passed over without an error. A
  // semicolon is not cut off here but stays in the arguments.
  const std::size_t blank = v.find(' ');
  if (blank == Text::npos) return;
  const Text program = v.substr(0, blank);
  const Text arguments = v.substr(blank + 1);
  if (program.empty() || arguments.empty()) return;
  target = MakeCommand(program, arguments);
}

// --- The file. ---

enum class ReadResult { kRead, kMissing, kRefused, kQuit };

// Declared ahead because ApplyLine and ReadOneFile call each other.
ReadResult ReadOneFile(std::string_view file_name);

void DropLeading(Text& t, char c) {
  if (t.front() == c) t.erase(0, 1);
}

// One line of a control file; false when the operator quit at a nested prompt.
bool ApplyLine(const Text& line, int number) {
  Text raw = Trim(line);
  if (raw.empty() || raw.front() == ';') return true;
  ReplaceAll("\t", " ", raw);
  // Case-kept twin of the working line: paths and program names are case-sensitive here.
  Text kept = raw;
  ReplaceAll("  ", " ", kept);
  Text work = UpperText(kept);
  if (!work.contains(" ")) {
    ReportError(kLineError, number);
    return true;
  }

  const std::size_t dot = work.find('.');
  if (dot != Text::npos) {
    const Text prefix = work.substr(0, dot + 1);
    std::size_t strip = 0;
    if (prefix == "OS/2." || prefix == "DOS." || prefix == "W32." || prefix == "MONO.") {
      return true;  // another platform's line, or one for monochrome displays
    }
    if (prefix == "LNX." || prefix == "COLOR.") strip = prefix.size();
    work.erase(0, strip);
    kept.erase(0, strip);
    raw.erase(0, strip);
  }

  const std::size_t blank = work.find(' ');
  const Text name = work.substr(0, blank == Text::npos ? work.size() : blank);
  ControlSettings& settings = SettingsSlot();
  const std::vector<Keyword> table = KeywordTable(settings, MutableColors());
  const Keyword* key = nullptr;
  for (const Keyword& k : table) {
    if (k.name == name.view()) {
      key = &k;
      break;
    }
  }
  if (key == nullptr) {
    ReportError(UnknownWordMessage(kept.view().substr(0, name.size())), number);
    return true;
  }

  work.erase(0, name.size() + 1);
  kept.erase(0, name.size() + 1);
  raw.erase(0, name.size() + 1);
  work = ExpandEnvRefs(work);
  kept = ExpandEnvRefs(kept);
  for (Text* t : {&work, &kept, &raw}) {
    DropLeading(*t, ' ');
    DropLeading(*t, '=');
    DropLeading(*t, ' ');
  }

  switch (key->kind) {
    case ValueKind::kInclude: {
      const ReadResult r = ReadOneFile(Trim(kept));
      if (r == ReadResult::kQuit) return false;
      if (r == ReadResult::kRefused) ReportError(kLineError, number);
      break;
    }
    case ValueKind::kNoValue:
      break;
    case ValueKind::kSwitch:
      ApplySwitch(work, *key->flag, number);
      break;
    case ValueKind::kByteList:
    case ValueKind::kWordList:
      ApplyNumbers(work, *key, number);
      break;
    case ValueKind::kText:
      ApplyText(kept, *key->text);
      break;
    case ValueKind::kCommand:
      ApplyCommand(raw, *key->text);
      break;
  }
  return true;
}

// The prompt after a file with errors; false when the operator chose to quit. Without a
// terminal nobody can answer, so it goes on at once.
bool ErrorPrompt(std::string_view file_name) {
  const bool interactive = Backend().Interactive();
  if (interactive) {
    while (KeyAvailable()) GetKey();  // type-ahead must not answer it
  }
  Out("\rPlease, check file: " + UpperText(file_name));
  OutLine();
  Out("Press key to continue, ESCape to quit (or wait 6 seconds)...");
  OutFlush();
  Flush();
  KeyCode key = kKeyNone;
  if (interactive) {
    // Counts 0 to 200 make 201 pauses of 30 milliseconds, about the six seconds announced. When
    // the time runs out key is still kKeyNone, which means going on.
    for (int count = 0; count <= 200;) {
      Pause(30);
      ++count;
      if (KeyAvailable()) {
        key = GetKey();
        break;
      }
    }
  }
  // The answer belongs to this prompt and must not stay behind as the last key.
  LastKey() = kKeyNone;
  Out("\r");
  OutFlush();
  Flush();
  ClearToEol();
  if (CharOf(key) == 27) {
    Out("\rProgram terminated");
    OutLine();
    OutFlush();
    Flush();
    return false;
  }
  OutLine();
  return true;
}

ReadResult ReadOneFile(std::string_view file_name) {
  {
    // Each file being read holds one text-file slot; nested INCLUDE files cannot take more.
    TextSlot file = TakeTextSlot(kReadBufferKb);
    if (!file) return ReadResult::kRefused;
    if (!OpenControlFile(*file, file_name)) return ReadResult::kMissing;
    FileIdentity id{};
    if (!file->Identify(id.dev, id.ino)) return ReadResult::kMissing;
    // A file that is read already would include itself for ever.
    for (const FileIdentity& open : OpenChain()) {
      if (open == id) return ReadResult::kRefused;
    }
    if (OpenChain().size() >= kMaxOpenControlFiles) return ReadResult::kRefused;

    const ChainEntry entry(id);
    std::string_view line;
    // Counted separately for each file, so a report gives the line within the file that holds it.
    int number = 0;
    // A read error ends the file like its end.
    while (file->ReadLine(line, kMaxLine) == TextFile::LineStatus::kLine) {
      ++number;
      // A quit goes up at once: the remaining lines are not applied and no outer file prompts
      // again.
      if (!ApplyLine(Text(line), number)) return ReadResult::kQuit;
    }
  }
  // The block above has ended, so the slot and the chain entry are given back before the prompt
  // waits. Since the flag is still set, an error in a nested file prompts there and again after
  // the file that includes it.
  if (error_flag && !ErrorPrompt(file_name)) return ReadResult::kQuit;
  return ReadResult::kRead;
}

}  // namespace

bool ReadControlFile(std::string_view file_name) {
  const bool go_on = ReadOneFile(file_name) != ReadResult::kQuit;
  // Done after all reading, nested files included, so that the last VISUALBLINKCHAR line decides.
  // It also happens after a quit or when the file is missing.
  SetBlinkMask(Settings().visual_blink_char);
  return go_on;
}

void ReadStartupControlFile() {
  if (!ReadControlFile(kControlFileName)) ExitProgram(ExitCode::kControlFileQuit);
}

}  // namespace kelmo
