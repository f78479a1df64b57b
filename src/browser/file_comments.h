// File descriptions: the lines of FILES.BBS and DESCRIPT.ION ("name description"), the dialog
// that edits the description of one file or directory, and the update of the description
// file, in the listed directory (local) or in the program's own directory (global).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "base/text_file.h"

namespace kelmo {

// Kind codes of the browser's lines: the first character of a line's text, so that sorting
// the texts orders the lines by kind.
inline constexpr char kKindFile = '0';
inline constexpr char kKindDescriptIon = '1';
inline constexpr char kKindFilesBbs = '2';
inline constexpr char kKindDirectory = '3';
inline constexpr char kKindParent = '4';
inline constexpr char kKindDrive = '6';

inline constexpr std::string_view kDescriptIonName = "DESCRIPT.ION";
inline constexpr std::string_view kFilesBbsName = "FILES.BBS";

// One description as a line of a description file gives it.
struct Description {
  std::string_view name;
  std::string_view text;
};
// The line cut to 250 characters and trimmed; its first word (up to the first blank) and the
// trimmed rest. Nothing for a line without a blank.
std::optional<Description> ParseDescriptionLine(std::string_view line);
// True when the line's first word, after trimming, is the name (compared without regard to
// case).
bool LineNames(std::string_view line, std::string_view name);

// The description file of a kind in dir (empty: the current directory): DESCRIPT.ION for
// kKindDescriptIon, FILES.BBS for every other kind, under the name it has there in any case.
std::string DescriptionFilePath(std::string_view dir, char kind);
// The new contents: every line naming the file replaced by new_line, every other line (blank
// ones included) kept, each ended with the file's own line end.
std::string RewrittenDescriptions(const TextLines& file, std::string_view name,
                                  std::string_view new_line);

// Where global comments go: the program's own directory (tests may set another).
std::string GlobalCommentDir();
void SetGlobalCommentDirForTesting(std::string_view dir);

// True when a line of a description file can name it: one word, no line break.
bool CanDescribe(std::string_view name);

// Replaces every line of the description file that names the file, or appends one; true when
// the file was written. The line is the name (DescribedName) and the description.
// A link at the description file is followed only where it is this user's or the directory
// owner's; why (when given) gets the reason of a refusal or failure, naming the file.
bool WriteComment(std::string_view name, std::string_view description, bool local, char kind,
                  std::string* why = nullptr);

// The "Edit comment" dialog for the file or directory (type 'D') of that name. Answers the new
// description when one was written, otherwise the empty text.
Text EditComment(std::string_view name, std::string_view old_description, char type, char kind);

}  // namespace kelmo
