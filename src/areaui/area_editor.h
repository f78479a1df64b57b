// The property editor of one area: a full-screen form of twenty input lines, one for each
// text field of the record in the order the table lists them, with the view of the area's
// directory (F3), the flags help (Alt-F) and the step to the previous or next area of the list
// (PgUp, PgDn).
#pragma once

#include <string>
#include <string_view>

#include "areadb/area_record.h"
#include "base/stored_text.h"
#include "console/keyboard.h"

namespace kelmo {

inline constexpr int kEditorFields = 20;
inline constexpr int kEditorFieldWidth = 64;  // at 80 columns
// The fields' width on the screen as wide as it is now: every column past 80 goes to them.
int EditorFieldWidth();

// Runs the form over the area; name goes into the title. True when changes were stored into
// the record. Only the fields whose text the operator changed are stored (trimmed); every other
// field keeps its stored text byte for byte, characters the input lines cannot show included.
// An emptied Path is never stored: leaving with it asks at once whether to delete the area;
// Cancel keeps the form open on the Path, Delete stores the other changes, answers true in
// delete_confirmed and queues Del for the list (which deletes without asking again).
// Otherwise keys for the list may be queued on leaving: Up or Down and Enter after PgUp or
// PgDn (the neighbouring area opens).
bool EditArea(AreaRecord& area, std::string_view name, bool* delete_confirmed = nullptr);

// --- The pieces the form is built from. ---

// Field n (1..20): its label, the record field it edits, and the key code its mouse zone
// posts (0xFFFB for the Path down to 0xFFE8 for the Flags).
std::string_view EditorFieldLabel(int n);
StoredText& EditorField(AreaFields& fields, int n);
constexpr KeyCode EditorZoneKey(int n) {
  return static_cast<KeyCode>(0xFFFB - (n - 1));
}
// The field a zone key stands for, 0 for any other key.
int EditorFieldOfZone(KeyCode key);

// Where F3 looks for the area's files. A Path names the area's directory, with or without a
// closing separator ("\" counts as one): that directory is browsed with every file. A Path
// whose last part holds a wildcard ("*" or "?") is a mask inside its directory, and so is one
// that names an existing file.
struct AreaDirectory {
  std::string dir;    // "" for the current directory, otherwise ends with "/"
  std::string masks;  // the selection handed to the browser inside dir
};
AreaDirectory AreaDirectoryOf(std::string_view path);

}  // namespace kelmo
