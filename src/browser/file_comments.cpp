/*
 * Reads and writes the one-line descriptions kept in DESCRIPT.ION and FILES.BBS, and runs the
 * dialog that edits one. An edit flows from the dialog to the writer, which settles the file's
 * path, resolves links and refuses unsuitable targets before it touches anything. It then either
 * appends a line or has the file replaced as a whole. Both ways use the same line matching, so a
 * name that already has a line gets that line replaced, not a second one. Reasons for a failure
 * travel back as text, which the dialog shows once its own window is gone.
 */
#include "browser/file_comments.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "base/dir_search.h"
#include "base/paths.h"
#include "base/replace_file.h"
#include "base/system.h"
#include "browser/file_names.h"
#include "console/color_scheme.h"
#include "console/keyboard.h"
#include "console/status_line.h"
#include "console/window.h"
#include "widgets/input_line.h"
#include "widgets/message_box.h"

namespace kelmo {

namespace {

// Counted on the raw line, before trimming, so leading blanks use up part of the 250 characters.
constexpr std::size_t kDescriptionLineCut = 250;

// Empty means no override: GlobalCommentDir then answers the program directory.
std::string& GlobalDirOverride() {
  static std::string dir;
  return dir;
}

bool Exists(const std::string& path) {
  return FileAttributes(path) != kNoAttributes;
}

// A line break would split the description into two records, and \x1A is the end-of-file mark;
// each becomes one blank, so the length stays the same.
std::string OneLine(std::string_view text) {
  std::string s(text);
  for (char& c : s) {
    if (c == '\r' || c == '\n' || c == '\x1A') c = ' ';
  }
  return s;
}

// The last line gets its line end too, so whatever is added after the result starts on a line of
// its own.
std::string Joined(const TextLines& file) {
  std::string out;
  for (const std::string& line : file.lines) out += line + file.line_end;
  return out;
}

}  // namespace

// The first blank parts name from text: "a.zip  Old tools" gives "a.zip" and "Old tools". A line
// holding a name alone gives nothing. Only a space separates here, not a tab.
std::optional<Description> ParseDescriptionLine(std::string_view line) {
  line = TrimmedView(line.substr(0, kDescriptionLineCut));
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos || blank == 0) return std::nullopt;
  return Description{line.substr(0, blank), TrimmedView(line.substr(blank + 1))};
}

// Unlike ParseDescriptionLine, this accepts a name with no text after it, so a bare name's line is
// replaced when a description is written.
bool LineNames(std::string_view line, std::string_view name) {
  line = TrimmedView(line);
  if (line.empty()) return false;
  return SameName(line.substr(0, line.find(' ')), name);
}

// An empty dir leaves the path relative, which means the current directory. Any kind other than
// kKindDescriptIon selects FILES.BBS.
std::string DescriptionFilePath(std::string_view dir, char kind) {
  const std::string_view fixed = kind == kKindDescriptIon ? kDescriptIonName : kFilesBbsName;
  std::string path(dir);
  if (!path.empty() && path.back() != '/') path += '/';
  return path + FindFileNoCase(dir, fixed);
}

// Each line that carries the name is replaced, so duplicates all end up with the new text; the
// other lines keep their text and order.
std::string RewrittenDescriptions(const TextLines& file, std::string_view name,
                                  std::string_view new_line) {
  std::string out;
  for (const std::string& line : file.lines) {
    out += LineNames(line, name) ? std::string(new_line) : line;
    out += file.line_end;
  }
  return out;
}

// The name ends at the first blank of its line, so a name with a blank inside could not be found
// again.
bool CanDescribe(std::string_view name) {
  return !name.empty() && name.find_first_of(" \t\r\n\x1A") == std::string_view::npos;
}

std::string GlobalCommentDir() {
  return GlobalDirOverride().empty() ? ProgramDir() : GlobalDirOverride();
}

void SetGlobalCommentDirForTesting(std::string_view dir) {
  GlobalDirOverride() = std::string(dir);
}

namespace {

bool NamesFile(const TextLines& file, std::string_view name) {
  for (const std::string& l : file.lines) {
    if (LineNames(l, name)) return true;
  }
  return false;
}

// Writes the description file anew under the replacement's lock, from what it holds then:
// an update made meanwhile by another instance is kept, not overwritten. path is no link.
bool RewriteDescriptions(const std::string& path, std::string_view name, const std::string& line,
                         std::string& why) {
  const auto write = [&](TextFile& out) {
    TextLines file;
    // A file that exists but cannot be read stops the rewrite; going on would replace its contents
    // with the single new line. A file that does not exist passes with no lines, and the new line
    // becomes its first.
    if (!ReadTextLinesNoFollow(path, file) && Exists(path)) return false;
    // Asked again on the fresh contents, since the line may have appeared or gone since
    // WriteComment looked.
    if (NamesFile(file, name)) return out.Write(RewrittenDescriptions(file, name, line));
    return out.Write(Joined(file) + line + file.line_end);
  };
  const ReplaceResult r = ReplaceFile(path, write, OwnTemporaryNamesFor(path));
  SetLastError(r.ok() ? 0 : ErrorCodeFromErrno(r.error));
  if (!r.ok()) why = DisplayName(path) + ": " + std::strerror(r.error ? r.error : EIO);
  return r.ok();
}

// Why the description file at target (path, or where its link leads) cannot take a line;
// empty when it can.
std::string RefusedBecause(const std::string& path, const std::string& target) {
  struct stat st {};
  // Nothing to examine counts as no objection: the write will create the file.
  if (::lstat(target.c_str(), &st) != 0) return {};
  if (S_ISFIFO(st.st_mode)) return DisplayName(path) + " is a FIFO, not a file: nothing written";
  if (S_ISDIR(st.st_mode)) return DisplayName(path) + " is a directory: nothing written";
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
    return DisplayName(path) + " is a device, not a file: nothing written";
  // A write-protected description file stays as it is, as it would on DOS.
  const std::uint32_t attr = FileAttributes(target);
  if (attr != kNoAttributes && (attr & kAttrReadOnly) != 0)
    return DisplayName(path) + " is write-protected: nothing written";
  return {};
}

void ShowCommentHelp() {
  ShowKeysHelp({
      "<Enter>        - save the comment,",
      "<ESC>          - cancel,",
      "<Alt-G>        - global comment (program directory),",
      "<Alt-L>        - local comment (listed directory),",
      "<Up>, <Down>   - switch global and local,",
      "",
      "<Ins>          - insert or overwrite,",
      "<Ctrl-Y>       - clear the line,",
      "<Ctrl-B>       - copy string to clipboard,",
      "<Ctrl-K>       - insert string from clipboard.",
  });
}

}  // namespace

// With local set the file is in the current directory, otherwise in GlobalCommentDir. The reason
// is stored only on failure and only when why is given.
bool WriteComment(std::string_view name, std::string_view description, bool local, char kind,
                  std::string* why) {
  const auto refuse = [&](std::string text) {
    if (why) *why = std::move(text);
    return false;
  };
  if (!CanDescribe(name)) return refuse(DisplayName(name) + " cannot be described");
  const std::string path = DescriptionFilePath(local ? std::string() : GlobalCommentDir(), kind);
  const std::string line = DescribedName(name) + " " + OneLine(description);
  // A link is written through only where it is this user's or the directory owner's.
  std::string target;
  if (!WriteTarget(path, target)) {
    return refuse(DisplayName(path) + " is a symbolic link of another user: not followed");
  }
  std::string reason = RefusedBecause(path, target);
  if (!reason.empty()) return refuse(reason);

  TextLines file;
  const bool read = ReadTextLinesNoFollow(target, file);
  const bool exists = read || Exists(target);
  // An append lands on a line of its own; a file ending inside a line or with an end-of-file
  // mark is rewritten.
  if (exists && (!read || (file.appendable && !NamesFile(file, name)))) {
    if (AppendToFile(target, line + file.line_end)) return true;
    return refuse(DisplayName(path) + ": " + std::strerror(errno ? errno : EIO));
  }
  if (RewriteDescriptions(target, name, line, reason)) return true;
  return refuse(reason);
}

// Answers the new description only when it was written. Cancelling, an unchanged or emptied text
// and a failed write all answer the empty text, so a description cannot be erased here.
Text EditComment(std::string_view name, std::string_view old_description, char type, char kind) {
  const std::string_view object = type == 'D' ? "directory" : "file";
  const auto& colours = Colors().get_window_color;
  const Attribute frame = colours[1];
  const Attribute title_attr = colours[0];
  const Attribute highlight = colours[2];
  const Attribute normal = colours[3];

  ScopedStatusLine status(EditDialogLabels());
  const std::string title =
      " Edit comment for " + std::string(object) + " " + DisplayName(name) + " ";
  ScopedWindow window = ScopedWindow::Centred(5, 10, 73, 17, frame, title_attr, SingleFrame, title);
  DrawText(2, 2, std::string("Insert comment for ") + std::string(object), normal);
  DrawSeparator(4, "\xC3\xC4\xB4", frame);
  static constexpr std::string_view kGlobalLabel = "( ) ~G~lobal comment";
  static constexpr std::string_view kLocalLabel = "( ) ~L~ocal comment";
  DrawLabel(2, 5, kGlobalLabel, normal, highlight);
  DrawLabel(2, 6, kLocalLabel, normal, highlight);
  const KeyCode global_key = AltKeyOf(HotLetterOf("~G~lobal comment "));
  const KeyCode local_key = AltKeyOf(HotLetterOf("~L~ocal comment  "));

  auto input = std::make_unique<InputLine>(66);
  input->SetPositionInWindow(2, 3);
  input->SetText(old_description);
  input->HandleKey(kKeyEnd);

  bool local = true;
  // The labels start at column 2 with "( )", so column 3 is the gap between the brackets: row 5
  // for global, row 6 for local.
  const auto mark = [&] {
    DrawRepeated(3, 5, 1, normal, local ? ' ' : '\x04');
    DrawRepeated(3, 6, 1, normal, local ? '\x04' : ' ');
    input->HandleKey(kKeyNone);
  };
  mark();
  const bool save = RunEditDialog(*input, [&](KeyCode key) {
    if (key == global_key) {
      local = false;
    } else if (key == local_key) {
      local = true;
    } else if (key == kKeyUp || key == kKeyDown) {
      // With two choices, either arrow simply flips to the other one.
      local = !local;
    } else if (key == kKeyF1) {
      ShowCommentHelp();
    } else {
      return false;
    }
    mark();
    return true;
  });
  Text typed;
  // The text must be fetched before the input line is destroyed; the window and status line then
  // go before any error box appears.
  input->GetText(typed);
  const Text answer = save ? Trim(typed) : Text();
  input.reset();
  window.Close();
  status.Pop();

  Text result;
  // Choosing the other location without changing the text writes nothing.
  if (answer != Text(old_description) && !answer.empty()) {
    std::string why;
    if (WriteComment(name, answer.view(), local, kind, &why)) {
      result = answer;
    } else if (!why.empty()) {
      MessageBox("Error", {"The comment has not been saved:", why});
    }
  }
  LastKey() = 0;
  return result;
}

}  // namespace kelmo
